/*
 * Scrolls and zooms content by moving the origin of the view's own bounds, so an offset change
 * goes through setBounds, which tells the delegate, the refresh control, the indicators and the
 * observers. The pan and pinch recognizers drive handlePan and handlePinch; once the fingers lift,
 * restingOffset picks where the content settles and startMotion takes it there. One motion at a
 * time is held in motion_, and a frame-clock mover calls step until none is left. Delegate calls
 * can re-enter these methods, so state is settled before them and motion_ is read again after.
 */
#include "sdk/uikit/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "sdk/uikit/animation.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/media_timing_function.h"
#include "sdk/uikit/pan_gesture_recognizer.h"
#include "sdk/uikit/pinch_gesture_recognizer.h"
#include "sdk/uikit/refresh_control.h"

namespace sdk {
namespace {

const std::string kContentOffsetKey = "contentOffset";

// In seconds, for animated scrolls and zooms; a deceleration has no fixed length.
constexpr double kAnimationDuration = 0.3;
// Above this speed (points per millisecond) a paging drag goes on to the next page.
constexpr double kPagingVelocity = 0.3;
// A deceleration ends when less than this is left of the way (points).
constexpr double kRestDistance = 0.5;
// A start plus a duration and frame ticks added up differ in their last bits: a motion
// this close to its end has ended.
constexpr double kTimeSlack = 1e-6;

double Lerp(double a, double b, double t) { return a + (b - a) * t; }

CGPoint Lerp(CGPoint a, CGPoint b, double t) { return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t)}; }

const CAMediaTimingFunction& EaseInOut() {
  // Made on the first call and never freed, so the returned reference stays valid until the
  // process ends.
  static const auto* curve = new std::shared_ptr<CAMediaTimingFunction>(
      CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
  return **curve;
}

// The page a paging drag comes to rest on, along one axis.
double PageOffset(double offset, double velocity, double page, double contentLength) {
  // Written as a negation so that a NaN page is turned away along with zero, before the division.
  if (!(page > 0)) return offset;
  double position = offset / page;
  double index;
  // With pages of 320 and an offset of 400 the position is 1.25: a fast forward drag gives page 2
  // (640), a fast backward one page 1 (320), and a slow one rounds to page 1.
  if (velocity > kPagingVelocity) {
    index = std::floor(position) + 1;
  } else if (velocity < -kPagingVelocity) {
    index = std::ceil(position) - 1;
  } else {
    index = std::round(position);
  }
  // A part page counts as a page: content of 1000 with pages of 320 has 4, so the last index is 3.
  // At least one page is assumed, or the clamp's upper bound would fall below its lower one.
  double pages = std::max(1.0, std::ceil(contentLength / page));
  return std::clamp(index, 0.0, pages - 1) * page;
}

// Half the way beyond the limits (or none of it without bouncing), along one axis.
double Bounced(double raw, double lo, double hi, bool bounces) {
  if (raw < lo) return bounces ? lo - (lo - raw) / 2 : lo;
  if (raw > hi) return bounces ? hi + (raw - hi) / 2 : hi;
  return raw;
}

// The inverse of Bounced: with lo at 0, an offset of -20 shown on screen stands for a finger that
// went to -40. A drag that catches bouncing content needs this to go on without a jump. Without
// bouncing nothing was halved, so the offset is returned as it is.
double Unbounced(double offset, double lo, double hi, bool bounces) {
  if (!bounces) return offset;
  if (offset < lo) return lo - (lo - offset) * 2;
  if (offset > hi) return hi + (offset - hi) * 2;
  return offset;
}

}  // namespace

// The scroll view's pan: it tells the scroll view when the first finger goes down and
// when the last one has lifted. The scroll view is its view (null once it has gone).
class ScrollView::Pan : public PanGestureRecognizer {
 public:
  const char* className() const override { return "UIScrollViewPanGestureRecognizer"; }

 protected:
  void touchesBegan(const TouchSet& touches, Event* event) override {
    // The counts match when the touches that just began are all there are, so two fingers landing
    // together count as the first one down too.
    if (liveTouches().size() == touches.size())
      if (auto* scrollView = dynamic_cast<ScrollView*>(view())) scrollView->fingerDown();
    PanGestureRecognizer::touchesBegan(touches, event);
  }
  void reset() override {
    PanGestureRecognizer::reset();
    if (auto* scrollView = dynamic_cast<ScrollView*>(view())) scrollView->fingersLifted();
  }
};

