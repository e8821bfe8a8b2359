// The visits a tab's content host stores from its web-view browser: a failed load is no
// visit, in whatever order its error page, the list's reading and the load's end reach the
// tab. The loading thread's notice of an error page, the page telling its address and the
// engine's report of the load's end are played in each order a busy machine gives them.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/content/content_browser_view.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "browser/webview/testing/web_view_browser_fixture.h"
#include "browser/webview/web_view_with_js.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/uikit/testing/time.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

using ::testing::Contains;
using ::testing::Not;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

constexpr char kBefore[] = "http://pages.test/before";
constexpr char kGone[] = "http://gone.test/";
constexpr char kSearch[] = "http://search.test/?q=words";
// What the URL protocols answer in place of a failed document.
constexpr char kErrorBody[] = "<html><head><title>The page could not be loaded</title></head><body>error</body></html>";

// The host's services, whose web browser is the test's.
class Services : public zarvo_test::FakeContentServices {
 public:
  std::shared_ptr<CommonWebBrowser> createBrowser(ContentViewType type, const sdk::CGRect& frame,
                                                  bool incognito) override {
    if (type == kContentViewWeb && browser) return browser;
    return FakeContentServices::createBrowser(type, frame, incognito);
  }
  ContentViewType contentType(const sdk::View* view) override {
    return browser && view == browser.get() ? kContentViewWeb : FakeContentServices::contentType(view);
  }
  std::shared_ptr<WebViewWithJS> browser;
};

class WebViewVisitsTest : public zarvo_test::WebViewBrowserTest {
 protected:
  void SetUp() override {
    WebViewBrowserTest::SetUp();
    // The start page's empty document, which a new tab's browser loads first.
    ZarvoURLProtocol::registerInApplication(nullptr);
    BrowserManager::shared()->setVarkMode(false);
    services_ = std::make_shared<Services>();
    services_->browser = browser_;
    host_ = ContentBrowserView::create(services_, false, false);
    scene_->window()->addSubview(host_);
  }
  void TearDown() override {
    host_->shutdown();
    host_->removeFromSuperview();
    host_.reset();
    sdk_test::runUntilIdle();
    WebViewBrowserTest::TearDown();
    sdk::URLProtocol::unregisterClass(ZarvoURLProtocol::protocolClass());
  }

  // The tab opens the address as a person would.
  void open(const std::string& url) { host_->loadURL(U(url), kPageLoadReasonLink); }
  // A page that loads to its end and tells its address.
  void loadSound(const std::string& url) {
    serve(url, "<html><head><title>Sound</title></head><body>page</body></html>");
    page_.href = url;
    page_.title = "Sound";
    open(url);
    settle();
  }
  // The URL protocol tells the browser, from the loading thread, that its page at the
  // address is the error page (before that page goes out).
  void noticeFromLoadingThread(const std::string& url) {
    std::shared_ptr<sdk::Thread> protocol =
        sdk::Thread::create("loading", [this, url] { browser_->didShowErrorPage(U(url)); });
    ASSERT_TRUE(protocol->start());
    protocol->join();
  }
  // Loads held from now on wait for the next release().
  void holdAgain() {
    gate_->cancel();
    gate_->join();
    gate_ = sdk::Thread::create("held pages");
    heldTable_->setStepThread(gate_);
  }
  std::vector<std::string> visitedAddresses() const {
    std::vector<std::string> addresses;
    for (const std::string& visit : services_->visits) addresses.push_back(visit.substr(0, visit.find(' ')));
    return addresses;
  }

  std::shared_ptr<Services> services_;
  std::shared_ptr<ContentBrowserView> host_;
};

// An order in which the events of a failed load reach a new tab.
struct Order {
  const char* name;
  bool loadedBefore;      // the tab showed a sound page first (an address typed on it)
  const char* pageTells;  // the address the page tells when the list is read ("" none yet)
  // The engine reports the load's end before its list has the page's entry (as WebKit can
  // on a busy machine): the tab records its visit with the list still empty, or still at
  // the page before.
  bool endBeforeTheList;
};

void PrintTo(const Order& order, std::ostream* out) { *out << order.name; }

class WebViewVisitOrderTest : public WebViewVisitsTest, public ::testing::WithParamInterface<Order> {};

