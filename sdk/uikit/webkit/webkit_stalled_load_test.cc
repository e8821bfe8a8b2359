// A load WebKit was asked for and never sent out ends all the same: here the web process is
// held stopped (SIGSTOP), so nothing of the page's load leaves it; the load is asked again
// once and then fails as not sent in time, and once the process runs again pages load as before.
// A view that never showed a page is made anew for the second asking, related to the oldest
// view as every view is, so that its page lands in the process the others share.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/uikit/gtk/testing/web_processes.h"
#include "sdk/uikit/gtk/testing/x_server.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/webkit/webkit_engine.h"

namespace sdk {
namespace {

using sdk_test::RunMainLoopUntil;
using sdk_test::TestURLPage;
using sdk_test::TestURLProtocolTable;

// Keeps the loads' ends in `log`, and every call the delegate hears in `heard`.
class Ends : public WebViewDelegate {
 public:
  bool webViewShouldStartLoadWithRequest(WebView*, URLRequest& request, WebViewNavigationType) override {
    heard.push_back("should " + request.url().absoluteString());
    // What the delegate puts on the request is what the page loads with.
    URLProtocol::setProperty(Value(int64_t(++asked)), "asked", request);
    if (onShould) onShould();
    return true;
  }
  void webViewDidStartLoad(WebView*) override { heard.push_back("start"); }
  void webViewDidFinishLoad(WebView*) override {
    log.push_back("finish");
    heard.push_back(log.back());
  }
  void webViewDidFailLoadWithError(WebView*, const Error& error) override {
    log.push_back("fail " + error.domain() + " " + std::to_string(error.code()));
    heard.push_back(log.back());
  }
  std::vector<std::string> log;
  std::vector<std::string> heard;
  int asked = 0;
  std::function<void()> onShould;
};

// Stops the processes for its life; they run again whatever the test's outcome.
class Stopped {
 public:
  explicit Stopped(std::set<pid_t> pids) : pids_(std::move(pids)) {
    for (pid_t pid : pids_) kill(pid, SIGSTOP);
  }
  ~Stopped() { resume(); }
  void resume() {
    for (pid_t pid : pids_) kill(pid, SIGCONT);
    pids_.clear();
  }

 private:
  std::set<pid_t> pids_;
};

// WebKit in real time, a table of plain pages under http://pages.test, and a view whose
// delegate keeps what it hears.
class WebKitStalledLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk_test::StartXServer();
    Clock::useRealTime();
    std::string error;
    ASSERT_TRUE(WebKitEngine::install({"own-page"}, &error)) << error;
    table = TestURLProtocolTable::create();
    URLProtocol::registerClass(table->protocolClass());
    for (const char* path : {"/first", "/stalled", "/started", "/after", "/never"})
      table->add(std::string("http://pages.test") + path,
                 TestURLPage(std::string("<p>") + path + "</p>", 200, {{"Content-Type", "text/html"}}));
    view = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
    view->setDelegate(ends);
    view->layoutIfNeeded();
  }
  void TearDown() override {
    WebKitEngine::setStallSecondsForTesting(0, 0);
    view.reset();
    URLProtocol::unregisterClass(table->protocolClass());
  }

  // Loads the page of the path and waits for its end: the last end the delegate heard.
  std::string loadAndWait(const std::string& path, double seconds) {
    ends->log.clear();
    ends->heard.clear();
    view->loadRequest(URLRequest(URL::URLWithString("http://pages.test" + path)));
    EXPECT_TRUE(RunMainLoopUntil([&] { return !ends->log.empty(); }, seconds)) << path << " never ended";
    return ends->log.empty() ? std::string("no end") : ends->log.back();
  }

  std::shared_ptr<TestURLProtocolTable> table;
  std::shared_ptr<WebView> view;
  std::shared_ptr<Ends> ends = std::make_shared<Ends>();
};

