// Progress views (UIProgressView): a thin bar that shows how far a task has come, a track
// the width of the view with the done part drawn over it from the left in the progress
// tint colour (else the tint colour). The progress is single precision, as the platform
// keeps it, and always lies within 0 and 1. As the platform's bar of the default style,
// the view is always kBarHeight high: a frame of another height (a zero frame, which a
// bar laid out later is often made with) keeps its origin and width and takes that
// height.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/view.h"

namespace sdk {

class ImageView;

class ProgressView : public View {
 public:
  // How long an animated change of the progress moves the bar.
  static constexpr double kAnimationDuration = 0.25;
  // The bar's thickness.
  static constexpr CGFloat kBarHeight = 2;

  explicit ProgressView(const CGRect& frame = CGRectZero);

  const char* className() const override { return "UIProgressView"; }

  // The frame's origin and width, kBarHeight high.
  void setFrame(const CGRect& frame) override;

  float progress() const { return progress_; }
  // Kept within 0 and 1 (NaN: 0); the bar moves at once, stopping a move under way.
  virtual void setProgress(float progress);
  // Animated: the bar moves over kAnimationDuration (or the enclosing animation block's
  // time); the value changes at once.
  virtual void setProgress(float progress, bool animated);

  // Null: the tint colour.
  const std::shared_ptr<Color>& progressTintColor() const { return progressTint_; }
  void setProgressTintColor(std::shared_ptr<Color> color);
  // Null: light grey.
  const std::shared_ptr<Color>& trackTintColor() const { return trackTint_; }
  void setTrackTintColor(std::shared_ptr<Color> color);

  // The view holding the done part (its width follows the progress).
  View* progressBar() const;

  // Its width, kBarHeight high.
  CGSize sizeThatFits(CGSize size) const override;
  void layoutSubviews() override;
  void tintColorDidChange() override { updateLook(); }

 private:
  // Both setters, without calling each other: a subclass may override either.
  void change(float progress, bool animated);
  void updateLook();

  float progress_ = 0;
  std::shared_ptr<Color> progressTint_;
  std::shared_ptr<Color> trackTint_;
  std::shared_ptr<ImageView> track_;
  std::shared_ptr<ImageView> bar_;
};

}  // namespace sdk
