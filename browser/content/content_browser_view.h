// ContentBrowserView: the content host of one tab. It fills the tab's area and shows one
// of four kinds of content at a time: a web page in the web-view browser, a server-
// rendered page in the Vark browser, the start page or a news article. It owns the tab's
// navigation history and at most one browser view, and is the one funnel every
// navigation of the tab passes through: it picks the kind of view from the URL, makes the
// browser view when one is needed, keeps the internal pages (start page, news) out of the
// browser and hands every other URL to the browser.
//
// It turns its browser's and its history's events into calls on its delegate (the root
// view controller) and into application-wide notifications, records visited pages in the
// browsing history, can be suspended (its state archived in memory, its views dropped)
// and resumed, and is archived with its tab ("incognito", "history").
//
// What it needs from the layers above it (browser views of each kind, the shared start
// page and news views, the root view's container, the tab model, the browsing history
// store) comes through the ContentHostServices (content_host_services.h) it is made with.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/content/browser_popup_menu.h"
#include "browser/content/content_browser_delegate.h"
#include "browser/content/content_host_services.h"
#include "browser/model/common_web_browser.h"
#include "browser/model/content_browser_history.h"
#include "browser/model/history.h"
#include "browser/model/unknown_resource_handler.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/uikit/refresh_control.h"
#include "sdk/uikit/view.h"
#include "services/shell/browsing_modes.h"
#include "toolkit/categories/view_zarvo.h"

namespace zarvo {

// The extension of saved pages: a file URL with it is shown by the web view.
inline constexpr char kSavePageExtension[] = "webarchive";

class ContentBrowserView : public sdk::View,
                           public WebBrowserDelegate,
                           public WebBrowserProgressDelegate,
                           public ContentBrowserHistoryDelegate,
                           public BrowsingModesObserver,
                           public UnknownResourceHandler,
                           public ViewHooks {
 public:
  // create:varkMode:..., framed to the services' browser container: a host with no
  // browser yet, observing the browser registry's browsing modes, announced with
  // ZARVO_kNotificationBrowserCreated. Each host keeps the services it is made with (null:
  // it makes no browser view, shows no internal page and keeps no visit).
  static std::shared_ptr<ContentBrowserView> create(std::shared_ptr<ContentHostServices> services, bool incognito,
                                                    bool varkMode);
  static std::shared_ptr<ContentBrowserView> create(std::shared_ptr<ContentHostServices> services, bool incognito,
                                                    bool varkMode, const sdk::URL& callbackURL,
                                                    const std::string& callbackAppName);
  static std::shared_ptr<ContentBrowserView> create(std::shared_ptr<ContentHostServices> services, bool incognito,
                                                    bool varkMode, std::shared_ptr<History> history);
  // initWithFrame:incognito:varkMode:history:, the designated initialiser.
  static std::shared_ptr<ContentBrowserView> initWithFrame(std::shared_ptr<ContentHostServices> services,
                                                           const sdk::CGRect& frame, bool incognito, bool varkMode,
                                                           std::shared_ptr<History> history);
  // A host of an archive ("incognito", "history"), in the registry's browsing mode; null
  // when the coder is of another class. A damaged history gives an empty one.
  static std::shared_ptr<ContentBrowserView> initWithCoder(std::shared_ptr<ContentHostServices> services,
                                                           const sdk::KeyedUnarchiver& coder);
  static void settingsFromDecoder(const sdk::KeyedUnarchiver& coder, bool* incognito,
                                  std::shared_ptr<History>* history);

  // Use create() or initWithFrame(): the host must be owned before it registers.
  ContentBrowserView(std::shared_ptr<ContentHostServices> services, const sdk::CGRect& frame, bool varkMode);
  ~ContentBrowserView() override;

  const char* className() const override { return "ContentBrowserView"; }

  // --- Properties ---
  bool isActive() const { return active_; }
  bool isForeground() const { return foreground_; }
  bool isIncognito() const { return incognito_; }
  float progress() const { return progress_; }
  // The last state the browser reported; getSecurityState asks the browser.
  int32_t securityState() const { return securityState_; }
  int32_t getSecurityState() const;
  // What the host makes its browsers with and shows its internal pages from.
  const std::shared_ptr<ContentHostServices>& services() const { return services_; }
  const sdk::URL& callbackURL() const { return callbackURL_; }
  const std::string& callbackAppName() const { return callbackAppName_; }
  void setCallbackURLAndAppName(const sdk::URL& url, const std::string& appName);
  std::shared_ptr<ContentBrowserDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ContentBrowserDelegate> delegate) { delegate_ = std::move(delegate); }
  // The delegate while the host has a browser and no layout is running; else null.
  std::shared_ptr<ContentBrowserDelegate> browserDelegate() const;
  const std::shared_ptr<CommonWebBrowser>& browser() const { return browser_; }
  std::shared_ptr<sdk::View> destinationView() const { return destinationView_.lock(); }
  const std::shared_ptr<ContentBrowserHistory>& contentBrowserHistory() const { return contentBrowserHistory_; }
  const std::shared_ptr<History>& history() const { return contentBrowserHistory_->history(); }
  const std::string& suspendData() const { return suspendData_; }
  ContentViewType browserType() const { return browserType_; }
  const sdk::URL& lastURL() const { return lastURL_; }
  bool blockLayout() const { return blockLayout_; }
  void setBlockLayout(bool block) { blockLayout_ = block; }

