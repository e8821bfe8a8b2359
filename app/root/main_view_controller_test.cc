#include "app/root/main_view_controller.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/root/main_root_area.h"
#include "app/root/main_view_iphone.h"
#include "app/root/testing/root_test_shell.h"
#include "app/tabs/tab_model_area.h"
#include "browser/content/popup_menu_action.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/links/special_link_handlers.h"
#include "browser/model/browser_manager.h"
#include "browser/vark/vark_history_point.h"
#include "net/protocols/common_url_protocol.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/keyboard.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/shell/utility.h"
#include "services/threads/chromium_thread.h"
#include "services/url/url_zarvo.h"
#include "stores/favorites_db/favorites_db.h"
#include "stores/mobile_favorites/favorites_impl.h"
#include "stores/mobile_favorites/mobile_favorites.h"
#include "stores/store_util/testing/store_test_util.h"
#include "tabs/tabs.h"
#include "titlebar/addressfield/search_engine.h"
#include "titlebar/addressfield/testing/search_program.h"
#include "titlebar/rows/title_bar_headers.h"
#include "toolkit/categories/scroll_view_zarvo.h"
#include "toolkit/popups/toast.h"

namespace {

using testing::ElementsAre;
using zarvo_test::FakeContentServices;
using zarvo_test::TestWebBrowser;

sdk::URL U(const std::string& text) { return sdk::URL::URLWithString(text); }

// The strings table the application ships, in the bundle of the test's home (one made
// in the home when it has none), so that the texts read as the person reads them.
void UseShippedStrings() {
  std::string bundle = sdk::AppHome::bundle();
  if (bundle.empty()) {
    bundle = sdk::AppHome::home() + "/tmp/Zarvo.app";
    ASSERT_TRUE(sdk::AppHome::setup(sdk::AppHome::home(), bundle));
  }
  std::filesystem::create_directories(bundle + "/en.lproj");
  std::filesystem::copy_file(ZARVO_STRINGS_FILE, bundle + "/en.lproj/Localizable.strings",
                             std::filesystem::copy_options::overwrite_existing);
  sdk::Locale::setPreferredLanguages({"en"});
  NvxLocalization_reset();
}

// The text of the toast opened last since `before` toasts were listed; "" for none.
std::string NewToastText(size_t before) {
  const auto& toasts = zarvo::Toast::liveToasts();
  return toasts.size() > before ? toasts.back()->label()->text() : std::string();
}

class MainViewControllerTest : public testing::Test {
 protected:
  void SetUp() override {
    services_ = InstallFreshShellInTemporaryHome();
    MainViewController::resetMemoryWarningTime();
  }
  void TearDown() override {
    if (host_) host_->shutdown();
    Tabs::resetInstance();
    zarvo::BrowserManager::shared()->setVarkMode(false);
    sdk::UserDefaults::resetStandard();
  }

  // A controller the installed root views reach.
  std::shared_ptr<MainViewController> Controller() {
    auto controller = std::make_shared<MainViewController>(nullptr);
    root_->controller = controller;
    return controller;
  }
  // A foreground host for the controller, without the tab model.
  std::shared_ptr<zarvo::ContentBrowserView> Host(MainViewController& controller, bool incognito = false) {
    host_ = zarvo::ContentBrowserView::create(services_, incognito, false);
    controller.setBrowser(host_);
    return host_;
  }
  std::shared_ptr<TestWebBrowser> Browser() { return std::dynamic_pointer_cast<TestWebBrowser>(host_->browser()); }

  sdk_test::TestScene scene_;
  std::shared_ptr<FakeContentServices> services_;
  std::shared_ptr<zarvo::ContentBrowserView> host_;
  std::shared_ptr<TestRootController> root_ = std::make_shared<TestRootController>();
};

TEST_F(MainViewControllerTest, AControllerEmptiesTheTemporaryDownloads) {
  std::string downloads = Utility::tmpDownloadsDir();
  std::filesystem::create_directories(downloads);
  { std::ofstream(downloads + "/left.bin") << "x"; }
  auto controller = Controller();
  EXPECT_TRUE(std::filesystem::is_directory(downloads));
  EXPECT_TRUE(std::filesystem::is_empty(downloads));
}

// A tab restored at launch is read before any Vark browser view exists: its Vesk-mode
// entries must still come back as what they were, scroll offset and zoom with them.
TEST_F(MainViewControllerTest, VeskModeHistoryPointsDecodeOnceTheControllerIsMade) {
  auto controller = Controller();
  zarvo::VarkHistoryPoint point;
  point.setUrl(U("http://vark.example/page"));
  point.setScrollPosition({0, 240});
  point.setZoom(640);
  std::string bytes;
  ASSERT_TRUE(sdk::KeyedArchiver::archivedDataWithRootObject(point, &bytes));
  auto back = std::dynamic_pointer_cast<zarvo::VarkHistoryPoint>(
      sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::HistoryPoint>(bytes));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->url().absoluteString(), "http://vark.example/page");
  EXPECT_EQ(back->scrollPosition(), sdk::CGPointMake(0, 240));
  EXPECT_EQ(back->zoom(), 640u);
}

