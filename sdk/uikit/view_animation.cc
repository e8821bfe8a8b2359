// View animation blocks: the animations a view's layer is given for the changes made
// inside an animateWithDuration, animateKeyframesWithDuration or transitionWithView body;
// and the transactions those bodies run in.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/log.h"
#include "sdk/uikit/animation.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

constexpr unsigned kCurveMask = 0xF0000;

// The keys a view animates: the view's frame, bounds, center, transform and alpha.
bool IsViewAnimatable(const std::string& key) {
  return key == "position" || key == "bounds" || key == "transform" || key == "opacity";
}

std::shared_ptr<CAMediaTimingFunction> CurveOf(unsigned options) {
  switch (options & kCurveMask) {
    case ViewAnimationOptionCurveEaseIn: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseIn);
    case ViewAnimationOptionCurveEaseOut: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseOut);
    case ViewAnimationOptionCurveLinear: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionLinear);
    default: return CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut);
  }
}

// The animation of one property over a keyframe block: from its value before the block
// through the value each keyframe left it with, moving straight between them.
class KeyframeAnimation : public CAPropertyAnimation {
 public:
  struct Frame {
    double start;  // fractions of the whole animation
    double duration;
    int number;  // the keyframe that set it; 0: the block's body itself
    CAAnimationValue value;
  };

  explicit KeyframeAnimation(std::string keyPath) { setKeyPath(std::move(keyPath)); }

  CAAnimationValue from;
  std::vector<Frame> frames;

 protected:
  KeyframeAnimation(const KeyframeAnimation&) = default;
  std::shared_ptr<CAAnimation> copy() const override {
    return std::shared_ptr<KeyframeAnimation>(new KeyframeAnimation(*this));
  }
  void applyTo(CALayer* layer, double progress) const override {
    CAAnimationValue value = from;
    for (const Frame& f : frames) {
      if (progress <= f.start) break;
      if (f.duration <= 0 || progress >= f.start + f.duration) {
        value = f.value;
        continue;
      }
      value = interpolate(value, f.value, (progress - f.start) / f.duration);
      break;
    }
    setValueOfLayer(layer, keyPath(), value);
  }
};

// An animation a block made, to be given its end value when the block's body (or the
// keyframe that made it) returns.
struct Made {
  std::weak_ptr<CALayer> layer;
  std::string key;
  std::shared_ptr<CAAnimation> animation;
};

// One block body in progress.
struct Context {
  double begin = 0;  // media time
  double duration = 0;
  std::shared_ptr<CAMediaTimingFunction> curve;
  unsigned options = 0;
  bool animating = false;   // changes get animations
  bool suppressed = false;  // performWithoutAnimation: nothing animates, nested bodies neither
  bool keyframes = false;
  std::shared_ptr<AnimationBlock> block;
  // Inside a keyframe block: the keyframe running now (0: none).
  double frameStart = 0;
  double frameDuration = 1;
  int frameNumber = 0;
  int framesAdded = 0;
  std::vector<Made> made;
};

// The bodies running now, innermost last.
std::vector<Context>& Contexts() {
  static auto* contexts = new std::vector<Context>;
  return *contexts;
}

std::shared_ptr<AnimationBlock> NewBlock(std::function<void(bool)> completion) {
  auto block = std::make_shared<AnimationBlock>();
  block->sequence = FrameClock::shared().nextSequence();
  block->completion = std::move(completion);
  return block;
}

bool Suppressed() { return !Contexts().empty() && Contexts().back().suppressed; }

// A body starts: nested in an animating body, it takes that body's timing, unless its
// options override the duration (with its own delay) or the curve.
Context Enter(double duration, double delay, unsigned options, std::shared_ptr<AnimationBlock> block) {
  Context c;
  c.block = std::move(block);
  c.options = options;
  if (Suppressed()) {
    c.suppressed = true;
    return c;
  }
  const std::vector<Context>& contexts = Contexts();
  if (!contexts.empty() && contexts.back().animating) {
    const Context& outer = contexts.back();
    c.begin = outer.begin + outer.frameStart * outer.duration;
    c.duration = outer.frameDuration * outer.duration;
    if (options & ViewAnimationOptionOverrideInheritedDuration) {
      c.begin = CACurrentMediaTime() + std::max(delay, 0.0);
      c.duration = duration;
    }
    c.curve = (options & ViewAnimationOptionOverrideInheritedCurve) ? CurveOf(options) : outer.curve;
    c.options |= outer.options & ViewAnimationOptionBeginFromCurrentState;
    c.animating = c.duration > 0;
  } else {
    c.begin = CACurrentMediaTime() + std::max(delay, 0.0);
    c.duration = duration;
    c.curve = CurveOf(options);
    c.animating = duration > 0;
  }
  return c;
}

