// TSingleInstance (see single_instance.h).
#include "client/single_instance.h"

namespace vantrel {

bool TSingleInstance::Claim(const char* name) {
  // Any result but Asked counts as the first copy, so this copy runs.
  return platform::InstanceChannel::Claim(name, channel_) != platform::InstanceChannel::ClaimResult::Asked;
}

void TSingleInstance::OnAsked(std::function<void()> asked) {
  if (!channel_) return;
  // A second call replaces the earlier handler, so only the latest one runs.
  poll_.disconnect();
  QObject::connect(&poll_, &QTimer::timeout, this, [this, asked = std::move(asked)] {
    if (channel_->TakeRequest()) asked();
  });
  poll_.start(kPollMs);
}

}  // namespace vantrel
