// What the web-view browser does with each event the page script reports.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/webview/testing/web_view_browser_fixture.h"
#include "browser/webview/web_view_with_js.h"
#include "net/protocols/standard_url_protocol.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using zarvo_test::WebViewBrowserTest;

// Sends the browser the events a page script would report, through the fixture's emit(), and
// compares what follows. Most results show in trace_, the ordered list of steps the fixture
// records, or in the browser's own state: possible frame, loading URL, load reason and load state.
// finishedPage() brings that state back to a known start, and the tests that compare a whole trace
// call it before they emit. Window openings reach the Popups delegate, which keeps each call as a
// line of text. Two tests also depend on when the user last touched the view, so the order of tap,
// clock and event matters there.
constexpr char kPage[] = "http://pages.test/dir/a.html";

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

class Popups : public WebBrowserDelegate {
 public:
  // True for popup alone, so a caller that asks first leaves the other delegate methods out.
  bool respondsTo(Method method) const override { return method == Method::popup; }
  void popup(const sdk::URL& url, bool onClick, const std::string& jsTarget, sdk::CGRect fromRect) override {
    calls.push_back(url.absoluteString() + (onClick ? " click " : " script ") + jsTarget + " " +
                    sdk::StringFromCGRect(fromRect));
  }
  std::vector<std::string> calls;
};

class WebViewWithJSBridgeTest : public WebViewBrowserTest {
 protected:
  void SetUp() override {
    // The fixture's set-up comes first, since the lines below use the browser and page it
    // provides.
    WebViewBrowserTest::SetUp();
    page_.href = kPage;
    showInList(kPage, "Page A");
    // The test keeps its own reference, so it can still read the calls after the events.
    popups_ = std::make_shared<Popups>();
    browser_->setDelegate(popups_);
  }

  // A finished page, nothing pending, the trace empty.
  void finishedPage() {
    browser_->setPossibleFrameURL(sdk::URL());
    browser_->setLoadingURL(sdk::URL());
    browser_->setLoadReason(WebBrowserLoadReasonUnkown);
    browser_->setLoadState(WebViewWithJSStateHistoryChanged);
    // Cleared last, so that anything the setters above add to the trace is dropped too.
    trace_.clear();
  }

  std::shared_ptr<Popups> popups_;
};

// A row checks what an event leaves alone as well as what it changes. Missing arguments have their
// own rows: history-go without a number moves by 0, and location-assign without an address stores
// neither a URL nor a reason.
TEST_F(WebViewWithJSBridgeTest, EventsAndTheirEffects) {
  const struct {
    const char* action;
    std::vector<std::string> args;
    std::vector<std::string> trace;
    const char* possibleFrame;  // afterwards; "" none
    const char* loading;        // the loading URL afterwards; "" none
    int32_t reason;             // the stored load reason afterwards
  } rows[] = {
      {"evt-click", {"null", "http://pages.test/n.html"}, {}, "http://pages.test/n.html", "", 0},
      {"evt-click", {"", ""}, {}, "", "", 0},  // no URL
      {"evt-click", {"", "http://pages.test/n.html"}, {}, "http://pages.test/n.html", "", 0},
      {"evt-click", {"_blank", "http://pages.test/n.html"}, {}, "", "", 0},
      {"evt-click", {}, {}, "", "", 0},
      {"history-go", {"-2"}, {"move -2"}, "", "", 0},
      {"history-go", {}, {"move 0"}, "", "", 0},
      {"history-back", {}, {"move -1"}, "", "", 0},
      {"history-forward", {}, {"move 1"}, "", "", 0},
      {"history-replaceState", {}, {"replace http://pages.test/dir/a.html Page A"}, "", "", 0},
      {"history-willChangeState", {}, {"will navigate"}, "", "", 0},
      {"history-pushState", {}, {}, "", "", 0},
      {"document-metaHttpEquiv", {}, {}, "", "", 0},
      {"document-title", {}, {"title Page A"}, "", "", 0},
      {"location-assign", {"b.html?x=1"}, {}, "", "http://pages.test/dir/b.html?x=1", 1},
      {"location-replace", {"/c.html"}, {}, "", "http://pages.test/c.html", 3},
      {"location-assign", {}, {}, "", "", 0},  // no address: nothing to load
      {"location-reload", {}, {}, "", "http://pages.test/dir/a.html", 2},
      {"no-such-event", {"1"}, {}, "", "", 0},
  };
  for (const auto& row : rows) {
    // Names the row in a failure message, as the checks below are shared by all rows.
    SCOPED_TRACE(std::string(row.action) + " " + ::testing::PrintToString(row.args));
    // Without this, the loading URL and reason left by a location-assign row would still stand
    // when the next row is compared.
    finishedPage();
    emit(row.action, row.args);
    EXPECT_EQ(trace_, row.trace);
    EXPECT_EQ(browser_->possibleFrameURL().absoluteString(), row.possibleFrame);
    EXPECT_EQ(browser_->loadingURL().absoluteString(), row.loading);
    // The table expects 1 after an assign with an address, 2 after a reload, 3 after a replace,
    // and 0 where no load was asked for.
    EXPECT_EQ(browser_->loadReason(), row.reason);
  }
}

