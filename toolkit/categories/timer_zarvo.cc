/*
 * Wraps the block in the callback of a non-repeating timer; an empty block lets it fire without
 * effect.
 */
#include "toolkit/categories/timer_zarvo.h"

#include <utility>

namespace zarvo {

std::shared_ptr<sdk::Timer> scheduledTimerWithTimeInterval(double interval, std::function<void()> block) {
  return sdk::Timer::scheduled(interval, false, [block = std::move(block)](sdk::Timer&) {
    if (block) block();
  });
}

}  // namespace zarvo
