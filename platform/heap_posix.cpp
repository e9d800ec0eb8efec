// LimitHeapArenas on POSIX systems: glibc's M_ARENA_MAX; nothing elsewhere.
#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#include "platform/heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

bool LimitHeapArenas() {
#if defined(__GLIBC__)
  return mallopt(M_ARENA_MAX, 2) == 1;
#else
  return false;
#endif
}

}  // namespace platform
