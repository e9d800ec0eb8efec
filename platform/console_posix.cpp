// UseParentConsole on POSIX: the standard streams are the terminal's already.
#include "platform/console.h"

namespace platform {

bool UseParentConsole() { return true; }

}  // namespace platform
