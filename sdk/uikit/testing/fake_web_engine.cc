/*
 * Plays a browser page for tests: it fetches through sdk::URLLoader and tells the web view what a
 * real engine would. A document or frame load passes through navigate, which waits a turn, begin,
 * which asks the view whether to load, and start, which makes a Navigation and its loader; the
 * loader's callbacks then lead to commit and mainEnded. Resources take a shorter path, with no
 * question asked and no report to the view. Work queued for a later turn holds a weak reference to
 * alive_ and does nothing once the engine is gone. The pending counters and the live loads
 * together tell waitForWebView when to stop.
 */
#include "sdk/uikit/testing/fake_web_engine.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_escape.h"

namespace sdk_test {
namespace {

using sdk::URL;
using sdk::URLRequest;

bool IsHTTP(const URL& url) {
  // URL schemes ignore case, so "HTTPS" counts; a URL with no scheme becomes "" and is refused.
  std::string scheme = sdk::AsciiLowercase(url.scheme().value_or(""));
  return scheme == "http" || scheme == "https";
}

// The documents the engine shows; the rest it refuses, as a browser offers them for
// download instead.
bool CanShow(const std::string& type) {
  static const char* const kTypes[] = {"application/xhtml+xml", "application/xml", "application/json",
                                       "application/javascript", "application/pdf"};
  if (type.empty()) return true;  // sniffed as text
  // rfind with position 0 matches only at the start, so "image/png" passes and "x-image/png" does
  // not.
  for (const char* prefix : {"text/", "image/", "video/"})
    if (type.rfind(prefix, 0) == 0) return true;
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// Works byte by byte, so a UTF-8 character becomes several escapes. A comma is not among the bytes
// kept, which leaves the plain comma free to separate arguments in emitBridge.
std::string PercentEncode(const std::string& text) {
  return sdk::PercentEscape(
      text, [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; });
}

// The engine's work runs from turns of the main loop; a turn inside a delegate call is a
// loop run nested in it, which a real window would feel as a freeze or as input handled
// out of turn.
void CheckNotNested() {
  // ADD_FAILURE marks the test failed but does not stop it, so the queued work still runs.
  if (sdk::WebView::inDelegateCall()) ADD_FAILURE() << "the main loop ran inside a web view delegate call";
}

// Has the loader call its delegate on the main thread, where the rest of the engine runs, so
// Navigation and ResourceLoad change engine state without locks.
sdk::URLLoader::Options OnMainLoop() {
  sdk::URLLoader::Options options;
  options.deliver = sdk::URLLoader::deliverOn(sdk::Thread::mainThread(), {sdk::kCommonRunLoopModes});
  return options;
}

}  // namespace

// A document or frame load.
class FakeWebEngine::Navigation : public sdk::URLLoaderDelegate {
 public:
  Navigation(FakeWebEngine* engine, URLRequest request, bool mainFrame, int entry)
      : engine_(engine), alive_(engine->alive_), request(std::move(request)), mainFrame(mainFrame), entry(entry) {}

  std::optional<URLRequest> willSendRequest(sdk::URLLoader& loader, const URLRequest& next,
                                            const std::shared_ptr<const sdk::URLResponse>& redirect) override {
    // The first request was already put to the view in begin; only redirects are asked about here.
    if (!redirect) return next;
    if (alive_.expired()) return std::nullopt;
    // A page never runs what a redirect points at outside the web: such a load ends here.
    if (!IsHTTP(next.url())) {
      loader.cancel();
      // end() takes this navigation out of the engine and reports the failure; whatever the loader
      // still says afterwards finds `ended` set and is dropped.
      end(sdk::Error::URLError(sdk::kURLErrorUnsupportedURL, next.url()));
      return std::nullopt;
    }
    URLRequest asked = next;
    // A redirected document becomes its own main document; a frame keeps the URL of the page it
    // sits in.
    if (mainFrame) asked.setMainDocumentURL(asked.url());
    // Unlike begin, this needs the answer at once, because the loader is waiting for the request
    // to go on with.
    if (!engine_->view()->engineShouldStartLoad(asked, sdk::WebViewNavigationTypeOther)) {
      loader.cancel();
      end(sdk::WebKitPolicyError(next.url()));
      return std::nullopt;
    }
    // The view's delegate has just run and may have destroyed the engine, so engine_ must not be
    // touched before this check.
    if (alive_.expired()) return std::nullopt;
    // Keeps the request as redirected, so that commit writes the final URL into the history and
    // not the one first asked for.
    request = asked;
    if (mainFrame) engine_->request_ = asked;
    return asked;
  }

