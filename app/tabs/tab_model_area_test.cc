// The delegate's tabs area over Tabs: the first tab, another application's private tab,
// loads into the foreground tab, a host's archive in its tab file, and what the title bar
// reads of a tab's page.
#include "app/tabs/tab_model_area.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "tabs/tabs.h"

namespace {

// Runs the area over fake content services and without a root controller: the source is empty, so
// adopt() skips setupBrowser() and hosts get no delegate from it. Tabs belongs to the process and
// is therefore reset around each test.
class TabModelAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
    Tabs::resetInstance();
    // Comes before a test opens its first tab, since the tab model gets its content hosts from the
    // factory installed here.
    AppLaunch::installAreas(area.launchAreas());
  }
  void TearDown() override {
    Tabs::resetInstance();
    // The browser manager is shared by the process, so a vark mode turned on in one test would
    // otherwise still be on in the next.
    zarvo::BrowserManager::shared()->setVarkMode(false);
    sdk::UserDefaults::resetStandard();
  }
  // The cast holds because the area's factory wraps each host it makes in a ContentBrowserTabHost.
  // The tab must not be null, and the reference is good just as long as the tab keeps its host.
  static zarvo::ContentBrowserView& HostOf(const std::shared_ptr<Tab>& tab) {
    return *static_cast<ContentBrowserTabHost&>(*tab->browser()).host();
  }

  // Declared before the area, whose initializer uses it; members are made in the order of their
  // declaration.
  std::shared_ptr<zarvo_test::FakeContentServices> services = std::make_shared<zarvo_test::FakeContentServices>();

  sdk_test::TestScene scene;
  TabModelArea area{services, {}};
};

TEST_F(TabModelAreaTest, TheFirstTabAndAPrivateTabOpenThroughTabs) {
  // Set before the first tab opens, because its host is expected to be made in vark mode.
  Settings::setInteger(CompressionModeVesk, kSettingsCompressionMode);
  area.addNewTab();
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  ASSERT_EQ(tabs->tabs().size(), 1u);
  std::shared_ptr<Tab> first = tabs->foregroundTab();
  ASSERT_TRUE(first);
  EXPECT_EQ(HostOf(first).url().absoluteString(), "zarvo:startpage?favorites");
  EXPECT_TRUE(HostOf(first).isStartPage());
  EXPECT_TRUE(HostOf(first).isActive());
  EXPECT_TRUE(HostOf(first).varkMode());
  EXPECT_FALSE(HostOf(first).isIncognito());
  EXPECT_FALSE(area.foregroundTabIsIncognito());

  // The two empty strings are the callback URL and the application's name. The area turns an empty
  // callback into a null URL, so the tab has no way back to another application and canGoBack() is
  // false.
  area.addNewTabWithURL("http://example.com/", true, 11, "", "");
  ASSERT_EQ(tabs->incognitoTabsCount(), 1u);
  EXPECT_TRUE(area.foregroundTabIsIncognito());
  std::shared_ptr<Tab> incognito = tabs->foregroundTab();
  EXPECT_TRUE(HostOf(incognito).isIncognito());
  EXPECT_TRUE(HostOf(incognito).callbackURL().isNull()) << "no callback given";
  EXPECT_FALSE(HostOf(incognito).canGoBack());
  // The fake services give out browsers that record their calls, a load as "load", the URL and the
  // reason.
  auto browser = std::dynamic_pointer_cast<zarvo_test::TestWebBrowser>(HostOf(incognito).browser());
  ASSERT_TRUE(browser);
  EXPECT_THAT(browser->calls, ::testing::Contains("load http://example.com/ 11"));
  // The first tab stays active while the flip to private browsing runs, so the clock has to pass
  // its whole duration before the check.
  sdk_test::advance(Tabs::kFlipDuration);
  EXPECT_FALSE(HostOf(first).isActive()) << "put aside when the flip to private browsing ended";

  area.loadURLInForegroundTab("http://example.com/next", 11);
  EXPECT_EQ(browser->calls.back(), "load http://example.com/next 11");
  // The load went to the private tab in front; the first tab is still on its start page.
  EXPECT_EQ(HostOf(first).url().absoluteString(), "zarvo:startpage?favorites");
}

// With no foreground tab the area logs and returns; it does not open a tab for the load. The
// question about private browsing is answered with false.
TEST_F(TabModelAreaTest, WithoutATabALoadIsNotMade) {
  EXPECT_FALSE(area.foregroundTabIsIncognito());
  area.loadURLInForegroundTab("http://example.com/", 11);
  EXPECT_TRUE(Tabs::instance()->tabs().empty());
}

