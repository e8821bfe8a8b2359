/*
 * Queues blocks and polls for stillness with one repeating timer, which exists only while blocks
 * wait. Enough still checks in a row release the whole queue; a drawn screen image or a busy frame
 * clock restarts the count.
 */
#include "sdk/uikit/idle_work.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/renderer.h"

namespace sdk {
namespace {

struct IdleWork {
  std::vector<std::function<void()>> blocks;
  std::shared_ptr<Timer> timer;
  uint64_t screenImages = 0;
  double still = 0;  // seconds the screen has been seen still
};

IdleWork& Work() {
  static auto* work = new IdleWork;
  return *work;
}

void Look(Timer&) {
  IdleWork& work = Work();
  const uint64_t drawn = Renderer::screenImagesDrawn();
  const bool still = drawn == work.screenImages && FrameClock::shared().isAtRest();
  work.screenImages = drawn;
  // With checks 0.1 apart and a threshold of 0.45, the fifth still check in a row is the first to
  // pass.
  work.still = still ? work.still + kIdleCheckInterval : 0;
  // A little short of the whole time counts: the checks' own sums of 0.1 drift.
  if (work.still < kIdleQuietTime - kIdleCheckInterval / 2) return;
  // Queue and timer are cleared before any block runs, so a block that calls PerformWhenIdle
  // starts a new timer and a new wait.
  std::vector<std::function<void()>> due;
  due.swap(work.blocks);
  work.timer->invalidate();
  work.timer = nullptr;
  for (std::function<void()>& block : due) block();
}

}  // namespace

void PerformWhenIdle(std::function<void()> block) {
  if (!block) return;
  IdleWork& work = Work();
  work.blocks.push_back(std::move(block));
  if (work.timer) return;
  work.screenImages = Renderer::screenImagesDrawn();
  work.still = 0;
  work.timer = Timer::create(kIdleCheckInterval, true, Look);
  RunLoop::main().addTimer(work.timer);
}

}  // namespace sdk
