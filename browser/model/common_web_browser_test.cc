/*
 * Drives the shared browser view through TestBrowser, whose calls list records what the view asks
 * of its engine, and checks what reaches the owner and navigation delegates. A recording delegate
 * is built with the set of methods it answers, so a test can show both that an event is forwarded
 * and that an unanswered one is dropped. Expected values are lists of strings compared in order,
 * which is why several tests clear a recorder between steps. Tests that need a window, alerts or
 * openable URL schemes create a TestScene first, and work posted to the main queue shows only
 * after runUntilIdle().
 */
#include "browser/model/common_web_browser.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/model/browser_manager.h"
#include "browser/model/testing/test_browser.h"
#include "sdk/uikit/gesture_recognizer.h"
#include "sdk/uikit/tap_gesture_recognizer.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/text_field.h"

namespace zarvo {
namespace {

using zarvo_test::RecordingBrowserDelegate;
using zarvo_test::RecordingNavigationDelegate;
using zarvo_test::TestBrowser;
using zarvo_test::TestLinkHandler;
using Nav = WebBrowserNavigationDelegate::Method;
using Del = WebBrowserDelegate::Method;
using Calls = std::vector<std::string>;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// Each test gets a fresh view registered with a manager of its own, apart from
// BrowserManager::shared(), so the fixture's view does not show up in the shared list.
class CommonWebBrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_shared<BrowserManager>(std::make_shared<BrowsingModes>());
    browser_ = std::make_shared<TestBrowser>();
    manager_->addBrowser(browser_.get());
  }

  // Declared before browser_, so the fixture lets go of the view first: the manager was given a
  // raw pointer to it and is still there while the view goes away.
  std::shared_ptr<BrowserManager> manager_;
  std::shared_ptr<TestBrowser> browser_;
};

TEST_F(CommonWebBrowserTest, ANewViewIsNormalAndRegisteredAtOnce) {
  // Unlike the fixture's view, one made by create() needs no addBrowser() call: it is expected in
  // the shared manager's public list right away.
  auto made = CommonWebBrowser::create<TestBrowser>(sdk::CGRectMake(0, 0, 100, 100));
  EXPECT_FALSE(made->incognito());
  EXPECT_NE(made->uniqueId(), 0u);
  EXPECT_EQ(made->manager(), BrowserManager::shared());
  ASSERT_EQ(BrowserManager::shared()->publicBrowsers().count(made->uniqueId()), 1u);
  // made still holds the view at the next check, so it must be shutdown() that takes it off the
  // list, not its destruction.
  made->shutdown();
  EXPECT_EQ(BrowserManager::shared()->publicBrowsers().count(made->uniqueId()), 0u);
}

TEST_F(CommonWebBrowserTest, ForwardsOnlyWhatTheDelegateAnswers) {
  // Only two methods are answered. Of the five events sent below, the finish and the title must
  // leave no trace, and the null point none either, which leaves two recorded strings.
  auto nav =
      std::make_shared<RecordingNavigationDelegate>(std::set<Nav>{Nav::didStartLoading, Nav::didNavigateInHistory});
  browser_->setNavDelegate(nav);
  browser_->delegateDidStartLoading(U("http://a.example/"), 1);
  browser_->delegateDidFinishLoading(true, std::nullopt);
  browser_->delegateTitleChanged("t");
  // The delegate does answer this method, so an entry here would mean that a null point had been
  // passed on as a real move.
  browser_->delegateDidNavigateInHistory(nullptr);
  auto point = std::make_shared<HistoryPoint>();
  point->initWithTitle("p", U("http://p.example/"));
  browser_->delegateDidNavigateInHistory(point);
  EXPECT_EQ(nav->calls, (Calls{"didStartLoading http://a.example/ 1", "didNavigateInHistory p"}));

  // A delegate that does not filter requests lets them through unchanged.
  std::optional<sdk::URLRequest> request = browser_->delegateWillLoadRequest(sdk::URLRequest(U("http://b.example/")));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->url().absoluteString(), "http://b.example/");

  // No delegate at all: nothing happens.
  nav.reset();
  // The recorder is gone, so there is nothing to compare: the check is that the call returns
  // normally.
  browser_->delegateDidStartLoading(U("http://a.example/"), 1);
}

