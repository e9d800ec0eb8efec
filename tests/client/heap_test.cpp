// The heap arena limit: with it, threads that allocate at the same time share
// at most two of glibc's arenas (counted in malloc_info), where without it
// each would get one of its own. Elsewhere the call changes nothing.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)
// The number of arenas malloc_info reports.
int HeapArenas() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  malloc_info(0, out);
  std::fclose(out);
  int arenas = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
  std::free(text);
  return arenas;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerHeap = true;
#else
constexpr bool kSanitizerHeap = false;
#endif

TEST(Heap, ThreadsShareAtMostTwoArenas) {
  if (kSanitizerHeap) GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's: no arenas to limit";
  ASSERT_TRUE(platform::LimitHeapArenas());
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  threads.reserve(16);
  for (int k = 0; k < 16; ++k) {
    threads.emplace_back([&] {
      ++ready;
      while (ready < 16) std::this_thread::yield();  // all allocate at once
      std::vector<void*> blocks;
      blocks.reserve(200);
      for (int i = 0; i < 200; ++i) blocks.push_back(std::malloc(4096));
      for (void* block : blocks) std::free(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(HeapArenas(), 2);
}
#else
TEST(Heap, NothingToLimitHere) { EXPECT_FALSE(platform::LimitHeapArenas()); }
#endif

}  // namespace
