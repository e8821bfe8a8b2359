// The browser's memory bound for its web content in a real engine. The bound is set small
// before WebKit starts (it is taken once per process) and given to WebKit for its web and
// network processes; three tabs' web-view browsers share the one web process. A page whose
// script allocates without end, in one run that never gives its process's main thread back,
// is ended with its process near the bound and ends on its error page; the other tabs come
// back, as after any death of their process. A page that grows a while after each load is
// ended by WebKit's own check, comes back twice and then stays on its error page, saying it
// took too much memory. Tabs whose pages run in several processes stay within the bound
// together, and so does the network process that a page fills with Blobs. Real time, its
// own X server when no display is set.
#include "sdk/uikit/webkit/web_process_memory.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/webview/web_view_with_js.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

using sdk_test::RunMainLoopUntil;

// Small beside a desktop's default, and well above what the web process holds with a few
// plain pages.
constexpr unsigned kLimitMB = 300;
// How far past the bound the processes may get before one is ended: what a script allocates
// between two looks of the engine's watch, and a busy machine's delay, are within it; an
// unbounded process takes gigabytes.
constexpr uint64_t kMarginMB = 150;

constexpr char kOrigin[] = "http://pages.test";

std::string Page(const std::string& title, const std::string& body = "") {
  return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><p>" + title + "</p>" + body +
         "</body></html>";
}

std::string Ask(const WebViewWithJS& browser, const std::string& script) {
  return sdk_test::evaluateAndWait(browser.webView().get(), script, sdk_test::kWebKitWaitSeconds);
}

// The own memory of this program's WebKit processes of the kind, together (kilobytes).
uint64_t OwnMemoryKB(const std::vector<pid_t>& pids) {
  uint64_t kb = 0;
  for (pid_t pid : pids) kb += sdk::PrivateMemoryKB(pid).value_or(0);
  return kb;
}

// The most the web processes together, and the network process, held while it watched.
struct Peaks {
  uint64_t webKB = 0;
  uint64_t networkKB = 0;
  std::set<pid_t> webProcesses;
  void look() {
    const sdk::WebKitProcesses processes = sdk::WebKitProcessesOf(getpid());
    webProcesses.insert(processes.web.begin(), processes.web.end());
    webKB = std::max(webKB, OwnMemoryKB(processes.web));
    networkKB = std::max(networkKB, OwnMemoryKB(processes.network));
  }
};

class WebProcessMemoryBoundTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sdk_test::StartXServer();
    sdk::Clock::useRealTime();
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::standard()->setInteger(kLimitMB, sdk::WebKitEngine::kWebProcessMemoryLimitKey);
    std::string error;
    installed_ = sdk::WebKitEngine::install(zarvo::OwnSchemes(), &error);
    if (!installed_) std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
  }

  void SetUp() override {
    ASSERT_TRUE(installed_);
    table_ = sdk_test::TestURLProtocolTable::create();
    sdk::URLProtocol::registerClass(table_->protocolClass());
    ZarvoURLProtocol::registerInApplication(nullptr);
  }
  void TearDown() override {
    sdk::WebKitEngine::setMemoryWatchForTesting(true);
    sdk::URLProtocol::unregisterClass(ZarvoURLProtocol::protocolClass());
    sdk::URLProtocol::unregisterClass(table_->protocolClass());
  }

  std::shared_ptr<WebViewWithJS> makeTab() {
    auto tab = CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480));
    tab->layoutIfNeeded();
    return tab;
  }
  void open(const std::shared_ptr<WebViewWithJS>& tab, const std::string& path) {
    tab->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + path), kPageLoadReasonLink);
  }
  // Whether the tab has settled on the error page of a page that took too much memory.
  static bool showsMemoryErrorPage(const std::shared_ptr<WebViewWithJS>& tab) {
    if (!isErrorPage(tab->webView()->request().url()) || tab->loading()) return false;
    const std::string words = NvxLocalization_getString("IDS_PAGE_OUT_OF_MEMORY_ERROR", -1);
    return Ask(*tab, "document.body ? document.body.innerText : ''").find(words) != std::string::npos;
  }
  size_t loadsOf(const std::string& path) const { return table_->loadsOf(std::string(kOrigin) + path).size(); }

  // Opens the page in a tab on screen and watches the processes' memory until the tab stays
  // on the error page of a page that took too much memory, which it must within `seconds`,
  // having been ended three times (it came back by itself twice): the most they held.
  Peaks openUntilItStaysOnItsErrorPage(const std::string& path, double seconds) {
    sdk_test::TestScene scene({}, nullptr, sdk_test::SceneTime::Real);
    auto tab = makeTab();
    scene.window()->addSubview(tab);
    open(tab, path);
    Peaks peaks;
    const bool stayed = RunMainLoopUntil(
        [&] {
          peaks.look();
          return showsMemoryErrorPage(tab);
        },
        seconds);
    EXPECT_TRUE(stayed) << "the page did not end on its error page saying it took too much memory; the web "
                           "processes held up to "
                        << peaks.webKB / 1024 << " MB, the network process " << peaks.networkKB / 1024 << " MB";
    EXPECT_EQ(loadsOf(path), 3u) << "the page came back twice by itself, then stayed on its error page";
    tab->removeFromSuperview();
    tab->shutdown();
    return peaks;
  }

  void serve(const std::string& path, const std::string& page) {
    table_->add(kOrigin + path,
                sdk_test::TestURLPage(page, 200,
                                      {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}));
  }

  static bool installed_;
  std::shared_ptr<sdk_test::TestURLProtocolTable> table_;
};
bool WebProcessMemoryBoundTest::installed_ = false;

