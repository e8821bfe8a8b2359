// The web process's memory bound in a real engine. The bound is set small before WebKit
// starts (it is taken once per process); three tabs' web-view browsers share the one web
// process. A page whose script allocates without end, in one run that never gives its
// process's main thread back, is ended with its process near the bound and ends on its
// error page; the other tabs come back, as after any death of their process. Real time,
// its own X server when no display is set.
#include "sdk/uikit/webkit/web_process_memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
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
// How far past the bound the process may get before it is ended: what a script allocates
// while the engine measures, and a busy machine's delay, are within it; an unbounded
// process takes gigabytes.
constexpr uint64_t kMarginMB = 512;

constexpr char kOrigin[] = "http://pages.test";

std::string Page(const std::string& title, const std::string& body = "") {
  return "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><p>" + title + "</p>" + body +
         "</body></html>";
}

std::string Ask(const WebViewWithJS& browser, const std::string& script) {
  return sdk_test::evaluateAndWait(browser.webView().get(), script, sdk_test::kWebKitWaitSeconds);
}

class WebProcessMemoryBoundTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    sdk_test::StartXServer();
    sdk::Clock::useRealTime();
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::standard()->setInteger(kLimitMB, sdk::WebKitEngine::kWebProcessMemoryLimitKey);
    std::string error;
    installed_ = sdk::WebKitEngine::install(&error);
    if (!installed_) std::fprintf(stderr, "WebKit cannot start: %s\n", error.c_str());
  }

  void SetUp() override {
    ASSERT_TRUE(installed_);
    table_ = sdk_test::TestURLProtocolTable::create();
    sdk::URLProtocol::registerClass(table_->protocolClass());
    ZarvoURLProtocol::registerInApplication(nullptr);
  }
  void TearDown() override {
    sdk::URLProtocol::unregisterClass(ZarvoURLProtocol::protocolClass());
    sdk::URLProtocol::unregisterClass(table_->protocolClass());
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

TEST_F(WebProcessMemoryBoundTest, TheBoundIsTheSettingTakenWhenWebKitStarted) {
  EXPECT_EQ(sdk::WebKitEngine::webProcessMemoryLimitMB(), kLimitMB);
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
  const std::string words = NvxLocalization_getString("IDS_PAGE_CRASHED_ERROR", -1);
  uint64_t peakKB = 0;
  std::map<pid_t, bool> processes;
  const bool ended = RunMainLoopUntil(
      [&] {
        for (pid_t pid : sdk::WebProcessesOf(getpid())) {
          processes[pid] = true;
          peakKB = std::max(peakKB, sdk::PrivateMemoryKB(pid).value_or(0));
        }
        return isErrorPage(tabs[0]->webView()->request().url()) && !tabs[0]->loading();
      },
      2 * sdk_test::kWebKitWaitSeconds);
  ASSERT_TRUE(ended) << "the page did not end on its error page; the web process held up to " << peakKB / 1024 << " MB";
  EXPECT_NE(Ask(*tabs[0], "document.body ? document.body.innerText : ''").find(words), std::string::npos)
      << "the error page of a page that stopped working";
  EXPECT_LE(peakKB / 1024, kLimitMB + kMarginMB) << "the web process went far past its bound";
  EXPECT_GE(processes.size(), 2u) << "no web process was ended";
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

}  // namespace
}  // namespace zarvo
