// WebView: a view that shows web pages, what UIWebView is on the phone, over one page
// engine (WebEngine): the fake engine of the tests (sdk/uikit/testing/fake_web_engine.h)
// or WebKitGTK (sdk/uikit/gtk/webkit_engine.h). Every engine loads through the URL loading
// system's one entry (sdk/foundation/url_loader.h), so the registered URL protocols serve
// every request a page makes.
//
// The view's tree, as the system searches it: the web view holds its scroll view
// ("_UIWebViewScrollView") filling its bounds, whose first subview is the content view
// ("UIWebBrowserView", the page at the zoom scale). The page's own scrolling is reported
// to the scroll view like a user's (scrollViewDidScroll runs); offsets set on the scroll
// view scroll the page. The page fills the web view's bounds less the scroll view's
// insets: the page's scroll position y is the scroll view's offset y plus the top inset.
// Insets set through ScrollView::setContentInset (the base class's setter) leave the page
// as it is laid out; WebScrollView::setContentInset lays it out again.
//
// Delegate calls always come from a turn of the main run loop in the common modes, never
// inside a call into the web view, in the order the engine reported them. Nothing here
// waits for the page: scripts answer through completions on later turns, and what code
// reads at once (page facts, the picture, the back/forward list) is the last value the
// engine reported. For one load: should-start (again for each redirect), did-start, then did-finish or
// did-fail. A stop, or a new load over a running one, fails the running one as cancelled
// (kURLErrorCancelled); a refused redirect or a main document the engine cannot show
// fails with kWebKitErrorFrameLoadInterruptedByPolicyChange; a redirect to a scheme other
// than http and https fails with kURLErrorUnsupportedURL before should-start is asked.
// When the page's process dies, the view's load fails with kWebKitErrorWebProcessTerminated
// (whether a load was running or the page had finished), or with
// kWebKitErrorWebProcessOverMemoryLimit when it was ended for taking too much memory; an
// address longer than the engine loads fails with kWebKitErrorAddressTooLong, and a load
// the engine could not send out in time with kWebKitErrorLoadNotSentInTime.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/foundation/coder.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/url_request.h"
#include "sdk/foundation/value.h"
#include "sdk/foundation/webkit_error_codes.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/print_interaction_controller.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/view.h"

namespace sdk {

class WebEngine;
class WebView;

// How a navigation began, with the platform's numbers.
enum WebViewNavigationType : int64_t {
  WebViewNavigationTypeLinkClicked = 0,
  WebViewNavigationTypeFormSubmitted = 1,
  WebViewNavigationTypeBackForward = 2,
  WebViewNavigationTypeReload = 3,
  WebViewNavigationTypeFormResubmitted = 4,
  WebViewNavigationTypeOther = 5,
};

// What the web view turns into links, with the platform's numbers (stored only).
enum DataDetectorTypes : uint64_t {
  DataDetectorTypeNone = 0,
  DataDetectorTypePhoneNumber = 1 << 0,
};

// The page engine's errors: kWebKitErrorDomain, with the codes and their meanings in
// sdk/foundation/webkit_error_codes.def.
// An error of the page engine's with the code, naming the URL whose load it ended as URL
// errors do, in the words of the code's row when it has any.
Error WebKitError(WebKitErrorCode code, const URL& failingURL);
// The policy error, naming the URL whose load it stopped as URL errors do.
Error WebKitPolicyError(const URL& failingURL);
// The error of a web process that died, naming the page's URL as URL errors do; one ended
// for taking too much memory says so (kWebKitErrorWebProcessOverMemoryLimit).
Error WebKitProcessTerminatedError(const URL& pageURL, bool overMemoryLimit = false);

// The key under which the back/forward list of backForwardState() is kept in the web
// view's restorable state.
inline constexpr char kBackForwardDictionaryKey[] = "kBackForwardDictionaryKey";
// The list's capacity when the engine has no other.
inline constexpr int64_t kWebViewBackForwardCapacity = 100;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  // Whether the page may load the request. The delegate may change the request (protocol
  // properties, header fields): what it leaves is what is loaded. Yes by default.
  virtual bool webViewShouldStartLoadWithRequest(WebView* /*webView*/, URLRequest& /*request*/,
                                                 WebViewNavigationType /*navigationType*/) {
    return true;
  }
  virtual void webViewDidStartLoad(WebView* /*webView*/) {}
  virtual void webViewDidFinishLoad(WebView* /*webView*/) {}
  virtual void webViewDidFailLoadWithError(WebView* /*webView*/, const Error& /*error*/) {}
};

