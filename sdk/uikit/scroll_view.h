// Scroll views: a view that shows part of a larger content, the part at `contentOffset`,
// which is the origin of its bounds. Its subviews are the content, in content
// coordinates; `contentSize` is how large the content is and `contentInset` adds room
// around it. The offsets the user can reach lie between -inset and contentSize + inset -
// bounds size on each axis (only the first when the content is smaller).
//
// Every change of the offset (setContentOffset, setBounds, a step of a motion) calls the
// delegate's scrollViewDidScroll at once, in the call that made it, and then the blocks
// observing "contentOffset" (View::addObserver).
//
// Motions, stepped by the frame clock (sdk/uikit/frame_clock.h) once per frame:
// - animated offsets (setContentOffset animated, scrollRectToVisible animated) and zooms
//   (setZoomScale animated, zoomToRect animated) take 0.3 s along the ease-in-out curve,
//   then call scrollViewDidEndScrollingAnimation, or scrollViewDidEndZooming;
// - deceleration, after the user lets go of a drag (endDragging): the target is
//   offset + v * r / (1 - r) on each axis, v the velocity in points per millisecond and r
//   the deceleration rate, limited to the reachable offsets; with paging, the nearest
//   page, or the next page in the direction of a velocity above 0.3 points per
//   millisecond. The delegate's scrollViewWillEndDragging may move the target, and the
//   scroll view goes there (within the reachable offsets): each millisecond the rest of
//   the way shrinks by the factor r, until less than half a point is left; then
//   scrollViewDidEndDecelerating.
// Setting the offset without animation stops a motion, without its end call.
//
// Zoom: the delegate's viewForZoomingInScrollView (a subview) is scaled by the zoom
// scale (kept within the minimum and maximum, 1 and 1 by default) and placed at the
// content's origin; the content size follows its scaled size. Every zoom step calls
// scrollViewDidZoom, and scrollViewDidScroll when the offset moved.
//
// Dragging by the finger is the touch layer's: it calls beginDragging and endDragging,
// between which the scroll view is tracking and dragging and the application's main loop
// runs in the tracking mode (sdk/uikit/application.h).
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"

namespace sdk {

class ScrollView;

// What a scroll view tells and asks its delegate. Every method is optional.
class ScrollViewDelegate {
 public:
  virtual void scrollViewDidScroll(ScrollView* /*scrollView*/) {}
  virtual void scrollViewDidZoom(ScrollView* /*scrollView*/) {}
  virtual void scrollViewWillBeginDragging(ScrollView* /*scrollView*/) {}
  // The velocity is in points per millisecond; the target may be changed.
  virtual void scrollViewWillEndDragging(ScrollView* /*scrollView*/, CGPoint /*velocity*/,
                                         CGPoint* /*targetContentOffset*/) {}
  virtual void scrollViewDidEndDragging(ScrollView* /*scrollView*/, bool /*willDecelerate*/) {}
  virtual void scrollViewDidEndDecelerating(ScrollView* /*scrollView*/) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView* /*scrollView*/) {}
  // The subview that zooms; none: the scroll view does not zoom.
  virtual View* viewForZoomingInScrollView(ScrollView* /*scrollView*/) { return nullptr; }
  virtual void scrollViewDidEndZooming(ScrollView* /*scrollView*/, View* /*view*/, double /*scale*/) {}

 protected:
  ~ScrollViewDelegate() = default;
};

// Deceleration rates: the part of the velocity left after each millisecond.
inline constexpr double ScrollViewDecelerationRateNormal = 0.998;
inline constexpr double ScrollViewDecelerationRateFast = 0.99;

class ScrollView : public View {
 public:
  explicit ScrollView(const CGRect& frame = CGRectZero);
  ~ScrollView() override;

  const char* className() const override { return "UIScrollView"; }

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // --- Offset and content ---

  CGPoint contentOffset() const { return bounds().origin; }
  // Stops a motion, then moves (an unchanged offset calls no delegate).
  void setContentOffset(CGPoint offset);
  // Animated: from the present offset over 0.3 s; to the present offset, nothing moves.
  void setContentOffset(CGPoint offset, bool animated);
  // A change of the origin is a scroll.
  void setBounds(const CGRect& bounds) override;
  CGSize contentSize() const { return contentSize_; }
  void setContentSize(CGSize size);
  const EdgeInsets& contentInset() const { return contentInset_; }
  // Moves nothing: the offset stays.
  void setContentInset(const EdgeInsets& inset);
  // Scrolls as little as it takes to show the rectangle (in content coordinates; one
  // larger than the view shows its top left part), within the reachable offsets.
  void scrollRectToVisible(const CGRect& rect, bool animated);