  // Of the history's actual point (the point being loaded, else the present one).
  std::string title() const;
  sdk::URL url() const;
  sdk::URL originalUrl() const;
  std::shared_ptr<HistoryPoint> present() const { return history()->present(); }
  std::shared_ptr<HistoryPoint> actualPoint() const { return contentBrowserHistory_->actualPoint(); }
  // The present or the actual point is a start-page point.
  bool isStartPage() const;
  bool varkMode() const { return browserType_ == kContentViewVark; }
  bool isVarkMode() const { return varkMode(); }
  ContentViewType viewType() const { return contentType(destinationView().get()); }
  ContentViewType currentBrowserType() const { return contentType(browser_.get()); }
  // The view on screen: the first subview.
  std::shared_ptr<sdk::View> visibleContent() const;
  bool canGoBack() const;
  bool canGoForward() const;
  bool isLoading() const;
  bool isSuspended() const;
  bool isRestoring() const;

  // --- Kinds of views ---
  ContentViewType contentType(const sdk::View* view) const;
  ContentViewType pointType(const std::shared_ptr<HistoryPoint>& point) const;
  ContentViewType urlType(const sdk::URL& url) const { return urlType(url, sdk::URL()); }
  // The kind of view that shows the URL (null: none) reached from the referrer.
  ContentViewType urlType(const sdk::URL& url, const sdk::URL& referrer) const;
  bool shouldChangeBrowser(ContentViewType type) const;
  std::shared_ptr<sdk::View> viewForType(ContentViewType type, bool allowToCreate);
  std::shared_ptr<CommonWebBrowser> createBrowser(ContentViewType type);
  void setViewType(ContentViewType type);
  void setViewTypeForActualPoint();
  void setupViewType(ContentViewType type);
  void setBrowser(const std::shared_ptr<CommonWebBrowser>& browser);
  void setBrowserDelegates();
  void setVisibleContent(const std::shared_ptr<sdk::View>& view);
  void updateSubviewsTree();
  void updateViewHierarchy(bool recompute);
  void applyPropertiesToVisibleContent();
  sdk::EdgeInsets contentInset() const override { return contentInset_; }
  void setContentInset(const sdk::EdgeInsets& insets) override;
  void setVisualHistoryNavigation(std::shared_ptr<VisualHistoryNavigationGestures> navigation);
  const std::shared_ptr<VisualHistoryNavigationGestures>& visualHistoryNavigation() const {
    return visualHistoryNavigation_;
  }

