/*
 * Holds what recognizers share: the action list, the touches being followed with the points they
 * started from, and the locations worked out from them. Nothing here assigns state_: setState, and
 * setEnabled through it, hand a request to the GestureEnvironment, which is a friend and works on
 * the same private fields. The location methods read touches_ while it has entries; once it is
 * empty they answer from lastLocation_ and lastWindow_.
 */
#include "sdk/uikit/gesture_recognizer.h"

#include <algorithm>
#include <cmath>

#include "sdk/uikit/event.h"
#include "sdk/uikit/gesture_environment.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/window.h"

namespace sdk {

GestureRecognizer::GestureRecognizer() = default;

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(const void* target, Action action) {
  CheckMainThread("GestureRecognizer::addTarget");
  if (action) targets_.push_back({target, std::move(action)});
}

void GestureRecognizer::removeTarget(const void* target) {
  CheckMainThread("GestureRecognizer::removeTarget");
  std::erase_if(targets_, [target](const Target& t) { return !target || t.target == target; });
}

void GestureRecognizer::sendActions() {
  std::vector<Target> targets = targets_;  // an action may add or remove targets
  for (const Target& t : targets)
    if (t.action) t.action(this);
}

void GestureRecognizer::setEnabled(bool enabled) {
  CheckMainThread("GestureRecognizer::setEnabled");
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // Outside a gesture there is nothing to call off. Inside one, a recognizer that is already over
  // matches neither branch below and keeps its state.
  if (enabled || !inSession_) return;
  if (isActive()) {
    setState(State::Cancelled);
  } else if (state_ == State::Possible) {
    setState(State::Failed);
  }
}

void GestureRecognizer::requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other) {
  CheckMainThread("GestureRecognizer::requireGestureRecognizerToFail");
  if (!other || other.get() == this) return;
  // An expired entry locks to null, so it cannot match other, which is not null here.
  for (const auto& weak : mustFail_)
    if (weak.lock() == other) return;
  mustFail_.push_back(other);
}

void GestureRecognizer::setState(State state) { GestureEnvironment::shared().requestState(this, state); }

void GestureRecognizer::ignoreTouch(Touch* touch) {
  auto it =
      std::find_if(touches_.begin(), touches_.end(), [touch](const Tracked& t) { return t.touch.get() == touch; });
  if (it == touches_.end()) return;
  touches_.erase(it);
  // Out of touches_, the touch no longer counts for tracks, liveTouches or the locations. A touch
  // that was not followed returns above and is not noted as ignored.
  ignored_.push_back(touch);
}

bool GestureRecognizer::tracks(const Touch* touch) const {
  return std::any_of(touches_.begin(), touches_.end(), [touch](const Tracked& t) { return t.touch.get() == touch; });
}

TouchSet GestureRecognizer::liveTouches() const {
  TouchSet live;
  for (const Tracked& t : touches_) {
    TouchPhase phase = t.touch->phase();
    if (phase != TouchPhase::Ended && phase != TouchPhase::Cancelled) live.push_back(t.touch);
  }
  return live;
}

CGPoint GestureRecognizer::startLocation(const Touch* touch) const {
  for (const Tracked& t : touches_)
    if (t.touch.get() == touch) return t.start;
  // An unknown touch answers (0, 0), so movedFurtherThan would measure it from the window's
  // origin: pass it touches that are still followed.
  return {};
}

bool GestureRecognizer::movedFurtherThan(const TouchSet& touches, CGFloat distance) const {
  for (const auto& t : touches) {
    CGPoint now = t->locationInView(nullptr), start = startLocation(t.get());
    // The limit itself is still within reach: a move of (6, 8) is 10 points, which is not further
    // than 10.
    if (std::hypot(now.x - start.x, now.y - start.y) > distance) return true;
  }
  return false;
}

Window* GestureRecognizer::touchWindow() const {
  if (!touches_.empty()) return touches_.front().touch->window();
  return lastWindow_;
}

CGPoint GestureRecognizer::convert(CGPoint windowPoint, const Window* window, const View* view) {
  if (!view || !window) return windowPoint;
  return view->convertPointFromView(windowPoint, window);
}

std::vector<const Touch*> GestureRecognizer::locationTouches() const {
  std::vector<const Touch*> found;
  for (const Tracked& t : touches_) {
    TouchPhase phase = t.touch->phase();
    if (phase != TouchPhase::Ended && phase != TouchPhase::Cancelled) found.push_back(t.touch.get());
  }
  if (!found.empty()) return found;
  // All lifted: the ones that lifted last.
  double last = -1;
  // With lifts at 2.0 and 2.1 seconds the second touch alone stands for the gesture; two lifted by
  // one event share a timestamp and both count. Comparing doubles for equality works because last
  // is a copy of one of them.
  for (const Tracked& t : touches_) last = std::max(last, t.touch->timestamp());
  for (const Tracked& t : touches_)
    if (t.touch->timestamp() == last) found.push_back(t.touch.get());
  return found;
}

CGPoint GestureRecognizer::locationInView(const View* view) const {
  std::vector<const Touch*> touches = locationTouches();
  if (touches.empty()) return convert(lastLocation_, lastWindow_, view);
  CGPoint sum;
  for (const Touch* t : touches) {
    CGPoint p = t->locationInView(view);
    sum.x += p.x;
    sum.y += p.y;
  }
  // The list is not empty here, so the division is sound.
  return {sum.x / double(touches.size()), sum.y / double(touches.size())};
}

size_t GestureRecognizer::numberOfTouches() const { return locationTouches().size(); }

CGPoint GestureRecognizer::locationOfTouchInView(size_t index, const View* view) const {
  std::vector<const Touch*> touches = locationTouches();
  if (index >= touches.size()) return {};
  return touches[index]->locationInView(view);
}

}  // namespace sdk
