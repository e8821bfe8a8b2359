// The web-view browser's loads on the tests' page engine: what it reports to its
// navigation delegate and handlers, in order, for the ways a document load begins, goes
// on and ends.
#include "browser/webview/web_view_with_js.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/webview/page_recovery.h"
#include "browser/webview/testing/web_view_browser_fixture.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "net/request/url_request_zarvo.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/uikit/testing/fake_web_engine.h"
#include "sdk/uikit/testing/time.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zarvo_test::TraceHandler;
using zarvo_test::WebViewBrowserTest;

constexpr char kPageA[] = "http://pages.test/a.html";
constexpr char kPageB[] = "http://pages.test/b.html";

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

using WebViewWithJSLoadTest = WebViewBrowserTest;

TEST_F(WebViewWithJSLoadTest, APlainLoadPassesEveryStateAndFinishesWithItsLastFrame) {
  hold(kPageA);
  page_.href = kPageA;
  browser_->loadURL(U(kPageA), kPageLoadReasonLink);
  settle();
  // The request was marked for the page script and names this browser as its delegate.
  std::vector<sdk_test::TestURLProtocolTable::Load> loads = heldTable_->loadsOf(kPageA);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(webViewIdentifier(loads[0].request), std::optional<int64_t>(browser_->uniqueId()));
  EXPECT_EQ(webReqDelegate(loads[0].request).get(), static_cast<WebViewRequestDelegate*>(browser_.get()));
  EXPECT_EQ(browser_->loadingFrames(), 1u);
  EXPECT_TRUE(browser_->loading());

  for (const char* action : {"evt-pagehide", "evt-hasbody", "evt-domready", "evt-load", "evt-pageshow"}) emit(action);
  // The web view is still busy with the document: nothing finishes yet.
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStatePageShow);
  release();

  EXPECT_THAT(trace_, ElementsAre("asked http://pages.test/a.html",                       // loadRequest's filter
                                  "start http://pages.test/a.html 1",                     // reported by loadRequest
                                  "asked http://pages.test/a.html",                       // the navigation decision
                                  "started http://pages.test/a.html",                     // the first frame starts
                                  "start http://pages.test/a.html 1",                     //
                                  "state 1", "will navigate",                             //
                                  "state 2", "state 3", "content", "state 4", "state 5",  //
                                  "state 6", "finish ok"));
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStateHistoryChanged);
  EXPECT_EQ(browser_->loadingFrames(), 0u);
  EXPECT_TRUE(browser_->loadingURL().isNull());
  EXPECT_FALSE(browser_->loading());
  ASSERT_FALSE(progress_->values.empty());
  EXPECT_EQ(progress_->values.back(), 1.0f);
}

TEST_F(WebViewWithJSLoadTest, ALinkClickedInAFinishedPageIsReportedAtPageHide) {
  serve(kPageA);
  page_.href = kPageA;
  browser_->loadURL(U(kPageA), kPageLoadReasonLink);
  settle();
  ASSERT_EQ(browser_->loadState(), WebViewWithJSStateHistoryChanged);  // finished without events: late page
  hold(kPageB);
  size_t mark = trace_.size();
  engine_->clickLink(U(kPageB));
  settle();
  EXPECT_EQ(browser_->possibleFrameURL(), U(kPageB));
  emit("evt-pagehide");
  // The click's URL is reported with the reason of the moment; the state falls back to 0
  // and page hide is entered once more, now without a report. The page's load being a
  // replacement while the old document is still being left, the stored reason is 3.
  EXPECT_THAT(traceFrom(mark), ElementsAre("asked http://pages.test/b.html", "resource start",  //
                                           "state 1", "will navigate",                          //
                                           "started http://pages.test/b.html",                  //
                                           "start http://pages.test/b.html 1",                  //
                                           "state 1", "will navigate"));
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStatePageHide);
  EXPECT_EQ(browser_->loadReason(), WebBrowserLoadReasonReplace);
  EXPECT_TRUE(browser_->possibleFrameURL().isNull());
  EXPECT_EQ(browser_->loadingURL(), U(kPageB));
}

TEST_F(WebViewWithJSLoadTest, ARedirectOfAMarkedRequestFollowsTheSameLoad) {
  browser_->willStartLoading(U(kPageA), WebBrowserLoadReasonLoadRequest);
  sdk::URLRequest redirected = documentRequestWithURL(U(kPageB));
  setWebViewIdentifier(redirected, browser_->uniqueId());
  setRedirectURL(redirected, U(kPageA));
  ASSERT_TRUE(browser_->webViewShouldStartLoadWithRequest(browser_->webView().get(), redirected,
                                                          sdk::WebViewNavigationTypeOther));
  EXPECT_EQ(browser_->loadingURL(), U(kPageB));
  // Not marked: a request of another load changes nothing.
  sdk::URLRequest other = documentRequestWithURL(U("http://pages.test/c.html"));
  setRedirectURL(other, U(kPageB));
  ASSERT_TRUE(
      browser_->webViewShouldStartLoadWithRequest(browser_->webView().get(), other, sdk::WebViewNavigationTypeOther));
  EXPECT_EQ(browser_->loadingURL(), U(kPageB));
  EXPECT_THAT(trace_, ElementsAre("started http://pages.test/b.html", "start http://pages.test/b.html 0",
                                  "asked http://pages.test/b.html", "asked http://pages.test/c.html"));
}