  // --- Navigation ---
  bool loadURL(const sdk::URL& url, PageLoadReason reason) { return loadURL(url, std::string(), reason); }
  // The funnel. False when the host refuses the address (a local file outside the saved
  // pages) and nothing is loaded.
  bool loadURL(const sdk::URL& url, const std::string& title, PageLoadReason reason);
  void loadPoint(const std::shared_ptr<HistoryPoint>& point) { contentBrowserHistory_->loadPoint(point); }
  void reload();
  void stop();
  void internalStop();
  void goBack();
  void goForward() { moveInHistory(1); }
  void moveInHistory(int32_t step) { contentBrowserHistory_->requestedToMove(step); }
  // The start page's page: 0 history, 1 Speed Dial, 2 news.
  void openStartPage(int page);
  // False while the Speed Dial is shown, also in a new tab whose start page is shown
  // before its point is present (openStartPage itself goes by the present point, so a
  // page asked in that time still loads).
  bool canOpenStartPage() const;
  // "zarvo:startpage" with "?history", "?favorites" or "?news".
  static sdk::URL urlWithStartPage(int page);
  bool isInternalURL(const sdk::URL& url) const;
  bool isExternalURL(const sdk::URL& url) const;
  bool isSpecialURL(const sdk::URL& url) const { return isInternalURL(url) || isExternalURL(url); }

  // --- Pull-to-refresh ---
  // Puts a refresh control whose pull reloads the page at the back of the browser's scroll
  // view, unless the host's control lies there already: black over web pages, white over
  // Vark pages; none for another browser type or a browser without a scroll view.
  void setupRefreshControllForBrowser(CommonWebBrowser* browser);
  // A pull started a reload that has not ended yet.
  bool isPullToRefreshActive() const;
  const std::shared_ptr<sdk::RefreshControl>& refreshControl() const { return refreshControl_; }

  // --- Vesk mode ---
  // Only the next load or entry that needs a browser takes the other kind.
  void setVarkMode(bool varkMode);
  void browserManagerWillSwitchToVARK(BrowsingModes& modes, bool varkMode) override;

  // --- Lifecycle ---
  void setActive(bool active);
  void setForeground(bool foreground);
  void suspend();
  void resume();
  void resumeIfNeeded();
  // Writes "incognito" and "history"; with `suspendBrowser` the browser is suspended and
  // the views follow.
  void saveState(sdk::KeyedArchiver& coder, bool suspendBrowser);
  void encodeWithCoder(sdk::KeyedArchiver& coder);
  void restoreBrowser(const sdk::KeyedUnarchiver& coder);
  void shutdown();
  void restoreContentView();
  void syncInternalPagePoint();
  void saveCurrentPoint(HistorySaveReason reason);
  void layoutSubviews() override;
  void setFrame(const sdk::CGRect& frame) override;
  void didMoveToWindow() override;

  // --- History delegate ---
  std::shared_ptr<HistoryPoint> historyCreatePoint(const sdk::URL& url, const std::string& title) override;
  std::shared_ptr<HistoryPoint> historyLoadPoint(const std::shared_ptr<HistoryPoint>& point, bool* loaded) override;
  void historySavePoint(const std::shared_ptr<HistoryPoint>& point, HistorySaveReason reason) override;
  void historyNotification(HistoryNotificationType type, const std::optional<sdk::Error>& error) override;
  // The request check, asked for every request a browser is about to load.
  std::optional<sdk::URLRequest> browserWillLoadRequest(WebBrowserBase* browser,
                                                        const sdk::URLRequest& request) override;
  // Adds a visit of the point to the browsing history, unless it must stay out of it.
  void visitedPage(const std::shared_ptr<HistoryPoint>& point);