// --- Transactions ---

// One open transaction: an explicit one (begin), the implicit one of the turn, or the one
// a view block's body runs in, which takes its timing from the body.
struct TransactionLevel {
  enum Kind { Implicit, Explicit, Body };
  explicit TransactionLevel(Kind k, size_t bodyContext = 0) : kind(k), context(bodyContext) {}

  Kind kind;
  size_t context;  // a body's index in Contexts()
  std::optional<double> duration;
  std::optional<std::shared_ptr<CAMediaTimingFunction>> timing;
  std::optional<bool> disableActions;
  std::shared_ptr<AnimationBlock> completion;
};

// Outermost first.
std::vector<TransactionLevel>& Transactions() {
  static auto* levels = new std::vector<TransactionLevel>;
  return *levels;
}

// The transaction a setting goes to: the innermost open one, else the turn's implicit one.
TransactionLevel& CurrentTransaction() {
  std::vector<TransactionLevel>& levels = Transactions();
  if (levels.empty()) levels.emplace_back(TransactionLevel::Implicit);
  return levels.back();
}

// The innermost transaction's answer: `get` gives a level's own setting, or none to ask
// the level around it.
template <typename T, typename Get>
T Innermost(T fallback, Get get) {
  const std::vector<TransactionLevel>& levels = Transactions();
  for (auto it = levels.rbegin(); it != levels.rend(); ++it)
    if (std::optional<T> value = get(*it)) return *value;
  return fallback;
}

// A completion's count closes: it runs once the animations it counts have stopped.
void CloseCompletion(TransactionLevel& level) {
  if (std::shared_ptr<AnimationBlock> completion = std::move(level.completion))
    FrameClock::shared().closeBlock(completion);
}

void PopTransaction() {
  TransactionLevel level = std::move(Transactions().back());
  Transactions().pop_back();
  CloseCompletion(level);
}

// Reads a layer's model values for the blocks, through the animations' own access.
class LayerValue : public CAPropertyAnimation {
 public:
  static CAAnimationValue read(const CALayer& layer, const std::string& keyPath) {
    return valueOfLayer(layer, keyPath);
  }
};

// Gives the animations made for keyframe `number` (0: the body itself) the values their
// properties have now: the body, or the keyframe, has returned.
void TakeEndValues(Context& c, int number) {
  for (Made& m : c.made) {
    std::shared_ptr<CALayer> layer = m.layer.lock();
    if (!layer) continue;
    CAAnimationValue value = LayerValue::read(*layer, m.key);
    if (!c.keyframes) {
      static_cast<CABasicAnimation*>(m.animation.get())->setToValue(std::move(value));
      continue;
    }
    auto* keyframe = static_cast<KeyframeAnimation*>(m.animation.get());
    for (KeyframeAnimation::Frame& f : keyframe->frames)
      if (f.number == number) f.value = value;
    if (number == 0)
      std::stable_sort(keyframe->frames.begin(), keyframe->frames.end(),
                       [](const auto& a, const auto& b) { return a.start < b.start; });
  }
}

void RunBody(Context context, const std::function<void()>& animations) {
  Contexts().push_back(std::move(context));
  size_t depth = Transactions().size();
  Transactions().emplace_back(TransactionLevel::Body, Contexts().size() - 1);
  if (animations) animations();
  // Transactions the body began and left open end with it.
  if (Transactions().size() > depth + 1)
    Log::write("CATransaction: %zu transactions begun in an animation block were not committed; committed now",
               Transactions().size() - depth - 1);
  while (Transactions().size() > depth + 1) PopTransaction();
  // The layout the option asks for belongs to the body: its layers' own actions get the
  // block's timing too.
  if (Contexts().back().options & ViewAnimationOptionLayoutSubviews) {
    if (Application* app = Application::shared())
      for (Window* w : app->windows()) w->layoutIfNeeded();
  }
  PopTransaction();
  Context& c = Contexts().back();
  TakeEndValues(c, 0);
  Context done = std::move(Contexts().back());
  Contexts().pop_back();
  if (done.block) FrameClock::shared().closeBlock(done.block);
}

}  // namespace