TEST_F(CommonWebBrowserTest, SecurityChangesAreReportedOnce) {
  auto delegate = std::make_shared<RecordingBrowserDelegate>(std::set<Del>{Del::securityChanged});
  browser_->setDelegate(delegate);
  // Equal to the state a new view starts with, so no report is expected. Of the three calls only
  // the step from 0 to 1 is a change.
  browser_->setSecurityState(0);
  browser_->setSecurityState(1);
  browser_->setSecurityState(1);
  EXPECT_EQ(delegate->calls, (Calls{"securityChanged 1"}));
}

TEST_F(CommonWebBrowserTest, WhatBelongsInHistory) {
  browser_->internalPage = U("about:blank");
  browser_->dispatcher =
      std::make_shared<zarvo::SpecialLinkDispatcher>(std::vector<std::shared_ptr<zarvo::SpecialLinkHandler>>{
          std::make_shared<TestLinkHandler>(std::set<std::string>{"tel"}, true)});
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"zarvo-error:http://a.example/", false},  // an error page
      {"about:blank", false},                    // shown by the engine itself
      {"tel:5550100", false},                    // sent to another application
      {"http://a.example/", true},
  };
  // The rows share one expectation line, so the URL is streamed into the message to tell which row
  // failed.
  for (const Case& c : cases) {
    browser_->currentURL = U(c.url);
    EXPECT_EQ(browser_->isAllowedInHistory(), c.allowed) << c.url;
  }
  // The same tel URL was refused in the table above, so the changed answer can only come from the
  // missing dispatcher.
  browser_->dispatcher = nullptr;
  browser_->currentURL = U("tel:5550100");
  EXPECT_TRUE(browser_->isAllowedInHistory()) << "without a dispatcher every URL is allowed";
}

TEST_F(CommonWebBrowserTest, ConvertingPoints) {
  // Adds nothing to its base, so the two points differ in dynamic class alone. It is expected not
  // to be native although it derives from HistoryPoint: a dynamic_cast check would wrongly accept
  // it.
  class OtherPoint : public HistoryPoint {};
  auto plain = std::make_shared<HistoryPoint>();
  EXPECT_EQ(browser_->convertHistoryPoint(plain), plain);
  EXPECT_TRUE(browser_->nativeHistoryPoint(plain));

  auto other = std::make_shared<OtherPoint>();
  other->initWithTitle("T", U("http://o.example/"));
  // Set explicitly so that the check on the converted point shows the index being carried over
  // along with the title and URL.
  other->setInternalIdx(3);
  EXPECT_FALSE(browser_->nativeHistoryPoint(other));
  std::shared_ptr<HistoryPoint> converted = browser_->convertHistoryPoint(other);
  ASSERT_NE(converted, other);
  EXPECT_EQ(typeid(*converted), typeid(HistoryPoint));
  EXPECT_EQ(converted->title(), "T");
  EXPECT_EQ(converted->url(), other->url());
  EXPECT_EQ(converted->internalIdx(), 3u);

  // The point is not native to this view, so what gets loaded is its address. False does not mean
  // failure here: the recorded load shows that it was started.
  EXPECT_FALSE(browser_->loadPoint(other)) << "a load starts; its outcome comes later";
  EXPECT_EQ(browser_->calls, (Calls{"load http://o.example/ 1"}));
}

TEST_F(CommonWebBrowserTest, SuspendingReportsARunningLoadOnce) {
  auto nav = std::make_shared<RecordingNavigationDelegate>(std::set<Nav>{Nav::didFinishLoading});
  browser_->setNavDelegate(nav);
  // Starts from 1 so that the fall back to 0 on suspending is visible.
  browser_->setSecurityState(1);
  browser_->saveStateAndSuspend(true);
  EXPECT_TRUE(browser_->suspended());
  EXPECT_EQ(browser_->securityState(), 0);
  EXPECT_EQ(browser_->calls, (Calls{"stop"}));
  EXPECT_TRUE(nav->calls.empty()) << "nothing was loading";

  // Resumes first, so that the second suspension is again a change from running to suspended, this
  // time with a load under way.
  browser_->saveStateAndSuspend(false);
  EXPECT_FALSE(browser_->suspended());
  // With a load running, suspending must report it as finished without success, so the delegate is
  // not left waiting for an end that will not come.
  browser_->isLoading = true;
  browser_->saveStateAndSuspend(true);
  EXPECT_EQ(nav->calls, (Calls{"didFinishLoading false"}));
}

