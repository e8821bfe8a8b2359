/*
 * Drives display links on virtual time and counts block calls, so the expected numbers are counts
 * of 1/60 s frames. The cases cover pausing, a block that stops its own link, the end of a link's
 * life and run loop modes.
 */
#include "sdk/uikit/display_link.h"

#include <memory>

#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/testing/time.h"

namespace sdk {
namespace {

using sdk_test::advance;

class DisplayLinkTest : public ::testing::Test {
 protected:
  // Must come before a link is scheduled, since its first tick is set from Clock::now().
  void SetUp() override { Clock::useVirtualTime(); }
  void TearDown() override { Clock::useRealTime(); }
};

TEST_F(DisplayLinkTest, TicksOncePerFrameUntilPausedAndAgainWhenUnpaused) {
  int calls = 0;
  auto link = CADisplayLink::create([&](CADisplayLink&) { calls++; });
  advance(0.1);
  EXPECT_EQ(calls, 0) << "a link not on a run loop never ticks";

  link->addToRunLoop(RunLoop::main(), kCommonRunLoopModes);
  advance(5.0 / 60);
  EXPECT_EQ(calls, 5);

  link->setPaused(true);
  advance(10.0 / 60);
  EXPECT_EQ(calls, 5);

  link->setPaused(false);
  advance(3.0 / 60);
  // 5 + 3: the ten frames spent paused are not made up.
  EXPECT_EQ(calls, 8);
  link->invalidate();
}

TEST_F(DisplayLinkTest, TheBlockMayPauseOrInvalidateItsLink) {
  int calls = 0;
  // Uses the link passed in; capturing the shared pointer would make a cycle, since the link holds
  // its block.
  auto link = CADisplayLink::create([&](CADisplayLink& l) {
    if (++calls == 2) l.setPaused(true);
  });
  link->addToRunLoop(RunLoop::main(), kCommonRunLoopModes);
  advance(6.0 / 60);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(link->paused());

  auto once = CADisplayLink::create([&](CADisplayLink& l) {
    calls++;
    l.invalidate();
  });
  once->addToRunLoop(RunLoop::main(), kCommonRunLoopModes);
  advance(4.0 / 60);
  // 2 + 1: the first link is still paused and adds nothing.
  EXPECT_EQ(calls, 3);
  link->invalidate();
}

TEST_F(DisplayLinkTest, ALinkThatIsGoneOrInvalidNoLongerTicks) {
  int calls = 0;
  auto link = CADisplayLink::create([&](CADisplayLink&) { calls++; });
  link->addToRunLoop(RunLoop::main(), kCommonRunLoopModes);
  advance(2.0 / 60);
  // Drops the only owner: the timer's callback holds just a weak pointer, and the destructor
  // invalidates the timer.
  link.reset();
  advance(4.0 / 60);
  EXPECT_EQ(calls, 2);

  auto other = CADisplayLink::create([&](CADisplayLink&) { calls++; });
  other->addToRunLoop(RunLoop::main(), kCommonRunLoopModes);
  other->invalidate();
  other->setPaused(false);
  advance(4.0 / 60);
  EXPECT_EQ(calls, 2);
}

TEST_F(DisplayLinkTest, TicksOnlyInTheModesItWasAddedFor) {
  int calls = 0;
  auto link = CADisplayLink::create([&](CADisplayLink&) { calls++; });
  link->addToRunLoop(RunLoop::main(), kTrackingRunLoopMode);
  RunLoop::main().advance(3.0 / 60, kDefaultRunLoopMode);
  EXPECT_EQ(calls, 0);
  // The tick missed in the default mode comes at once, then one a frame.
  RunLoop::main().advance(3.0 / 60, kTrackingRunLoopMode);
  // 1 late tick + 3 frames: the three frames missed in the other mode make one tick, not three.
  EXPECT_EQ(calls, 4);
  RunLoop::main().advance(3.0 / 60, kTrackingRunLoopMode);
  EXPECT_EQ(calls, 7);
  link->invalidate();
}

}  // namespace
}  // namespace sdk
