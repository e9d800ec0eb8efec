// The single-instance channel: one copy of a program per user and session
// owns a name; a later copy finds the owner and asks it to come to the front.
// POSIX: a lock file and a local (Unix domain) socket in the user's runtime
// folder ($XDG_RUNTIME_DIR, else a private folder under /tmp), one pair per
// X display (each display is a session of its own). Windows: a
// named mutex and a named auto-reset event in the session's namespace.
// Claim runs on any one thread; the owner's channel is used by one thread at
// a time and never blocks.
#pragma once

#include <memory>
#include <string>

namespace platform {

class InstanceChannel {
 public:
  enum class ClaimResult {
    Owner,      // this copy is the first; the channel is its
    Asked,      // another copy owns the name and was asked to come to the front
    Unchecked,  // the system offered no channel; the copy runs as if first, without one
  };

  // Claims `name` (letters, digits and '-' only) for this user.
  static ClaimResult Claim(const std::string& name, std::unique_ptr<InstanceChannel>& owned);

  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  // True when at least one later copy has asked since the last call.
  bool TakeRequest();

  struct Handles;

 private:
  explicit InstanceChannel(std::unique_ptr<Handles> handles);
  std::unique_ptr<Handles> handles_;
};

}  // namespace platform
