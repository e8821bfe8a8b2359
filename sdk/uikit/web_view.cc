#include "sdk/uikit/web_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/relative_path.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/main_thread.h"

namespace sdk {
namespace {

// Every web view alive (main thread only).
std::unordered_set<const WebView*>& LiveViews() {
  static std::unordered_set<const WebView*> views;
  return views;
}

// The web views holding an unseen load for the first screen, in the order they were
// asked (main thread only).
std::vector<WebView*>& HoldingViews() {
  static std::vector<WebView*> views;
  return views;
}

// Delegate calls of web views now running (nested ones too).
int g_delegateCalls = 0;

struct DelegateCallScope {
  DelegateCallScope() { g_delegateCalls++; }
  ~DelegateCallScope() { g_delegateCalls--; }
  DelegateCallScope(const DelegateCallScope&) = delete;
  DelegateCallScope& operator=(const DelegateCallScope&) = delete;
};

WebView* Alive(const std::weak_ptr<View>& weak, std::shared_ptr<View>& keep) {
  keep = weak.lock();
  return static_cast<WebView*>(keep.get());
}

WebView::EngineFactory& Factory() {
  static WebView::EngineFactory factory;
  return factory;
}

WebView::EngineIdentity& Identity() {
  static auto* identity = new WebView::EngineIdentity();
  return *identity;
}

// The page at the zoom scale. It draws what the engine last showed of the page in the
// part the scroll view shows, so that captures of the web view hold the page.
class WebContentView : public View {
 public:
  explicit WebContentView(WebView* webView) : webView_(webView) {}
  const char* className() const override { return "UIWebBrowserView"; }
  // A picture asked for is content still to come: a capture of the screen waits for it.
  bool isContentPending() override { return webView_->engine() && webView_->engine()->isPictureOnItsWay(); }

  void drawRect(const CGRect&) override {
    std::shared_ptr<Image> picture = webView_->snapshot();
    if (!picture) return;
    const ScrollView* scroll = webView_->scrollView().get();
    CGRect page = webView_->pageFrame();
    double zoom = scroll->zoomScale() > 0 ? scroll->zoomScale() : 1;
    // The visible part, in this view's (unzoomed) coordinates.
    CGPoint origin = scroll->contentOffset();
    origin.x += scroll->contentInset().left;
    origin.y += scroll->contentInset().top;
    picture->drawInRect(CGRectMake(origin.x / zoom, origin.y / zoom, page.size.width / zoom, page.size.height / zoom));
  }

