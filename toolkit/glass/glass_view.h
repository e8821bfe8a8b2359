// Glass: the translucent background that bars, popups, toasts and lists lay behind their
// content, in two kinds behind one base class. Both lay a tint (the overlay) over a blur:
//
// - SystemGlassView leaves the blur to the platform: it hosts a toolbar, whose own
//   background is the live blur. It has no tint of its own unless a user sets one.
//   GlassView::create gives this kind, for code that needs a glass of either kind.
// - CustomGlassView shows a blurred picture of another view (the background view, the
//   root view's content container unless told otherwise): it captures the part of that
//   view lying behind the glass and shows it through the frosted blur, under a white or
//   black tint. The picture is refreshed on events (a new frame, entering a window, the
//   end of a rotation, a change of darkness, update()) and, with an update rate, by a
//   timer while the glass is in a window. A refresh that cannot capture leaves the last
//   picture on screen.
//
// Glass never takes touches: they pass to the views under it. Main thread only.
#pragma once

#include <memory>

#include "sdk/foundation/run_loop.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/filter_output_view.h"
#include "sdk/uikit/view.h"

namespace zarvo {

// The frosted blur of the custom glass: radius in pixels of the reduced picture, colour
// saturation, luminance range reduction and the factor the picture is reduced by. As in
// the iOS-style blur, the radius is the spread (sigma) of the blur's Gaussian, and the
// picture's pixels are points: the glass hands the sdk's filter, whose radius is where its
// kernel ends (three spreads), kGlassBlurKernelReach times the radius, and reduces a
// picture drawn at the screen's scale by that scale as well.
inline constexpr double kGlassBlurRadius = 2;
inline constexpr double kGlassBlurKernelReach = 3;
inline constexpr double kGlassBlurSaturation = 0.8;
inline constexpr double kGlassBlurRangeReduction = 0.6;
inline constexpr int kGlassBlurDownsampling = 4;
// The alpha of the custom glass's white (light) or black (dark) tint.
inline constexpr double kGlassTintAlpha = 0.6;
// How long a refresh that found the background moving waits before it tries again.
inline constexpr double kGlassRetryDelay = 0.5;

class GlassView : public sdk::View {
 public:
  // A new glass of the system kind.
  static std::shared_ptr<GlassView> create(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "GlassView"; }

  bool isDark() const { return dark_; }
  // Stores the flag; the kinds change their looks with it.
  virtual void setDark(bool dark);
  // The tint layer: the topmost subview, covering the glass.
  const std::shared_ptr<sdk::View>& overlay() const { return overlay_; }
  void setOverlay(std::shared_ptr<sdk::View> overlay) { overlay_ = std::move(overlay); }
  // The glass's tint is the overlay's background colour (not the colour templates take,
  // which sdk::View::tintColor answers).
  std::shared_ptr<sdk::Color> tintColor() const;
  void setTintColor(std::shared_ptr<sdk::Color> color);

  void layoutSubviews() override;

 protected:
  explicit GlassView(const sdk::CGRect& frame);

 private:
  bool dark_ = false;
  std::shared_ptr<sdk::View> overlay_;
};

class SystemGlassView : public GlassView {
 public:
  explicit SystemGlassView(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "SystemGlassView"; }

  // The toolbar takes the black bar style for dark glass, the default one for light.
  void setDark(bool dark) override;

 private:
  std::shared_ptr<sdk::View> toolbar_;
};

class CustomGlassView : public GlassView {
 public:
  explicit CustomGlassView(const sdk::CGRect& frame = sdk::CGRectZero);
  ~CustomGlassView() override;

  const char* className() const override { return "CustomGlassView"; }

  // The tint becomes white or black at kGlassTintAlpha; then a refresh.
  void setDark(bool dark) override;
  // Then a refresh.
  void setFrame(const sdk::CGRect& frame) override;
  void layoutSubviews() override;
  // In a window: the timer starts (when there is an update rate), then a refresh. Out of
  // one: the timer stops.
  void didMoveToWindow() override;

  // Seconds between timed refreshes; 0 (the default) or less: no timer.
  double updateRate() const { return updateRate_; }
  void setUpdateRate(double rate);
  // Refreshes the blurred picture, unless the glass is rotating, out of a window or
  // suppressed. A background in mid-animation is not captured: without a timer the
  // refresh is tried again kGlassRetryDelay later, while the background is in a window.
  void update();
  // Between the two no refresh happens; the end of a rotation refreshes once.
  void willRotate();
  void didRotate();

  // The view whose picture is blurred; null once it has gone. Setting it does not refresh.
  // The glass only looks at it: held strongly, the root's container that holds the glass
  // (through a bar) would hold itself and everything in it after the root view goes.
  std::shared_ptr<sdk::View> backgroundView() const { return backgroundView_.lock(); }
  void setBackgroundView(const std::shared_ptr<sdk::View>& view) { backgroundView_ = view; }
  // While set, every refresh is skipped (a user moving the glass between superviews
  // sets it around the move and refreshes when ready).
  bool isUpdateSuppressed() const { return updateSuppressed_; }
  void setUpdateSuppressed(bool suppressed) { updateSuppressed_ = suppressed; }

 private:
  // A new repeating timer at the update rate in the default and tracking modes, in place
  // of the one running.
  void startTimer();
  void stopTimer();
  // The part of the background view lying behind the glass, in its coordinates; the
  // zero rectangle when the background is in no window.
  sdk::CGRect captureRect(sdk::View& background) const;

  std::shared_ptr<sdk::FilterOutputView> imageView_;
  std::shared_ptr<sdk::Timer> timer_;
  bool rotating_ = false;
  bool updateSuppressed_ = false;
  std::weak_ptr<sdk::View> backgroundView_;
  double updateRate_ = 0;
};

}  // namespace zarvo