// --- Blocks ---

void View::animateWithDuration(double duration, const std::function<void()>& animations) {
  animateWithDuration(duration, 0, 0, animations, nullptr);
}

void View::animateWithDuration(double duration, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  animateWithDuration(duration, 0, 0, animations, std::move(completion));
}

void View::animateWithDuration(double duration, double delay, unsigned options, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
  CheckMainThread("View::animateWithDuration");
  RunBody(Enter(duration, delay, options, NewBlock(std::move(completion))), animations);
}

void View::animateKeyframesWithDuration(double duration, double delay, unsigned options,
                                        const std::function<void()>& animations, std::function<void(bool)> completion) {
  CheckMainThread("View::animateKeyframesWithDuration");
  Context c;
  c.block = NewBlock(std::move(completion));
  c.options = options;
  c.begin = CACurrentMediaTime() + std::max(delay, 0.0);
  c.duration = duration;
  c.suppressed = Suppressed();
  c.animating = duration > 0 && !c.suppressed;
  c.keyframes = true;
  RunBody(std::move(c), animations);
}

void View::addKeyframeWithRelativeStartTime(double start, double duration, const std::function<void()>& animations) {
  CheckMainThread("View::addKeyframeWithRelativeStartTime");
  std::vector<Context>& contexts = Contexts();
  if (contexts.empty() || !contexts.back().keyframes || contexts.back().frameNumber != 0) {
    // Outside a keyframe body the changes happen at once, as outside any block.
    if (animations) animations();
    return;
  }
  Context& c = contexts.back();
  c.frameStart = std::clamp(start, 0.0, 1.0);
  c.frameDuration = std::clamp(duration, 0.0, 1.0 - c.frameStart);
  c.frameNumber = ++c.framesAdded;
  if (animations) animations();
  Context& after = Contexts().back();  // the body may have grown the stack and shrunk it again
  TakeEndValues(after, after.frameNumber);
  after.frameStart = 0;
  after.frameDuration = 1;
  after.frameNumber = 0;
}

void View::transitionWithView(View* view, double duration, unsigned options, const std::function<void()>& animations,
                              std::function<void(bool)> completion) {
  CheckMainThread("View::transitionWithView");
  std::shared_ptr<AnimationBlock> block = NewBlock(std::move(completion));
  Context c;
  c.block = block;
  c.options = options;
  c.begin = CACurrentMediaTime();
  c.duration = duration;
  c.curve = CurveOf(options);
  c.suppressed = Suppressed();
  c.animating = duration > 0 && (options & ViewAnimationOptionAllowAnimatedContent) && !c.suppressed;
  if (view && duration > 0 && !c.suppressed) {
    std::shared_ptr<CATransition> transition = CATransition::animation();
    transition->setDuration(duration);
    transition->setTimingFunction(c.curve);
    transition->blocks_.push_back(block);
    transition->blocksInteraction_ = !(options & ViewAnimationOptionAllowUserInteraction);
    block->running++;
    view->layer()->addRunningAnimation(std::move(transition), kCATransition);
  }
  RunBody(std::move(c), animations);
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
  CheckMainThread("View::performWithoutAnimation");
  Context c;
  c.suppressed = true;
  RunBody(std::move(c), actions);
}

double View::inheritedAnimationDuration() {
  const std::vector<Context>& contexts = Contexts();
  if (contexts.empty() || !contexts.back().animating) return 0;
  return contexts.back().frameDuration * contexts.back().duration;
}

// --- Actions ---

