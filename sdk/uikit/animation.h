// Core Animation's animations: objects that move a layer's presentation values over time
// while its model values stay where they were set (sdk/uikit/layer.h).
//
// Time is media time, CACurrentMediaTime(): the monotonic clock (sdk/foundation/clock.h),
// so animations follow virtual time in tests. An animation added to a layer begins at its
// beginTime, or at the moment it is added when that is 0. It runs `duration` seconds (0
// means 0.25 s, the platform's default) `repeatCount` times (0 means once,
// kCAHugeRepeatCount for ever), each run's progress mapped through its timing function
// (none: linear). Before it begins it shows nothing unless its fill mode reaches
// backwards; after its end it shows its end value only with a fill mode that reaches
// forwards, and only while it stays on the layer: it leaves the layer at its end unless
// removedOnCompletion is false.
//
// Stopping: the frame clock (sdk/uikit/frame_clock.h) finds the animations that reached
// their end and tells their delegates animationDidStop(finished true), in the order the
// animations were added. An animation taken off its layer before its end
// (removeAnimationForKey, removeAllAnimations, a new animation under the same key, its
// layer going away) is told animationDidStop(finished false) at the frame clock's next
// turn. Each animation stops once; an infinite one stops only when it is removed.
//
// A layer copies an animation when it is added: later changes to the object given to
// addAnimation do not reach the running one. animationForKey gives the running copy, and
// the delegate is told with it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sdk/graphics/cg_path.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/media_timing_function.h"

namespace sdk {

class CAAnimation;
class CALayer;
struct AnimationBlock;

// The present media time: seconds of the monotonic clock.
double CACurrentMediaTime();

// A value an animation moves between: a number (opacity, one coordinate, a stroke's
// start or end), a point, a size, a rectangle, a transform or a shape's path. Empty
// (monostate) stands for "not given".
using CAAnimationValue =
    std::variant<std::monostate, double, CGPoint, CGSize, CGRect, CATransform3D, std::shared_ptr<const CGPath>>;

// Fill modes: whether an animation shows its values before it begins and after it ends.
inline constexpr char kCAFillModeRemoved[] = "removed";
inline constexpr char kCAFillModeForwards[] = "forwards";
inline constexpr char kCAFillModeBackwards[] = "backwards";
inline constexpr char kCAFillModeBoth[] = "both";

// The repeat count of an animation that runs for ever.
inline constexpr float kCAHugeRepeatCount = std::numeric_limits<float>::infinity();

// Transition types.
inline constexpr char kCATransitionFade[] = "fade";

// The key under which a view transition's animation runs on the view's layer.
inline constexpr char kCATransition[] = "transition";

// Hears when an animation stops. Held weakly by the animation.
class CAAnimationDelegate {
 public:
  virtual void animationDidStop(CAAnimation* /*animation*/, bool /*finished*/) {}

 protected:
  ~CAAnimationDelegate() = default;
};

class CAAnimation {
 public:
  CAAnimation& operator=(const CAAnimation&) = delete;
  virtual ~CAAnimation();

  double duration() const { return duration_; }
  void setDuration(double duration) { duration_ = duration; }
  // Media time; 0: when the animation is added.
  double beginTime() const { return beginTime_; }
  void setBeginTime(double time) { beginTime_ = time; }
  const std::shared_ptr<CAMediaTimingFunction>& timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::shared_ptr<CAMediaTimingFunction> function) { timingFunction_ = std::move(function); }
  float repeatCount() const { return repeatCount_; }
  void setRepeatCount(float count) { repeatCount_ = count; }
  const std::string& fillMode() const { return fillMode_; }
  void setFillMode(std::string mode) { fillMode_ = std::move(mode); }
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool removed) { removedOnCompletion_ = removed; }
  std::shared_ptr<CAAnimationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CAAnimationDelegate> delegate) { delegate_ = std::move(delegate); }

 protected:
  CAAnimation() = default;
  CAAnimation(const CAAnimation&) = default;

  // A copy of the animation as it was configured.
  virtual std::shared_ptr<CAAnimation> copy() const = 0;
  // Writes the animation's values at `progress` (0 to 1, through the timing function)
  // over the presentation values of `layer`. Nothing by default.
  virtual void applyTo(CALayer* /*layer*/, double /*progress*/) const {}

 private:
  friend class CALayer;
  friend class CATransaction;
  friend class FrameClock;
  friend class View;

  // The duration of one run: 0 stands for the default.
  double runDuration() const;
  // How long the runs last together; +infinity for ever.
  double activeDuration() const;
  // The progress at media time `now`, through the timing function; none while the
  // animation shows nothing (before its begin, after its end, by its fill mode).
  std::optional<double> progressAt(double now) const;
  bool hasEnded(double now) const;

  double duration_ = 0;
  double beginTime_ = 0;
  std::shared_ptr<CAMediaTimingFunction> timingFunction_;
  float repeatCount_ = 0;
  std::string fillMode_ = kCAFillModeRemoved;
  bool removedOnCompletion_ = true;
  std::weak_ptr<CAAnimationDelegate> delegate_;

  // The state of a running copy.
  double begin_ = 0;                // media time it began, or begins
  uint64_t sequence_ = 0;           // the order of adding, across all layers
  bool stopped_ = false;            // its stop has been queued or told
  bool blocksInteraction_ = false;  // a view animation that keeps touches off its view
  // The view animation block and the transactions' completions it counts for.
  std::vector<std::shared_ptr<AnimationBlock>> blocks_;
};