// The web view's scroll view: it passes offsets, zoom and insets on to the page.
class WebScrollView : public ScrollView {
 public:
  explicit WebScrollView(WebView* webView);
  const char* className() const override { return "_UIWebViewScrollView"; }

  // Lays the page out again for the insets; ScrollView::setContentInset does not.
  void setContentInset(const EdgeInsets& inset) override;
  void setBounds(const CGRect& bounds) override;

  // The page's scroll position, size and zoom as the engine reports them, applied like a
  // user's scroll; observers of "contentOffsetPinned" hear of a new page size.
  void applyPageReport(CGPoint pageOffset, CGSize pageSize, double zoomScale);

 protected:
  View* zoomView() override;

 private:
  WebView* webView_;  // the owner
  bool applyingReport_ = false;
  double toldZoom_ = 1;
};

class WebView : public View {
 public:
  // Makes the engine of each new web view. None installed: the view loads nothing.
  using EngineFactory = std::function<std::unique_ptr<WebEngine>(WebView* view)>;
  // What the engine tells pages of itself, known without a page: the agent it sends with
  // every request (pages read it as navigator.userAgent) and the first language it asks
  // pages in (navigator.language).
  struct EngineIdentity {
    std::string userAgent;
    std::string language;
  };
  static void setEngineFactory(EngineFactory factory, EngineIdentity identity = {});
  // The installed engine's identity; empty with none installed. Main thread.
  static EngineIdentity engineIdentity();
  // Whether some web view is loading: a load asked of it (loadRequest, reload, a move in
  // its list) whose start or end has not been delivered yet and that no refusal or stop
  // ended, a load its engine reports, or a delegate call still queued; a view whose load
  // is unseen (loadUnseenRequest) is left out. What a screenshot of the launch waits for.
  static bool anyLoading();
  // One line for each web view anyLoading counts, naming what it waits for (a load asked
  // and not yet started or ended, delegate calls queued, the engine's load) and its
  // address: what a screenshot that gave up waiting reports. Main thread.
  static std::vector<std::string> busyDescriptions();
  // The monotonic clock's seconds (Clock::monotonic) when a web view's engine last told of
  // a load's end, finished or failed (an unseen load's end aside); 0 before any. Main
  // thread.
  static double lastLoadEnded();
  // The monotonic clock's seconds when a web view's engine last drew a page (what a
  // screenshot waits to settle too); 0 before any. Main thread.
  static double lastEnginePaint();
  // The folders whose files pages may show: a file URL loads only when it names a regular
  // file directly in one of them (not a link, nothing reached through ".."), and such a
  // page's file subresources come from its own folder alone; every other file URL fails
  // (web archives aside). None by default. Adding a folder twice keeps it once. Any thread.
  static void addFileFolder(const std::string& folder);
  static void removeFileFolder(const std::string& folder);
  static std::vector<std::string> fileFolders();
  static bool isFileInFileFolder(const URL& url);

  explicit WebView(const CGRect& frame = CGRectZero);
  ~WebView() override;
  const char* className() const override { return "UIWebView"; }

  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // --- Loading ---
  void loadRequest(const URLRequest& request);
  // Loads the request as loadRequest does, as a load nothing on screen waits for (an
  // entry the list keeps behind a page drawn natively): anyLoading and lastLoadEnded
  // leave the view out until it is asked for any other load, or told that something
  // now waits for this one (loadIsAwaited). While the launch's first screen is awaited
  // (sdk/uikit/first_screen.h) the engine is asked once it has been drawn: such a load
  // would start the web engine's processes, which then take the processor from the
  // launch. Meanwhile the view is loading and its request is this one; another load, a
  // stop or a move in the list drops it unsent, and a script sends it before itself. A
  // load of any view that something waits for sends every held one before itself.
  void loadUnseenRequest(const URLRequest& request);
  // Something on screen now waits for the view's unseen load (a page asked behind it):
  // from now on it counts as any load does, and a load held for the first screen is sent.
  void loadIsAwaited();
  // Whether the view's load is an unseen one (loadUnseenRequest) that nothing awaits.
  bool isLoadUnseen() const { return unseen_; }
  void reload();
  void stopLoading();
  void goBack();
  void goForward();
  bool canGoBack() const;
  bool canGoForward() const;
  bool isLoading() const;
  // The request of the document shown or being loaded; no URL when none.
  URLRequest request() const;

