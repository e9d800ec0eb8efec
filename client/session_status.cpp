// The client's status sentences (see session_status.h).
#include "client/session_status.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

// Stands in for each byte that starts no valid sequence.
constexpr char32_t kReplacement = 0xFFFD;
// Used by the elision below and by three sentences. It counts as one character toward
// max_characters.
constexpr char kEllipsis[] = "\xE2\x80\xA6";

// The code points of `text`; a byte that starts no valid UTF-8 sequence
// reads as U+FFFD.
std::vector<char32_t> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> points;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    char32_t point = 0;
    // The smallest code point allowed for each length rejects overlong forms. For example, C0 80
    // decodes to 0, which is below 0x80, so it reads as U+FFFD.
    char32_t smallest = 0;
    // A lead byte that matches no branch keeps length 0, so it is invalid.
    if (lead < 0x80) {
      length = 1;
      point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, point = lead & 0x07, smallest = 0x10000;
    }
    // A sequence cut off at the end of the text is invalid.
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      point = (point << 6) | (next & 0x3F);
    }
    valid = valid && point >= smallest && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
    points.push_back(valid ? point : kReplacement);
    // A bad sequence consumes one byte only. In E2 41, the E2 becomes U+FFFD and the 41 then
    // decodes as 'A'.
    i += valid ? length : 1;
  }
  return points;
}

// Expects a scalar value no higher than 0x10FFFF and not a surrogate, which DecodeUtf8's output
// always is.
void AppendUtf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// Control characters, line and paragraph separators and the marks that turn
// the writing direction show as a blank.
bool ShowsAsBlank(char32_t point) {
  // Covers C0 controls with the space, DEL with the C1 controls, the line and paragraph
  // separators, and the embedding, override, isolate and left-to-right and right-to-left marks.
  return point <= 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0x2028 || point == 0x2029 ||
         (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) || point == 0x200E ||
         point == 0x200F;
}

// A name that cleans to nothing, blanks only for example, counts as missing.
std::string DeviceName(const StatusFacts& facts) {
  const std::string name = CleanDeviceText(facts.name);
  return name.empty() ? CleanDeviceText(facts.address) : name;
}

}  // namespace

// Counts characters as code points. Blanks at the start are dropped, runs of blanks collapse to
// one, and a final blank is removed. When elided, the text keeps max_characters - 1 points, then
// trailing blanks are dropped and the ellipsis added. With 5, "abc defgh" gives "abc" plus the
// ellipsis. With 0, the result is the ellipsis alone.
std::string CleanDeviceText(std::string_view text, size_t max_characters) {
  std::vector<char32_t> shown;
  for (const char32_t point : DecodeUtf8(text)) {
    const bool blank = ShowsAsBlank(point);
    if (blank && (shown.empty() || shown.back() == U' ')) continue;
    shown.push_back(blank ? U' ' : point);
  }
  if (!shown.empty() && shown.back() == U' ') shown.pop_back();
  const bool elided = shown.size() > max_characters;
  if (elided) {
    shown.resize(max_characters > 0 ? max_characters - 1 : 0);
    while (!shown.empty() && shown.back() == U' ') shown.pop_back();
  }
  std::string out;
  for (const char32_t point : shown) AppendUtf8(out, point);
  if (elided) out += kEllipsis;
  return out;
}

std::string StatusSentence(SessionStatus status, const StatusFacts& facts) {
  // The name is empty only when both the cleaned name and the cleaned address are empty.
  const std::string name = DeviceName(facts);
  switch (status) {
    case SessionStatus::kSearching:
      return std::string("Searching for devices") + kEllipsis;
    case SessionStatus::kReady:
      return "Type the PIN of " + name + " and press Enter";
    case SessionStatus::kConnecting:
      return "Connecting to " + name + kEllipsis + " (Esc cancels)";
    case SessionStatus::kCancelled:
      return "Connecting to " + name + " cancelled";
    case SessionStatus::kUnreachable:
      // Neither a name nor an address is known.
      if (name.empty()) return "Choose a device, or type its address";
      // The name shown here is already the address, so the address is not repeated.
      if (CleanDeviceText(facts.name).empty()) return "Could not reach " + name;
      return "Could not reach " + name + " at " + CleanDeviceText(facts.address);
    case SessionStatus::kRefused:
      // The device's detail line is cleaned and shown quoted.
      return name + " refused the PIN: \xE2\x80\x9C" + CleanDeviceText(facts.detail) + "\xE2\x80\x9D";
    case SessionStatus::kLost:
      return "Connection to " + name + " lost";
    case SessionStatus::kHungUp:
      return "Disconnected from " + name;
    case SessionStatus::kWaitingForVideo:
      return std::string("Waiting for video") + kEllipsis;
    case SessionStatus::kNoVideo:
      return "No video from " + name;
    case SessionStatus::kVideo:
      return "Receiving video from " + name;
    case SessionStatus::kVideoPortInUse:
      // The number matches kVideoPort.
      return "Video port 51035 is in use by another program";
    case SessionStatus::kUnusableSize:
      // The size text is held to 24 characters.
      return name + " sent a video size the camera cannot use (" + CleanDeviceText(facts.detail, 24) + ")";
    case SessionStatus::kReplyTooLong:
      return name + " sent a reply too long to read";
    case SessionStatus::kCameraFailed:
      return "The camera could not start";
  }
  // Reached only by a value outside the enumerators, which gives an empty sentence.
  return {};
}

// Cancelling and hanging up are not failures.
bool IsFailureStatus(SessionStatus status) {
  switch (status) {
    case SessionStatus::kUnreachable:
    case SessionStatus::kRefused:
    case SessionStatus::kLost:
    case SessionStatus::kNoVideo:
    case SessionStatus::kVideoPortInUse:
    case SessionStatus::kUnusableSize:
    case SessionStatus::kReplyTooLong:
    case SessionStatus::kCameraFailed:
      return true;
    default:
      return false;
  }
}

// For example, an address field showing three dots and nothing else, with blanks around them,
// becomes an empty address, so the name alone names the device.
void StatusLine::SetDevice(std::string name, std::string address) {
  facts_.name = std::move(name);
  // The address field's template: blanks for missing digits, dots alone for none.
  std::erase(address, ' ');
  if (std::all_of(address.begin(), address.end(), [](char c) { return c == '.'; })) address.clear();
  facts_.address = std::move(address);
}

// The detail is replaced every time, so a status set without one clears the previous detail.
void StatusLine::Set(SessionStatus status, std::string detail) {
  status_ = status;
  facts_.detail = std::move(detail);
}

void StatusLine::SetIdle(bool device_listed, std::string listed_name) {
  // Without this, a failure would be overwritten by searching or ready before the user had read
  // it.
  if (Failure()) return;  // said until the user connects again
  facts_.name = std::move(listed_name);
  // The address is cleared so that the ready sentence names the listed device and not a stale
  // address.
  facts_.address.clear();
  Set(device_listed ? SessionStatus::kReady : SessionStatus::kSearching);
}

std::string StatusLine::PreviewCaption(bool preview_failed) const {
  switch (status_) {
    case SessionStatus::kWaitingForVideo:
    case SessionStatus::kNoVideo:
      return Sentence();
    case SessionStatus::kVideo:
      return preview_failed ? "Preview unavailable on this display. The camera keeps working." : "Preview";
    default:
      return "Preview";
  }
}

void StatusLine::SessionEnded() {
  // For example, a session that showed kVideo ends as kHungUp, while kLost stays said.
  if (!Failure()) Set(SessionStatus::kHungUp);
}

}  // namespace vantrel