// The settings objects handed to WebKit carry the bound of the user defaults. WebKit keeps
// no way to read its context's settings back: that its web processes obey them shows in
// APageWebKitEndsForItsMemoryStaysOnItsErrorPageAtItsThirdEnd.
TEST_F(WebProcessMemoryBoundTest, TheBoundTakenWhenWebKitStartedIsGivenToWebKit) {
  EXPECT_EQ(sdk::WebKitEngine::memoryLimitGivenToWebKitMB(false), kLimitMB) << "the web processes'";
  EXPECT_EQ(sdk::WebKitEngine::memoryLimitGivenToWebKitMB(true), kLimitMB) << "the network process's";
}

TEST_F(WebProcessMemoryBoundTest, APageThatAllocatesWithoutEndEndsOnItsErrorPageAndTheOtherTabsComeBack) {
  sdk_test::TestScene scene({}, nullptr, sdk_test::SceneTime::Real);
  const std::vector<std::string> names{"hog", "one", "two"};
  serve("/one.html", Page("one"));
  serve("/two.html", Page("two"));
  // Typed arrays of 8 MiB each, kept, in one run of the script that never ends.
  serve("/hog.html",
        Page("hog",
             "<script>var kept = []; for (;;) { var a = new Float64Array(1 << 20); a.fill(1); kept.push(a); }"
             "</script>"));
  std::vector<std::shared_ptr<WebViewWithJS>> tabs;
  for (size_t n = 0; n < names.size(); ++n) {
    tabs.push_back(CommonWebBrowser::create<WebViewWithJS>(sdk::CGRectMake(0, 0, 320, 480)));
    tabs.back()->layoutIfNeeded();
  }
  auto shows = [&](size_t n, const std::string& title) {
    return RunMainLoopUntil(
        [&] {
          return !tabs[n]->loading() && tabs[n]->loadState() == WebViewWithJSStateHistoryChanged &&
                 Ask(*tabs[n], "document.title") == title;
        },
        sdk_test::kWebKitWaitSeconds);
  };
  for (size_t n = 1; n < names.size(); ++n) {
    tabs[n]->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/" + names[n] + ".html"), kPageLoadReasonLink);
    ASSERT_TRUE(shows(n, names[n])) << names[n];
  }
  for (size_t n = 1; n < names.size(); ++n) serve("/" + names[n] + ".html", Page(names[n] + " again"));

  // The tab on screen opens the page; meanwhile the web processes' own memory is watched.
  scene.window()->addSubview(tabs[0]);
  tabs[0]->loadURL(sdk::URL::URLWithString(std::string(kOrigin) + "/hog.html"), kPageLoadReasonLink);
  const std::string words = NvxLocalization_getString("IDS_PAGE_OUT_OF_MEMORY_ERROR", -1);
  Peaks peaks;
  const bool ended = RunMainLoopUntil(
      [&] {
        peaks.look();
        return isErrorPage(tabs[0]->webView()->request().url()) && !tabs[0]->loading();
      },
      2 * sdk_test::kWebKitWaitSeconds);
  ASSERT_TRUE(ended) << "the page did not end on its error page; the web processes held up to " << peaks.webKB / 1024
                     << " MB";
  EXPECT_NE(Ask(*tabs[0], "document.body ? document.body.innerText : ''").find(words), std::string::npos)
      << "the error page of a page that took too much memory";
  EXPECT_LE(peaks.webKB / 1024, kLimitMB + kMarginMB) << "the web processes went far past their bound";
  EXPECT_GE(peaks.webProcesses.size(), 2u) << "no web process was ended";
  EXPECT_EQ(table_->loadsOf(std::string(kOrigin) + "/hog.html").size(), 2u)
      << "the page came back once by itself, then stayed on its error page";

  // The other tabs come back: one when shown, one when reloaded.
  scene.window()->addSubview(tabs[1]);
  EXPECT_TRUE(shows(1, "one again")) << "shown, the tab comes back";
  tabs[2]->reload();
  EXPECT_TRUE(shows(2, "two again")) << "reloaded, the tab comes back";
  for (auto& tab : tabs) {
    tab->removeFromSuperview();
    tab->shutdown();
  }
}

