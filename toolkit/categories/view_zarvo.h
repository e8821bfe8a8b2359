// UIView(Zarvo): what every view of the application layer uses of a view beyond the
// platform's own members.
//
// - One-component geometry: each getter reads center, frame or bounds; each setter reads
//   the whole value, replaces one component and writes it back with exactly one
//   setCenter, setFrame or setBounds, so an override of those setters sees one call.
// - Pixel alignment to the main screen's scale, read at each call.
// - Screen coordinates, layout at once, subviews by exact class name.
// - Fades: block animations of alpha with the default curve, 0.2 seconds by default.
// - Captures into a snapshot view or an image, of the view or of the part that matters:
//   container views redirect them, and take content insets from their own containers,
//   by implementing ViewHooks.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/view.h"

namespace zarvo {

using sdk::CGFloat;
using sdk::CGPoint;
using sdk::CGRect;
using sdk::CGSize;

inline constexpr double kFadeDuration = 0.2;

// --- Component accessors ---

CGFloat centerX(const sdk::View& view);
CGFloat centerY(const sdk::View& view);
void setCenterX(sdk::View& view, CGFloat x);
void setCenterY(sdk::View& view, CGFloat y);

CGFloat frameX(const sdk::View& view);
CGFloat frameY(const sdk::View& view);
CGFloat frameWidth(const sdk::View& view);
CGFloat frameHeight(const sdk::View& view);
CGPoint frameOrigin(const sdk::View& view);
CGSize frameSize(const sdk::View& view);
void setFrameX(sdk::View& view, CGFloat x);
void setFrameY(sdk::View& view, CGFloat y);
void setFrameWidth(sdk::View& view, CGFloat width);
void setFrameHeight(sdk::View& view, CGFloat height);
void setFrameOrigin(sdk::View& view, CGPoint origin);
void setFrameSize(sdk::View& view, CGSize size);

CGFloat boundsX(const sdk::View& view);
CGFloat boundsY(const sdk::View& view);
CGFloat boundsWidth(const sdk::View& view);
CGFloat boundsHeight(const sdk::View& view);
CGPoint boundsOrigin(const sdk::View& view);
CGSize boundsSize(const sdk::View& view);
// Half the bounds size; the bounds origin (a scroll offset) is not added.
CGPoint boundsCenter(const sdk::View& view);
void setBoundsX(sdk::View& view, CGFloat x);
void setBoundsY(sdk::View& view, CGFloat y);
void setBoundsWidth(sdk::View& view, CGFloat width);
void setBoundsHeight(sdk::View& view, CGFloat height);
void setBoundsOrigin(sdk::View& view, CGPoint origin);
void setBoundsSize(sdk::View& view, CGSize size);

// --- Pixel alignment ---

// The nearest whole device pixel, halves away from zero.
CGFloat alignToPixels(CGFloat value);
// The origin to the nearest pixels; the size rounded up to whole pixels.
CGRect alignRectToPixels(const CGRect& rect);
// Sets the view's frame to its aligned frame.
void alignToPixels(sdk::View& view);

// --- Coordinates ---

// A rectangle or point in screen coordinates in the view's own; a view outside any
// window converts the zero rectangle (or point) instead.
CGRect convertScreenRect(const sdk::View& view, const CGRect& rect);
CGPoint convertScreenPoint(const sdk::View& view, CGPoint point);

// --- Layout and subviews ---

// setNeedsLayout, then layoutIfNeeded.
void layoutNow(sdk::View& view);
// Every subview, in order, leaves the view.
void removeAllSubviews(sdk::View& view);
// The first subview whose className() is exactly `name` (subclasses do not match): the
// direct subviews first, then each subview's answer in turn. Null when none.
std::shared_ptr<sdk::View> subviewOfClassNamed(const sdk::View& view, const char* name);

// --- Fades ---

// Alpha to 1 from wherever it is.
void fadeIn(sdk::View& view, double duration = kFadeDuration);
// Alpha to 0, the view added to the container (when given), then alpha to 1.
void fadeInView(sdk::View& view, sdk::View* container, double duration = kFadeDuration);
// Alpha to 0; the view stays.
void fadeOut(sdk::View& view, double duration = kFadeDuration);
// Alpha to 0, then the view leaves its superview, if its alpha is still 0 when the
// animation ends (finished or not): a fade-in started in between keeps it.
void fadeOutAndRemove(sdk::View& view, double duration = kFadeDuration);
// Alpha to `alpha` over 0.2 seconds after `delay` seconds.
void fadeTo(sdk::View& view, CGFloat alpha, double delay);

// --- Hooks ---

// Implemented by views (only by views) that redirect captures to an inner view or to a
// part of themselves, or that take a content inset from the container holding them. The
// free functions below ask a view that implements it, and give the defaults to others.
class ViewHooks {
 public:
  virtual ~ViewHooks() = default;
  // The view whose drawing a capture takes (a host whose content lives in an inner view
  // answers that view); the view itself here.
  virtual sdk::View* captureView();
  // The part of the view that matters, in its coordinates; its bounds here.
  virtual CGRect captureRect();
  // captureView(), with *rect (when given and the capture view is another view)
  // converted from this view's coordinates into the capture view's. The frame is for
  // overrides to adjust; untouched here.
  virtual sdk::View* convertToCaptureView(CGRect* rect, CGRect* frame);
  // None here; views with scrollable content keep theirs.
  virtual sdk::EdgeInsets contentInset() const { return sdk::EdgeInsetsZero; }
  virtual void setContentInset(const sdk::EdgeInsets& /*inset*/) {}