  // --- Browser delegates ---
  bool respondsTo(WebBrowserDelegate::Method method) const override;
  void popup(const sdk::URL& url, bool onClick, const std::string& jsTarget, sdk::CGRect fromRect) override;
  void securityChanged(int32_t state) override;
  void selectedSearch(const std::string& text) override;
  void requestToSuspendBrowser(WebBrowserBase* browser) override;
  void requestToResumeBrowser(WebBrowserBase* browser) override;
  // Also keeps the refresh control out of a zoom (unless it is refreshing) and in the
  // scroll view otherwise.
  void browserScrollViewDidScroll(sdk::ScrollView* scrollView) override;
  // A long press and the edit menu of a text selection go to the host's menu.
  void longPressedElement(const std::shared_ptr<FocusElement>& element) override;
  void showContextMenu() override;
  void hideContextMenu() override;
  // The menu answers first for the edit and menu actions; then the host's own responder
  // chain.
  bool canPerformAction(const std::string& action, const void* sender) override;
  sdk::Responder* targetForAction(const std::string& action, const void* sender) override;
  // The page-element menu, made when the settings are first applied.
  const std::shared_ptr<BrowserPopupMenu>& popupMenu() const { return popupMenu_; }
  void progressChanged(float progress) override;
  // Posts ZARVO_kNotificationBrowserMetadataChanged on the next turn.
  void metadataChanged();
  void didReceiveContent();

  // --- Page commands (content_browser_commands.cc) ---
  // The saved pages' folder (the runtime's, NvxSavedPages_folderPath); empty when the home
  // is not set up.
  static std::string savePageDirectoryPath();
  // Whether the file URL names a file inside that folder: the only local files a tab opens.
  static bool isSavedPageFile(const sdk::URL& url);
  // The extension the browser shown saves pages with ("" when it saves none).
  std::string savePageExtension() const;
  // A new file name in the saved pages' folder (made when missing): a fresh UUID with the
  // extension; "" when the folder cannot be made or the browser saves no pages.
  std::string suggestedSavePagePath() const;
  // Saves the page for offline reading, with a toast saying how it went; a saved page is
  // added to the saved pages list and announced (ZARVO_kNotificationPageSaved).
  void saveCurrentDocument();
  void print();
  std::shared_ptr<void> printingObject();
  void exportToPDF();
  // The page's site icons as JSON text, as the page script lists them; "" without a browser.
  void getStringifiedIconsList(PageTextAnswer completion);
  // Sharing, each composer presented from the key window's root view controller: a mail
  // of the page's title and address (nothing without a mail account), a tweet of the
  // address with the title cut to 117 characters.
  void mail();
  void tweet();
  // The host's bounds drawn over white.
  std::shared_ptr<sdk::Image> createSnapshot();
  // The present point's snapshot becomes a picture of the host now.
  void updateHistorySnapshot();
  // Captures take the visible content, without the blank bands of a web page pulled
  // beyond its ends.
  sdk::View* captureView() override;
  sdk::CGRect captureRect() override;
  // The visible content's image, taken while layout is held back and with its insets
  // kept.
  std::shared_ptr<sdk::Image> captureImage(const sdk::CGRect& rect, const sdk::CGRect& frame, double scale,
                                           const std::shared_ptr<sdk::Color>& backgroundColor,
                                           bool forceRenderInContext);
  // Find in page, the element under a long press and text selection: the browser's
  // answers through the completions (zero, at once, without a browser that offers them).
  void findInPage(const std::string& text, int32_t minResults, PageNumberAnswer completion);
  void findInPageCount(PageNumberAnswer completion);
  void findInPageNext(PageNumberAnswer completion);
  void findInPagePrevious(PageNumberAnswer completion);
  void findInPageClear();
  std::shared_ptr<FocusElement> focusElement() const;
  sdk::CGRect focusElementRectangle();
  void fillFocusElementWithValue(const std::string& value);
  void highlightFocusElement();
  void resetFocusElement();
  void isSelectingText(PageFlagAnswer completion);
  void selectedText(PageTextAnswer completion);
  // The page's selection as it was when the element's menu was asked for (the menu's items
  // and actions read it at once); "" when none.
  const std::string& menuSelectedText() const { return menuSelectedText_; }
  void cancelTextSelection();
  // The browser's scroll view (zero values without one).
  sdk::CGPoint contentOffset() const;
  void setContentOffset(sdk::CGPoint offset, bool animated = false);
  sdk::CGSize contentSize() const;
  bool scrollsToTop() const;
  void setScrollsToTop(bool scrollsToTop);
  bool isDecelerating() const;
  bool isDragging() const;
  bool isZooming() const;
  bool isTracking() const;
  void animateTo(sdk::CGPoint offset, double duration, std::function<void(bool finished)> completion);
  // Sets the present offset again, which stops a deceleration.
  void stopScrolling();
  sdk::CGRect convertRectToScrollView(const sdk::CGRect& rect) const;
  std::vector<std::shared_ptr<HistoryPoint>> historyPast() const;
  std::vector<std::shared_ptr<HistoryPoint>> historyFuture() const;
  std::shared_ptr<HistoryPoint> historyBefore() const;
  std::shared_ptr<HistoryPoint> historyAfter() const;