TEST_F(WebKitStalledLoadTest, ALoadThatNeverLeavesWebKitEnds) {
  auto pageOf = [](const std::shared_ptr<WebView>& of) {
    return static_cast<WebKitEngine*>(of->engine())->pageNumberForTesting();
  };
  ASSERT_EQ(loadAndWait("/first", 30), "finish");
  const std::set<pid_t> processes = sdk_test::webProcesses();
  ASSERT_FALSE(processes.empty());
  const uint64_t shown = pageOf(view);
  {
    // The stalls' waits shortened: the load is asked again after 1 s and fails 2 s later
    // instead of after 6 and 30 s; how it ends does not depend on their length.
    WebKitEngine::setStallSecondsForTesting(1, 2);
    Stopped stopped(processes);
    const std::string notSentInTime =
        std::string("fail ") + kWebKitErrorDomain + " " + std::to_string(kWebKitErrorLoadNotSentInTime);
    EXPECT_EQ(loadAndWait("/stalled", 120), notSentInTime);
    // WebKit never asked for the load of the stopped process; asking again is the engine's
    // own: the delegate hears the load's end alone, once.
    EXPECT_EQ(ends->heard, std::vector<std::string>{notSentInTime}) << "heard more than the end";
    EXPECT_TRUE(table->loadsOf("http://pages.test/stalled").empty()) << "the stopped process sent it after all";
    EXPECT_FALSE(WebView::anyLoading()) << "the failed load still counts as loading";
    WebKitEngine::setStallSecondsForTesting(0, 0);
  }
  EXPECT_EQ(pageOf(view), shown) << "a view that had shown a page was made anew, losing WebKit's list";
  // Running again, the process loads pages as before.
  EXPECT_EQ(loadAndWait("/after", 30), "finish");

  // A new view's first load held up: the second asking comes from a new view, which loads
  // the page in the one process once it runs.
  auto second = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
  auto secondEnds = std::make_shared<Ends>();
  second->setDelegate(secondEnds);
  second->layoutIfNeeded();
  const uint64_t first = pageOf(second);
  {
    // Asked again after 1 s; the second asking keeps its whole wait, as the process runs
    // again before the page can load.
    WebKitEngine::setStallSecondsForTesting(1, 0);
    Stopped stopped(processes);
    second->loadRequest(URLRequest(URL::URLWithString("http://pages.test/first")));
    EXPECT_TRUE(RunMainLoopUntil([&]() -> bool { return pageOf(second) != first; }, 60))
        << "the stalled first load was not asked of a new view";
    EXPECT_TRUE(secondEnds->log.empty()) << "the load ended before the process ran again";
    WebKitEngine::setStallSecondsForTesting(0, 0);
  }
  EXPECT_TRUE(RunMainLoopUntil([&] { return !secondEnds->log.empty(); }, 30)) << "the new view's load never ended";
  EXPECT_EQ(secondEnds->log, std::vector<std::string>{"finish"});
  EXPECT_EQ(secondEnds->heard, (std::vector<std::string>{"should http://pages.test/first", "start", "finish"}));
  const auto loads = table->loadsOf("http://pages.test/first");
  ASSERT_FALSE(loads.empty());
  EXPECT_EQ(URLProtocol::propertyForKey("asked", loads.back().request).integerValue(), 1)
      << "the page was not loaded with the request the delegate allowed";
  EXPECT_EQ(sdk_test::webProcesses(), processes) << "the new view's page did not join the shared process";

  // Held up after the delegate allowed it: the web processes stop as the delegate answers.
  // The second asking does not ask the delegate again, and its start is not told again.
  auto third = std::make_shared<WebView>(CGRectMake(0, 0, 320, 480));
  auto thirdEnds = std::make_shared<Ends>();
  third->setDelegate(thirdEnds);
  third->layoutIfNeeded();
  table->add("http://pages.test/allowed", TestURLPage("<p>allowed</p>", 200, {{"Content-Type", "text/html"}}));
  const uint64_t before = pageOf(third);
  {
    WebKitEngine::setStallSecondsForTesting(1, 0);
    std::optional<Stopped> stopped;
    thirdEnds->onShould = [&] { stopped.emplace(processes); };
    third->loadRequest(URLRequest(URL::URLWithString("http://pages.test/allowed")));
    EXPECT_TRUE(RunMainLoopUntil([&]() -> bool { return pageOf(third) != before; }, 60))
        << "the stalled first load was not asked of a new view";
    thirdEnds->onShould = nullptr;
    WebKitEngine::setStallSecondsForTesting(0, 0);
  }
  EXPECT_TRUE(RunMainLoopUntil([&] { return !thirdEnds->log.empty(); }, 30)) << "the new view's load never ended";
  RunMainLoopUntil([] { return false; }, 0.5);  // nothing more is told
  EXPECT_EQ(thirdEnds->heard, (std::vector<std::string>{"should http://pages.test/allowed", "start", "finish"}));
  const auto allowed = table->loadsOf("http://pages.test/allowed");
  ASSERT_EQ(allowed.size(), 1u);
  EXPECT_EQ(URLProtocol::propertyForKey("asked", allowed[0].request).integerValue(), 1)
      << "the page was not loaded with the request the delegate allowed";

  third.reset();
  second.reset();
}

