// What the page server asks of the running application in the Vesk mode, and the clear
// menu before any Vesk page: the root controller the launch makes for a phone, the real
// tab model, the bundle's program on the real runtime and a test page server.
//
// A page's record that asks to open a web address opens it in a new foreground tab; one
// that asks to open another kind of address asks the user first, hands it to the
// application that opens it after a yes, and says so when none does. A network that
// answers with its login page has that page offered in a new tab. Clearing the cookies
// from the clear menu before any Vesk page was made still has the runtime reset the page
// server's cookies.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "app/launch/app_launch.h"
#include "app/root/main_root_area.h"
#include "app/root/main_view.h"
#include "app/settings/clear_menu.h"
#include "app/tabs/tab_model_area.h"
#include "browser/model/browser_manager.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/host/pellix_runtime.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/security/keychain.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/page_load_reason.h"
#include "services/shell/settings.h"
#include "services/threads/chromium_thread.h"
#include "tabs/tab.h"
#include "tabs/tabs.h"
#include "titlebar/addressheader/omni_field_header.h"
#include "titlebar/rows/title_bar_root.h"
#include "toolkit/menus/main_menu.h"
#include "toolkit/menus/menu_cell.h"
#include "toolkit/menus/zarvo_menu.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/vark/vark_test_writer.h"

