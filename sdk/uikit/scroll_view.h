// Scroll views: a view that shows part of a larger content, the part at `contentOffset`,
// which is the origin of its bounds. Its subviews are the content, in content
// coordinates; `contentSize` is how large the content is and `contentInset` adds room
// around it. The offsets the user can reach lie between -inset and contentSize + inset -
// bounds size on each axis (only the first when the content is smaller).
//
// Every change of the offset (setContentOffset, setBounds, a step of a motion, a drag)
// calls the delegate's scrollViewDidScroll at once, in the call that made it, and then
// the blocks observing "contentOffset" (View::addObserver).
//
// The finger. The scroll view's pan recognizer (panGestureRecognizer) takes the touches
// that go down in it: from that moment the scroll view is tracking (isTracking), the
// application's main loop runs in the tracking mode (sdk/uikit/application.h), and a
// deceleration under way stops where it is. The pan begins only when the finger moves
// along an axis the view can scroll (its content with the insets is larger than the
// bounds, or it always bounces on that axis) and scrolling is enabled; then the scroll
// view drags (isDragging): scrollViewWillBeginDragging, and the content follows the
// finger, on the axis the drag started along when directional lock is on, by half the
// finger's movement beyond the reachable offsets when it bounces (not at all without
// bounces). When the finger lifts, endDragging runs with the finger's velocity; a finger
// that lifts without dragging lets an offset beyond the edges (or between pages) go back.
// Views under the finger get their touches until the drag begins (which cancels them).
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
//   scrollViewDidEndDecelerating. An offset pulled beyond an edge goes back the same way.
// Setting the offset without animation stops a motion, without its end call.
//
// Zoom: the delegate's viewForZoomingInScrollView (a subview) is scaled by the zoom
// scale (kept within the minimum and maximum, 1 and 1 by default) and placed at the
// content's origin; the content size follows its scaled size. Every zoom step calls
// scrollViewDidZoom, and scrollViewDidScroll when the offset moved. While the maximum is
// above the minimum the scroll view has a pinch recognizer (pinchGestureRecognizer):
// two fingers zoom about the point between them (scrollViewWillBeginZooming, then a zoom
// step per move; isZooming meanwhile), beyond the limits by half the pinch's ratio when
// it bounces zoom (bouncesZoom), and when they lift a scale beyond the limits goes back to
// the nearest limit over 0.3 s (isZoomBouncing) before scrollViewDidEndZooming.
//
// A refresh control (sdk/uikit/refresh_control.h) among the subviews follows the offset
// and the content inset.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"

namespace sdk {

class GestureRecognizer;
class PanGestureRecognizer;
class PinchGestureRecognizer;
class RefreshControl;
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
  virtual void scrollViewWillBeginZooming(ScrollView* /*scrollView*/, View* /*view*/) {}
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
  virtual void setContentOffset(CGPoint offset, bool animated);
  // A change of the origin is a scroll.
  void setBounds(const CGRect& bounds) override;
  CGSize contentSize() const { return contentSize_; }
  void setContentSize(CGSize size);
  const EdgeInsets& contentInset() const { return contentInset_; }
  // Moves nothing: the offset stays (a refresh control among the subviews is told).
  virtual void setContentInset(const EdgeInsets& inset);
  // Where the scroll indicators run; stored only (the renderer draws no indicators).
  const EdgeInsets& scrollIndicatorInsets() const { return scrollIndicatorInsets_; }
  void setScrollIndicatorInsets(const EdgeInsets& inset) { scrollIndicatorInsets_ = inset; }
  // Scrolls as little as it takes to show the rectangle (in content coordinates; one
  // larger than the view shows its top left part), within the reachable offsets.
  void scrollRectToVisible(const CGRect& rect, bool animated);

  // --- Behaviour ---

