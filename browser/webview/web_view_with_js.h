// WebViewWithJS: the browser view of the Normal and Kesto modes. It wraps one web view and
// turns the web view's coarse delegate calls, together with the events the page script
// reports over its bridge, into a finer model of a page load: a load state per document
// that only moves forward, a load reason, a count of loading frames, a made-up progress
// value and the page's security state. It reports all of it to its delegates through the
// base view (CommonWebBrowser) and to any number of handlers (WebViewWithJSHandler).
//
// One document load, as this side sees it:
// 1. A load this side starts (loadRequest, reload, a page script's location change)
//    calls willStartLoading: the reason is stored, the state goes back to Empty and the
//    loading URL is set.
// 2. A load the page starts (a link, a form) is first seen in the navigation decision:
//    its URL becomes the possible frame URL, and the redirect check, the first frame's
//    start or the page-hide event reports it with didStartLoading.
// 3. Bridge events move the state forward: page hide 1, body 2, tree 3, load 4, page show
//    5. Every state in between is entered in turn, each with its effects.
// 4. The load finishes when its frames are done and the document has loaded (or it is a
//    PDF document, an internal page, or a page that arrived without the script), or fails;
//    didFinishLoading moves the state to HistoryChanged, where it rests until the next
//    load. stop moves it to Cancelled.
//
// The web view keeps its own back/forward list, which the page's scripts change too
// (pushes, replacements, moves) without this side starting anything. The browser reads
// that list through its state coder after every bridge event and finished frame
// (updateHistoryState), compares it with the list it reported last (`history`) and
// reports the difference to its navigation delegate as additions, moves, replacements,
// title changes and deletions (syncHistory), so that the tab's timeline shows the same
// entries in the same order. `url` and `title` are those of that list's present entry.
//
// When the web process that ran the page dies, the page is gone: a load under way ends
// as stopped, and the page comes back by itself when the browser is (or next comes) on
// screen (page_recovery.h). Should it die again before it has come back, or after coming
// back by itself as often as a short span allows, the browser shows the error page of the
// address instead (no loop of reloads), saying why it ended (a page that took too much
// memory says so), and reload loads the address again.
//
// The error page of a failed load keeps the failure it stands for: loaded again (its web
// process died, a reload, a move back to it) it shows the same reason, never another.
//
// Main thread only, but for didReceiveSecurity, which the URL protocols call on a loading
// thread and which is posted to the main thread before it touches anything, and
// didShowErrorPage, which they call there too and which takes a lock of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/model/browser_manager.h"
#include "browser/model/common_web_browser.h"
#include "browser/model/history.h"
#include "browser/webview/error_page_record.h"
#include "browser/webview/fake_progress_generator.h"
#include "browser/webview/page_recovery.h"
#include "browser/webview/resource_downloader.h"
#include "browser/webview/web_view_history_point.h"
#include "browser/webview/web_view_history_state.h"
#include "browser/webview/web_view_with_js_handler.h"
#include "browser/webview/web_view_with_js_state.h"
#include "browser/webview/zv_javascript_injector.h"
#include "net/request/url_request_zarvo.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/web_view.h"
#include "toolkit/categories/multiple_delegates.h"
#include "toolkit/categories/view_zarvo.h"