  // The page's answer to a script, as text: "" for null, undefined, an exception, or no
  // answer.
  using ScriptCompletion = std::function<void(const std::string& answer)>;
  // Runs the script in the page. The completion (may be empty) gets the answer on a later
  // turn of the main loop in the common modes, never inside this call; scripts run and
  // answer in the order asked. No completion runs once the view is gone.
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion = nullptr);

  // Page facts: scripts without effects (expressions: the document's address, title, a
  // state of the page script) whose answers the view keeps so that code may read them at
  // once. They run again after each event of the engine, all in one evaluation of the
  // engine (evaluateAll), before the event's delegate call is delivered: inside a delegate
  // call each answer is the page's as of that event. A call queued behind others has them
  // read at once, beside the reads before it, and again in its turn when the view has sent
  // the page anything (a script, a load, a scroll) since.
  void setPageFactScripts(std::vector<std::string> scripts);
  // The last answer of a page fact; "" before its first answer.
  std::string pageFact(const std::string& script) const;
  // Reads the page facts again now (for code that acts outside the engine's events);
  // `done` (may be empty) runs on a later turn once they are read.
  void updatePageFacts(std::function<void()> done = nullptr);

  // The back/forward list: a dictionary with "current" (the current entry's index),
  // "entries" (oldest first; each the URL's text under the empty key and "title") and
  // "capacity". Setting it loads the current entry; the others load when reached.
  Value backForwardState() const;
  void setBackForwardState(const Value& state);
  // The view's restorable state: its back/forward list under kBackForwardDictionaryKey.
  void encodeRestorableStateWithCoder(Coder& coder) const;
  // Takes the list under kBackForwardDictionaryKey when the coder has a dictionary there
  // (as setBackForwardState); anything else changes nothing.
  void decodeRestorableStateWithCoder(Coder& coder);

  // --- The view ---
  const std::shared_ptr<WebScrollView>& scrollView() const { return scrollView_; }
  // The page at the zoom scale; the scroll view's first subview.
  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // Stored only.
  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool scales) { scalesPageToFit_ = scales; }
  uint64_t dataDetectorTypes() const { return dataDetectorTypes_; }
  void setDataDetectorTypes(uint64_t types) { dataDetectorTypes_ = types; }
  void layoutSubviews() override;

  // The last picture the engine made of the page (its visible part), at once; null when
  // there is none yet. The engine makes a new one after the page draws, loads, scrolls or
  // is laid out, and then has the content view drawn again.
  std::shared_ptr<Image> snapshot();
  // The page's own script changed what it shows (a page laid out again, another part of
  // it shown) in a way the engine is not told of: the picture there is may be older, so a
  // new one is made, and the content view's content is pending until it has come.
  void setNeedsNewPicture();
  // A formatter that prints this view's page, new at each call.
  std::shared_ptr<ViewPrintFormatter> viewPrintFormatter();

  // --- For engines (called on the main thread from a turn of its run loop) ---
  // The engine of this view; null when none is installed.
  WebEngine* engine() const { return engine_.get(); }
  // Asks the delegate now; the request may come back changed.
  bool engineShouldStartLoad(URLRequest& request, WebViewNavigationType type);
  // Asks the delegate in turn with the delegate calls queued (after the page facts are
  // read again); `decided` gets the answer and the request as the delegate left it. Not
  // called once the view is gone.
  void engineAskShouldStartLoad(URLRequest request, WebViewNavigationType type,
                                std::function<void(bool allowed, const URLRequest& request)> decided);
  // Queued to later turns in the common modes, delivered in the order called, each after
  // the page facts are read again.
  void engineDidStartLoad();
  void engineDidFinishLoad();
  void engineDidFailLoad(const Error& error);
  void engineDidReportScroll(CGPoint pageOffset, CGSize pageSize, double zoomScale);
  // The engine drew the page where it keeps it (told at once, not queued).
  static void engineDidPaint();
  // Where the page is shown, in the web view's coordinates: its bounds less the insets.
  CGRect pageFrame() const;
  // The content view's size for a page of that size (zoomed points).
  void sizeContentView(CGSize pageSize);
  // Whether a delegate call of some web view is running (what engines and tests check:
  // nothing may wait for the page there).
  static bool inDelegateCall();

 private:
  friend class WebScrollView;  // tells of the scrolls and zooms it sends the page

  // A delegate call waiting in the queue, with the page facts read for it.
  struct QueuedCall;
  void deliver(std::function<void(WebViewDelegate&)> call);
  void queue(std::function<void()> step);
  void deliverNext();
  // Reads the page facts for the call (again: an earlier read's answer no longer counts).
  void readFactsFor(const std::shared_ptr<QueuedCall>& call);
  // Runs the first call of the queue with the facts read for it.
  void runFirstCall();
  void refreshPageFacts(std::function<void()> then);
  bool isBusy() const;
  // A load is asked of the engine, seen by anyLoading(); `url` is its address when known
  // (a reload or a move in the history names none).
  void noteLoadAsked(std::string url = {});
  // Asks the engines for the unseen loads the views hold for the first screen, in the
  // order they were asked: once it is drawn, or before any other load (which starts the
  // engine's processes anyway), whose view's held load is then dropped.
  static void sendHeldUnseenLoads();

  std::weak_ptr<WebViewDelegate> delegate_;
  std::shared_ptr<WebScrollView> scrollView_;
  std::shared_ptr<View> contentView_;
  std::unique_ptr<WebEngine> engine_;
  bool scalesPageToFit_ = false;
  uint64_t dataDetectorTypes_ = 0;
  CGRect laidOutPage_ = CGRectNull;                // the page frame the engine last laid the page out in
  bool loadAsked_ = false;                         // see anyLoading()
  bool unseen_ = false;                            // see loadUnseenRequest()
  std::optional<URLRequest> heldUnseen_;           // an unseen load waiting for the first screen
  std::string askedURL_;                           // the address loadRequest last asked for
  int queuedCalls_ = 0;                            // delegate calls queued, not yet delivered
  std::deque<std::shared_ptr<QueuedCall>> calls_;  // what deliverNext runs, oldest first
  bool delivering_ = false;                        // deliverNext is scheduled or waiting on facts
  // What this view has sent the page (loads, scripts, history moves, layout, scrolls): a
  // count, so that facts read before a command are known to be read before it.
  uint64_t pageCommands_ = 0;
  std::vector<std::string> factScripts_;
  std::map<std::string, std::string> facts_;
};

