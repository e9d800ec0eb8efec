// InstanceChannel on POSIX: "<runtime folder>/<name>.lock" held with flock by
// the owner for its lifetime, and "<runtime folder>/<name>.socket", a
// listening local socket on which each later copy connects once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/instance_channel.h"
#include "platform/process.h"

namespace platform {

struct InstanceChannel::Handles {
  int lock = -1;
  int listener = -1;
  std::string socket_path;
  ~Handles() {
    if (listener >= 0) {
      close(listener);
      unlink(socket_path.c_str());
    }
    if (lock >= 0) close(lock);
  }
};

namespace {

// $XDG_RUNTIME_DIR when set, else /tmp/<name>-<uid>, made private to the user.
std::string RuntimeFolder(const std::string& name) {
  if (const auto runtime = GetEnv("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) return *runtime + "/";
  const std::string folder = "/tmp/" + name + "-" + std::to_string(getuid());
  mkdir(folder.c_str(), 0700);
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      (info.st_mode & 077) != 0) {
    return {};
  }
  return folder + "/";
}

// `name` for the X display of this process: "vantrel" on ":1" is "vantrel-1".
std::string NameForDisplay(const std::string& name) {
  std::string display = GetEnv("DISPLAY").value_or("");
  for (char& c : display) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
  }
  while (!display.empty() && display.front() == '-') display.erase(0, 1);
  return display.empty() ? name : name + "-" + display;
}

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

InstanceChannel::InstanceChannel(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
InstanceChannel::~InstanceChannel() = default;

InstanceChannel::ClaimResult InstanceChannel::Claim(const std::string& name, std::unique_ptr<InstanceChannel>& owned) {
  owned.reset();
  const std::string folder = RuntimeFolder(name);
  if (folder.empty()) return ClaimResult::Unchecked;
  auto handles = std::make_unique<Handles>();
  const std::string own_name = NameForDisplay(name);
  handles->socket_path = folder + own_name + ".socket";
  sockaddr_un address{};
  if (!SocketAddress(handles->socket_path, address)) return ClaimResult::Unchecked;
  handles->lock = open((folder + own_name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (handles->lock < 0) return ClaimResult::Unchecked;
  if (flock(handles->lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return ClaimResult::Unchecked;
    // The owner runs: knock once on its socket.
    const int knock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool asked = knock >= 0 && connect(knock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (knock >= 0) close(knock);
    return asked ? ClaimResult::Asked : ClaimResult::Unchecked;
  }
  // The lock is ours: a socket file left by a copy that died is stale.
  unlink(handles->socket_path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return ClaimResult::Unchecked;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 8) != 0) {
    close(listener);
    return ClaimResult::Unchecked;
  }
  handles->listener = listener;
  owned.reset(new InstanceChannel(std::move(handles)));
  return ClaimResult::Owner;
}

bool InstanceChannel::TakeRequest() {
  bool asked = false;
  for (;;) {
    const int knock = accept4(handles_->listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (knock < 0) break;
    close(knock);
    asked = true;
  }
  return asked;
}

}  // namespace platform
