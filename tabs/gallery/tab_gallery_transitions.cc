// The gallery's open and closed states and the transitions between them.
#include <algorithm>

#include "services/shell/notification.h"
#include "tabs/gallery/gallery_toggle_button.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/tabs.h"
#include "toolkit/categories/view_zarvo.h"

namespace {

// How long opening, closing onto the current card, closing onto another card and bringing
// a card to the front of the closed gallery take.
constexpr double kOpenDuration = 0.3;
constexpr double kCloseOnCurrentDuration = 0.3;
constexpr double kCloseOnOtherDuration = 0.4;
constexpr double kBringToFrontDuration = 0.8;
// The status bar follows the gallery's look in a short animation of its own.
constexpr double kStatusBarDuration = 0.15;
// The turn starts 0.05 seconds into the opening and takes 0.15, so it is over at 0.2, before the
// cards settle at 0.3.
constexpr double kStatusBarOpenDelay = 0.05;
// Closing, the status bar turns this long before the cards settle.
constexpr double kStatusBarCloseLead = 0.2;
// A new card rises from this far below.
constexpr double kNewCardDrop = 1000;

// May be null, so callers test the result before using it.
TabRootView* Root() { return TabHosts::rootView(); }

}  // namespace

Tabs::ContainerKind TabGallery::containerKind() {
  return {[](bool incognito) { return TabGallery::initWithIncognito(incognito); }, &GalleryToggleButton::create};
}

// --- States ---

void TabGallery::setGalleryControlsVisible(bool visible) {
  // Besides showing or hiding the controls this sets open_, so it also moves the gallery between
  // its states. open() calls it before its animation starts, while the closing transitions call it
  // in their completions.
  bottomBar_->setHidden(!visible);
  setTitleLabelHidden(!visible, false);
  tapRecognizer_->setEnabled(visible);
  open_ = visible;
  // A gallery that is not directly inside a Tabs has no toggle button to update, and the cast then
  // gives null.
  if (auto* tabs = dynamic_cast<Tabs*>(superview())) tabs->setToggleButtonHidden(!visible);
}

void TabGallery::updateMainViewControlsIncognitoValueFromTab(const GalleryTab& tab) {
  if (TabRootView* root = Root()) root->setBarsIncognito(tab.browser()->isIncognito());
}

// Leaves just the foreground card visible, and does nothing while the gallery is open, where the
// other cards must show. With no foreground tab the comparison fails for each card, so they are
// all hidden.
void TabGallery::hideInforegroundTabs() {
  if (open_) return;
  const std::shared_ptr<Tab> foreground = foregroundTab();
  for (const std::shared_ptr<GalleryTab>& card : cards()) card->setHidden(card != foreground);
}

// --- Animation steps ---

std::function<void()> TabGallery::openGalleryBlock() {
  // The block holds the gallery strongly, so the gallery lives as long as an animation that uses
  // it. shared_from_this() requires that the gallery is already owned by a shared_ptr; the blocks
  // below rely on the same.
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  return [self] {
    // The list is read when the block runs, not when it is made, so cards added or removed in
    // between are taken into account.
    const std::vector<std::shared_ptr<GalleryTab>> list = self->cards();
    for (size_t i = 0; i < list.size(); ++i) {
      self->setTabCenter(*list[i]);
      self->setTransformToTabByIndex(i, kCardStep, kOpenSpread);
    }
    self->scrollView_->setScrollEnabled(true);
  };
}

std::function<void()> TabGallery::closeGalleryBlock() {
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  return [self] {
    const std::vector<std::shared_ptr<GalleryTab>> list = self->cards();
    for (size_t i = 0; i < list.size(); ++i) {
      GalleryTab& card = *list[i];
      self->setTabCenter(card);
      // currentTab_ is also read when the block runs. The transitions therefore call setCurrentTab
      // before they start, or the wrong card would be brought to full size and lose its tilt.
      if (list[i] == self->currentTab_) {
        card.scaleToNormalSize();
        card.layer()->setTransform(sdk::CATransform3DIdentity);
      } else {
        self->setTransformToTabByIndex(i, kCardStep, kClosedSpread);
      }
    }
    self->scrollView_->setScrollEnabled(false);
  };
}

std::function<void()> TabGallery::switchToCurrentTabBlock() {
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  return [self] {
    self->scrollToCurrentTabAnimated(false);
    self->updateContentSize();
    self->updateTabs();
  };
}

std::function<void()> TabGallery::scrollToCurrentTabBlock() {
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  return [self] { self->scrollToCurrentTabAnimated(false); };
}