// An animation of one property of a layer, named by its key path: "position",
// "position.x", "position.y", "bounds", "bounds.origin", "bounds.size", "anchorPoint",
// "transform", "sublayerTransform" or "opacity"; on a shape layer (sdk/uikit/shape_layer.h)
// also "path", "strokeStart" and "strokeEnd". Another key path animates nothing.
class CAPropertyAnimation : public CAAnimation {
 public:
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }

 protected:
  CAPropertyAnimation() = default;
  CAPropertyAnimation(const CAPropertyAnimation&) = default;

  // The layer's value at the key path (monostate when it is not an animatable one), and
  // the value written over the layer's (nothing when the kinds do not match).
  static CAAnimationValue valueOfLayer(const CALayer& layer, const std::string& keyPath);
  static void setValueOfLayer(CALayer* layer, const std::string& keyPath, const CAAnimationValue& value);
  // The value a fraction t of the way from a to b; transforms that are both 2D turn,
  // scale and move apart (so a quarter turn stays a turn all the way), others move entry
  // by entry. Two paths of the same make (the same elements in the same order) move
  // point by point; paths of different make cannot blend, and the value is the new path
  // b all the way. Monostate when the kinds differ.
  static CAAnimationValue interpolate(const CAAnimationValue& a, const CAAnimationValue& b, double t);

 private:
  std::string keyPath_;
};

// Moves a property between two values: fromValue to toValue; fromValue to fromValue +
// byValue; toValue - byValue to toValue. With one value given, the other end is the
// value under the animation (the model's, or what earlier animations of the layer made
// of it): fromValue alone moves to it, toValue alone and byValue alone move from it.
// By-values add to numbers, points, sizes and rectangles; a value of another kind than
// the property's moves nothing.
class CABasicAnimation : public CAPropertyAnimation {
 public:
  static std::shared_ptr<CABasicAnimation> animationWithKeyPath(std::string keyPath);

  const CAAnimationValue& fromValue() const { return fromValue_; }
  void setFromValue(CAAnimationValue value) { fromValue_ = std::move(value); }
  const CAAnimationValue& toValue() const { return toValue_; }
  void setToValue(CAAnimationValue value) { toValue_ = std::move(value); }
  const CAAnimationValue& byValue() const { return byValue_; }
  void setByValue(CAAnimationValue value) { byValue_ = std::move(value); }

 protected:
  CABasicAnimation() = default;
  CABasicAnimation(const CABasicAnimation&) = default;
  std::shared_ptr<CAAnimation> copy() const override;
  void applyTo(CALayer* layer, double progress) const override;

 private:
  CAAnimationValue fromValue_;
  CAAnimationValue toValue_;
  CAAnimationValue byValue_;
};

// A transition between two looks of a layer. Only its timing is kept: it stops like any
// animation and moves no property.
class CATransition : public CAAnimation {
 public:
  static std::shared_ptr<CATransition> animation();

  const std::string& type() const { return type_; }
  void setType(std::string type) { type_ = std::move(type); }

 protected:
  CATransition() = default;
  CATransition(const CATransition&) = default;
  std::shared_ptr<CAAnimation> copy() const override;

 private:
  std::string type_ = kCATransitionFade;
};

// The transaction that the property changes of the present moment belong to, and the
// settings those changes are made with. begin and commit bracket an explicit transaction;
// transactions nest, an inner one taking every setting it does not set itself from the
// one around it. A setting made outside any explicit transaction belongs to the implicit
// one of the present main-loop turn, which the frame clock commits at the turn's end.
//
// Inside a view animation block's body (sdk/uikit/view.h) the duration and the timing
// function are the block's, so that a layer's own actions animate with the views around
// it, unless they are set inside the body (what is set there ends with it); elsewhere
// 0.25 s and no curve unless set.
//
// The completion block runs once, on the main loop, when every animation added to a
// layer after it was set and before its transaction committed (in nested transactions
// too) has stopped, whether it ended or was removed; with no such animation, at the
// frame clock's next frame after the commit. Setting another completion block closes the
// first one's count as a commit would.
//
// Main thread only.
class CATransaction {
 public:
  static void begin();
  // Ends the innermost explicit transaction; without one, a logged error and nothing.
  static void commit();

  static double animationDuration();
  static void setAnimationDuration(double duration);
  static std::shared_ptr<CAMediaTimingFunction> animationTimingFunction();
  static void setAnimationTimingFunction(std::shared_ptr<CAMediaTimingFunction> function);
  // While true, changed layer values ask for no action: they change at once, inside view
  // animation blocks too.
  static bool disableActions();
  static void setDisableActions(bool disable);
  static void setCompletionBlock(std::function<void()> completion);

 private:
  friend class CALayer;
  friend class FrameClock;

  // An animation was added to a layer: the completion blocks of the open transactions
  // wait for it.
  static void animationAdded(CAAnimation* animation);
  // The end of a main-loop turn: the implicit transaction commits, unless an explicit one
  // is still open above it (a loop run inside a transaction).
  static void commitAtEndOfTurn();
};

}  // namespace sdk