TEST_F(WebViewWithJSBridgeTest, ADocumentEventAfterAFinishedLoadStartsANewDocument) {
  finishedPage();
  // The count so far is the index of the first progress value reported after the event.
  size_t values = progress_->values.size();
  emit("evt-hasbody");
  // Nothing was loading: the page's own address is reported as the load, at page hide,
  // which is entered again after the report. The list has not changed: the document
  // replaced the entry's in place (reported when it gets its body, and after the event).
  EXPECT_THAT(trace_, ElementsAre("state 1", "will navigate", "started http://pages.test/dir/a.html",
                                  "start http://pages.test/dir/a.html 0", "state 1", "will navigate", "state 2",
                                  "replace http://pages.test/dir/a.html Page A",
                                  "replace http://pages.test/dir/a.html Page A"));
  EXPECT_EQ(browser_->loadingURL(), U(kPage));
  // Stops the test here if nothing was reported, before the next line reads past the end.
  ASSERT_GT(progress_->values.size(), values);
  EXPECT_NEAR(progress_->values[values], 0.005, 1e-6);  // the progress started again
  EXPECT_TRUE(browser_->loading());
}

// On a finished page the same location-assign stores reason 1, as the table above shows. After
// evt-pagehide it has to store the replace reason instead.
TEST_F(WebViewWithJSBridgeTest, ALocationChangeWhileADocumentLoadsIsAReplacement) {
  finishedPage();
  emit("evt-pagehide");
  emit("location-assign", {"b.html"});
  EXPECT_EQ(browser_->loadReason(), WebBrowserLoadReasonReplace);
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStateEmpty);
}

// The type in the JSON does not decide who opened the window: the first call says "click" but
// comes before any touch and is reported as script, the second says "other" but follows a tap and
// is reported as click.
TEST_F(WebViewWithJSBridgeTest, WindowOpeningsCountAsTheUsersOnlyRightAfterATouch) {
  const std::string json = R"({"rect":"{{10, 20}, {30, 40}}","type":"click","frame":"w"})";
  browser_->setFrame(sdk::CGRectMake(0, 20, 320, 460));  // the window's rectangle lies 20 points lower
  browser_->layoutIfNeeded();
  finishedPage();
  emit("window-open", {"pop.html", json});
  sdk_test::tap(sdk::CGPointMake(100, 100));
  emit("window-open", {"pop.html", R"({"rect":"{{10, 20}, {30, 40}}","type":"other","frame":""})"});
  // Long enough for the tap to stop counting, so the third opening is reported as script again.
  sdk_test::advance(1.5);
  emit("window-open", {"pop.html", json});
  // Arguments that do not read are no opening.
  for (const std::vector<std::string>& bad :
       std::vector<std::vector<std::string>>{{"pop.html"},
                                             {"pop.html", "not json"},
                                             {"pop.html", "[1]"},
                                             {"pop.html", R"({"rect":"{10, 20}","type":"click"})"},
                                             {"pop.html", R"({"rect":"{{1, 2}, {3}}","type":"click"})"}})
    emit("window-open", bad);
  // Only the three readable openings arrive. The y of 20 becomes 40 because the browser's frame
  // begins at 20, while x and the size stay as they were.
  EXPECT_THAT(popups_->calls, ElementsAre("http://pages.test/dir/pop.html script w {{10, 40}, {30, 40}}",
                                          "http://pages.test/dir/pop.html click  {{10, 40}, {30, 40}}",
                                          "http://pages.test/dir/pop.html script w {{10, 40}, {30, 40}}"));
}

