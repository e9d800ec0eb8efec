// ConnectAttempt (see connect_attempt.h).
#include "client/connect_attempt.h"

#include <thread>

#include "client/control_protocol.h"

namespace vantrel {

ConnectAttempt::ConnectAttempt(QObject* gui_context) : hand_over_(std::make_shared<GuiHandOver>(gui_context)) {}

ConnectAttempt::~ConnectAttempt() { hand_over_->Close(); }

bool ConnectAttempt::Start(const std::string& host_text, uint16_t port, int timeout_ms, Done done) {
  if (in_progress_) return false;
  in_progress_ = true;
  const GuiHandOver::SessionId attempt = hand_over_->Session();
  // The worker owns its copies; a cancelled or closed hand-over drops its
  // result, and the socket closes with the worker.
  std::thread([hand_over = hand_over_, attempt, host_text, port, timeout_ms, done = std::move(done), this]() mutable {
    auto socket = std::make_unique<platform::TcpSocket>();
    const auto address = HostAddress(host_text);
    if (!address || !socket->Connect(*address, port, timeout_ms)) socket.reset();
    auto result = std::make_shared<std::unique_ptr<platform::TcpSocket>>(std::move(socket));
    hand_over->Run(attempt, [this, result, done] {
      in_progress_ = false;
      done(std::move(*result));
    });
  }).detach();
  return true;
}

void ConnectAttempt::Cancel() {
  if (!in_progress_) return;
  in_progress_ = false;
  hand_over_->EndSession();
}

}  // namespace vantrel