 protected:
  sdk::View& hookedView();
};

sdk::View* captureView(sdk::View& view);
CGRect captureRect(sdk::View& view);
sdk::View* convertToCaptureView(sdk::View& view, CGRect* rect, CGRect* frame);
// The hooks' inset; a scroll view's own inset for a scroll view without hooks; else none.
sdk::EdgeInsets contentInset(const sdk::View& view);
void setContentInset(sdk::View& view, const sdk::EdgeInsets& inset);

// --- Captures ---

// A snapshot view of the capture rectangle (or of `rect`, in the view's coordinates), as
// the view looks now, with no caps; null when the rectangle has no area.
std::shared_ptr<sdk::View> capture(sdk::View& view);
std::shared_ptr<sdk::View> capture(sdk::View& view, const CGRect& rect);

// Images of the capture rectangle (or of `rect`) over the view's background colour, at
// scale 1 and the view's present frame.
std::shared_ptr<sdk::Image> captureImage(sdk::View& view);
std::shared_ptr<sdk::Image> captureImage(sdk::View& view, const CGRect& rect);
std::shared_ptr<sdk::Image> captureImage(sdk::View& view, const CGRect& rect,
                                         const std::shared_ptr<sdk::Color>& backgroundColor);
// `rect` of the capture view as it is laid out at `frame`: when that is not its present
// frame, the view takes the frame for the capture (laid out at once, its layer rendered
// whatever `forceRenderInContext` says) and gets its old frame back afterwards.
std::shared_ptr<sdk::Image> captureImage(sdk::View& view, const CGRect& rect, const CGRect& frame, CGFloat scale,
                                         const std::shared_ptr<sdk::Color>& backgroundColor,
                                         bool forceRenderInContext = false);
// `rect` of the capture view scaled by `scale` (its size rounded to whole points), drawn
// at the screen's scale over the background colour (null: none). The image is opaque
// exactly when the colour is opaque. A hidden view is drawn all the same and hidden
// again. The view draws its hierarchy, or with `forceRenderInContext` (or when that
// fails) its layer renders. Null when the rectangle, scaled or not, has no area.
std::shared_ptr<sdk::Image> captureImageWithRect(sdk::View& view, const CGRect& rect, CGFloat scale,
                                                 const std::shared_ptr<sdk::Color>& backgroundColor,
                                                 bool forceRenderInContext);

}  // namespace zarvo