 private:
  WebView* webView_;  // the owner of the tree
};

}  // namespace

Error WebKitError(WebKitErrorCode code, const URL& failingURL) {
  Value info = Error::URLError(code, failingURL).userInfo();
  if (const char* words = WebKitErrorDescription(code)) info.set(kLocalizedDescriptionKey, std::string(words));
  return Error(kWebKitErrorDomain, code, std::move(info));
}

Error WebKitPolicyError(const URL& failingURL) {
  return WebKitError(kWebKitErrorFrameLoadInterruptedByPolicyChange, failingURL);
}

Error WebKitProcessTerminatedError(const URL& pageURL, bool overMemoryLimit) {
  return WebKitError(overMemoryLimit ? kWebKitErrorWebProcessOverMemoryLimit : kWebKitErrorWebProcessTerminated,
                     pageURL);
}

// --- WebScrollView ---

WebScrollView::WebScrollView(WebView* webView) : webView_(webView) {}

void WebScrollView::setContentInset(const EdgeInsets& inset) {
  ScrollView::setContentInset(inset);
  webView_->setNeedsLayout();
}

void WebScrollView::setBounds(const CGRect& bounds) {
  CGPoint old = contentOffset();
  ScrollView::setBounds(bounds);
  if (applyingReport_) return;
  WebEngine* engine = webView_->engine();
  if (!engine) return;
  if (zoomScale() != toldZoom_) {
    toldZoom_ = zoomScale();
    webView_->pageCommands_++;
    engine->setPageZoom(toldZoom_);
  }
  CGPoint now = contentOffset();
  if (now == old) return;
  webView_->pageCommands_++;
  engine->scrollPageTo({now.x + contentInset().left, now.y + contentInset().top});
}

View* WebScrollView::zoomView() { return webView_->contentView().get(); }

void WebScrollView::applyPageReport(CGPoint pageOffset, CGSize pageSize, double zoomScale) {
  CheckMainThread("WebScrollView::applyPageReport");
  applyingReport_ = true;
  CGSize oldSize = contentSize();
  if (zoomScale > 0 && std::fabs(zoomScale - this->zoomScale()) > 1e-9) {
    if (zoomScale < minimumZoomScale()) setMinimumZoomScale(zoomScale);
    if (zoomScale > maximumZoomScale()) setMaximumZoomScale(zoomScale);
    setZoomScale(zoomScale);
    toldZoom_ = this->zoomScale();
  }
  webView_->sizeContentView(pageSize);
  setContentSize(pageSize);
  setContentOffset({pageOffset.x - contentInset().left, pageOffset.y - contentInset().top});
  applyingReport_ = false;
  if (oldSize != pageSize) didChangeValueForKey("contentOffsetPinned");
}

// --- WebView ---

void WebView::setEngineFactory(EngineFactory factory, EngineIdentity identity) {
  Identity() = factory ? std::move(identity) : EngineIdentity();
  Factory() = std::move(factory);
}

WebView::EngineIdentity WebView::engineIdentity() { return Identity(); }

namespace {
std::mutex g_fileFolderLock;
std::vector<std::string> g_fileFolders;
}  // namespace

void WebView::addFileFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_fileFolderLock);
  if (!folder.empty() && std::find(g_fileFolders.begin(), g_fileFolders.end(), folder) == g_fileFolders.end())
    g_fileFolders.push_back(folder);
}

void WebView::removeFileFolder(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_fileFolderLock);
  std::erase(g_fileFolders, folder);
}

std::vector<std::string> WebView::fileFolders() {
  std::lock_guard<std::mutex> hold(g_fileFolderLock);
  return g_fileFolders;
}

bool WebView::isFileInFileFolder(const URL& url) {
  std::optional<std::string> path = url.isFileURL() ? url.path() : std::nullopt;
  if (!path || path->empty() || path->find('\0') != std::string::npos) return false;
  // A file of the folder itself, not of a folder below it, and no link in the file's place.
  if (!IsRegularFile(*path, LinkRule::kRefuse)) return false;
  for (const std::string& folder : fileFolders()) {
    std::optional<PathInside> inside = ResolvePathInside(folder, *path, PathExistence::kMustExist);
    if (inside && inside->below.find('/') == std::string::npos) return true;
  }
  return false;
}

bool WebView::anyLoading() {
  const std::unordered_set<const WebView*>& views = LiveViews();
  return std::any_of(views.begin(), views.end(), [](const WebView* v) { return !v->unseen_ && v->isBusy(); });
}

std::vector<std::string> WebView::busyDescriptions() {
  std::vector<std::string> lines;
  for (const WebView* view : LiveViews()) {
    if (view->unseen_ || !view->isBusy()) continue;
    std::vector<std::string> what;
    if (view->loadAsked_) what.push_back("a load asked and not yet started or ended");
    if (view->queuedCalls_ > 0) what.push_back(std::to_string(view->queuedCalls_) + " delegate calls queued");
    if (view->isLoading()) what.push_back("the engine's load");
    std::string line = std::string("a web view in ") + (view->window() ? "a window" : "no window") + " waits for ";
    for (size_t n = 0; n < what.size(); n++) line += (n ? ", " : "") + what[n];
    // Before the engine starts a load asked of it, its request is still the one before.
    std::string url = view->engine_ ? view->engine_->request().url().absoluteString() : std::string();
    if (view->loadAsked_ && !view->askedURL_.empty()) url = view->askedURL_;
    lines.push_back(line + " (" + (url.empty() ? "no address" : url) + ")");
  }
  return lines;
}

void WebView::noteLoadAsked(std::string url) {
  loadAsked_ = true;
  unseen_ = false;
  askedURL_ = std::move(url);
}

