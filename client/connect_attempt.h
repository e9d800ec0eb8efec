// ConnectAttempt: the control connection's connect in progress, off the GUI
// thread. A worker resolves the host text and connects within the time
// limit; the result comes back to the GUI thread through a hand-over
// (gui_hand_over.h), unless the attempt was cancelled meanwhile, in which
// case the worker closes what it made and ends on its own.
// Start, Cancel and InProgress belong to the GUI thread; the worker touches
// only its own socket and the hand-over, never a window or the engine.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/gui_hand_over.h"
#include "platform/tcp_socket.h"

namespace vantrel {

class ConnectAttempt {
 public:
  // Gets the connected socket, or null when the connect failed.
  using Done = std::function<void(std::unique_ptr<platform::TcpSocket>)>;

  // `gui_context` lives on the GUI thread; `done` runs in its event loop.
  explicit ConnectAttempt(QObject* gui_context);
  // Cancels; a worker still connecting ends by itself within its time limit.
  ~ConnectAttempt();
  ConnectAttempt(const ConnectAttempt&) = delete;
  ConnectAttempt& operator=(const ConnectAttempt&) = delete;

  // Starts connecting to `host_text` (HostAddress rules) : `port`; false
  // while an attempt is in progress.
  bool Start(const std::string& host_text, uint16_t port, int timeout_ms, Done done);
  // `done` of the running attempt will not run; its connection, if it comes
  // about, is closed. Nothing happens without an attempt in progress.
  void Cancel();
  bool InProgress() const { return in_progress_; }

 private:
  std::shared_ptr<GuiHandOver> hand_over_;
  bool in_progress_ = false;
};

}  // namespace vantrel