TEST_F(MainViewControllerTest, EveryChangeOfTheUserDefaultsAppliesTheSettings) {
  auto controller = Controller();
  zarvo::CommonURLProtocol::createUserAgent("Mozilla/5.0 (Linux; test) Mobile");
  std::string mobile = zarvo::CommonURLProtocol::userAgent();

  Settings::setInteger(1, kSettingsUserAgent);
  std::string desktop = zarvo::CommonURLProtocol::userAgent();
  EXPECT_NE(desktop, mobile);
  Settings::setInteger(CompressionModeVesk, kSettingsCompressionMode);
  EXPECT_TRUE(zarvo::BrowserManager::shared()->isVarkMode());

  // Any key re-applies the mode, whatever else set it meanwhile; the agent follows its
  // setting.
  zarvo::BrowserManager::shared()->setVarkMode(false);
  sdk::UserDefaults::standard()->setBool(true, "SomethingElse");
  EXPECT_TRUE(zarvo::BrowserManager::shared()->isVarkMode());
  EXPECT_EQ(zarvo::CommonURLProtocol::userAgent(), desktop);

  Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
  EXPECT_FALSE(zarvo::BrowserManager::shared()->isVarkMode());
}

TEST_F(MainViewControllerTest, OnlyHistoryMovesChosenEntriesAndHandOversLockTheStartPage) {
  for (int reason = -1; reason <= 13; ++reason) {
    bool locks = reason == 4 || reason == 8 || reason == 9 || reason == 11 || reason == 12;
    EXPECT_EQ(MainViewController::shouldLockForReason(reason), locks) << reason;
  }
}

TEST_F(MainViewControllerTest, ALoadFromTheStartPageLocksItByItsReason) {
  auto controller = Controller();
  auto host = Host(*controller);
  host->openStartPage(1);
  Browser()->delegateDidStartLoading(U("zarvo:startpage?favorites"), 1);
  Browser()->delegateDidAddToHistory(U("zarvo:startpage?favorites"), "", 0);
  ASSERT_TRUE(host->present() && host->present()->isStartPage());

  auto highlight = std::make_shared<sdk::View>();
  controller->openURL(U("http://a.example/"), highlight, kPageLoadReasonSpeedDial);
  EXPECT_TRUE(controller->startPage()->isLocked());
  EXPECT_EQ(controller->startPage()->highlightView(), highlight);
  controller->openURL(U("http://b.example/"), std::shared_ptr<sdk::View>(), kPageLoadReasonLink);
  EXPECT_FALSE(controller->startPage()->isLocked());
  EXPECT_EQ(controller->startPage()->highlightView(), nullptr);
  EXPECT_THAT(Browser()->calls, testing::IsSupersetOf({"load http://a.example/ 8", "load http://b.example/ 1"}));

  // An address the tab refuses to open loads nothing, so nothing would ever unlock the page.
  controller->openURL(U("file:///etc/passwd"), highlight, kPageLoadReasonSpeedDial);
  EXPECT_FALSE(controller->startPage()->isLocked());
  EXPECT_EQ(controller->startPage()->highlightView(), nullptr);
}

// The favorites stores in the test's home, loaded; the tree is made anew before and after.
class FavoritesStores {
 public:
  FavoritesStores() {
    ChromiumThread::setupUIThread();
    FavoritesImpl::ResetInstanceForTesting();
    db_ = FavoritesDB::init(std::weak_ptr<HistoryDB>());
    Settle();
  }
  ~FavoritesStores() {
    db_.reset();
    FavoritesImpl::ResetInstanceForTesting();
    sdk::RunLoop::main().runUntilIdle();
  }
  void Settle() {
    for (int round = 0; db_ && round < 6; ++round) {
      zarvo::FlushRunner(db_->dbThread()->proxy());
      zarvo::FlushRunner(db_->fileThread()->proxy());
      sdk::RunLoop::main().runUntilIdle();
    }
  }

 private:
  std::unique_ptr<FavoritesDB> db_;
};

TEST_F(MainViewControllerTest, AFavoriteOpensForTheSpeedDialReasonAndPartnerContentCountsUpTo255) {
  FavoritesStores stores;
  auto controller = Controller();
  Host(*controller);
  mobile::Favorites* tree = mobile::Favorites::GetInstance();
  ASSERT_TRUE(tree->IsReady());
  mobile::Favorite* site = tree->CreateFavorite(tree->GetRoot(), 0, base::ASCIIToUTF16("A"), GURL("http://a.example/"));
  ASSERT_TRUE(site);
  site->SetPushId(7);
  for (int i = 0; i < 300; ++i) controller->openFavorite(site, nullptr);
  EXPECT_EQ(site->GetPushActivationCount(), 255);
  EXPECT_THAT(Browser()->calls, testing::Contains("load http://a.example/ 8"));
  stores.Settle();
}

