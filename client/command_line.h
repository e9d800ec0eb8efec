// The client's command line: --help and --version answer on the terminal
// without a window; anything else that is ours is an error; arguments Qt
// takes (-platform, -display...) pass on. A pure rule; any thread.
#pragma once

#include <string>
#include <vector>

namespace vantrel {

struct CommandLineAction {
  enum Kind { kRun, kHelp, kVersion, kError } kind = kRun;
  std::string text;  // what to print for kHelp, kVersion and kError (ends with a line feed)
};

CommandLineAction ParseCommandLine(const std::vector<std::string>& args);

}  // namespace vantrel
