/*
 * Follows the centroid of the fingers in window coordinates and turns it into gesture states, a
 * translation and a velocity. The distance from start_ decides when a pan begins, and the way from
 * base_ to centroid_ is the translation; a zero fingers_ makes the next touch set all three
 * afresh. The screen-edge recognizer filters the first touch by its place in the interface, then
 * leaves the tracking to the pan and only judges the direction before it begins.
 */
#include "sdk/uikit/pan_gesture_recognizer.h"

#include <cmath>

#include "sdk/foundation/clock.h"
#include "sdk/uikit/event.h"
#include "sdk/uikit/view.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace sdk {
namespace {

CGPoint Minus(CGPoint a, CGPoint b) { return {a.x - b.x, a.y - b.y}; }
CGPoint Plus(CGPoint a, CGPoint b) { return {a.x + b.x, a.y + b.y}; }

}  // namespace

// --- Pan ---

CGPoint PanGestureRecognizer::centroid(const TouchSet& lifted) const {
  TouchSet touches = liveTouches();
  if (touches.empty()) touches = lifted;
  if (touches.empty()) return centroid_;
  CGPoint sum;
  for (const auto& t : touches) sum = Plus(sum, t->locationInView(nullptr));
  return {sum.x / double(touches.size()), sum.y / double(touches.size())};
}

void PanGestureRecognizer::rebase(CGPoint centroid) {
  // Say base_ is x 90 and one finger is at 100; a second landing at 200 takes the centroid to 150.
  // The shift of 50 moves base_ to 140, and the translation stays 10.
  CGPoint shift = Minus(centroid, centroid_);
  base_ = Plus(base_, shift);
  start_ = Plus(start_, shift);
  centroid_ = centroid;
  // Older samples would make the centroid's jump look like speed.
  samples_.reset(Clock::monotonic(), centroid);
}

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, Event*) {
  // Too many fingers fail a pan that has not begun; one under way goes on and ignores the extra
  // ones, counting again before each.
  if (liveTouches().size() > maximumTouches_) {
    if (state() == State::Possible) {
      setState(State::Failed);
      return;
    }
    for (const auto& t : touches)
      if (liveTouches().size() > maximumTouches_) ignoreTouch(t.get());
  }
  CGPoint c = centroid({});
  if (fingers_ == 0) {
    start_ = base_ = centroid_ = c;
    samples_.reset(Clock::monotonic(), c);
  } else {
    rebase(c);
  }
  fingers_ = liveTouches().size();
}

void PanGestureRecognizer::touchesMoved(const TouchSet&, Event*) {
  centroid_ = centroid({});
  samples_.add(Clock::monotonic(), centroid_);
  if (state() != State::Possible) {
    setState(State::Changed);
    return;
  }
  // Too few fingers or too short a way leave the state at Possible, so a later move can still
  // begin the pan.
  if (fingers_ < minimumTouches_ || std::hypot(centroid_.x - start_.x, centroid_.y - start_.y) <= kTapSlop) return;
  setState(canBeginPanning() ? State::Began : State::Failed);
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, Event*) {
  size_t left = liveTouches().size();
  // With a minimum of two, lifting one of two fingers ends the pan although the other is still
  // down.
  if (left == 0 || left < minimumTouches_) {
    // Where the fingers lifted is the last step of the motion.
    centroid_ = centroid(touches);
    samples_.add(Clock::monotonic(), centroid_);
    fingers_ = 0;
    setState(state() == State::Possible ? State::Failed : State::Ended);
    return;
  }
  rebase(centroid({}));
  fingers_ = left;
}

void PanGestureRecognizer::touchesCancelled(const TouchSet&, Event*) {
  fingers_ = 0;
  setState(state() == State::Possible ? State::Failed : State::Cancelled);
}

void PanGestureRecognizer::reset() { fingers_ = 0; }

CGPoint PanGestureRecognizer::convertVector(CGPoint from, CGPoint to, const View* view) const {
  const Window* window = touchWindow();
  // Both ends are converted and then subtracted, so the view's position cancels out while its turn
  // or scale still counts.
  return Minus(convert(to, window, view), convert(from, window, view));
}

