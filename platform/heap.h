// The process heap's arenas. glibc's allocator gives threads heaps of their
// own (up to eight per processor) and keeps what is freed in them: with the
// media pipeline's streaming threads made anew for every session, the
// process then grows by every session's peak. Other systems' heaps need no
// such limit. Main thread, before other threads exist.
#pragma once

namespace platform {

// At most two heap arenas for the process; true where the limit was set.
bool LimitHeapArenas();

}  // namespace platform
