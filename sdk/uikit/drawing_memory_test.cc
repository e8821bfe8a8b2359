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

// The pages of a block of half the reserve, written through and freed: free heap whose pages
// are in, as a frame's pictures leave it.
void LeaveFreeHeapIn() {
  const size_t size = kDrawingHeapWarm / 2;
  const long page = sysconf(_SC_PAGESIZE);
  char* block = static_cast<char*>(std::malloc(size));
  ASSERT_NE(block, nullptr);
  for (size_t at = 0; at < size; at += size_t(page)) static_cast<volatile char*>(block)[at] = 1;
  std::free(block);
}

// What the frames freed is given back, all but kDrawingHeapFirstTap, once, when no picture
// of the screen has been drawn for kDrawingMemoryKeptFor, counted from the last.
TEST(DrawingMemoryTest, WhatFramesFreedIsGivenBackOnceTheScreenHasBeenStill) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator serves malloc from its own heap, which the C library's settings "
                  "and trimming do not reach";
#endif
  sdk_test::TestScene scene;
  KeepDrawingMemory();
  const long pages = (kDrawingHeapWarm / 2) / sysconf(_SC_PAGESIZE);
  const int before = DrawingMemoryGiveBacksForTesting();
  LeaveFreeHeapIn();
  NoteScreenDrawn();
  sdk_test::advance(kDrawingMemoryKeptFor - 1);
  EXPECT_EQ(DrawingMemoryGiveBacksForTesting(), before);
  // Another frame: the stillness counts from it.
  NoteScreenDrawn();
  sdk_test::advance(kDrawingMemoryKeptFor - 1);
  EXPECT_EQ(DrawingMemoryGiveBacksForTesting(), before);
  sdk_test::advance(2);
  EXPECT_EQ(DrawingMemoryGiveBacksForTesting(), before + 1);
  EXPECT_GT(FaultsOfAFreshBlock(), pages / 2)
      << "no more than the first tap's reserve is kept once the screen is still";
  sdk_test::advance(2 * kDrawingMemoryKeptFor);
  EXPECT_EQ(DrawingMemoryGiveBacksForTesting(), before + 1) << "nothing drawn since: nothing more to give back";
}

// A launch warms nothing. A touch asks for the reserve once, for when the screen is still
// after it; further touches ask for nothing until the heap has given its memory back, and the
// reserve a touch warmed goes back once the screen has been still for kDrawingMemoryKeptFor.
TEST(DrawingMemoryTest, TouchesWarmTheReserveOnceUntilItIsGivenBack) {
  sdk_test::TestScene scene;
  KeepDrawingMemory();
  // What an earlier test left asked goes back first.
  NoteScreenDrawn();
  sdk_test::advance(kDrawingMemoryKeptFor + 1);
  const int warms = DrawingMemoryWarmsForTesting();
  const int giveBacks = DrawingMemoryGiveBacksForTesting();
  NoteTouchBegan();
  EXPECT_EQ(DrawingMemoryWarmsForTesting(), warms + 1);
  NoteTouchBegan();
  EXPECT_EQ(DrawingMemoryWarmsForTesting(), warms + 1) << "one reserve for a person at work";
  // The warming and the stillness after it, on the worker and the main loop: nothing was
  // drawn, so the stillness counts from the warming's end.
  auto awaitGiveBacks = [](int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (DrawingMemoryGiveBacksForTesting() < count && std::chrono::steady_clock::now() < deadline)
      sdk_test::advance(1);
    return DrawingMemoryGiveBacksForTesting();
  };
  EXPECT_EQ(awaitGiveBacks(giveBacks + 1), giveBacks + 1);
  NoteTouchBegan();
  EXPECT_EQ(DrawingMemoryWarmsForTesting(), warms + 2) << "given back: the next touch warms it again";
  // No warming left for the tests after this one.
  EXPECT_EQ(awaitGiveBacks(giveBacks + 2), giveBacks + 2);
}

}  // namespace
}  // namespace sdk