// A page that grows a while after each load, giving its process's main thread back between
// steps, is ended by WebKit's own check (the engine's watch is off): it comes back by itself
// twice, and at its third end within minutes stays on its error page, saying why.
TEST_F(WebProcessMemoryBoundTest, APageWebKitEndsForItsMemoryStaysOnItsErrorPageAtItsThirdEnd) {
  sdk::WebKitEngine::setMemoryWatchForTesting(false);
  // 8 MiB more every 20 ms once loaded, kept, up to twice the bound: past it, only WebKit's
  // own check can end the page.
  serve("/grows.html", Page("grows",
                            "<script>var kept = []; onload = function() { var step = setInterval(function() {"
                            " if (kept.length >= 75) { clearInterval(step); return; }"
                            " var a = new Float64Array(1 << 20); a.fill(1); kept.push(a); }, 20); };</script>"));
  const Peaks peaks = openUntilItStaysOnItsErrorPage("/grows.html", 4 * sdk_test::kWebKitWaitSeconds);
  EXPECT_GE(peaks.webProcesses.size(), 3u) << "WebKit ended no process";
}

// After a death of the web process the tabs' pages can run in several processes: two tabs
// whose pages each stay under the bound but pass it together are held to it together.
TEST_F(WebProcessMemoryBoundTest, TwoGrowingTabsStayWithinTheBoundTogetherAfterADeath) {
  sdk_test::TestScene scene({}, nullptr, sdk_test::SceneTime::Real);
  serve("/plain.html", Page("plain"));
  // 4 MiB more every 20 ms once loaded, kept, up to 240 MiB: under the bound alone.
  serve("/grows.html", Page("grows",
                            "<script>var kept = []; onload = function() { var step = setInterval(function() {"
                            " if (kept.length >= 60) { clearInterval(step); return; }"
                            " var a = new Float64Array(1 << 19); a.fill(1); kept.push(a); }, 20); };</script>"));
  std::vector<std::shared_ptr<WebViewWithJS>> tabs{makeTab(), makeTab(), makeTab()};
  for (auto& tab : tabs) {
    scene.window()->addSubview(tab);
    open(tab, "/plain.html");
  }
  ASSERT_TRUE(RunMainLoopUntil(
      [&] {
        return std::all_of(tabs.begin(), tabs.end(), [](const auto& tab) {
          return !tab->loading() && tab->loadState() == WebViewWithJSStateHistoryChanged;
        });
      },
      sdk_test::kWebKitWaitSeconds));
  const std::vector<pid_t> first = sdk::WebProcessesOf(getpid());
  ASSERT_FALSE(first.empty());
  for (pid_t pid : first) kill(pid, SIGKILL);
  // The pages come back on screen; then two tabs grow.
  ASSERT_TRUE(RunMainLoopUntil(
      [&] {
        return std::all_of(tabs.begin(), tabs.end(),
                           [](const auto& tab) { return tab->recovery().phase() == PageRecovery::Phase::kCameBack; });
      },
      sdk_test::kWebKitWaitSeconds))
      << "the pages did not come back";
  Peaks peaks;
  open(tabs[0], "/grows.html");
  open(tabs[1], "/grows.html");
  // Until one of them stays on its error page and the other has grown all it grows.
  auto done = [&](const std::shared_ptr<WebViewWithJS>& tab) {
    return showsMemoryErrorPage(tab) || Ask(*tab, "String(typeof kept == 'object' && kept.length >= 60)") == "true";
  };
  const bool settled = RunMainLoopUntil(
      [&] {
        peaks.look();
        return (showsMemoryErrorPage(tabs[0]) || showsMemoryErrorPage(tabs[1])) && done(tabs[0]) && done(tabs[1]);
      },
      4 * sdk_test::kWebKitWaitSeconds);
  EXPECT_TRUE(settled) << "no page ended on its error page; the web processes held up to " << peaks.webKB / 1024
                       << " MB";
  EXPECT_LE(peaks.webKB / 1024, kLimitMB + kMarginMB) << "the web processes together went far past their bound";
  for (auto& tab : tabs) {
    tab->removeFromSuperview();
    tab->shutdown();
  }
}

// A page that fills the network process with Blobs: the network process is held to the
// bound, and the page, ended with it, comes back twice and then stays on its error page.
TEST_F(WebProcessMemoryBoundTest, APageThatFillsTheNetworkProcessEndsOnItsErrorPage) {
  // 32 MiB Blobs every 50 ms, each kept by its object URL.
  serve("/blobs.html",
        Page("blobs",
             "<script>var urls = []; onload = function() { setInterval(function() {"
             " urls.push(URL.createObjectURL(new Blob([new ArrayBuffer(32 << 20)]))); }, 50); };</script>"));
  const Peaks peaks = openUntilItStaysOnItsErrorPage("/blobs.html", 6 * sdk_test::kWebKitWaitSeconds);
  EXPECT_LE(peaks.networkKB / 1024, kLimitMB + kMarginMB) << "the network process went far past its bound";
}

}  // namespace
}  // namespace zarvo