ScrollView::ScrollView(const CGRect& frame) : View(frame), pan_(std::make_shared<Pan>()) {
  // The scroll view owns its recognizers: their blocks may reach it.
  pan_->addTarget(this, [this](GestureRecognizer*) { handlePan(); });
  addGestureRecognizer(pan_);
}

// Cuts the refresh control's pointer back to this view, and ends tracking that is still on, so
// that the application's beginTracking gets its matching endTracking.
ScrollView::~ScrollView() {
  if (refreshControl_) refreshControl_->scrollView_ = nullptr;
  if (!tracking_) return;
  if (Application* app = Application::shared()) app->endTracking();
}

// --- Offset and content ---

void ScrollView::setBounds(const CGRect& bounds) {
  CGPoint old = contentOffset();
  View::setBounds(bounds);
  // A change of size alone ends here: nobody is told of a scroll and the indicators are not moved.
  if (contentOffset() == old) return;
  // lock() gives null when no shared_ptr owns the view, where shared_from_this would throw;
  // setBounds may be called in that state.
  std::shared_ptr<View> keep = weak_from_this().lock();  // the delegate may let go of the view
  if (std::shared_ptr<ScrollViewDelegate> d = delegate()) d->scrollViewDidScroll(this);
  if (refreshControl_) refreshControl_->scrollViewDidScroll();
  placeScrollIndicators();
  didChangeValueForKey(kContentOffsetKey);
}

// --- Scroll indicators ---

void ScrollView::flashScrollIndicators() {
  CheckMainThread("ScrollView::flashScrollIndicators");
  removeScrollIndicators();
  // Numbers this flash so that an older flash's completion can't take away newer bars: if flash 2
  // starts while flash 1 is fading, the first completion carries 1, finds 2 and does nothing.
  const unsigned flash = ++indicatorFlash_;
  auto make = [this] {
    auto bar = std::make_shared<View>(CGRectZero);
    bar->setBackgroundColor(Color::colorWithWhiteAlpha(0, 0.35));
    bar->layer()->setCornerRadius(kScrollIndicatorThickness / 2);
    // The bars lie over the content, so touches must pass them by.
    bar->setUserInteractionEnabled(false);
    addSubview(bar);
    return bar;
  };
  const CGSize size = bounds().size;
  // Both bars are made before either is placed, because each one's track is shorter when the other
  // exists.
  if (showsVerticalScrollIndicator_ && contentSize_.height > size.height) verticalIndicator_ = make();
  if (showsHorizontalScrollIndicator_ && contentSize_.width > size.width) horizontalIndicator_ = make();
  if (!verticalIndicator_ && !horizontalIndicator_) return;
  placeScrollIndicators();
  // The completion may run after the view has gone, so it locks this weak pointer before it
  // touches any member.
  std::weak_ptr<View> self = weak_from_this();
  std::shared_ptr<View> vertical = verticalIndicator_, horizontal = horizontalIndicator_;
  View::animateWithDuration(
      kScrollIndicatorFade, kScrollIndicatorHold, 0,
      [vertical, horizontal] {
        if (vertical) vertical->setAlpha(0);
        if (horizontal) horizontal->setAlpha(0);
      },
      [self, this, flash](bool) {
        if (self.lock() && flash == indicatorFlash_) removeScrollIndicators();
      });
}

void ScrollView::removeScrollIndicators() {
  for (std::shared_ptr<View>* bar : {&verticalIndicator_, &horizontalIndicator_}) {
    if (*bar) (*bar)->removeFromSuperview();
    bar->reset();
  }
}