  void didReceiveResponse(sdk::URLLoader& loader, const std::shared_ptr<const sdk::URLResponse>& r) override {
    if (alive_.expired() || ended) return;
    // Only the main document is held to the types that can be shown; a frame's response is
    // accepted whatever its type.
    if (mainFrame && !CanShow(r->MIMEType())) {
      loader.cancel();
      end(sdk::WebKitPolicyError(request.url()));
      return;
    }
    response = r;
    // The history and the shown document change here, when the response arrives, not when the load
    // starts. A load that fails earlier leaves both as they were.
    if (mainFrame) engine_->commit(this, r);
  }

  void didReceiveData(sdk::URLLoader&, const std::string& data) override {
    if (alive_.expired() || ended) return;
    // A frame's bytes are dropped, so receivedBytes holds the main document alone.
    if (mainFrame) engine_->received_ += data;
  }

  void didFinishLoading(sdk::URLLoader&) override { end(std::nullopt); }
  void didFailWithError(sdk::URLLoader&, const sdk::Error& error) override { end(error); }

  // Reports the end once.
  void end(const std::optional<sdk::Error>& error) {
    if (alive_.expired() || ended) return;
    // Set before the report, since the view may call back into the engine from there.
    ended = true;
    engine_->mainEnded(this, error);
  }

  // Not owned, and valid only while alive_ has not expired; check that first in each callback.
  FakeWebEngine* engine_;
  std::weak_ptr<bool> alive_;
  URLRequest request;
  bool mainFrame;
  // The history index this load returns to, or -1 to add a new entry on commit.
  int entry;
  bool ended = false;
  std::shared_ptr<sdk::URLLoader> loader;
  std::shared_ptr<const sdk::URLResponse> response;
};

// Collects one resource's answer in a Resource shared with the test. It holds no pointer to the
// engine, so its callbacks need no alive_ check, and the test may keep the result after the engine
// is gone.
class FakeWebEngine::ResourceLoad : public sdk::URLLoaderDelegate {
 public:
  explicit ResourceLoad(URLRequest request) : result(std::make_shared<Resource>()) {
    result->request = std::move(request);
  }
  void didReceiveResponse(sdk::URLLoader&, const std::shared_ptr<const sdk::URLResponse>& r) override {
    result->response = r;
  }
  void didReceiveData(sdk::URLLoader&, const std::string& data) override { result->body += data; }
  void didFinishLoading(sdk::URLLoader&) override { result->done = true; }
  void didFailWithError(sdk::URLLoader&, const sdk::Error& error) override {
    result->error = error;
    // Set on failure as well as success: busy() waits for this flag, so a failed resource must not
    // leave it false.
    result->done = true;
  }