TEST_F(WebViewWithJSLoadTest, ACancelOfTheCurrentPageFinishesItAndOneOfAnOlderRequestDoesNot) {
  // The web view gives up the page it shows.
  hold(kPageA);
  page_.href = kPageA;
  showInList(kPageA);
  browser_->loadURL(U(kPageA), kPageLoadReasonLink);
  settle();
  emit("evt-pagehide");
  emit("evt-hasbody");
  size_t mark = trace_.size();
  engine_->stopLoading();
  settle();
  // Straight to the finished state, without entering 3 to 5. The list still holds the
  // entry, whose document was being replaced in place when the frame ended.
  EXPECT_THAT(traceFrom(mark), ElementsAre("replace http://pages.test/a.html http://pages.test/a.html",
                                           "finish failed -999", "failed -999"));
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStateHistoryChanged);

  // A new load over a running one: the old one's cancel arrives after the new one began.
  hold(kPageB);
  browser_->loadURL(U(kPageA), kPageLoadReasonLink);
  settle();
  ASSERT_TRUE(browser_->loading());
  mark = trace_.size();
  browser_->loadURL(U(kPageB), kPageLoadReasonLink);
  settle();
  EXPECT_THAT(traceFrom(mark), ElementsAre("state 7", "stopped",  //
                                           "asked http://pages.test/b.html", "start http://pages.test/b.html 1",
                                           "asked http://pages.test/b.html", "started http://pages.test/b.html",
                                           "start http://pages.test/b.html 1"));
  EXPECT_EQ(browser_->loadingURL(), U(kPageB));
  EXPECT_TRUE(browser_->loading());
}

TEST_F(WebViewWithJSLoadTest, TooManyRedirectsShowTheErrorPageOfTheAddress) {
  browser_->willStartLoading(U("http://pages.test/loop?x=1"), WebBrowserLoadReasonLoadRequest);
  browser_->webViewDidFailLoadWithError(
      browser_->webView().get(),
      sdk::Error::URLError(sdk::kURLErrorHTTPTooManyRedirects, U("http://pages.test/loop?x=1")));
  // No failure reaches the delegate: the error page loads in its place.
  ASSERT_THAT(trace_, ElementsAre("state 7", "stopped", "asked zarvo-error://pages.test/loop?x=1",
                                  "start zarvo-error://pages.test/loop?x=1 1"));
  EXPECT_EQ(browser_->loadingURL(), U("zarvo-error://pages.test/loop?x=1"));
  EXPECT_EQ(originalURL(browser_->loadingURL()), U("http://pages.test/loop?x=1"));
}