// A bar as long as the part in view is of the content (never shorter than twice its
// thickness), placed along the edge as far as the offset is along its range.
void ScrollView::placeScrollIndicators() {
  if (!verticalIndicator_ && !horizontalIndicator_) return;
  const CGRect b = bounds();
  // With 400 of 1000 in view, an offset of 300 and a track of 390, the bar is 390 * 400 / 1000 =
  // 156 long, the fraction is 300 / 600 = 0.5 and the start is (390 - 156) / 2 = 117. The fraction
  // is held to 0..1, so the bar waits at the end of its track while the content is beyond an edge.
  auto along = [](CGFloat visible, CGFloat content, CGFloat offset, CGFloat track, CGFloat* start) {
    CGFloat length = std::clamp(track * visible / content, 2 * kScrollIndicatorThickness, track);
    CGFloat range = content - visible;
    CGFloat fraction = range > 0 ? std::clamp(offset / range, CGFloat(0), CGFloat(1)) : 0;
    *start = (track - length) * fraction;
    return length;
  };
  const CGFloat edge = kScrollIndicatorMargin + kScrollIndicatorThickness;
  if (verticalIndicator_) {
    // The bars are subviews and would scroll away with the content; adding the bounds' origin to
    // their frames holds them at the visible edge. When both are shown, each track stops short of
    // the corner.
    CGFloat track = b.size.height - 2 * kScrollIndicatorMargin - (horizontalIndicator_ ? edge : 0), start = 0;
    CGFloat length = along(b.size.height, contentSize_.height, b.origin.y, std::max<CGFloat>(track, 0), &start);
    verticalIndicator_->setFrame(CGRectMake(b.origin.x + b.size.width - edge,
                                            b.origin.y + kScrollIndicatorMargin + start, kScrollIndicatorThickness,
                                            length));
  }
  if (horizontalIndicator_) {
    CGFloat track = b.size.width - 2 * kScrollIndicatorMargin - (verticalIndicator_ ? edge : 0), start = 0;
    CGFloat length = along(b.size.width, contentSize_.width, b.origin.x, std::max<CGFloat>(track, 0), &start);
    horizontalIndicator_->setFrame(CGRectMake(b.origin.x + kScrollIndicatorMargin + start,
                                              b.origin.y + b.size.height - edge, length, kScrollIndicatorThickness));
  }
}

void ScrollView::setContentOffset(CGPoint offset) {
  CheckMainThread("ScrollView::setContentOffset");
  // A motion left running would overwrite the new offset at its next frame. The offset is not
  // clamped here, so a caller may place the content beyond its limits.
  stopMotion();
  CGRect b = bounds();
  b.origin = offset;
  setBounds(b);
}

void ScrollView::setContentOffset(CGPoint offset, bool animated) {
  if (!animated) {
    setContentOffset(offset);
    return;
  }
  CheckMainThread("ScrollView::setContentOffset");
  stopMotion();
  // Already there: no motion starts, so scrollViewDidEndScrollingAnimation is not called either.
  if (offset == contentOffset()) return;
  startMotion(Motion::Scroll, offset);
}

void ScrollView::setContentSize(CGSize size) {
  CheckMainThread("ScrollView::setContentSize");
  // The offset stays where it is even if the new size puts it out of range; the limits are worked
  // out from this size whenever they are needed.
  contentSize_ = size;
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
  CheckMainThread("ScrollView::setContentInset");
  contentInset_ = inset;
  // The content's top moved under an offset that stayed: the pull the refresh control
  // shows is measured from that top.
  if (refreshControl_) refreshControl_->scrollViewDidChangeInset();
}

// Content of 1000 in a view of 400 with insets of 20 at the top and 30 at the bottom gives -20 to
// 630. Content shorter than the view would give a maximum below the minimum; it is raised to the
// minimum, which pins the content to its top left and keeps the range valid for std::clamp.
void ScrollView::offsetLimits(CGSize content, CGPoint* min, CGPoint* max) const {
  CGSize size = bounds().size;
  *min = {-contentInset_.left, -contentInset_.top};
  *max = {std::max(min->x, content.width + contentInset_.right - size.width),
          std::max(min->y, content.height + contentInset_.bottom - size.height)};
}

