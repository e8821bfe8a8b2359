/*
 * Builds the gallery's bottom bar and keeps its middle button in step with the number of tabs. The
 * bar is first made as a shared object, then filled with buttons, a tab-count observer and, for a
 * normal gallery, a long press. Taps reach the gallery or the bar through weak pointers. The
 * new-tab and limit buttons share one place and are swapped by fading, driven by count
 * notifications and, after a rotation, by the live count. The limit button takes none of the base
 * class's three slots, so its layout and its fade before a rotation are handled separately.
 */
#include "tabs/gallery/gallery_bottom_bar.h"

#include <string>

#include "runtime/device/nvx_localization.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/image.h"
#include "services/shell/notification.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/recently_closed_tabs_popup.h"
#include "tabs/tab_limit.h"
#include "tabs/tabs.h"
#include "tabs/tabs_menu.h"
#include "toolkit/categories/control_zarvo.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/popups/popup_view.h"
#include "toolkit/root/root_view.h"
#include "toolkit/themes/skin.h"

namespace {

std::shared_ptr<sdk::Image> Skinned(const char* name) { return sdk::Image::imageNamed(name); }

}  // namespace

std::shared_ptr<GalleryBottomBar> GalleryBottomBar::initWithGallery(const std::shared_ptr<TabGallery>& gallery) {
  auto bar = std::make_shared<GalleryBottomBar>();
  bar->build(gallery);
  return bar;
}

GalleryBottomBar::GalleryBottomBar() : ThreeButtonBottomBar(sdk::CGRectZero) {}

// The observer added in build captures a raw this, so it has to be removed before the bar is gone.
GalleryBottomBar::~GalleryBottomBar() { Notification::removeObserver(this, ZARVO_kNotificationNumberOfTabsChanged); }

// The buttons' targets need the bar's shared pointer: they are made after construction.
void GalleryBottomBar::build(const std::shared_ptr<TabGallery>& gallery) {
  gallery_ = gallery;
  setAdjustButtonsHeight(true);

  // This button stays disabled, so its colour and title are set for the disabled state. It starts
  // transparent because the new-tab button is the one showing.
  ninjaButton_ = addButtonWithTitle("");
  ninjaButton_->setTitleColorForState(sdk::Color::darkGrayColor(), sdk::ControlStateDisabled);
  ninjaButton_->titleLabel()->setFont(Skin::current()->toolbarNinjaFont());
  ninjaButton_->setEnabled(false);
  ninjaButton_->setAlpha(0);

  // The gallery owns the bar, the bar its buttons, and the buttons these closures; a strong
  // capture of either pointer would close a cycle that is never released.
  std::weak_ptr<GalleryBottomBar> weak = std::static_pointer_cast<GalleryBottomBar>(shared_from_this());
  std::weak_ptr<TabGallery> owner = gallery;

  auto add = addButtonWithTitleImageContentMode("", sdk::EdgeInsetsMake(0, 7, 0, 7), sdk::ViewContentMode::Center);
  zarvo::addTapTarget(*add, this, [owner](sdk::Control*) {
    if (auto gallery = owner.lock()) gallery->addNewTab();
  });
  add->setAccessibilityLabel(Localized("IDS_NEW_TAB_BUTTON"));

  auto done = addButtonWithTitleTitleContentMode(Localized("IDS_DONE_BUTTON"), sdk::EdgeInsetsMake(0, 5, 0, 0),
                                                 sdk::ViewContentMode::Right);
  zarvo::addTapTarget(*done, this, [owner](sdk::Control*) {
    if (auto gallery = owner.lock()) gallery->cancelGallery();
  });
  done->setAccessibilityHint(Localized("IDS_TOOLTIP_HINT_TABS_CLOSE"));

  auto menu = addButtonWithTitleImageContentMode("", sdk::EdgeInsetsMake(0, 0, 0, 10), sdk::ViewContentMode::Left);
  zarvo::addTapTarget(*menu, this, [weak](sdk::Control*) {
    if (auto bar = weak.lock()) bar->toggleMenu();
  });
  menu->setAccessibilityLabel(Localized("IDS_TOOLTIP_TABS_MENU"));
  menu->setAccessibilityHint(Localized("IDS_TOOLTIP_HINT_TABS_MENU_SHOW"));

  setCenterButton(add);
  setRightButton(done);
  setLeftButton(menu);

  Notification::addObserver(
      this, [this](const sdk::Notification& notification) { tabCountChanged(notification); },
      ZARVO_kNotificationNumberOfTabsChanged);

  if (gallery && !gallery->isIncognito()) {
    longPress_ = std::make_shared<sdk::LongPressGestureRecognizer>();
    // Cancelling the touch keeps the button from taking the lifted finger as a tap, which would
    // add a tab besides opening the popup.
    longPress_->setCancelsTouchesInView(true);
    longPress_->addTarget(this, [weak](sdk::GestureRecognizer* recognizer) {
      if (auto bar = weak.lock()) bar->showRecentlyClosedTabsPopup(recognizer);
    });
    add->addGestureRecognizer(longPress_);
  }
}

