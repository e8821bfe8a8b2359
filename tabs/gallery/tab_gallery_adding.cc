// Every road by which a card enters the gallery: a new tab in the foreground or in the
// background of a closed gallery, a new tab while the gallery is open, a tab from the
// saved session and a recently closed tab reopened from the bottom bar.
#include <algorithm>
#include <vector>

#include "sdk/uikit/view.h"
#include "services/shell/notification.h"
#include "tabs/gallery/tab_gallery.h"

namespace {

// A card added to the open gallery rises from this far below its place.
constexpr double kRiseDistance = 500;
constexpr double kAddDuration = 0.8;
constexpr double kBackgroundDuration = 0.7;
constexpr double kReopenDuration = 0.8;
// A card arriving in the background of a closed gallery: the full-screen tab tilts back
// with this spread, the new card slides off to the right with the other.
constexpr double kTiltBackSpread = 200;
constexpr double kSlideOffSpread = 240;
// The status bar turns this far into a new card's arrival.
constexpr double kAddStatusBarDelay = 0.55;

}  // namespace

std::shared_ptr<Tab> TabGallery::addNewTab() {
  // The new tab comes to the front: a main menu left open over the old one goes.
  if (TabRootView* root = TabHosts::rootView()) root->closeMainMenu();
  return TabContainer::addNewTab();
}

std::shared_ptr<Tab> TabGallery::addNewTabWithBrowserInBackgroundAtIndexRestoring(
    std::shared_ptr<TabContentHost> browser, bool inBackground, size_t index, bool restoring) {
  if (!browser) return nullptr;
  browser->setContentInset(TabHosts::contentInsetsFor(*browser));
  auto card = std::dynamic_pointer_cast<GalleryTab>(newTabWithBrowser(std::move(browser)));
  if (!card) return nullptr;
  TabList& list = *tabStore();
  index = std::min(index, list.size());
  list.insert(list.begin() + ptrdiff_t(index), card);
  // The count of both containers, as every other road posts it: the toolbar's tab button
  // and the bottom bar's limit read it as the total.
  Notification::postNotification(ZARVO_kNotificationNumberOfTabsChanged, sdk::Value(int64_t(totalTabCount())));
  insertTab(card, index);
  if (restoring) {
    addTabFromSessionRestore(card);
    return card;
  }
  card->setActive(true);
  setTransformToTabByIndex(index, kOpenSpread, *card, double(currentTabIndex()), true);
  if (isOpen())
    addNewTab(card);
  else if (inBackground)
    openInBackgroundTab(card);
  else
    openInForegroundTab(card, false);
  return card;
}

void TabGallery::addNewTab(const std::shared_ptr<GalleryTab>& card) {
  if (std::shared_ptr<Tab> front = foregroundTab(); front && front->browser()->isStartPage()) front->setActive(false);
  updateMainViewControlsIncognitoValueFromTab(*card);
  // The card rises into the current card's place from below.
  const size_t position = currentTabIndex();
  setTransformToTabByIndex(position, kOpenSpread, *card, double(position), true);
  card->layer()->setTransform(
      sdk::CATransform3DConcat(sdk::CATransform3DMakeTranslation(0, kRiseDistance, 0), card->layer()->transform()));
  bottomBar_->setUserInteractionEnabled(false);
  setCurrentTab(card);
  if (!isOpenAndActive()) {
    if (auto front = std::dynamic_pointer_cast<GalleryTab>(foregroundTab())) {
      front->browser()->setScrollsToTop(false);
      front->scaleToThumbnailSize();
      front->replaceWithSnapshot();
    }
  }
  setForegroundTab(card);
  setTitleLabelHidden(true);
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  runTransition(kAddDuration, sdk::ViewKeyframeAnimationOptionBeginFromCurrentState, {card},
                {{switchToCurrentTabBlock(), 0, 0.5},
                 {mainViewBarsVisibilityBlock(true), 0.5, 0.5},
                 {shadowVisibilityBlock(false, card), 0.5, 0.5},
                 {closeGalleryBlock(), 0.5, 0.5}},
                kAddStatusBarDelay, [self, card] {
                  card->restoreBrowser();
                  self->bottomBar_->setUserInteractionEnabled(true);
                  card->browser()->setScrollsToTop(true);
                  self->open_ = false;
                  self->setGalleryControlsVisible(false);
                  if (TabRootView* root = TabHosts::rootView()) root->setNeedsStatusBarAppearanceUpdate();
                  self->hideInforegroundTabs();
                  self->setTitleLabelHidden(false);
                });
}

