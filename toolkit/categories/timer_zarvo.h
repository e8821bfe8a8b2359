// NSTimer(Zarvo): a one-shot timer that runs a block.
#pragma once

#include <functional>
#include <memory>

#include "sdk/foundation/run_loop.h"

namespace zarvo {

// Schedules a one-shot timer on the calling thread's run loop in the default mode that
// runs `block` there after `interval` seconds. The timer holds the block, and what the
// block holds, until it has fired or is invalidated; keep the timer to invalidate it.
std::shared_ptr<sdk::Timer> scheduledTimerWithTimeInterval(double interval, std::function<void()> block);

}  // namespace zarvo