// A document whose load fails on the network before any answer, with no protocol
// answering it with a page (a port the engine refuses by itself), shows the error page of
// its address for that failure; other failures (a connection lost, which may come after
// the head, a bad answer, a cancel) end the load as before.
TEST_F(WebViewWithJSLoadTest, ANetworkFailureThatReachesTheBrowserShowsItsErrorPage) {
  const struct {
    int64_t code;
    bool errorPage;
  } cases[] = {{sdk::kURLErrorCannotConnectToHost, true},
               {sdk::kURLErrorTimedOut, true},
               {sdk::kURLErrorCannotFindHost, true},
               {sdk::kURLErrorNetworkConnectionLost, false},
               {sdk::kURLErrorBadServerResponse, false},
               {sdk::kURLErrorCancelled, false},
               // An address the engine's bridge refuses (longer than it loads).
               {sdk::kURLErrorBadURL, true}};
  const std::string page = "http://pages.test:9/p", errorPage = "zarvo-error://pages.test:9/p";
  table_->add(errorPage, sdk_test::TestURLPage("<html><body>error</body></html>"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    table_->add(page, {sdk_test::TestURLStep::Fail(c.code)});
    size_t mark = trace_.size(), shown = table_->loadsOf(errorPage).size();
    browser_->loadURL(U(page), kPageLoadReasonLink);
    settle();
    std::vector<std::string> after = traceFrom(mark);
    auto errorPageLoads = table_->loadsOf(errorPage);
    errorPageLoads.erase(errorPageLoads.begin(), errorPageLoads.begin() + long(shown));
    if (!c.errorPage) {
      EXPECT_TRUE(errorPageLoads.empty());
      EXPECT_EQ(std::count(after.begin(), after.end(), "finish failed " + std::to_string(c.code)), 1)
          << ::testing::PrintToString(after);
      continue;
    }
    EXPECT_EQ(std::count(after.begin(), after.end(), "finish failed " + std::to_string(c.code)), 0)
        << ::testing::PrintToString(after);
    ASSERT_EQ(errorPageLoads.size(), 1u) << ::testing::PrintToString(after);
    EXPECT_EQ(errorPageCode(errorPageLoads[0].request), std::optional<int64_t>(c.code));
    EXPECT_EQ(webViewIdentifier(errorPageLoads[0].request), std::optional<int64_t>(browser_->uniqueId()));
    EXPECT_EQ(originalURL(errorPageLoads[0].request.url()), U(page));
  }
}

// The web process that runs every view's page dies under three browsers: the one on
// screen loads its page again by itself, the others wait (nothing loads behind the
// user's back) and come back when shown or reloaded. A page whose process dies again after
// coming back by itself twice within minutes stays on the error page of its address, whose
// reload loads the address; a load under way in a browser off screen ends as stopped.
TEST_F(WebViewWithJSLoadTest, APageWhoseWebProcessDiedComesBackOnceOnScreenOrWhenReloaded) {
  const std::string pages[] = {"http://pages.test/one", "http://pages.test/two", "http://pages.test/three"};
  const std::string errorPage = "zarvo-error://pages.test/one";
  for (const std::string& page : pages) serve(page);
  table_->add(errorPage, sdk_test::TestURLPage("<html><body>error</body></html>"));
  std::vector<std::shared_ptr<WebViewWithJS>> browsers{browser_, makeBrowser(sdk::CGRectMake(0, 0, 320, 480)),
                                                       makeBrowser(sdk::CGRectMake(0, 0, 320, 480))};
  auto settleAll = [&] {
    for (auto& browser : browsers) ASSERT_TRUE(sdk_test::waitForWebView(browser->webView().get()));
    settle();
  };
  // The page the web view shows (this browser keeps no history of its own here).
  auto shownURL = [](const std::shared_ptr<WebViewWithJS>& browser) { return browser->webView()->request().url(); };
  auto loads = [&](size_t n) { return table_->loadsOf(pages[n]).size(); };
  for (size_t n = 0; n < 3; ++n) browsers[n]->loadURL(U(pages[n]), kPageLoadReasonLink);
  settleAll();
  for (size_t n = 0; n < 3; ++n) {
    ASSERT_EQ(loads(n), 1u);
    ASSERT_EQ(shownURL(browsers[n]), U(pages[n]));
    ASSERT_FALSE(browsers[n]->loading());
  }

  // One process for all: every view loses its page at once.
  for (auto& browser : browsers) sdk_test::FakeWebEngine::of(browser->webView().get())->terminateWebProcess();
  settleAll();
  EXPECT_EQ(loads(0), 2u) << "the page on screen comes back by itself";
  EXPECT_EQ(shownURL(browser_), U(pages[0]));
  EXPECT_FALSE(browser_->loading());
  EXPECT_EQ(loads(1), 1u) << "a page off screen waits";
  EXPECT_EQ(loads(2), 1u);
  EXPECT_TRUE(table_->loadsOf(errorPage).empty());

  // Shown, the second comes back by itself; the third when reloaded.
  scene_->window()->addSubview(browsers[1]);
  settleAll();
  EXPECT_EQ(loads(1), 2u);
  EXPECT_EQ(shownURL(browsers[1]), U(pages[1]));
  browsers[2]->reload();
  settleAll();
  EXPECT_EQ(loads(2), 2u);
  EXPECT_EQ(shownURL(browsers[2]), U(pages[2]));
  browsers[1]->removeFromSuperview();

  // The first page's process dies again: it comes back once more; at the next death, no
  // reload loop, the error page of its address.
  engine_->terminateWebProcess();
  settleAll();
  EXPECT_EQ(loads(0), 3u);
  EXPECT_TRUE(table_->loadsOf(errorPage).empty());
  engine_->terminateWebProcess();
  settleAll();
  EXPECT_EQ(loads(0), 3u);
  std::vector<sdk_test::TestURLProtocolTable::Load> shown = table_->loadsOf(errorPage);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(errorPageCode(shown[0].request), std::optional<int64_t>(sdk::kWebKitErrorWebProcessTerminated));
  EXPECT_EQ(originalURL(shown[0].request.url()), U(pages[0]));
  EXPECT_TRUE(isErrorPage(shownURL(browser_)));
  // The error page's own process dying leaves it there too.
  engine_->terminateWebProcess();
  settleAll();
  EXPECT_EQ(loads(0), 3u);
  EXPECT_EQ(table_->loadsOf(errorPage).size(), 2u);
  // Reload on the error page loads the address.
  browser_->reload();
  settleAll();
  EXPECT_EQ(loads(0), 4u);
  EXPECT_EQ(shownURL(browser_), U(pages[0]));

  // A load under way off screen ends with its process, and waits to be shown.
  hold("http://pages.test/held");
  browsers[2]->loadURL(U("http://pages.test/held"), kPageLoadReasonLink);
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return browsers[2]->loadingFrames() > 0; }, 10));
  ASSERT_TRUE(browsers[2]->loading());
  sdk_test::FakeWebEngine* third = sdk_test::FakeWebEngine::of(browsers[2]->webView().get());
  third->terminateWebProcess();
  settleAll();
  EXPECT_FALSE(browsers[2]->loading());
  EXPECT_EQ(browsers[2]->loadState(), WebViewWithJSStateCancelled);
  EXPECT_FALSE(third->isLoading());
  scene_->window()->addSubview(browsers[2]);
  sdk_test::runUntilIdle();
  EXPECT_TRUE(third->isLoading()) << "shown, the page that was loading loads again";
  release();
  ASSERT_TRUE(sdk_test::waitForWebView(browsers[2]->webView().get()));
  EXPECT_EQ(shownURL(browsers[2]), U("http://pages.test/held"));
  EXPECT_FALSE(browsers[2]->loading());
  browsers[2]->removeFromSuperview();
  for (size_t n = 1; n < 3; ++n) browsers[n]->shutdown();
}