CGPoint ScrollView::clampOffset(CGPoint offset, CGSize content) const {
  CGPoint min, max;
  offsetLimits(content, &min, &max);
  return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

void ScrollView::scrollRectToVisible(const CGRect& rect, bool animated) {
  CheckMainThread("ScrollView::scrollRectToVisible");
  if (CGRectIsNull(rect)) return;
  CGRect r = CGRectStandardize(rect);
  CGPoint offset = contentOffset();
  CGSize size = bounds().size;
  // Moves as little as it can: a rect that starts before the visible part, or is too long to fit,
  // is aligned at its start; one that runs past the end is aligned at its end. At offset 100 with
  // a length of 400, a rect from 450 to 550 gives 550 - 400 = 150.
  auto axis = [](double visible, double length, double start, double extent) {
    if (start < visible || extent > length) return start;
    if (start + extent > visible + length) return start + extent - length;
    return visible;
  };
  CGPoint target = clampOffset(
      {axis(offset.x, size.width, r.origin.x, r.size.width), axis(offset.y, size.height, r.origin.y, r.size.height)},
      contentSize_);
  if (target == offset) return;
  setContentOffset(target, animated);
}

void ScrollView::setDecelerationRate(double rate) {
  // The rate must stay below 1, because restingOffset divides by 1 - rate.
  decelerationRate_ = std::clamp(rate, 0.0, std::nextafter(1.0, 0.0));
}

// --- Zoom ---

View* ScrollView::zoomView() {
  std::shared_ptr<ScrollViewDelegate> d = delegate();
  View* view = d ? d->viewForZoomingInScrollView(this) : nullptr;
  return view && view->superview() == this ? view : nullptr;
}

void ScrollView::applyZoom(double scale, CGPoint offset) {
  View* view = zoomView();
  if (!view) return;
  std::shared_ptr<View> keep = view->shared_from_this();
  zoomScale_ = scale;
  view->setTransform(CGAffineTransformMakeScale(scale, scale));
  CGRect f = view->frame();
  CGPoint c = view->center();
  // Scaling happens about the centre, so the frame's origin moves; this shifts it back to (0, 0).
  // A 100 by 100 view at the origin scaled by 2 has its frame at (-50, -50), so its centre goes
  // from (50, 50) to (100, 100).
  view->setCenter({c.x - f.origin.x, c.y - f.origin.y});
  // Set before the bounds, so that a delegate told of the scroll already sees the content size of
  // the new scale.
  contentSize_ = view->frame().size;
  CGRect b = bounds();
  b.origin = offset;
  setBounds(b);
  if (std::shared_ptr<ScrollViewDelegate> d = delegate()) d->scrollViewDidZoom(this);
}

// Scales the content point at the middle of the view and puts it back in the middle. At offset 100
// and width 400, going from zoom 1 to 2 takes the middle from 300 to 600, so the offset becomes
// 400. The result is not clamped.
CGPoint ScrollView::offsetKeepingCentre(double scale) const {
  CGPoint offset = contentOffset();
  CGSize size = bounds().size;
  double factor = zoomScale_ > 0 ? scale / zoomScale_ : 1;
  return {(offset.x + size.width / 2) * factor - size.width / 2,
          (offset.y + size.height / 2) * factor - size.height / 2};
}

void ScrollView::setZoomScale(double scale) { setZoomScale(scale, false); }

void ScrollView::setZoomScale(double scale, bool animated) {
  CheckMainThread("ScrollView::setZoomScale");
  View* view = zoomView();
  if (!view) return;
  // The upper bound is raised to the minimum when the maximum is smaller, because std::clamp needs
  // an ordered range.
  scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
  // The view's bounds are not changed by its transform, so bounds times scale is the content size
  // to come. contentSize_ still holds the size at the old scale and would give the wrong limits.
  CGSize unscaled = view->bounds().size;
  zoomTo(scale, clampOffset(offsetKeepingCentre(scale), {unscaled.width * scale, unscaled.height * scale}), animated);
}

void ScrollView::zoomTo(double scale, CGPoint offset, bool animated) {
  stopMotion();
  if (!animated) {
    applyZoom(scale, offset);
    return;
  }
  startMotion(Motion::Zoom, offset, scale);
}

void ScrollView::setMinimumZoomScale(double scale) {
  minimumZoomScale_ = scale;
  updatePinchRecognizer();
}

void ScrollView::setMaximumZoomScale(double scale) {
  maximumZoomScale_ = scale;
  updatePinchRecognizer();
}

// Keeps a pinch recognizer only while the limits leave room to zoom. Both limit setters call it,
// so the recognizer comes and goes as the range opens and closes.
void ScrollView::updatePinchRecognizer() {
  bool zooms = maximumZoomScale_ > minimumZoomScale_;
  if (zooms && !pinch_) {
    pinch_ = std::make_shared<PinchGestureRecognizer>();
    pinch_->addTarget(this, [this](GestureRecognizer*) { handlePinch(); });
    addGestureRecognizer(pinch_);
  } else if (!zooms && pinch_) {
    removeGestureRecognizer(pinch_.get());
    pinch_.reset();
  }
}

void ScrollView::zoomToRect(const CGRect& rect, bool animated) {
  CheckMainThread("ScrollView::zoomToRect");
  View* view = zoomView();
  if (!view || CGRectIsNull(rect)) return;
  CGRect r = CGRectStandardize(rect);
  CGSize size = bounds().size;
  double scale = zoomScale_;
  // The smaller ratio fits the whole rect: 100 by 200 in a view of 400 by 600 gives min(4, 3) = 3.
  // An empty rect keeps the present scale and is only centred.
  if (r.size.width > 0 && r.size.height > 0) scale = std::min(size.width / r.size.width, size.height / r.size.height);
  scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
  CGSize unscaled = view->bounds().size;
  CGPoint centred{CGRectGetMidX(r) * scale - size.width / 2, CGRectGetMidY(r) * scale - size.height / 2};
  zoomTo(scale, clampOffset(centred, {unscaled.width * scale, unscaled.height * scale}), animated);
}

// --- Dragging ---

void ScrollView::setTracking(bool tracking) {
  // fingerDown and beginDragging both turn tracking on; this check makes the application see one
  // begin for each end.
  if (tracking == tracking_) return;
  tracking_ = tracking;
  Application* app = Application::shared();
  if (!app) return;
  if (tracking) {
    app->beginTracking();
  } else {
    app->endTracking();
  }
}

void ScrollView::beginDragging() {
  CheckMainThread("ScrollView::beginDragging");
  stopMotion();
  setTracking(true);
  dragging_ = true;
  if (std::shared_ptr<ScrollViewDelegate> d = delegate()) d->scrollViewWillBeginDragging(this);
}

CGPoint ScrollView::restingOffset(CGPoint velocity) const {
  CGPoint offset = contentOffset();
  if (pagingEnabled_) {
    CGSize page = bounds().size;
    return clampOffset({PageOffset(offset.x, velocity.x, page.width, contentSize_.width),
                        PageOffset(offset.y, velocity.y, page.height, contentSize_.height)},
                       contentSize_);
  }
  // Sums the way left when the speed falls by the rate each millisecond: rate + rate^2 + ... =
  // rate / (1 - rate). At a rate of 0.9 that is 9, so 2 points per millisecond glide 18 points.
  // With no velocity the result is the present offset brought within the limits.
  double glide = decelerationRate_ / (1 - decelerationRate_);
  return clampOffset({offset.x + velocity.x * glide, offset.y + velocity.y * glide}, contentSize_);
}

void ScrollView::endDragging(CGPoint velocity) {
  CheckMainThread("ScrollView::endDragging");
  if (!dragging_) return;
  std::shared_ptr<View> keep = shared_from_this();  // the delegate may let go of the view
  dragging_ = false;
  setTracking(false);
  // A refresh control that started refreshing keeps room for itself before the content
  // comes to rest.
  if (refreshControl_) refreshControl_->scrollViewWillEndDragging();
  CGPoint target = restingOffset(velocity);
  if (std::shared_ptr<ScrollViewDelegate> d = delegate()) {
    d->scrollViewWillEndDragging(this, velocity, &target);
    // The delegate may have written any target, so it is held to the limits again.
    target = clampOffset(target, contentSize_);
  }
  bool decelerate = target != contentOffset();
  if (std::shared_ptr<ScrollViewDelegate> d = delegate()) d->scrollViewDidEndDragging(this, decelerate);
  if (!decelerate) return;
  startMotion(Motion::Decelerate, target);
}

// --- Fingers ---

void ScrollView::setScrollEnabled(bool enabled) {
  CheckMainThread("ScrollView::setScrollEnabled");
  scrollEnabled_ = enabled;
  pan_->setEnabled(enabled);
}

bool ScrollView::canScrollHorizontally() const {
  return alwaysBounceHorizontal_ || contentSize_.width + contentInset_.left + contentInset_.right > bounds().size.width;
}

bool ScrollView::canScrollVertically() const {
  return alwaysBounceVertical_ || contentSize_.height + contentInset_.top + contentInset_.bottom > bounds().size.height;
}

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer* recognizer) {
  if (recognizer == pan_.get()) {
    if (!scrollEnabled_) return false;
    // Along the axis the finger went, which must be one the view scrolls on.
    CGPoint t = pan_->translationInView(this);
    // A sideways swipe on a view that only scrolls vertically is refused, rather than begun with
    // nothing to move.
    if (std::fabs(t.x) > std::fabs(t.y)) return canScrollHorizontally();
    if (std::fabs(t.y) > std::fabs(t.x)) return canScrollVertically();
    return canScrollHorizontally() || canScrollVertically();
  }
  if (pinch_ && recognizer == pinch_.get()) return zoomView() != nullptr;
  return View::gestureRecognizerShouldBegin(recognizer);
}

