// CADisplayLink: a timer bound to the screen's refresh. Once added to a run loop it calls
// its block at every frame tick (1/60 s) while the loop runs
// in one of the modes it was added for, until it is paused or invalidated. On virtual
// time (tests) the ticks are those of RunLoop::advance; on real time a frame timer.
//
// The link holds its block strongly, as the platform's link holds its target: a block
// that reaches its owner captures a weak pointer. Main thread only, except setPaused and
// paused, which any thread may call (a worker that has new work for the next frame
// unpauses the link).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace sdk {

class RunLoop;
class Timer;

class CADisplayLink {
 public:
  using Block = std::function<void(CADisplayLink&)>;

  // displayLinkWithTarget:selector:, the selector's call being the block.
  static std::shared_ptr<CADisplayLink> create(Block block);

  CADisplayLink(const CADisplayLink&) = delete;
  CADisplayLink& operator=(const CADisplayLink&) = delete;
  ~CADisplayLink();

  // Starts the ticks on the loop in the mode (kCommonRunLoopModes for all common modes);
  // adding it again adds the mode. A link belongs to one loop.
  void addToRunLoop(RunLoop& loop, const std::string& mode);
  // Stops the ticks for good and drops the block.
  void invalidate();

  // A paused link does not tick; unpausing resumes at the next tick.
  bool paused() const { return paused_.load(); }
  void setPaused(bool paused);

 private:
  explicit CADisplayLink(Block block);
  void schedule();

  Block block_;
  std::shared_ptr<Timer> timer_;
  std::atomic<RunLoop*> loop_{nullptr};
  std::atomic<bool> paused_{false};
  std::atomic<bool> valid_{true};
};

}  // namespace sdk