// A page whose process died after it had loaded comes back where it stands in its history,
// as a reload: the page after it is still ahead. One that died while it loaded is loaded
// again, as the new load it was.
TEST_F(WebViewWithJSLoadTest, APageThatDiedAfterItLoadedComesBackWhereItStands) {
  serve(kPageA);
  serve(kPageB);
  browser_->loadURL(U(kPageA), kPageLoadReasonLink);
  settle();
  browser_->loadURL(U(kPageB), kPageLoadReasonLink);
  settle();
  browser_->webView()->goBack();
  settle();
  ASSERT_EQ(browser_->webView()->request().url(), U(kPageA));
  ASSERT_TRUE(browser_->webView()->canGoForward());
  const size_t loads = table_->loadsOf(kPageA).size();
  engine_->terminateWebProcess();
  ASSERT_TRUE(sdk_test::waitForWebView(browser_->webView().get()));
  settle();
  EXPECT_EQ(table_->loadsOf(kPageA).size(), loads + 1) << "the page came back by itself";
  EXPECT_EQ(browser_->webView()->request().url(), U(kPageA));
  EXPECT_TRUE(browser_->webView()->canGoForward()) << "the page after it was dropped: it was loaded anew";

  // Dying while a page loads: that page is loaded again, ahead of the one shown.
  const std::string held = "http://pages.test/held";
  hold(held);
  browser_->loadURL(U(held), kPageLoadReasonLink);
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return browser_->loadingFrames() > 0; }, 10));
  engine_->terminateWebProcess();
  release();
  settle();
  EXPECT_EQ(browser_->webView()->request().url(), U(held));
  EXPECT_TRUE(browser_->webView()->canGoBack()) << "the page that was loading came back in place of the one shown";
  EXPECT_FALSE(browser_->loading());
}

// A page that dies while it loads in the tab in front comes back although the browser is
// not on screen yet (the tab still shows what it showed before, as a new tab its start
// page): the person waits for it. In a tab behind it waits until its tab comes to the front.
TEST_F(WebViewWithJSLoadTest, APageTheTabInFrontWaitsForComesBackBeforeTheBrowserIsShown) {
  browser_->removeFromSuperview();
  for (bool inFront : {true, false}) {
    SCOPED_TRACE(inFront ? "the tab in front" : "a tab behind");
    const std::string page = std::string("http://pages.test/awaited?") + (inFront ? "front" : "behind");
    hold(page);
    auto asked = [&] { return heldTable_->loadsOf(page).size(); };
    browser_->setForeground(inFront);
    browser_->loadURL(U(page), kPageLoadReasonLink);
    settle();
    ASSERT_EQ(asked(), 1u);
    ASSERT_TRUE(browser_->loading());
    engine_->terminateWebProcess();
    settle();
    if (inFront) {
      EXPECT_EQ(asked(), 2u) << "the page the tab waits for did not come back";
    } else {
      EXPECT_EQ(asked(), 1u) << "a tab behind loaded its page behind the person's back";
      browser_->setForeground(true);
      settle();
      EXPECT_EQ(asked(), 2u) << "in front, the tab's page did not come back";
    }
    EXPECT_EQ(browser_->recovery().phase(), PageRecovery::Phase::kComingBack);
    browser_->stop();
  }
  release();
  settle();
}

