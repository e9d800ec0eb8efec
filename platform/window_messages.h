// Window messages of the calling thread while it waits for other threads.
// On Windows a window that another thread makes as a child of one of this
// thread's windows (a video sink drawing into the caller's panel) sends this
// thread messages and waits for their answer: a caller blocked until that
// other thread is done would never answer. Any thread may call this; it
// keeps no state.
#pragma once

#include <functional>

namespace platform {

// Runs `work` to its end. On Windows it runs on a thread of its own while the
// calling thread takes in the messages sent to its windows (only those: input
// and posted messages wait in the queue); elsewhere it runs on the calling
// thread.
void RunTakingSentMessages(const std::function<void()>& work);

}  // namespace platform