void ScrollView::fingerDown() {
  // A finger stops the content where it is.
  if (isDecelerating()) stopMotion();
  setTracking(true);
}

void ScrollView::fingersLifted() {
  // A drag still on is left to endDragging, which ends tracking and chooses the resting place
  // itself.
  if (dragging_) return;
  setTracking(false);
  // A motion already under way, such as the deceleration endDragging started, must not be
  // replaced.
  if (motion_.kind != Motion::None) return;
  // A finger that caught the content beyond an edge, or between pages, and lifted
  // without dragging lets it go back.
  CGPoint target = restingOffset({0, 0});
  if (target != contentOffset()) startMotion(Motion::Decelerate, target);
}

CGPoint ScrollView::bounced(CGPoint raw) const {
  CGPoint lo, hi;
  offsetLimits(contentSize_, &lo, &hi);
  return {Bounced(raw.x, lo.x, hi.x, bounces_), Bounced(raw.y, lo.y, hi.y, bounces_)};
}

CGPoint ScrollView::unbounced(CGPoint offset) const {
  CGPoint lo, hi;
  offsetLimits(contentSize_, &lo, &hi);
  return {Unbounced(offset.x, lo.x, hi.x, bounces_), Unbounced(offset.y, lo.y, hi.y, bounces_)};
}

