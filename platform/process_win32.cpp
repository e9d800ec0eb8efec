// Win32 implementation of platform/process.h (kernel32). Strings cross this
// interface as UTF-8 and are converted to wide text here.
#include <windows.h>
#include <xmmintrin.h>

#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

// The first call, with no output buffer, returns the number of UTF-16 units needed, and the second
// fills them. Explicit lengths mean no terminator is counted or copied. Empty text returns early
// because a zero length is an error to the API.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The same two-call conversion in reverse, from UTF-16 to UTF-8.
std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring ModuleFileName(HMODULE module) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // GetModuleFileNameW returns the buffer size when the name was cut short, so n equal to the
    // size doubles the buffer (260, 520, ...). A return of 0 means failure and yields an empty
    // string.
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

// Windows accepts both separators, so the cut is made at the last '\\' or '/': "C:\\a\\b.exe"
// gives "C:\\a\\".
std::string FolderOf(const std::string& path) {
  const auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A null module handle asks for the file of the executable itself.
std::string ProgramFolder() { return FolderOf(Narrow(ModuleFileName(nullptr))); }

char PathListSeparator() { return ';'; }
char PathSeparator() { return '\\'; }

std::optional<std::string> PluginRegistryFile() {
  const auto local = GetEnv("LOCALAPPDATA");
  // An unset or empty LOCALAPPDATA names no file, so GST_REGISTRY is left unset.
  if (!local || local->empty()) return std::nullopt;
  return *local + "\\Vantrel\\gstreamer-1.0\\registry.x86_64.bin";
}

std::optional<std::string> GetEnv(const std::string& name) {
  const std::wstring wname = Wide(name);
  // Another thread may change the variable between asking for its size and
  // reading it: a read that did not fit reports the size now needed and is
  // made again with that size.
  std::vector<wchar_t> buffer(1);
  for (;;) {
    // The error code is cleared because a return of 0 means either a missing variable or an empty
    // value. Only ERROR_ENVVAR_NOT_FOUND counts as missing; any other 0 is read as set but empty.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wname.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // The one-unit buffer fits only an empty value. For "abc", the first call returns 4, the
    // buffer grows to 4, and the second call returns 3, which is below 4, so "abc" is returned.
    if (length < buffer.size()) return Narrow(std::wstring(buffer.data(), length));
    buffer.resize(length);  // the size needed, terminator included
  }
}

bool SetEnv(const std::string& name, const std::string& value) {
  // Both the name and the value are converted to UTF-16; a nonzero return means success.
  return SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str()) != 0;
}

std::string PrependPathEntry(const std::string& entry, const std::string& old) {
  return old.empty() ? entry : entry + PathListSeparator() + old;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES covers a missing path and any other failure; directories are excluded.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

LibraryHandle LoadSharedLibrary(const std::string& path) { return LoadLibraryW(Wide(path).c_str()); }

void* ResolveSymbol(LibraryHandle library, const char* name) {
  // GetProcAddress returns a function pointer type, so the result is cast to void* to fit the
  // interface.
  return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

void UnloadLibrary(LibraryHandle library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

ModulePathStatus ModulePathOf(const void* address, std::string& path) {
  HMODULE module = nullptr;
  // FROM_ADDRESS makes the call read the pointer as an address inside a module rather than as a
  // name, which is why it is cast to LPCWSTR. UNCHANGED_REFCOUNT takes no reference, so nothing
  // has to be freed afterwards.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module))
    return ModulePathStatus::ModuleNotFound;
  const std::wstring file = ModuleFileName(module);
  if (file.empty()) return ModulePathStatus::PathUnreadable;
  // GetModuleFileNameW already gives the full path, so no step to make it absolute is needed here.
  path = Narrow(file);
  return ModulePathStatus::Ok;
}

void MaskFloatingPointExceptions() { _mm_setcsr(_mm_getcsr() | _MM_MASK_MASK); }

unsigned ReadFloatingPointControl() { return _mm_getcsr(); }

// No thread names are checked on this system: the answer is true at once, so a caller never waits.
bool WaitUntilNoThreadNamed(const std::string&, int) { return true; }

}  // namespace platform
