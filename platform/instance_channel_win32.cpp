// InstanceChannel on Windows: the named mutex "Local\<name>-instance" held
// by the owner for its lifetime, and the named auto-reset event
// "Local\<name>-raise" that each later copy sets once. "Local\" keeps both
// to the user's logon session.
#include <windows.h>

#include "platform/instance_channel.h"

namespace platform {

struct InstanceChannel::Handles {
  HANDLE mutex = nullptr;
  HANDLE raise = nullptr;
  ~Handles() {
    if (raise) CloseHandle(raise);
    if (mutex) CloseHandle(mutex);
  }
};

namespace {

std::wstring ObjectName(const std::string& name, const char* role) {
  const std::string full = "Local\\" + name + "-" + role;
  return std::wstring(full.begin(), full.end());  // the name is plain ASCII
}

}  // namespace

InstanceChannel::InstanceChannel(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
InstanceChannel::~InstanceChannel() = default;

InstanceChannel::ClaimResult InstanceChannel::Claim(const std::string& name, std::unique_ptr<InstanceChannel>& owned) {
  owned.reset();
  auto handles = std::make_unique<Handles>();
  handles->raise = CreateEventW(nullptr, FALSE, FALSE, ObjectName(name, "raise").c_str());
  if (!handles->raise) return ClaimResult::Unchecked;
  handles->mutex = CreateMutexW(nullptr, TRUE, ObjectName(name, "instance").c_str());
  if (!handles->mutex) return ClaimResult::Unchecked;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    SetEvent(handles->raise);
    return ClaimResult::Asked;
  }
  owned.reset(new InstanceChannel(std::move(handles)));
  return ClaimResult::Owner;
}

bool InstanceChannel::TakeRequest() { return WaitForSingleObject(handles_->raise, 0) == WAIT_OBJECT_0; }

}  // namespace platform