TEST_F(CommonWebBrowserTest, RestoringReloadsOnceShownAndEndsWithTheFirstLoad) {
  sdk_test::TestScene scene;
  auto owner = std::make_shared<RecordingBrowserDelegate>(std::set<Del>{Del::requestToResumeBrowser});
  browser_->setDelegate(owner);
  browser_->saveStateAndSuspend(true);
  // Suspending recorded a stop. Clearing it lets the later comparisons expect nothing but the
  // reload.
  browser_->calls.clear();

  // A suspended view asks its owner to resume it when it comes into a window.
  scene.window()->addSubview(browser_);
  EXPECT_EQ(owner->calls, (Calls{"resume 1"}));
  // One point is enough to make the history worth restoring; the end of this test shows that an
  // empty one leaves restoring() false.
  auto history = std::make_shared<History>();
  history->add(std::make_shared<HistoryPoint>());
  browser_->restoreStateWithHistory(history);
  EXPECT_FALSE(browser_->suspended());
  EXPECT_TRUE(browser_->restoring());

  browser_->setActive(true);
  EXPECT_TRUE(browser_->calls.empty()) << "the reload waits for the main queue";
  sdk_test::runUntilIdle();
  EXPECT_EQ(browser_->calls, (Calls{"reload"}));

  // The start of the first load ends the restoring state. The calls list is not cleared after
  // this, so a second reload queued by the next setActive() would show up as an extra entry.
  browser_->delegateDidStartLoading(U("http://a.example/"), 2);
  EXPECT_FALSE(browser_->restoring());
  browser_->setActive(true);
  sdk_test::runUntilIdle();
  EXPECT_EQ(browser_->calls, (Calls{"reload"})) << "not restoring any more";

  browser_->setNavigationHistory(std::make_shared<History>());
  EXPECT_FALSE(browser_->restoring()) << "an empty history has nothing to restore";
  browser_->setNavigationHistory(history);
  EXPECT_TRUE(browser_->restoring());
  // The scene is local to this test while the view belongs to the fixture and outlives it, so the
  // view leaves the window while the window still exists.
  browser_->removeFromSuperview();
}

TEST_F(CommonWebBrowserTest, RequestsForSpecialLinksAndOtherApplications) {
  sdk::LaunchOptions options;
  // Schemes that the simulated system reports as openable by another application. foo is left out
  // on purpose for the last row of the table, and mailto because the link handler below takes it.
  options.canOpenURLSchemes = {"tel", "itms-apps"};
  sdk_test::TestScene scene(options);
  auto links = std::make_shared<TestLinkHandler>(std::set<std::string>{"mailto"}, true);
  browser_->dispatcher =
      std::make_shared<zarvo::SpecialLinkDispatcher>(std::vector<std::shared_ptr<zarvo::SpecialLinkHandler>>{links});
  auto nav =
      std::make_shared<RecordingNavigationDelegate>(std::set<Nav>{Nav::didFinishLoading, Nav::browserWillLoadRequest});
  browser_->setNavDelegate(nav);

  struct Case {
    const char* url;  // null: no request
    bool refuse;
    bool passed;
    Calls calls;
    Calls opened;
  };
  // The rows follow the order of decisions. mailto is taken by the link handler before the
  // delegate is asked, so there is no willLoadRequest entry. A missing request ends the load at
  // once. tel is put to the delegate and still returned, but the load is reported as finished
  // without success because another application can open it. An ordinary page passes with no
  // finish report, while a refused one comes back empty and is reported as finished.
  const Case cases[] = {
      {"mailto:a@example.com", false, false, {"didFinishLoading false"}, {"mailto:a@example.com"}},
      {nullptr, false, false, {"didFinishLoading false"}, {}},
      {"tel:5550100", false, true, {"willLoadRequest tel:5550100", "didFinishLoading false"}, {}},
      {"http://a.example/", false, true, {"willLoadRequest http://a.example/"}, {}},
      {"http://a.example/", true, false, {"willLoadRequest http://a.example/", "didFinishLoading false"}, {}},
      {"foo:bar", false, true, {"willLoadRequest foo:bar"}, {}},  // no application opens it
  };
  for (const Case& c : cases) {
    // The recorders are shared by the rows, so they are emptied first; otherwise each row would
    // also see the entries of the rows before it.
    nav->calls.clear();
    links->opened.clear();
    nav->refuse = c.refuse;
    std::optional<sdk::URLRequest> request;
    if (c.url) request = sdk::URLRequest(U(c.url));
    std::optional<sdk::URLRequest> result = browser_->willLoadRequest(request);
    std::string name = c.url ? c.url : "(none)";
    EXPECT_EQ(result.has_value(), c.passed) << name;
    EXPECT_EQ(nav->calls, c.calls) << name;
    EXPECT_EQ(links->opened, c.opened) << name;
  }
  EXPECT_FALSE(browser_->applicationCanOpenURL(U("http://a.example/"))) << "web pages stay in the browser";
  EXPECT_TRUE(browser_->applicationCanOpenURL(U("itms-apps://x")));
}

