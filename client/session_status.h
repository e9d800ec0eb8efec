// The client's status sentences: which outcome of discovery, connect, login
// and video the user reads, and in which words, plus the cleaning of text a
// device sent before it is shown. Pure rules over UTF-8 text, no window, no
// engine, no threads of their own; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel {

enum class SessionStatus {
  kSearching,        // no device listed yet
  kReady,            // a device is chosen: type its PIN
  kConnecting,       // the connect is in progress
  kCancelled,        // the user cancelled the connect
  kUnreachable,      // the connect failed or timed out
  kRefused,          // the device refused the login (`detail`: its line)
  kLost,             // the connection failed or the device closed it
  kHungUp,           // the user ended the session
  kWaitingForVideo,  // logged in, no frame written yet
  kNoVideo,          // logged in, no frame for kNoVideoAfterMs
  kVideo,            // frames are being written
  kVideoPortInUse,   // another program holds the video port
  kUnusableSize,     // the device named a size the camera cannot use (`detail`: the size text)
  kReplyTooLong,     // the device sent a reply line beyond the line limit
  kCameraFailed,     // the engine did not start its output for another reason
};

// How long a session may go without a frame before "no video" is said.
inline constexpr int kNoVideoAfterMs = 4000;
// The longest device text shown in a sentence, in characters, "…" included.
inline constexpr std::size_t kMaxShownDeviceText = 40;

struct StatusFacts {
  std::string name;     // the device's name as listed (UTF-8); may be empty
  std::string address;  // the address connected to, as typed
  std::string detail;   // see SessionStatus
};

// The sentence for `status` (UTF-8). Device texts in it are cleaned and
// elided; a missing name is replaced by the address.
std::string StatusSentence(SessionStatus status, const StatusFacts& facts);

// The outcomes that tell of a failure (drawn in the skin's warning colour).
bool IsFailureStatus(SessionStatus status);

// Text a device sent, fit to show: invalid UTF-8 becomes U+FFFD, control
// characters and runs of blanks become one blank, the ends are trimmed, and
// a text longer than `max_characters` ends in "…" within that length.
std::string CleanDeviceText(std::string_view text, std::size_t max_characters = kMaxShownDeviceText);

// The status line's state: what is being said now, about which device. A
// failure said during a session outlives the session's end and the idle
// states that follow (searching, ready) until the user connects again.
class StatusLine {
 public:
  // The device of the session being made or held; `address` as the address
  // field shows it (blanks dropped; nothing but dots is no address).
  void SetDevice(std::string name, std::string address);
  void Set(SessionStatus status, std::string detail = {});
  // Searching or ready, unless a failure is being said.
  void SetIdle(bool device_listed, std::string listed_name);
  // The session ended: a failure stays said; anything else becomes kHungUp.
  void SessionEnded();

  SessionStatus Status() const { return status_; }
  std::string Sentence() const { return StatusSentence(status_, facts_); }
  bool Failure() const { return IsFailureStatus(status_); }
  // What the preview panel says under the picture while connected:
  // waiting, no video, or with frames arriving its own name, or that the
  // camera works without a preview when `preview_failed`.
  std::string PreviewCaption(bool preview_failed) const;

 private:
  SessionStatus status_ = SessionStatus::kSearching;
  StatusFacts facts_;
};

}  // namespace vantrel
