// The terminal a program was started from, for a program built as a window
// program: on Windows such a program has no console of its own, so its text
// output is tied to the parent's console when there is one; elsewhere the
// standard streams already lead there. Main thread, before any output.
#pragma once

namespace platform {

// True when standard output leads to a terminal or file afterwards.
bool UseParentConsole();

}  // namespace platform
