// The web-view browser's view side: its web view, frame and insets applied at layout,
// scroll reports, the security state, and the saved view state of an entry.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/model/browser_manager.h"
#include "browser/webview/testing/web_view_browser_fixture.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/thread.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/testing/devices.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"

namespace zarvo {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using zarvo_test::WebViewBrowserTest;

// Used for the page's own address, the list entry and the history point alike, since the viewport
// and form checks compare them.
constexpr char kPage[] = "http://pages.test/a.html";

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// Stands in for the browser's owner. It answers yes for the scroll method alone, because the
// browser asks respondsTo before it reports, and it keeps the offset seen at each report.
class ScrollReports : public WebBrowserDelegate {
 public:
  bool respondsTo(Method method) const override { return method == Method::browserScrollViewDidScroll; }
  void browserScrollViewDidScroll(sdk::ScrollView* scrollView) override {
    offsets.push_back(scrollView->contentOffset());
  }
  std::vector<sdk::CGPoint> offsets;
};

class WebViewWithJSViewTest : public WebViewBrowserTest {
 protected:
  void SetUp() override {
    WebViewBrowserTest::SetUp();
    // The page's own address is set before it is shown, so that the browser and the page agree
    // from the start.
    page_.href = kPage;
    showInList(kPage);
    scrolls_ = std::make_shared<ScrollReports>();
    browser_->setDelegate(scrolls_);
    // A long page, scrolled down.
    engine_->reportScroll(sdk::CGPointMake(0, 0), sdk::CGSizeMake(320, 3000));
    // Lets the reported size arrive first. With 3000 points of content in a view 480 high, offsets
    // up to 2520 are in range, which covers the 300 to 900 used below.
    sdk_test::runUntilIdle();
  }

