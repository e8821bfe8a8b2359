// MainViewController: the one root view controller of the process. Made, it wires the
// network layer up before anything loads (the URL protocols, the shared URL cache), and
// it applies the user's settings on every change of the user defaults; it keeps the start
// page, follows the foreground tab, and offers the navigation funnel through which every
// part of the interface opens a URL in the foreground tab (openURL with its
// PageLoadReason). It never decides how a page is fetched: the foreground tab's content
// host does.
//
// Its view is the root view (MainView) with the title bar and, on the phone, the bottom
// bar, whose buttons it performs (ToolbarDelegate); it is what the title bar asks of the
// root (TitleBarRoot), installed at launch. The page notifications it posts carry the
// tab's content host (TabContentHost), as the title bar reads them.
//
// The swipe navigation view, the sharing controller, the main menu and the toolbar's
// history lists do not exist yet; the controller works without them (the start page is a
// stand-in, app/root/root_stand_ins.h).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/delegate/app_areas.h"
#include "app/root/main_view.h"
#include "app/root/root_stand_ins.h"
#include "browser/content/content_browser_view.h"
#include "sdk/foundation/notification_center.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/view_controller.h"
#include "titlebar/bottom_bar.h"
#include "titlebar/title_bar_root.h"

class MainViewController : public ViewController,
                           public zarvo::ContentBrowserDelegate,
                           public ToolbarDelegate,
                           public TitleBarRoot,
                           public std::enable_shared_from_this<MainViewController> {
 public:
  // The shared URL cache's capacities.
  static constexpr uint32_t kCacheMemoryCapacity = 52428800;
  static constexpr uint32_t kCacheDiskCapacity = 52428800;
  static constexpr char kCacheDiskPath[] = "cache";
  static constexpr uint32_t kPrivateCacheMemoryCapacity = 10485760;
  static constexpr uint32_t kPrivateCacheDiskCapacity = 0;
  // Two memory warnings this close (seconds) are a heavy one.
  static constexpr int64_t kHeavyMemoryWarningSeconds = 5;

  // The controller made last; null before one is made.
  static MainViewController* instance();

  // init: registers the URL protocols, installs the URL cache, applies the settings,
  // empties the temporary downloads folder and starts observing the user defaults. The
  // session is restored once the view has loaded.
  explicit MainViewController(std::shared_ptr<SessionArea> session);
  ~MainViewController() override;

  const char* className() const override { return "MainViewController"; }

  // The foreground tab's content host; null until the tab model has one.
  const std::shared_ptr<zarvo::ContentBrowserView>& browser() const { return browser_; }
  void setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) { browser_ = std::move(browser); }
  const std::shared_ptr<StartPageViewStandIn>& startPage() const { return startPage_; }
  // The root view; null until the view has loaded.
  MainView* mainView() const { return mainView_.get(); }

  // --- The funnel ---
  void openURL(const sdk::URL& url, PageLoadReason reason);
  void openURL(const sdk::URL& url, const std::shared_ptr<sdk::View>& highlightView, PageLoadReason reason);
  void openURL(const sdk::URL& url, const std::string& title, PageLoadReason reason);
  void openURL(const sdk::URL& url, const std::string& title, const std::shared_ptr<sdk::View>& highlightView,
               PageLoadReason reason);
  void openURL(const sdk::URL& url, const std::string& title, const std::shared_ptr<sdk::View>& highlightView,
               bool lockout, PageLoadReason reason);
  // Back or forward, a Speed Dial or bookmark entry, a history entry, a page handed over
  // and a bookmark menu entry lock the start page after the load.
  static bool shouldLockForReason(int reason);

  // --- Settings ---
  // The user agent of "Settings_UserAgent" and the Vesk mode of "Settings_CompressionMode".
  void applySettings();
  void setupAndCleanDownloadsDir();

  // --- The address field ---
  // Typed text: a URL opens; what looks like a search, a local file, an internal page or
  // a script is searched for with the default engine, and without one a URL opens as
  // typed and a search opens nothing. A "javascript:" URL never runs.
  void omnibarSearch(const std::string& text) override;
  void omnibarOpenURL(const std::string& text) override;

  // --- Following the foreground tab ---
  void foregroundTabWillChange(const sdk::Notification& notification);
  void foregroundTabChanged(const sdk::Notification& notification);
  void browserCreated(const sdk::Notification& notification);
  void setupBrowser(const std::shared_ptr<zarvo::ContentBrowserView>& browser);
  void internalPageChanged();
  void startPageChanged(const sdk::Notification& notification);
  // The layout of the foreground page's URL (kept while an internal page loads), then the
  // insets.
  void updateTitleBar();
  // The foreground page's insets under the title bar's layout, not minimized.
  void updateInsets() override;

  // --- The toolbar ---
  bool isToolbarDisabled() const { return toolbarDisabled_; }
  void setToolbarDisabled(bool disabled);
  // Back, forward and Speed Dial enabled as the foreground page allows; none while
  // disabled.
  void updateToolbar();
  void toolbarDidTapButton(Toolbar* toolbar, sdk::Button* button) override;
  void toolbarDidLongPressButton(Toolbar* toolbar, sdk::View* button) override;
  void mainToolbarDidTapButton(MainToolbar* toolbar, sdk::Button* button);

  // --- The view and the application ---
  // The root view of the device.
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  bool prefersStatusBarHidden() const override;
  void didReceiveMemoryWarning() override;
  // Forgets the time of the last memory warning (tests).
  static void resetMemoryWarningTime();

  // --- Content host events ---
  void browserDidStartLoad(zarvo::ContentBrowserView* host, const sdk::URL& url, bool isResource) override;
  void browserDidStopLoad(zarvo::ContentBrowserView* host, const sdk::URL& url) override;
  void browserDidFinishLoad(zarvo::ContentBrowserView* host, bool success, const std::optional<sdk::Error>& error,
                            bool isResource) override;
  void browserPopup(zarvo::ContentBrowserView* host, const sdk::URL& url, bool onClick, const std::string& jsTarget,
                    sdk::CGRect fromRect) override;
  void browserHistoryChanged(zarvo::ContentBrowserView* host, const std::shared_ptr<zarvo::History>& history) override;
  void browserDidReceiveContent(zarvo::ContentBrowserView* host, const sdk::URL& url) override;
  void browserWillChangeViewTo(zarvo::ContentBrowserView* host, const std::shared_ptr<sdk::View>& view,
                               const std::shared_ptr<sdk::View>& from) override;
  bool respondsTo(zarvo::ContentBrowserDelegate::Method method) const override;
  void browserScrollViewDidScroll(zarvo::ContentBrowserView* host, sdk::ScrollView* scrollView,
                                  sdk::CGPoint delta) override;
  void browserRequestToRefresh(zarvo::ContentBrowserView* host, const sdk::URL& url) override;
  void browserSelectedSearch(zarvo::ContentBrowserView* host, const std::string& text) override;

  // --- What the title bar asks of the root ---
  std::shared_ptr<TitleBar> titleBar() const override;
  bool isLandscape() const override { return mainView_ && mainView_->isLandscape(); }
  bool isPhoneRootView() const override { return mainView_ && mainView_->isPhone(); }
  bool barsHidden() const override { return mainView_ && mainView_->barsHidden(); }
  void setBottomBarHidden(bool hidden) override;
  bool isPageDragging() const override;
  bool isPageDecelerating() const override;
  void stopPageScrolling() override;
  sdk::CGPoint pageContentOffset() const override;
  sdk::EdgeInsets pageContentInset() const override;
  void setPageContentOffset(sdk::CGPoint offset, bool animated) override;
  sdk::URL pageURL() const override;
  void scrollStartPageToTop() override;
  void setNeedsStatusBarAppearanceUpdate() override { ViewController::setNeedsStatusBarAppearanceUpdate(); }

 private:
  std::shared_ptr<SessionArea> session_;
  std::shared_ptr<zarvo::ContentBrowserView> browser_;
  std::shared_ptr<StartPageViewStandIn> startPage_;
  std::shared_ptr<MainView> mainView_;
  bool toolbarDisabled_ = false;
};