TEST_F(MainViewControllerTest, ASavedPageOpensFromItsFileAndNothingOpensOnceTheFileIsGone) {
  FavoritesStores stores;
  auto controller = Controller();
  Host(*controller);
  // A page saved where the content hosts open saved pages from.
  std::filesystem::create_directories(zarvo::ContentBrowserView::savePageDirectoryPath());
  const std::string path = zarvo::ContentBrowserView::savePageDirectoryPath() + "/page.mht";
  { std::ofstream(path) << "saved"; }
  mobile::SavedPage* page = mobile::Favorites::GetInstance()->AddSavedPage(base::ASCIIToUTF16("Stored title"),
                                                                           GURL("http://s.example/"), path);
  ASSERT_TRUE(page);
  stores.Settle();
  controller->openFavorite(page, nullptr);
  ASSERT_TRUE(Browser());
  const sdk::URL file = sdk::URL::fileURLWithPath(path);
  EXPECT_THAT(Browser()->calls, testing::Contains("load " + file.absoluteString() + " 8"));

  std::filesystem::remove(path);
  Browser()->calls.clear();
  controller->openFavorite(page, nullptr);
  EXPECT_THAT(Browser()->calls, testing::Not(testing::Contains(testing::StartsWith("load "))));
}

// Addresses handed to the funnel as typed (the address field's suggestions, --open) that
// the browser does not open: nothing loads, and a toast says why. The same addresses for
// another reason go on to the content host, which keeps its own refusals.
TEST_F(MainViewControllerTest, ATypedAddressTheBrowserDoesNotOpenLoadsNothingAndAToastSaysWhy) {
  UseShippedStrings();
  auto controller = Controller();
  Host(*controller);
  std::filesystem::create_directories(zarvo::ContentBrowserView::savePageDirectoryPath());
  const std::string saved = zarvo::ContentBrowserView::savePageDirectoryPath() + "/page.mht";
  { std::ofstream(saved) << "saved"; }
  const std::string savedURL = sdk::URL::fileURLWithPath(saved).absoluteString();
  struct Case {
    std::string address;
    const char* told;  // the toast's text; "" when the address loads
  } cases[] = {
      {"http://example.com/a", ""},
      {"https://xn--bcher-kva.de/", ""},
      {"zarvo:startpage", ""},
      {savedURL, ""},
      {"javascript:alert(1)", "Scripts typed as an address are not run."},
      {"JavaScript:alert(1)", "Scripts typed as an address are not run."},
      {"file:///etc/passwd", "Local files are not opened here, only saved pages."},
      {"file://" + zarvo::ContentBrowserView::savePageDirectoryPath() + "/../../../etc/passwd",
       "Local files are not opened here, only saved pages."},
      {"http://xn--a.com/", "xn--a.com is not a valid host name, so the address is not opened."},
      {"http://www.xn--bcher-kva9.de/x",
       "www.xn--bcher-kva9.de is not a valid host name, so the address is not opened."},
      {"http://example.com/a%00b", "An address holding a null character is not opened."},
      {"http://exa%00mple.com/", "An address holding a null character is not opened."},
      {"foo:bar", "No application here opens foo:bar."},
      {"data:text/html,hello", "No application here opens data:text/html,hello."},
      // Of the browser's own schemes only the pages a person opens by name load; any other
      // of their addresses is refused as an unknown scheme is.
      {"zarvo:about", ""},
      {"nuvex:x", "No application here opens nuvex:x."},
      {"Nuvex:/view/1", "No application here opens Nuvex:/view/1."},
      {"zarvo-error:x", "No application here opens zarvo-error:x."},
  };
  for (const Case& c : cases) {
    const sdk::URL url = U(c.address);
    ASSERT_FALSE(url.isNull()) << c.address;
    // The host makes its browser with its first load.
    if (Browser()) Browser()->calls.clear();
    const size_t toasts = zarvo::Toast::liveToasts().size();
    controller->openURL(url, kPageLoadReasonTyped);
    EXPECT_EQ(NewToastText(toasts), c.told) << c.address;
    bool loaded = Browser() && std::any_of(Browser()->calls.begin(), Browser()->calls.end(),
                                           [](const std::string& call) { return call.rfind("load ", 0) == 0; });
    if (*c.told) {
      EXPECT_FALSE(loaded) << c.address;
    } else if (!zarvo::isInternal(url)) {
      EXPECT_TRUE(loaded) << c.address;
    }
  }
  // A link the page follows is not the person's typing: no toast.
  const size_t toasts = zarvo::Toast::liveToasts().size();
  controller->openURL(U("foo:bar"), kPageLoadReasonLink);
  EXPECT_EQ(NewToastText(toasts), "");
}

sdk::LaunchOptions MailOptions() {
  sdk::LaunchOptions options;
  options.canOpenURLSchemes = {"mailto"};
  return options;
}