// A load WebKit started whose request never reaches the bridge (the loading thread, on
// which the bridge takes requests, is held meanwhile): it is asked again, then given up as
// not sent in time, which the delegate hears as that failure, once, never as a cancel.
TEST_F(WebKitStalledLoadTest, ALoadWebKitStartedButNeverSentEndsAsNotSentInTime) {
  ASSERT_EQ(loadAndWait("/first", 30), "finish");
  {
    // Asked again after a second; the second asking waits long enough for WebKit to have
    // started it on a busy machine.
    WebKitEngine::setStallSecondsForTesting(1, 8);
    struct HeldLoadingThread {
      std::promise<void> release;
      std::shared_ptr<std::atomic<bool>> holding = std::make_shared<std::atomic<bool>>(false);
      HeldLoadingThread() {
        std::shared_future<void> released = release.get_future().share();
        URLLoader::loadingThread()->perform([released, holding = holding] {
          *holding = true;
          released.wait();
        });
        EXPECT_TRUE(RunMainLoopUntil([&] { return holding->load(); }, 30)) << "the loading thread was not held";
      }
      ~HeldLoadingThread() {
        release.set_value();
        WebKitEngine::setStallSecondsForTesting(0, 0);
      }
    } held;
    const std::string end = loadAndWait("/started", 60);
    EXPECT_EQ(end, std::string("fail ") + kWebKitErrorDomain + " " + std::to_string(kWebKitErrorLoadNotSentInTime));
    EXPECT_EQ(ends->heard, (std::vector<std::string>{"should http://pages.test/started", "start", end}))
        << "the load was not started in WebKit, or its end was told other than once";
    EXPECT_FALSE(view->isLoading());
  }
  EXPECT_EQ(loadAndWait("/after", 30), "finish") << "pages load as before once the loading thread runs";
}

// The web processes stopped, a second page is asked (it cannot leave WebKit), and they are
// killed: the death ends that load, once, for the delegate, and with it the watch that
// would have asked the load again: the second page is never asked, and a reload brings
// back the first.
TEST_F(WebKitStalledLoadTest, AWebProcessDeathEndsTheWatchOnALoadItNeverSent) {
  auto* engine = static_cast<WebKitEngine*>(view->engine());
  ASSERT_EQ(loadAndWait("/first", sdk_test::kWebKitWaitSeconds), "finish");
  const std::set<pid_t> processes = sdk_test::webProcesses();
  ASSERT_FALSE(processes.empty());
  ends->log.clear();
  ends->heard.clear();
  {
    // Asked again a second after the ask were the watch left on.
    WebKitEngine::setStallSecondsForTesting(1, 2);
    Stopped stopped(processes);
    view->loadRequest(URLRequest(URL::URLWithString("http://pages.test/never")));
    EXPECT_TRUE(engine->watchesForStallForTesting());
    for (pid_t pid : processes) ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_TRUE(RunMainLoopUntil([&] { return !ends->log.empty(); }, sdk_test::kWebKitWaitSeconds))
        << "the death did not end the load";
  }
  const std::string died =
      std::string("fail ") + kWebKitErrorDomain + " " + std::to_string(kWebKitErrorWebProcessTerminated);
  EXPECT_EQ(ends->log, std::vector<std::string>{died});
  EXPECT_FALSE(engine->watchesForStallForTesting()) << "the dead load would be asked again";
  EXPECT_FALSE(view->isLoading());

  ends->log.clear();
  view->reload();
  EXPECT_TRUE(RunMainLoopUntil([&] { return !ends->log.empty(); }, sdk_test::kWebKitWaitSeconds));
  WebKitEngine::setStallSecondsForTesting(0, 0);
  EXPECT_EQ(ends->log, std::vector<std::string>{"finish"});
  EXPECT_EQ(sdk_test::evaluateAndWait(view.get(), "document.body.innerText"), "/first");
  EXPECT_TRUE(table->loadsOf("http://pages.test/never").empty()) << "the load that died was asked again";
}

}  // namespace
}  // namespace sdk