TEST_F(WebViewWithJSBridgeTest, ACertificateIsAcceptedFromItsOwnPageRightAfterATouch) {
  sdk_test::TestHTTPServer server;
  ASSERT_TRUE(server.ok());
  sdk::SecTrust::setAdditionalSystemAnchorsForTesting({sdk_test::TestCertificates::get().certificate("root")});
  // The exceptions belong to the class, not to this browser. One left from an earlier test would
  // let the first load pass, and the certificate page would not appear.
  StandardURLProtocol::clearCertificateExceptions();
  StandardURLProtocol::registerInApplication(nullptr);
  const std::string address = server.https("/hello", "selfsigned.test");
  page_.href = address;
  browser_->loadURL(U(address), kPageLoadReasonLink);
  settle();
  // The certificate page stands at the address; the browser shows the problem.
  ASSERT_NE(engine_->receivedBytes().find("accept-certificate"), std::string::npos);
  EXPECT_EQ(browser_->securityState(), kSecurityStateCertificateProblem);
  EXPECT_TRUE(StandardURLProtocol::areIssuesWithSertificate(generateProtectionSpace(U(address))));

  // The page alone cannot accept it.
  size_t mark = trace_.size();
  emit("accept-certificate");
  settle();
  EXPECT_THAT(traceFrom(mark), IsEmpty());
  // Right after the user touched it, it can: the page loads again and passes.
  sdk_test::tap(sdk::CGPointMake(100, 100));
  emit("accept-certificate");
  settle();
  EXPECT_EQ(engine_->receivedBytes(), "hello");

  // The registration and the anchors are set through static calls and outlive the fixture, so both
  // are undone for the tests that follow.
  sdk::URLProtocol::unregisterClass(StandardURLProtocol::protocolClass());
  sdk::SecTrust::setAdditionalSystemAnchorsForTesting({});
}

TEST_F(WebViewWithJSBridgeTest, NearbyLinksZoomToThePointAndHighlight) {
  sdk::ScrollView* scroll = browser_->scrollView();
  // The zoom needed is 320 / 80 = 4 across and 480 / 120 = 4 down, so the maximum must allow 4.
  scroll->setMaximumZoomScale(4);
  emit("nearbylinks-at-pt", {"{100, 200}"});
  sdk_test::finishAllAnimations();
  // An 80 by 120 rectangle centred on the point fills the 320 by 480 view.
  EXPECT_DOUBLE_EQ(scroll->zoomScale(), 4);
  auto highlights = [&] {
    const std::vector<std::string>& scripts = engine_->evaluatedScripts();
    return std::count(scripts.begin(), scripts.end(), "__zarvo.NearbyLinks.highlight()");
  };
  EXPECT_EQ(highlights(), 1);
  // No braces, a single number, letters, and text after the brace: none reads as a point, and
  // neither does the missing argument below, so the count stays at 1.
  for (const char* bad : {"100, 200", "{100}", "{a, b}", "{1, 2} x"}) emit("nearbylinks-at-pt", {bad});
  emit("nearbylinks-at-pt");
  EXPECT_EQ(highlights(), 1);
}

}  // namespace
}  // namespace zarvo