TEST_F(CommonWebBrowserTest, PopupsOfExternalLinksNeverReachTheDelegate) {
  auto links = std::make_shared<TestLinkHandler>(std::set<std::string>{"tel"}, true);
  browser_->dispatcher =
      std::make_shared<zarvo::SpecialLinkDispatcher>(std::vector<std::shared_ptr<zarvo::SpecialLinkHandler>>{links});
  auto delegate = std::make_shared<RecordingBrowserDelegate>(std::set<Del>{Del::popup});
  browser_->setDelegate(delegate);
  browser_->delegatePopup(U("tel:5550100"), true, "_blank", {});
  browser_->delegatePopup(U("http://a.example/"), false, "w", {});
  EXPECT_EQ(links->opened, (Calls{"tel:5550100"}));
  EXPECT_EQ(delegate->calls, (Calls{"popup http://a.example/ script w"}));

  // A delegate that takes no popups: nothing opens at all.
  auto silent = std::make_shared<RecordingBrowserDelegate>(std::set<Del>{});
  browser_->setDelegate(silent);
  browser_->delegatePopup(U("tel:5550100"), true, "_blank", {});
  // Still the one link opened earlier: when the delegate does not answer popups, the link handler
  // is not tried either, although it takes tel links.
  EXPECT_EQ(links->opened.size(), 1u);
}

TEST_F(CommonWebBrowserTest, DialogsListTheirButtonsCancelFirst) {
  sdk_test::TestScene scene;
  // Starts false and becomes true only if the caller's step runs while the alert is not yet
  // visible, so one flag checks both that it ran and when.
  bool configured = false;
  browser_->showSavePasswordDialog([&configured](sdk::AlertView* alert) { configured = !alert->isVisible(); });
  EXPECT_TRUE(configured) << "configured before it shows";
  ASSERT_TRUE(sdk_test::alerts());
  EXPECT_EQ(sdk_test::alerts().title(), "IDS_REMEMBER_PASSWORD_DIALOG_TITLE");
  // Buttons are numbered from 0 in this order, so the save button is 1 and tapping it is recorded
  // as "alert clicked 1".
  EXPECT_EQ(sdk_test::alerts().buttonTitles(), (Calls{"IDS_REMEMBER_PASSWORD_DIALOG_NEVER_BUTTON",
                                                      "IDS_REMEMBER_PASSWORD_DIALOG_SAVE_BUTTON", "IDS_NO_BUTTON"}));
  ASSERT_TRUE(sdk_test::alerts().tapButton("IDS_REMEMBER_PASSWORD_DIALOG_SAVE_BUTTON"));
  sdk_test::runUntilIdle();
  EXPECT_EQ(browser_->calls, (Calls{"alert clicked 1"}));

  browser_->calls.clear();
  std::string typedName;
  // The step reads the field instead of setting it, which shows what was filled in before it ran.
  // The "(no field)" text keeps a missing field apart from an empty one.
  browser_->showAuthenticationDialogWithUsername("ann", "host.example", [&typedName](sdk::AlertView* alert) {
    typedName = alert->textFieldAtIndex(0) ? alert->textFieldAtIndex(0)->text() : "(no field)";
  });
  EXPECT_EQ(typedName, "ann") << "the caller's step runs after the name is filled in";
  // The cast is unchecked and holds only because the sheet on show is the alert view opened just
  // above.
  auto* alert = static_cast<sdk::AlertView*>(sdk_test::alerts().sheet());
  EXPECT_EQ(alert->alertViewStyle(), sdk::AlertViewStyle::LoginAndPasswordInput);
  EXPECT_EQ(alert->message(), "host.example");
  EXPECT_EQ(sdk_test::alerts().buttonTitles(), (Calls{"IDS_CANCEL_BUTTON", "IDS_LOGIN_BUTTON"}));
  ASSERT_TRUE(sdk_test::alerts().tapButton(0));
  sdk_test::runUntilIdle();
  EXPECT_EQ(browser_->calls, (Calls{"alert clicked 0"}));
}

