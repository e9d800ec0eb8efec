// The client's command line (see command_line.h).
#include "client/command_line.h"

namespace vantrel {
namespace {

// The text returned for --help or -h; like every text here it ends with a line feed.
const char kHelp[] =
    "Usage: vantrel [--help] [--version]\n"
    "\n"
    "Vantrel turns a camera device on the local network (a phone or a small\n"
    "camera box) into a webcam of this computer, for Zoom, Teams, OBS and\n"
    "browsers. The window lists the devices announcing themselves, takes the\n"
    "device's four-digit PIN and shows a live preview while the video is\n"
    "written into the frame queue \"vantrelVirtualCamVideo\"; on Linux,\n"
    "vantrel-camera offers that queue to other programs as a camera.\n"
    "\n"
    "Keys: Tab moves between device, address, PIN and Connect; Enter connects;\n"
    "Escape cancels a connect or hangs up.\n"
    "\n"
    "Ports: UDP 51033 (announcements), TCP 51034 (login), UDP 51035 (video).\n"
    "\n"
    "  --help      show this text and end\n"
    "  --version   show the version and end\n";

}  // namespace

// Returns the first decision met from left to right, so {"vantrel", "--version", "--bogus"} yields
// kVersion and the unknown option is never reported.
CommandLineAction ParseCommandLine(const std::vector<std::string>& args) {
  // Starts at 1 because args[0] is the program's own name.
  for (size_t k = 1; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (arg == "--help" || arg == "-h") return {CommandLineAction::kHelp, kHelp};
    if (arg == "--version") return {CommandLineAction::kVersion, std::string("vantrel ") + VANTREL_VERSION + "\n"};
    // Only double-dash arguments count as ours; single-dash ones such as -platform pass on to Qt
    // untouched.
    if (arg.starts_with("--"))
      return {CommandLineAction::kError, "vantrel: unknown option " + arg + " (see vantrel --help)\n"};
  }
  // No option of ours was found: the default action, kRun with empty text.
  return {};
}

}  // namespace vantrel