void TabGallery::openInBackgroundTab(const std::shared_ptr<GalleryTab>& card) {
  bottomBar_->setUserInteractionEnabled(false);
  if (TabRootView* root = TabHosts::rootView()) root->setBottomBarUserInteractionEnabled(false);
  const size_t i = indexOfTab(card.get()).value_or(0);
  const size_t position = currentTabIndex();
  setTransformToTabByIndex(i, kOpenSpread, *card, double(position), false);
  card->scaleToNormalSize();
  card->setDarkGradientAlpha(0);
  card->setAlpha(0);
  setTitleLabelHidden(true, false);
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  const std::shared_ptr<GalleryTab> current = currentTab_;
  // The full-screen tab tilts back in place, the new card appears beside it and slides
  // off to the right, and the tab straightens again.
  auto tiltBack = [self, current, position] {
    if (current) self->setTransformToTabByIndex(position, kTiltBackSpread, *current, double(position), false);
  };
  auto appear = [self, card] {
    self->updateContentSize();
    card->setAlpha(1);
  };
  auto slideOff = [self, card, i, position] {
    self->setTransformToTabByIndex(i, kSlideOffSpread, *card, double(position), false);
  };
  auto straighten = [self] {
    if (std::shared_ptr<Tab> front = self->foregroundTab()) front->layer()->setTransform(sdk::CATransform3DIdentity);
  };
  runTransition(kBackgroundDuration, sdk::ViewKeyframeAnimationOptionBeginFromCurrentState, {card},
                {{tiltBack, 0, 0.35},
                 {shadowVisibilityBlock(true, current), 0, 0.35},
                 {appear, 0.3, 0.3},
                 {slideOff, 0.6, 0.4},
                 {straighten, 0.65, 0.35},
                 {shadowVisibilityBlock(false, current), 0.65, 0.35}},
                -1, [self, card] {
                  card->scaleToThumbnailSize();
                  card->replaceWithSnapshot();
                  card->setHidden(true);
                  self->bottomBar_->setUserInteractionEnabled(true);
                  if (TabRootView* root = TabHosts::rootView()) root->setBottomBarUserInteractionEnabled(true);
                });
}

void TabGallery::reopenTab(const std::shared_ptr<GalleryTab>& card) {
  card->setAlpha(0);
  card->setFrame(TabHosts::rootBounds());
  // Its view goes beside the current card's; its place among the cards is the end, where
  // the restore put it.
  insertTab(card, newTabIndex());
  card->reset();
  bottomBar_->setUserInteractionEnabled(false);
  setCurrentTab(card);
  setTitleLabelHidden(true, false);
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  runTransition(kReopenDuration, sdk::ViewKeyframeAnimationOptionBeginFromCurrentState, {},
                {{switchToCurrentTabBlock(), 0, 0.5}, {setAlphaBlock(1, card), 0.1, 0.5}}, -1, [self] {
                  self->bottomBar_->setUserInteractionEnabled(true);
                  self->setTitleLabelHidden(false);
                });
}

void TabGallery::addTabFromSessionRestore(const std::shared_ptr<GalleryTab>& card) {
  card->setHidden(true);
  setCurrentTab(nullptr);
  updateTabs();
  card->replaceWithSnapshot();
}