// A page that came back after its process died comes back by itself at a later death
// too, until it has come back twice within a few minutes: at its next death it stays on its
// error page, which says why it ended (here, the memory it took), and a reload by hand
// brings it back, counting its comebacks afresh. One that dies again before it has come
// back stays on its error page at once.
TEST_F(WebViewWithJSLoadTest, APageComesBackByItselfUntilItHasComeBackTooOftenInAShortSpan) {
  ZarvoURLProtocol::registerInApplication(nullptr);
  struct ProtocolGone {
    ~ProtocolGone() { sdk::URLProtocol::unregisterClass(ZarvoURLProtocol::protocolClass()); }
  } protocolGone;
  const std::string page = "http://pages.test/long-lived";
  const std::string errorPage = "zarvo-error://pages.test/long-lived";
  serve(page);
  auto loads = [&] { return table_->loadsOf(page).size(); };
  auto shown = [&] { return browser_->webView()->request().url().absoluteString(); };
  auto says = [&](const char* key) {
    return engine_->receivedBytes().find(NvxLocalization_getString(key, -1)) != std::string::npos;
  };
  auto die = [&](bool overMemoryLimit) {
    engine_->terminateWebProcess(overMemoryLimit);
    ASSERT_TRUE(sdk_test::waitForWebView(browser_->webView().get()));
    settle();
  };
  browser_->loadURL(U(page), kPageLoadReasonLink);
  settle();
  ASSERT_EQ(loads(), 1u);
  for (size_t death = 1; death <= 2; ++death) {
    SCOPED_TRACE(death);
    sdk_test::advance(30);
    die(true);
    EXPECT_EQ(loads(), 1 + death) << "the page came back by itself";
    EXPECT_EQ(shown(), page);
    EXPECT_FALSE(browser_->loading());
  }
  sdk_test::advance(30);
  die(true);
  EXPECT_EQ(loads(), 3u) << "the page came back a third time within minutes";
  EXPECT_EQ(shown(), errorPage);
  EXPECT_TRUE(says("IDS_PAGE_OUT_OF_MEMORY_ERROR")) << engine_->receivedBytes();
  EXPECT_FALSE(says("IDS_PAGE_CRASHED_ERROR"));

  // A reload by hand asks the server again; the page comes back by itself once more, and
  // when it dies before that comeback has finished, it stays on its error page, saying it
  // stopped working.
  browser_->reload();
  settle();
  EXPECT_EQ(loads(), 4u);
  EXPECT_EQ(shown(), page);
  die(false);
  EXPECT_EQ(loads(), 5u) << "after a reload by hand, the page comes back by itself";
  EXPECT_EQ(shown(), page);
  engine_->terminateWebProcess();
  ASSERT_TRUE(sdk_test::RunMainLoopUntil(
      [&] { return browser_->recovery().phase() == PageRecovery::Phase::kComingBack && browser_->loading(); }));
  die(false);
  EXPECT_EQ(shown(), errorPage);
  EXPECT_TRUE(says("IDS_PAGE_CRASHED_ERROR")) << engine_->receivedBytes();
}

// The error page of each failure a document meets names that failure and no other, and it
// keeps naming it when it is loaded again: after its web process died (off screen, then
// shown), and when reloaded by hand.
TEST_F(WebViewWithJSLoadTest, EachFailureShowsItsOwnErrorPageAlsoWhenItComesBack) {
  ZarvoURLProtocol::registerInApplication(nullptr);
  struct ProtocolGone {
    ~ProtocolGone() { sdk::URLProtocol::unregisterClass(ZarvoURLProtocol::protocolClass()); }
  } protocolGone;
  const struct {
    const char* name;
    sdk::Error error;
    const char* words;
  } failures[] = {
      {"refused", sdk::Error::URLError(sdk::kURLErrorCannotConnectToHost, U("http://pages.test:9/refused")),
       "IDS_UNKNOWN_CONNECTION_ERROR"},
      {"no such host", sdk::Error::URLError(sdk::kURLErrorCannotFindHost, U("http://nowhere.test/")),
       "IDS_HOST_MISSING_ERROR"},
      {"timed out", sdk::Error::URLError(sdk::kURLErrorTimedOut, U("http://pages.test/slow")),
       "IDS_UNKNOWN_CONNECTION_ERROR"},
      {"given up as stalled", sdk::WebKitError(sdk::kWebKitErrorLoadNotSentInTime, U("http://pages.test/stalled")),
       "IDS_PAGE_TIMED_OUT_ERROR"},
      {"redirect loop", sdk::Error::URLError(sdk::kURLErrorHTTPTooManyRedirects, U("http://pages.test/loop")),
       "IDS_HTTP_TOO_MANY_REDIRECTS"},
      {"address too long",
       sdk::Error(sdk::kWebKitErrorDomain, sdk::kWebKitErrorAddressTooLong,
                  sdk::Error::URLError(sdk::kWebKitErrorAddressTooLong, U("http://pages.test/long?q=x")).userInfo()),
       "IDS_ADDRESS_TOO_LONG_ERROR"},
  };
  const char* const reasons[] = {"IDS_UNKNOWN_CONNECTION_ERROR", "IDS_HOST_MISSING_ERROR",
                                 "IDS_HTTP_TOO_MANY_REDIRECTS",  "IDS_ADDRESS_TOO_LONG_ERROR",
                                 "IDS_PAGE_NOT_LOADED_ERROR",    "IDS_PAGE_CRASHED_ERROR",
                                 "IDS_PAGE_TIMED_OUT_ERROR",     "IDS_PAGE_OUT_OF_MEMORY_ERROR"};
  // The page shown names the failure's reason and no other.
  auto expectReason = [&](const char* words) {
    const std::string& shown = engine_->receivedBytes();
    ASSERT_FALSE(shown.empty());
    for (const char* reason : reasons) {
      const std::string text = NvxLocalization_getString(reason, -1);
      EXPECT_EQ(shown.find(text) != std::string::npos, std::string(reason) == words) << reason << " in " << shown;
    }
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.name);
    const sdk::URL failed = failure.error.failingURL();
    browser_->willStartLoading(failed, WebBrowserLoadReasonLoadRequest);
    browser_->webViewDidFailLoadWithError(browser_->webView().get(), failure.error);
    settle();
    ASSERT_TRUE(isErrorPage(browser_->webView()->request().url()))
        << browser_->webView()->request().url().absoluteString();
    expectReason(failure.words);

    // The process dies off screen; shown again, the page comes back with its own reason.
    browser_->removeFromSuperview();
    engine_->terminateWebProcess();
    settle();
    scene_->window()->addSubview(browser_);
    settle();
    ASSERT_TRUE(isErrorPage(browser_->webView()->request().url()));
    expectReason(failure.words);

    browser_->reload();
    settle();
    expectReason(failure.words);
  }
}