CGPoint PanGestureRecognizer::translationInView(const View* view) const {
  return convertVector(base_, centroid_, view);
}

void PanGestureRecognizer::setTranslationInView(CGPoint translation, const View* view) {
  // The base is where the centroid would have been `translation` ago, in the view.
  const Window* window = touchWindow();
  CGPoint inView = convert(centroid_, window, view);
  // With the centroid at 150 in the view and a translation of 10, the base becomes 140, and
  // translationInView reads 150 - 140 = 10.
  CGPoint base = Minus(inView, translation);
  // base_ is kept in window coordinates, so the point goes back from the view's.
  base_ = view && window ? view->convertPointToView(base, window) : base;
  samples_.reset(Clock::monotonic(), centroid_);
}

CGPoint PanGestureRecognizer::velocityInView(const View* view) const {
  double t0 = 0, t1 = 0;
  CGPoint from, to;
  // Without a span of samples the velocity reads zero.
  if (!samples_.span(&t0, &from, &t1, &to)) return {};
  CGPoint d = convertVector(from, to, view);
  return {d.x / (t1 - t0), d.y / (t1 - t0)};
}

// --- Screen-edge pan ---

CGPoint ScreenEdgePanGestureRecognizer::interfacePoint(CGPoint windowPoint, const Window* window, CGSize* size) {
  if (!window) {
    *size = CGSizeZero;
    return windowPoint;
  }
  ViewController* root = window->rootViewController().get();
  // Only a loaded root view placed directly in the window counts as the interface; otherwise the
  // window's own bounds are used.
  if (root && root->isViewLoaded() && root->view()->superview() == window) {
    View* interface = root->view().get();
    *size = interface->bounds().size;
    CGPoint p = interface->convertPointFromView(windowPoint, window);
    CGPoint origin = interface->bounds().origin;
    // Measured from the corner of the bounds, whose origin need not be zero, so that it compares
    // with the size.
    return {p.x - origin.x, p.y - origin.y};
  }
  *size = window->bounds().size;
  return windowPoint;
}

void ScreenEdgePanGestureRecognizer::touchesBegan(const TouchSet& touches, Event* event) {
  // As many live touches as new ones means none was down before; later fingers skip the edge test.
  if (liveTouches().size() == touches.size()) {  // the first finger(s)
    CGSize size;
    CGPoint p = interfacePoint(startLocation(touches.front().get()), touches.front()->window(), &size);
    nearEdges_ = RectEdgeNone;
    // In an interface 320 wide, x up to 20 is near the left edge and x from 300 the right one. A
    // corner sets two bits.
    if (p.y <= kScreenEdgeZone) nearEdges_ |= RectEdgeTop;
    if (p.x <= kScreenEdgeZone) nearEdges_ |= RectEdgeLeft;
    if (p.y >= size.height - kScreenEdgeZone) nearEdges_ |= RectEdgeBottom;
    if (p.x >= size.width - kScreenEdgeZone) nearEdges_ |= RectEdgeRight;
    nearEdges_ &= edges_;
    startInterfacePoint_ = p;
    if (nearEdges_ == RectEdgeNone) {
      setState(State::Failed);
      return;
    }
  }
  PanGestureRecognizer::touchesBegan(touches, event);
}

bool ScreenEdgePanGestureRecognizer::canBeginPanning() {
  CGSize size;
  CGPoint now = interfacePoint(locationInView(nullptr), touchWindow(), &size);
  // From the left edge a movement of (15, 5) begins the pan; (10, 12) fails it, and so does an
  // exact diagonal.
  CGPoint t = Minus(now, startInterfacePoint_);
  // Away from one of the edges it started near, more than along it.
  return ((nearEdges_ & RectEdgeLeft) && t.x > std::fabs(t.y)) ||
         ((nearEdges_ & RectEdgeRight) && -t.x > std::fabs(t.y)) ||
         ((nearEdges_ & RectEdgeTop) && t.y > std::fabs(t.x)) ||
         ((nearEdges_ & RectEdgeBottom) && -t.y > std::fabs(t.x));
}

}  // namespace sdk
