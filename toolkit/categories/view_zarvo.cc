/*
 * Helpers over sdk::View for geometry, pixel alignment, coordinates, subviews, fades and pictures.
 * Geometry setters go through a shared read, change and write step. A view class that also derives
 * from ViewHooks can name another view to capture or handle insets itself; the free functions find
 * the hooks with dynamic_cast and otherwise use defaults. The captureImage overloads fill in
 * missing arguments and meet in the longest one, which settles target and frame before
 * captureImageWithRect draws.
 */
#include "toolkit/categories/view_zarvo.h"

#include <cmath>
#include <vector>

#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/window.h"

namespace zarvo {

using sdk::View;

// --- Component accessors ---

CGFloat centerX(const View& view) { return view.center().x; }
CGFloat centerY(const View& view) { return view.center().y; }

namespace {

// Each setter reads the whole value, changes one part and writes it back in one call.
template <typename Change>
void ChangeCenter(View& view, Change change) {
  CGPoint center = view.center();
  change(center);
  view.setCenter(center);
}

template <typename Change>
void ChangeFrame(View& view, Change change) {
  CGRect frame = view.frame();
  change(frame);
  view.setFrame(frame);
}

template <typename Change>
void ChangeBounds(View& view, Change change) {
  CGRect bounds = view.bounds();
  change(bounds);
  view.setBounds(bounds);
}

}  // namespace

void setCenterX(View& view, CGFloat x) {
  ChangeCenter(view, [x](CGPoint& c) { c.x = x; });
}
void setCenterY(View& view, CGFloat y) {
  ChangeCenter(view, [y](CGPoint& c) { c.y = y; });
}

CGFloat frameX(const View& view) { return view.frame().origin.x; }
CGFloat frameY(const View& view) { return view.frame().origin.y; }
CGFloat frameWidth(const View& view) { return view.frame().size.width; }
CGFloat frameHeight(const View& view) { return view.frame().size.height; }
CGPoint frameOrigin(const View& view) { return view.frame().origin; }
CGSize frameSize(const View& view) { return view.frame().size; }
void setFrameX(View& view, CGFloat x) {
  ChangeFrame(view, [x](CGRect& f) { f.origin.x = x; });
}
void setFrameY(View& view, CGFloat y) {
  ChangeFrame(view, [y](CGRect& f) { f.origin.y = y; });
}
// Only the size changes; the frame's origin stays where it was.
void setFrameWidth(View& view, CGFloat width) {
  ChangeFrame(view, [width](CGRect& f) { f.size.width = width; });
}
void setFrameHeight(View& view, CGFloat height) {
  ChangeFrame(view, [height](CGRect& f) { f.size.height = height; });
}
void setFrameOrigin(View& view, CGPoint origin) {
  ChangeFrame(view, [origin](CGRect& f) { f.origin = origin; });
}
void setFrameSize(View& view, CGSize size) {
  ChangeFrame(view, [size](CGRect& f) { f.size = size; });
}

CGFloat boundsX(const View& view) { return view.bounds().origin.x; }
CGFloat boundsY(const View& view) { return view.bounds().origin.y; }
CGFloat boundsWidth(const View& view) { return view.bounds().size.width; }
CGFloat boundsHeight(const View& view) { return view.bounds().size.height; }
CGPoint boundsOrigin(const View& view) { return view.bounds().origin; }
CGSize boundsSize(const View& view) { return view.bounds().size; }
// Computed from the size alone: bounds of 320 by 480 give (160, 240) whatever their origin.
CGPoint boundsCenter(const View& view) { return {boundsWidth(view) * 0.5, boundsHeight(view) * 0.5}; }
void setBoundsX(View& view, CGFloat x) {
  ChangeBounds(view, [x](CGRect& b) { b.origin.x = x; });
}
void setBoundsY(View& view, CGFloat y) {
  ChangeBounds(view, [y](CGRect& b) { b.origin.y = y; });
}
void setBoundsWidth(View& view, CGFloat width) {
  ChangeBounds(view, [width](CGRect& b) { b.size.width = width; });
}
void setBoundsHeight(View& view, CGFloat height) {
  ChangeBounds(view, [height](CGRect& b) { b.size.height = height; });
}
void setBoundsOrigin(View& view, CGPoint origin) {
  ChangeBounds(view, [origin](CGRect& b) { b.origin = origin; });
}
void setBoundsSize(View& view, CGSize size) {
  ChangeBounds(view, [size](CGRect& b) { b.size = size; });
}

// --- Pixel alignment ---

CGFloat alignToPixels(CGFloat value) {
  // At scale 2, 10.3 becomes round(20.6) / 2 = 10.5. Exact halves round away from zero.
  const CGFloat scale = sdk::Screen::mainScreen()->scale();
  return std::round(value * scale) / scale;
}

CGRect alignRectToPixels(const CGRect& rect) {
  const CGFloat scale = sdk::Screen::mainScreen()->scale();
  // The origin goes to the nearest pixel, but the size rounds up so that the rectangle does not
  // shrink: at scale 2 an x of 10.1 becomes 10, while a width of 10.1 becomes 10.5.
  return {{std::round(rect.origin.x * scale) / scale, std::round(rect.origin.y * scale) / scale},
          {std::ceil(rect.size.width * scale) / scale, std::ceil(rect.size.height * scale) / scale}};
}

void alignToPixels(View& view) { view.setFrame(alignRectToPixels(view.frame())); }

// --- Coordinates ---

CGRect convertScreenRect(const View& view, const CGRect& rect) {
  // Goes in two steps, from the screen to the window and from the window to the view; a null other
  // side stands for the screen in the first and for the window in the second. A view outside any
  // window converts a zero rectangle instead of the one given.
  const sdk::Window* window = view.window();
  CGRect inWindow = window ? window->convertRectFromWindow(rect, nullptr) : sdk::CGRectZero;
  return view.convertRectFromView(inWindow, nullptr);
}

CGPoint convertScreenPoint(const View& view, CGPoint point) {
  const sdk::Window* window = view.window();
  CGPoint inWindow = window ? window->convertPointFromWindow(point, nullptr) : sdk::CGPointZero;
  return view.convertPointFromView(inWindow, nullptr);
}

// --- Layout and subviews ---

void layoutNow(View& view) {
  // layoutIfNeeded() does nothing when no layout is pending, so one is requested first.
  view.setNeedsLayout();
  view.layoutIfNeeded();
}

void removeAllSubviews(View& view) {
  for (const std::shared_ptr<View>& subview : view.subviews()) subview->removeFromSuperview();
}

std::shared_ptr<View> subviewOfClassNamed(const View& view, const char* name) {
  if (!name) return nullptr;
  const std::string wanted = name;
  // The copy holds a reference to each subview for the length of the search.
  std::vector<std::shared_ptr<View>> subviews = view.subviews();
  for (const std::shared_ptr<View>& subview : subviews)
    if (wanted == subview->className()) return subview;
  // Runs only after no direct subview matched, so a direct match wins over a deeper one under an
  // earlier sibling. The view itself is not tested, and a subclass that reports its own class name
  // does not match its parent's.
  for (const std::shared_ptr<View>& subview : subviews)
    if (std::shared_ptr<View> found = subviewOfClassNamed(*subview, name)) return found;
  return nullptr;
}

// --- Fades ---

void fadeIn(View& view, double duration) {
  View::animateWithDuration(duration, [&view] { view.setAlpha(1); });
}

void fadeInView(View& view, View* container, double duration) {
  // Set outside the animation, so that the fade starts from 0 even for a view that was visible.
  view.setAlpha(0);
  // shared_from_this() throws for a view that no shared pointer owns, so such a view must come
  // without a container.
  if (container) container->addSubview(view.shared_from_this());
  fadeIn(view, duration);
}

void fadeOut(View& view, double duration) {
  View::animateWithDuration(duration, [&view] { view.setAlpha(0); });
}

void fadeOutAndRemove(View& view, double duration) {
  // The completion holds the view weakly, so a fade does not keep alive a view that its owners
  // have let go.
  std::weak_ptr<View> weak = view.weak_from_this();
  View::animateWithDuration(
      duration, [&view] { view.setAlpha(0); },
      [weak](bool) {
        std::shared_ptr<View> faded = weak.lock();
        // If something raised the alpha again while the fade ran, as fadeIn does, the view is
        // wanted back and stays in its superview.
        if (faded && faded->alpha() == 0) faded->removeFromSuperview();
      });
}

void fadeTo(View& view, CGFloat alpha, double delay) {
  View::animateWithDuration(
      kFadeDuration, delay, 0, [&view, alpha] { view.setAlpha(alpha); }, nullptr);
}

// --- Hooks ---

namespace {

View* ConvertedToCaptureView(View& view, View* capture, CGRect* rect) {
  // A view that captures itself needs no conversion. A null capture view is passed on as it is,
  // and the picture functions then return null.
  if (capture && capture != &view && rect) *rect = view.convertRectToView(*rect, capture);
  return capture;
}

}  // namespace

// Crosses from the hooks to the view side of the same object; a class that derives from ViewHooks
// but not from View makes this throw std::bad_cast.
View& ViewHooks::hookedView() { return dynamic_cast<View&>(*this); }

View* ViewHooks::captureView() { return &hookedView(); }

CGRect ViewHooks::captureRect() { return hookedView().bounds(); }

// The second rectangle, the frame to lay out at, is left untouched here.
View* ViewHooks::convertToCaptureView(CGRect* rect, CGRect*) {
  return ConvertedToCaptureView(hookedView(), captureView(), rect);
}

View* captureView(View& view) {
  if (auto* hooks = dynamic_cast<ViewHooks*>(&view)) return hooks->captureView();
  return &view;
}

CGRect captureRect(View& view) {
  if (auto* hooks = dynamic_cast<ViewHooks*>(&view)) return hooks->captureRect();
  return view.bounds();
}

View* convertToCaptureView(View& view, CGRect* rect, CGRect* frame) {
  if (auto* hooks = dynamic_cast<ViewHooks*>(&view)) return hooks->convertToCaptureView(rect, frame);
  return ConvertedToCaptureView(view, &view, rect);
}

sdk::EdgeInsets contentInset(const View& view) {
  // Hooks are asked before the scroll view test, so a scroll view with hooks of its own answers
  // through them.
  if (auto* hooks = dynamic_cast<const ViewHooks*>(&view)) return hooks->contentInset();
  if (auto* scrollView = dynamic_cast<const sdk::ScrollView*>(&view)) return scrollView->contentInset();
  return sdk::EdgeInsetsZero;
}

void setContentInset(View& view, const sdk::EdgeInsets& inset) {
  if (auto* hooks = dynamic_cast<ViewHooks*>(&view)) return hooks->setContentInset(inset);
  // A view that is neither hooked nor a scroll view ignores the inset, matching the zero inset it
  // reports.
  if (auto* scrollView = dynamic_cast<sdk::ScrollView*>(&view)) scrollView->setContentInset(inset);
}

// --- Captures ---

std::shared_ptr<View> capture(View& view) { return capture(view, captureRect(view)); }

std::shared_ptr<View> capture(View& view, const CGRect& rect) {
  // The false asks for the view as it is on screen now, without waiting for pending changes.
  return view.resizableSnapshotViewFromRect(rect, false, sdk::EdgeInsetsZero);
}

std::shared_ptr<sdk::Image> captureImage(View& view) {
  return captureImage(view, captureRect(view), view.backgroundColor());
}

std::shared_ptr<sdk::Image> captureImage(View& view, const CGRect& rect) {
  return captureImage(view, rect, view.backgroundColor());
}

std::shared_ptr<sdk::Image> captureImage(View& view, const CGRect& rect,
                                         const std::shared_ptr<sdk::Color>& backgroundColor) {
  // Passing the view's own frame means that a view without hooks is drawn as it stands, with no
  // temporary layout.
  return captureImage(view, rect, view.frame(), 1, backgroundColor, false);
}

std::shared_ptr<sdk::Image> captureImage(View& view, const CGRect& rect, const CGRect& frame, CGFloat scale,
                                         const std::shared_ptr<sdk::Color>& backgroundColor,
                                         bool forceRenderInContext) {
  CGRect r = rect;
  CGRect f = frame;
  // The conversion writes through its pointers, so it works on copies of the caller's rectangles.
  View* target = convertToCaptureView(view, &r, &f);
  if (!target) return nullptr;
  if (f == target->frame()) return captureImageWithRect(*target, r, scale, backgroundColor, forceRenderInContext);
  // The view is laid out at the other frame for the picture alone; its hierarchy may not
  // have been drawn at that frame, so its layer renders.
  const CGRect kept = target->frame();
  target->setFrame(f);
  // Subviews must reach their places for the new frame before the drawing, or the picture would
  // show the old arrangement.
  target->layoutIfNeeded();
  std::shared_ptr<sdk::Image> image = captureImageWithRect(*target, r, scale, backgroundColor, true);
  target->setFrame(kept);
  return image;
}

std::shared_ptr<sdk::Image> captureImageWithRect(View& view, const CGRect& rect, CGFloat scale,
                                                 const std::shared_ptr<sdk::Color>& backgroundColor,
                                                 bool forceRenderInContext) {
  // Written as a negated comparison so that a NaN size is turned away along with zero and negative
  // ones.
  if (!(rect.size.width > 0) || !(rect.size.height > 0)) return nullptr;
  CGRect r = rect;
  View* target = convertToCaptureView(view, &r, nullptr);
  if (!target) return nullptr;
  CGRect s = sdk::CGRectApplyAffineTransform(r, sdk::CGAffineTransformMakeScale(scale, scale));
  // The picture gets a whole number of points: 100.4 wide at scale 0.5 is 50.2, which becomes 50.
  s.size.width = std::round(s.size.width);
  s.size.height = std::round(s.size.height);
  // Checked again because conversion can change the rectangle and rounding can empty it: 0.8 wide
  // at scale 0.5 is 0.4, which rounds to 0.
  if (!(s.size.width > 0) || !(s.size.height > 0) || !(r.size.width > 0) || !(r.size.height > 0)) return nullptr;

  // With no colour, or a translucent one, the bitmap needs an alpha channel.
  const bool opaque = backgroundColor && backgroundColor->alpha() == 1;
  // Remembered to tell whether the next call really opened a new context. If it did not, the
  // current one is still the caller's, and ending it here would close the wrong context.
  sdk::CGContextRef outer = sdk::GraphicsGetCurrentContext();
  // A scale of 0 means the screen's own, so the pixel size is this size times the screen's scale.
  sdk::GraphicsBeginImageContextWithOptions(s.size, opaque, 0);
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  if (!context || context == outer) return nullptr;  // too large for a bitmap

  // Moves the wanted rectangle's corner to the bitmap's origin. The background is filled before
  // the scaling below, because s is already in scaled units.
  sdk::CGContextTranslateCTM(context, -s.origin.x, -s.origin.y);
  if (backgroundColor) {
    sdk::CGColorRef color = backgroundColor->createCGColor();
    sdk::CGContextSetFillColorWithColor(context, color);
    sdk::CGColorRelease(color);
    sdk::CGContextFillRect(context, s);
  }
  // The factors come from the rounded size, so 100.4 points are drawn at 50 / 100.4 and fill the
  // 50 exactly.
  sdk::CGContextScaleCTM(context, s.size.width / r.size.width, s.size.height / r.size.height);

  // A hidden view would leave the picture blank, so it is shown for the drawing and put back
  // afterwards.
  const bool hidden = target->isHidden();
  target->setHidden(false);
  // The layer renders when the caller demands it, or when drawing the hierarchy reports failure.
  if (forceRenderInContext || !target->drawViewHierarchyInRect(target->bounds(), false))
    target->layer()->renderInContext(context);
  target->setHidden(hidden);

  // The bitmap drawn is the picture's own: handed over, not copied.
  return sdk::GraphicsEndImageContextWithImage();
}

}  // namespace zarvo
