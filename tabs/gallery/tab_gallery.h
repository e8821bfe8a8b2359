// TabGallery: the phone's tab container. Every tab is a card (GalleryTab) on one
// horizontal scroll axis in a black full-screen view, tilted in perspective, with a title
// label naming the current card. One card step is 40 points of content offset; card i
// rests under the screen's centre at offset 40·i, and the scroll position in cards
// (offset / 40) places every card through one formula (setTransformToTabByIndex).
//
// Two states: closed, the foreground card at normal size showing its live page and the
// other cards hidden; open, every card a thumbnail showing its picture, with the gallery's
// controls (bottom bar, title label, tap recognizer, the private-tabs toggle of Tabs)
// shown. Every transition between them is built from a few animation steps (closures),
// played as keyframes of one animation, or at once and in the same order when animations
// are off; touches are held back on the gallery and the bars while one runs. What the
// gallery asks of the root view and its controller goes through TabHosts::rootView().
//
// Cards arrive by several roads (a new tab in front or in the background, a tab added to
// the open gallery, one from the saved session, one reopened from the recently closed
// list), close in batches, and keep their pictures cheap through two work queues.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sdk/foundation/run_loop.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/label.h"
#include "sdk/uikit/motion_effect.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "tabs/gallery/gallery_bottom_bar.h"
#include "tabs/gallery/gallery_tab.h"
#include "tabs/tab_container.h"
#include "tabs/tabs.h"

class TabGallery : public TabContainer, public sdk::ScrollViewDelegate, public GalleryTabOwner {
 public:
  // Points of content offset per card.
  static constexpr double kCardStep = 40;
  // The spread of the cards while the gallery is open, and beside a closed one.
  static constexpr double kOpenSpread = 40;
  static constexpr double kClosedSpread = 160;

  static std::shared_ptr<TabGallery> initWithIncognito(bool incognito);
  TabGallery();
  ~TabGallery() override;

  const char* className() const override { return "TabGallery"; }
  // "tab_gallery_private" for the private gallery, "tab_gallery" otherwise, set when made.

  // A card of the host over the root view's bounds, centred where the current card rests;
  // in no list.
  std::shared_ptr<Tab> newTabWithBrowser(std::shared_ptr<TabContentHost> browser) override;
  // 0 when empty, else one past the current card.
  size_t newTabIndex() const override;
  bool isOpen() const override { return open_; }
  // Open and not hidden (the gallery shown by Tabs).
  bool isOpenAndActive() const { return open_ && !isHidden(); }
  // Opens the gallery around the foreground card.
  void open() override;
  // The base's change, then the card is shown and, unless it is already current in the
  // open gallery, brought to the front.
  void setForegroundTab(std::shared_ptr<Tab> tab) override;
  // Shows or hides the gallery's controls; the gallery is open while they show.
  void setGalleryControlsVisible(bool visible);
  // Puts a card's view into the scroll view at that position of its subviews.
  void insertTab(const std::shared_ptr<GalleryTab>& tab, size_t index);

  void layoutSubviews() override;

  const std::shared_ptr<GalleryTab>& currentTab() const { return currentTab_; }
  void setCurrentTab(std::shared_ptr<GalleryTab> tab);
  // The current card's position; the last position without one.
  size_t currentTabIndex() const;

  // Places card `tab` (at `index` of the tabs) for the scroll position `position` (in
  // cards) with the spread; `scale` makes it a thumbnail first.
  void setTransformToTabByIndex(size_t index, double spread, GalleryTab& tab, double position, bool scale);
  void setTransformToTabByIndex(size_t index, double step, double spread);
  void setTabCenter(GalleryTab& tab);
  void updateTabs();
  void updateContentSize();
  void scrollToCurrentTabAnimated(bool animated);
  // The parallax shared by every card of both galleries.
  static const std::shared_ptr<sdk::MotionEffect>& parallaxEffect();
  // What Tabs is made of on the phone: galleries and the gallery's toggle button.
  static Tabs::ContainerKind containerKind();

  bool isTitleLabelHidden() const { return titleLabel_->alpha() == 0; }
  void setTitleLabelHidden(bool hidden) override { setTitleLabelHidden(hidden, animationsEnabled()); }
  void setTitleLabelHidden(bool hidden, bool animated);

  void onTap(sdk::GestureRecognizer* recognizer);
  // Visits the cards from `start` down to 0, then from start + 1 up, until `block` says
  // yes.
  void executeBlockOnAllTabsFromIndex(const std::function<bool(GalleryTab&)>& block, size_t start);
  bool tryTapTabAtIndex(size_t index, sdk::GestureRecognizer* recognizer);
  // --- Transitions ---