void GalleryBottomBar::updateIcons() {
  ninjaButton_->setImageForState(Skinned("skin/tabs/ninja"), sdk::ControlStateNormal);
  addButton()->setImageForState(Skinned("skin/tabs/add"), sdk::ControlStateNormal);
  menuButton()->setImageForState(Skinned("skin/tabs/menu"), sdk::ControlStateNormal);
}

void GalleryBottomBar::layoutSubviews() {
  // The base layout comes first because the code below reads the frames of the done and new-tab
  // buttons.
  ThreeButtonBottomBar::layoutSubviews();
  sdk::Button& ninja = *ninjaButton_;
  const double doneX = zarvo::frameX(*doneButton());
  // ninjaMaxX_ starts at 0, so the first layout that puts the done button anywhere else also gives
  // the limit button its first title.
  if (doneX != ninjaMaxX_) {
    ninja.setTitleForState(Localized("IDS_FIGHT_THE_TABS"), sdk::ControlStateDisabled);
    ninjaMaxX_ = doneX;
  }
  ninja.sizeToFit();
  double width = zarvo::frameWidth(ninja) + zarvo::frameWidth(*ninja.imageView());
  const double middle = sdk::CGRectGetMidX(addButton()->frame());
  // Centred on the new-tab button, a titled limit button would reach the done button.
  if (ninjaMaxX_ <= middle + width / 2) {
    // Touching counts as reaching: with the middle at 100 and a width of 120 the right edge is at
    // 160, so a done button at 160 already costs the title. The button is fitted again because its
    // width has changed.
    ninja.setTitleForState("", sdk::ControlStateDisabled);
    ninja.sizeToFit();
    width = zarvo::frameWidth(ninja);
  }
  const sdk::CGRect add = addButton()->frame();
  ninja.setFrame(sdk::CGRectMake(zarvo::alignToPixels(middle - width / 2), add.origin.y, width, add.size.height));
}

void GalleryBottomBar::tabCountChanged(const sdk::Notification& notification) {
  if (!notification.object().isNumber()) return;
  const int64_t count = notification.object().integerValue();
  // The alpha checks make repeated counts harmless: going from the limit to one above it finds the
  // new-tab button already transparent and starts no second fade. While a rotation has both
  // buttons transparent, neither branch runs and didRotate settles which one returns.
  if (count >= int64_t(kTabLimit) && addButton()->alpha() > 0) {
    zarvo::fadeOut(*addButton());
    zarvo::fadeIn(*ninjaButton_);
  } else if (count < int64_t(kTabLimit) && ninjaButton_->alpha() > 0) {
    zarvo::fadeOut(*ninjaButton_);
    zarvo::fadeIn(*addButton());
  }
}

void GalleryBottomBar::willRotate() {
  ThreeButtonBottomBar::willRotate();
  zarvo::fadeOut(*ninjaButton_);
}

void GalleryBottomBar::didRotate() {
  // After willRotate both buttons are transparent, so alpha no longer tells which was showing; the
  // live number of tabs decides, with the same boundary as tabCountChanged.
  if (Tabs::instance()->tabs().size() < kTabLimit)
    zarvo::fadeIn(*addButton());
  else
    zarvo::fadeIn(*ninjaButton_);
  zarvo::fadeIn(*menuButton());
  zarvo::fadeIn(*doneButton());
}

void GalleryBottomBar::toggleMenu() { openTabsMenu(); }

void GalleryBottomBar::showRecentlyClosedTabsPopup(sdk::GestureRecognizer* recognizer) {
  // The recognizer calls its target for later states of the same press too; only the first may
  // open a popup.
  if (!recognizer || recognizer->state() != sdk::GestureRecognizerState::Began) return;
  std::shared_ptr<TabGallery> gallery = gallery_.lock();
  if (!gallery) return;
  // The popup's callback runs when the user chooses, by which time the gallery may be gone, so it
  // is locked again there.
  std::weak_ptr<TabGallery> owner = gallery;
  auto popup = RecentlyClosedTabsPopup::initWithRecentlyClosedTabs(
      *gallery->recentlyClosed(),
      [owner](const std::shared_ptr<TabState>& state) {
        std::shared_ptr<TabGallery> gallery = owner.lock();
        if (!gallery) return;
        // A restore that yields no gallery card gives null here, and nothing is reopened.
        auto card = std::dynamic_pointer_cast<GalleryTab>(gallery->restoreRecentlyClosedTab(state, true));
        if (card) gallery->reopenTab(card);
      },
      RecentlyClosedTabsPopupStyle_iPhone());
  zarvo::RootView* root = zarvo::RootView::instance();
  // Without a root view the popup opens as in portrait.
  const bool landscape = root && root->isLandscape();
  popup->openPointingAtView(addButton().get(), landscape ? zarvo::kPopupArrowDown : zarvo::kPopupArrowNone,
                            zarvo::kPopupAlignCenter);
}