void ScrollView::handlePan() {
  std::shared_ptr<View> keep = shared_from_this();  // the delegate may let go of the view
  CGPoint t = pan_->translationInView(this);
  switch (pan_->state()) {
    case GestureRecognizerState::Began: {
      // The axes are settled here for the whole drag. With the directional lock, one must lead by
      // more than twice: (30, 10) locks to horizontal, while (30, 20) leaves both free.
      dragX_ = canScrollHorizontally();
      dragY_ = canScrollVertically();
      if (directionalLockEnabled_ && dragX_ && dragY_) {
        if (std::fabs(t.x) > 2 * std::fabs(t.y)) dragY_ = false;
        if (std::fabs(t.y) > 2 * std::fabs(t.x)) dragX_ = false;
      }
      beginDragging();
      // Read after beginDragging, whose delegate call may have moved the content. dragRaw_ is
      // where the content would be without the bounce, dragApplied_ where it was put, and
      // dragTranslation_ the finger's way so far, so the distance it took to recognize the pan
      // causes no jump.
      dragRaw_ = unbounced(contentOffset());
      dragApplied_ = contentOffset();
      dragTranslation_ = t;
      return;
    }
    case GestureRecognizerState::Changed: {
      if (!dragging_) return;
      // Moved by other means meanwhile: the drag goes on from there.
      if (contentOffset() != dragApplied_) dragRaw_ = unbounced(contentOffset());
      // The offset goes against the finger, and the steps add up on the raw offset, not the halved
      // one. From a top limit of 0, a finger going 40 down makes the raw offset -40, shown as -20
      // when bouncing; 40 back up returns both to 0.
      if (dragX_) dragRaw_.x -= t.x - dragTranslation_.x;
      if (dragY_) dragRaw_.y -= t.y - dragTranslation_.y;
      dragTranslation_ = t;
      dragApplied_ = bounced(dragRaw_);
      CGRect b = bounds();
      b.origin = dragApplied_;
      setBounds(b);
      return;
    }
    case GestureRecognizerState::Ended: {
      // The content moves the other way from the finger, in points per millisecond.
      CGPoint v = pan_->velocityInView(this);
      // The recognizer's velocity is per second: a finger going up at 500 gives 0.5 here. An axis
      // that took no part in the drag gets none.
      endDragging({dragX_ ? -v.x / 1000 : 0, dragY_ ? -v.y / 1000 : 0});
      return;
    }
    // A cancelled pan still ends the drag, so tracking stops and content beyond an edge goes back.
    case GestureRecognizerState::Cancelled: endDragging({0, 0}); return;
    default: return;
  }
}