  bool isScrollEnabled() const { return scrollEnabled_; }
  // Off: the pan recognizer is disabled (a drag under way is cancelled).
  void setScrollEnabled(bool enabled);
  bool isPagingEnabled() const { return pagingEnabled_; }
  void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool bounce) { alwaysBounceHorizontal_ = bounce; }
  bool bouncesZoom() const { return bouncesZoom_; }
  void setBouncesZoom(bool bounces) { bouncesZoom_ = bounces; }
  bool isDirectionalLockEnabled() const { return directionalLockEnabled_; }
  void setDirectionalLockEnabled(bool enabled) { directionalLockEnabled_ = enabled; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool scrolls) { scrollsToTop_ = scrolls; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontalScrollIndicator_; }
  void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalScrollIndicator_ = shows; }
  bool showsVerticalScrollIndicator() const { return showsVerticalScrollIndicator_; }
  void setShowsVerticalScrollIndicator(bool shows) { showsVerticalScrollIndicator_ = shows; }
  // Shows the indicator of each axis whose content is larger than the bounds and whose
  // indicator is shown: a thin bar along the right (or bottom) edge whose length and place
  // tell the part of the content in view, following the offset. It holds for
  // kScrollIndicatorHold seconds, then fades out over kScrollIndicatorFade and leaves. A
  // flash while one runs starts it again.
  void flashScrollIndicators();
  // The indicator views while shown (subviews of this view, above the content); null
  // otherwise.
  const std::shared_ptr<View>& verticalScrollIndicator() const { return verticalIndicator_; }
  const std::shared_ptr<View>& horizontalScrollIndicator() const { return horizontalIndicator_; }
  static constexpr double kScrollIndicatorHold = 0.6;
  static constexpr double kScrollIndicatorFade = 0.3;
  static constexpr CGFloat kScrollIndicatorThickness = 2.5;
  static constexpr CGFloat kScrollIndicatorMargin = 3;
  double decelerationRate() const { return decelerationRate_; }
  // Kept within 0 and 1 (exclusive).
  void setDecelerationRate(double rate);

  // --- States ---

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return motion_.kind == Motion::Decelerate; }
  bool isZooming() const { return zooming_; }
  bool isZoomBouncing() const { return motion_.kind == Motion::Zoom && zoomBouncing_; }

  // --- The fingers ---

  const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }
  // Null while the maximum zoom scale is not above the minimum.
  const std::shared_ptr<PinchGestureRecognizer>& pinchGestureRecognizer() const { return pinch_; }
  // The pan begins only along a scrollable axis; the pinch only with a zoom view.
  bool gestureRecognizerShouldBegin(GestureRecognizer* recognizer) override;
  // A step of the desktop's mouse wheel (points, in the direction the content should
  // move into view): the offset moves by it within the reachable offsets, without
  // bouncing; a paging view goes to the next page that way instead, animated. False when
  // the view cannot scroll that way (so that a view further out may).
  bool scrollByWheel(CGPoint delta);

  // --- Zoom ---

  double zoomScale() const { return zoomScale_; }
  // Keeps the content point at the centre of the view where it is, within the reachable
  // offsets. Nothing without a zoom view.
  void setZoomScale(double scale);
  void setZoomScale(double scale, bool animated);
  double minimumZoomScale() const { return minimumZoomScale_; }
  // The pinch recognizer comes with a maximum above the minimum and goes without.
  void setMinimumZoomScale(double scale);
  double maximumZoomScale() const { return maximumZoomScale_; }
  void setMaximumZoomScale(double scale);
  // Zooms so that the rectangle (in the zoom view's own coordinates) fills the view as
  // far as the scale limits let it, centred within the reachable offsets.
  void zoomToRect(const CGRect& rect, bool animated);

  // --- Dragging ---
  // What the pan recognizer calls; tests may call them to drag with exact velocities.

  // A finger starts dragging the content: a motion stops, the scroll view tracks and
  // drags, and the delegate hears scrollViewWillBeginDragging.
  void beginDragging();
  // The finger lets go with the velocity (points per millisecond): the delegate hears
  // scrollViewWillEndDragging and scrollViewDidEndDragging, and the scroll view
  // decelerates to the target (see above). Nothing unless dragging.
  void endDragging(CGPoint velocity);

 protected:
  // The view that zooms: the delegate's, when it is a subview.
  virtual View* zoomView();

 private:
  friend class RefreshControl;
  class Pan;

  struct Motion {
    enum Kind { None, Scroll, Zoom, Decelerate } kind = None;
    double start = 0;  // media time
    CGPoint fromOffset;
    CGPoint toOffset;
    double fromScale = 1;
    double toScale = 1;
  };

  // The least and greatest offsets the user can reach with a content of that size.
  void offsetLimits(CGSize content, CGPoint* min, CGPoint* max) const;
  // The nearest offset the user can reach with a content of that size.
  CGPoint clampOffset(CGPoint offset, CGSize content) const;
  bool canScrollHorizontally() const;
  bool canScrollVertically() const;
  // The pan's parts.
  void fingerDown();
  void fingersLifted();
  void handlePan();
  // Where the content is dragged to for a raw (unbounced) offset, and back.
  CGPoint bounced(CGPoint raw) const;
  CGPoint unbounced(CGPoint offset) const;
  void handlePinch();
  void updatePinch();
  double bouncedScale(double scale) const;
  void updatePinchRecognizer();
  void setTracking(bool tracking);
  // Where a drag let go at the velocity comes to rest, before the delegate's word.
  CGPoint restingOffset(CGPoint velocity) const;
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
  bool alwaysBounceHorizontal_ = false;
  bool bouncesZoom_ = true;
  bool directionalLockEnabled_ = false;
  bool scrollsToTop_ = true;
  EdgeInsets scrollIndicatorInsets_;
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
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::shared_ptr<PinchGestureRecognizer> pinch_;
  RefreshControl* refreshControl_ = nullptr;  // a subview
  std::shared_ptr<View> verticalIndicator_, horizontalIndicator_;
  unsigned indicatorFlash_ = 0;  // which flash the indicators belong to
  void placeScrollIndicators();
  void removeScrollIndicators();
  // The drag under way: the unbounced offset, the translation last applied, the axes
  // it moves on.
  CGPoint dragRaw_;
  CGPoint dragTranslation_;
  CGPoint dragApplied_;
  bool dragX_ = true;
  bool dragY_ = true;
  // The pinch under way: the content point under the fingers (unscaled), where the
  // fingers are in the visible area, the scales when it began.
  bool zooming_ = false;
  bool zoomBouncing_ = false;
  CGPoint pinchAnchor_;
  CGPoint pinchPoint_;
  double pinchStartZoom_ = 1;
  double pinchStartScale_ = 1;
};

}  // namespace sdk