// The flag speaks of the main view's bars, which are the opposite of the gallery: false opens it
// and true closes it. Since open_ is set inside the animation block, isOpen() changes as the
// animation starts and not when it ends. The picture is dimmed only if a temporary one was
// prepared.
std::function<void()> TabGallery::mainViewBarsVisibilityBlock(bool visible) {
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  return [self, visible] {
    if (TabRootView* root = Root()) root->setBarsHidden(!visible);
    if (self->currentTab_ && self->currentTab_->temporarySnapshotForAnimation())
      self->currentTab_->temporarySnapshotForAnimation()->setDimAlpha(visible ? 0 : 1);
    self->open_ = !visible;
  };
}

// Changes just the dimming of one card's temporary picture. Here true means dark, the reverse of
// the flag in mainViewBarsVisibilityBlock. A null card or one without such a picture is skipped,
// which is what happens when animations are off.
std::function<void()> TabGallery::shadowVisibilityBlock(bool visible, std::shared_ptr<GalleryTab> tab) {
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  return [self, visible, tab] {
    if (tab && tab->temporarySnapshotForAnimation()) tab->temporarySnapshotForAnimation()->setDimAlpha(visible ? 1 : 0);
  };
}

std::function<void()> TabGallery::setAlphaBlock(double alpha, std::shared_ptr<GalleryTab> tab) {
  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  return [self, alpha, tab] {
    if (tab) tab->setAlpha(alpha);
  };
}

// Start and duration are fractions of the whole transition, not seconds, and the call has to be
// made inside the block of a keyframe animation.
void TabGallery::keyFrame(const std::function<void()>& step, double start, double duration) {
  sdk::View::addKeyframeWithRelativeStartTime(start, duration, step);
}

// Runs a transition as keyframes, or at once when animations are off. In that second case the
// steps run in list order, their times are ignored, and the completion has run before this
// returns. The order of the list therefore decides the final state: a step that closes the gallery
// has to stand after one that opens it.
void TabGallery::runTransition(double duration, unsigned options,
                               const std::vector<std::shared_ptr<GalleryTab>>& pictures, const std::vector<Step>& steps,
                               double statusBarDelay, std::function<void()> completion) {
  if (!animationsEnabled()) {
    for (const Step& step : steps) step.run();
    completion();
    return;
  }
  // The pictures must exist before the steps run, because the dimming steps look for them and skip
  // a card that has none. Null entries are allowed, for a gallery with no card yet.
  for (const std::shared_ptr<GalleryTab>& card : pictures)
    if (card) card->prepareTemporarySnapshotForAnimation();
  // The steps are copied into the block, as the caller's list is gone by the time the animation
  // ends. The completion ignores whether the animation finished, so touches are given back to the
  // gallery after an interrupted one too.
  sdk::View::animateKeyframesWithDuration(
      duration, 0, options,
      [steps] {
        for (const Step& step : steps) keyFrame(step.run, step.start, step.duration);
      },
      [completion](bool) { completion(); });
  // A negative delay means no separate turn of the status bar; the bring-to-front transition
  // passes -1 and updates it in its completion.
  if (statusBarDelay < 0) return;
  sdk::View::animateWithDuration(
      kStatusBarDuration, statusBarDelay, sdk::ViewAnimationOptionBeginFromCurrentState,
      [] {
        if (TabRootView* root = Root()) root->setNeedsStatusBarAppearanceUpdate();
      },
      nullptr);
}

// --- Transitions ---

void TabGallery::open() {
  zarvo::layoutNow(*this);
  // The gallery opens around the card whose page was in front. Without a foreground tab the cast
  // gives null, and the steps below allow for that.
  setCurrentTab(std::dynamic_pointer_cast<GalleryTab>(foregroundTab()));
  // The closing transitions leave cards hidden, so they have to be shown again before they can
  // spread out.
  for (const std::shared_ptr<GalleryTab>& card : cards()) card->setHidden(false);

  // Moving the offset from code would otherwise be handled as a scroll by the user. The flag stays
  // set until the completion, while the cards are still being placed. The card at index 1 puts the
  // offset at 40.
  ignoreScrollEvents_ = true;
  scrollView_->setContentOffset(sdk::CGPointMake(kCardStep * double(currentTabIndex()), 0));
  setUserInteractionEnabled(false);
  // This also shows the title, so hiding the title has to come after it. The completion brings the
  // title back once the cards rest.
  setGalleryControlsVisible(true);
  const std::shared_ptr<GalleryTab> current = currentTab_;
  if (current) current->setLandscape(rootLandscape());
  setTitleLabelHidden(true, false);
  if (current && current->browser()->isStartPage()) current->setActive(false);

  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  // The bar fades in with the cards; it shows at once without animation too, or it would
  // stay invisible.
  auto showBottomBar = [self] { self->bottomBar_->setAlpha(1); };
  runTransition(
      kOpenDuration,
      sdk::ViewKeyframeAnimationOptionAllowUserInteraction | sdk::ViewKeyframeAnimationOptionBeginFromCurrentState,
      {current}, {{mainViewBarsVisibilityBlock(false), 0, 1}, {openGalleryBlock(), 0, 1}, {showBottomBar, 0, 1}},
      kStatusBarOpenDelay, [self] {
        self->ignoreScrollEvents_ = false;
        // The page is replaced by its snapshot after the movement, while the animation itself used
        // the temporary picture.
        if (self->currentTab_) self->currentTab_->replaceWithSnapshot();
        self->setUserInteractionEnabled(true);
        if (TabRootView* root = Root()) root->setNeedsStatusBarAppearanceUpdate();
        self->setTitleLabelHidden(false);
      });
}

