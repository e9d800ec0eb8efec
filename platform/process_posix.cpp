// POSIX implementation of platform/process.h (Linux: /proc, dlopen, dladdr).
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace platform {

// Keeps everything up to and including the last '/', so "/opt/app/bin/tool" gives "/opt/app/bin/"
// and a name can be appended directly; a path with no slash gives the empty string.
std::string FolderOf(const std::string& path) {
  const auto cut = path.rfind('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string ProgramFolder() {
  std::vector<char> buffer(256);
  for (;;) {
    // readlink neither adds a terminator nor reports truncation: a result that fills the whole
    // buffer may be cut short, so the buffer is doubled (256, 512, 1024, ...) and the read is made
    // again. A failed read falls back to "./", the current folder.
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "./";
    if (static_cast<size_t>(n) < buffer.size()) return FolderOf(std::string(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

char PathListSeparator() { return ':'; }
char PathSeparator() { return '/'; }

// No registry file is named here, so PrepareRuntimeEnvironment leaves GST_REGISTRY unset.
std::optional<std::string> PluginRegistryFile() { return std::nullopt; }

// getenv gives null only for an unset variable; a variable set to "" comes back as an empty
// string, so callers can tell the two apart.
std::optional<std::string> GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// The overwrite flag 1 replaces an existing value; false means setenv itself failed.
bool SetEnv(const std::string& name, const std::string& value) { return setenv(name.c_str(), value.c_str(), 1) == 0; }

std::string PrependPathEntry(const std::string& entry, const std::string& old) {
  // An empty entry in a POSIX PATH means the current folder, so an empty old
  // value adds no separator.
  return old.empty() ? entry : entry + PathListSeparator() + old;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a file counts; a directory, a missing path or any
  // other stat failure gives false.
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// RTLD_NOW resolves every undefined symbol at load time, so a library with unresolvable references
// fails here and returns null. RTLD_LOCAL keeps its symbols out of the resolution of libraries
// loaded later.
LibraryHandle LoadSharedLibrary(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* ResolveSymbol(LibraryHandle library, const char* name) { return library ? dlsym(library, name) : nullptr; }

void UnloadLibrary(LibraryHandle library) {
  if (library) dlclose(library);
}

ModulePathStatus ModulePathOf(const void* address, std::string& path) {
  Dl_info info{};
  // dladdr returns 0 when the address lies in no loaded object; path is written only once a file
  // name is known.
  if (dladdr(address, &info) == 0) return ModulePathStatus::ModuleNotFound;
  if (!info.dli_fname || !*info.dli_fname) return ModulePathStatus::PathUnreadable;
  path = info.dli_fname;
  // realpath resolves a relative name against the current folder; if it fails, the relative name
  // is kept and the status is still Ok.
  if (path.front() != '/') {
    // A library opened by a relative name: make its path absolute.
    char* absolute = realpath(info.dli_fname, nullptr);
    if (absolute) {
      path = absolute;
      std::free(absolute);
    }
  }
  return ModulePathStatus::Ok;
}

void MaskFloatingPointExceptions() {
  _mm_setcsr(_mm_getcsr() | _MM_MASK_MASK);  // bits 7..12, the value 63 in the mask field
}

// Returns the whole MXCSR register, so a caller can check the mask bits together with the rounding
// and flush bits.
unsigned ReadFloatingPointControl() { return _mm_getcsr(); }

namespace {

bool ThreadNamed(const std::string& name) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  bool found = false;
  while (const dirent* task = readdir(tasks)) {
    // Skips "." and "..", which name no thread.
    if (task->d_name[0] == '.') continue;
    // A thread that ended after readdir listed it leaves the stream failed, so getline fails and
    // the entry is passed over.
    std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
    std::string thread_name;
    if (std::getline(comm, thread_name) && thread_name == name) {
      found = true;
      break;
    }
  }
  closedir(tasks);
  return found;
}

}  // namespace

// Polls about once a millisecond and returns true as soon as no thread has the name, at once if
// none had it. It returns false once the deadline passes with such a thread still present; a limit
// of 0 allows just one check.
bool WaitUntilNoThreadNamed(const std::string& name, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (ThreadNamed(name)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace platform
