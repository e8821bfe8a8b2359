// The page script in a real engine: pages served through a URL protocol of the web modes
// (so the response filter puts the script in), shown by the web view over WebKit, whose
// navigation decisions go to a browser that asks the bridge first. One program, real
// time, one X server and one WebKit context for every test.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "browser/model/content_browser_history.h"
#include "browser/webview/page_bridge.h"
#include "browser/webview/testing/tab_history_host.h"
#include "browser/webview/web_view_download_resource.h"
#include "browser/webview/web_view_with_js.h"
#include "browser/webview/zv_javascript_injector.h"
#include "net/protocols/common_url_protocol.h"
#include "net/protocols/standard_url_protocol.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "net/request/html_content_generator.h"
#include "net/request/url_request_zarvo.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/url_response.h"
#include "sdk/foundation/value.h"
#include "sdk/network/http_url_protocol.h"
#include "sdk/network/reachability.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/network/testing/test_loopback_server.h"
#include "sdk/uikit/document_interaction_controller.h"
#include "sdk/uikit/gtk/testing/web_processes.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

// The page's answer to the script in the browser's web view, read from the top of the
// main loop.
std::string Ask(const WebViewWithJS& browser, const std::string& script) {
  return sdk_test::evaluateAndWait(browser.webView().get(), script, sdk_test::kWebKitWaitSeconds);
}

using sdk_test::RunMainLoopUntil;

constexpr char kOrigin[] = "http://pages.test";

// The pages, and the bodies the web view was handed (after the filters), by URL.
struct Site {
  std::mutex mutex;
  std::map<std::string, std::string> pages;
  std::map<std::string, std::string> delivered;
};
Site& TheSite() {
  static Site* site = new Site();
  return *site;
}

// Serves the site's pages as a web mode's protocol does, so that their bodies pass the
// connection data filters.
class PageProtocol : public CommonURLProtocol {
 public:
  using CommonURLProtocol::CommonURLProtocol;

  void startLoadingWithRequest(const sdk::URLRequest& request) override {
    std::string url = request.url().absoluteString();
    std::string body;
    int64_t status = 200;
    {
      std::lock_guard<std::mutex> lock(TheSite().mutex);
      auto page = TheSite().pages.find(url);
      if (page == TheSite().pages.end())
        status = 404;
      else
        body = page->second;
    }
    sdk::HTTPHeaderFields fields;
    fields.setValue("text/html; charset=utf-8", "Content-Type");
    fields.setValue("no-store", "Cache-Control");
    handleResponse(std::make_shared<sdk::HTTPURLResponse>(request.url(), status, "HTTP/1.1", fields), false);
    std::string shown = ZVConnectionsMonitor::shared().filterConnection(shared_from_this(), body);
    {
      std::lock_guard<std::mutex> lock(TheSite().mutex);
      TheSite().delivered[url] = shown;
    }
    if (const auto& c = client()) {
      c->URLProtocolDidLoadData(shared_from_this(), shown);
      didFinishActivity();
      c->URLProtocolDidFinishLoading(shared_from_this());
    }
  }
};

class PageProtocolClass : public sdk::URLProtocolClass {
 public:
  std::string name() const override { return "PageProtocol"; }
  bool canInitWithRequest(const sdk::URLRequest& request) const override {
    return request.url().absoluteString().rfind(kOrigin, 0) == 0;
  }
  sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request) const override { return request; }
  std::shared_ptr<sdk::URLProtocol> create(const sdk::URLRequest& request,
                                           std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                           std::shared_ptr<sdk::URLProtocolClient> client) const override {
    return std::make_shared<PageProtocol>(request, std::move(cachedResponse), std::move(client));
  }
};

// The browser as the web-view browser is towards the bridge: the bridge is asked first,
// and every document it lets load is marked with the browser's identifier.
class Browser : public sdk::WebViewDelegate, public ZVJavaScriptInjectorDelegate {
 public:
  bool webViewShouldStartLoadWithRequest(sdk::WebView*, sdk::URLRequest& request,
                                         sdk::WebViewNavigationType type) override {
    if (!ZVJavaScriptInjector::shared().delegateShouldStartLoadWithRequest(this, request, type)) return false;
    setWebViewIdentifier(request, 1);
    return true;
  }
  void webViewDidFinishLoad(sdk::WebView*) override { finished++; }
  void webViewDidFailLoadWithError(sdk::WebView*, const sdk::Error& error) override {
    finished++;
    failures.push_back(error.code());
  }

  std::vector<std::string> events;
  std::vector<ZVJavaScriptArgs> args;
  int finished = 0;
  std::vector<int64_t> failures;

 protected:
  void handleJSEvent(ZVJavaScriptEvent event, const ZVJavaScriptArgs& a) override {
    events.push_back(std::string(ZVJavaScriptActionName(event)));
    args.push_back(a);
  }
};

class PageBridgeWebKitTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sdk_test::StartXServer();
    sdk::Clock::useRealTime();
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    std::string error;
    installed_ = sdk::WebKitEngine::install(zarvo::OwnSchemes(), &error);
    if (!installed_) std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
    sdk::URLProtocol::registerClass(std::make_shared<PageProtocolClass>());
  }

  void SetUp() override {
    ASSERT_TRUE(installed_);
    webView_ = std::make_shared<sdk::WebView>(sdk::CGRectMake(0, 0, 320, 480));
    // As the web-view browser keeps it.
    webView_->setPageFactScripts({ZVJavaScriptInjector::kInjectedScript});
    browser_ = std::make_shared<Browser>();
    webView_->setDelegate(browser_);
    webView_->layoutIfNeeded();
  }

  static void serve(const std::string& path, const std::string& page) {
    std::lock_guard<std::mutex> lock(TheSite().mutex);
    TheSite().pages[kOrigin + path] = page;
  }
  static std::string delivered(const std::string& path) {
    std::lock_guard<std::mutex> lock(TheSite().mutex);
    return TheSite().delivered[kOrigin + path];
  }

  void load(const std::string& path) {
    int finished = browser_->finished;
    webView_->loadRequest(sdk::URLRequest(sdk::URL::URLWithString(kOrigin + path)));
    EXPECT_TRUE(RunMainLoopUntil([&] { return browser_->finished > finished; }, sdk_test::kWebKitWaitSeconds)) << path;
  }
  std::string eval(const std::string& script) {
    return sdk_test::evaluateAndWait(webView_.get(), script, sdk_test::kWebKitWaitSeconds);
  }
  // Whether the page runs the script, read from the page now.
  bool injected() {
    bool read = false;
    webView_->updatePageFacts([&read] { read = true; });
    EXPECT_TRUE(RunMainLoopUntil([&] { return read; }, sdk_test::kWebKitWaitSeconds));
    return ZVJavaScriptInjector::hasInjectedJavaScript(webView_.get());
  }
  // The events without title changes, which come whenever the parser reaches a title.
  std::vector<std::string> progress() const {
    std::vector<std::string> out;
    for (const auto& e : browser_->events)
      if (e != "document-title") out.push_back(e);
    return out;
  }
  bool waitForEvent(const std::string& action) {
    return RunMainLoopUntil(
        [&] { return std::find(browser_->events.begin(), browser_->events.end(), action) != browser_->events.end(); },
        20);
  }

  static bool installed_;
  std::shared_ptr<sdk::WebView> webView_;
  std::shared_ptr<Browser> browser_;
};
bool PageBridgeWebKitTest::installed_ = false;

TEST_F(PageBridgeWebKitTest, AFixturePageReportsItsEventsInOrderAndKeepsItsFramesScriptless) {
  serve("/page.html",
        "<!DOCTYPE html><html><head><title>Fixture</title></head><body><p>x</p>"
        "<iframe src=\"/frame.html\"></iframe></body></html>");
  serve("/frame.html", "<html><head><title>frame</title></head><body>frame</body></html>");
  load("/page.html");
  ASSERT_TRUE(waitForEvent("evt-pageshow"));
  EXPECT_EQ(progress(), (std::vector<std::string>{"evt-hasbody", "evt-domready", "evt-load", "evt-pageshow"}));

  EXPECT_NE(delivered("/page.html").find(ZVBridgeToken()), std::string::npos);
  EXPECT_EQ(delivered("/frame.html").find("__zarvo"), std::string::npos) << "the frame's document got the script";
  EXPECT_EQ(eval("String(document.querySelector('iframe').contentWindow.__zarvo)"), "undefined");

  // The page can neither replace nor redefine __zarvo.
  EXPECT_TRUE(injected());
  eval(
      "window.__zarvo = {isInjected: false}; try { Object.defineProperty(window, '__zarvo', {value: 2}); } catch (e) {}"
      "try { __zarvo.isInjected = false; } catch (e) {}");
  EXPECT_EQ(eval("String(__zarvo.isInjected && Object.isFrozen(__zarvo))"), "true");

  // What the page's script does reaches the bridge too.
  browser_->events.clear();
  browser_->args.clear();
  eval(
      "history.pushState(null, '', '/pushed'); history.back(); window.open('/popup', 'side'); document.title = 'New';");
  ASSERT_TRUE(waitForEvent("document-title"));
  EXPECT_EQ(browser_->events, (std::vector<std::string>{"history-willChangeState", "history-pushState", "history-back",
                                                        "window-open", "document-title"}));
  EXPECT_EQ(browser_->args[3][0], "/popup");
  EXPECT_EQ(browser_->args[3][1], "{\"rect\":\"{{0, 0}, {320, 480}}\",\"type\":\"\",\"frame\":\"side\"}");

  // Leaving the page: the old document's hiding comes before the new one's progress.
  browser_->events.clear();
  serve("/second.html", "<html><head></head><body>second</body></html>");
  load("/second.html");
  ASSERT_TRUE(waitForEvent("evt-pageshow"));
  EXPECT_EQ(progress(),
            (std::vector<std::string>{"evt-pagehide", "evt-hasbody", "evt-domready", "evt-load", "evt-pageshow"}));
}

TEST_F(PageBridgeWebKitTest, APageWithoutAnchorsGetsTheScriptAfterItsLoad) {
  serve("/fragment.html", "<p>a fragment without any anchor tag</p>");
  load("/fragment.html");
  EXPECT_FALSE(injected());
  ZVJavaScriptInjector::injectInto(webView_.get());
  EXPECT_TRUE(injected());
  eval("document.title = 'late'");
  ASSERT_TRUE(waitForEvent("document-title"));
  EXPECT_EQ(progress(), std::vector<std::string>{}) << "the load the browser saw end is not reported again";
}

