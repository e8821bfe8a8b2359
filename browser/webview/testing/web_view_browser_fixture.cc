#include "browser/webview/testing/web_view_browser_fixture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "browser/webview/page_bridge.h"
#include "browser/webview/zv_javascript_injections.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/uikit/testing/time.h"

namespace zarvo_test {

void TraceNavigationDelegate::didStartLoading(const sdk::URL& url, zarvo::PageLoadReason reason) {
  trace_.push_back("start " + url.absoluteString() + " " + std::to_string(reason));
}

void TraceNavigationDelegate::didFinishLoading(bool success, const std::optional<sdk::Error>& error) {
  trace_.push_back(std::string("finish ") + (success ? "ok" : "failed") +
                   (error ? " " + std::to_string(error->code()) : std::string()));
}

void TraceNavigationDelegate::didFinishLoadingResource(const std::optional<sdk::Error>& error) {
  trace_.push_back("resource finish" + (error ? " " + std::to_string(error->code()) : std::string()));
}

void TraceNavigationDelegate::didReplace(const sdk::URL& url, const std::string& title) {
  trace_.push_back("replace " + url.absoluteString() + " " + title);
}

void TraceHandler::browserStateChanged(zarvo::WebViewWithJS*, int32_t state, const sdk::URL&) {
  if (traceStates) trace_.push_back(name_ + "state " + std::to_string(state));
}

void TraceHandler::browserDidStartLoading(zarvo::WebViewWithJS*, const sdk::URL& url) {
  trace_.push_back(name_ + "started " + url.absoluteString());
}

void TraceHandler::browserDidFailLoading(zarvo::WebViewWithJS*, const sdk::Error& error) {
  trace_.push_back(name_ + "failed " + std::to_string(error.code()));
}

void TraceHandler::browserDidStop(zarvo::WebViewWithJS*, const sdk::URL&) { trace_.push_back(name_ + "stopped"); }

std::optional<sdk::URLRequest> TraceHandler::browserWillLoadRequest(zarvo::WebViewWithJS*,
                                                                    const sdk::URLRequest& request) {
  trace_.push_back(name_ + "asked " + request.url().absoluteString());
  if (refuse) return std::nullopt;
  return request;
}

void WebViewBrowserTest::SetUp() {
  home_ = sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
  scene_ = std::make_unique<sdk_test::TestScene>();
  sdk_test::FakeWebEngine::install();
  table_ = sdk_test::TestURLProtocolTable::create("PagesProtocol");
  heldTable_ = sdk_test::TestURLProtocolTable::create("HeldPagesProtocol");
  gate_ = sdk::Thread::create("held pages");
  heldTable_->setStepThread(gate_);
  sdk::URLProtocol::registerClass(table_->protocolClass());
  sdk::URLProtocol::registerClass(heldTable_->protocolClass());

  browser_ = makeBrowser(sdk::CGRectMake(0, 0, 320, 480));
  scene_->window()->addSubview(browser_);
  nav_ = std::make_shared<TraceNavigationDelegate>(trace_);
  browser_->setNavDelegate(nav_);
  handler_ = std::make_shared<TraceHandler>(trace_, "");
  browser_->addHandler(handler_, false);
  progress_ = std::make_shared<TraceProgress>();
  browser_->setProgressDelegate(progress_);
  engine_ = sdk_test::FakeWebEngine::of(browser_->webView().get());
  ASSERT_NE(engine_, nullptr);
  engine_->setBridgePath("/" + zarvo::ZVBridgeToken());
  engine_->setScriptHandler([this](const std::string& script) -> std::optional<std::string> {
    if (auto reply = page_.replies.find(script); reply != page_.replies.end()) return reply->second;
    if (script == "document.location.href")
      return page_.hrefOfDocument ? engine_->request().url().absoluteString() : page_.href;
    if (script == zarvo::WebViewWithJS::pageTitleScript()) return page_.title;
    if (script == "document.documentElement != null") return page_.html ? "true" : "false";
    if (script == "'__zarvo' in window && __zarvo.isInjected") return page_.injected ? "true" : "false";
    if (script == "__zarvo.isSecurePage()") return page_.secure;
    if (script == "__zarvo.PageState.readFormsState()") return page_.formState;
    if (script == zarvo::ZVJavaScriptInjections::shared().injectionCode()) {
      page_.injected = true;
      return std::nullopt;
    }
    return std::nullopt;
  });
}

std::shared_ptr<zarvo::WebViewWithJS> WebViewBrowserTest::makeBrowser(const sdk::CGRect& frame) {
  return zarvo::CommonWebBrowser::create<zarvo::WebViewWithJS>(frame);
}

void WebViewBrowserTest::TearDown() {
  if (browser_) {
    browser_->shutdown();
    browser_->removeFromSuperview();
    browser_.reset();
  }
  // Also when never released: the held steps queued on it hold the protocols, and so
  // the gate itself.
  gate_->cancel();
  gate_->join();
  sdk::URLProtocol::unregisterClass(heldTable_->protocolClass());
  sdk::URLProtocol::unregisterClass(table_->protocolClass());
  sdk_test::FakeWebEngine::remove();
  scene_.reset();
  // A load of this test may still be at work on the loading thread (its cancel is queued
  // there, or a protocol is reading the bundle), and the next test sets up a new home,
  // which no other thread may read meanwhile. The main loop runs while waiting, for the
  // loads that ask it something before they end.
  auto drained = std::make_shared<std::atomic<bool>>(false);
  sdk::URLLoader::loadingThread()->perform([drained] { *drained = true; });
  EXPECT_TRUE(sdk_test::RunMainLoopUntil([&] { return drained->load(); }, 30)) << "the loading thread is stuck";
}

void WebViewBrowserTest::hold(const std::string& url, const std::string& body) {
  heldTable_->add(url, sdk_test::TestURLPage(body));
}

void WebViewBrowserTest::serve(const std::string& url, const std::string& body) {
  table_->add(url, sdk_test::TestURLPage(body));
}

void WebViewBrowserTest::release() {
  gate_->start();
  settle();
}

void WebViewBrowserTest::settle() {
  // Loads answer from the loading thread, so the main loop runs in real time until the
  // engine has nothing under way; while a held load waits for release, until nothing has
  // happened for a while. Ten seconds at most.
  auto now = [] { return std::chrono::steady_clock::now(); };
  auto deadline = now() + std::chrono::seconds(10);
  auto quietSince = now();
  size_t seen = trace_.size();
  while (now() < deadline) {
    sdk_test::runUntilIdle();
    if (!engine_->busy()) break;
    if (trace_.size() != seen) {
      seen = trace_.size();
      quietSince = now();
    }
    bool holding = !gate_->isExecuting() && !heldTable_->loads().empty();
    if (holding && now() - quietSince > std::chrono::milliseconds(150)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void WebViewBrowserTest::emit(const std::string& action, const std::vector<std::string>& args) {
  engine_->emitBridge(action, args);
  sdk_test::runUntilIdle();
}

void WebViewBrowserTest::readPage() {
  browser_->webView()->updatePageFacts();
  sdk_test::runUntilIdle();
}

void WebViewBrowserTest::showInList(const std::string& url, const std::string& title) {
  engine_->pushHistoryEntry(sdk::URL::URLWithString(url), title);
  // Read as the page's event of the change would have the browser read it.
  readPage();
  browser_->updateHistoryState();
  browser_->syncHistory(false);
}

std::vector<std::string> WebViewBrowserTest::traceFrom(size_t from) const {
  return std::vector<std::string>(trace_.begin() + std::min(from, trace_.size()), trace_.end());
}

}  // namespace zarvo_test