// A document whose load fails after its head (a reset mid-body, a body cut short) never
// reaches its load event: the failure ends it, once, as failed, whatever state it reached.
TEST_F(WebViewWithJSLoadTest, ADocumentThatFailsAfterItsHeadEndsAsFailed) {
  const std::vector<std::vector<const char*>> reached = {
      {"evt-pagehide"}, {"evt-pagehide", "evt-hasbody"}, {"evt-pagehide", "evt-hasbody", "evt-domready"}};
  for (const std::vector<const char*>& events : reached) {
    SCOPED_TRACE(events.back());
    hold(kPageA);
    page_.href = kPageA;
    browser_->loadURL(U(kPageA), kPageLoadReasonLink);
    settle();
    for (const char* action : events) emit(action);
    ASSERT_TRUE(browser_->loading());
    size_t mark = trace_.size();
    browser_->webViewDidFailLoadWithError(browser_->webView().get(),
                                          sdk::Error::URLError(sdk::kURLErrorNetworkConnectionLost, U(kPageA)));
    std::vector<std::string> after = traceFrom(mark);
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[after.size() - 2], "finish failed -1005");
    EXPECT_EQ(after.back(), "failed -1005");
    EXPECT_EQ(std::count(after.begin(), after.end(), "finish failed -1005"), 1);
    EXPECT_EQ(browser_->loadState(), WebViewWithJSStateHistoryChanged);
    EXPECT_FALSE(browser_->loading());
    release();
    settle();
  }
}

// The document of a failed load may still report its body and tree afterwards (its parser
// ends with what arrived): that starts no load and no progress. A document the page starts
// after the failure (leaving the failed one, by a script navigation, or at another address)
// still shows its load.
TEST_F(WebViewWithJSLoadTest, LateEventsOfAFailedDocumentStartNothing) {
  const struct {
    const char* name;
    const char* navigation;  // how the page starts the new document
    std::vector<const char*> events;
  } rows[] = {
      {"a navigation the web view asks about", "ask", {"evt-pagehide", "evt-hasbody"}},
      {"a script navigation", "location-assign", {"evt-pagehide", "evt-hasbody"}},
      // Neither left nor seen starting: known by its address.
      {"a document at another address", "", {"evt-hasbody"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    hold(kPageA);
    page_.href = kPageA;
    browser_->loadURL(U(kPageA), kPageLoadReasonLink);
    settle();
    emit("evt-pagehide");
    ASSERT_TRUE(browser_->loading());
    browser_->webViewDidFailLoadWithError(browser_->webView().get(),
                                          sdk::Error::URLError(sdk::kURLErrorNetworkConnectionLost, U(kPageA)));
    release();
    settle();
    ASSERT_EQ(browser_->loadState(), WebViewWithJSStateHistoryChanged);
    size_t mark = trace_.size();
    size_t values = progress_->values.size();
    for (const char* late : {"evt-hasbody", "evt-domready", "evt-load", "evt-pageshow"}) emit(late);
    settle();
    std::vector<std::string> after = traceFrom(mark);
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(), [](const std::string& line) { return line.rfind("start", 0) == 0; }),
        0)
        << ::testing::PrintToString(after);
    EXPECT_EQ(browser_->loadState(), WebViewWithJSStateHistoryChanged);
    EXPECT_FALSE(browser_->loading());
    EXPECT_EQ(browser_->progress(), 1.0f);
    for (size_t n = values; n < progress_->values.size(); ++n)
      EXPECT_EQ(progress_->values[n], 1.0f) << "the bar showed " << progress_->values[n];

    mark = trace_.size();
    if (std::string(row.navigation) == "ask") {
      sdk::URLRequest next = documentRequestWithURL(U(kPageB));
      ASSERT_TRUE(browser_->webViewShouldStartLoadWithRequest(browser_->webView().get(), next,
                                                              sdk::WebViewNavigationTypeOther));
    } else if (*row.navigation) {
      emit(row.navigation, {kPageB});
      // The engine starts the document the script asked for.
      browser_->webViewDidStartLoad(browser_->webView().get());
    }
    page_.href = kPageB;
    for (const char* action : row.events) emit(action);
    settle();
    after = traceFrom(mark);
    EXPECT_EQ(std::count(after.begin(), after.end(), "started http://pages.test/b.html"), 1)
        << ::testing::PrintToString(after);
    EXPECT_EQ(browser_->loadState(), WebViewWithJSStateHasBody);
    EXPECT_TRUE(browser_->loading());
    browser_->stop();
    settle();
  }
}

