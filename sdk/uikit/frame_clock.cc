/*
 * Drives everything that moves with time by running one fixed sequence per turn of the main run
 * loop. frame() commits the transaction, advances animations, reports stops and completions, steps
 * movers, lays out windows and marks those to redraw; each stage can see what the earlier ones
 * changed. The queues of stops, completed blocks and movers are swapped out before outside code is
 * called, so a callback may add to them and its additions wait for a later frame. Layers are kept
 * as raw pointers, so a layer has to be taken out with forgetLayer before it is destroyed.
 */
#include "sdk/uikit/frame_clock.h"

#include <algorithm>
#include <limits>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

constexpr double kFrameInterval = 1.0 / 60;

}  // namespace

FrameClock& FrameClock::shared() {
  static FrameClock* clock = new FrameClock;  // never destroyed: layers outlive main()
  return *clock;
}

FrameClock::FrameClock() {
  CheckMainThread("FrameClock");
  // The observer captures a bare this, which holds because the one instance is never destroyed.
  observer_ = RunLoop::main().addObserver([this] { frame(); }, {kCommonRunLoopModes});
}

// A mover added from inside another mover's step gets its first step in a later frame. The timer
// is started here because nothing else may be due to wake the loop.
void FrameClock::addMover(std::weak_ptr<void> owner, std::function<bool(double now)> step) {
  movers_.push_back({std::move(owner), std::move(step)});
  updateTimer(true);
}

// Does not look for the layer first: the caller has to check inFrameClock_, or the layer is listed
// and advanced twice.
void FrameClock::watchLayer(CALayer* layer) {
  layer->inFrameClock_ = true;
  layers_.push_back(layer);
  updateTimer(true);
}

void FrameClock::forgetLayer(CALayer* layer) {
  layer->inFrameClock_ = false;
  layers_.erase(std::remove(layers_.begin(), layers_.end(), layer), layers_.end());
}

// The queued shared pointer keeps the animation alive until its delegate has been told, even if
// its layer has already dropped it.
void FrameClock::queueStop(std::shared_ptr<CAAnimation> animation, bool finished) {
  stops_.push_back({std::move(animation), finished});
}

void FrameClock::closeBlock(const std::shared_ptr<AnimationBlock>& block) {
  block->closed = true;
  // With animations still running, the last stop queues the completion in tellStops, which tests
  // closed. A block that counted no animation arrives here with running at 0 and is queued at
  // once.
  if (block->running > 0 || block->done) return;
  block->done = true;
  completedBlocks_.push_back(block);
}

void FrameClock::frame() {
  // A completion that runs the loop itself gets no frame inside this one.
  if (inFrame_) return;
  inFrame_ = true;
  CATransaction::commitAtEndOfTurn();
  double now = CACurrentMediaTime();
  bool moving = advanceAnimations(now);
  tellStops();
  // Several turns can fall on the same media time, and then the movers are skipped. finishing_
  // overrides this and hands them infinity in place of the time.
  if (now != lastStepTime_ || finishing_) {
    lastStepTime_ = now;
    if (stepMovers(finishing_ ? std::numeric_limits<double>::infinity() : now)) moving = true;
  }
  // Layout follows the callbacks and the movers, so views they marked are laid out before the
  // windows are marked for redraw.
  if (Application* app = Application::shared()) app->layoutWindows();
  markWindows();
  updateTimer(moving);
  inFrame_ = false;
  // What was stopped or closed during this frame is told at the next one; the empty
  // block makes sure there is a next turn, also for runUntilIdle.
  if (!stops_.empty() || !completedBlocks_.empty()) RunLoop::main().perform([] {}, {kCommonRunLoopModes});
}

// Neither index moves on after an erase, because the next element has slid into its place. With
// entries A, B, C and B ended and removed at i = 1, the next pass looks at C, again at i = 1.
bool FrameClock::advanceAnimations(double now) {
  bool moving = false;
  for (size_t l = 0; l < layers_.size();) {
    CALayer* layer = layers_[l];
    bool layerMoves = false;
    auto& entries = layer->animations_;
    for (size_t i = 0; i < entries.size();) {
      CAAnimation* animation = entries[i].animation.get();
      if (!animation->hasEnded(now)) {
        layerMoves = true;
        i++;
        continue;
      }
      // An ended animation that is not removed on completion stays in the list, so stopped_ keeps
      // it from being reported again in each frame. It keeps its layer watched but does not count
      // as moving.
      if (!animation->stopped_) {
        animation->stopped_ = true;
        stops_.push_back({entries[i].animation, true});
        if (animation->removedOnCompletion_) {
          entries.erase(entries.begin() + static_cast<ptrdiff_t>(i));
          layer->treeDidChange();
          continue;
        }
        layer->treeDidChange();
      }
      i++;
    }
    if (layerMoves) {
      layer->treeDidChange();
      moving = true;
    }
    if (entries.empty()) {
      layer->inFrameClock_ = false;
      layers_.erase(layers_.begin() + static_cast<ptrdiff_t>(l));
      continue;
    }
    l++;
  }
  return moving;
}

