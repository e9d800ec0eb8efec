// LimitHeapArenas on Windows: the process heap serves every thread from one
// heap already; nothing to limit.
#include "platform/heap.h"

namespace platform {

bool LimitHeapArenas() { return false; }

}  // namespace platform