TEST_F(WebViewWithJSLoadTest, APageThatArrivedWithoutTheScriptGetsItAndJumpsToFinished) {
  serve(kPageA);
  page_.href = kPageA;
  page_.injected = false;
  browser_->loadURL(U(kPageA), kPageLoadReasonLink);
  settle();
  EXPECT_TRUE(page_.injected);
  EXPECT_THAT(trace_, ElementsAre("asked http://pages.test/a.html", "start http://pages.test/a.html 1",
                                  "asked http://pages.test/a.html", "started http://pages.test/a.html",
                                  "start http://pages.test/a.html 1",  //
                                  "state 1", "will navigate", "state 2", "state 3", "content", "state 4", "state 5",
                                  "state 6", "finish ok", "resource finish"));
}

TEST_F(WebViewWithJSLoadTest, APDFDocumentFinishesWithItsFramesWhateverItsState) {
  for (bool pdf : {true, false}) {
    SCOPED_TRACE(pdf ? "PDF" : "not a PDF");
    page_.href = pdf ? kPageA : kPageB;
    page_.html = false;  // nothing to put the script into
    sdk::HTTPHeaderFields fields;
    fields.setValue(pdf ? "application/pdf" : "text/plain", "Content-Type");
    heldTable_->add(page_.href, sdk_test::TestURLPage("%PDF-1.4", 200, fields));
    browser_->loadURL(U(page_.href), kPageLoadReasonLink);
    settle();
    emit("evt-pagehide");
    size_t mark = trace_.size();
    if (pdf) {
      release();
      EXPECT_THAT(traceFrom(mark),
                  ElementsAre("state 2", "state 3", "content", "state 4", "state 5", "state 6", "finish ok"));
    } else {
      // Held still, as the frame finishing now would be: the document waits for its load.
      browser_->webViewDidFinishLoad(browser_->webView().get());
      EXPECT_THAT(traceFrom(mark), IsEmpty());
      EXPECT_EQ(browser_->loadState(), WebViewWithJSStatePageHide);
    }
  }
}

TEST_F(WebViewWithJSLoadTest, StopBeforeTheBodyEntersOnlyCancelled) {
  for (const char* event : {"", "evt-pagehide"}) {
    SCOPED_TRACE(event);
    page_.href = kPageA;
    hold(kPageA);
    browser_->loadURL(U(kPageA), kPageLoadReasonLink);
    settle();
    if (*event) emit(event);
    size_t mark = trace_.size();
    size_t progressMark = progress_->values.size();
    browser_->stop();
    EXPECT_THAT(traceFrom(mark), ElementsAre("state 7", "stopped"));
    EXPECT_EQ(browser_->loadState(), WebViewWithJSStateCancelled);
    // The delegate sees the progress end once, at 1.
    EXPECT_THAT(std::vector<float>(progress_->values.begin() + progressMark, progress_->values.end()),
                ElementsAre(1.0f));
    EXPECT_FALSE(browser_->loading());
    settle();  // the cancelled frame reports
  }
}

TEST_F(WebViewWithJSLoadTest, ALoadStartedWhileADocumentLoadsIsAReplacement) {
  browser_->willStartLoading(U(kPageA), WebBrowserLoadReasonLoadRequest);
  browser_->setLoadState(WebViewWithJSStateHasBody);
  size_t mark = trace_.size();
  browser_->didStartLoading(U(kPageB), WebBrowserLoadReasonLoadRequest);
  EXPECT_EQ(browser_->loadReason(), WebBrowserLoadReasonReplace);
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStateEmpty);
  // The report carries the reason given.
  EXPECT_THAT(traceFrom(mark), ElementsAre("started http://pages.test/b.html", "start http://pages.test/b.html 1"));
  // Not while no document loads.
  browser_->setLoadState(WebViewWithJSStateHistoryChanged);
  browser_->didStartLoading(U(kPageB), WebBrowserLoadReasonReload);
  EXPECT_EQ(browser_->loadReason(), WebBrowserLoadReasonReload);
}