// A swipe-navigation controller that installs one tap recognizer per call.
class CountingGestures : public VisualHistoryNavigationGestures {
 public:
  // Returns the very recognizer it installed, so that the view can hand the same object back for
  // removal.
  std::vector<std::shared_ptr<sdk::GestureRecognizer>> addGestureRecognizersToView(
      sdk::View* view, const std::vector<sdk::View*>&) override {
    auto recognizer = std::make_shared<sdk::TapGestureRecognizer>();
    view->addGestureRecognizer(recognizer);
    ++added;
    return {recognizer};
  }
  void removeGestureRecognizers(const std::vector<std::shared_ptr<sdk::GestureRecognizer>>& recognizers,
                                sdk::View* view) override {
    for (const auto& recognizer : recognizers) view->removeGestureRecognizer(recognizer.get());
    ++removed;
  }
  void updateGestureRecognizers(const std::vector<std::shared_ptr<sdk::GestureRecognizer>>&) override { ++updated; }
  // These count calls, not recognizers: removing a list of several would still add one.
  int added = 0, removed = 0, updated = 0;
};

TEST_F(CommonWebBrowserTest, TheSameSwipeControllerTwiceInstallsItsRecognizersOnce) {
  auto first = std::make_shared<CountingGestures>();
  browser_->setVisualHistoryNavigation(first);
  // Setting the controller already in place must change nothing: added stays 1 and the view keeps
  // a single recognizer.
  browser_->setVisualHistoryNavigation(first);
  EXPECT_EQ(first->added, 1);
  EXPECT_EQ(browser_->gestureRecognizers().size(), 1u);
  browser_->updateVisualNavigation();
  EXPECT_EQ(first->updated, 1);

  // A change of controller takes the old recognizers off before or while the new ones go on.
  // Without the removal the view would hold two instead of one.
  auto second = std::make_shared<CountingGestures>();
  browser_->setVisualHistoryNavigation(second);
  EXPECT_EQ(first->removed, 1);
  EXPECT_EQ(browser_->gestureRecognizers().size(), 1u);
  EXPECT_EQ(browser_->visnavGestures().size(), 1u);
}

// A tab's browser view adopts WebBrowser on top of the base view: both protocols' members
// must resolve to one object without ambiguity.
class TabBrowser : public TestBrowser, public WebBrowser {
 public:
  // Empty bodies make the class concrete. None of them calls its answer callback, so a test that
  // waits for a result cannot use this class as it stands.
  void findInPage(const std::string&, int32_t, PageNumberAnswer) override {}
  void findInPageCount(PageNumberAnswer) override {}
  void findInPageNext(PageNumberAnswer) override {}
  void findInPagePrevious(PageNumberAnswer) override {}
  void findInPageClear() override {}
  void selectedText(PageTextAnswer) override {}
  void isSelectingText(PageFlagAnswer) override {}
  void cancelTextSelection() override {}
  void fillFocusElementWithValue(const std::string&) override {}
  void focusElementForPoint(sdk::CGPoint, FocusElementAnswer) override {}
  void resetFocusElement() override {}
  void highlightFocusElement() override {}
  sdk::CGRect focusElementRectangle() override { return {}; }
};

TEST_F(CommonWebBrowserTest, ATabBrowserIsOneObjectThroughEveryProtocol) {
  auto tab = std::make_shared<TabBrowser>();
  manager_->addBrowser(tab.get());
  // From here on the calls go through the protocol pointer but must reach the implementations
  // inherited from the base view.
  WebBrowser* protocol = tab.get();
  EXPECT_TRUE(protocol->respondsTo(WebBrowserBase::Method::saveStateAndSuspend));
  EXPECT_FALSE(protocol->respondsTo(WebBrowserBase::Method::setForeground));
  EXPECT_FALSE(protocol->respondsToExport(WebBrowserExport::Method::print));
  EXPECT_EQ(protocol->uniqueId(), tab->uniqueId());
  // A cast across to the sibling base, which works only because the complete object has both; the
  // result must be the same object.
  EXPECT_EQ(dynamic_cast<CommonWebBrowser*>(protocol), tab.get());
  auto plain = std::make_shared<HistoryPoint>();
  protocol->setVisualHistoryNavigation(nullptr);
  EXPECT_TRUE(protocol->nativeHistoryPoint(plain));
}

}  // namespace
}  // namespace zarvo