bool WebView::isBusy() const { return loadAsked_ || queuedCalls_ > 0 || isLoading(); }

WebView::WebView(const CGRect& frame) : View(frame) {
  scrollView_ = std::make_shared<WebScrollView>(this);
  scrollView_->setFrame(CGRectMake(0, 0, frame.size.width, frame.size.height));
  scrollView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
  contentView_ = std::make_shared<WebContentView>(this);
  scrollView_->addSubview(contentView_);
  addSubview(scrollView_);
  if (Factory()) engine_ = Factory()(this);
  LiveViews().insert(this);
}

WebView::~WebView() {
  LiveViews().erase(this);
  std::erase(HoldingViews(), this);
  // The engine may still report while it goes; it must find no half-destroyed view.
  std::unique_ptr<WebEngine> engine = std::move(engine_);
  engine.reset();
}

void WebView::loadRequest(const URLRequest& request) {
  CheckMainThread("WebView::loadRequest");
  heldUnseen_.reset();
  if (!engine_) {
    static bool told = false;
    if (!told)
      Log::write("WebView: no page engine is installed; %s is not loaded", request.url().absoluteString().c_str());
    told = true;
    return;
  }
  sendHeldUnseenLoads();
  noteLoadAsked(request.url().absoluteString());
  pageCommands_++;
  engine_->loadRequest(request);
}

void WebView::loadUnseenRequest(const URLRequest& request) {
  if (engine_ && IsFirstScreenAwaited()) {
    CheckMainThread("WebView::loadUnseenRequest");
    const bool listed = heldUnseen_.has_value();
    heldUnseen_ = request;
    loadAsked_ = false;
    unseen_ = true;
    if (!listed) HoldingViews().push_back(this);
    // A release for every hold: one dropped unrun (a launch that ended before its first
    // screen) leaves no later hold waiting for good.
    PerformAfterFirstScreen([] { sendHeldUnseenLoads(); });
    return;
  }
  loadRequest(request);
  unseen_ = engine_ != nullptr;
}

void WebView::loadIsAwaited() {
  unseen_ = false;
  if (heldUnseen_) sendHeldUnseenLoads();
}

void WebView::sendHeldUnseenLoads() {
  // Each view's load asks to send the held ones first: those come in this loop's order.
  static bool sending = false;
  if (sending) return;
  sending = true;
  // One view at a time from the list itself, which a view that goes meanwhile leaves.
  std::vector<WebView*>& holding = HoldingViews();
  while (!holding.empty()) {
    WebView* view = holding.front();
    holding.erase(holding.begin());
    if (!view->heldUnseen_) continue;  // dropped since
    const URLRequest request = std::move(*view->heldUnseen_);
    view->heldUnseen_.reset();
    const bool unseen = view->unseen_;
    view->loadRequest(request);
    view->unseen_ = unseen;
  }
  sending = false;
}

void WebView::reload() {
  CheckMainThread("WebView::reload");
  if (heldUnseen_) {
    // The held load is the page the view reports: reloading it is sending it now, not
    // reloading the page before it.
    const URLRequest request = std::move(*heldUnseen_);
    loadRequest(request);
    return;
  }
  if (!engine_) return;
  sendHeldUnseenLoads();
  noteLoadAsked();
  pageCommands_++;
  engine_->reload();
}

void WebView::stopLoading() {
  CheckMainThread("WebView::stopLoading");
  heldUnseen_.reset();
  if (!engine_) return;
  // A load the engine had not started yet ends here; a running one ends with its failure.
  loadAsked_ = false;
  pageCommands_++;
  engine_->stopLoading();
}

void WebView::goBack() {
  CheckMainThread("WebView::goBack");
  if (!canGoBack()) return;
  heldUnseen_.reset();
  sendHeldUnseenLoads();
  noteLoadAsked();
  pageCommands_++;
  engine_->goBackForward(-1);
}

void WebView::goForward() {
  CheckMainThread("WebView::goForward");
  if (!canGoForward()) return;
  heldUnseen_.reset();
  sendHeldUnseenLoads();
  noteLoadAsked();
  pageCommands_++;
  engine_->goBackForward(1);
}

