// --version of the programs beside the client: one line "<tool> <version>",
// the project's version as `vantrel --version` prints it. A pure rule; any
// thread; header only, its users link the interface library tool_version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The line to print when the command line (argv[1] on) asks for --version.
inline std::optional<std::string> ToolVersionLine(std::string_view tool, int argc, char** argv) {
  for (int k = 1; k < argc; ++k) {
    if (std::string_view(argv[k]) == "--version") return std::string(tool) + " " + VANTREL_VERSION + "\n";
  }
  return std::nullopt;
}