// On a device where another application opens mail addresses.
class OtherApplicationTest : public testing::Test {
 protected:
  void SetUp() override { services_ = InstallFreshShellInTemporaryHome(); }
  void TearDown() override {
    if (host_) host_->shutdown();
    Tabs::resetInstance();
    sdk::UserDefaults::resetStandard();
  }

  sdk_test::TestScene scene_{MailOptions()};
  std::shared_ptr<FakeContentServices> services_;
  std::shared_ptr<zarvo::ContentBrowserView> host_;
};

// Another application that opens a scheme takes its addresses: they are not refused.
TEST_F(OtherApplicationTest, ATypedAddressAnotherApplicationOpensIsNotRefused) {
  UseShippedStrings();
  auto controller = std::make_shared<MainViewController>(nullptr);
  host_ = zarvo::ContentBrowserView::create(services_, false, false);
  controller->setBrowser(host_);
  size_t toasts = zarvo::Toast::liveToasts().size();
  controller->openURL(U("mailto:a@example.com"), kPageLoadReasonTyped);
  EXPECT_EQ(NewToastText(toasts), "");
  toasts = zarvo::Toast::liveToasts().size();
  controller->openURL(U("tel:123"), kPageLoadReasonTyped);
  EXPECT_EQ(NewToastText(toasts), "No application here opens tel:123.");
}

TEST_F(MainViewControllerTest, TwoMemoryWarningsWithinFiveSecondsAreAHeavyOne) {
  auto controller = Controller();
  int heavy = 0;
  Notification::addObserver(
      this, [&heavy](const sdk::Notification&) { ++heavy; }, ZARVO_kNotificationDidReceiveHeavyMemoryWarning);
  const double start = sdk::Clock::now();
  controller->didReceiveMemoryWarning();
  EXPECT_EQ(heavy, 0);
  sdk::Clock::setWallTime(start + 6);
  controller->didReceiveMemoryWarning();
  EXPECT_EQ(heavy, 0) << "six seconds apart";
  sdk::Clock::setWallTime(start + 11);
  controller->didReceiveMemoryWarning();
  EXPECT_EQ(heavy, 1) << "five seconds apart";
  Notification::removeObserver(this);
}

TEST_F(MainViewControllerTest, TheControllerFollowsTheForegroundTab) {
  LaunchedTabModel area(services_, root_);
  auto controller = Controller();
  ASSERT_NE(controller->view(), nullptr);
  std::vector<const void*> active;
  Notification::addObserver(
      this,
      [&active](const sdk::Notification& n) {
        std::shared_ptr<TabContentHost> host = n.object().object<TabContentHost>();
        active.push_back(host ? host->view().get() : nullptr);
      },
      ZARVO_kNotificationActiveBrowserChanged);

  area.addNewTab();
  std::shared_ptr<zarvo::ContentBrowserView> first = controller->browser();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->isForeground());
  EXPECT_EQ(first->delegate().get(), static_cast<zarvo::ContentBrowserDelegate*>(controller.get()));
  // The page lives in its tab, in the tab view that fills the browser container.
  const std::shared_ptr<Tab> firstTab = Tabs::instance()->foregroundTab();
  EXPECT_EQ(first->superview(), firstTab.get());
  EXPECT_EQ(Tabs::instance()->superview(), controller->mainView()->browserContainer().get());

  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  std::shared_ptr<zarvo::ContentBrowserView> second = controller->browser();
  ASSERT_NE(second, first);
  EXPECT_FALSE(first->isForeground());
  EXPECT_TRUE(second->isForeground());
  EXPECT_EQ(first->superview(), firstTab.get());
  EXPECT_TRUE(firstTab->isHidden());
  EXPECT_THAT(active, ElementsAre(first.get(), second.get()));
  Notification::removeObserver(this);

  // The funnel loads into the foreground tab.
  controller->omnibarOpenURL(sdk::URL::URLWithString("http://b.example/"));
  auto browser = std::dynamic_pointer_cast<TestWebBrowser>(second->browser());
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->calls.back(), "load http://b.example/ 10");

  // Every host gets the swipe view, which follows the foreground one; the page's browser
  // carries its two edge recognizers.
  std::shared_ptr<zarvo::VisualHistoryNavigationView> swipe = controller->visualHistoryNavigationView();
  ASSERT_NE(swipe, nullptr);
  for (const auto& host : {first, second})
    EXPECT_EQ(host->visualHistoryNavigation().get(), static_cast<zarvo::VisualHistoryNavigationGestures*>(swipe.get()));
  EXPECT_EQ(swipe->browser(), second);
  EXPECT_EQ(swipe->superview(), Tabs::instance().get());
  EXPECT_TRUE(swipe->isHidden());
  EXPECT_EQ(browser->visnavGestures().size(), 2u);
}