// The web-view browser over WebKit: what it makes of a real engine's calls and the page
// script's events for one loopback page.
class StateRecorder : public WebViewWithJSHandler,
                      public WebBrowserNavigationDelegate,
                      public WebBrowserProgressDelegate {
 public:
  void browserStateChanged(WebViewWithJS*, int32_t state, const sdk::URL&) override { states.push_back(state); }
  bool respondsTo(WebBrowserNavigationDelegate::Method method) const override {
    return method == WebBrowserNavigationDelegate::Method::didFinishLoading;
  }
  void didFinishLoading(bool success, const std::optional<sdk::Error>&) override {
    finishes++;
    succeeded = success;
  }
  void progressChanged(float value) override { progress.push_back(value); }

  std::vector<int32_t> states;
  std::vector<float> progress;
  int finishes = 0;
  bool succeeded = false;
};

TEST_F(PageBridgeWebKitTest, TheWebViewBrowserPassesEveryStateOfALoopbackPageInOrder) {
  serve("/states.html",
        "<!DOCTYPE html><html><head><title>States</title></head><body><p>x</p><img src=\"/none.png\"></body></html>");
  auto browser = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
  browser->layoutIfNeeded();
  auto recorder = std::make_shared<StateRecorder>();
  browser->addHandler(recorder, false);
  browser->setNavDelegate(recorder);
  browser->setProgressDelegate(recorder);
  browser->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/states.html"), kPageLoadReasonLink);
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->finishes > 0; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_TRUE(recorder->succeeded);
  EXPECT_EQ(recorder->states, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(browser->loadState(), WebViewWithJSStateHistoryChanged);
  // The page took the script on its way: its events, not a late evaluation, moved it.
  EXPECT_NE(delivered("/states.html").find(ZVBridgeToken()), std::string::npos);
  ASSERT_FALSE(recorder->progress.empty());
  EXPECT_EQ(recorder->progress.back(), 1.0f);
  EXPECT_FALSE(browser->loading());
  browser->shutdown();
}

// A page may retitle itself with megabytes many times a second: the title is cut in the
// document before the engine hands it over, so neither the engine's copies nor the
// browser's reads carry more than the browser takes; a page without the script is cut as
// the browser reads it. Ordinary titles stay whole.
TEST_F(PageBridgeWebKitTest, ATitleLongerThanTheBrowserTakesIsCutInTheDocument) {
  serve("/titled.html", "<!DOCTYPE html><html><head><title>First</title></head><body><a href='#'>a</a></body></html>");
  auto browser = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
  browser->layoutIfNeeded();
  auto recorder = std::make_shared<StateRecorder>();
  browser->setNavDelegate(recorder);
  browser->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/titled.html"), kPageLoadReasonLink);
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->finishes > 0; }, sdk_test::kWebKitWaitSeconds));
  ASSERT_TRUE(RunMainLoopUntil([&] { return browser->title() == "First"; }, sdk_test::kWebKitWaitSeconds));

  const size_t length = kPageTitleLength;
  const std::string units = std::to_string(length);
  const std::string less = std::to_string(length - 1);
  struct Case {
    std::string set;       // the script's new title
    std::string expected;  // the title the browser and the page hold then
  };
  const Case cases[] = {
      {"'Ordinary \\u00fc \\ud83d\\ude00'", "Ordinary \u00fc \U0001F600"},
      {"'a'.repeat(1 << 20)", std::string(length, 'a')},
      {"'b'.repeat(" + units + ")", std::string(length, 'b')},
      // A character of two units across the bound goes whole.
      {"'c'.repeat(" + less + ") + '\\ud83d\\ude00' + 'c'", std::string(length - 1, 'c')},
  };
  auto readFacts = [&] {
    bool read = false;
    browser->webView()->updatePageFacts([&read] { read = true; });
    return RunMainLoopUntil([&] { return read; }, sdk_test::kWebKitWaitSeconds);
  };
  for (const Case& c : cases) {
    Ask(*browser, "document.title = " + c.set + "; 0");
    EXPECT_EQ(Ask(*browser, "document.title"), c.expected) << c.set;
    ASSERT_TRUE(readFacts());
    EXPECT_EQ(browser->jsTitle(), c.expected) << c.set;
  }

  // A page without the script keeps its whole title; the browser reads only its beginning.
  serve("/scriptless.html", "<p>no script</p>");
  browser->setDisableJavaScriptInjection(true);
  browser->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/scriptless.html"), kPageLoadReasonLink);
  ASSERT_TRUE(RunMainLoopUntil(
      [&] { return Ask(*browser, "document.readyState + location.pathname") == "complete/scriptless.html"; },
      sdk_test::kWebKitWaitSeconds));
  Ask(*browser, "document.title = 'd'.repeat(1 << 20); 0");
  EXPECT_EQ(Ask(*browser, "document.title.length"), std::to_string(1 << 20));
  ASSERT_TRUE(readFacts());
  EXPECT_EQ(browser->jsTitle(), std::string(length, 'd'));
  browser->shutdown();
}

// The document loads the browser reports, as it asks for them.
class StartRecorder : public WebBrowserNavigationDelegate {
 public:
  bool respondsTo(WebBrowserNavigationDelegate::Method method) const override {
    return method == WebBrowserNavigationDelegate::Method::didStartLoading;
  }
  void didStartLoading(const sdk::URL& url, PageLoadReason) override { urls.push_back(url); }

