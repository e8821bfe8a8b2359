#include "sdk/uikit/display_link.h"

#include <utility>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/main_thread.h"

namespace sdk {
namespace {

constexpr double kFrameTick = 1.0 / 60;

}  // namespace

std::shared_ptr<CADisplayLink> CADisplayLink::create(Block block) {
  CheckMainThread("CADisplayLink");
  std::shared_ptr<CADisplayLink> link(new CADisplayLink(std::move(block)));
  std::weak_ptr<CADisplayLink> weak = link;
  link->timer_ = Timer::create(kFrameTick, true, [weak](Timer&) {
    std::shared_ptr<CADisplayLink> self = weak.lock();
    if (!self || !self->valid_ || self->paused_ || !self->block_) return;
    // The block may invalidate the link or drop its last owner: keep both alive through
    // the call.
    Block block = self->block_;
    block(*self);
  });
  return link;
}

CADisplayLink::CADisplayLink(Block block) : block_(std::move(block)) {}

CADisplayLink::~CADisplayLink() {
  if (timer_) timer_->invalidate();
}

void CADisplayLink::addToRunLoop(RunLoop& loop, const std::string& mode) {
  CheckMainThread("CADisplayLink::addToRunLoop");
  RunLoop* current = loop_.load();
  if (!valid_ || (current && current != &loop)) return;
  loop_ = &loop;
  loop.addTimer(timer_, {mode});
  if (!current) schedule();
}

void CADisplayLink::invalidate() {
  valid_ = false;
  block_ = nullptr;
  if (timer_) timer_->invalidate();
}

void CADisplayLink::setPaused(bool paused) {
  if (paused_.exchange(paused) == paused) return;
  schedule();
}

void CADisplayLink::schedule() {
  if (!valid_ || !loop_) return;
  // A paused link parks its timer; an unpaused one ticks from the next frame on.
  timer_->setFireDate(paused_ ? kDistantFuture : Clock::now() + kFrameTick);
}

}  // namespace sdk
