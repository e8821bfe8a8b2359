/*
 * Moves a VarkView's scroll view to a target offset and zoom over a set time. initWithTarget
 * records the goal, marks the view as animating and starts a display link, whose ticks run
 * nextFrame until the time is up. finish, reached from there or from cancel, undoes the marks,
 * tells the completion and breaks the ownership cycle between link and animation.
 */
#include "browser/vark/scroll_view_zoom_animation.h"

#include <cmath>

#include "browser/vark/vark_view.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/ca_media_timing_function_zarvo.h"

std::shared_ptr<ScrollViewZoomAnimation> ScrollViewZoomAnimation::initWithTarget(sdk::CGPoint target,
                                                                                 uint32_t targetPaintWidth,
                                                                                 double scale, double duration,
                                                                                 std::function<void(bool)> completion,
                                                                                 std::shared_ptr<VarkView> varkView) {
  std::shared_ptr<ScrollViewZoomAnimation> a(new ScrollViewZoomAnimation);
  sdk::ScrollView* sv = varkView->scrollView();
  a->_start = sv ? sv->contentOffset() : sdk::CGPoint{0, 0};
  a->_target = target;
  a->_scale = scale;
  // The target is in points at the final zoom; multiplying by view scale / final zoom brings it to
  // the view's own scale, where edges of different zooms compare. With scale 1 and final zoom 2, x
  // = 200 becomes 100 and a width of 320 becomes 160.
  a->_targetInDocScale = {target.x * varkView->scale() / scale, target.y * varkView->scale() / scale};
  a->_targetWidth = varkView->bounds().size.width * varkView->scale() / scale;
  a->_duration = duration;
  a->_completion = std::move(completion);
  a->_varkView = varkView;
  a->_end = sdk::Clock::now() + duration;
  // The link holds the animation until finish invalidates it.
  a->_displayLink = sdk::CADisplayLink::create([a](sdk::CADisplayLink&) { a->nextFrame(); });
  a->_displayLink->addToRunLoop(sdk::RunLoop::main(), sdk::kCommonRunLoopModes);
  varkView->setZooming(sv && scale != sv->zoomScale());
  varkView->setScrollTarget(target);
  varkView->setTargetPaintWidth(targetPaintWidth);
  // Paired with the end call in finish, which _finished lets run once.
  if (sdk::Application* app = sdk::Application::shared()) app->beginIgnoringInteractionEvents();
  if (auto host = varkView->browserView()) host->willAnimateContent();
  return a;
}

std::shared_ptr<ScrollViewZoomAnimation> ScrollViewZoomAnimation::initWithTarget(
    sdk::CGPoint target, uint32_t targetPaintWidth, double scale, double duration,
    std::shared_ptr<sdk::CAMediaTimingFunction> timingFunction, std::function<void(bool)> completion,
    std::shared_ptr<VarkView> varkView) {
  auto a = initWithTarget(target, targetPaintWidth, scale, duration, std::move(completion), std::move(varkView));
  // Setting the curve after the start is early enough: the link ticks from the main run loop,
  // which gets no turn before this returns.
  a->_timingFunction = std::move(timingFunction);
  return a;
}

void ScrollViewZoomAnimation::nextFrame() {
  // After finish _varkView is null, so a late tick must not go further.
  if (_finished) return;
  sdk::ScrollView* sv = _varkView->scrollView();
  double r = _end - sdk::Clock::now();
  if (_timingFunction) {
    if (r <= 0 || !sv) {
      finish(true);
      return;
    }
    double progress = (_duration - r) / _duration;
    sv->setContentOffset(getPoint(*_timingFunction, progress, _start, _target), false);
    return;
  }
  // For example, 0.1 s left gives ceil(6.67) = 7 frames. n comes from the clock, so after a delay
  // the steps grow and the end time holds.
  double n = std::ceil(r / kFrameInterval);
  if (n <= 1 || !sv) {
    finish(true);
    return;
  }
  sdk::CGPoint o = sv->contentOffset();
  double z = sv->zoomScale(), s = _varkView->scale(), bw = _varkView->bounds().size.width;
  double left = o.x * s / z, top = o.y * s / z, right = (o.x + bw) * s / z;
  // An edge at 0 bound for 100 with n = 4 goes to 25, then 50 (75 / 3 more), then 75; at n = 1
  // finish sets the exact target.
  left += (_targetInDocScale.x - left) / n;
  right += (_targetInDocScale.x + _targetWidth - right) / n;
  top += (_targetInDocScale.y - top) / n;
  // The zoom follows from the visible width, so no bottom edge is needed: a 320 point view at
  // scale 1 showing 160 gives zoom 2.
  double z2 = bw * s / (right - left);
  // The zoom goes first because the offset below is in points at z2.
  sv->setZoomScale(z2, false);
  sv->setContentOffset({left * z2 / s, top * z2 / s}, false);
}

void ScrollViewZoomAnimation::finish(bool jump) {
  if (_finished) return;
  // Set before any outside call, so a finish or cancel made from within one returns at once.
  _finished = true;
  // Clearing the view's reference and invalidating the link may drop the last other owners; this
  // one keeps the object until the end.
  std::shared_ptr<ScrollViewZoomAnimation> self = shared_from_this();
  std::shared_ptr<VarkView> view = _varkView;
  if (view->currentAnimation() == self) view->setCurrentAnimation(nullptr);
  if (jump) {
    if (sdk::ScrollView* sv = view->scrollView()) {
      sv->setZoomScale(_scale, false);
      sv->setContentOffset(_target, false);
    }
    if (auto host = view->browserView()) host->didAnimateContent();
  }
  view->setZooming(false);
  view->setPaintWidth(view->targetPaintWidth());
  view->setTargetPaintWidth(0);
  if (sdk::Application* app = sdk::Application::shared()) app->endIgnoringInteractionEvents();
  // Called once the view's state is settled, so nothing after it overwrites what a new animation
  // started here sets on the view.
  if (_completion) _completion(jump);
  _completion = nullptr;
  _displayLink->invalidate();
  _varkView.reset();
}