  std::vector<sdk::URL> urls;
};

TEST_F(PageBridgeWebKitTest, ALinkToAZipEndsInTheDownloadFolderWhileTheDownloadPageShows) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  sdk::RegisterHTTPURLProtocol();
  ZarvoURLProtocol::registerInApplication(nullptr);
  sdk::DocumentInteractionController::setApplicationLookup([](const std::string& name) {
    return name == "pack.zip" ? std::vector<std::string>{"Archives"} : std::vector<std::string>{};
  });
  std::filesystem::path folder = std::filesystem::path(sdk::AppHome::documents()) / "tmp_downloads";
  auto browser = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
  browser->layoutIfNeeded();
  browser->setDownloadResourceDirectory(sdk::URL::fileURLWithPath(folder.string(), true));
  std::string zip = server.http("/file?name=pack.zip&n=200000");
  serve("/links.html", "<!DOCTYPE html><html><body><a id=\"z\" href=\"" + zip + "\">zip</a></body></html>");
  browser->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/links.html"), kPageLoadReasonLink);
  ASSERT_TRUE(RunMainLoopUntil([&] { return browser->loadState() == WebViewWithJSStateHistoryChanged; },
                               sdk_test::kWebKitWaitSeconds));

  // The download page's load is reported when it is asked for, before the download ends;
  // the web view takes it on a later turn, which a small file can beat.
  auto starts = std::make_shared<StartRecorder>();
  browser->setNavDelegate(starts);
  browser->stringToEval("document.getElementById('z').click()", nullptr);
  EXPECT_TRUE(
      RunMainLoopUntil([&] { return sdk::DocumentInteractionController::presentedController() != nullptr; }, 30));
  EXPECT_TRUE(std::any_of(starts->urls.begin(), starts->urls.end(), isZarvoDownloadURL))
      << "the tab loaded the download page meanwhile";
  EXPECT_TRUE(RunMainLoopUntil([&] { return isZarvoDownloadURL(browser->webView()->request().url()); },
                               sdk_test::kWebKitWaitSeconds))
      << "the tab shows the download page";
  std::error_code error;
  EXPECT_EQ(std::filesystem::file_size(folder / "pack.zip", error), 200000u) << error.message();
  if (auto menu = sdk::DocumentInteractionController::presentedController()) menu->dismissMenuAnimated(false);
  EXPECT_FALSE(std::filesystem::exists(folder / "pack.zip"));

  sdk::DocumentInteractionController::setApplicationLookup(nullptr);
  sdk::URLProtocol::unregisterClass(ZarvoURLProtocol::protocolClass());
  browser->shutdown();
}

// The direct loader of the Normal mode under the web-view browser: a page that redirects
// to an address nothing answers shows the error page, as a page that fails at once does,
// instead of a blank page.
TEST_F(PageBridgeWebKitTest, ARedirectToADeadAddressShowsTheErrorPage) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  sdk::RegisterHTTPURLProtocol();
  StandardURLProtocol::registerInApplication(nullptr);
  const int dead = sdk_test::UnusedLoopbackPort();
  ASSERT_NE(dead, 0);
  const std::string target = "http://127.0.0.1:" + std::to_string(dead) + "/gone";
  std::string page = HTMLContentGenerator::composeErrorPageForCode(sdk::kURLErrorCannotConnectToHost);
  size_t open = page.find("<title>"), close = page.find("</title>");
  ASSERT_TRUE(open != std::string::npos && close != std::string::npos);
  const std::string title = page.substr(open + 7, close - open - 7);
  ASSERT_FALSE(title.empty());

  const std::string starts[] = {target, server.http("/redirect-to?location=" + target)};
  for (const std::string& start : starts) {
    auto browser = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
    browser->layoutIfNeeded();
    auto recorder = std::make_shared<StateRecorder>();
    browser->setNavDelegate(recorder);
    browser->loadURL(sdk::URL::URLWithString(start), kPageLoadReasonLink);
    EXPECT_TRUE(
        RunMainLoopUntil([&] { return Ask(*browser, "document.title") == title; }, sdk_test::kWebKitWaitSeconds))
        << start << ": the page shows '" << Ask(*browser, "document.body ? document.body.innerText : ''") << "'";
    browser->shutdown();
  }
  sdk::URLProtocol::unregisterClass(StandardURLProtocol::protocolClass());
}