// In each order, no visit of the failed address.
TEST_P(WebViewVisitOrderTest, AFailedLoadIsNoVisit) {
  const Order& order = GetParam();
  if (order.loadedBefore) {
    loadSound(kBefore);
    ASSERT_THAT(visitedAddresses(), Contains(kBefore)) << "a sound page is a visit";
  }
  hold(kGone, kErrorBody);
  page_.href = order.pageTells;
  page_.title = "The page could not be loaded";
  open(kGone);
  settle();
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return !heldTable_->loadsOf(kGone).empty(); }))
      << "the request reaches the protocol";
  noticeFromLoadingThread(kGone);
  if (order.endBeforeTheList) {
    browser_->webViewDidFinishLoad(browser_->webView().get());
    ASSERT_FALSE(browser_->loading()) << "the end reached the browser";
  }
  release();
  settle();
  // Later readings of the list name the address: still no visit.
  page_.href = kGone;
  emit("document-title");
  settle();
  EXPECT_THAT(visitedAddresses(), Not(Contains(kGone)));
}

INSTANTIATE_TEST_SUITE_P(
    EachOrder, WebViewVisitOrderTest,
    ::testing::Values(
        Order{"the notice, then the engine's end before the page told its address", false, "", false},
        Order{"the notice, then the engine's end with the page's address read", false, kGone, false},
        Order{"typed on a loaded page: the end while the page before is still told", true, kBefore, false},
        Order{"typed on a loaded page, the page telling no address yet", true, "", false},
        Order{"the load's end before the list has its entry", false, "", true},
        Order{"typed on a loaded page: the load's end before the list has its entry", true, kBefore, true}),
    [](const ::testing::TestParamInfo<Order>& info) { return "Order" + std::to_string(info.index); });

// A failure the engine reports itself (no protocol answered with a page): its error page
// loads after it, and neither the failed address nor the error page is a visit, whichever
// of the two the list names when it is read.
TEST_F(WebViewVisitsTest, AFailureReportedBeforeItsErrorPageIsNoVisit) {
  loadSound(kBefore);
  table_->add(kGone, {sdk_test::TestURLStep::Fail(sdk::kURLErrorCannotFindHost)});
  page_.href = kBefore;
  page_.title = "The page could not be loaded";
  open(kGone);
  settle();
  ASSERT_EQ(browser_->webView()->request().url().absoluteString(), "zarvo-error://gone.test/")
      << "the error page loads in its place";
  for (const char* listed : {kGone, "zarvo-error://gone.test/"}) {
    page_.href = listed;
    emit("document-title");
    settle();
  }
  ASSERT_THAT(visitedAddresses(), Contains(kBefore)) << "the sound page before is a visit";
  for (const std::string& address : visitedAddresses()) {
    EXPECT_NE(address, kGone);
    EXPECT_FALSE(isErrorPage(U(address))) << address;
  }
}

// A search typed on an error page fails too: the notice of the search's error page comes
// before the earlier failed page's late report of its title, which still is no visit.
TEST_F(WebViewVisitsTest, AnEarlierErrorPageStaysNoVisitAfterALaterOnesNotice) {
  hold(kGone, kErrorBody);
  page_.href = kGone;
  open(kGone);
  settle();
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return !heldTable_->loadsOf(kGone).empty(); }));
  noticeFromLoadingThread(kGone);
  release();
  settle();

  holdAgain();
  hold(kSearch, kErrorBody);
  open(kSearch);
  settle();
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return !heldTable_->loadsOf(kSearch).empty(); }));
  noticeFromLoadingThread(kSearch);
  // The failed page, still shown, reports its title now.
  page_.title = "The page could not be loaded";
  emit("document-title");
  release();
  settle();
  EXPECT_THAT(visitedAddresses(), Not(Contains(kGone)));
  EXPECT_THAT(visitedAddresses(), Not(Contains(kSearch)));
}

// A failed address asked again stays no visit while the new load is on its way (the
// error page still shown reports its title meanwhile) and when it fails again; once the
// address brings its own page, it is a visit.
TEST_F(WebViewVisitsTest, AFailedAddressAskedAgainIsNoVisitUntilItsOwnPageComes) {
  hold(kGone, kErrorBody);
  page_.href = kGone;
  page_.title = "The page could not be loaded";
  open(kGone);
  settle();
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return heldTable_->loadsOf(kGone).size() == 1; }));
  noticeFromLoadingThread(kGone);
  release();
  settle();

  holdAgain();
  open(kGone);
  settle();
  ASSERT_TRUE(sdk_test::RunMainLoopUntil([&] { return heldTable_->loadsOf(kGone).size() == 2; }));
  emit("document-title");
  noticeFromLoadingThread(kGone);
  release();
  settle();
  EXPECT_THAT(visitedAddresses(), Not(Contains(kGone)));

  holdAgain();
  hold(kGone, "<html><head><title>Back</title></head><body>its own page</body></html>");
  page_.title = "Back";
  open(kGone);
  settle();
  release();
  settle();
  EXPECT_THAT(visitedAddresses(), Contains(kGone)) << "its own page is a visit";
}

}  // namespace
}  // namespace zarvo