// The start page's pages reach the tab model through the controller: the foreground tab
// as the tab notifications carry it, whether a tab's present entry is the start page, the
// open tabs of both kinds, and a new tab for an address.
TEST_F(MainViewControllerTest, TheStartPagesPagesReachTheTabModelThroughTheController) {
  LaunchedTabModel area(services_, root_);
  auto controller = Controller();
  ASSERT_NE(controller->view(), nullptr);
  EXPECT_TRUE(controller->foregroundTab().isNull()) << "no tab yet";
  EXPECT_EQ(controller->numberOfTabs(), 0);

  area.addNewTab();
  const std::shared_ptr<Tab> startTab = Tabs::instance()->foregroundTab();
  // The page commits the start page's entry, as the web view does once it has loaded it.
  auto startBrowser = std::dynamic_pointer_cast<TestWebBrowser>(controller->browser()->browser());
  ASSERT_NE(startBrowser, nullptr);
  startBrowser->delegateDidAddToHistory(zarvo::urlWithStartPage(1), "Speed Dial", 0);
  const sdk::Value start = controller->foregroundTab();
  EXPECT_EQ(start.objectIdentity(), startTab.get());
  EXPECT_EQ(start.object<Tab>(), startTab) << "read back as the tab notifications are";

  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  auto browser = std::dynamic_pointer_cast<TestWebBrowser>(controller->browser()->browser());
  ASSERT_NE(browser, nullptr);
  browser->delegateDidStartLoading(U("http://a.example/"), kPageLoadReasonHandedOver);
  browser->delegateDidAddToHistory(U("http://a.example/"), "Page A", 0);
  const sdk::Value page = controller->foregroundTab();
  EXPECT_NE(page.objectIdentity(), start.objectIdentity());

  struct Case {
    const char* name;
    sdk::Value tab;
    bool startPage;
  };
  for (const Case& c : {Case{"the Speed Dial tab", start, true}, Case{"the web page's tab", page, false},
                        Case{"no tab", sdk::Value(), false}, Case{"not a tab", sdk::Value(int64_t(1)), false}}) {
    EXPECT_EQ(controller->tabShowsStartPage(c.tab), c.startPage) << c.name;
  }

  Tabs::instance()->addNewIncognitoTab();
  EXPECT_EQ(controller->numberOfTabs(), 3) << "private tabs count too";

  Tabs::instance()->setForegroundTab(Tabs::instance()->tabs()[1]);
  const size_t before = Tabs::instance()->tabs().size();
  controller->openURLInNewTabFromRect(U("http://b.example/"), sdk::CGRectMake(10, 20, 30, 40));
  ASSERT_EQ(Tabs::instance()->tabs().size(), before + 1);
  EXPECT_EQ(controller->numberOfTabs(), int64_t(before + 1));
  bool opened = false;
  for (const std::shared_ptr<Tab>& tab : Tabs::instance()->tabs()) {
    auto host = std::dynamic_pointer_cast<zarvo::ContentBrowserView>(tab->browser() ? tab->browser()->view() : nullptr);
    auto web = host ? std::dynamic_pointer_cast<TestWebBrowser>(host->browser()) : nullptr;
    if (web && std::find(web->calls.begin(), web->calls.end(), "load http://b.example/ 1") != web->calls.end())
      opened = true;
  }
  EXPECT_TRUE(opened) << "a new tab loads the address as a link";
}

// Two root controllers in one process: each root view has its own controller recompute
// its page's insets when the keyboard goes, and the root views the launch installs over
// each controller reach that controller's view alone.
TEST_F(MainViewControllerTest, TwoControllersEachUpdateOnlyTheirOwnView) {
  auto first = Controller();
  auto second = std::make_shared<MainViewController>(nullptr);
  ASSERT_NE(first->view(), nullptr);
  ASSERT_NE(second->view(), nullptr);
  auto firstHost = zarvo::ContentBrowserView::create(services_, false, false);
  auto secondHost = zarvo::ContentBrowserView::create(services_, false, false);
  first->setBrowser(firstHost);
  second->setBrowser(secondHost);
  const sdk::EdgeInsets stale = {1, 2, 3, 4};
  firstHost->setContentInset(stale);
  secondHost->setContentInset(stale);
  Notification::postNotification(sdk::kKeyboardDidHideNotification, sdk::Value());
  for (MainViewController* controller : {first.get(), second.get()}) {
    const sdk::EdgeInsets insets =
        controller->mainView()->insetsForLayout(controller->mainView()->titleBar()->layout(), false);
    ASSERT_NE(insets, stale);
    EXPECT_EQ(controller->browser()->contentInset(), insets) << (controller == first.get() ? "first" : "second");
  }

  auto secondRoot = std::make_shared<TestRootController>();
  secondRoot->controller = second;
  EXPECT_EQ(MainRootView(root_).view(), first->mainView());
  EXPECT_EQ(MainRootView(secondRoot).view(), second->mainView());
  MainRootView(secondRoot).setToolbarDisabled(true);
  EXPECT_TRUE(second->isToolbarDisabled());
  EXPECT_FALSE(first->isToolbarDisabled());

  const sdk::URL article = U("nuvex:/view/1");
  ASSERT_NE(TitleBar::layoutForURL(article), first->mainView()->titleBar()->layout());
  TabModelArea(services_, secondRoot).launchAreas().tabRootView->setTitleBarLayoutForURL(article);
  EXPECT_EQ(second->mainView()->titleBar()->layout(), TitleBar::layoutForURL(article));
  EXPECT_NE(first->mainView()->titleBar()->layout(), TitleBar::layoutForURL(article));
  firstHost->shutdown();
  secondHost->shutdown();
}