// Brings a tab to full size. A null tab, or the current one already at full size, is left alone,
// and that is also what ends the round trip when setForegroundTab calls back here. An open gallery
// closes onto the card; otherwise openInForegroundTab brings the card to the front.
void TabGallery::switchToTab(const std::shared_ptr<GalleryTab>& tab) {
  if (!tab || (tab == currentTab_ && !tab->isThumbnail())) return;
  if (!isOpenAndActive()) {
    openInForegroundTab(tab, true);
    return;
  }
  TabRootView* root = Root();
  if (root) root->setTitleBarLayoutForURL(tab->browser()->url());
  tab->browser()->setContentInset(TabHosts::contentInsetsFor(*tab->browser()));

  setUserInteractionEnabled(false);
  // Has to be worked out before setCurrentTab, after which the two would be equal. It picks 0.4
  // seconds instead of 0.3 and adds the scroll, which runs from 40 to 90 percent, that is from
  // 0.16 to 0.36 seconds.
  const bool other = tab != currentTab_;
  setCurrentTab(tab);
  tab->setActive(true);
  bottomBar_->setUserInteractionEnabled(false);
  if (tab->isLandscape() != rootLandscape()) tab->updateScreenOrientation();
  // setForegroundTab comes back to switchToTab unless this card is already the current one in an
  // open gallery, so it must follow setCurrentTab and precede the steps that clear open_.
  setForegroundTab(tab);

  const double duration = other ? kCloseOnOtherDuration : kCloseOnCurrentDuration;
  if (root) {
    root->setBottomBarUserInteractionEnabled(false);
    root->closeMainMenu();
  }
  updateMainViewControlsIncognitoValueFromTab(*tab);

  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  std::vector<Step> steps;
  // Closing onto another card scrolls to it once the cards have begun to settle.
  if (other) steps.push_back({scrollToCurrentTabBlock(), 0.4, 0.5});
  steps.push_back({closeGalleryBlock(), 0, 1});
  steps.push_back({mainViewBarsVisibilityBlock(true), 0, 1});
  steps.push_back({shadowVisibilityBlock(false, currentTab_), 0, 1});
  steps.push_back({[self] { self->bottomBar_->setAlpha(0); }, 0, 1});
  setTitleLabelHidden(true);

  // The status bar starts to turn 0.2 seconds before the end: at 0.1 when closing onto the current
  // card and at 0.2 when closing onto another.
  runTransition(duration, sdk::ViewKeyframeAnimationOptionLayoutSubviews, {tab}, steps, duration - kStatusBarCloseLead,
                [self, tab] {
                  self->setUserInteractionEnabled(true);
                  self->bottomBar_->setUserInteractionEnabled(true);
                  self->setGalleryControlsVisible(false);
                  tab->scaleToNormalSize();
                  // The live page comes back only after the movement, so that the temporary
                  // picture is what the user sees moving.
                  tab->restoreBrowser();
                  tab->browser()->setScrollsToTop(true);
                  TabRootView* root = Root();
                  if (root) root->setBottomBarUserInteractionEnabled(true);
                  if (auto* tabs = dynamic_cast<Tabs*>(self->superview())) tabs->setToggleButtonHidden(true);
                  if (root) root->setNeedsStatusBarAppearanceUpdate();
                  // Does nothing while open_ is set, so it comes after the controls were hidden.
                  // Hiding the other cards earlier would make them vanish in the middle of the
                  // animation.
                  self->hideInforegroundTabs();
                });
}