// Only the stops and blocks queued before this call are told; what the delegates queue meanwhile
// goes into the emptied members for the next frame.
void FrameClock::tellStops() {
  std::vector<Stop> stops;
  stops.swap(stops_);
  std::vector<std::shared_ptr<AnimationBlock>> completed;
  completed.swap(completedBlocks_);
  std::stable_sort(stops.begin(), stops.end(),
                   [](const Stop& a, const Stop& b) { return a.animation->sequence_ < b.animation->sequence_; });
  for (Stop& stop : stops) {
    if (std::shared_ptr<CAAnimationDelegate> delegate = stop.animation->delegate())
      delegate->animationDidStop(stop.animation.get(), stop.finished);
    for (const std::shared_ptr<AnimationBlock>& block : stop.animation->blocks_) {
      block->running--;
      if (!stop.finished) block->finished = false;
      // A closed block with two animations goes from 2 to 1 at the first stop and completes at the
      // second, in this same frame. If it is still open at 0, closeBlock queues it later.
      if (block->running == 0 && block->closed && !block->done) {
        block->done = true;
        completed.push_back(block);
      }
    }
  }
  std::stable_sort(completed.begin(), completed.end(),
                   [](const auto& a, const auto& b) { return a->sequence < b->sequence; });
  for (const auto& block : completed)
    if (block->completion) block->completion(block->finished);
}

bool FrameClock::stepMovers(double now) {
  std::vector<Mover> movers;
  movers.swap(movers_);
  std::vector<Mover> kept;
  for (Mover& mover : movers) {
    // The lock keeps the owner alive for the whole of its step.
    std::shared_ptr<void> owner = mover.owner.lock();
    if (owner && mover.step(now)) kept.push_back(std::move(mover));
  }
  // Movers that started during the steps are in movers_ again.
  kept.insert(kept.end(), std::make_move_iterator(movers_.begin()), std::make_move_iterator(movers_.end()));
  movers_ = std::move(kept);
  return !movers_.empty();
}

void FrameClock::markWindows() {
  Application* app = Application::shared();
  if (!app) return;
  std::vector<Window*> windows = app->windows();
  uint64_t generation = CALayer::treeGeneration();
  // The walk over all layers is made only when the tree generation differs from the last one seen.
  if (generation != shownGeneration_) {
    shownGeneration_ = generation;
    for (Window* w : windows) markShown(w->layer().get());
  }
  for (Window* w : windows) {
    CALayer* layer = w->layer().get();
    if (!layer->treeChanged_) continue;
    layer->treeChanged_ = false;
    w->needsRedraw_ = true;
  }
}

void FrameClock::markShown(CALayer* layer) {
  layer->shownInWindow_ = true;
  for (const auto& sub : layer->sublayers_) markShown(sub.get());
}

// The timer's own block is empty: firing wakes the loop, and the observer then runs the frame. On
// virtual time a true argument changes nothing.
void FrameClock::updateTimer(bool moving) {
  if (moving && !Clock::isVirtual()) {
    if (timer_) return;
    timer_ = Timer::create(kFrameInterval, true, [](Timer&) {});
    RunLoop::main().addTimer(timer_, {kCommonRunLoopModes});
    return;
  }
  if (!moving && timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

bool FrameClock::hasEndingAnimations() const {
  for (const CALayer* layer : layers_) {
    // A hidden layer, or one under a hidden layer, moves nothing on screen (a hidden
    // progress bar that fades out after its load, say), nor does one in no window (a
    // menu laid out before it is first shown).
    bool shown = true;
    const CALayer* root = layer;
    for (const CALayer* l = layer; l && shown; l = l->superlayer()) {
      shown = !l->isHidden();
      root = l;
    }
    // The loop left root at the topmost layer; a Window as its delegate is what shows that the
    // layer is in a window.
    if (!shown || !dynamic_cast<const Window*>(root->delegate())) continue;
    for (const auto& entry : layer->animations_)
      if (entry.animation->activeDuration() < std::numeric_limits<double>::infinity()) return true;
  }
  return false;
}

bool FrameClock::isAtRest() const {
  return !hasEndingAnimations() && movers_.empty() && stops_.empty() && completedBlocks_.empty();
}

void FrameClock::finishAllAnimations() {
  CheckMainThread("FrameClock::finishAllAnimations");
  // A start at minus infinity puts every finite duration wholly in the past, so the frame below
  // finds these animations ended. Endless ones keep their start.
  for (CALayer* layer : layers_) {
    for (auto& entry : layer->animations_) {
      CAAnimation* animation = entry.animation.get();
      if (animation->activeDuration() < std::numeric_limits<double>::infinity())
        animation->begin_ = -std::numeric_limits<double>::infinity();
    }
  }
  finishing_ = true;
  frame();
  finishing_ = false;
}

}  // namespace sdk