// Two root controllers in one process, each with a tab model over its own source: every
// host a tab model makes, for a new tab or for a link's, is wired to that model's
// controller alone, whichever controller was made last: the controller is its delegate,
// gives it its swipe view and puts its own "open in new tab" first in its context menu.
TEST_F(MainViewControllerTest, EachControllerWiresTheHostsOfItsOwnTabModel) {
  auto first = Controller();
  auto secondRoot = std::make_shared<TestRootController>();
  auto second = std::make_shared<MainViewController>(nullptr);
  secondRoot->controller = second;
  ASSERT_NE(first->view(), nullptr);
  ASSERT_NE(second->view(), nullptr);
  TabModelArea firstTabs(services_, root_);
  TabModelArea secondTabs(services_, secondRoot);
  auto newHost = [](const TabModelArea& tabs) {
    std::shared_ptr<TabContentHost> made = tabs.launchAreas().tabHosts->create(false, false);
    return std::static_pointer_cast<ContentBrowserTabHost>(made)->host();
  };
  auto linkHost = [this](const TabModelArea& tabs) {
    auto host = zarvo::ContentBrowserView::create(services_, false, false);
    tabs.launchAreas().specialLinks->addNewTabWithBrowser(host, true);
    return host;
  };
  const std::shared_ptr<MainViewController> owners[] = {first, second};
  const TabModelArea* models[] = {&firstTabs, &secondTabs};
  std::vector<std::shared_ptr<zarvo::ContentBrowserView>> hosts;
  for (int i = 0; i < 2; ++i) {
    for (const auto& host : {newHost(*models[i]), linkHost(*models[i])}) {
      SCOPED_TRACE(i == 0 ? "the first's" : "the second's");
      hosts.push_back(host);
      EXPECT_EQ(host->delegate(), std::static_pointer_cast<zarvo::ContentBrowserDelegate>(owners[i]));
      EXPECT_EQ(host->visualHistoryNavigation(), owners[i]->visualHistoryNavigationView());
      const auto& items = host->popupMenu()->items();
      ASSERT_FALSE(items.empty());
      EXPECT_EQ(items.front()->selector(), MainViewController::kActionOpenInNewTab);
      EXPECT_EQ(items.front()->target(), std::static_pointer_cast<sdk::Responder>(owners[i]));
      EXPECT_EQ(std::count_if(items.begin(), items.end(),
                              [](const auto& item) { return item->selector() == MainViewController::kActionOpenInNewTab; }),
                1);
    }
  }
  EXPECT_NE(first->visualHistoryNavigationView(), second->visualHistoryNavigationView());
  for (const auto& host : hosts) host->shutdown();
}

// The root view holds the title bar and, on the phone, the bottom bar: the title bar
// follows the foreground tab's page (layout, insets, title, the page's loaded
// notification), the bottom bar's buttons reach the controller.
TEST_F(MainViewControllerTest, TheTitleBarAndTheBottomBarFollowTheForegroundPage) {
  LaunchedTabModel area(services_, root_);
  auto controller = Controller();
  ASSERT_NE(controller->view(), nullptr);
  auto* view = dynamic_cast<MainView_iPhone*>(controller->mainView());
  ASSERT_NE(view, nullptr);
  const std::shared_ptr<TitleBar>& bar = view->titleBar();
  const std::shared_ptr<BottomBar>& toolbar = view->bottomBar();
  EXPECT_EQ(toolbar->toolbarDelegate().get(), static_cast<ToolbarDelegate*>(controller.get()));

  area.addNewTab();
  EXPECT_EQ(bar->layout(), TitleBar::startPageLayout());
  area.addNewTabWithURL("http://a.example/", false, kPageLoadReasonHandedOver, "", "");
  std::shared_ptr<Tab> tab = Tabs::instance()->foregroundTab();
  std::shared_ptr<zarvo::ContentBrowserView> host = controller->browser();
  EXPECT_EQ(host->superview(), tab.get());
  EXPECT_EQ(bar->activeBrowser(), tab->browser());
  auto browser = std::dynamic_pointer_cast<TestWebBrowser>(host->browser());
  ASSERT_NE(browser, nullptr);
  std::vector<const void*> loaded;
  Notification::addObserver(
      this, [&loaded](const sdk::Notification& n) { loaded.push_back(n.object().object<TabContentHost>().get()); },
      ZARVO_kNotificationPageDidLoad);
  browser->delegateDidStartLoading(U("http://a.example/"), kPageLoadReasonHandedOver);
  browser->delegateDidAddToHistory(U("http://a.example/"), "Page A", 0);
  browser->delegateDidFinishLoading(true, std::nullopt);
  sdk_test::advance(0.05);
  EXPECT_TRUE(loaded.empty()) << "the page's loaded notification comes a tenth of a second later";
  sdk_test::advance(0.1);
  EXPECT_THAT(loaded, ElementsAre(tab->browser().get()));
  Notification::removeObserver(this);

  EXPECT_EQ(bar->layout(), TitleBar::webPageLayout());
  EXPECT_EQ(bar->pageTitle()->text(), "Page A");
  const sdk::EdgeInsets insets = host->contentInset();
  EXPECT_EQ(insets.top, TitleBar::webPageLayout()->heightWhenMinimized(false, false, false));
  EXPECT_GT(insets.top, 0);
  EXPECT_EQ(insets.bottom, toolbar->frame().size.height);
  EXPECT_EQ(toolbar->frame().origin.y + toolbar->frame().size.height, view->bounds().size.height);

  // One page handed over without a way back to its application: no way back or forward;
  // the toolbar disabled disables every button.
  EXPECT_FALSE(toolbar->backButton()->isEnabled());
  EXPECT_FALSE(toolbar->forwardButton()->isEnabled());
  EXPECT_TRUE(toolbar->favoritesButton()->isEnabled());
  controller->setToolbarDisabled(true);
  for (auto* button :
       {&toolbar->backButton(), &toolbar->forwardButton(), &toolbar->favoritesButton(), &toolbar->tabsButton()})
    EXPECT_FALSE((*button)->isEnabled());
  controller->setToolbarDisabled(false);
  toolbar->didTapButton(toolbar->favoritesButton().get());
  EXPECT_TRUE(host->isStartPage()) << "Speed Dial opened in the tab";
}

