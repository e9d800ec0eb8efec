// Window messages while waiting (see window_messages.h): no window system
// here sends a thread messages it must answer, so the work runs in place.
#include "platform/window_messages.h"

namespace platform {

void RunTakingSentMessages(const std::function<void()>& work) { work(); }

}  // namespace platform