std::shared_ptr<CAAnimation> View::actionForLayer(CALayer* layer, const std::string& key) {
  std::vector<Context>& contexts = Contexts();
  if (contexts.empty() || !contexts.back().animating || !IsViewAnimatable(key)) return nullptr;
  Context& c = contexts.back();
  std::shared_ptr<CALayer> held = layer->weak_from_this().lock();
  if (!held) return nullptr;
  for (Made& m : c.made) {
    if (m.key != key || m.layer.lock() != held) continue;
    // Changed again in the same body: its animation takes the last value when the body
    // (or the keyframe) returns.
    if (c.keyframes) {
      auto* keyframe = static_cast<KeyframeAnimation*>(m.animation.get());
      bool known = std::any_of(keyframe->frames.begin(), keyframe->frames.end(),
                               [&c](const KeyframeAnimation::Frame& f) { return f.number == c.frameNumber; });
      if (!known) keyframe->frames.push_back({c.frameStart, c.frameDuration, c.frameNumber, {}});
    }
    return nullptr;
  }
  CAAnimationValue from = (c.options & ViewAnimationOptionBeginFromCurrentState) ? layer->presentationValue(key)
                                                                                 : layer->valueForKeyPath(key);
  std::shared_ptr<CAPropertyAnimation> animation;
  if (c.keyframes) {
    auto keyframe = std::make_shared<KeyframeAnimation>(key);
    keyframe->from = std::move(from);
    keyframe->frames.push_back({c.frameStart, c.frameDuration, c.frameNumber, {}});
    animation = std::move(keyframe);
  } else {
    std::shared_ptr<CABasicAnimation> basic = CABasicAnimation::animationWithKeyPath(key);
    basic->setFromValue(std::move(from));
    basic->setTimingFunction(c.curve);
    animation = std::move(basic);
  }
  animation->setDuration(c.duration);
  animation->setBeginTime(c.begin);
  // The start value shows while a delay runs.
  animation->setFillMode(kCAFillModeBackwards);
  animation->blocks_.push_back(c.block);
  animation->blocksInteraction_ = !(c.options & ViewAnimationOptionAllowUserInteraction);
  c.block->running++;
  c.made.push_back({held, key, animation});
  return animation;
}

// --- The transaction ---

void CATransaction::begin() {
  CheckMainThread("CATransaction::begin");
  Transactions().emplace_back(TransactionLevel::Explicit);
}

void CATransaction::commit() {
  CheckMainThread("CATransaction::commit");
  std::vector<TransactionLevel>& levels = Transactions();
  if (levels.empty() || levels.back().kind != TransactionLevel::Explicit) {
    Log::write("CATransaction: commit without a begin; nothing is committed");
    return;
  }
  PopTransaction();
}

void CATransaction::commitAtEndOfTurn() {
  std::vector<TransactionLevel>& levels = Transactions();
  if (levels.size() == 1 && levels.back().kind == TransactionLevel::Implicit) PopTransaction();
}

double CATransaction::animationDuration() {
  return Innermost<double>(0.25, [](const TransactionLevel& level) -> std::optional<double> {
    if (level.duration || level.kind != TransactionLevel::Body) return level.duration;
    const Context& c = Contexts()[level.context];
    if (!c.animating) return std::nullopt;
    return c.frameDuration * c.duration;
  });
}

void CATransaction::setAnimationDuration(double duration) {
  CheckMainThread("CATransaction::setAnimationDuration");
  CurrentTransaction().duration = duration;
}

std::shared_ptr<CAMediaTimingFunction> CATransaction::animationTimingFunction() {
  using Function = std::shared_ptr<CAMediaTimingFunction>;
  return Innermost<Function>(nullptr, [](const TransactionLevel& level) -> std::optional<Function> {
    if (level.timing || level.kind != TransactionLevel::Body) return level.timing;
    const Context& c = Contexts()[level.context];
    if (!c.animating) return std::nullopt;
    return c.curve;
  });
}

void CATransaction::setAnimationTimingFunction(std::shared_ptr<CAMediaTimingFunction> function) {
  CheckMainThread("CATransaction::setAnimationTimingFunction");
  CurrentTransaction().timing = std::move(function);
}

bool CATransaction::disableActions() {
  return Innermost<bool>(false, [](const TransactionLevel& level) { return level.disableActions; });
}

void CATransaction::setDisableActions(bool disable) {
  CheckMainThread("CATransaction::setDisableActions");
  CurrentTransaction().disableActions = disable;
}

void CATransaction::setCompletionBlock(std::function<void()> completion) {
  CheckMainThread("CATransaction::setCompletionBlock");
  TransactionLevel& level = CurrentTransaction();
  CloseCompletion(level);
  if (!completion) return;
  level.completion = NewBlock([completion = std::move(completion)](bool) { completion(); });
}

void CATransaction::animationAdded(CAAnimation* animation) {
  for (TransactionLevel& level : Transactions()) {
    if (!level.completion) continue;
    level.completion->running++;
    animation->blocks_.push_back(level.completion);
  }
}

}  // namespace sdk
