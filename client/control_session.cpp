// The control session's components (see control_session.h).
#include "client/control_session.h"

namespace vantrel {

using IoStatus = platform::TcpSocket::IoStatus;

bool TIdTCPClient::Connect() {
  if (socket_->IsOpen()) return false;
  const auto address = HostAddress(Host);
  if (!address) return false;
  auto connected = std::make_unique<platform::TcpSocket>();
  if (!connected->Connect(*address, Port, ConnectTimeout)) return false;
  return Adopt(std::move(connected));
}

bool TIdTCPClient::Adopt(std::unique_ptr<platform::TcpSocket> connected) {
  if (!connected || !connected->IsOpen() || socket_->IsOpen()) return false;
  // Drops bytes left over from an earlier connection, so the first ReadLn sees only this
  // connection's replies.
  lines_.Clear();
  socket_ = std::move(connected);
  try {
    if (OnConnected) OnConnected();
    return true;
  } catch (...) {
    // Closes the socket directly rather than through Disconnect, so OnDisconnected does not run
    // for a connect that failed this way.
    socket_->Disconnect();
    return false;
  }
}

void TIdTCPClient::Disconnect() {
  // The socket's Disconnect reports whether it held a connection, so a second Disconnect raises no
  // second OnDisconnected.
  if (socket_->Disconnect() && OnDisconnected) OnDisconnected();
}

bool TIdTCPClient::Connected() const { return socket_->IsOpen(); }

IoStatus TIdTCPClient::Send(const std::string& bytes) { return socket_->Send(bytes.data(), bytes.size()); }

TIdTCPClient::ReadResult TIdTCPClient::ReadLn(std::string& line) {
  for (;;) {
    // Lines already assembled are handed out before the socket is read again, so one receive that
    // carries several lines serves several calls.
    switch (lines_.Next(line)) {
      case ReplyLineAssembler::Result::Line:
        return ReadResult::Line;
      case ReplyLineAssembler::Result::TooLong:
        return ReadResult::TooLong;
      case ReplyLineAssembler::Result::NoLine:
        break;
    }
    char buffer[4096];
    size_t received = 0;
    switch (socket_->Receive(buffer, sizeof buffer, ReadTimeout, received)) {
      case IoStatus::Done:
        lines_.Append(buffer, received);
        break;
      case IoStatus::TimedOut:
        // A read time-out yields an empty line, which ClassifyReply calls Blank; the reader then
        // loops and reads again.
        line.clear();
        return ReadResult::Line;
      case IoStatus::Disconnected:
        return ReadResult::Closed;
      case IoStatus::Lost:
        return ReadResult::Lost;
    }
  }
}

TIdThreadComponent::~TIdThreadComponent() { TerminateAndWaitFor(); }

void TIdThreadComponent::TerminateAndWaitFor() {
  Deactivate();
  if (thread_.joinable()) thread_.join();
}

void TIdThreadComponent::Activate() {
  // Joining first means only one worker runs at a time; assigning a new std::thread over a
  // joinable one would terminate the program.
  if (thread_.joinable()) thread_.join();
  stop_ = false;
  // Set before the thread starts, so Active is already true when Activate returns.
  running_ = true;
  thread_ = std::thread([this] {
    while (!stop_) {
      try {
        if (OnRun) OnRun();
      } catch (...) {
        // A failing run handler ends only this call.
      }
    }
    running_ = false;
  });
}

void TIdThreadComponent::Deactivate() { stop_ = true; }

bool TIdThreadComponent::Active() const { return running_; }

void RunReplyReader(TIdTCPClient& client, GuiHandOver& gui, GuiHandOver::SessionId session,
                    const std::string& login_line, const ReplyActions& actions) {
  const auto lost = [&] { gui.Run(session, actions.lost); };
  switch (client.Send(login_line)) {
    case IoStatus::Done:
      break;
    case IoStatus::Lost:
      // Only Lost triggers the window's reset; any other send status (a time-out, or this side
      // disconnected) ends the reader quietly.
      return lost();
    default:
      return;
  }
  client.ReadTimeout = kReplyReadTimeoutMs;
  const auto end = [&](SessionStatus why, std::string detail) {
    return gui.Run(session, [&client, ending = actions.ending, why, detail = std::move(detail)] {
      if (ending) ending(why, detail);
      client.Disconnect();
    });
  };
  for (;;) {
    std::string line;
    switch (client.ReadLn(line)) {
      case TIdTCPClient::ReadResult::Line:
        break;
      case TIdTCPClient::ReadResult::Lost:
        return lost();
      case TIdTCPClient::ReadResult::TooLong:
        end(SessionStatus::kReplyTooLong, {});
        return;
      case TIdTCPClient::ReadResult::Closed:
        return;
    }
    switch (ClassifyReply(line)) {
      case ReplyKind::Blank:
        break;
      case ReplyKind::Accepted: {
        const auto size = AcceptedVideoSize(line);
        if (!size || !IsUsableVideoSize(*size)) {
          // Three is the length of "OK=", so the detail is the text after it.
          end(SessionStatus::kUnusableSize, line.substr(3));
          return;
        }
        // Run returns false once the hand-over no longer takes this session's work, and then
        // reading stops.
        if (!gui.Run(session, [accepted = actions.accepted, size = *size] { accepted(size); })) return;
        break;
      }
      case ReplyKind::Refusal:
        // The disconnect runs later on the GUI thread, so reading goes on until the check below or
        // ReadLn finds the connection closed.
        if (!end(SessionStatus::kRefused, line)) return;
        break;
    }
    // Ends the loop once a disconnect from any thread has closed the connection.
    if (!client.Connected()) return;
  }
}

}  // namespace vantrel