// Every way a document's load fails in the Normal mode's direct loader shows its error
// page, in the words of the strings table (never a key of it), under the failed address
// (what the title bar shows), not "about:" and not the page before.
TEST_F(PageBridgeWebKitTest, EachFailedLoadShowsItsErrorPageUnderItsAddress) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  sdk::RegisterHTTPURLProtocol();
  StandardURLProtocol::registerInApplication(nullptr);
  ZarvoURLProtocol::registerInApplication(nullptr);
  // A server that never answers is given up after this, instead of the real wait.
  CommonURLProtocol::setResponseTimeoutForTesting(2);
  // A machine on a network, whatever this one's routes say: without one, every failure to
  // reach a host is the page of no connection.
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  struct SystemStateAfterwards {
    ~SystemStateAfterwards() { sdk::ReachabilityMonitor::useSystemState(); }
  } systemStateAfterwards;
  const int dead = sdk_test::UnusedLoopbackPort();
  ASSERT_NE(dead, 0);
  const std::string title = NvxLocalization_getString("IDS_LABEL_BROWSING_ERROR", -1);
  ASSERT_NE(title, "IDS_LABEL_BROWSING_ERROR") << "the strings table has no text for the error pages";

  struct Case {
    const char* name;
    std::string url;
    const char* messageKey;
  };
  const Case cases[] = {
      {"connection refused", "http://127.0.0.1:" + std::to_string(dead) + "/refused", "IDS_UNKNOWN_CONNECTION_ERROR"},
      {"host not found", "http://nowhere.invalid/page", "IDS_HOST_MISSING_ERROR"},
      {"no answer", server.http("/slow?delay=30"), "IDS_UNKNOWN_CONNECTION_ERROR"},
      {"empty 404", server.http("/respond?status=404"), "IDS_PAGE_NOT_FOUND_ERROR"},
      {"redirect loop", server.http("/redirect/40"), "IDS_HTTP_TOO_MANY_REDIRECTS"},
      // Longer than the engine's bridge takes: it says so, never that no server was found.
      {"address too long", server.http("/hello?q=" + std::string(70 * 1024, 'a')), "IDS_ADDRESS_TOO_LONG_ERROR"},
      {"expired certificate", server.https("/hello", "expired.test"), "IDS_INVALID_CERTIFICATE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = NvxLocalization_getString(c.messageKey, -1);
    ASSERT_NE(message, c.messageKey) << "no text for " << c.messageKey;
    auto browser = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
    browser->layoutIfNeeded();
    serve("/before.html", "<!DOCTYPE html><html><head><title>Before</title></head><body>before</body></html>");
    browser->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/before.html"), kPageLoadReasonLink);
    ASSERT_TRUE(RunMainLoopUntil([&] { return !browser->loading() && browser->title() == "Before"; },
                                 sdk_test::kWebKitWaitSeconds));

    browser->loadURL(sdk::URL::URLWithString(c.url), kPageLoadReasonLink);
    auto text = [&] { return Ask(*browser, "document.body ? document.body.innerText : ''"); };
    EXPECT_TRUE(RunMainLoopUntil([&] { return !browser->loading() && text().find(message) != std::string::npos; }, 30))
        << "the page shows '" << text().substr(0, 500) << "'";
    EXPECT_EQ(Ask(*browser, "document.title"), title);
    EXPECT_EQ(text().find("IDS_"), std::string::npos) << text();
    // The address the title bar shows: the failed one (for a loop, where the chain gave up).
    const sdk::URL shown = originalURLOrSelf(browser->url());
    if (std::string(c.name) == "redirect loop") {
      EXPECT_TRUE(isErrorPage(browser->url())) << browser->url().absoluteString();
      EXPECT_EQ(shown.absoluteString().rfind(server.http("/redirect/"), 0), 0u) << shown.absoluteString();
    } else {
      EXPECT_TRUE(shown.absoluteString() == c.url) << shown.absoluteString().substr(0, 200);
    }
    browser->shutdown();
  }
  CommonURLProtocol::setResponseTimeoutForTesting(0);
  sdk::URLProtocol::unregisterClass(ZarvoURLProtocol::protocolClass());
  sdk::URLProtocol::unregisterClass(StandardURLProtocol::protocolClass());
}

// A load the engine gives up as stalled, whether WebKit never started it (its web process
// held stopped) or started it without its request ever reaching the loading system (the
// loading thread held), shows the error page of its address in the words of a page that
// did not answer in time, never those of a refused connection. Its address has a path
// WebKit writes otherwise (dot segments), as a typed one can.
TEST_F(PageBridgeWebKitTest, ALoadGivenUpAsStalledShowsTheTimedOutPage) {
  ZarvoURLProtocol::registerInApplication(nullptr);
  const std::string words = NvxLocalization_getString("IDS_PAGE_TIMED_OUT_ERROR", -1);
  const std::string refused = NvxLocalization_getString("IDS_UNKNOWN_CONNECTION_ERROR", -1);
  serve("/running.html", "<!DOCTYPE html><html><head><title>Running</title></head><body>running</body></html>");
  serve("/stalled.html", "<!DOCTYPE html><html><head><title>Never</title></head><body>never</body></html>");
  // Each way of stalling holds the load up until `resume` runs.
  struct Stall {
    const char* name;
    std::function<std::function<void()>()> hold;
  };
  const Stall stalls[] = {
      {"never started: the web process stopped",
       [] {
         std::set<pid_t> stopped = sdk_test::webProcesses();
         for (pid_t pid : stopped) kill(pid, SIGSTOP);
         return std::function<void()>([stopped] {
           for (pid_t pid : stopped) kill(pid, SIGCONT);
         });
       }},
      {"started, never sent: the loading thread held",
       [] {
         auto release = std::make_shared<std::promise<void>>();
         std::shared_future<void> released = release->get_future().share();
         sdk::URLLoader::loadingThread()->perform([released] { released.wait(); });
         return std::function<void()>([release] { release->set_value(); });
       }},
  };
  for (const Stall& stall : stalls) {
    SCOPED_TRACE(stall.name);
    auto browser = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
    browser->layoutIfNeeded();
    browser->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/running.html"), kPageLoadReasonLink);
    ASSERT_TRUE(RunMainLoopUntil([&] { return !browser->loading() && browser->title() == "Running"; },
                                 sdk_test::kWebKitWaitSeconds));
    struct Resume {
      std::function<void()> resume;
      ~Resume() {
        if (resume) resume();
        sdk::WebKitEngine::setStallSecondsForTesting(0, 0);
      }
    } resume{stall.hold()};
    // Asked again after a second, given up a few seconds later.
    sdk::WebKitEngine::setStallSecondsForTesting(1, 4);
    browser->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/gone/../stalled.html"), kPageLoadReasonLink);
    EXPECT_TRUE(RunMainLoopUntil([&] { return isErrorPage(browser->loadingURL()); }, sdk_test::kWebKitWaitSeconds))
        << "the stalled load was not given up";
    sdk::WebKitEngine::setStallSecondsForTesting(0, 0);
    std::exchange(resume.resume, nullptr)();
    auto text = [&] { return Ask(*browser, "document.body ? document.body.innerText : ''"); };
    EXPECT_TRUE(RunMainLoopUntil([&] { return !browser->loading() && text().find(words) != std::string::npos; },
                                 sdk_test::kWebKitWaitSeconds))
        << "the page shows '" << text() << "'";
    EXPECT_EQ(text().find(refused), std::string::npos);
    EXPECT_TRUE(isErrorPage(browser->url())) << browser->url().absoluteString();
    browser->shutdown();
  }
  sdk::URLProtocol::unregisterClass(ZarvoURLProtocol::protocolClass());
}

