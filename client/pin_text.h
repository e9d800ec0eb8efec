// The PIN in text the user pastes: four digits, perhaps with blanks or
// dashes between them. A pure rule; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The digits of a pasted PIN (one to four, blanks, tabs, line ends and
// dashes around and between them ignored); nullopt for text holding anything
// else, or more than four digits.
std::optional<std::string> PastedPin(std::string_view text);

}  // namespace vantrel