namespace {

constexpr char kSiteURL[] = "http://sample.zarvo/";
constexpr char kPageURL[] = "http://sample.zarvo/index.html";

// Runs the main loop a frame at a time until `done`, a minute at most (pages come over
// real sockets on a machine that may be busy).
bool PumpUntil(const std::function<bool()>& done, int frames = 3600) {
  for (int i = 0; i < frames; i++) {
    if (done()) return true;
    sdk::RunLoop::main().runUntil(sdk::Clock::now() + sdk_test::kFrameTick);
  }
  return done();
}

// A page of a title and a line of text, with the records given.
std::string Page(const vark_test::Bytes& records = {}) {
  vark_test::Header header;
  header.stamp = 1;
  vark_test::Bytes bytes =
      vark_test::Document(records, vark_test::Join({vark_test::HeaderNode(header), vark_test::T(16, 4, 4, "a page")}));
  return std::string(bytes.begin(), bytes.end());
}

// A page whose record asks the browser to open the URL instead.
std::string PageOpening(const std::string& url) {
  return Page(vark_test::Record('p', vark_test::Writer().text(url).bytes()));
}

std::string Localized(const char* key) { return NvxLocalization_getString(key, -1); }

// The application in the Vesk mode as the launch makes it for a phone, with its program
// running and the page server of the test as its server; other applications open "geo:"
// addresses. The runtime, its home and the page server are the test program's, made once:
// the runtime is the process's and keeps what the program's views hold of it until it ends.
// Each test makes its own application on them.
class AppRequestsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-bundle-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    bundle_ = new std::string(pattern);
    ASSERT_FALSE(sdk::AppHome::setupTemporary(*bundle_).empty());
    sdk::Keychain::resetShared();
    sdk::UserDefaults::resetStandard();
    server_ = new test_page_server::TestPageServer;
    ASSERT_TRUE(server_->ok());
    for (const char* name : {"ui.dat", "elements.png", "skin", "en.lproj"})
      std::filesystem::copy(std::string(ZARVO_BUNDLE_DIR) + "/" + name, *bundle_ + "/" + name,
                            std::filesystem::copy_options::recursive);
    std::ofstream(*bundle_ + "/prepellix.ini", std::ios::binary) << server_->plainClientSettings();
    ASSERT_EQ(AppLaunch::installTables(), NVX_OK);
    ASSERT_EQ(PellixRuntime::setup(), NVX_OK);
  }

  static void TearDownTestSuite() {
    PellixRuntime::shutdown();
    if (NvxGlobals_get()->session) QuorConnection_release(QuorConnection_getShared());
    zarvo::BrowserManager::shared()->setVarkMode(false);
    delete server_;
    server_ = nullptr;
    sdk::UserDefaults::resetStandard();
    sdk::Keychain::resetShared();
    if (bundle_) {
      std::error_code ec;
      std::filesystem::remove_all(*bundle_, ec);
      delete bundle_;
      bundle_ = nullptr;
    }
  }

  void SetUp() override {
    ASSERT_NE(PellixRuntime::get(), nullptr) << "the runtime did not start";
    Settings::setInteger(CompressionModeVesk, kSettingsCompressionMode);
    sdk::LaunchOptions options;
    options.screenSize = {320, 568};
    options.screenScale = 1;
    options.canOpenURLSchemes = {"geo"};
    scene_ = std::make_unique<sdk_test::TestScene>(options);
    // Pages come over real sockets: time has to run.
    sdk::Clock::useRealTime();
    ChromiumThread::setupUIThread();
    OmniFieldHeader::resetForTesting();
    zarvo::ZarvoMenu::resetForTesting();
    zarvo::MainMenu::resetForTesting();
    Tabs::resetInstance();
    contentServices_ = std::make_shared<AppContentServices>();
    area_ = std::make_unique<TabModelArea>(contentServices_);
    root_ = std::make_unique<MainRootArea>(nullptr, contentServices_);
    LaunchAreas launch = area_->launchAreas();
    launch.rootView = std::make_shared<MainRootView>();
    AppLaunch::installAreas(launch);
    controller_ =
        std::dynamic_pointer_cast<MainViewController>(root_->makeRootViewController(sdk::UserInterfaceIdiom::Phone));
    ASSERT_NE(controller_, nullptr);
    scene_->window()->setRootViewController(controller_);
    sdk_test::runUntilIdle();
  }

  void TearDown() override {
    while (sdk_test::AlertProbe alert = sdk_test::alerts()) alert.sheet()->dismissWithClickedButtonIndex(0, false);
    if (controller_) {
      for (const std::shared_ptr<Tab>& tab : Tabs::instance()->tabs())
        if (tab->browser()) tab->browser()->shutdown();
      Tabs::resetInstance();
      zarvo::ZarvoMenu::resetForTesting();
      zarvo::MainMenu::resetForTesting();
      zarvo::MainMenu::setCommands({});
      TitleBarRoot::install(nullptr);
      AppLaunch::installAreas({});
      scene_->window()->setRootViewController(nullptr);
      controller_.reset();
      root_.reset();
      area_.reset();
      contentServices_.reset();
      sdk_test::runUntilIdle();
      OmniFieldHeader::resetForTesting();
    }
    scene_.reset();
  }

  // The page server answers the addresses of the sample site with `first` and every other
  // address with a plain page.
  void Serve(const std::string& first) {
    server_->setHandler([first](test_page_server::Session& session, const test_page_server::Request& request) {
      const test_page_server::DecodedParameter* url = request.find(QUOR_PARAM_URL);
      bool isFirst = url && url->bytes.rfind(kSiteURL, 0) == 0;
      session.respond(request.channel, isFirst ? first : Page());
    });
  }

  // The URLs the tabs loaded last, in the tabs' order.
  static std::vector<std::string> TabURLs() {
    std::vector<std::string> urls;
    for (const std::shared_ptr<Tab>& tab : Tabs::instance()->tabs()) {
      auto host =
          tab->browser() ? std::dynamic_pointer_cast<zarvo::ContentBrowserView>(tab->browser()->view()) : nullptr;
      urls.push_back(host ? host->lastURL().absoluteString() : std::string());
    }
    return urls;
  }

  // The question shown last, when it names the URL.
  static bool AskedAbout(const std::string& url) {
    sdk_test::AlertProbe alert = sdk_test::alerts();
    auto* view = alert ? dynamic_cast<sdk::AlertView*>(alert.sheet()) : nullptr;
    return view && view->message().find(url) != std::string::npos;
  }

  static std::string* bundle_;
  static test_page_server::TestPageServer* server_;
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<AppContentServices> contentServices_;
  std::unique_ptr<TabModelArea> area_;
  std::unique_ptr<MainRootArea> root_;
  std::shared_ptr<MainViewController> controller_;
};

std::string* AppRequestsTest::bundle_ = nullptr;
test_page_server::TestPageServer* AppRequestsTest::server_ = nullptr;

// The Vesk mode's part of clearing the browsers' data is there from launch, not from the
// first Vesk page (the program's first test: no Vesk page was made before it).
TEST_F(AppRequestsTest, ClearingCookiesBeforeAnyVeskPageResetsThePageServersCookies) {
  ASSERT_TRUE(Tabs::instance()->tabs().empty()) << "no page was made";
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  ASSERT_TRUE(runtime && runtime->vm());
  ASSERT_EQ(runtime->vm()->base.varkInfo.clearCookies, 0);

  auto page = std::make_shared<zarvo::ClearMenu>();
  auto* row = dynamic_cast<zarvo::ActionMenuCell*>(page->cellAt(sdk::IndexPath{0, 2}));
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->textLabel()->text(), Localized("IDS_SETTINGS_CLEAR_COOKIES_AND_DATA_BUTTON"));
  row->didSelect();
  ASSERT_TRUE(sdk_test::alerts().tapButton(0)) << "the yes button";
  sdk_test::runUntilIdle();
  EXPECT_EQ(runtime->vm()->base.varkInfo.clearCookies, 1);
}

