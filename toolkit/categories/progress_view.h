// ProgressView: the thin page-load progress bar. Its colour tells the browsing mode (the
// mode stored in the settings; it follows every change of mode at once); it is invisible
// while nothing loads, shows at once while a load is under way, and fades out when the
// load completes, to be reset to 0 a little later.
//
// Main thread only.
#pragma once

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/progress_view.h"

class ProgressView : public sdk::ProgressView {
 public:
  // How long the bar takes to fade out.
  static constexpr double kFadeDuration = 0.3;
  // How long after the fade the bar goes back to 0.
  static constexpr double kResetDelay = 0.5;

  // Invisible, on a clear track, in the present mode's colour.
  explicit ProgressView(const sdk::CGRect& frame = sdk::CGRectZero);
  ~ProgressView() override;

  const char* className() const override { return "ProgressView"; }

  // The progress tint of the stored browsing mode; a mode outside Normal, Kesto and Vesk
  // keeps the present tint.
  void updateColors();

  // Then shows or hides the bar (updateAlpha).
  void setProgress(float progress) override;
  // Nothing for the present value. Steps forward, and back to 0, animate when asked to;
  // a step back to a value above 0 (and any step not asked to animate) jumps. Then shows
  // or hides the bar.
  void setProgress(float progress, bool animated) override;

  // Shown (alpha 1, at once) while the progress lies strictly between 0 and 1; otherwise
  // fadeOutAndReset.
  void updateAlpha();
  // Unless the bar is invisible already: fades it out over kFadeDuration, and
  // kResetDelay after the fade hides it and sets the progress to 0 without animation
  // (unless a new load shows the bar by then).
  void fadeOutAndReset();
};
