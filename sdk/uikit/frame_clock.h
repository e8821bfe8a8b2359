// The frame clock: what moves the interface with time. One observer of the main run loop
// (in the common modes, so it also runs while the user drags) runs a frame at the end of
// every turn, after the turn's implicit transaction has committed:
//   1. animations advance to the present media time; the animations that reached their
//      end, and those removed since the last frame, tell their delegates
//      animationDidStop, and then the view animation blocks and transaction completions
//      whose animations have all stopped run, both in the order they started;
//   2. things that move by steps (scroll views scrolling, decelerating or zooming) take
//      their step, once per moment of time: a turn in which time did not move steps
//      nothing;
//   3. the application lays out its windows' marked views;
//   4. every window in which something changed (a value, the tree, a running animation)
//      is marked for redraw, for the renderer to read.
// On virtual time advance() runs a frame at each 1/60 s tick; on real time a repeating
// 1/60 s timer wakes the loop while something moves. A frame is not work: an animation
// that runs for ever never keeps runUntilIdle busy, while stops and completions still to
// be told post an empty block so that the turn after runs them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sdk {

class CAAnimation;
class CALayer;
class RunLoopObserver;
class Timer;

// The completion bookkeeping of one view animation block (sdk/uikit/view.h), or of a
// transaction's completion block (sdk/uikit/animation.h): the completion runs once, when
// the body has returned (the transaction committed) and every animation it counts has
// stopped; finished unless one of them was removed before its end.
struct AnimationBlock {
  uint64_t sequence = 0;  // the order blocks started in
  std::function<void(bool finished)> completion;
  int running = 0;       // its animations that have not stopped
  bool finished = true;  // no animation of it was removed
  bool closed = false;   // its body has returned
  bool done = false;     // its completion ran, or is queued to run
};

class FrameClock {
 public:
  // The one clock; its observer is installed on the main loop on first use.
  static FrameClock& shared();

  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  // Something that moves by steps: `step` gets the media time of each frame in which
  // time moved and answers whether it still moves; it is dropped when it answers false
  // or its owner is gone.
  void addMover(std::weak_ptr<void> owner, std::function<bool(double now)> step);

  // Every animation that will end jumps to its end and every mover to the end of its
  // movement, and a frame runs: their stops and completions are told now. Animations
  // that run for ever go on. For tests that do not care about the motion.
  void finishAllAnimations();
  // Whether some shown layer (in a window, neither it nor a superlayer hidden) runs an
  // animation that will end: the screen is still moving.
  bool hasEndingAnimations() const;
  // Whether the screen is at rest: no shown animation that will end runs, nothing moves by
  // steps, and no stop or completion waits for the next frame. What a test waits for after
  // starting a motion whose length it does not care about.
  bool isAtRest() const;

  // --- The bookkeeping of layers and view animation blocks ---

  uint64_t nextSequence() { return ++sequence_; }
  // A layer has animations; the frame clock looks at them until it has none.
  void watchLayer(CALayer* layer);
  void forgetLayer(CALayer* layer);
  // An animation stopped (or was removed): its delegate and block hear it at the next
  // frame.
  void queueStop(std::shared_ptr<CAAnimation> animation, bool finished);
  // A block's body returned: when none of its animations is still running, its
  // completion runs at the next frame.
  void closeBlock(const std::shared_ptr<AnimationBlock>& block);

 private:
  struct Stop {
    std::shared_ptr<CAAnimation> animation;
    bool finished;
  };
  struct Mover {
    std::weak_ptr<void> owner;
    std::function<bool(double)> step;
  };

  FrameClock();
  void frame();
  // Step 1: finds the ended animations; true when some animation still runs.
  bool advanceAnimations(double now);
  void tellStops();
  bool stepMovers(double now);
  void markWindows();
  static void markShown(CALayer* layer);
  // Keeps the real-time frame timer running exactly while something moves.
  void updateTimer(bool moving);

  std::shared_ptr<RunLoopObserver> observer_;
  std::shared_ptr<Timer> timer_;
  uint64_t sequence_ = 0;
  std::vector<CALayer*> layers_;
  std::vector<Stop> stops_;
  std::vector<std::shared_ptr<AnimationBlock>> completedBlocks_;
  std::vector<Mover> movers_;
  double lastStepTime_ = 0;
  uint64_t shownGeneration_ = 0;
  bool inFrame_ = false;
  bool finishing_ = false;  // finishAllAnimations: every mover goes to its end
};

}  // namespace sdk