// The phone's title bar comes back as the page scrolls up: at or above the top always,
// elsewhere while the page's end is not in view; the page's insets follow the bar.
TEST_F(MainViewControllerTest, ThePhonesTitleBarComesBackAsThePageScrollsUp) {
  auto view =
      std::make_shared<MainView_iPhone>(sdk::CGRectMake(0, 0, 320, 568), std::weak_ptr<TitleBarRoot>(), nullptr);
  view->titleBar()->setLayout(TitleBar::webPageLayout());
  host_ = zarvo::ContentBrowserView::create(services_, false, false);
  view->setBrowser(host_);
  auto page = std::make_shared<sdk::ScrollView>(sdk::CGRectMake(0, 0, 320, 568));
  page->setContentSize(sdk::CGSizeMake(320, 2000));
  struct Case {
    double y, dy;
    bool restored;
  } cases[] = {
      {0, -10, true},            // at the top
      {-30, -10, true},          // pulled beyond it
      {500, -10, true},          // in the middle, no finger on it
      {2000 - 568, -10, false},  // the end in view: a bounce at the bottom
      {500, 10, false},          // reading on
      {500, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << " " << c.dy);
    view->titleBar()->setMinimized(true);
    page->setContentOffset(sdk::CGPointMake(0, c.y));
    view->browserDidScroll(page.get(), sdk::CGPointMake(0, c.dy));
    EXPECT_EQ(!view->titleBar()->isMinimized(), c.restored);
    EXPECT_EQ(host_->contentInset(), view->insetsForLayout(TitleBar::webPageLayout(), !c.restored));
  }
  EXPECT_NE(view->insetsForLayout(TitleBar::webPageLayout(), true).top,
            view->insetsForLayout(TitleBar::webPageLayout(), false).top);

  // While the page forces a zoom on itself, the bars stay as they are.
  ScrollViewZarvo::setForcedZooming(page.get(), true);
  view->titleBar()->setMinimized(true);
  page->setContentOffset(sdk::CGPointMake(0, 0));
  view->browserDidScroll(page.get(), sdk::CGPointMake(0, -10));
  EXPECT_TRUE(view->titleBar()->isMinimized());
  ScrollViewZarvo::setForcedZooming(page.get(), false);
  view->browserDidScroll(page.get(), sdk::CGPointMake(0, -10));
  EXPECT_FALSE(view->titleBar()->isMinimized());
}

TEST_F(MainViewControllerTest, TheRootAreasControllerIsTheRootOfItsTitleBar) {
  MainRootArea root(nullptr, nullptr);
  auto controller =
      std::dynamic_pointer_cast<MainViewController>(root.makeRootViewController(sdk::UserInterfaceIdiom::Phone));
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->view(), nullptr);
  std::shared_ptr<TitleBar> bar = controller->mainView()->titleBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->root().get(), static_cast<TitleBarRoot*>(controller.get()));
  // Its address-field row asks the same root, through the bar.
  EXPECT_EQ(bar->textFieldHeader() ? bar->textFieldHeader()->root().get() : nullptr,
            static_cast<TitleBarRoot*>(controller.get()));
}