  // --- Theme packages the page downloads (the host is a download handler of its browser) ---
  // Only a zip archive named "*.theme" is one.
  bool canHandleUnknownResource(const sdk::URL& url, const std::string& mimeType,
                                const std::string& suggestedFileName) override;
  // Each on the next turn of the main queue: the tab shows a pending point for the
  // resource and the delegate hears of a resource load; the progress; the end, and on
  // success browserDidFinishLoadTheme with the downloaded file.
  void didStartLoadUnknownResource(const sdk::URL& url, const std::string& mimeType) override;
  void didChangeProgressForResource(const sdk::URL& url, const std::string& mimeType, float progress) override;
  void didFinishLoadUnknownResource(const sdk::URL& location, const std::string& mimeType,
                                    const std::optional<sdk::Error>& error) override;
  // A theme package is being downloaded.
  bool isLoadingResource() const { return loadingResource_; }

 private:
  void applySettings(bool incognito, std::shared_ptr<History> history);
  void setContentBrowserHistory(std::shared_ptr<ContentBrowserHistory> history);
  std::shared_ptr<ContentBrowserView> self();
  // The shared start page or news view of the type (3 or 4); null for other types.
  std::shared_ptr<sdk::View> internalView(ContentViewType type) const;
  InternalPageViewer* internalViewer(ContentViewType type) const;
  // The point shows the start page's Speed Dial.
  bool showsSpeedDial(const std::shared_ptr<HistoryPoint>& point) const;
  sdk::URL presentURL() const;
  // The browser's page commands, when it offers them.
  WebBrowserExtensions* extensions() const;
  sdk::ScrollView* browserScrollView() const;
  // At the end of a load: a first refresh control, or the end of the pull's refreshing.
  void endPullToRefresh();

  const std::shared_ptr<ContentHostServices> services_;
  bool active_ = false;
  bool foreground_ = false;
  bool incognito_ = false;
  bool blockDelegate_ = false;
  bool blockLayout_ = false;
  bool shutDown_ = false;
  float progress_ = 0;
  bool loadingResource_ = false;
  int32_t securityState_ = kSecurityStateNotSecure;
  sdk::URL callbackURL_;
  std::string callbackAppName_;
  std::weak_ptr<ContentBrowserDelegate> delegate_;
  std::shared_ptr<VisualHistoryNavigationGestures> visualHistoryNavigation_;
  std::shared_ptr<BrowserPopupMenu> popupMenu_;
  std::string menuSelectedText_;
  std::shared_ptr<CommonWebBrowser> browser_;
  std::weak_ptr<sdk::View> destinationView_;
  std::shared_ptr<ContentBrowserHistory> contentBrowserHistory_;
  std::string suspendData_;
  ContentViewType browserType_;
  sdk::URL lastURL_;
  // The saved page the funnel opened last: the one local file the browser may load.
  sdk::URL allowedFileURL_;
  sdk::CGPoint previousContentOffset_{0, 0};
  std::shared_ptr<sdk::RefreshControl> refreshControl_;
  sdk::EdgeInsets contentInset_ = sdk::EdgeInsetsZero;
};

}  // namespace zarvo