bool WebView::canGoBack() const { return engine_ && engine_->canGoBackForward(-1); }
bool WebView::canGoForward() const { return engine_ && engine_->canGoBackForward(1); }
bool WebView::isLoading() const { return heldUnseen_ || (engine_ && engine_->isLoading()); }
URLRequest WebView::request() const {
  if (heldUnseen_) return *heldUnseen_;
  return engine_ ? engine_->request() : URLRequest();
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  CheckMainThread("WebView::evaluateJavaScript");
  // The script is for the page asked before it.
  if (heldUnseen_) sendHeldUnseenLoads();
  if (!engine_) {
    if (!completion) return;
    // Still later, as with an engine: callers never get the answer inside the call.
    std::weak_ptr<View> weak = weak_from_this();
    RunLoop::main().perform(
        [weak, completion = std::move(completion)] {
          if (!weak.expired()) completion(std::string());
        },
        {kCommonRunLoopModes});
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  pageCommands_++;
  engine_->evaluate(script, [weak, completion = std::move(completion)](const std::string& answer) {
    if (completion && !weak.expired()) completion(answer);
  });
}

void WebView::setPageFactScripts(std::vector<std::string> scripts) {
  factScripts_ = std::move(scripts);
  std::map<std::string, std::string> kept;
  for (const std::string& script : factScripts_)
    if (auto it = facts_.find(script); it != facts_.end()) kept.insert(*it);
  facts_ = std::move(kept);
}

std::string WebView::pageFact(const std::string& script) const {
  auto it = facts_.find(script);
  return it == facts_.end() ? std::string() : it->second;
}

void WebView::updatePageFacts(std::function<void()> done) {
  CheckMainThread("WebView::updatePageFacts");
  if (!done) done = [] {};
  if (!factScripts_.empty() && engine_) {
    refreshPageFacts(std::move(done));
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  RunLoop::main().perform(
      [weak, done = std::move(done)] {
        if (!weak.expired()) done();
      },
      {kCommonRunLoopModes});
}

bool WebView::inDelegateCall() { return g_delegateCalls > 0; }

Value WebView::backForwardState() const { return engine_ ? engine_->backForwardState() : Value(); }

void WebView::setBackForwardState(const Value& state) {
  CheckMainThread("WebView::setBackForwardState");
  heldUnseen_.reset();
  if (!engine_) return;
  sendHeldUnseenLoads();
  noteLoadAsked();
  pageCommands_++;
  engine_->setBackForwardState(state);
}

void WebView::encodeRestorableStateWithCoder(Coder& coder) const {
  Value state = backForwardState();
  if (state.isDictionary()) coder.encodeObject(state, kBackForwardDictionaryKey);
}

void WebView::decodeRestorableStateWithCoder(Coder& coder) {
  Value state = coder.decodeObjectForKey(kBackForwardDictionaryKey);
  if (state.isDictionary()) setBackForwardState(state);
}

void WebView::layoutSubviews() {
  View::layoutSubviews();
  CGRect page = pageFrame();
  if (engine_ && !CGRectEqualToRect(page, laidOutPage_)) {
    laidOutPage_ = page;
    pageCommands_++;
    engine_->layOutPage(page);
  }
  sizeContentView(scrollView_->contentSize());
}

void WebView::sizeContentView(CGSize pageSize) {
  // Never smaller than the part shown: a page not yet measured, or shorter than the view,
  // is still drawn wherever it shows.
  CGSize shown = pageFrame().size;
  CGSize size = {std::max(pageSize.width, shown.width), std::max(pageSize.height, shown.height)};
  double zoom = scrollView_->zoomScale() > 0 ? scrollView_->zoomScale() : 1;
  CGRect b = contentView_->bounds();
  if (b.size == CGSize{size.width / zoom, size.height / zoom}) return;
  b.size = {size.width / zoom, size.height / zoom};
  contentView_->setBounds(b);
  contentView_->setCenter({size.width / 2, size.height / 2});
}

CGRect WebView::pageFrame() const {
  CGSize size = bounds().size;
  const EdgeInsets& inset = scrollView_->contentInset();
  return CGRectMake(inset.left, inset.top, std::max(0.0, size.width - inset.left - inset.right),
                    std::max(0.0, size.height - inset.top - inset.bottom));
}

std::shared_ptr<ViewPrintFormatter> WebView::viewPrintFormatter() {
  return std::make_shared<ViewPrintFormatter>(weak_from_this());
}

std::shared_ptr<Image> WebView::snapshot() { return engine_ ? engine_->snapshot() : nullptr; }

void WebView::setNeedsNewPicture() {
  if (engine_) engine_->setNeedsNewPicture();
}

bool WebView::engineShouldStartLoad(URLRequest& request, WebViewNavigationType type) {
  std::shared_ptr<WebViewDelegate> d = delegate();
  if (!d) return true;
  std::shared_ptr<View> keep = shared_from_this();
  DelegateCallScope scope;
  bool allowed = d->webViewShouldStartLoadWithRequest(this, request, type);
  // A refused navigation loads nothing (a refused redirect ends the running load, which
  // the engine still reports as loading until its failure is delivered).
  if (!allowed) loadAsked_ = false;
  return allowed;
}

void WebView::engineAskShouldStartLoad(URLRequest request, WebViewNavigationType type,
                                       std::function<void(bool, const URLRequest&)> decided) {
  queuedCalls_++;
  queue([this, request = std::move(request), type, decided = std::move(decided)]() mutable {
    queuedCalls_--;
    bool allowed = engineShouldStartLoad(request, type);
    decided(allowed, request);
  });
}

void WebView::deliver(std::function<void(WebViewDelegate&)> call) {
  queuedCalls_++;
  queue([this, call = std::move(call)] {
    // Started or ended, what was asked is now the engine's to report.
    loadAsked_ = false;
    queuedCalls_--;
    if (std::shared_ptr<WebViewDelegate> d = delegate()) {
      DelegateCallScope scope;
      call(*d);
    }
  });
}

struct WebView::QueuedCall {
  std::function<void()> step;
  bool asked = false;           // facts were read for it
  bool answered = false;        // and the page has answered
  bool waiting = false;         // it is first in the queue and runs once answered
  uint64_t read = 0;            // which read counts: later ones replace earlier ones
  uint64_t commandsBefore = 0;  // pageCommands_ when the facts were asked for
  std::vector<std::string> scripts;
  std::vector<std::string> answers;
};

// The queue's steps run one a turn, each once the page facts are read again, so that a
// step's facts are the page's as of its event and a slow answer holds back the steps
// after it rather than letting them pass. A step queued behind others has its facts read
// at once, beside the reads before it, instead of one read after the other: while the page
// is busy (parsing a document) every step waits for it once, not once per step. Such an
// early answer counts only when nothing has been sent to the page since it was asked for
// (a step before it may inject a script, load, move in the history): else it is read
// again when its turn comes, so a step still sees what the steps before it did.
void WebView::queue(std::function<void()> step) {
  auto call = std::make_shared<QueuedCall>();
  call->step = std::move(step);
  calls_.push_back(call);
  if (delivering_) {
    if (calls_.size() > 1) readFactsFor(call);
    return;
  }
  delivering_ = true;
  std::weak_ptr<View> weak = weak_from_this();
  RunLoop::main().perform(
      [weak] {
        std::shared_ptr<View> keep;
        if (WebView* self = Alive(weak, keep)) self->deliverNext();
      },
      {kCommonRunLoopModes});
}

void WebView::readFactsFor(const std::shared_ptr<QueuedCall>& call) {
  call->asked = true;
  call->answered = false;
  call->read++;
  call->commandsBefore = pageCommands_;
  call->scripts = factScripts_;
  call->answers.clear();
  if (call->scripts.empty() || !engine_) {
    call->answered = true;
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  std::weak_ptr<QueuedCall> weakCall = call;
  engine_->evaluateAll(call->scripts, [weak, weakCall, read = call->read](const std::vector<std::string>& answers) {
    std::shared_ptr<View> keep;
    WebView* self = Alive(weak, keep);
    std::shared_ptr<QueuedCall> call = weakCall.lock();
    if (!self || !call || call->read != read) return;
    call->answers = answers;
    call->answered = true;
    if (call->waiting) {
      call->waiting = false;
      self->runFirstCall();
    }
  });
}

void WebView::deliverNext() {
  if (calls_.empty()) {
    delivering_ = false;
    return;
  }
  std::shared_ptr<QueuedCall> call = calls_.front();
  if (!call->asked || call->commandsBefore != pageCommands_ || call->scripts != factScripts_) readFactsFor(call);
  if (call->answered) {
    runFirstCall();
    return;
  }
  call->waiting = true;
}

void WebView::runFirstCall() {
  if (calls_.empty()) {
    delivering_ = false;
    return;
  }
  std::shared_ptr<QueuedCall> call = calls_.front();
  for (size_t i = 0; i < call->scripts.size() && i < call->answers.size(); ++i)
    facts_[call->scripts[i]] = call->answers[i];
  calls_.pop_front();
  std::weak_ptr<View> weak = weak_from_this();
  std::shared_ptr<View> keep = shared_from_this();
  call->step();
  if (weak.expired()) return;
  if (calls_.empty()) {
    delivering_ = false;
    return;
  }
  RunLoop::main().perform(
      [weak] {
        std::shared_ptr<View> keep;
        if (WebView* self = Alive(weak, keep)) self->deliverNext();
      },
      {kCommonRunLoopModes});
}

void WebView::refreshPageFacts(std::function<void()> then) {
  if (factScripts_.empty() || !engine_) {
    then();
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  engine_->evaluateAll(factScripts_,
                       [weak, scripts = factScripts_, then = std::move(then)](const std::vector<std::string>& answers) {
                         std::shared_ptr<View> keep;
                         WebView* self = Alive(weak, keep);
                         if (!self) return;
                         for (size_t i = 0; i < scripts.size() && i < answers.size(); ++i)
                           self->facts_[scripts[i]] = answers[i];
                         then();
                       });
}

void WebEngine::evaluateAll(const std::vector<std::string>& scripts,
                            std::function<void(const std::vector<std::string>&)> answers) {
  // The engine answers in the order asked: the last answer comes after all the others.
  auto got = std::make_shared<std::vector<std::string>>();
  for (size_t i = 0; i < scripts.size(); ++i) {
    bool last = i + 1 == scripts.size();
    evaluate(scripts[i], [got, done = last ? std::move(answers) : nullptr](const std::string& answer) {
      got->push_back(answer);
      if (done) done(*got);
    });
  }
  if (scripts.empty() && answers)
    RunLoop::main().perform([answers = std::move(answers)] { answers({}); }, {kCommonRunLoopModes});
}

void WebView::engineDidStartLoad() {
  deliver([this](WebViewDelegate& d) { d.webViewDidStartLoad(this); });
}

static double& LastLoadEnd() {
  static double seconds = 0;
  return seconds;
}

double WebView::lastLoadEnded() { return LastLoadEnd(); }

static double& LastEnginePaint() {
  static double seconds = 0;
  return seconds;
}

double WebView::lastEnginePaint() { return LastEnginePaint(); }

void WebView::engineDidPaint() { LastEnginePaint() = Clock::monotonic(); }

void WebView::engineDidFinishLoad() {
  if (!unseen_) LastLoadEnd() = Clock::monotonic();
  deliver([this](WebViewDelegate& d) { d.webViewDidFinishLoad(this); });
}

void WebView::engineDidFailLoad(const Error& error) {
  if (!unseen_) LastLoadEnd() = Clock::monotonic();
  deliver([this, error](WebViewDelegate& d) { d.webViewDidFailLoadWithError(this, error); });
}

void WebView::engineDidReportScroll(CGPoint pageOffset, CGSize pageSize, double zoomScale) {
  scrollView_->applyPageReport(pageOffset, pageSize, zoomScale);
}

}  // namespace sdk