// Typed text against a program playing the search source, with a default engine or none.
class TypedTextTest : public search_test::SearchProgramTest {
 protected:
  void SetUp() override {
    SearchProgramTest::SetUp();
    if (HasFatalFailure()) return;
    SearchEngineProvider::resetForTesting();
    services_ = InstallFreshShell();
    scene_ = std::make_unique<sdk_test::TestScene>();
  }
  void TearDown() override {
    if (host_) host_->shutdown();
    host_ = nullptr;
    Tabs::resetInstance();
    scene_.reset();
    SearchEngineProvider::resetForTesting();
    SearchProgramTest::TearDown();
  }

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<FakeContentServices> services_;
  std::shared_ptr<zarvo::ContentBrowserView> host_;
};

TEST_F(TypedTextTest, TypedTextOpensAURLOrSearchesAndScriptNeverRuns) {
  struct Case {
    const char* text;
    bool engine;
    bool incognito;
    const char* searched;   // what the program was asked, "" for nothing
    const char* opened;     // "" for nothing
    const char* told = "";  // the toast's text, "" for none
  } cases[] = {
      {"example.com/a", true, false, "", "load http://example.com/a 10"},
      {"two words", true, false, "85: 1 10 1 null \"two words\"", "load http://search.example/?n=1 10"},
      {"two words", true, true, "85: 1 10 0 null \"two words\"", "load http://search.example/?n=1 10"},
      {"file:///etc/passwd", true, false, "85: 1 10 1 null \"file:///etc/passwd\"",
       "load http://search.example/?n=1 10"},
      {"javascript:alert(1)", true, false, "85: 1 10 1 null \"javascript:alert(1)\"",
       "load http://search.example/?n=1 10"},
      {"zarvo:startpage", true, false, "85: 1 10 1 null \"zarvo:startpage\"", "load http://search.example/?n=1 10"},
      // A search the program leaves unanswered opens nothing.
      {"unanswered words", true, false, "85: 1 10 1 null \"unanswered words\"", ""},
      {"example.com/a", false, false, "", "load http://example.com/a 10"},
      {"two words", false, false, "", ""},
      // Without an engine to search for them, addresses the browser does not open are
      // refused with their reason.
      {"javascript:alert(1)", false, false, "", "", "Scripts typed as an address are not run."},
      {"file:///etc/passwd", false, false, "", "", "Local files are not opened here, only saved pages."},
      // Whatever the engine, these are addresses, and not ones that open.
      {"xn--a.com", true, false, "", "", "xn--a.com is not a valid host name, so the address is not opened."},
      {"example.com/%00", true, false, "", "", "An address holding a null character is not opened."},
      {"foo:bar", true, false, "", "", "No application here opens foo:bar."},
      // A scheme in another letter case is the same scheme: searched for with an engine,
      // refused without one.
      {"JaVaScRiPt:alert(1)", true, false, "85: 1 10 1 null \"JaVaScRiPt:alert(1)\"",
       "load http://search.example/?n=1 10"},
      {"JaVaScRiPt:alert(1)", false, false, "", "", "Scripts typed as an address are not run."},
      // The news feed's addresses are no pages a person types: refused, engine or not.
      {"nuvex:x", true, false, "", "", "No application here opens nuvex:x."},
      {"nuvex:x", false, false, "", "", "No application here opens nuvex:x."},
  };
  UseShippedStrings();
  search_test::gEngines = {{1, {"Finder", "http://search.example/?q=%s", ""}}};
  for (const Case& c : cases) {
    SearchEngineProvider::resetForTesting();
    search_test::gDefault = c.engine ? 1 : -1;
    int searches = 0;
    search_test::gSearch = [&searches](int32_t, const std::string& query) -> search_test::Search {
      if (query == "unanswered words") return {};
      return {1, "http://search.example/?n=" + std::to_string(++searches), ""};
    };
    SearchEngineProvider::instance();
    Run(search_test::kLoaded, {1});
    Run(search_test::kAdded, {1, -1});
    Run(search_test::kChangedDefault, {-1, search_test::gDefault});
    search_test::gEchoes.clear();

    auto controller = std::make_shared<MainViewController>(nullptr);
    host_ = zarvo::ContentBrowserView::create(services_, c.incognito, false);
    controller->setBrowser(host_);
    const size_t toasts = zarvo::Toast::liveToasts().size();
    controller->omnibarSearch(c.text);
    EXPECT_EQ(NewToastText(toasts), c.told) << c.text;
    std::string opened;
    if (auto browser = std::dynamic_pointer_cast<TestWebBrowser>(host_->browser())) {
      for (const std::string& call : browser->calls)
        if (call.rfind("load ", 0) == 0) opened = call;
    }
    EXPECT_EQ(opened, c.opened) << c.text;
    if (*c.searched) {
      EXPECT_THAT(search_test::gEchoes, ElementsAre(c.searched)) << c.text;
    } else {
      EXPECT_TRUE(search_test::gEchoes.empty()) << c.text;
    }
    host_->shutdown();
    host_ = nullptr;
  }
}

}  // namespace