// The web-view browser saves a loopback page; with its server stopped, the file opens
// again in another browser and shows the page's text and picture from the archive.
TEST_F(PageBridgeWebKitTest, ASavedPageOpensAgainFromItsFileWithItsServerStopped) {
  auto server = std::make_unique<sdk_test::TestHTTPServer>();
  ASSERT_TRUE(server->ok());
  sdk::RegisterHTTPURLProtocol();
  const sdk::URL page = sdk::URL::URLWithString(server->http("/sample"));
  const std::string pictureLoaded =
      "(function() { var i = document.images[0]; return i && i.complete ? String(i.naturalWidth) : 'no'; })()";
  auto browser = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
  browser->layoutIfNeeded();
  browser->loadURL(page, kPageLoadReasonLink);
  ASSERT_TRUE(RunMainLoopUntil(
      [&] { return browser->loadState() == WebViewWithJSStateHistoryChanged && Ask(*browser, pictureLoaded) == "96"; },
      20));
  const std::string path = sdk::AppHome::documents() + "/sample." + browser->savePageExtension();
  bool saved = false;
  std::optional<sdk::Error> error;
  browser->saveDocument(path, "Sample", page, [&](const std::string&, const std::optional<sdk::Error>& e) {
    saved = true;
    error = e;
  });
  ASSERT_TRUE(RunMainLoopUntil([&] { return saved; }, 30));
  ASSERT_FALSE(error) << error->code();
  browser->shutdown();
  server.reset();

  auto reopened = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
  reopened->layoutIfNeeded();
  auto recorder = std::make_shared<StateRecorder>();
  reopened->setNavDelegate(recorder);
  const sdk::URL file = sdk::URL::fileURLWithPath(path);
  reopened->loadURL(file, kPageLoadReasonLink);
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->finishes > 0; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_TRUE(recorder->succeeded);
  EXPECT_TRUE(RunMainLoopUntil([&] { return Ask(*reopened, pictureLoaded) == "96"; }, 10))
      << Ask(*reopened, pictureLoaded);
  EXPECT_NE(Ask(*reopened, "document.body.innerText").find("Zarvo sample page"), std::string::npos);
  // The page is at home under its own address; the web view shows the file.
  EXPECT_EQ(Ask(*reopened, "location.href"), page.absoluteString());
  EXPECT_EQ(reopened->webView()->request().url(), file);

  // Again, as the user asks for it.
  int finishes = recorder->finishes;
  reopened->webView()->reload();
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->finishes > finishes; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_TRUE(recorder->succeeded);
  EXPECT_NE(Ask(*reopened, "document.body.innerText").find("Zarvo sample page"), std::string::npos);
  EXPECT_EQ(reopened->webView()->request().url(), file);
  reopened->shutdown();
}

