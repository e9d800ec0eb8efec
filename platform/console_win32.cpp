// UseParentConsole on Windows: attaches to the console of the process that
// started this one and reopens the standard streams on it; standard output
// already redirected (to a file or pipe) is kept.
#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace platform {

bool UseParentConsole() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) return true;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
  return true;
}

}  // namespace platform
