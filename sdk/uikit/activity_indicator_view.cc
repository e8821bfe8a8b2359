#include "sdk/uikit/activity_indicator_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sdk/foundation/run_loop.h"
#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/graphics_context.h"

namespace sdk {

namespace {

constexpr CGFloat kSmallSide = 20, kLargeSide = 37;
// The faintest spoke's alpha; the others brighten evenly up to the current one.
constexpr CGFloat kFaintestAlpha = 0.25;

CGFloat Side(ActivityIndicatorViewStyle style) {
  return style == ActivityIndicatorViewStyle::WhiteLarge ? kLargeSide : kSmallSide;
}

// The part of `a` within `b` (empty when none).
CGRect Within(const CGRect& a, const CGRect& b) {
  const CGFloat left = std::max(a.origin.x, b.origin.x), top = std::max(a.origin.y, b.origin.y);
  const CGFloat right = std::min(CGRectGetMaxX(a), CGRectGetMaxX(b)), bottom = std::min(CGRectGetMaxY(a), CGRectGetMaxY(b));
  return right > left && bottom > top ? CGRectMake(left, top, right - left, bottom - top) : CGRectZero;
}

// Whether any of the view can be seen: in a window, it and every view above it shown and not
// transparent, some of its bounds within each view above it that clips and within the
// window. A wheel that cannot be seen turning changes nothing on the screen.
bool CanBeSeen(const View& view) {
  if (!view.window()) return false;
  CGRect rect = view.bounds();
  const View* v = &view;
  for (const View* up = v->superview(); up; v = up, up = up->superview()) {
    if (v->isHidden() || v->alpha() < 0.01) return false;
    rect = v->convertRectToView(rect, up);
    if (up->clipsToBounds()) {
      rect = Within(rect, up->bounds());
      if (CGRectIsEmpty(rect)) return false;
    }
  }
  if (v->isHidden() || v->alpha() < 0.01) return false;
  return !CGRectIsEmpty(Within(rect, v->bounds()));
}

}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(CGRectMake(0, 0, Side(style), Side(style))), style_(style) {
  setHidden(true);
}

ActivityIndicatorView::~ActivityIndicatorView() {
  if (timer_) timer_->invalidate();
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
  style_ = style;
  setNeedsDisplay();
}

void ActivityIndicatorView::startAnimating() {
  if (timer_) return;
  std::weak_ptr<View> weak = shared_from_this();
  timer_ = Timer::scheduled(kStepInterval, true, [weak](Timer&) {
    if (auto view = weak.lock()) static_cast<ActivityIndicatorView*>(view.get())->advance();
  });
  setHidden(false);
  setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  if (!isAnimating()) setHidden(hides);
}

void ActivityIndicatorView::advance() {
  step_ = (step_ + 1) % kSpokes;
  // The renderer draws the wheel at its present step whenever it draws the window: only a
  // wheel that can be seen asks for a frame (a news page's wheel beside the Speed Dial, or
  // under a gallery's card, would redraw the screen twelve times a second for nothing).
  if (CanBeSeen(*this)) setNeedsDisplay();
}

CGSize ActivityIndicatorView::sizeThatFits(CGSize) const { return {Side(style_), Side(style_)}; }

void ActivityIndicatorView::drawRect(const CGRect&) {
  CGContextRef context = GraphicsGetCurrentContext();
  if (!context) return;
  const CGRect b = bounds();
  const CGFloat radius = std::min(b.size.width, b.size.height) / 2;
  if (radius <= 0) return;
  const CGFloat white = style_ == ActivityIndicatorViewStyle::Gray ? 0.5 : 1.0;
  const CGFloat spokeWidth = std::max<CGFloat>(1, std::round(radius / 5));
  const CGRect spoke = CGRectMake(-spokeWidth / 2, -radius, spokeWidth, radius / 2);
  for (int i = 0; i < kSpokes; i++) {
    // The current spoke is the brightest; those behind it fade.
    int behind = (step_ - i + kSpokes) % kSpokes;
    CGFloat alpha = 1 - (1 - kFaintestAlpha) * behind / (kSpokes - 1);
    CGColorRef color = Color::colorWithWhiteAlpha(white, alpha)->createCGColor();
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2);
    CGContextConcatCTM(context, CGAffineTransformMakeRotation(2 * std::numbers::pi * i / kSpokes));
    CGContextSetFillColorWithColor(context, color);
    CGContextFillRect(context, spoke);
    CGContextRestoreGState(context);
    CGColorRelease(color);
  }
}

}  // namespace sdk
