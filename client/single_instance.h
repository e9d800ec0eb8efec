// TSingleInstance: one running copy of the client per user and session. The
// first copy owns the channel (platform/instance_channel.h) and is told when
// a later copy starts; a later copy asks the first to come to the front and
// ends. GUI thread only; it polls the channel with a timer and touches no
// window itself.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/instance_channel.h"

namespace vantrel {

class TSingleInstance : public QObject {
 public:
  static constexpr int kPollMs = 200;

  // False when another copy runs (it has been asked to come to the front).
  // A system without the channel runs every copy as the first.
  bool Claim(const char* name = "vantrel");
  // `asked` runs on the GUI thread each time later copies have started.
  void OnAsked(std::function<void()> asked);

 private:
  std::unique_ptr<platform::InstanceChannel> channel_;
  QTimer poll_;
};

}  // namespace vantrel
