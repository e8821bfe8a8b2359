// StartPageView: the start page, a horizontal pager of three pages: the browsing history
// (page 0), Speed Dial (page 1) and the news (page 2). One start page serves the whole
// process: every tab whose content is the start page shows this view, and the tab's content
// host loads the tab's StartPagePoint into it, which restores that tab's page, page offsets,
// lock and highlight; saving writes them back.
//
// Behind the pages lies the skin's background (a picture centred, tiled or stretched, or
// under three parallax layers that drift at 0.25, 1/3 and 0.5 of the pager's movement); on
// the tablet a bar of page buttons runs across the top, on the phone the title bar shows
// the shared section row (StartPageButtons_iPhone). While the user drags, the bar follows
// the fractional position, ZARVO_kNotificationStartPageMayChange names the neighbouring
// page once the pager has moved more than 0.1 of a page towards it, and
// ZARVO_kNotificationStartPageChanged the new page once it is past half-way;
// ZARVO_kNotificationStartPageDidStopPanning follows when the pager comes to rest. A page
// change to a page at its top (within 20 points) expands the title bar.
//
// The page on screen is watched as it scrolls up and down: moving down more than 20 points
// collapses the title bar once the content has left its top, moving back up expands it
// within 20 points of the top, a pull beyond the top on the phone focuses the address field,
// and on the tablet a thin strip shows where content has scrolled under the bar of page
// buttons. Locked, the start page is dimmed with only a snapshot of the highlighted item
// lit, and takes no touches.
//
// During an interface rotation (between ZARVO_kNotificationWillRotate and
// ZARVO_kNotificationDidRotate) pager movements are not taken as page changes, and frame
// changes keep the pager's offset.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "browser/content/content_host_services.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"
#include "startpage/page/start_page.h"
#include "titlebar/rows/start_page_buttons.h"
#include "toolkit/categories/view_zarvo.h"

class ParallaxView;

