// MainViewController: the one root view controller of the process. Made, it applies the
// user's settings, and again on every change of the user defaults; it keeps the start
// page, follows the foreground tab, and offers the navigation funnel through which every
// part of the interface opens a URL in the foreground tab (openURL with its
// PageLoadReason). It never decides how a page is fetched: the foreground tab's content
// host does.
//
// Its view is the root view (MainView) with the title bar and, on the phone, the bottom
// bar, whose buttons it performs (ToolbarDelegate); it is what the title bar asks of the
// root (TitleBarRoot), handed to the root view and the swipe view it makes. The page
// notifications it posts carry the tab's content host (TabContentHost), as the title bar
// reads them.
//
// It is every content host's delegate: their load events become app-wide notifications
// and updates of the title bar (the foreground host's alone) and the toolbar; windows a
// page opens go to new tabs by the pop-up settings. A long press of back or forward lists
// the history that way. It carries out the page commands of the main menu and the page's
// context menu.
//
// The main menu and the Speed Dial's favorites are reached through the interfaces of
// app/root/root_commands.h, installed by their areas; the sharing controller is the one the
// root area gives it, whose popover it moves into its bounds after the interface turned. It makes
// the swipe navigation view and gives it to every content host and the foreground one as
// its browser. Each time the application becomes active the root view offers the address
// left on the pasteboard. The start page is StartPageView (startpage/pager/), which it takes on Speed
// Dial when its view loads. When its view
// loads it asks the program to check for pushed content (until a check has succeeded),
// and again, without a listener, at every page view.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/delegate/app_areas.h"
#include "app/navigation/visual_history_navigation_view.h"
#include "app/root/main_view.h"
#include "app/root/root_commands.h"
#include "app/settings/main_menu.h"
#include "app/sharing/sharing_controller.h"
#include "browser/content/content_browser_view.h"
#include "news/view/news_view_host.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/uikit/message_compose.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/view_controller.h"
#include "startpage/page/start_page.h"
#include "startpage/pager/start_page_view.h"
#include "titlebar/rows/bottom_bar.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/popups/popup_list_view.h"

class QRReaderHost;
namespace zarvo {
struct TypedAddress;
}