// Spreads the cards of a closed gallery for a moment and closes it again onto the given card.
// existing is false for a card that was just added, which then rises from below. The previous card
// may be null, as for the first tab.
void TabGallery::openInForegroundTab(const std::shared_ptr<GalleryTab>& tab, bool existing) {
  if (!tab) return;
  const std::shared_ptr<GalleryTab> previous = currentTab_;
  if (previous) previous->browser()->setScrollsToTop(false);
  TabRootView* root = Root();
  if (root) root->setActiveBrowser(tab->browser());

  if (existing) {
    if (tab->isLandscape() != rootLandscape()) tab->updateScreenOrientation();
  } else {
    // The drop is the left factor, so it applies before the card's own transform. The opening step
    // then sets the regular transform, and the change between the two is the rise.
    tab->layer()->setTransform(
        sdk::CATransform3DConcat(sdk::CATransform3DMakeTranslation(0, kNewCardDrop, 0), tab->layer()->transform()));
  }

  const std::shared_ptr<Tab> foreground = foregroundTab();
  // When setForegroundTab started this, the tab is already the foreground one and nothing is
  // posted. Otherwise observers hear of the change before the animation, while the old tab is
  // still in front.
  if (tab != foreground) {
    Notification::postNotification(ZARVO_kNotificationBrowserMetadataChanged,
                                   sdk::Value::withObject<TabContentHost>(tab->browser()));
    Notification::postNotification(ZARVO_kNotificationForegroundTabWillChange, ZARVO_kNewForegroundTab,
                                   sdk::Value::withObject<Tab>(tab), ZARVO_kOldForegroundTab,
                                   sdk::Value::withObject<Tab>(foreground));
  }

  setCurrentTab(tab);
  if (root) root->setBottomBarUserInteractionEnabled(false);
  setTitleLabelHidden(true, false);

  auto self = std::static_pointer_cast<TabGallery>(shared_from_this());
  // Over 0.8 seconds the cards spread until 0.26, the card left darkening with them. They close
  // from 0.4 on, the new card brightens from 0.48, and the scroll waits until 0.72. With
  // animations off, the closing step being last leaves the gallery closed.
  runTransition(kBringToFrontDuration, sdk::ViewKeyframeAnimationOptionBeginFromCurrentState, {previous, tab},
                {{openGalleryBlock(), 0, 0.33},
                 {shadowVisibilityBlock(true, previous), 0, 0.33},
                 {switchToCurrentTabBlock(), 0.9, 0.1},
                 {shadowVisibilityBlock(false, tab), 0.6, 0.4},
                 {closeGalleryBlock(), 0.5, 0.5}},
                -1, [self, previous, tab] {
                  if (previous) {
                    previous->replaceWithSnapshot();
                    // Comes before setForegroundTab, which shows the card in front, so a card that
                    // is both the previous and the new one ends up visible.
                    previous->setHidden(true);
                  }
                  // This calls switchToTab again with the same tab. The closing step has already
                  // made the card the current one at full size, so that call returns at once
                  // instead of starting a second transition.
                  self->setForegroundTab(tab);
                  tab->scaleToNormalSize();
                  tab->restoreBrowser();
                  TabRootView* root = Root();
                  if (root) root->setBottomBarUserInteractionEnabled(true);
                  self->setGalleryControlsVisible(false);
                  if (root) root->setNeedsStatusBarAppearanceUpdate();
                });
}

// Notes a card as being closed, which keeps cancelGallery from closing the gallery. A null tab or
// one not in the gallery is ignored, and a card is noted once however often this is called, so a
// single cancelClosingTab takes it out again.
void TabGallery::beginClosingTab(GalleryTab* tab) {
  std::optional<size_t> index = tab ? indexOfTab(tab) : std::nullopt;
  if (!index) return;
  std::shared_ptr<GalleryTab> card = cardAt(*index);
  if (std::find(tabsToClose_.begin(), tabsToClose_.end(), card) == tabsToClose_.end()) tabsToClose_.push_back(card);
}

void TabGallery::cancelClosingTab(GalleryTab* tab) {
  std::erase_if(tabsToClose_, [tab](const std::shared_ptr<GalleryTab>& card) { return card.get() == tab; });
}

// With no current card, switchToTab gets null and returns.
void TabGallery::cancelGallery() {
  if (tabsToClose_.empty()) switchToTab(currentTab_);
}

void TabGallery::setForegroundTab(std::shared_ptr<Tab> tab) {
  TabContainer::setForegroundTab(std::move(tab));
  // Read back from the container, because the argument was moved away. It is null when there is no
  // foreground tab.
  auto card = std::dynamic_pointer_cast<GalleryTab>(foregroundTab());
  if (card) card->setHidden(false);
  // Choosing the current card of an open gallery leaves the gallery open. In other cases the card
  // is brought to full size, and a null card ends in the first check of switchToTab.
  if (!(currentTab_ && currentTab_ == card && isOpenAndActive())) switchToTab(card);
}