  // Closes the open gallery onto the card, or brings the card to the front of a closed
  // one; nothing for no card or for the current card at full size.
  void switchToTab(const std::shared_ptr<GalleryTab>& tab);
  // Brings the card to the front while the gallery is closed: an existing card, or a new
  // one that rises from below.
  void openInForegroundTab(const std::shared_ptr<GalleryTab>& tab, bool existing);
  // Leaves the open gallery onto the current card, unless a card is being closed.
  void cancelGallery();
  // The bars of the root view take the private or normal look of the card's page.
  void updateMainViewControlsIncognitoValueFromTab(const GalleryTab& tab);
  // While closed, every card but the foreground one is hidden.
  void hideInforegroundTabs();

  // The animation steps every transition is made of. Each closure keeps the gallery (and
  // the card it names) alive.
  std::function<void()> openGalleryBlock();
  std::function<void()> closeGalleryBlock();
  std::function<void()> switchToCurrentTabBlock();
  std::function<void()> scrollToCurrentTabBlock();
  std::function<void()> mainViewBarsVisibilityBlock(bool visible);
  std::function<void()> shadowVisibilityBlock(bool visible, std::shared_ptr<GalleryTab> tab);
  std::function<void()> setAlphaBlock(double alpha, std::shared_ptr<GalleryTab> tab);
  // Adds a step to the running keyframe animation; start and duration are fractions of
  // the whole.
  static void keyFrame(const std::function<void()>& step, double start, double duration);

  // --- Adding and reopening cards ---
  // Every add of the base ends in the add with an index; the card is inserted there and
  // presented as the gallery's state calls for: closing the open gallery onto it, sliding
  // in beside a closed gallery's foreground tab from the background, or in front.

  // Closes the main menu first.
  std::shared_ptr<Tab> addNewTab() override;
  using TabContainer::addNewTab;
  // Restoring: the card is neither made active nor animated, and no card is current.
  std::shared_ptr<Tab> addNewTabWithBrowserInBackgroundAtIndexRestoring(std::shared_ptr<TabContentHost> browser,
                                                                        bool inBackground, size_t index,
                                                                        bool restoring) override;
  // A new card while the gallery is open: it rises into the current place and the gallery
  // closes onto it.
  void addNewTab(const std::shared_ptr<GalleryTab>& card);
  // A card arriving behind the foreground tab of a closed gallery: it slides by and ends
  // hidden as a thumbnail with its picture; the foreground tab does not change.
  void openInBackgroundTab(const std::shared_ptr<GalleryTab>& card);
  // A card just restored from the recently closed list (the last of the gallery) fades in
  // as the current card of the open gallery.
  void reopenTab(const std::shared_ptr<GalleryTab>& card);
  // A card from the saved session: hidden with its picture; the gallery has no current
  // card until a foreground tab is chosen.
  void addTabFromSessionRestore(const std::shared_ptr<GalleryTab>& card);

  // --- Closing cards ---
  // A card whose closing began (a swipe, or closeTab) joins one batch; once no card of
  // the batch still moves, the batch fades out (0.2 s; at once when a card is already out
  // of sight), leaves with one count notification, and the nearest surviving card at or
  // before the closed current one becomes current (else the nearest after it). An
  // emptied normal gallery gets one new tab, an emptied private one none.

  void closeTab(const std::shared_ptr<Tab>& tab) override;
  void beginClosingTab(GalleryTab* tab) override;
  void cancelClosingTab(GalleryTab* tab) override;
  void endClosing(GalleryTab* tab) override;
  void closeMultipleTabs();
  using TabContainer::closeMultipleTabs;
  // Every card flies off to the left in 0.5 s, then all close.
  void closeAllTabs() override;
  const std::vector<std::shared_ptr<GalleryTab>>& tabsToClose() const { return tabsToClose_; }

  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;
  void scrollViewWillEndDragging(sdk::ScrollView* scrollView, sdk::CGPoint velocity,
                                 sdk::CGPoint* targetContentOffset) override;
  void scrollViewDidEndDragging(sdk::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) override;

  // --- Snapshot queues and memory warnings ---
  // Pictures of cards near the screen come back from their files, nearest first; those of
  // cards far away go to their files, farthest first; one card of each queue per pass of
  // the main run loop. Private cards' pictures never go to disk.

