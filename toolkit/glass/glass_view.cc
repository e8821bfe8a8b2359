#include "toolkit/glass/glass_view.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sdk/foundation/dispatch.h"
#include "sdk/graphics/image_filter.h"
#include "sdk/uikit/picture_source.h"
#include "sdk/uikit/toolbar.h"
#include "sdk/uikit/window.h"
#include "services/shell/notification.h"
#include "toolkit/categories/color_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/root/root_view.h"

namespace zarvo {

using sdk::CGRect;
using sdk::View;

// --- GlassView ---

std::shared_ptr<GlassView> GlassView::create(const CGRect& frame) { return std::make_shared<SystemGlassView>(frame); }

GlassView::GlassView(const CGRect& frame) : View(frame) {
  setUserInteractionEnabled(false);
  overlay_ = std::make_shared<View>(bounds());
  // Views start transparent to what lies under them; the tint is its only paint.
  addSubview(overlay_);
}

void GlassView::setDark(bool dark) { dark_ = dark; }

std::shared_ptr<sdk::Color> GlassView::tintColor() const { return overlay_ ? overlay_->backgroundColor() : nullptr; }

void GlassView::setTintColor(std::shared_ptr<sdk::Color> color) {
  if (overlay_) overlay_->setBackgroundColor(std::move(color));
}

void GlassView::layoutSubviews() {
  if (overlay_) overlay_->setFrame(bounds());
}

// --- SystemGlassView ---

SystemGlassView::SystemGlassView(const CGRect& frame) : GlassView(frame) {
  auto toolbar = std::make_shared<sdk::Toolbar>(bounds());
  toolbar->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  toolbar->setClipsToBounds(true);
  insertSubviewBelowSubview(toolbar, overlay().get());
  toolbar_ = std::move(toolbar);
  setDark(false);
}

void SystemGlassView::setDark(bool dark) {
  GlassView::setDark(dark);
  static_cast<sdk::Toolbar&>(*toolbar_).setBarStyle(dark ? sdk::BarStyle::Black : sdk::BarStyle::Default);
}

// --- CustomGlassView ---

CustomGlassView::CustomGlassView(const CGRect& frame) : GlassView(frame) {
  imageView_ = std::make_shared<sdk::FilterOutputView>(bounds());
  imageView_->setContentMode(sdk::ViewContentMode::ScaleToFill);
  insertSubviewBelowSubview(imageView_, overlay().get());
  if (RootView* root = RootView::instance()) backgroundView_ = root->container();
  setDark(false);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { willRotate(); }, ZARVO_kNotificationWillRotate);
  Notification::addObserver(
      this, [this](const sdk::Notification&) { didRotate(); }, ZARVO_kNotificationDidRotate);
}

CustomGlassView::~CustomGlassView() {
  Notification::removeObserver(this);
  stopTimer();
}

void CustomGlassView::setDark(bool dark) {
  GlassView::setDark(dark);
  setTintColor(dark ? BlackColorWithAlpha(kGlassTintAlpha) : WhiteColorWithAlpha(kGlassTintAlpha));
  update();
}

void CustomGlassView::setFrame(const CGRect& frame) {
  GlassView::setFrame(frame);
  update();
}

void CustomGlassView::layoutSubviews() {
  GlassView::layoutSubviews();
  imageView_->setFrame(bounds());
}

void CustomGlassView::didMoveToWindow() {
  if (!window()) {
    stopTimer();
    return;
  }
  if (updateRate_ > 0) startTimer();
  update();
}

void CustomGlassView::setUpdateRate(double rate) {
  if (rate == updateRate_) return;
  updateRate_ = rate;
  if (rate <= 0) {
    stopTimer();
  } else if (window()) {
    startTimer();
    update();
  }
}

void CustomGlassView::startTimer() {
  stopTimer();
  // The timer does not keep the glass: the glass stops it when it leaves its window or
  // goes away.
  std::weak_ptr<View> weakSelf = weak_from_this();
  timer_ = sdk::Timer::create(updateRate_, true, [weakSelf](sdk::Timer&) {
    if (std::shared_ptr<View> self = weakSelf.lock()) static_cast<CustomGlassView&>(*self).update();
  });
  sdk::RunLoop::main().addTimer(timer_, {sdk::kDefaultRunLoopMode, sdk::kTrackingRunLoopMode});
}

void CustomGlassView::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void CustomGlassView::willRotate() { rotating_ = true; }

void CustomGlassView::didRotate() {
  rotating_ = false;
  update();
}

void CustomGlassView::update() {
  std::shared_ptr<View> background = backgroundView_.lock();
  if (rotating_ || !window() || updateSuppressed_ || !background) return;

  // A background whose layer is not on screen where its model says (moving, or not yet
  // shown) would be captured at a place it is not: try again once it is at rest.
  const sdk::CALayer& layer = *background->layer();
  const sdk::CALayer* shown = layer.presentationLayer();
  if (layer.frame() != (shown ? shown->frame() : sdk::CGRectZero)) {
    background->setNeedsDisplay();
    // A background out of every window is not shown again by itself: retrying would
    // keep the glass alive for nothing (a glass over a closed tab's browser).
    if (!timer_ && background->window()) {
      std::shared_ptr<View> self = shared_from_this();
      sdk::DispatchQueue::main()->after(kGlassRetryDelay, [self] { static_cast<CustomGlassView&>(*self).update(); });
    }
    return;
  }

  CGRect rect = captureRect(*background);
  if (!(rect.size.width > 0) || !(rect.size.height > 0)) return;
  std::shared_ptr<sdk::Image> image = captureImage(*background, rect);
  if (!image || !(image->size().width > 0) || !(image->size().height > 0)) return;

  // One pipeline per picture: nothing of it outlives the refresh but the picture shown.
  // Without the spread and the points, a saturated tile behind a popup showed through its
  // words with sharp edges: the blur reached a sixth as far as the iOS-style one.
  const int scale = std::max(1, int(std::lround(image->scale())));
  auto filter = std::make_shared<sdk::FrostedBlurFilter>(kGlassBlurRadius * kGlassBlurKernelReach,
                                                         kGlassBlurSaturation, kGlassBlurRangeReduction,
                                                         kGlassBlurDownsampling * scale);
  sdk::PictureSource source(std::move(image), std::move(filter));
  source.addTarget(imageView_);
  source.processImage();
}

CGRect CustomGlassView::captureRect(View& background) const {
  sdk::Window* backgroundWindow = dynamic_cast<sdk::Window*>(&background);
  if (!backgroundWindow) backgroundWindow = background.window();
  if (window() == backgroundWindow) return convertRectToView(bounds(), &background);
  if (!backgroundWindow) return sdk::CGRectZero;
  CGRect inOwnWindow = convertRectToView(bounds(), nullptr);
  CGRect inBackgroundWindow = window()->convertRectToView(inOwnWindow, backgroundWindow);
  return background.convertRectFromView(inBackgroundWindow, backgroundWindow);
}

}  // namespace zarvo