  std::shared_ptr<Resource> result;
  std::shared_ptr<sdk::URLLoader> loader;
};

void FakeWebEngine::install() {
  sdk::WebView::setEngineFactory([](sdk::WebView* view) { return std::make_unique<FakeWebEngine>(view); });
}

void FakeWebEngine::remove() { sdk::WebView::setEngineFactory(nullptr); }

FakeWebEngine* FakeWebEngine::of(sdk::WebView* view) {
  // dynamic_cast gives null for another kind of engine and for a null pointer, so callers have one
  // case to test.
  return view ? dynamic_cast<FakeWebEngine*>(view->engine()) : nullptr;
}

FakeWebEngine::FakeWebEngine(sdk::WebView* view) : WebEngine(view), alive_(std::make_shared<bool>(true)) {}

FakeWebEngine::~FakeWebEngine() {
  // Goes first, so that anything the cancels below set off, and turns still queued on the main
  // loop, find the engine expired and leave it alone.
  alive_.reset();
  if (main_ && main_->loader) main_->loader->cancel();
  for (auto& frame : frames_)
    if (frame->loader) frame->loader->cancel();
  for (auto& resource : resources_)
    if (resource->loader) resource->loader->cancel();
}

// --- Loading ---

void FakeWebEngine::navigate(const URLRequest& request, sdk::WebViewNavigationType type, bool mainFrame, int entry) {
  // Counted from the moment of asking, so busy() is already true before the queued turn runs.
  pending_++;
  std::weak_ptr<bool> alive = alive_;
  sdk::RunLoop::main().perform(
      [this, alive, request, type, mainFrame, entry] {
        if (alive.expired()) return;
        CheckNotNested();
        // begin counts the load again in this same turn, so code outside does not see the count
        // drop between the two.
        pending_--;
        begin(request, type, mainFrame, entry);
      },
      {sdk::kCommonRunLoopModes});
}

void FakeWebEngine::begin(URLRequest request, sdk::WebViewNavigationType type, bool mainFrame, int entry) {
  // A frame or bridge request names the page's document as its main document; a document names
  // itself.
  request.setMainDocumentURL(mainFrame ? request.url() : request_.url());
  std::weak_ptr<bool> alive = alive_;
  // Asked in turn with the delegate calls before it, as the real engine asks.
  pending_++;
  view()->engineAskShouldStartLoad(request, type,
                                   [this, alive, mainFrame, entry](bool allowed, const URLRequest& asked) {
                                     if (alive.expired()) return;
                                     pending_--;
                                     // A refusal ends here: no load starts and nothing is reported
                                     // to the view by the engine.
                                     if (allowed) start(asked, mainFrame, entry);
                                   });
}

void FakeWebEngine::start(const URLRequest& request, bool mainFrame, int entry) {
  if (mainFrame) {
    // The old document load is ended, and its cancellation reported, before the new one is stored
    // in main_ and announced.
    cancelMain();
    request_ = request;
  }
  auto navigation = std::make_shared<Navigation>(this, request, mainFrame, entry);
  (mainFrame ? main_ : frames_.emplace_back()) = navigation;
  // The navigation is already in main_ or frames_, so isLoading() is true when the view hears of
  // the start.
  view()->engineDidStartLoad();
  navigation->loader = sdk::URLLoader::start(request, navigation, OnMainLoop());
}

// Makes the response's document the one shown. With an entry index it moves to that history entry;
// otherwise it drops the entries ahead and adds one. For example, with 4 entries and current_ 1, a
// new page cuts the list to 2, adds a third and leaves current_ at 2.
void FakeWebEngine::commit(Navigation* navigation, const std::shared_ptr<const sdk::URLResponse>& response) {
  const URL& url = navigation->request.url();
  if (navigation->entry >= 0 && navigation->entry < int(entries_.size())) {
    current_ = navigation->entry;
    // The URL is written again because a redirect may have changed it; the entry's title stays.
    entries_[size_t(current_)].url = url;
  } else {
    entries_.resize(size_t(current_ + 1));
    entries_.push_back({url, ""});
    // Dropping the oldest entry shifts the others down by one, so current_ is worked out from the
    // size afterwards.
    if (int64_t(entries_.size()) > sdk::kWebViewBackForwardCapacity) entries_.erase(entries_.begin());
    current_ = int(entries_.size()) - 1;
  }
  // From here on receivedBytes belongs to the new document; until its response came, the previous
  // document's bytes were still readable.
  received_.clear();
  response_ = response;
  setShowsPDF(response->MIMEType() == "application/pdf");
}

// Ends a load of either kind, looking first at main_ and then among the frames. A navigation found
// in neither place has been taken out already and is not reported again.
void FakeWebEngine::mainEnded(Navigation* navigation, const std::optional<sdk::Error>& error) {
  // Holds the navigation alive to the end of this call, since its own end() is still running. It
  // is taken out before the report so that isLoading() no longer counts it when the view is told.
  std::shared_ptr<Navigation> keep;
  if (main_.get() == navigation) {
    keep = std::move(main_);
  } else {
    auto it = std::find_if(frames_.begin(), frames_.end(), [&](auto& f) { return f.get() == navigation; });
    if (it == frames_.end()) return;
    keep = *it;
    frames_.erase(it);
  }
  if (error)
    view()->engineDidFailLoad(*error);
  else
    view()->engineDidFinishLoad();
}

void FakeWebEngine::cancelMain() {
  if (!main_) return;
  // Emptying main_ first lets the view's delegate start another load from the failure report below
  // without this one being found again.
  std::shared_ptr<Navigation> old = std::move(main_);
  if (old->loader) old->loader->cancel();
  // Makes late callbacks of the old loader return without a second report.
  old->ended = true;
  view()->engineDidFailLoad(sdk::Error::URLError(sdk::kURLErrorCancelled, old->request.url()));
}

// Stops the document and its frames without reporting each, then gives the view one failure for
// the document's URL. Resource loads, entries_ and current_ are not touched, so reload() still has
// an entry to load.
void FakeWebEngine::terminateWebProcess(bool overMemoryLimit) {
  terminations_++;
  std::vector<std::shared_ptr<Navigation>> ended = std::move(frames_);
  if (main_) ended.push_back(std::move(main_));
  for (auto& navigation : ended) {
    if (navigation->loader) navigation->loader->cancel();
    navigation->ended = true;
  }
  received_.clear();
  response_.reset();
  setShowsPDF(false);
  view()->engineDidFailLoad(sdk::WebKitProcessTerminatedError(request_.url(), overMemoryLimit));
}

void FakeWebEngine::loadRequest(const URLRequest& request) {
  navigate(request, sdk::WebViewNavigationTypeOther, true, -1);
}

void FakeWebEngine::reload() {
  // Before the first commit or pushed entry there is nothing to reload.
  if (current_ < 0) return;
  // Passing current_ makes commit reuse the entry, so a reload keeps the entries ahead of it.
  navigate(URLRequest(entries_[size_t(current_)].url), sdk::WebViewNavigationTypeReload, true, current_);
}

void FakeWebEngine::stopLoading() {
  cancelMain();
  // The list is emptied before the first report, so a frame the delegate starts meanwhile is not
  // cancelled by this loop.
  std::vector<std::shared_ptr<Navigation>> frames = std::move(frames_);
  for (auto& frame : frames) {
    if (frame->loader) frame->loader->cancel();
    frame->ended = true;
    view()->engineDidFailLoad(sdk::Error::URLError(sdk::kURLErrorCancelled, frame->request.url()));
  }
}

void FakeWebEngine::goBackForward(int steps) {
  if (!canGoBackForward(steps)) return;
  int entry = current_ + steps;
  // current_ stays put until the response commits. A second call before then counts from the same
  // entry, and a failed load leaves the position unchanged.
  navigate(URLRequest(entries_[size_t(entry)].url), sdk::WebViewNavigationTypeBackForward, true, entry);
}

bool FakeWebEngine::canGoBackForward(int steps) const {
  int entry = current_ + steps;
  // With 3 entries and current_ 2, steps of -1 and -2 are allowed, -3 would give -1 and +1 would
  // give 3, so both are refused.
  return steps != 0 && current_ >= 0 && entry >= 0 && entry < int(entries_.size());
}

bool FakeWebEngine::isLoading() const { return main_ || !frames_.empty(); }

bool FakeWebEngine::busy() const {
  // Covers each stage of a navigation: queued, waiting for the view's answer, then loading.
  // Resources are counted here only, not in isLoading(), so the view does not take them for a page
  // load.
  if (pending_ > 0 || pendingScripts_ > 0 || isLoading()) return true;
  return std::any_of(resources_.begin(), resources_.end(), [](auto& r) { return !r->result->done; });
}

void FakeWebEngine::clickLink(const URL& url, sdk::WebViewNavigationType type) {
  navigate(URLRequest(url), type, true, -1);
}

void FakeWebEngine::loadFrame(const URL& url) { navigate(URLRequest(url), sdk::WebViewNavigationTypeOther, false, -1); }

std::shared_ptr<const FakeWebEngine::Resource> FakeWebEngine::loadResource(const URL& url) {
  URLRequest request(url);
  request.setMainDocumentURL(request_.url());
  auto load = std::make_shared<ResourceLoad>(request);
  resources_.push_back(load);
  load->loader = sdk::URLLoader::start(request, load, OnMainLoop());
  // The result is usually still empty on return; the caller watches `done` while the main loop
  // runs.
  return load->result;
}

void FakeWebEngine::emitBridge(const std::string& action, const std::vector<std::string>& args) {
  std::string query = "action=" + action;
  if (!args.empty()) {
    query += "&args=";
    // Encoding comes before joining: the arguments "a,b" and "c" give "a%2Cb,c", which still
    // splits into two. The action itself goes in as it stands.
    for (size_t i = 0; i < args.size(); i++) query += (i ? "," : "") + PercentEncode(args[i]);
  }
  navigate(URLRequest(URL::URLWithString(bridgePath_ + "?" + query, request_.url())), sdk::WebViewNavigationTypeOther,
           false, -1);
}

// --- The page's own changes ---

void FakeWebEngine::setTitle(const std::string& title) {
  // With no history entry yet there is nowhere to keep a title, and it is dropped.
  if (current_ >= 0) entries_[size_t(current_)].title = title;
}

void FakeWebEngine::setShowsPDF(bool shows) {
  // Asking for the state already shown changes nothing, so a second PDF in a row keeps the same
  // subview.
  if (shows == bool(pdfView_)) return;
  if (shows) {
    struct PDFView : sdk::View {
      const char* className() const override { return "UIWebPDFView"; }
    };
    pdfView_ = std::make_shared<PDFView>();
    view()->scrollView()->addSubview(pdfView_);
  } else {
    pdfView_->removeFromSuperview();
    pdfView_.reset();
  }
}

void FakeWebEngine::pushHistoryEntry(const URL& url, const std::string& title) {
  // Cuts off the entries ahead, as commit does for a new page, but leaves request_, the response
  // and the received bytes alone.
  entries_.resize(size_t(current_ + 1));
  entries_.push_back({url, title});
  if (int64_t(entries_.size()) > sdk::kWebViewBackForwardCapacity) entries_.erase(entries_.begin());
  current_ = int(entries_.size()) - 1;
}

void FakeWebEngine::moveInHistory(int steps) {
  int entry = current_ + steps;
  // A move past either end is ignored whole, not shortened to the last entry.
  if (current_ >= 0 && entry >= 0 && entry < int(entries_.size())) current_ = entry;
}

void FakeWebEngine::replaceHistoryEntry(const URL& url, const std::string& title) {
  if (current_ < 0) return pushHistoryEntry(url, title);
  entries_[size_t(current_)] = {url, title};
}

void FakeWebEngine::reportScroll(sdk::CGPoint pageOffset, sdk::CGSize pageSize, double zoomScale) {
  view()->engineDidReportScroll(pageOffset, pageSize, zoomScale);
}

std::string FakeWebEngine::answer(const std::string& script) {
  if (!scriptHandler_) return "";
  return scriptHandler_(script).value_or("");
}

void FakeWebEngine::evaluate(const std::string& script, std::function<void(const std::string&)> done) {
  evaluateAll({script}, [done = std::move(done)](const std::vector<std::string>& answers) {
    // One script went in, so there is exactly one answer and index 0 is valid.
    if (done) done(answers[0]);
  });
}

void FakeWebEngine::evaluateAll(const std::vector<std::string>& scripts,
                                std::function<void(const std::vector<std::string>&)> done) {
  // As a real page: the scripts run, and answer, on a later turn.
  scripts_.insert(scripts_.end(), scripts.begin(), scripts.end());
  evaluations_++;
  pendingScripts_++;
  std::weak_ptr<bool> alive = alive_;
  sdk::RunLoop::main().perform(
      [this, alive, scripts, done = std::move(done)] {
        if (alive.expired()) return;
        CheckNotNested();
        // Lowered before the handler and `done` run, so an evaluation started from either is
        // counted separately.
        pendingScripts_--;
        std::vector<std::string> texts;
        for (const std::string& script : scripts) texts.push_back(answer(script));
        if (done) done(texts);
      },
      {sdk::kCommonRunLoopModes});
}

// --- History ---

sdk::Value FakeWebEngine::backForwardState() const {
  sdk::Value entries = sdk::Value::emptyArray();
  entries.mutableArray().reserve(entries_.size());
  for (const Entry& e : entries_) {
    sdk::Value entry = sdk::Value::emptyDictionary();
    entry.set("", sdk::Value(e.url.absoluteString()));
    // As the platform writes it: an entry whose page gave no title has none.
    if (!e.title.empty()) entry.set("title", sdk::Value(e.title));
    entries.append(std::move(entry));
  }
  sdk::Value state = sdk::Value::emptyDictionary();
  // current_ is -1 while the history is empty; it is written as 0, so a stored index is not
  // negative.
  state.set("current", sdk::Value(int64_t(std::max(current_, 0))));
  state.set("entries", std::move(entries));
  state.set("capacity", sdk::Value(sdk::kWebViewBackForwardCapacity));
  return state;
}

void FakeWebEngine::setBackForwardState(const sdk::Value& state) {
  // A state of the wrong shape, or one without a usable entry, leaves the history and the page as
  // they are.
  if (!state.isDictionary() || !state["entries"].isArray()) return;
  std::vector<Entry> entries;
  for (const sdk::Value& e : state["entries"].array()) {
    if (!e.isDictionary()) continue;
    entries.push_back(
        {URL::URLWithString(e[""].isString() ? e[""].string() : ""), e["title"].isString() ? e["title"].string() : ""});
  }
  if (entries.empty()) return;
  entries_ = std::move(entries);
  // Brings a stored index into range: with 3 entries, 7 becomes 2 and -1 becomes 0.
  current_ = int(std::clamp<int64_t>(state["current"].integerValue(), 0, int64_t(entries_.size()) - 1));
  // Loads the restored entry in place, so commit keeps the entries on both sides of it.
  navigate(URLRequest(entries_[size_t(current_)].url), sdk::WebViewNavigationTypeBackForward, true, current_);
}

// --- The view ---

void FakeWebEngine::layOutPage(const sdk::CGRect& frame) {
  pageFrame_ = frame;
  layouts_++;
}

void FakeWebEngine::scrollPageTo(sdk::CGPoint pageOffset) { scrolledTo_ = pageOffset; }

void FakeWebEngine::setPageZoom(double scale) { zoom_ = scale; }

// Alternates between draining the main loop and asking the engine whether it is busy. The loop is
// drained before the deadline is looked at, so even 0 seconds gives queued work one pass. With no
// fake engine it only drains the loop and answers true.
bool waitForWebView(sdk::WebView* view, double seconds) {
  FakeWebEngine* engine = FakeWebEngine::of(view);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  sdk::RunLoop& loop = sdk::RunLoop::main();
  for (;;) {
    loop.runUntilIdle();
    if (!engine || !engine->busy()) {
      loop.runUntilIdle();
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Loads run on another thread, so the loop can be idle while one is under way; the short sleep
    // gives that thread time.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

std::string evaluateAndWait(sdk::WebView* view, const std::string& script, double seconds) {
  // Shared with the callback, because an answer may come after this function has timed out and
  // returned. The optional tells "no answer yet" from an answer of "".
  auto answer = std::make_shared<std::optional<std::string>>();
  view->evaluateJavaScript(script, [answer](const std::string& text) { *answer = text; });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  sdk::RunLoop& loop = sdk::RunLoop::main();
  while (!*answer && std::chrono::steady_clock::now() < deadline) {
    // Each run is given at most 10 ms so the deadline is checked often; the sleep keeps a loop
    // that reports itself finished from spinning.
    if (loop.runMode(sdk::kDefaultRunLoopMode, sdk::Clock::now() + 0.01) == sdk::RunLoop::RunResult::kFinished)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return answer->value_or("");
}

}  // namespace sdk_test
