// Test helper: the runtime's event queue and timer list in the global record for as long
// as the object lives, and a pump that runs the main run loop and the runtime's slices
// until a condition holds, as transports and their timers need. Header-only.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"

namespace vesk_test {

class RuntimeLoop {
 public:
  RuntimeLoop() {
    NvxGlobals* g = NvxGlobals_get();
    EXPECT_EQ(NvxEventQueue_create(&g->eventQueue, NvxRuntime_handleMessage), NVX_OK);
    EXPECT_EQ(NvxTimerList_create(&g->timerList), NVX_OK);
  }
  // Everything that holds runtime timers must be gone by now.
  ~RuntimeLoop() {
    sdk::RunLoop::main().runUntilIdle();
    NvxGlobals* g = NvxGlobals_get();
    NvxEventQueue_destroy(g->eventQueue);
    NvxTimerList_destroy(g->timerList);
    g->eventQueue = nullptr;
    g->timerList = nullptr;
  }
  RuntimeLoop(const RuntimeLoop&) = delete;
  RuntimeLoop& operator=(const RuntimeLoop&) = delete;

  // False when the condition still fails after `seconds` of real time.
  static bool PumpUntil(const std::function<bool()>& done, double seconds = 10) {
    double deadline = sdk::Clock::monotonic() + seconds;
    while (!done()) {
      if (sdk::Clock::monotonic() > deadline) return false;
      sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::Clock::now() + 0.005);
      NvxRuntime_runSlice();
    }
    return true;
  }
  static void PumpFor(double seconds) {
    PumpUntil([] { return false; }, seconds);
  }
};

}  // namespace vesk_test
