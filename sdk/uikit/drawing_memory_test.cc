#include "sdk/uikit/drawing_memory.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace sdk {
namespace {

long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// The pages of a block of half the reserve, taken from the heap and written through, that
// the thread had to fault in.
long FaultsOfAFreshBlock() {
  const size_t size = kDrawingHeapWarm / 2;
  const long page = sysconf(_SC_PAGESIZE);
  char* block = static_cast<char*>(std::malloc(size));
  if (!block) return -1;
  const long before = PageFaults();
  for (size_t at = 0; at < size; at += size_t(page)) static_cast<volatile char*>(block)[at] = 1;
  const long faults = PageFaults() - before;
  std::free(block);
  return faults;
}

// Once warmed (the pages written by another thread), the heap hands the main thread a block
// as large as a screen's pictures with its pages in: no fault of its own on the first write.
TEST(DrawingMemoryTest, AWarmedHeapHandsOutBlocksWhosePagesAreIn) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator serves malloc from its own heap, which the C library's settings "
                  "and warming do not reach";
#endif
  Clock::useRealTime();
  KeepDrawingMemory();
  const long pages = (kDrawingHeapWarm / 2) / sysconf(_SC_PAGESIZE);
  // Free heap given back to the kernel: a block is fresh pages, each faulted on its first write.
  malloc_trim(0);
  ASSERT_GT(FaultsOfAFreshBlock(), pages / 2);
  malloc_trim(0);
  bool warmed = false;
  WarmDrawingMemory([&warmed] {
    warmed = true;
    RunLoop::main().stop();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!warmed && std::chrono::steady_clock::now() < deadline) RunLoop::main().runUntil(Clock::now() + 1);
  ASSERT_TRUE(warmed);
  EXPECT_LT(FaultsOfAFreshBlock(), pages / 16);
}

// What the frames freed is kept while pictures of the screen are drawn, and given back once,
// when none has been for kDrawingMemoryKeptFor, counted from the last.
TEST(DrawingMemoryTest, WhatFramesFreedIsGivenBackOnceTheScreenHasBeenStill) {
  sdk_test::TestScene scene;
  KeepDrawingMemory();
  const int before = DrawingMemoryGiveBacksForTesting();
  NoteScreenDrawn();
  sdk_test::advance(kDrawingMemoryKeptFor - 1);
  EXPECT_EQ(DrawingMemoryGiveBacksForTesting(), before);
  // Another frame: the stillness counts from it.
  NoteScreenDrawn();
  sdk_test::advance(kDrawingMemoryKeptFor - 1);
  EXPECT_EQ(DrawingMemoryGiveBacksForTesting(), before);
  sdk_test::advance(2);
  EXPECT_EQ(DrawingMemoryGiveBacksForTesting(), before + 1);
  sdk_test::advance(2 * kDrawingMemoryKeptFor);
  EXPECT_EQ(DrawingMemoryGiveBacksForTesting(), before + 1) << "nothing drawn since: nothing more to give back";
}

}  // namespace
}  // namespace sdk