  // Within 2 cards of the position in portrait, 3 in landscape.
  bool isTabOnScreenByIndex(float index, float currentTabIndex) const;
  // More than 10 cards away.
  static bool isTabIsFarFarAwayFromScreen(float index, float currentTabIndex);
  // The cards, in order, not on screen around the current card.
  std::vector<std::shared_ptr<GalleryTab>> offScreenTabs() const;
  // The card of the list farthest from (or nearest to) the current card, the earlier of
  // two at the same distance; with nonUnloadedOnly only cards whose picture is in memory.
  // A card no longer in the gallery counts as farther than any card of it. A farthest
  // search never answers the current card; null when nothing qualifies.
  std::shared_ptr<GalleryTab> getFarthestFromCurrentTabFrom(bool farthest,
                                                            const std::vector<std::shared_ptr<GalleryTab>>& cards,
                                                            bool nonUnloadedOnly) const;
  // Arms a pass on a 0-second timer while a queue holds cards; else clears the timer.
  void scheduleNextQueueProcessingIteration();
  void processTabQueues();
  // At most 20 pictures, of the off-screen cards while the gallery is open and shown.
  void didReceiveMemoryWarning();
  // Every picture but the current card's.
  void didReceiveHeavyMemoryWarning();
  // Up to `limit` pictures of the cards, farthest first; each card but the foreground tab
  // is suspended.
  void unloadSnapshotsForTabsLimit(const std::vector<std::shared_ptr<GalleryTab>>& cards, size_t limit);
  const std::vector<std::shared_ptr<GalleryTab>>& tabImageReloadQueue() const { return tabImageReloadQueue_; }
  const std::vector<std::shared_ptr<GalleryTab>>& tabImageSaveToDiskQueue() const { return tabImageSaveToDiskQueue_; }
  bool isQueueProcessingPending() const { return queueProcessingTimer_ != nullptr; }

  const std::shared_ptr<sdk::ScrollView>& scrollView() const { return scrollView_; }
  const std::shared_ptr<sdk::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<GalleryBottomBar>& bottomBar() const { return bottomBar_; }
  const std::shared_ptr<sdk::TapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }

 private:
  void init();
  std::shared_ptr<GalleryTab> cardAt(size_t index) const;
  // The card index nearest to an offset, within the cards.
  size_t clampedIndex(double offsetX) const;
  std::string titleOf(const GalleryTab* tab) const;
  bool rootLandscape() const;
  // One step of a transition: played from `start` for `duration` (fractions).
  struct Step {
    std::function<void()> run;
    double start, duration;
  };
  // Plays the steps as keyframes of one animation after preparing the cards' temporary
  // pictures, followed by the status bar's update `statusBarDelay` seconds in (none when
  // negative); with animations off, runs the steps in order and then the completion.
  void runTransition(double duration, unsigned options, const std::vector<std::shared_ptr<GalleryTab>>& pictures,
                     const std::vector<Step>& steps, double statusBarDelay, std::function<void()> completion);
  std::vector<std::shared_ptr<GalleryTab>> cards() const;
  // A card just placed for `position` joins the queues its distance calls for.
  void enqueueSnapshotWork(const std::shared_ptr<GalleryTab>& card, size_t index, double position);
  // A closed card leaves both queues.
  void dropFromQueues(const GalleryTab* card);
  // The batch leaves: the foreground and current cards are settled, the cards closed.
  void carryOutClosing(const std::vector<std::shared_ptr<GalleryTab>>& batch);
  // Closes the cards through the base and takes them out of the view tree and the queues.
  void removeCards(const std::vector<std::shared_ptr<GalleryTab>>& cards);

  std::shared_ptr<GalleryBottomBar> bottomBar_;
  std::shared_ptr<sdk::ScrollView> scrollView_;
  std::shared_ptr<sdk::Label> titleLabel_;
  bool ignoreScrollEvents_ = false;
  bool open_ = false;
  std::shared_ptr<sdk::TapGestureRecognizer> tapRecognizer_;
  bool ignoreTitleUpdate_ = false;
  std::shared_ptr<GalleryTab> currentTab_;
  std::vector<std::shared_ptr<GalleryTab>> tabsToClose_;
  std::vector<std::shared_ptr<GalleryTab>> tabImageReloadQueue_;
  std::vector<std::shared_ptr<GalleryTab>> tabImageSaveToDiskQueue_;
  std::shared_ptr<sdk::Timer> queueProcessingTimer_;
};