class StartPageView : public sdk::View,
                      public zarvo::ViewHooks,
                      public sdk::ScrollViewDelegate,
                      public zarvo::InternalPageViewer,
                      public zarvo::StartPageHost {
 public:
  static constexpr int kHistoryPage = 0;
  static constexpr int kSpeedDialPage = 1;
  static constexpr int kNewsPage = 2;
  static constexpr int kPageCount = 3;
  // A page whose scroll view is this close to its top counts as at its top.
  static constexpr sdk::CGFloat kTopSlack = 20;
  // How far towards a neighbour the pager moves before that page may come.
  static constexpr double kMayChangeFraction = 0.1;
  static constexpr double kHeaderFadeDuration = 0.3;
  static constexpr sdk::CGFloat kTabletBarRequestedHeight = 50;
  static constexpr sdk::CGFloat kLockoutAlpha = 0.2;
  static constexpr float kParallaxSpeeds[3] = {0.25f, 1.0f / 3.0f, 0.5f};
  // Scrolling down further than this (in one direction) may collapse the title bar.
  static constexpr sdk::CGFloat kCollapseTravel = 20;
  // How far the content must have left its top for a collapse; the phone collapses early.
  static constexpr sdk::CGFloat kCollapseDistance = 15;
  static constexpr sdk::CGFloat kPhoneCollapseDistance = 5;
  // Moving up expands the title bar only this close to the top.
  static constexpr sdk::CGFloat kExpandDistance = 20;
  // A pull beyond the top that begins a search, and the one below which it ends again.
  static constexpr sdk::CGFloat kPullToSearchBegin = 25;
  static constexpr sdk::CGFloat kPullToSearchEnd = 20;

  // The start page with its background, pager, page-cut strip, lockout and, on the tablet,
  // its bar; the pages come with setPages.
  static std::shared_ptr<StartPageView> make(const sdk::CGRect& frame);
  explicit StartPageView(const sdk::CGRect& frame);
  ~StartPageView() override;

  const char* className() const override { return "StartPageView"; }

  // The root view and controller, held weakly: the title bar and the insets under it.
  void setRoot(std::weak_ptr<zarvo::StartPageRoot> root) { root_ = std::move(root); }

  // --- Pages ---
  // Appends a view adopting zarvo::StartPage to the pager.
  void addPage(std::shared_ptr<sdk::View> page);
  // The three pages in order, then the bar: the tablet's own, or the phone's shared row.
  void setPages(std::shared_ptr<sdk::View> history, std::shared_ptr<sdk::View> favorites,
                std::shared_ptr<sdk::View> news);
  const std::vector<std::shared_ptr<sdk::View>>& pages() const { return pages_; }
  zarvo::StartPage* page(int index) const;
  // A different bar gets one button per page, each tagged with its page and sending
  // buttonTapped; then the bar's position becomes the active page.
  void setButtons(std::shared_ptr<StartPageButtons> buttons);
  const std::shared_ptr<StartPageButtons>& buttons() const { return buttons_; }

  // --- The page on screen ---
  int activePage() const override { return activePage_; }
  // Scrolls the pager to the page; without animation the page changes at once. A page
  // already on screen only posts the stop.
  void setActivePage(int page, bool animated) override;
  void setActivePage(int page) { setActivePage(page, false); }
  void tabTouched(int page) { setActivePage(page, true); }
  // On the phone a tap on the page on screen expands the title bar; any other tap scrolls.
  void buttonTapped(sdk::Control* button);
  bool isPanning() const;
  const std::shared_ptr<sdk::ScrollView>& scrollView() const { return scrollView_; }

  // --- State ---
  bool isLocked() const override { return locked_; }
  // Locked, the lockout dims the pages and touches are blocked.
  void setLocked(bool locked);
  const std::shared_ptr<sdk::View>& highlightView() const { return highlightView_; }
  // A snapshot of the view lies over it, above everything, shown only while locked; null
  // drops it.
  void setHighlightView(std::shared_ptr<sdk::View> view);
  // The snapshot (on the tablet in a container that cuts off what the bar covers).
  const std::shared_ptr<sdk::View>& highlightCapture() const { return highlightCapture_; }
  // Places the snapshot over the highlighted view; on the tablet the part above the line
  // one point below the pager's top is cut off.
  void updateHighlightCaptureFrame();
  bool isEnabled() const { return enabled_; }
  // Sideways paging on or off.
  void setEnabled(bool enabled);
  void setPagingEnabled(bool enabled) override { setEnabled(enabled); }
  bool isPullToSearchEnabled() const { return pullToSearchEnabled_; }
  void setPullToSearchEnabled(bool enabled) override { pullToSearchEnabled_ = enabled; }
  // The page scroll view the start page watches: the active page's since the first page
  // change; null before.
  sdk::ScrollView* observedScrollView() const { return pageScrollView_; }
  // How far the watched page has moved in one direction: positive down, negative up.
  sdk::CGFloat travel() const { return travel_; }
  // The active page's scroll view goes to its top, animated.
  void scrollToTop();
  // The phone's root view hides its title bar: nothing of the pages shows above `height`,
  // and the strip lies along that line. unmask shows everything again.
  void maskHeight(sdk::CGFloat height);
  void unmask();
  // The tablet's strip under the bar, over whichever pages are scrolled below their content.
  void updatePageCutShadows(bool animated);
  bool headerHidden() const { return headerHidden_; }
  void setHeaderHidden(bool hidden) { setHeaderHidden(hidden, false); }
  // The tablet fades the active page's header in or out over its bar; nothing on the phone.
  void setHeaderHidden(bool hidden, bool animated);
  const std::shared_ptr<sdk::View>& headerView() const { return headerView_; }
  sdk::EdgeInsets contentInset() const override { return contentInset_; }
  // Captures leave out the areas under the bars.
  sdk::CGRect captureRect() override;
  // A capture at another height keeps a centred background where it is on screen.
  sdk::View* convertToCaptureView(sdk::CGRect* rect, sdk::CGRect* frame) override;
  void setContentInset(const sdk::EdgeInsets& inset) override { contentInset_ = inset; }

  // --- What tests and the shell look at ---
  const std::shared_ptr<sdk::ImageView>& background() const { return background_; }
  const std::vector<std::shared_ptr<ParallaxView>>& parallaxLayers() const { return parallax_; }
  const std::shared_ptr<sdk::ImageView>& pageCutView() const { return pageCutView_; }
  const std::shared_ptr<sdk::View>& lockout() const { return lockout_; }
  bool isScrollLocked() const { return scrollLock_; }

  // --- The content host's viewer ---
  std::shared_ptr<sdk::View> view() override { return shared_from_this(); }
  // A StartPagePoint: the pages' offsets, the lock and highlight and the page, which becomes
  // active; the page is told. Another kind of point is refused.
  bool loadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  // Into a StartPagePoint: the pages' offsets and the active page, never a lock or a
  // highlight; leaving the entry (reason 3) also drops the start page's own highlight.
  void savePoint(const std::shared_ptr<zarvo::HistoryPoint>& point, zarvo::HistorySaveReason reason) override;
  std::shared_ptr<zarvo::HistoryPoint> allocHistoryPoint() override;
  bool nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  std::shared_ptr<zarvo::HistoryPoint> convertHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;

  // --- Notifications and the pager's delegate ---
  void skinDidChange();
  void willRotate();
  void willAnimateRotation();
  void didRotate();
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;
  void scrollViewWillBeginDragging(sdk::ScrollView* scrollView) override;
  void scrollViewDidEndDragging(sdk::ScrollView* scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(sdk::ScrollView* scrollView) override;
  void scrollViewDidEndScrollingAnimation(sdk::ScrollView* scrollView) override;

  void setFrame(const sdk::CGRect& frame) override;
  void layoutSubviews() override;
  // While the background picture made with the view has not been placed yet.
  bool isContentPending() override { return backgroundPending_; }

 private:
  bool isPad() const;
  std::shared_ptr<zarvo::StartPageRoot> root() const { return root_.lock(); }
  void expandTitleBar();
  void setBackgroundImage();
  // The skin's background picture is rescaled meanwhile and placed at the first layout.
  void prepareBackgroundImage();
  void createParallax();
  void removeParallax();
  // Follows the pager: the bar's position, the active page and the notifications.
  void scrollingHandler();
  // Makes the page the active one: its scroll view followed, its header shown, the change
  // posted.
  void activatePage(int page);
  void layoutHeader();
  // The page count as the pager's position is clamped to.
  int lastPage() const;
  // Watches the active page's scroll view in place of the previous page's.
  void updatePageScrollView();
  // A change of the watched page's offset: travel, the title bar and the pull to search.
  void pageOffsetChanged();

  std::weak_ptr<zarvo::StartPageRoot> root_;
  std::vector<std::shared_ptr<sdk::View>> pages_;
  std::shared_ptr<sdk::View> lockout_;
  sdk::CGSize size_;
  std::vector<std::shared_ptr<ParallaxView>> parallax_;
  sdk::ScrollView* pageScrollView_ = nullptr;
  sdk::CGPoint parallaxOffset_;
  bool scrollLock_ = false;
  std::shared_ptr<sdk::ImageView> background_;
  bool backgroundPending_ = false;
  std::shared_ptr<sdk::ImageView> pageCutView_;
  bool locked_ = false;
  bool enabled_ = true;
  bool headerHidden_ = false;
  bool pullToSearchEnabled_ = false;
  int activePage_ = 0;
  std::shared_ptr<sdk::View> highlightView_;
  std::shared_ptr<sdk::View> highlightCapture_;
  sdk::CGPoint pageContentOffset_;
  sdk::CGFloat travel_ = 0;
  // While a capture lays the start page out at another height: the frames to put back.
  bool capturing_ = false;
  sdk::CGRect captureKeptFrame_;
  sdk::CGRect captureBackgroundFrame_;
  std::shared_ptr<sdk::ScrollView> scrollView_;
  std::shared_ptr<StartPageButtons> buttons_;
  std::shared_ptr<StartPageButtons> tabletButtons_;
  std::shared_ptr<sdk::View> headerView_;
  sdk::EdgeInsets contentInset_;
};