  std::shared_ptr<ScrollReports> scrolls_;
};

TEST_F(WebViewWithJSViewTest, TheWebViewIsWiredIn) {
  // Holding the old web view keeps it alive after removal, so its superview can still be checked
  // and the new one cannot turn up at the same address.
  std::shared_ptr<sdk::WebView> webView = browser_->webView();
  EXPECT_EQ(webView->superview(), browser_.get());
  EXPECT_EQ(webView->accessibilityIdentifier(), "webview");
  EXPECT_TRUE(webView->scalesPageToFit());
  EXPECT_EQ(webView->dataDetectorTypes(), sdk::DataDetectorTypePhoneNumber);
  EXPECT_FALSE(webView->scrollView()->scrollsToTop());  // a phone
  EXPECT_EQ(browser_->webContentView(), webView->contentView());
  // The order is part of the check: content view first, then the scroll view around it.
  EXPECT_THAT(browser_->viewsForVisualNavigation(),
              ElementsAre(webView->contentView().get(), static_cast<sdk::View*>(webView->scrollView().get())));
  EXPECT_EQ(browser_->captureView(), webView->scrollView().get());

  browser_->removeWebView();
  EXPECT_EQ(browser_->webView(), nullptr);
  EXPECT_EQ(webView->superview(), nullptr);
  EXPECT_EQ(browser_->loadState(), WebViewWithJSStateEmpty);
  browser_->recreateWebView();
  ASSERT_NE(browser_->webView(), nullptr);
  EXPECT_NE(browser_->webView(), webView);
  EXPECT_EQ(browser_->webView()->superview(), browser_.get());
}

TEST_F(WebViewWithJSViewTest, OnATabletTheStatusBarScrollsToTheTopAndNoDataIsDetected) {
  // The device is read only while a web view is being installed, so it is switched first and the
  // web view then rebuilt.
  sdk::Device::configure(sdk_test::TabletDevice());
  browser_->removeWebView();
  browser_->recreateWebView();
  EXPECT_TRUE(browser_->webView()->scrollView()->scrollsToTop());
  EXPECT_EQ(browser_->webView()->dataDetectorTypes(), sdk::DataDetectorTypeNone);
  // The device setting is global; left in place, it would carry over into later tests.
  sdk::Device::reset();
}

TEST_F(WebViewWithJSViewTest, TheFrameTakesItsSizeAtTheNextLayout) {
  browser_->setFrame(sdk::CGRectMake(0, 0, 320, 400));
  EXPECT_EQ(browser_->frame(), sdk::CGRectMake(0, 0, 320, 400));
  // The qualified call reads the frame the view really has, while frame() above gives the
  // requested one. The centre has already moved: half of 320 by 400 is (160, 200).
  EXPECT_EQ(browser_->sdk::View::frame().size, sdk::CGSizeMake(320, 480));
  EXPECT_EQ(browser_->center(), sdk::CGPointMake(160, 200));
  browser_->layoutIfNeeded();
  EXPECT_EQ(browser_->sdk::View::frame(), sdk::CGRectMake(0, 0, 320, 400));
  // The web view follows through its flexible width and height, without being given a frame of its
  // own.
  EXPECT_EQ(browser_->webView()->frame().size, sdk::CGSizeMake(320, 400));
}

TEST_F(WebViewWithJSViewTest, AnInsetsOnlyChangeKeepsThePageWhereItWas) {
  sdk::ScrollView* scroll = browser_->scrollView();
  scroll->setContentOffset(sdk::CGPointMake(0, 300));
  // The move to 300 was itself reported, so it is cleared away before the browser's own moves are
  // counted.
  scrolls_->offsets.clear();
  int layouts = engine_->layouts();
  browser_->setContentInset(sdk::EdgeInsetsMake(64, 0, 44, 0));
  EXPECT_EQ(scroll->contentInset(), sdk::EdgeInsetsZero);  // applied at layout
  browser_->layoutIfNeeded();
  EXPECT_EQ(scroll->contentInset(), sdk::EdgeInsetsMake(64, 0, 44, 0));
  EXPECT_EQ(scroll->scrollIndicatorInsets(), sdk::EdgeInsetsMake(64, 0, 44, 0));
  EXPECT_EQ(scroll->contentOffset(), sdk::CGPointMake(0, 300));
  EXPECT_EQ(engine_->layouts(), layouts + 1);  // laid out for the insets
  // Neither the owner nor anything else heard of the browser's own moves.
  EXPECT_THAT(scrolls_->offsets, IsEmpty());

  // Insets and frame together: the page is laid out for the frame only.
  layouts = engine_->layouts();
  browser_->setContentInset(sdk::EdgeInsetsMake(20, 0, 0, 0));
  browser_->setFrame(sdk::CGRectMake(0, 0, 320, 420));
  browser_->layoutIfNeeded();
  EXPECT_EQ(scroll->contentInset(), sdk::EdgeInsetsMake(20, 0, 0, 0));
  // One layout and not two: as the frame changed as well, the insets went in through the base
  // class's setter.
  EXPECT_EQ(engine_->layouts(), layouts + 1);

  // A user's scroll reaches the owner.
  scroll->setContentOffset(sdk::CGPointMake(0, 500));
  // The list was last emptied before the first inset change, so a single entry also shows that the
  // layout with insets and frame reported nothing.
  EXPECT_THAT(scrolls_->offsets, ElementsAre(sdk::CGPointMake(0, 500)));
}

TEST_F(WebViewWithJSViewTest, AnInsetChangeWhileTheUserZoomsIsDropped) {
  sdk::ScrollView* scroll = browser_->scrollView();
  // Leaves room for the pinch: the fingers go from 40 points apart to 100, a factor of 2.5, which
  // is below 4.
  scroll->setMaximumZoomScale(4);
  sdk_test::touchDown(0, sdk::CGPointMake(140, 200));
  sdk_test::touchDown(1, sdk::CGPointMake(180, 200));
  sdk_test::advance(0.05);
  sdk_test::touchMove(1, sdk::CGPointMake(240, 200));
  sdk_test::advance(0.05);
  // Without a zoom really under way the insets would be taken, and the checks below would say
  // nothing about the dropped change.
  ASSERT_TRUE(scroll->isZooming());
  browser_->setContentInset(sdk::EdgeInsetsMake(64, 0, 0, 0));
  sdk_test::touchUp(1, sdk::CGPointMake(240, 200));
  sdk_test::touchUp(0, sdk::CGPointMake(140, 200));
  sdk_test::finishAllAnimations();
  // The zoom is over by now, so insets that had been kept for later would show up at this layout.
  browser_->layoutIfNeeded();
  EXPECT_EQ(browser_->contentInset(), sdk::EdgeInsetsZero);
  EXPECT_EQ(scroll->contentInset(), sdk::EdgeInsetsZero);
}

// Each row gives a code and the state expected after it: 2 is a certificate problem, 3 a failed
// connection and 0 not secure, which is the starting state left as it was.
TEST_F(WebViewWithJSViewTest, SecurityCodesFromTheLoadingThread) {
  const struct {
    int32_t code;
    int32_t state;
  } rows[] = {{0, 2}, {3, 2}, {5, 2}, {6, 2}, {7, 2}, {-1, 3}, {1, 0}, {2, 0}, {4, 0}};
  for (const auto& row : rows) {
    // Set again for each row; otherwise a code that changes nothing would show the state of the
    // row before.
    browser_->setSecurityState(kSecurityStateNotSecure);
    std::shared_ptr<sdk::Thread> worker =
        sdk::Thread::create("loading", [&] { browser_->didReceiveSecurity(row.code); });
    ASSERT_TRUE(worker->start());
    // After the join the block is surely queued, and as the main queue has not run since, the old
    // state must still be there.
    worker->join();
    // Nothing changes before the main thread takes it.
    EXPECT_EQ(browser_->securityState(), kSecurityStateNotSecure) << row.code;
    sdk_test::runUntilIdle();
    EXPECT_EQ(browser_->securityState(), row.state) << row.code;
  }
}

TEST_F(WebViewWithJSViewTest, ManyLoadingThreadsReportWhileTheMainThreadRuns) {
  std::atomic<int> done{0};
  std::vector<std::shared_ptr<sdk::Thread>> workers;
  for (int i = 0; i < 4; i++) {
    workers.push_back(sdk::Thread::create("loading", [&, i] {
      // Threads 1 and 3 send 5, threads 0 and 2 send 1, 100 reports of each. As 1 changes nothing,
      // the final state is the same however the reports interleave.
      for (int j = 0; j < 50; j++) browser_->didReceiveSecurity(i % 2 ? 5 : 1);
      // Raised after a thread's last report, and atomic because four threads write it while the
      // main thread reads it.
      done++;
    }));
    ASSERT_TRUE(workers.back()->start());
  }
  while (done < 4) sdk_test::runUntilIdle();
  for (auto& worker : workers) worker->join();
  // Reports queued after the loop's last pass are still waiting, so the queue is run once more
  // before the state is read.
  sdk_test::runUntilIdle();
  EXPECT_EQ(browser_->securityState(), kSecurityStateCertificateProblem);
}

// Each row gives the state before, the force flag, what the page says of itself and the state
// after. The third row, for example, goes from secure to not secure without force, because a
// secure state is always checked again.
TEST_F(WebViewWithJSViewTest, AlignmentFollowsThePageExceptForCertificateProblems) {
  const struct {
    int32_t before;
    bool force;
    const char* script;
    int32_t after;
  } rows[] = {
      {0, true, "true", 1},  {0, true, "false", 0}, {1, false, "false", 0},  // secure is checked always
      {0, false, "true", 0},                                                 // not secure: only with force
      {2, true, "true", 2},                                                  // a certificate problem stays
      {3, true, "true", 3},                                                  // a failed connection stays
  };
  for (const auto& row : rows) {
    browser_->setSecurityState(row.before);
    page_.secure = row.script;
    // Alignment uses what was last read from the page, so the changed answer has to be read in
    // before it can count.
    readPage();
    browser_->alignSecurityState(row.force);
    EXPECT_EQ(browser_->securityState(), row.after) << row.before << " " << row.force << " " << row.script;
  }
  // A load this side starts clears it.
  browser_->willStartLoading(U(kPage), WebBrowserLoadReasonLoadRequest);
  // The last row left a failed connection behind, so this shows a real change and not a state that
  // was already there.
  EXPECT_EQ(browser_->securityState(), kSecurityStateNotSecure);
  // The body state aligns with force.
  page_.secure = "true";
  readPage();
  // The state is not secure at this point, and without force alignment would return before asking
  // the page.
  browser_->setLoadState(WebViewWithJSStateHasBody);
  EXPECT_EQ(browser_->securityState(), kSecurityStateSecure);
}

// Sets up a history load with all that a restore needs: an entry whose address matches the
// browser's, a usable position and the permission to restore. Leaving out any of them makes
// restoreViewPort or its caller return early.
class WebViewWithJSViewportTest : public WebViewWithJSViewTest {
 protected:
  void SetUp() override {
    WebViewWithJSViewTest::SetUp();
    point_ = std::make_shared<WebViewHistoryPoint>();
    point_->initWithURL(U(kPage));
    point_->setContentOffset(sdk::CGPointMake(0, 400));
    // Relative to the page's minimum zoom, so 1 means exactly that minimum.
    point_->setContentZoom(1);
    point_->setCanUseContentPosition(true);
    browser_->setLoadingPoint(point_);
    browser_->setCanRestoreViewPort(true);
    browser_->willStartLoading(U(kPage), WebBrowserLoadReasonHistoryGo);
  }
  std::shared_ptr<WebViewHistoryPoint> point_;
};

TEST_F(WebViewWithJSViewportTest, TheViewportComesBackATenthOfASecondAfterTheDocumentFinished) {
  sdk::ScrollView* scroll = browser_->scrollView();
  browser_->setLoadState(WebViewWithJSStateHistoryChanged);
  sdk_test::advance(0.05);
  EXPECT_EQ(scroll->contentOffset(), sdk::CGPointZero);
  // The clock stands at 0.11 s after this step, just past the timer's 0.1 s; at 0.05 s it had not
  // fired.
  sdk_test::advance(0.06);
  EXPECT_EQ(scroll->contentOffset(), sdk::CGPointMake(0, 400));
  EXPECT_TRUE(browser_->restoredViewPort());
  // A restore does not use up the permission, so a page that is laid out again can be put back
  // once more.
  EXPECT_TRUE(browser_->canRestoreViewPort());
}

TEST_F(WebViewWithJSViewportTest, APinnedOffsetPutsItBackAtOnce) {
  // The content grows from 3000 to 4000 points while the offset stays at 0. The clock is not
  // advanced, so the offset must come from the immediate path and not from the timer.
  engine_->reportScroll(sdk::CGPointMake(0, 0), sdk::CGSizeMake(320, 4000));
  sdk_test::runUntilIdle();
  EXPECT_EQ(browser_->scrollView()->contentOffset(), sdk::CGPointMake(0, 400));
}

TEST_F(WebViewWithJSViewportTest, AUserDragAfterTheRestoreStopsFurtherRestores) {
  sdk::ScrollView* scroll = browser_->scrollView();
  // The restore has to come first, since user scrolls are ignored until one has happened.
  browser_->restoreViewPortIfNeeded(true);
  ASSERT_EQ(scroll->contentOffset(), sdk::CGPointMake(0, 400));
  sdk_test::drag({sdk::CGPointMake(160, 300), sdk::CGPointMake(160, 200), sdk::CGPointMake(160, 100)}, 0.3);
  sdk_test::finishAllAnimations();
  EXPECT_FALSE(browser_->canRestoreViewPort());
  sdk::CGPoint moved = scroll->contentOffset();
  // If the drag had not moved the page, the last check could not tell a stopped restore from one
  // that ran.
  ASSERT_NE(moved, sdk::CGPointMake(0, 400));
  browser_->setLoadState(WebViewWithJSStateHistoryChanged);
  // Three times the restore delay, so a timer that still acted would have moved the page by now.
  sdk_test::advance(0.3);
  EXPECT_EQ(scroll->contentOffset(), moved);
}

TEST_F(WebViewWithJSViewportTest, ADelayedRestoreIsCancelledByAnother) {
  browser_->restoreViewPortIfNeeded(false);
  browser_->setLoadingPoint(nullptr);
  browser_->setLoadingPoint(point_);
  // The timer reads the entry's offset when it fires, not when it is scheduled, so the page goes
  // to 900.
  point_->setContentOffset(sdk::CGPointMake(0, 900));
  browser_->restoreViewPortIfNeeded(false);
  sdk_test::advance(0.2);
  EXPECT_EQ(browser_->scrollView()->contentOffset(), sdk::CGPointMake(0, 900));
}

TEST_F(WebViewWithJSViewportTest, NoViewportFromAnotherPage) {
  // The same host with another path: the viewport needs an equivalent address, where form inputs
  // need only the same origin.
  point_->setUrl(U("http://pages.test/other.html"));
  browser_->restoreViewPortIfNeeded(true);
  EXPECT_EQ(browser_->scrollView()->contentOffset(), sdk::CGPointZero);
  EXPECT_FALSE(browser_->restoredViewPort());
}

TEST_F(WebViewWithJSViewportTest, FormStateReachesOnlyAPageOfItsOriginAsALiteral) {
  point_->setInputsState("it's\n</script>");
  browser_->setLoadState(WebViewWithJSStateHasDOM);
  // The saved text must stay inside a quoted script literal. The quote becomes \', the line break
  // \n and the opening angle bracket \x3C, so the text can end neither the literal nor a script
  // element.
  EXPECT_THAT(engine_->evaluatedScripts(), Contains("__zarvo.PageState.fillFormsState('it\\'s\\n\\x3C/script>')"));
  // The first fill is already in the list, so only scripts added after this count are checked.
  size_t before = engine_->evaluatedScripts().size();
  page_.href = "http://elsewhere.test/a.html";
  readPage();
  browser_->loadPageStateFromPoint(point_);
  for (size_t i = before; i < engine_->evaluatedScripts().size(); i++)
    EXPECT_THAT(engine_->evaluatedScripts()[i], Not(::testing::StartsWith("__zarvo.PageState.fillFormsState")));
  // The way back: the state the page reports comes out of serializeState unchanged, without the
  // escaping used when it is put in.
  page_.formState = "{\"f\":1}";
  readPage();
  EXPECT_EQ(browser_->serializeState(), "{\"f\":1}");
}

}  // namespace
}  // namespace zarvo