TEST_F(WebViewWithJSLoadTest, SetLoadStateEntersEveryStateInBetweenAndNeverGoesBack) {
  hold(kPageA);  // the web view stays busy with it, so nothing finishes
  browser_->loadURL(U(kPageA), kPageLoadReasonLink);
  settle();
  trace_.clear();
  browser_->setLoadState(WebViewWithJSStateLoaded);
  EXPECT_THAT(trace_, ElementsAre("state 1", "will navigate", "state 2", "state 3", "content", "state 4"));
  size_t mark = trace_.size();
  browser_->setLoadState(WebViewWithJSStateHasBody);
  browser_->setLoadState(WebViewWithJSStateLoaded);
  EXPECT_THAT(traceFrom(mark), IsEmpty());
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStateLoaded);
}

TEST_F(WebViewWithJSLoadTest, AJavaScriptURLRunsInThePageAndLoadsNothing) {
  browser_->loadURL(U("javascript:window.x%20=%20%22a%2Cb%22"), kPageLoadReasonLink);
  settle();
  EXPECT_THAT(engine_->evaluatedScripts(), ::testing::Contains("window.x = \"a,b\""));
  EXPECT_THAT(trace_, IsEmpty());
  EXPECT_TRUE(table_->loads().empty());
  EXPECT_FALSE(engine_->isLoading());
}

TEST_F(WebViewWithJSLoadTest, TheNewestHandlerIsAskedFirstAndARefusalEndsTheWalk) {
  auto older = std::make_shared<TraceHandler>(trace_, "older ");
  auto newer = std::make_shared<TraceHandler>(trace_, "newer ");
  browser_->removeHandler(handler_.get());
  browser_->addHandler(older, false);
  browser_->addHandler(newer, false);
  browser_->addHandler(older, false);  // already there: stays where it was
  newer->refuse = true;
  browser_->loadURL(U(kPageA), kPageLoadReasonLink);
  settle();
  // The refused request never loads; the base reports the refusal as a failed finish.
  EXPECT_THAT(trace_, ElementsAre("newer asked http://pages.test/a.html", "finish failed"));
  EXPECT_TRUE(table_->loads().empty());
  newer->refuse = false;
  trace_.clear();
  browser_->callDidStop();
  EXPECT_THAT(trace_, ElementsAre("newer stopped", "older stopped"));
}

TEST_F(WebViewWithJSLoadTest, AFrameFinishWithoutItsStartDoesNotHoldLaterLoadsBack) {
  browser_->webViewDidFinishLoad(browser_->webView().get());
  browser_->webViewDidFailLoadWithError(browser_->webView().get(),
                                        sdk::Error::URLError(sdk::kURLErrorTimedOut, U(kPageB)));
  EXPECT_EQ(browser_->loadingFrames(), 0u);
  hold(kPageA);
  page_.href = kPageA;
  browser_->loadURL(U(kPageA), kPageLoadReasonLink);
  settle();
  for (const char* action : {"evt-pagehide", "evt-hasbody", "evt-domready", "evt-load", "evt-pageshow"}) emit(action);
  release();
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStateHistoryChanged);
  EXPECT_EQ(trace_.back(), "finish ok");
}

TEST_F(WebViewWithJSLoadTest, ReloadOfAnEmptyListLoadsTheLoadingURLAgain) {
  serve(kPageA);
  browser_->willStartLoading(U(kPageA), WebBrowserLoadReasonLoadRequest);
  browser_->loadURL(U("http://ignored.test/"), WebBrowserLoadReasonReload);
  settle();
  ASSERT_EQ(table_->loadsOf(kPageA).size(), 1u);
  EXPECT_EQ(trace_[1], "start http://pages.test/a.html 1");
}

TEST_F(WebViewWithJSLoadTest, PrepareNewURLResolvesAgainstThePage) {
  const struct {
    const char* page;
    const char* text;
    const char* expected;
  } rows[] = {
      {"http://pages.test/dir/page.html?q=1", "next.html", "http://pages.test/dir/next.html"},
      {"http://pages.test/dir/", "next.html", "http://pages.test/dir/next.html"},
      {"http://pages.test/dir/page.html", "/top.html", "http://pages.test/top.html"},
      {"http://pages.test/dir/page.html", "https://other.test/x", "https://other.test/x"},
      {"http://pages.test/dir/page.html", "../up.html", "http://pages.test/up.html"},
  };
  for (const auto& row : rows) {
    page_.href = row.page;
    readPage();
    EXPECT_EQ(browser_->prepareNewURL(row.text).absoluteString(), row.expected) << row.page << " + " << row.text;
  }
}

TEST_F(WebViewWithJSLoadTest, InternalURLIsTheAboutSchemeOnly) {
  EXPECT_TRUE(browser_->internalURL(U("about:blank")));
  EXPECT_FALSE(browser_->internalURL(U("http://about/blank")));
}

}  // namespace
}  // namespace zarvo
