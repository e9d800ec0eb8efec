// Window messages while waiting (see window_messages.h): the work runs on a
// thread of its own; the caller waits for that thread's end and, meanwhile,
// answers messages that other threads send to its windows.
#include <windows.h>

#include "platform/window_messages.h"

namespace platform {
namespace {

DWORD WINAPI RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

}  // namespace

void RunTakingSentMessages(const std::function<void()>& work) {
  HANDLE thread = CreateThread(nullptr, 0, RunWork, const_cast<std::function<void()>*>(&work), 0, nullptr);
  if (!thread) {
    work();
    return;
  }
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_SENDMESSAGE, 0);
    if (woken != WAIT_OBJECT_0 + 1) break;  // the work is done (or the wait failed: the thread is joined below)
    // Peeking delivers the messages sent to this thread's windows; it
    // removes nothing from the queue.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace platform
