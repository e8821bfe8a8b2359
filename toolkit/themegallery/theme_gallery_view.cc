/*
 * Builds what both forms of the gallery share and picks the form for the device. A factory call
 * makes the tablet or phone form, whose initWithFrame() stores the model and preview and creates
 * the bottom bar. The bar's buttons reach back to the gallery through weak pointers: Done runs
 * saveAndClose(), Reset runs the form's own resetTheme().
 */
#include "toolkit/themegallery/theme_gallery_view.h"

#include <string>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/device.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/themegallery/theme_gallery_view_ipad.h"
#include "toolkit/themegallery/theme_gallery_view_iphone.h"
#include "toolkit/themes/theme_gallery_model.h"

// ---- ThemeGalleryBottomBar ----

std::shared_ptr<ThemeGalleryBottomBar> ThemeGalleryBottomBar::initWithThemeGallery(
    const std::shared_ptr<ThemeGalleryView>& gallery) {
  auto bar = std::make_shared<ThemeGalleryBottomBar>();
  bar->parent_ = gallery;
  // build() calls shared_from_this(), which works only once a shared pointer owns the bar, so it
  // cannot run in the constructor.
  bar->build();
  return bar;
}

void ThemeGalleryBottomBar::build() {
  // The bar holds its buttons, so a handler that held the bar strongly could close an ownership
  // cycle. With weak links, a tap after the bar or gallery is gone does nothing.
  std::weak_ptr<ThemeGalleryBottomBar> weak = std::static_pointer_cast<ThemeGalleryBottomBar>(shared_from_this());
  auto done = addButtonWithTitle(NvxLocalization_getString("IDS_DONE_BUTTON", -1));
  zarvo::addTapTarget(*done, this, [weak](sdk::Control*) {
    if (auto bar = weak.lock())
      if (auto gallery = bar->parent()) gallery->saveAndClose();
  });
  setRightButton(done);
  auto reset = addButtonWithTitle(NvxLocalization_getString("IDS_RESET_BUTTON", -1));
  zarvo::addTapTarget(*reset, this, [weak](sdk::Control*) {
    if (auto bar = weak.lock())
      if (auto gallery = bar->parent()) gallery->resetTheme();
  });
  setLeftButton(reset);

  veil_ = std::make_shared<sdk::View>(bounds());
  veil_->setAutoresizingMask(sdk::ViewAutoresizingFlexibleWidth | sdk::ViewAutoresizingFlexibleHeight);
  veil_->setBackgroundColor(sdk::Color::colorWithWhiteAlpha(0, kVeilAlpha));
  // Below the glass, the veil darkens what lies behind the bar without covering its buttons.
  insertSubviewBelowSubview(veil_, glassView().get());
}

// ---- ThemeGalleryView ----

std::shared_ptr<ThemeGalleryView> ThemeGalleryView::alloc(const sdk::CGRect& frame,
                                                          std::shared_ptr<ThemeGalleryModel> model,
                                                          std::weak_ptr<ThemeGalleryViewPreview> preview,
                                                          std::shared_ptr<ThemeGallerySpeedDial> speedDial) {
  if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad)
    return ThemeGalleryView_iPad::alloc(frame, std::move(model), std::move(preview), std::move(speedDial));
  // The phone's form takes no Speed Dial source, so the one passed in is simply released.
  return ThemeGalleryView_iPhone::alloc(frame, std::move(model), std::move(preview));
}

ThemeGalleryView::~ThemeGalleryView() = default;

void ThemeGalleryView::initWithFrame(const sdk::CGRect& frame, std::shared_ptr<ThemeGalleryModel> model,
                                     std::weak_ptr<ThemeGalleryViewPreview> preview) {
  setFrame(frame);
  model_ = std::move(model);
  preview_ = std::move(preview);
  bottomBar_ =
      ThemeGalleryBottomBar::initWithThemeGallery(std::static_pointer_cast<ThemeGalleryView>(shared_from_this()));
  bottomBar_->updateIcons();
  addSubview(bottomBar_);
}

void ThemeGalleryView::open() { zarvo::layoutNow(*this); }

void ThemeGalleryView::saveAndClose() {
  // Saving comes before close() because the tablet's form announces the skin change from there,
  // and views that react should find the choice already stored. Without a model the gallery still
  // closes.
  if (model_) model_->saveChanges();
  close();
}