// A page engine. The web view owns it and calls it on the main thread; it reports through
// the web view's engine calls.
class WebEngine {
 public:
  explicit WebEngine(WebView* view) : view_(view) {}
  virtual ~WebEngine() = default;
  WebEngine(const WebEngine&) = delete;
  WebEngine& operator=(const WebEngine&) = delete;

  WebView* view() const { return view_; }

  virtual void loadRequest(const URLRequest& request) = 0;
  virtual void reload() = 0;
  virtual void stopLoading() = 0;
  // Loads the entry `steps` away in the list (-1 back, 1 forward); nothing beyond its ends.
  virtual void goBackForward(int steps) = 0;
  virtual bool canGoBackForward(int steps) const = 0;
  virtual bool isLoading() const = 0;
  virtual URLRequest request() const = 0;
  // Runs the script in the page; `answer` gets the result on a later turn of the main loop
  // (common modes), never inside this call, in the order asked, and never once the engine
  // is gone.
  virtual void evaluate(const std::string& script, std::function<void(const std::string&)> answer) = 0;
  // Runs scripts without effects (expressions) in the page and gets their answers at once,
  // one for each script and as evaluate gives it, under the same rules. By default each
  // is evaluated in turn; an engine whose every evaluation costs a round trip to the page
  // asks them all in one.
  virtual void evaluateAll(const std::vector<std::string>& scripts,
                           std::function<void(const std::vector<std::string>&)> answers);
  virtual Value backForwardState() const = 0;
  virtual void setBackForwardState(const Value& state) = 0;
  // The page is laid out in this frame of the web view (its bounds less the insets).
  virtual void layOutPage(const CGRect& frame) = 0;
  // The page scrolls to the position or zooms, as the scroll view asks.
  virtual void scrollPageTo(CGPoint pageOffset) = 0;
  virtual void setPageZoom(double scale) = 0;
  // The last picture made of the page, at once (see WebView::snapshot).
  virtual std::shared_ptr<Image> snapshot() = 0;
  // Whether a newer picture of the page is to come: one asked for and not come yet, or
  // one asked for now because the last is out of date.
  virtual bool isPictureOnItsWay() { return false; }
  // The picture there is may be older than the page: the next one is made afresh.
  virtual void setNeedsNewPicture() {}

 private:
  WebView* view_;
};

}  // namespace sdk