// Beyond a limit the scale follows the square root of the excess: with a maximum of 2, a pinch to
// 8 shows 2 * sqrt(4) = 4.
double ScrollView::bouncedScale(double scale) const {
  double lo = minimumZoomScale_, hi = std::max(minimumZoomScale_, maximumZoomScale_);
  if (scale > hi) return bouncesZoom_ ? hi * std::sqrt(scale / hi) : hi;
  if (scale < lo) return bouncesZoom_ ? lo * std::sqrt(scale / lo) : lo;
  return scale;
}

void ScrollView::handlePinch() {
  View* view = zoomView();
  if (!pinch_ || !view) return;
  std::shared_ptr<View> keep = shared_from_this();
  switch (pinch_->state()) {
    case GestureRecognizerState::Began: {
      stopMotion();
      zooming_ = true;
      pinchStartZoom_ = zoomScale_;
      pinchStartScale_ = pinch_->scale();
      CGPoint c = pinch_->locationInView(this);
      // The location includes the scroll offset, so dividing by the zoom gives the point in
      // unscaled content: 300 at zoom 2 is 150. It stays fixed for the whole pinch.
      pinchAnchor_ = {c.x / zoomScale_, c.y / zoomScale_};
      if (std::shared_ptr<ScrollViewDelegate> d = delegate()) d->scrollViewWillBeginZooming(this, view);
      updatePinch();
      return;
    }
    case GestureRecognizerState::Changed: updatePinch(); return;
    case GestureRecognizerState::Ended:
    case GestureRecognizerState::Cancelled: {
      zooming_ = false;
      double limited = std::clamp(zoomScale_, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
      if (limited == zoomScale_) {
        if (std::shared_ptr<ScrollViewDelegate> d = delegate()) d->scrollViewDidEndZooming(this, view, zoomScale_);
        return;
      }
      // Back to the limit about the point the fingers were last at together (one may
      // still be down).
      CGSize unscaled = view->bounds().size;
      CGPoint target = clampOffset({pinchAnchor_.x * limited - pinchPoint_.x, pinchAnchor_.y * limited - pinchPoint_.y},
                                   {unscaled.width * limited, unscaled.height * limited});
      // The delegate's scrollViewDidEndZooming waits for finishMotion here, so it reports the
      // limited scale and not the overshoot.
      startMotion(Motion::Zoom, target, limited);
      zoomBouncing_ = true;
      return;
    }
    default: return;
  }
}

void ScrollView::updatePinch() {
  View* view = zoomView();
  if (!view) return;
  // Worked out from the values at the start of the pinch, not from the last step, so the bounce is
  // not applied on top of itself.
  double scale = bouncedScale(pinchStartZoom_ * pinch_->scale() / pinchStartScale_);
  // The content point that was under the fingers stays under them.
  CGPoint c = pinch_->locationInView(this), offset = contentOffset();
  pinchPoint_ = {c.x - offset.x, c.y - offset.y};
  CGSize unscaled = view->bounds().size;
  // Content point 150 at scale 3 lies at 450; with the fingers 100 from the left edge the offset
  // is 350. The clamp wins near the content's edges, where the point may slip from under the
  // fingers.
  applyZoom(scale, clampOffset({pinchAnchor_.x * scale - pinchPoint_.x, pinchAnchor_.y * scale - pinchPoint_.y},
                               {unscaled.width * scale, unscaled.height * scale}));
}

bool ScrollView::scrollByWheel(CGPoint delta) {
  CheckMainThread("ScrollView::scrollByWheel");
  bool x = delta.x != 0 && canScrollHorizontally(), y = delta.y != 0 && canScrollVertically();
  if (!scrollEnabled_ || (!x && !y)) return false;
  CGPoint offset = contentOffset();
  if (pagingEnabled_) {
    // Further wheel events are taken but ignored until the page has turned, so one spin does not
    // skip several pages.
    if (motion_.kind == Motion::Scroll) return true;  // a page is turning
    CGSize page = bounds().size;
    // Steps from the nearest page: at 330 with pages of 320, a forward step rounds to page 1 and
    // goes to page 2, at 640. The size of the delta does not matter.
    auto next = [](double at, double step, double length) {
      return length > 0 ? (std::round(at / length) + (step > 0 ? 1 : -1)) * length : at;
    };
    CGPoint target = clampOffset(
        {x ? next(offset.x, delta.x, page.width) : offset.x, y ? next(offset.y, delta.y, page.height) : offset.y},
        contentSize_);
    if (target == offset) return false;
    setContentOffset(target, true);
    return true;
  }
  // The wheel does not bounce: the target is clamped, and false tells the caller that nothing
  // moved.
  CGPoint target = clampOffset({offset.x + (x ? delta.x : 0), offset.y + (y ? delta.y : 0)}, contentSize_);
  if (target == offset) return false;
  setContentOffset(target);
  return true;
}

// --- Motions ---

void ScrollView::startMotion(Motion::Kind kind, CGPoint toOffset, double toScale) {
  Motion motion;
  motion.kind = kind;
  motion.start = CACurrentMediaTime();
  motion.fromOffset = contentOffset();
  motion.toOffset = toOffset;
  motion.fromScale = zoomScale_;
  motion.toScale = toScale;
  motion_ = motion;
  // A mover is already registered, perhaps the very one that is calling now; it picks up the new
  // motion_, and a second one would step it twice a frame.
  if (stepping_) return;
  stepping_ = true;
  std::weak_ptr<View> weak = weak_from_this();
  FrameClock::shared().addMover(weak, [this](double now) {
    stepping_ = step(now);
    return stepping_;
  });
}

// Leaves stepping_ alone: the mover finds no motion at its next frame and ends itself. The
// delegate gets no end call for a motion stopped this way.
void ScrollView::stopMotion() {
  motion_ = Motion();
  zoomBouncing_ = false;
}

bool ScrollView::step(double now) {
  if (motion_.kind == Motion::None) return false;
  std::shared_ptr<View> keep = shared_from_this();  // the delegate may let go of the view
  // A copy, because setBounds and applyZoom call the delegate, which may stop or replace motion_.
  // The returns below read motion_ itself, so a motion started there keeps the mover going.
  const Motion m = motion_;
  double elapsed = now - m.start;
  CGRect b = bounds();
  switch (m.kind) {
    case Motion::Scroll:
    case Motion::Zoom: {
      double t = std::min(1.0, elapsed / kAnimationDuration);
      double p = EaseInOut().evaluate(t);
      if (elapsed >= kAnimationDuration - kTimeSlack) {
        finishMotion();
        return motion_.kind != Motion::None;
      }
      if (m.kind == Motion::Zoom) {
        applyZoom(Lerp(m.fromScale, m.toScale, p), Lerp(m.fromOffset, m.toOffset, p));
      } else {
        b.origin = Lerp(m.fromOffset, m.toOffset, p);
        setBounds(b);
      }
      return motion_.kind != Motion::None;
    }
    case Motion::Decelerate: {
      // The share of the way still left, with the elapsed seconds turned into milliseconds. At a
      // rate of 0.99, 100 ms leave about 0.366, so a glide from 0 to 200 is at about 127. The way
      // is never quite used up, hence the rest distance below.
      double left = std::pow(decelerationRate_, elapsed * 1000);
      CGPoint at = Lerp(m.toOffset, m.fromOffset, left);
      if (std::fabs(m.toOffset.x - at.x) < kRestDistance && std::fabs(m.toOffset.y - at.y) < kRestDistance) {
        finishMotion();
        return motion_.kind != Motion::None;
      }
      b.origin = at;
      setBounds(b);
      return motion_.kind != Motion::None;
    }
    case Motion::None: break;
  }
  return false;
}

void ScrollView::finishMotion() {
  const Motion m = motion_;
  // Cleared before the delegate is called; clearing it afterwards would wipe out a motion the
  // delegate starts. The cases below then set the exact target, which the last frame need not have
  // reached.
  motion_ = Motion();
  std::shared_ptr<ScrollViewDelegate> d;
  switch (m.kind) {
    case Motion::Scroll: {
      CGRect b = bounds();
      b.origin = m.toOffset;
      setBounds(b);
      if ((d = delegate())) d->scrollViewDidEndScrollingAnimation(this);
      break;
    }
    case Motion::Zoom:
      applyZoom(m.toScale, m.toOffset);
      zoomBouncing_ = false;
      if ((d = delegate())) d->scrollViewDidEndZooming(this, zoomView(), zoomScale_);
      break;
    case Motion::Decelerate: {
      CGRect b = bounds();
      b.origin = m.toOffset;
      setBounds(b);
      if ((d = delegate())) d->scrollViewDidEndDecelerating(this);
      break;
    }
    case Motion::None: break;
  }
}

}  // namespace sdk
