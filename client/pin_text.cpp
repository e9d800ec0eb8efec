// The pasted PIN rule (see pin_text.h).
#include "client/pin_text.h"

namespace vantrel {

// Digits are collected across the separators, so "12 34" and "1-2-3-4" both give "1234". Any other
// byte, a non-ASCII byte included, rejects the whole text.
std::optional<std::string> PastedPin(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '-') {
      return std::nullopt;
    }
  }
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  return digits;
}

}  // namespace vantrel
