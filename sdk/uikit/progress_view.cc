/*
 * Shows progress as two stacked image views, the bar over the track. A progress change stores a
 * clamped value, and layoutSubviews turns it into the bar's width, so a resized view keeps the
 * same fraction. Colour changes go through updateLook instead and need no layout.
 */
#include "sdk/uikit/progress_view.h"

#include <algorithm>
#include <cmath>

#include "sdk/uikit/image_view.h"
#include "sdk/uikit/main_thread.h"

namespace sdk {

namespace {

CGRect BarFrame(const CGRect& frame) {
  return CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, ProgressView::kBarHeight);
}

}  // namespace

ProgressView::ProgressView(const CGRect& frame)
    : View(BarFrame(frame)), track_(std::make_shared<ImageView>()), bar_(std::make_shared<ImageView>()) {
  addSubview(track_);
  addSubview(bar_);
  updateLook();
}

void ProgressView::setFrame(const CGRect& frame) { View::setFrame(BarFrame(frame)); }

void ProgressView::setProgress(float progress) { change(progress, false); }

void ProgressView::setProgress(float progress, bool animated) { change(progress, animated); }

void ProgressView::change(float progress, bool animated) {
  CheckMainThread("ProgressView::setProgress");
  // NaN goes to 0, so that the bar always has a width.
  progress_ = std::isnan(progress) ? 0.f : std::clamp(progress, 0.f, 1.f);
  if (animated) {
    // Layout runs inside the block so that the bar's frame change is animated; setNeedsLayout
    // would leave it to a later pass.
    View::animateWithDuration(kAnimationDuration, [this] { layoutSubviews(); });
  } else {
    // A move still running would otherwise go on showing.
    bar_->layer()->removeAllAnimations();
    setNeedsLayout();
  }
}

void ProgressView::setProgressTintColor(std::shared_ptr<Color> color) {
  progressTint_ = std::move(color);
  updateLook();
}

void ProgressView::setTrackTintColor(std::shared_ptr<Color> color) {
  trackTint_ = std::move(color);
  updateLook();
}

View* ProgressView::progressBar() const { return bar_.get(); }

void ProgressView::updateLook() {
  track_->setBackgroundColor(trackTint_ ? trackTint_ : Color::colorWithWhiteAlpha(0.72, 1));
  // tintColorDidChange runs this again, so a bar without its own colour follows a new tint.
  bar_->setBackgroundColor(progressTint_ ? progressTint_ : tintColor());
}

CGSize ProgressView::sizeThatFits(CGSize size) const { return {size.width, kBarHeight}; }

void ProgressView::layoutSubviews() {
  CGRect b = bounds();
  track_->setFrame(b);
  // At 200 points wide, a progress of 0.25 gives a bar of 50.
  bar_->setFrame(CGRectMake(b.origin.x, b.origin.y, b.size.width * progress_, b.size.height));
}

}  // namespace sdk
