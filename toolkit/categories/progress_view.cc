/*
 * Drives a progress bar's visibility from its progress value and its tint from the stored mode.
 * Both setProgress forms lead to updateAlpha, which shows the bar between 0 and 1 and otherwise
 * calls fadeOutAndReset; that in turn uses setProgress to rewind the hidden bar. The mode
 * notification triggers updateColors, which reads the mode afresh from the settings.
 */
#include "toolkit/categories/progress_view.h"

#include <memory>

#include "sdk/foundation/dispatch.h"
#include "toolkit/categories/packed_color.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"

namespace {

// The key under which a view's alpha animates on its layer.
constexpr char kAlphaAnimationKey[] = "opacity";

}  // namespace

ProgressView::ProgressView(const sdk::CGRect& frame) : sdk::ProgressView(frame) {
  setAlpha(0);
  setTrackTintColor(sdk::Color::clearColor());
  updateColors();
  Notification::addObserver(
      this, [this](const sdk::Notification&) { updateColors(); }, ZARVO_kNotificationBrowserModeDidChange);
}

// The observer captures this, so it must not outlive the view.
ProgressView::~ProgressView() { Notification::removeObserver(this); }

void ProgressView::updateColors() {
  switch (Settings::getInteger(kSettingsCompressionMode)) {
    case CompressionModeNormal: setProgressTintColor(PackedRGBColor(0xE2A140)); break;
    case CompressionModeKesto: setProgressTintColor(PackedRGBColor(0x529EE7)); break;
    case CompressionModeVesk: setProgressTintColor(PackedRGBColor(0x18B33B)); break;
    default: break;
  }
}

void ProgressView::setProgress(float progress) {
  sdk::ProgressView::setProgress(progress);
  updateAlpha();
}

void ProgressView::setProgress(float progress, bool animated) {
  float current = this->progress();
  if (progress == current) return;
  // From 0.8, a step to 0.3 jumps, while a step to 0 may animate.
  if (!animated || (progress < current && progress > 0)) {
    View::performWithoutAnimation([&] { sdk::ProgressView::setProgress(progress, false); });
  } else {
    sdk::ProgressView::setProgress(progress, animated);
  }
  updateAlpha();
}

void ProgressView::updateAlpha() {
  float p = progress();
  if (p == 0 || p >= 1) {
    fadeOutAndReset();
    return;
  }
  // At once: a fade still running would otherwise go on showing on screen.
  layer()->removeAnimationForKey(kAlphaAnimationKey);
  setAlpha(1);
}

void ProgressView::fadeOutAndReset() {
  if (alpha() == 0) return;
  std::weak_ptr<View> weak = weak_from_this();
  View::animateWithDuration(
      kFadeDuration, [this] { setAlpha(0); },
      [weak](bool) {
        // After a full fade this runs 0.3 + 0.5 = 0.8 seconds from the start; the view may be gone
        // by then, hence the weak reference.
        sdk::DispatchQueue::main()->after(kResetDelay, [weak] {
          auto self = std::static_pointer_cast<ProgressView>(weak.lock());
          if (!self) return;
          // A load that began meanwhile keeps its bar.
          float p = self->progress();
          if (p > 0 && p < 1) return;
          // Must come before setProgress, which gets back to fadeOutAndReset through updateAlpha;
          // alpha 0 makes it return there instead of starting another fade.
          self->setAlpha(0);
          self->setProgress(0, false);
        });
      });
}
