#include "sdk/uikit/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "sdk/uikit/animation.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/main_thread.h"
#include "sdk/uikit/media_timing_function.h"

namespace sdk {
namespace {

const std::string kContentOffsetKey = "contentOffset";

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
  static const auto* curve = new std::shared_ptr<CAMediaTimingFunction>(
      CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
  return **curve;
}

// The page a paging drag comes to rest on, along one axis.
double PageOffset(double offset, double velocity, double page, double contentLength) {
  if (!(page > 0)) return offset;
  double position = offset / page;
  double index;
  if (velocity > kPagingVelocity) {
    index = std::floor(position) + 1;
  } else if (velocity < -kPagingVelocity) {
    index = std::ceil(position) - 1;
  } else {
    index = std::round(position);
  }
  double pages = std::max(1.0, std::ceil(contentLength / page));
  return std::clamp(index, 0.0, pages - 1) * page;
}

}  // namespace

ScrollView::ScrollView(const CGRect& frame) : View(frame) {}

ScrollView::~ScrollView() {
  if (!tracking_) return;
  if (Application* app = Application::shared()) app->endTracking();
}

// --- Offset and content ---

void ScrollView::setBounds(const CGRect& bounds) {
  CGPoint old = contentOffset();
  View::setBounds(bounds);
  if (contentOffset() == old) return;
  std::shared_ptr<View> keep = weak_from_this().lock();  // the delegate may let go of the view
  if (std::shared_ptr<ScrollViewDelegate> d = delegate()) d->scrollViewDidScroll(this);
  didChangeValueForKey(kContentOffsetKey);
}

void ScrollView::setContentOffset(CGPoint offset) {
  CheckMainThread("ScrollView::setContentOffset");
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
  if (offset == contentOffset()) return;
  startMotion(Motion::Scroll, offset);
}

void ScrollView::setContentSize(CGSize size) {
  CheckMainThread("ScrollView::setContentSize");
  contentSize_ = size;
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
  CheckMainThread("ScrollView::setContentInset");
  contentInset_ = inset;
}

CGPoint ScrollView::clampOffset(CGPoint offset, CGSize content) const {
  CGSize size = bounds().size;
  CGPoint min{-contentInset_.left, -contentInset_.top};
  CGPoint max{std::max(min.x, content.width + contentInset_.right - size.width),
              std::max(min.y, content.height + contentInset_.bottom - size.height)};
  return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

void ScrollView::scrollRectToVisible(const CGRect& rect, bool animated) {
  CheckMainThread("ScrollView::scrollRectToVisible");
  if (CGRectIsNull(rect)) return;
  CGRect r = CGRectStandardize(rect);
  CGPoint offset = contentOffset();
  CGSize size = bounds().size;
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
  view->setCenter({c.x - f.origin.x, c.y - f.origin.y});
  contentSize_ = view->frame().size;
  CGRect b = bounds();
  b.origin = offset;
  setBounds(b);
  if (std::shared_ptr<ScrollViewDelegate> d = delegate()) d->scrollViewDidZoom(this);
}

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
  scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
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

void ScrollView::setMinimumZoomScale(double scale) { minimumZoomScale_ = scale; }

void ScrollView::setMaximumZoomScale(double scale) { maximumZoomScale_ = scale; }

void ScrollView::zoomToRect(const CGRect& rect, bool animated) {
  CheckMainThread("ScrollView::zoomToRect");
  View* view = zoomView();
  if (!view || CGRectIsNull(rect)) return;
  CGRect r = CGRectStandardize(rect);
  CGSize size = bounds().size;
  double scale = zoomScale_;
  if (r.size.width > 0 && r.size.height > 0) scale = std::min(size.width / r.size.width, size.height / r.size.height);
  scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
  CGSize unscaled = view->bounds().size;
  CGPoint centred{CGRectGetMidX(r) * scale - size.width / 2, CGRectGetMidY(r) * scale - size.height / 2};
  zoomTo(scale, clampOffset(centred, {unscaled.width * scale, unscaled.height * scale}), animated);
}

// --- Dragging ---

void ScrollView::beginDragging() {
  CheckMainThread("ScrollView::beginDragging");
  stopMotion();
  if (!tracking_) {
    tracking_ = true;
    if (Application* app = Application::shared()) app->beginTracking();
  }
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
  double glide = decelerationRate_ / (1 - decelerationRate_);
  return clampOffset({offset.x + velocity.x * glide, offset.y + velocity.y * glide}, contentSize_);
}

void ScrollView::endDragging(CGPoint velocity) {
  CheckMainThread("ScrollView::endDragging");
  if (!dragging_) return;
  std::shared_ptr<View> keep = shared_from_this();  // the delegate may let go of the view
  dragging_ = false;
  if (tracking_) {
    tracking_ = false;
    if (Application* app = Application::shared()) app->endTracking();
  }
  CGPoint target = restingOffset(velocity);
  if (std::shared_ptr<ScrollViewDelegate> d = delegate()) {
    d->scrollViewWillEndDragging(this, velocity, &target);
    target = clampOffset(target, contentSize_);
  }
  bool decelerate = target != contentOffset();
  if (std::shared_ptr<ScrollViewDelegate> d = delegate()) d->scrollViewDidEndDragging(this, decelerate);
  if (!decelerate) return;
  startMotion(Motion::Decelerate, target);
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
  if (stepping_) return;
  stepping_ = true;
  std::weak_ptr<View> weak = weak_from_this();
  FrameClock::shared().addMover(weak, [this](double now) {
    stepping_ = step(now);
    return stepping_;
  });
}

void ScrollView::stopMotion() { motion_ = Motion(); }

bool ScrollView::step(double now) {
  if (motion_.kind == Motion::None) return false;
  std::shared_ptr<View> keep = shared_from_this();  // the delegate may let go of the view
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
