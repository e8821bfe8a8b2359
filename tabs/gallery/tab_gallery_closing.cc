// Closing cards: every card whose closing has begun waits in one batch until no card of
// it still moves; then the batch fades out and leaves together, and the gallery settles
// on the nearest surviving card. Closing every card flies them all off to the left.
#include <algorithm>
#include <vector>

#include "sdk/uikit/view.h"
#include "tabs/gallery/tab_gallery.h"

namespace {

using CardList = std::vector<std::shared_ptr<GalleryTab>>;

constexpr double kCloseFadeDuration = 0.2;
constexpr double kSettleDuration = 0.2;
constexpr double kCloseAllDuration = 0.5;
constexpr double kCloseAllAngle = -1.5707964;  // -90 degrees, about (0, 1, 1)
constexpr double kCloseAllShiftX = -6000;
constexpr double kCloseAllShiftY = 100;
constexpr double kCloseAllScale = 0.7;

bool Holds(const CardList& list, const Tab* tab) {
  return tab && std::any_of(list.begin(), list.end(), [tab](const auto& card) { return card.get() == tab; });
}

}  // namespace

void TabGallery::closeTab(const std::shared_ptr<Tab>& tab) {
  auto card = std::dynamic_pointer_cast<GalleryTab>(tab);
  if (!card || !indexOfTab(card.get())) {
    TabContainer::closeTab(tab);  // logs the stranger and ignores it
    return;
  }
  if (!Holds(tabsToClose_, card.get())) tabsToClose_.push_back(card);
  closeMultipleTabs();
}

void TabGallery::endClosing(GalleryTab*) {
  // The last card of overlapping swipes to come to rest carries the whole batch out.
  if (std::none_of(tabsToClose_.begin(), tabsToClose_.end(), [](const auto& card) { return card->isClosing(); }))
    closeMultipleTabs();
}

void TabGallery::closeMultipleTabs() {
  const CardList batch = std::exchange(tabsToClose_, {});
  if (batch.empty()) return;
  // A card flicked fully out of sight has nothing left to fade.
  const bool gone = std::any_of(batch.begin(), batch.end(), [](const auto& card) { return card->alpha() == 0; });
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  auto fade = [self, batch] {
    if (Holds(batch, self->currentTab().get())) self->setTitleLabelHidden(true, false);
    for (const auto& card : batch) card->setAlpha(0);
  };
  auto carryOut = [self, batch](bool) { self->carryOutClosing(batch); };
  if (animationsEnabled()) {
    sdk::View::animateWithDuration(gone ? 0 : kCloseFadeDuration, fade, carryOut);
  } else {
    fade();
    carryOut(true);
  }
}

void TabGallery::carryOutClosing(const std::vector<std::shared_ptr<GalleryTab>>& batch) {
  if (Holds(batch, foregroundTab().get())) setForegroundTab(nullptr);
  ignoreScrollEvents_ = true;
  const size_t idx = currentTabIndex();
  scrollToCurrentTabAnimated(false);
  if (Holds(batch, currentTab().get())) {
    setCurrentTab(nullptr);
    // The nearest surviving card at or before the closed one, else the nearest after it.
    executeBlockOnAllTabsFromIndex(
        [this, &batch](GalleryTab& card) {
          if (Holds(batch, &card)) return false;
          setCurrentTab(std::static_pointer_cast<GalleryTab>(card.sharedTab()));
          return true;
        },
        idx);
  }
  removeCards(batch);
  if (!currentTab()) {
    ignoreScrollEvents_ = false;
    // The private gallery stays empty (Tabs turns back to the normal one); so does a
    // gallery that still holds cards but had no current one.
    if (tabStore()->empty() && !isIncognito()) addNewTab();
    return;
  }
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  runTransition(kSettleDuration, sdk::ViewKeyframeAnimationOptionLayoutSubviews, {}, {{switchToCurrentTabBlock(), 0, 1}},
                -1, [self] {
                  self->scrollToCurrentTabAnimated(false);
                  self->updateTabs();
                  self->ignoreScrollEvents_ = false;
                  self->setTitleLabelHidden(false);
                  if (self->currentTab_) self->currentTab_->setHidden(false);
                  // Behind a closed gallery the page in front was closed: the new current
                  // card comes to the front, or no page would show.
                  if (!self->isOpen() && !self->foregroundTab()) self->setForegroundTab(self->currentTab_);
                });
  if (TabRootView* root = TabHosts::rootView()) root->setNeedsStatusBarAppearanceUpdate();
}

void TabGallery::removeCards(const std::vector<std::shared_ptr<GalleryTab>>& cards) {
  TabList closing;
  for (const auto& card : cards) {
    // Nothing reads or writes a closed card's picture file any more.
    dropFromQueues(card.get());
    closing.push_back(card);
  }
  TabContainer::closeMultipleTabs(closing);  // takes the cards out of the view tree too
}

void TabGallery::closeAllTabs() {
  setTitleLabelHidden(true, false);
  std::vector<Step> flyOff;
  for (const std::shared_ptr<GalleryTab>& card : cards()) {
    flyOff.push_back({[card] {
                        card->setAlpha(0);
                        sdk::CATransform3D t = card->layer()->transform();
                        t = sdk::CATransform3DConcat(sdk::CATransform3DMakeRotation(kCloseAllAngle, 0, 1, 1), t);
                        t = sdk::CATransform3DConcat(
                            sdk::CATransform3DMakeTranslation(kCloseAllShiftX, kCloseAllShiftY, 0), t);
                        card->layer()->setTransform(
                            sdk::CATransform3DScale(t, kCloseAllScale, kCloseAllScale, kCloseAllScale));
                      },
                      0, 1});
  }
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  runTransition(kCloseAllDuration, sdk::ViewAnimationOptionCurveEaseIn, {}, flyOff, -1, [self] {
    const CardList all = self->cards();
    self->tabsToClose_.clear();
    // A closed tab never stays in front.
    if (Holds(all, self->foregroundTab().get())) self->setForegroundTab(nullptr);
    self->removeCards(all);
    self->setCurrentTab(nullptr);
    if (!self->isIncognito()) self->addNewTab();
  });
}