TEST_F(TabModelAreaTest, AHostComesBackFromItsTabFileWithItsHistory) {
  area.addNewTabWithURL("http://example.com/kept", false, 11, "", "");
  std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
  auto browser = std::dynamic_pointer_cast<zarvo_test::TestWebBrowser>(HostOf(tab).browser());
  ASSERT_TRUE(browser);
  // The fake browser loads nothing by itself, so the test makes the reports of a real load: the
  // start, then the entry in the history, which is what the archive must bring back.
  browser->delegateDidStartLoading(sdk::URL::URLWithString("http://example.com/kept"), 11);
  browser->delegateDidAddToHistory(sdk::URL::URLWithString("http://example.com/kept"), "Kept", 0);
  TabState state(tab, 0, false);
  std::string bytes;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(state, &bytes));
  // Empties the tab model, so that the tab found in it below can come just from the archive. The
  // local pointer keeps the old tab alive for comparing ids.
  Tabs::resetInstance();
  std::shared_ptr<TabState> back = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<TabState>(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->tab()->id(), tab->id());
  EXPECT_EQ(HostOf(back->tab()).url().absoluteString(), "http://example.com/kept");
  // Unarchiving the state also puts its tab into the tab model: the test does not add it.
  EXPECT_EQ(Tabs::instance()->tabs(), TabList({back->tab()}));
}

// A new tab's start page is recorded in its history only once the browser behind it has
// begun its document: a tab saved before that (the program ended at once) has no page in
// its file. It comes back on the start page, as a new tab opens, never as an empty page.
TEST_F(TabModelAreaTest, ATabSavedBeforeItsStartPageWasRecordedComesBackOnTheStartPage) {
  area.addNewTab();
  std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
  ASSERT_TRUE(HostOf(tab).isStartPage());
  TabState state(tab, 0, false);
  std::string bytes;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(state, &bytes));
  // Reads the same bytes as plain values, not as a TabState, to make sure that the case is the
  // intended one: a history of length 0 in the file.
  const sdk::Value root = sdk::KeyedUnarchiver::unarchiveObjectWithData(bytes);
  ASSERT_EQ(root["$0"]["history"]["history_length"], sdk::Value(0)) << "the file holds no page";

  Tabs::resetInstance();
  std::shared_ptr<TabState> back = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<TabState>(bytes);
  ASSERT_TRUE(back);
  zarvo::ContentBrowserView& host = HostOf(back->tab());
  EXPECT_EQ(host.url().absoluteString(), "zarvo:startpage?favorites");
  EXPECT_TRUE(host.isStartPage());
  Tabs::instance()->setForegroundTab(back->tab());
  // Moves the clock by nothing, which lets work already due run before the host is checked.
  sdk_test::advance(0);
  ASSERT_TRUE(host.isActive());
  EXPECT_EQ(host.visibleContent(), services->startPageView->view()) << "the start page shows, not a browser";
}

// What the title bar reads of a tab's page comes from its host, and the page notifications
// the host posts itself reach the title bar again, once each, with the tab's host as
// object.
TEST_F(TabModelAreaTest, TheTabsHostTellsTheTitleBarOfItsPage) {
  area.addNewTabWithURL("http://example.com/", false, 11, "", "");
  std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
  zarvo::ContentBrowserView& host = HostOf(tab);
  auto browser = std::dynamic_pointer_cast<zarvo_test::TestWebBrowser>(host.browser());
  ASSERT_TRUE(browser);
  const std::shared_ptr<TabContentHost>& tabHost = tab->browser();
  // Before the fake is given a scroll view, contentSize() takes its fallback and answers zero.
  EXPECT_FALSE(tabHost->isLoading());
  EXPECT_EQ(tabHost->contentSize(), sdk::CGSizeZero) << "a browser without a scroll view";

  std::vector<std::string> seen;
  for (const char* name : {ZARVO_kNotificationPageLoadProgress, ZARVO_kNotificationBrowserMetadataChanged}) {
    // Observes both names for any object, so the host's own posts arrive here too; the comparison
    // keeps those that carry the tab's host. The block refers to local variables, so the observer
    // is removed before they go out of scope.
    Notification::addObserver(
        this,
        [&seen, &tabHost, name](const sdk::Notification& n) {
          if (n.object().object<TabContentHost>() == tabHost) seen.push_back(name);
        },
        name);
  }
  browser->isLoading = true;
  browser->scroll = std::make_shared<sdk::ScrollView>(sdk::CGRectMake(0, 0, 320, 480));
  // The content is taller than the 480 points of the scroll view's frame, so the size read later
  // cannot be the frame's.
  browser->scroll->setContentSize(sdk::CGSizeMake(320, 900));
  host.progressChanged(0.25f);
  host.securityChanged(1);
  sdk_test::advance(0);
  Notification::removeObserver(this);
  // An exact match: one progress notification from progressChanged() and then one metadata change
  // from securityChanged(), with no repeats.
  EXPECT_THAT(seen,
              ::testing::ElementsAre(ZARVO_kNotificationPageLoadProgress, ZARVO_kNotificationBrowserMetadataChanged));
  EXPECT_TRUE(tabHost->isLoading());
  EXPECT_FLOAT_EQ(tabHost->progress(), 0.25f);
  EXPECT_EQ(tabHost->securityState(), 1);
  EXPECT_EQ(tabHost->contentSize(), sdk::CGSizeMake(320, 900));
}

}  // namespace