  // --- Behaviour ---
  // Kept for the touch layer, except paging and the deceleration rate, which decide
  // where a drag ends.

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
  bool isDirectionalLockEnabled() const { return directionalLockEnabled_; }
  void setDirectionalLockEnabled(bool enabled) { directionalLockEnabled_ = enabled; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool scrolls) { scrollsToTop_ = scrolls; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontalScrollIndicator_; }
  void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalScrollIndicator_ = shows; }
  bool showsVerticalScrollIndicator() const { return showsVerticalScrollIndicator_; }
  void setShowsVerticalScrollIndicator(bool shows) { showsVerticalScrollIndicator_ = shows; }
  double decelerationRate() const { return decelerationRate_; }
  // Kept within 0 and 1 (exclusive).
  void setDecelerationRate(double rate);

  // --- States ---

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return motion_.kind == Motion::Decelerate; }

  // --- Zoom ---

  double zoomScale() const { return zoomScale_; }
  // Keeps the content point at the centre of the view where it is, within the reachable
  // offsets. Nothing without a zoom view.
  void setZoomScale(double scale);
  void setZoomScale(double scale, bool animated);
  double minimumZoomScale() const { return minimumZoomScale_; }
  void setMinimumZoomScale(double scale);
  double maximumZoomScale() const { return maximumZoomScale_; }
  void setMaximumZoomScale(double scale);
  // Zooms so that the rectangle (in the zoom view's own coordinates) fills the view as
  // far as the scale limits let it, centred within the reachable offsets.
  void zoomToRect(const CGRect& rect, bool animated);

  // --- The touch layer ---

  // A finger starts dragging the content: a motion stops, the scroll view tracks and
  // drags, and the delegate hears scrollViewWillBeginDragging.
  void beginDragging();
  // The finger lets go with the velocity (points per millisecond): the delegate hears
  // scrollViewWillEndDragging and scrollViewDidEndDragging, and the scroll view
  // decelerates to the target (see above). Nothing unless dragging.
  void endDragging(CGPoint velocity);

 private:
  struct Motion {
    enum Kind { None, Scroll, Zoom, Decelerate } kind = None;
    double start = 0;  // media time
    CGPoint fromOffset;
    CGPoint toOffset;
    double fromScale = 1;
    double toScale = 1;
  };

  // The nearest offset the user can reach with a content of that size.
  CGPoint clampOffset(CGPoint offset, CGSize content) const;
  // Where a drag let go at the velocity comes to rest, before the delegate's word.
  CGPoint restingOffset(CGPoint velocity) const;
  View* zoomView();
  // Scales the zoom view, places it at the content's origin and sets the offset.
  void applyZoom(double scale, CGPoint offset);
  // Zooms now or over the animation's time.
  void zoomTo(double scale, CGPoint offset, bool animated);
  // The offset that keeps the content point at the centre in place at a new scale.
  CGPoint offsetKeepingCentre(double scale) const;
  // From the present offset and scale; a scroll or a deceleration keeps the scale.
  void startMotion(Motion::Kind kind, CGPoint toOffset, double toScale);
  void startMotion(Motion::Kind kind, CGPoint toOffset) { startMotion(kind, toOffset, zoomScale_); }
  void stopMotion();
  // One frame of the motion; false once it is over.
  bool step(double now);
  void finishMotion();

  std::weak_ptr<ScrollViewDelegate> delegate_;
  CGSize contentSize_;
  EdgeInsets contentInset_;
  bool scrollEnabled_ = true;
  bool pagingEnabled_ = false;
  bool bounces_ = true;
  bool alwaysBounceVertical_ = false;
  bool directionalLockEnabled_ = false;
  bool scrollsToTop_ = true;
  bool showsHorizontalScrollIndicator_ = true;
  bool showsVerticalScrollIndicator_ = true;
  double decelerationRate_ = ScrollViewDecelerationRateNormal;
  bool tracking_ = false;
  bool dragging_ = false;
  double zoomScale_ = 1;
  double minimumZoomScale_ = 1;
  double maximumZoomScale_ = 1;
  Motion motion_;
  bool stepping_ = false;  // registered with the frame clock
};

}  // namespace sdk