// A web archive of a document at `url` with one picture (http://saved.test/pic.png, 1x1),
// written into the documents folder under the name: the file's URL.
const std::string kPicture(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x04\x00"
    "\x00\x00\xb5\x1c\x0c\x02\x00\x00\x00\x0b\x49\x44\x41\x54\x78\xda\x63\x64\x60\x00\x00\x00\x06\x00\x02\x30\x81"
    "\xd0\x2f\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    68);
sdk::URL WriteArchive(const std::string& name, const std::string& url, const std::string& html) {
  auto resource = [](const std::string& at, const std::string& type, const std::string& data) {
    sdk::Value entry = sdk::Value::emptyDictionary();
    entry.set("WebResourceURL", sdk::Value(at));
    entry.set("WebResourceMIMEType", sdk::Value(type));
    entry.set("WebResourceData", sdk::Value::withData(data.data(), data.size()));
    return entry;
  };
  sdk::Value list = sdk::Value::emptyDictionary();
  list.set("WebMainResource", resource(url, "text/html", html));
  sdk::Value subresources = sdk::Value::emptyArray();
  subresources.append(resource("http://saved.test/pic.png", "image/png", kPicture));
  list.set("WebSubresources", subresources);
  std::string path = sdk::AppHome::documents() + "/" + name + ".webarchive";
  EXPECT_TRUE(sdk::PropertyList::writeFile(path, list, sdk::PropertyList::Format::kBinary));
  return sdk::URL::fileURLWithPath(path);
}

// What a saved page may not do: reach files of this device, or come from one.
TEST_F(PageBridgeWebKitTest, ASavedPageGetsNothingOfTheLocalFiles) {
  const std::string folder = sdk::AppHome::documents();
  const std::string local = folder + "/local.png", secret = folder + "/secret.txt";
  ASSERT_TRUE(sdk::FileData::writeAtomically(local, kPicture.data(), kPicture.size()));
  ASSERT_TRUE(sdk::FileData::writeAtomically(secret, "the secret", 10));
  const std::string localURL = sdk::URL::fileURLWithPath(local).absoluteString();
  const std::string secretURL = sdk::URL::fileURLWithPath(secret).absoluteString();
  sdk::URL reaching =
      WriteArchive("reaching", "http://saved.test/page",
                   "<!DOCTYPE html><html><body><p>saved</p><img id=\"a\" src=\"/pic.png\">"
                   "<img id=\"l\" src=\"" +
                       localURL +
                       "\"><script>"
                       "try { var x = new XMLHttpRequest(); x.open('GET', '" +
                       secretURL +
                       "', false); x.send();"
                       " window.got = x.responseText; } catch (e) { window.got = 'refused'; }</script></body></html>");
  sdk::URL fromFile = WriteArchive("fromfile", secretURL, "<p>a document of this device</p>");

  int finished = browser_->finished;
  webView_->loadRequest(sdk::URLRequest(reaching));
  ASSERT_TRUE(RunMainLoopUntil([&] { return browser_->finished > finished; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_TRUE(browser_->failures.empty());
  auto width = [&](const char* id) {
    return eval(std::string("(function() { var i = document.getElementById('") + id +
                "'); return i.complete ? String(i.naturalWidth) : 'loading'; })()");
  };
  EXPECT_TRUE(RunMainLoopUntil([&] { return width("a") == "1" && width("l") != "loading"; }, 10));
  EXPECT_EQ(width("a"), "1");
  EXPECT_EQ(width("l"), "0");
  EXPECT_NE(eval("String(window.got)"), "the secret");

  finished = browser_->finished;
  webView_->loadRequest(sdk::URLRequest(fromFile));
  ASSERT_TRUE(RunMainLoopUntil([&] { return browser_->finished > finished; }, sdk_test::kWebKitWaitSeconds));
  EXPECT_EQ(browser_->failures, std::vector<int64_t>{sdk::kWebKitErrorFrameLoadInterruptedByPolicyChange});
  EXPECT_EQ(eval("document.body.innerText").find("a document of this device"), std::string::npos);
}

// The saved copy shows, not the live page at its address; a link followed out of it loads
// from the web, and going back shows the saved copy from its file again. Asked for by its
// address, the live page loads (in the saved copy's entry, as a load of the address shown
// does), and going back to that visit shows the live page, not the saved copy of the
// same address.
TEST_F(PageBridgeWebKitTest, GoingBackToASavedPageShowsItFromItsFileAgain) {
  serve("/kept.html", "<!DOCTYPE html><html><body><p>live</p></body></html>");
  serve("/next.html", "<!DOCTYPE html><html><body><p>next</p></body></html>");
  const sdk::URL file = WriteArchive("kept", std::string(kOrigin) + "/kept.html",
                                     "<!DOCTYPE html><html><body><p>saved copy</p>"
                                     "<a id=\"n\" href=\"/next.html\">next</a></body></html>");
  auto text = [&] {
    return eval("(function() { var p = document.querySelector('p'); return p ? p.textContent : ''; })()");
  };
  auto step = [&](const std::function<void()>& move) {
    int finished = browser_->finished;
    move();
    EXPECT_TRUE(RunMainLoopUntil([&] { return browser_->finished > finished; }, sdk_test::kWebKitWaitSeconds));
  };
  step([&] { webView_->loadRequest(sdk::URLRequest(file)); });
  EXPECT_EQ(text(), "saved copy");
  step([&] { eval("document.getElementById('n').click()"); });
  EXPECT_EQ(text(), "next");
  step([&] { webView_->goBack(); });
  EXPECT_EQ(text(), "saved copy");
  EXPECT_EQ(webView_->request().url(), file);
  step([&] { webView_->reload(); });
  EXPECT_EQ(text(), "saved copy");
  load("/kept.html");
  EXPECT_EQ(text(), "live");
  load("/next.html");
  EXPECT_EQ(text(), "next");
  step([&] { webView_->goBack(); });
  EXPECT_EQ(text(), "live");
  EXPECT_EQ(webView_->request().url().absoluteString(), std::string(kOrigin) + "/kept.html");
  EXPECT_TRUE(browser_->failures.empty());
}

using zarvo_test::BackForwardListText;
using zarvo_test::TimelineText;

TEST_F(PageBridgeWebKitTest, TwoLoadsAndABackMoveMirrorIntoTheTabsTimeline) {
  serve("/one.html", "<!DOCTYPE html><html><head><title>One</title></head><body><p>one</p></body></html>");
  serve("/two.html", "<!DOCTYPE html><html><head><title>Two</title></head><body><p>two</p></body></html>");
  auto browser = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
  browser->layoutIfNeeded();
  auto timeline = std::make_shared<ContentBrowserHistory>();
  auto host = std::make_shared<zarvo_test::TabHistoryHost>(browser);
  host->attach(timeline, host);
  auto recorder = std::make_shared<StateRecorder>();
  browser->addHandler(recorder, false);

  const std::string one = std::string(kOrigin) + "/one.html", two = std::string(kOrigin) + "/two.html";
  auto settled = [&](const std::string& url) {
    return RunMainLoopUntil(
        [&] {
          return !browser->loading() && browser->loadState() == WebViewWithJSStateHistoryChanged &&
                 browser->url() == sdk::URL::URLWithString(url) &&
                 TimelineText(*timeline->history()) == BackForwardListText(browser->webView()->backForwardState());
        },
        20);
  };
  browser->loadURL(sdk::URL::URLWithString(one), kPageLoadReasonLink);
  ASSERT_TRUE(settled(one)) << TimelineText(*timeline->history());
  browser->loadURL(sdk::URL::URLWithString(two), kPageLoadReasonLink);
  ASSERT_TRUE(settled(two)) << TimelineText(*timeline->history());
  EXPECT_EQ(TimelineText(*timeline->history()), one + " [" + two + "]");
  EXPECT_EQ(browser->title(), "Two");

  EXPECT_FALSE(browser->go(-1, sdk::URL::URLWithString(one)));
  ASSERT_TRUE(settled(one)) << TimelineText(*timeline->history()) << " / "
                            << BackForwardListText(browser->webView()->backForwardState());
  EXPECT_EQ(TimelineText(*timeline->history()), "[" + one + "] " + two);
  EXPECT_EQ(browser->title(), "One");
  browser->shutdown();
}

// The web process killed under three tabs' pages: the tab on screen shows its page again
// by itself, a tab shown later does when it is shown, and one off screen when it is
// reloaded; all of them in one new process.
TEST_F(PageBridgeWebKitTest, EveryTabComesBackAfterTheWebProcessIsKilled) {
  sdk_test::TestScene scene({}, nullptr, sdk_test::SceneTime::Real);
  const std::vector<std::string> names{"one", "two", "three"};
  auto page = [](const std::string& title) {
    return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><p>" + title + "</p></body></html>";
  };
  struct Tab {
    std::shared_ptr<WebViewWithJS> browser;
    std::shared_ptr<ContentBrowserHistory> timeline;
    std::shared_ptr<zarvo_test::TabHistoryHost> host;
  };
  std::vector<Tab> tabs;
  for (const std::string& name : names) {
    serve("/" + name + ".html", page(name));
    Tab tab{CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480)),
            std::make_shared<ContentBrowserHistory>(), nullptr};
    tab.host = std::make_shared<zarvo_test::TabHistoryHost>(tab.browser);
    tab.host->attach(tab.timeline, tab.host);
    tab.browser->layoutIfNeeded();
    tabs.push_back(tab);
  }
  scene.window()->addSubview(tabs[0].browser);
  // Whether the tab shows the page of that title, loaded to its end.
  auto shows = [&](size_t n, const std::string& title) {
    return RunMainLoopUntil(
        [&] {
          return !tabs[n].browser->loading() && tabs[n].browser->loadState() == WebViewWithJSStateHistoryChanged &&
                 Ask(*tabs[n].browser, "document.title") == title;
        },
        sdk_test::kWebKitWaitSeconds);
  };
  for (size_t n = 0; n < tabs.size(); ++n)
    tabs[n].browser->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/" + names[n] + ".html"),
                             kPageLoadReasonLink);
  for (size_t n = 0; n < tabs.size(); ++n) ASSERT_TRUE(shows(n, names[n])) << names[n];

  // What a load of each page gets from now on: seeing it proves the page loaded again.
  for (const std::string& name : names) serve("/" + name + ".html", page(name + " again"));
  const std::set<pid_t> dead = sdk_test::webProcesses();
  ASSERT_GE(dead.size(), 1u);
  for (pid_t id : dead) ASSERT_EQ(kill(id, SIGKILL), 0);

  EXPECT_TRUE(shows(0, "one again")) << "the tab on screen comes back by itself";
  // Off screen nothing loads behind the user's back.
  EXPECT_NE(Ask(*tabs[1].browser, "document.title"), "two again");
  scene.window()->addSubview(tabs[1].browser);
  EXPECT_TRUE(shows(1, "two again")) << "shown, the tab comes back";
  tabs[2].browser->reload();
  EXPECT_TRUE(shows(2, "three again")) << "reloaded, the tab comes back";
  const std::set<pid_t> after = sdk_test::webProcesses();
  EXPECT_EQ(after.size(), 1u);
  for (pid_t id : after) EXPECT_EQ(dead.count(id), 0u) << "a dead process";
  for (Tab& tab : tabs) {
    tab.browser->removeFromSuperview();
    tab.browser->shutdown();
  }
}

}  // namespace
}  // namespace zarvo