namespace zarvo {

class UnknownResourceHandler;
class WebViewDownloadResource;
class WebViewWithJS;

// The search URL for a query (the default engine's, private or not); the null URL when
// none can be made. What a tab browser turns the text it cannot open as an address into.
using SearchURLForQuery = std::function<sdk::URL(const std::string& query, bool incognito)>;

// A save of the page, while its resources are fetched (web_view_with_js_export.cc).
struct PageSave;

// Limits of one save of a page: the resources fetched, the bytes of all of them together,
// and the fetches under way at once. What is beyond them is left out of the archive.
inline constexpr size_t kPageSaveMaxResources = 500;
inline constexpr int64_t kPageSaveMaxBytes = int64_t{50} << 20;
inline constexpr size_t kPageSaveParallelFetches = 6;
// The code of the error a save gets while another save of the browser still fetches
// (kPOSIXErrorDomain).
inline constexpr int64_t kPageSaveBusyCode = 16;  // EBUSY

class WebViewWithJS : public CommonWebBrowser,
                      public WebBrowserExtensions,
                      public ViewHooks,
                      public MultipleDelegates,
                      public sdk::WebViewDelegate,
                      public sdk::ScrollViewDelegate,
                      public ZVJavaScriptInjectorDelegate,
                      public WebViewRequestDelegate {
 public:
  // Made with CommonWebBrowser::create<WebViewWithJS>(frame, incognito), which registers
  // it and sets up its web view.
  explicit WebViewWithJS(const sdk::CGRect& frame = sdk::CGRectZero, bool incognito = false);
  ~WebViewWithJS() override;
  const char* className() const override { return "WebViewWithJS"; }

  // What makes the browser registry's web-view browsers: tab browsers (ZarvoWebView) that
  // keep the logins of web forms with Clavo and search with `search` (none: text that is
  // no address stays as it is). The launch installs it.
  static BrowserManager::WebViewBrowserFactory browserFactory(SearchURLForQuery search);
  // What makes the registry's hidden browsers (pages drawn off screen): a plain
  // WebViewWithJS, which loads its blank page as it is. The launch installs it.
  static BrowserManager::WebViewBrowserFactory hiddenBrowserFactory();

  // --- Set-up ---
  // The base's reset, then no loading frames, no loading URL, no possible frame URL.
  void resetInternals() override;
  // The base's shutdown, then the web view is removed and the progress dropped.
  void shutdown() override;

  // --- Loading ---
  // Reason 2 reloads; any other loads a document request for the URL.
  void loadURL(const sdk::URL& url, PageLoadReason reason) override;
  // While the web view is still on its way to the empty document of an internal page (the
  // start page, a news article, both drawn natively over the browser), a request for a
  // page of another kind waits until that document has ended (the latest request asked
  // wins; stop drops it): a load started at once would cancel the document before the web
  // view's list had its entry, and the tab would have nothing to go back to.
  void loadRequest(const sdk::URLRequest& request);
  // The request waiting for an internal page's document; null when none waits.
  const std::optional<sdk::URLRequest>& heldRequest() const { return heldRequest_; }
  void reload() override;
  void stop() override;
  // A "javascript:" URL runs in the page and is dropped; any other request passes the
  // handlers, then the base's filter.
  std::optional<sdk::URLRequest> willLoadRequest(const std::optional<sdk::URLRequest>& request) override;
  // A load is under way and the progress lies strictly between 0 and 1.
  bool loading() override;
  float progress() override;
  void setProgressDelegate(std::weak_ptr<WebBrowserProgressDelegate> delegate) override;
  // The present point's URL and title of `history`.
  sdk::URL url() override;
  std::string title() override;
  bool internalURL(const sdk::URL& url) override;
  // Judges the entry the web view's list shows now: the tab hears of a new entry, and
  // records it, while the list is being reported, before url() names it.
  bool isAllowedInHistory() override;

  // --- The page: scripts run in it, its facts (web_view_with_js_page.cc) ---
  // The page answers on a later turn (see sdk::WebView::evaluateJavaScript).
  void stringToEval(const std::string& script, PageTextAnswer completion) override;
  // Runs the script in the page without waiting for it.
  void evalInPage(const std::string& script);
  // Runs the scripts in the page in turn; `done` gets their answers in the same order on
  // the turn the last one answers (at once, all empty, without a web view). Not called when
  // the web view goes away first.
  void askPage(std::vector<std::string> scripts, std::function<void(const std::vector<std::string>& answers)> done);
  // The page query of the page script's security verdict.
  static constexpr char kSecurePageScript[] = "__zarvo.isSecurePage()";
  // The page fact of the document's title: at most kPageTitleLength units of it
  // (web_view_history_state.h), cut in the page before the answer is sent over, never half
  // a character.
  static const std::string& pageTitleScript();
  // Read at once: the web view keeps their answers from the page's last event.
  std::string jsURLString();
  sdk::URL jsURL();
  std::string jsTitle();
  bool isHTMLDocument();
  bool shouldInjectJavaScriptForURL(const sdk::URL& url);
  // The text resolved against the page's address.
  sdk::URL prepareNewURL(const std::string& text);
  // Marks the request for the page script (when its URL takes it) and makes this browser
  // its request delegate.
  void setIdToRequest(sdk::URLRequest& request);

  // --- Load states ---
  int32_t loadState() const { return loadState_; }
  void setLoadState(int32_t state, const std::optional<sdk::Error>& error = std::nullopt);
  void handleLoadState(int32_t state, const std::optional<sdk::Error>& error);
  void stateChanged(int32_t state);
  void possiblyFinishedLoading(const std::optional<sdk::Error>& error);
  bool canFinishLoading(const sdk::URL& failingURL);
  void didFinishLoadingResource(const std::optional<sdk::Error>& error);
  void didFinishLoading(const std::optional<sdk::Error>& error);
  void didStartLoading(const sdk::URL& url, WebBrowserLoadReason reason);
  void willStartLoading(const sdk::URL& url, WebBrowserLoadReason reason);
  void didReceiveBody();
  // Stores the reason (Replace while a document is between page hide and page show),
  // resets the state to Empty and marks a load under way.
  void setLoadReason(WebBrowserLoadReason reason);

  // --- Web view delegate ---
  bool webViewShouldStartLoadWithRequest(sdk::WebView* webView, sdk::URLRequest& request,
                                         sdk::WebViewNavigationType navigationType) override;
  void webViewDidStartLoad(sdk::WebView* webView) override;
  void webViewDidFinishLoad(sdk::WebView* webView) override;
  void webViewDidFailLoadWithError(sdk::WebView* webView, const sdk::Error& error) override;

  // --- A page whose web process died; error pages (web_view_with_js_recovery.cc) ---
  // The web view's process died (see the class comment); `code` is the engine's error for
  // the death, which the error page of a page that stays dead shows.
  void webProcessDidTerminate(int64_t code);
  // Whether the browser's tab is the one in front: there a page that died while it loaded
  // comes back even while the tab still shows what it showed before (the start page of a
  // new tab, until the page commits), since the person waits for it.
  bool respondsTo(WebBrowserBase::Method method) const override;
  void setForeground(bool foreground) override;
  // Brings back the page whose process died, when there is one and the browser is on
  // screen (or its tab in front waits for the page that was loading): a reload (or a load
  // of the page that was loading), or its error page when it is not to come back by itself
  // again.
  void recoverTerminatedPage();
  // Where the page whose process died stands.
  const PageRecovery& recovery() const { return recovery_; }
  // The address of the page shown.
  sdk::URL shownPageURL();
  // Whether the error page of a page whose process died again is shown.
  bool showsTerminationPage();
  // Loads the error page of the address for the failure `code`, in place of the page. The
  // browser keeps the code for that error page: whenever it loads again, it is asked with
  // it.
  void showErrorPage(const sdk::URL& failed, int64_t code);

  // --- Handlers (web_view_with_js_handlers.cc) ---
  void addHandler(const std::shared_ptr<WebViewWithJSHandler>& handler, bool withStrongReference);
  void removeHandler(const WebViewWithJSHandler* handler);
  // Visits the handlers newest first until the block answers true.
  void callHandlersWithBlock(const std::function<bool(const std::shared_ptr<WebViewWithJSHandler>&)>& block);
  void callStateChanged(int32_t state, const sdk::URL& url);
  void callDidStartLoading(const sdk::URL& url);
  void callDidFailLoading(const sdk::Error& error);
  void callDidStop();
  std::optional<sdk::URLRequest> callWillLoadRequest(const sdk::URLRequest& request);
  sdk::URL callUpdateURL(const sdk::URL& url);

  // --- Progress ---
  const std::shared_ptr<FakeProgressGenerator>& fakeProgress() const { return fakeProgress_; }
  void setFakeProgress(std::shared_ptr<FakeProgressGenerator> generator) { fakeProgress_ = std::move(generator); }
  void startProgress();
  void restartProgress();
  void stopProgress();
  void setProgress(float progress);
  // The progress range of the current state.
  void updateProgressLoadState();

  // --- History (web_view_with_js_history.cc) ---
  // Reads the web view's list into the state coder, with the page's own title for the
  // present entry when the list has none better, and the loading URL's original URL.
  void updateHistoryState();
  // Reports how the coder's list differs from `history` (when `notify`), then takes it
  // as `history`.
  void syncHistory(bool notify);
  // Moves the web view `step` entries in its list (the page's script reports nothing of
  // it); true when the step is 0 and the browser was stopped instead.
  bool go(int64_t step, const sdk::URL& url);
  // go with the step from the present entry to the index, clamped into `history`.
  bool goTo(uint32_t index, const sdk::URL& url);
  // A point with an index in the web view's list is shown by a move (and its saved view
  // state put back, when it is a web point); any other is loaded from its URL.
  bool loadPoint(const std::shared_ptr<HistoryPoint>& point) override;
  // Saves the view state (with bit 0 of the reason) into a web point and gives it the
  // present index when it has none; nothing while restoring.
  void savePoint(const std::shared_ptr<HistoryPoint>& point, HistorySaveReason reason) override;
  std::shared_ptr<HistoryPoint> allocHistoryPoint() override;
  // Exactly a WebViewHistoryPoint.
  bool nativeHistoryPoint(const std::shared_ptr<HistoryPoint>& point) override;
  // Keeps the list in the coder; the web view goes with `removeView`.
  void saveStateAndSuspend(bool removeView) override;
  // A new web view takes the kept list and the page is reloaded.
  void restoreStateWithHistory(const std::shared_ptr<History>& history) override;
  // The web view takes the list.
  void setNavigationHistory(const std::shared_ptr<History>& history) override;
  // The base's reports; a reported addition or move is remembered until the load
  // finishes or stops, and while it is, the page's announcements of a move are not
  // passed on.
  void delegateDidAddToHistory(const sdk::URL& url, const std::string& title, uint32_t internalPos) override;
  void delegateDidNavigateInHistory(const std::shared_ptr<HistoryPoint>& point) override;
  void delegateWillNavigateInHistory() override;
  // The present index of `history`; kHistoryIndexNone when it has none.
  uint32_t currentIndex() const;
  const std::shared_ptr<WebViewHistoryState>& stateCoder() const { return stateCoder_; }
  std::string loadReasonStr() const { return WebBrowserLoadReasonName(loadReason()); }

  // --- Accessors ---
  bool disableJavaScriptInjection() const { return disableJavaScriptInjection_; }
  void setDisableJavaScriptInjection(bool disable) { disableJavaScriptInjection_ = disable; }
  bool loadingValue() const { return loadingValue_; }
  uint32_t loadingFrames() const { return loadingFrames_; }
  const sdk::URL& loadingURL() const { return loadingURL_; }
  void setLoadingURL(const sdk::URL& url) { loadingURL_ = url; }
  const sdk::URL& possibleFrameURL() const { return possibleFrameURL_; }
  void setPossibleFrameURL(const sdk::URL& url) { possibleFrameURL_ = url; }
  const std::shared_ptr<WebViewHistoryPoint>& loadingPoint() const { return loadingPoint_; }
  void setLoadingPoint(std::shared_ptr<WebViewHistoryPoint> point) { loadingPoint_ = std::move(point); }
  // The web view's list as last reported; null before the first reading.
  const std::shared_ptr<History>& history() const { return history_; }
  bool historyChanged() const { return historyChanged_; }
  void setHistoryChanged(bool changed) { historyChanged_ = changed; }

  // --- View state: form inputs and viewport ---
  std::string serializeState();
  void applySerializedState(const std::string& state);
  // The point's form state, when the page is of the point's origin.
  void loadPageStateFromPoint(const std::shared_ptr<WebViewHistoryPoint>& point);
  // When the loading point is the page shown: its viewport at once, or after 0.1 s (a
  // pending restore is cancelled either way).
  void restoreViewPortIfNeeded(bool now);
  void restoreViewPort();
  // A user moving the page after its viewport was put back keeps it from being put back
  // again.
  void viewPortChangedByContentOffset(sdk::CGPoint offset);
  bool canRestoreViewPort() const { return canRestoreViewPort_; }
  void setCanRestoreViewPort(bool can) { canRestoreViewPort_ = can; }
  bool restoredViewPort() const { return restoredViewPort_; }
  void setRestoredViewPort(bool restored) { restoredViewPort_ = restored; }

  // --- The web view ---
  const std::shared_ptr<sdk::WebView>& webView() const { return webView_; }
  const std::shared_ptr<sdk::View>& webContentView() const { return webContentView_; }
  sdk::ScrollView* scrollView() override;
  // Whether the page shown is a PDF document.
  bool hasPDFSubView();
  // Installs the web view (the old one leaves the browser).
  void setWebView(std::shared_ptr<sdk::WebView> webView);
  void attachWebView();
  void disconnectWebView();
  // Drops the web view; the state goes back to Empty.
  void removeWebView();
  // A new web view when there is none.
  void recreateWebView();

  // --- Layout ---
  // The frame and insets are stored and applied at the next layout, so that an inset
  // change does not lay the page out twice and the page keeps its place.
  void setFrame(const sdk::CGRect& frame) override;
  // The frame last asked for (View::frame() is the one applied).
  sdk::CGRect frame() const { return frame_; }
  void layoutSubviews() override;
  // A page whose web process died comes back once the browser is on screen.
  void didMoveToWindow() override;
  // Dropped while the user zooms.
  void setContentInset(const sdk::EdgeInsets& inset) override;
  sdk::EdgeInsets contentInset() override { return contentInset_; }
  sdk::EdgeInsets contentInset() const override { return contentInset_; }
  void updateInsetsAndFrame();
  // `avoidReflow`: set without laying the page out again (a frame change follows).
  void setWebScrollViewContentInset(const sdk::EdgeInsets& inset, bool avoidReflow);
  void scrollViewDidScroll(sdk::ScrollView* scrollView) override;

  // --- Captures ---
  sdk::View* captureView() override;
  // The capture view draws the image; the scrolling it causes reaches no delegate.
  std::shared_ptr<sdk::Image> captureImage(const sdk::CGRect& rect, const sdk::CGRect& frame, double scale,
                                           const std::shared_ptr<sdk::Color>& backgroundColor,
                                           bool forceRenderInContext);
  std::vector<sdk::View*> viewsForVisualNavigation() override;

  // --- Element under a point (the page script's current element) ---
  // The element at the point (browser coordinates), built by its type code from the page's
  // answers; also kept as focusElement. Null for a field the user is typing in, for
  // anything else, and for a query that a later one replaced before the page answered
  // (the page has one current element).
  void focusElementForPoint(sdk::CGPoint point, FocusElementAnswer completion) override;
  void fillFocusElementWithValue(const std::string& value) override;
  void resetFocusElement() override;
  void highlightFocusElement() override;
  // The current element's rectangle in the scroll view's content: as the page gave it for
  // the last focusElementForPoint, moved down by the scroll view's top inset of now.
  sdk::CGRect focusElementRectangle() override;
  // The text as the inside of a script's string literal (either quote): backslash,
  // backspace, tab, line feed, vertical tab, form feed, carriage return and both quotes
  // become "\uXXXX".
  static std::string escape(const std::string& text);

  // --- Text selection ---
  void selectedText(PageTextAnswer completion) override;
  // No element has the focus and some text is selected.
  void isSelectingText(PageFlagAnswer completion) override;
  void cancelTextSelection() override;

  // --- Find in page ---
  // The page's count of matches (negative passed on); any but 0 scrolls to the focused
  // match. How many matches to look for is the page's affair.
  void findInPage(const std::string& text, int32_t minResults, PageNumberAnswer completion) override;
  void findInPageCount(PageNumberAnswer completion) override;
  // The index of the match focused now (scrolled to), negative when none is.
  void findInPageNext(PageNumberAnswer completion) override;
  void findInPagePrevious(PageNumberAnswer completion) override;
  void findInPageClear() override;
  // Scrolls the focused match into view once the page has told where it is; nothing when
  // no match is focused.
  void scrollToCurrentHighlight();

  // --- Export ---
  bool respondsToExport(WebBrowserExport::Method /*method*/) const override { return true; }
  // Saves the page with its resources as a web archive at the path, once the page has given
  // its HTML and its list of resources. Only http and https resources are fetched, within
  // the kPageSave limits; failed ones are left out. A save asked while another still reads
  // the page or fetches completes at once with the busy error.
  void saveDocument(
      const std::string& path, const std::string& title, const sdk::URL& url,
      std::function<void(const std::string& path, const std::optional<sdk::Error>& error)> completion) override;
  // Writes the web archive of the page and the fetched resources (by URL text); the
  // completion gets the path and the write's error.
  void storeToDisk(
      const std::string& path, const std::string& title, const sdk::URL& url, const std::string& html,
      const std::map<std::string, std::shared_ptr<ResourceDownloader>>& resources,
      const std::function<void(const std::string& path, const std::optional<sdk::Error>& error)>& completion);
  // Web archives ("webarchive").
  std::string savePageExtension() const override;
  // The fetches the running save still waits for.
  int32_t resourceDownloads() const { return resourceDownloads_; }
  void setResourceDownloads(int32_t count) { resourceDownloads_ = count; }
  // The shared print controller prints the page; without one the completion gets false
  // and the printing-not-available error.
  void print(std::function<void(bool completed, const std::optional<sdk::Error>& error)> completion) override;
  // The web view's print formatter (a sdk::ViewPrintFormatter).
  std::shared_ptr<void> printingObject() override;
  void exportToPDF() override {}

  // --- Downloads of what the web view will not show (web_view_with_js_downloads.cc) ---
  // The browser's downloader, made on first use (an ephemeral one for a private browser)
  // and then added to the browser's handlers without an owning reference.
  std::shared_ptr<WebViewDownloadResource> unknownResourceDownloader();
  void addUnknownResourceHandler(const std::shared_ptr<UnknownResourceHandler>& handler,
                                 bool withStrongReference) override;
  void removeUnknownResourceHandler(const UnknownResourceHandler* handler) override;
  // A new default handler that downloads into the folder (a scratch folder of its own:
  // the downloaded files are removed from it) for this browser, kept by the downloader.
  void setDownloadResourceDirectory(const sdk::URL& folder);
  bool startDownloadResource(const sdk::URL& url);
  void setLoadingValue(bool loading) { loadingValue_ = loading; }

  // --- Request delegate ---
  // A loading thread's security code; handled on the main thread.
  void didReceiveSecurity(int32_t security) override;
  void didReceiveAuth(const WebViewAuthRequest& /*request*/) override {}
  // The page the web view shows at the URL is the error page of a failed load, no visit,
  // until a load of the URL asked again ends with the address's own page. Any thread.
  void didShowErrorPage(const sdk::URL& url) override;
  // Whether the URL is such an address (didShowErrorPage), or one whose failure this
  // browser showed the error page of (showErrorPage), whatever the web view's list shows
  // now: several can be, the last kErrorPageAddresses of them.
  bool showsErrorPageAt(const sdk::URL& url) override;
  static constexpr size_t kErrorPageAddresses = ErrorPageRecord::kAddresses;
  // Recomputes the security state: with force unless it shows a certificate problem, and
  // always while it is secure.
  void alignSecurityState(bool force);
  // Accepts the certificate of the page's server and reloads.
  void requestedToAcceptCertificate();

 protected:
  // Creates the progress and the web view.
  void setupInternals() override;
  // The page queries this browser reads at once (the web view's page facts).
  virtual std::vector<std::string> pageFactScripts() const;
  void handleJSEvent(ZVJavaScriptEvent event, const ZVJavaScriptArgs& args) override;

 private:
  std::shared_ptr<WebViewWithJS> self();
  // callHandlersWithBlock with the browser as it is at each call: null once it went away.
  void callHandlersWithBrowser(const std::function<bool(WebViewWithJSHandler& handler, WebViewWithJS* browser)>& call);
  // A touch on the browser ended within the last second: what the page asks for now is
  // the user's doing.
  bool touchEndedRecently() const;

  bool disableJavaScriptInjection_ = false;
  bool loadingValue_ = false;
  bool historyChanged_ = false;
  bool canRestoreViewPort_ = false;
  bool restoredViewPort_ = false;
  bool blockDelegate_ = false;
  std::shared_ptr<sdk::View> webContentView_;
  std::shared_ptr<sdk::WebView> webView_;
  uint32_t loadingFrames_ = 0;
  int32_t loadState_ = WebViewWithJSStateEmpty;
  std::shared_ptr<WebViewHistoryState> stateCoder_ = std::make_shared<WebViewHistoryState>();
  // The error pages this browser and its URL protocols showed, and what each stands for.
  ErrorPageRecord errorPages_;
  std::shared_ptr<History> history_;
  // The page whose web process died, until it has come back.
  PageRecovery recovery_;
  // The engine's error for the last death of that page's process: why it ended.
  int64_t deathCode_ = sdk::kWebKitErrorWebProcessTerminated;
  // That death came while the page loaded.
  bool diedLoading_ = false;
  bool foreground_ = false;
  // The ordinary reload of the page shown (a reload by hand is reload()).
  void reloadShownPage();
  sdk::URL loadingURL_;
  sdk::URL possibleFrameURL_;
  std::optional<sdk::URLRequest> heldRequest_;
  std::shared_ptr<WebViewHistoryPoint> loadingPoint_;
  sdk::EdgeInsets contentInset_;
  sdk::CGRect frame_ = sdk::CGRectZero;
  std::shared_ptr<FakeProgressGenerator> fakeProgress_;
  std::shared_ptr<sdk::Timer> viewPortRestore_;
  // Finds when a touch on the web view last ended (window openings and certificate
  // acceptance count only right after one).
  std::shared_ptr<sdk::GestureRecognizer> touchRecorder_;
  // Set while didFinishLoading runs: the states it steps through do not finish again.
  bool finishing_ = false;
  // The address of the shown document when its load ended in failure (not a stop or
  // cancel) and no other document has started since: its parser may still report a body or
  // a tree from what arrived, which is no new document. Null otherwise.
  sdk::URL failedDocumentURL_;
  int32_t resourceDownloads_ = 0;
  std::shared_ptr<PageSave> save_;
  // The page's rectangle of the last element queried, without the inset; and the count of
  // element queries, by which an answer to one replaced is known.
  sdk::CGRect focusRect_ = sdk::CGRectZero;
  uint64_t elementQuery_ = 0;
  void readFocusElement(int32_t code, sdk::CGPoint point, uint64_t query, FocusElementAnswer completion);
  void findStep(const std::string& script, PageNumberAnswer completion);
  void readPageForSave(const std::shared_ptr<PageSave>& save);
  std::shared_ptr<WebViewDownloadResource> unknownResourceDownloader_;
  void startSaveFetches();
  void saveFetchEnded(ResourceDownloader* fetcher, const std::optional<sdk::Error>& error);
};

}  // namespace zarvo