class MainViewController : public ViewController,
                           public zarvo::ContentBrowserDelegate,
                           public ToolbarDelegate,
                           public TitleBarRoot,
                           public sdk::MailComposeViewControllerDelegate,
                           public sdk::MessageComposeViewControllerDelegate,
                           public zarvo::VisualHistoryNavigationDelegate,
                           public zarvo::MainMenuCommands,
                           public zarvo::StartPageRoot,
                           public NewsViewHost,
                           public std::enable_shared_from_this<MainViewController> {
 public:
  // Two memory warnings this close (seconds) are a heavy one.
  static constexpr int64_t kHeavyMemoryWarningSeconds = 5;
  // The history lists: at most this many rows show; their narrowest width.
  static constexpr unsigned kHistoryListVisibleItems = 10;
  static constexpr double kHistoryListMinWidthPhone = 200;
  static constexpr double kHistoryListMinWidthTablet = 190;
  // How long after a finished load the tab redraws itself and the load is announced.
  static constexpr double kPageDidLoadDelay = 0.1;
  // The actions canPerformAction answers for.
  static constexpr char kActionPerformSearch[] = "performSearch:";
  static constexpr char kActionOpenInNewTab[] = "performOpenInNewTab:";

  // init: applies the settings, empties the temporary downloads folder and starts observing
  // the user defaults. The session is restored once the view has loaded. What pages load
  // through (the URL protocols, the URL cache) is the launch's (AppLaunch::startURLLoading),
  // set up before the controller is made.
  explicit MainViewController(std::shared_ptr<SessionArea> session);
  ~MainViewController() override;

  const char* className() const override { return "MainViewController"; }

  // The foreground tab's content host; null until the tab model has one.
  const std::shared_ptr<zarvo::ContentBrowserView>& browser() const { return browser_; }
  void setBrowser(std::shared_ptr<zarvo::ContentBrowserView> browser) { browser_ = std::move(browser); }
  const std::shared_ptr<StartPageView>& startPage() const { return startPage_; }
  // The Speed Dial's entries; null until the Speed Dial installs them.
  const std::shared_ptr<SpeedDialFavorites>& speedDialFavorites() const { return speedDialFavorites_; }
  void setSpeedDialFavorites(std::shared_ptr<SpeedDialFavorites> favorites) {
    speedDialFavorites_ = std::move(favorites);
  }
  // The swipe navigation view; null until the view has loaded.
  const std::shared_ptr<zarvo::VisualHistoryNavigationView>& visualHistoryNavigationView() const { return vhnView_; }
  // A swipe begins: nothing to do here.
  void visualNavigationWillBegin() override {}
  // The root view; null until the view has loaded.
  MainView* mainView() const { return mainView_.get(); }

  // --- The funnel ---
  void openURL(const sdk::URL& url, PageLoadReason reason) override;
  void openURL(const sdk::URL& url, const std::shared_ptr<sdk::View>& highlightView, PageLoadReason reason);
  void openURL(const sdk::URL& url, const std::string& title, PageLoadReason reason);
  void openURL(const sdk::URL& url, const std::string& title, const std::shared_ptr<sdk::View>& highlightView,
               bool lockout, PageLoadReason reason);
  // A Speed Dial site at its address, a saved page from its file (its own address attached
  // to the file URL; nothing when the file is gone), for reason 8; the item is counted as
  // opened.
  void openFavorite(mobile::Favorite* favorite, const std::shared_ptr<sdk::View>& highlightView) override;

  // --- What the news feed asks (NewsViewHost; openURL is the funnel's) ---
  std::string foregroundPageURL() const override;
  int64_t startPageActivePage() const override;
  sdk::EdgeInsets newsContentInsets() const override;
  void showNewsArticleTitleBar() override;
  void newsCountriesAndLanguagesUpdated(bool haveChoice) override;
  void updateNewsHeaderStyle() override;

  // --- What the start page's pages reach (StartPageRoot) ---
  sdk::View* dragContainer() const override { return mainView_.get(); }
  sdk::EdgeInsets startPageInsets() const override;
  sdk::CGRect startPageTitleBarFrame() const override;
  void setTitleBarHidden(bool hidden, bool animated) override;
  void expandTitleBar(bool animated) override;
  bool isTitleBarCollapsed() const override;
  void collapseTitleBar(bool animated) override;
  void beginAddressEditing() override;
  void endAddressEditing() override;
  // The theme gallery over the browser, as the settings' theme row opens it; nothing
  // before the view is loaded.
  void showThemeGallery() override;
  // The menu overlay on the bookmark browser's root folder.
  void openBookmarks() override;
  void openURL(const sdk::URL& url, const std::string& title, const std::shared_ptr<sdk::View>& highlightView,
               PageLoadReason reason) override;
  void openURLInNewTab(const sdk::URL& url) override { performOpenInNewTab(url, sdk::CGRectZero); }
  void openURLInNewTabFromRect(const sdk::URL& url, const sdk::CGRect& rect) override {
    performOpenInNewTab(url, rect);
  }
  void copyURL(const sdk::URL& url) override { performCopyURL(url); }
  // The tab model's foreground tab, as the tab notifications carry it; whether the tab's
  // present entry is the start page; the open tabs, normal and private.
  sdk::Value foregroundTab() const override;
  bool tabShowsStartPage(const sdk::Value& tab) const override;
  int64_t numberOfTabs() const override;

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
  // An address the browser does not open (refused_address.h), typed here or opened
  // through the funnel for the typed reason, opens nothing: a toast tells why.
  void omnibarSearch(const std::string& text) override;
  void omnibarOpenURL(const sdk::URL& url) override;
  // Searches for the text with the default engine in the foreground tab (private in a
  // private tab); nothing without an engine or when the engine gives no address.
  void searchWithDefaultEngine(const std::string& text, PageLoadReason reason);
  // The camera's code reader, presented over this controller; what it reads opens as the
  // reader's launcher decides (app/qr/qr_reader_launcher.h).
  void presentQRReader() override;
  // The news feed the title bar's news rows reach; the shell's news area installs it.
  std::shared_ptr<NewsFeed> newsFeed() const override { return newsFeed_; }
  void setNewsFeed(std::shared_ptr<NewsFeed> feed) { newsFeed_ = std::move(feed); }

  // --- Modal screens ---
  // The controller as the root of a new navigation controller with the skinned bar,
  // pushed without animation, set up for the device and presented animated.
  void showModalViewController(std::shared_ptr<sdk::ViewController> controller, std::function<void()> completion);
  void showModalViewController(std::shared_ptr<sdk::ViewController> controller) override {
    showModalViewController(std::move(controller), nullptr);
  }
  // Full screen, coming up from the bottom.
  virtual void setupNavigationController(sdk::ViewController* controller);

  // --- Following the foreground tab ---
  void foregroundTabWillChange(const sdk::Notification& notification);
  void foregroundTabChanged(const sdk::Notification& notification);
  // A content host made for one of its tabs (the tab model's host factory gives it here):
  // the controller becomes its delegate, gives it the swipe view and puts "open in new tab"
  // first in its context menu, once.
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
  // Back, forward and Speed Dial stop a page still sliding first; back and forward set
  // the title bar's layout for the page they go to; menu opens or closes the main menu.
  virtual void mainToolbarDidTapButton(MainToolbar* toolbar, sdk::Button* button);
  // Where a page still sliding stops: at its top inset when pulled beyond the top, at its
  // end plus the bottom inset when beyond the end, else where it is.
  static sdk::CGPoint stoppedOffset(sdk::CGPoint offset, const sdk::EdgeInsets& inset, sdk::CGSize contentSize,
                                    sdk::CGSize frameSize);
  // Back and forward: the history list of that side, pointing at the button.
  virtual void mainToolbarDidLongPressButton(MainToolbar* toolbar, sdk::View* button);
  // Rows for the points in that order, each moving by its offset (step, 2 step, ...): on
  // the phone the nearest ends at the bottom, next to the toolbar; on the tablet on top.
  // A tab another application opened with a way back and no history offers that way;
  // the history page is always the last row.
  void populateList(zarvo::PopupListView& list, const std::vector<std::shared_ptr<zarvo::HistoryPoint>>& points,
                    int step);
  // The open history list; null when none is open.
  std::shared_ptr<zarvo::PopupListView> historyPopup() const { return historyPopup_.lock(); }
  void toggleMainMenu();

  // --- What other areas provide ---
  const std::shared_ptr<MainMenu>& mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<MainMenu> menu) { mainMenu_ = std::move(menu); }
  const std::shared_ptr<SharingController>& sharingController() const { return sharingController_; }
  void setSharingController(std::shared_ptr<SharingController> sharing) { sharingController_ = std::move(sharing); }

  // --- Page commands ---
  // The title bar's find-in-page row, editing.
  void findInPageAction() override;
  // What the main menu's rows follow: the foreground page is the start page or a news
  // page; it is loading; it came from a local file.
  bool isForegroundPageInternal() const override;
  bool isForegroundPageLoading() const override;
  bool isForegroundPageFile() const override;
  // The page as a Speed Dial entry, confirmed by a toast.
  void addToSpeedDialAction() override;
  void savePageAction() override;
  void sharePageAction() override;
  // A new private tab in front, from the tablet's menu.
  void addNewIncognitoTab() override;
  // The context menu's link: its focus element's link, from the element's rectangle.
  void performOpenInNewTab(const zarvo::BrowserPopupMenu& sender);
  void performOpenInNewTab(const sdk::URL& url, const sdk::CGRect& fromRect);
  void performCopyURL(const sdk::URL& url);
  // Search is never offered; opening a link in a new tab from the context menu only for
  // a link or a linked image below the tab limit that the menu accepts.
  bool canPerformAction(const std::string& action, const void* sender) override;
  // Opens the context menu's link in a new tab when the sender is a context menu.
  bool performAction(const std::string& action, const void* sender) override;
  // The context menu's form of canPerformAction.
  bool canPerformOpenInNewTab(const zarvo::BrowserPopupMenu& sender) const;
  // The mail and message composers' ends: the composer is dismissed, animated.
  void composerDidFinish();
  void mailComposeControllerDidFinish(sdk::MailComposeViewController*, sdk::MailComposeResult,
                                      const std::optional<sdk::Error>&) override {
    composerDidFinish();
  }
  void messageComposeViewControllerDidFinish(sdk::MessageComposeViewController*, sdk::MessageComposeResult) override {
    composerDidFinish();
  }

  // --- The view and the application ---
  // The root view of the device.
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // The interface turned: a share sheet still shown in its popover moves into the bounds.
  void didRotate();
  bool prefersStatusBarHidden() const override;
  void didReceiveMemoryWarning() override;
  // Forgets the time of the last memory warning (tests).
  static void resetMemoryWarningTime();
  // The address another program left on the pasteboard, as the text trimmed of white
  // space gives it: only an absolute http or https address with a host, never an
  // internal page; otherwise the null URL.
  static sdk::URL clipboardURL(const std::string& text);
  // Each time the application becomes active (the launch too): the root view offers the
  // pasteboard's address, when it holds one (MainView::showPopupForURL).
  void offerPasteboardURL();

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
  std::shared_ptr<HeaderBar> titleBar() const override;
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
  // The suggestion list's overlay in the root view, its bounds and insets; the foreground
  // tab's content host. Nothing, zeros and null before the view has loaded (the host:
  // before the tab model has a foreground tab).
  sdk::CGRect rootBounds() const override { return mainView_ ? mainView_->bounds() : sdk::CGRectZero; }
  void openOverlay(std::shared_ptr<sdk::View> view, bool animated) override;
  void closeOverlayAnimated(bool animated) override;
  sdk::EdgeInsets insetsForSuggestions() const override;
  std::shared_ptr<TabContentHost> foregroundHost() const override;

  // When the answer for an address given to the browser is a refusal: the toast of its
  // reason, the same whichever way the address came (`how`, for the log: "typed",
  // "handed-over"), and true.
  bool tellRefusal(const zarvo::TypedAddress& address, const char* how = "typed");

 private:
  std::shared_ptr<SessionArea> session_;
  std::shared_ptr<NewsFeed> newsFeed_;
  std::shared_ptr<zarvo::ContentBrowserView> browser_;
  std::shared_ptr<StartPageView> startPage_;
  std::shared_ptr<SpeedDialFavorites> speedDialFavorites_;
  std::shared_ptr<MainView> mainView_;
  std::shared_ptr<SharingController> sharingController_;
  std::shared_ptr<MainMenu> mainMenu_;
  std::shared_ptr<zarvo::VisualHistoryNavigationView> vhnView_;
  bool toolbarDisabled_ = false;
  sdk::View* longPressButton_ = nullptr;
  std::weak_ptr<zarvo::PopupListView> historyPopup_;
  std::shared_ptr<QRReaderHost> qrReaderHost_;
};