TEST_F(AppRequestsTest, APagesRecordOpensItsWebAddressInANewForegroundTab) {
  const std::string next = "http://next.zarvo/page";
  Serve(PageOpening(next));
  area_->addNewTabWithURL(kPageURL, false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([] { return Tabs::instance()->tabs().size() == 2; }))
      << "no tab took the page's address; tabs: " << Tabs::instance()->tabs().size();
  EXPECT_EQ(TabURLs(), (std::vector<std::string>{kPageURL, next}));
  ASSERT_NE(controller_->browser(), nullptr);
  EXPECT_TRUE(PumpUntil([&] { return !controller_->browser()->isLoading(); })) << "the new tab's page did not load";
  EXPECT_EQ(controller_->browser()->lastURL().absoluteString(), next) << "the new tab is in the foreground";
  EXPECT_FALSE(sdk_test::alerts()) << "a web address is not asked about";
  EXPECT_TRUE(sdk::Application::shared()->openedURLs().empty());
}

// Another kind of address leaves the browser only after the user's yes; an address that
// no application opens is then reported.
TEST_F(AppRequestsTest, APagesRecordOfAnotherKindOfAddressIsAskedAboutFirst) {
  const std::string place = "geo:59.91,10.75";
  Serve(PageOpening(place));
  area_->addNewTabWithURL(kPageURL, false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([&] { return AskedAbout(place); })) << "the user was not asked";
  sdk_test::AlertProbe question = sdk_test::alerts();
  EXPECT_EQ(question.title(), Localized("IDS_CONFIRM_ACTION_QUESTION"));
  EXPECT_EQ(question.buttonTitles(),
            (std::vector<std::string>{Localized("IDS_CANCEL_BUTTON"), Localized("IDS_CONTINUE_BUTTON")}));
  ASSERT_TRUE(question.tapButton(Localized("IDS_CANCEL_BUTTON")));
  PumpUntil([] { return !sdk_test::alerts(); }, 60);
  EXPECT_FALSE(sdk_test::alerts());
  EXPECT_TRUE(sdk::Application::shared()->openedURLs().empty()) << "nothing leaves before a yes";

  // Another page of the site with the same record: this time the user agrees.
  area_->addNewTabWithURL(std::string(kSiteURL) + "second", false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([&] { return AskedAbout(place); })) << "not asked the second time";
  ASSERT_TRUE(sdk_test::alerts().tapButton(Localized("IDS_CONTINUE_BUTTON")));
  ASSERT_TRUE(PumpUntil([] { return !sdk::Application::shared()->openedURLs().empty(); }));
  EXPECT_EQ(sdk::Application::shared()->openedURLs(), std::vector<std::string>{place});
  EXPECT_FALSE(sdk_test::alerts());

  // An address no application here opens: after the yes, an alert names it.
  const std::string market = "market:details?id=zarvo";
  Serve(PageOpening(market));
  area_->addNewTabWithURL(std::string(kSiteURL) + "third", false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([&] { return AskedAbout(market); }));
  ASSERT_TRUE(sdk_test::alerts().tapButton(Localized("IDS_CONTINUE_BUTTON")));
  ASSERT_TRUE(PumpUntil([] {
    sdk_test::AlertProbe alert = sdk_test::alerts();
    return alert && alert.title() == Localized("IDS_NOT_SUPPORTED_TITLE");
  })) << "nothing said the address cannot be opened";
  EXPECT_TRUE(AskedAbout(market)) << "the alert names the address";
  EXPECT_EQ(sdk_test::alerts().buttonTitles(), std::vector<std::string>{Localized("IDS_OK_BUTTON")});
  EXPECT_EQ(sdk::Application::shared()->openedURLs(), std::vector<std::string>{place});
  EXPECT_EQ(Tabs::instance()->tabs().size(), 3u) << "no tab opened for them";
}

TEST_F(AppRequestsTest, ANetworksLoginPageIsOfferedInANewTab) {
  const std::string login = "http://login.portal.zarvo/";
  server_->setHandler([login](test_page_server::Session& session, const test_page_server::Request&) {
    session.raw("HTTP/1.1 403 Forbidden\r\n\r\n" + login + " please log in");
    session.disconnect();
  });
  area_->addNewTabWithURL(kPageURL, false, kPageLoadReasonTyped, "", "");
  ASSERT_TRUE(PumpUntil([] { return Tabs::instance()->tabs().size() == 2; })) << "the login page was not offered";
  EXPECT_EQ(TabURLs(), (std::vector<std::string>{kPageURL, login}));
}

}  // namespace
