#include "tests/app_wiring/app_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/launch/app_launch.h"
#include "app/root/main_view.h"
#include "news/engine/news_flow_service.h"
#include "news/view/news_view.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/host/pellix_runtime.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/security/keychain.h"
#include "sdk/uikit/frame_clock.h"
#include "sdk/uikit/testing/alerts.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/event_window.h"
#include "services/shell/settings.h"
#include "services/threads/chromium_thread.h"
#include "stores/history_db/history_db.h"
#include "stores/mobile_favorites/favorites_impl.h"
#include "tabs/tab.h"
#include "tabs/tabs.h"
#include "titlebar/rows/title_bar_root.h"
#include "titlebar/title_bar_layout.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "vesk/connection/quor_connection.h"

namespace app_test {

bool PumpUntil(const std::function<bool()>& done, int frames) {
  for (int i = 0; i < frames; i++) {
    if (done()) return true;
    sdk::RunLoop::main().runUntil(sdk::Clock::now() + sdk_test::kFrameTick);
  }
  return done();
}

bool PumpUntilAtRest() {
  // What the last step queued (a touch's action, a layout) starts its motion on a later turn.
  sdk::RunLoop::main().runUntil(sdk::Clock::now() + sdk_test::kFrameTick);
  return PumpUntil([] { return sdk::FrameClock::shared().isAtRest(); });
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// ---- The application ----

void AppTest::SetUp() {
  nvx_test::TempHomeTest::SetUp();
  sdk::Keychain::resetShared();
  sdk::UserDefaults::resetStandard();
}

void AppTest::TearDown() {
  StopApp();
  // The history store is the process's, opened in the home of the test that first asked
  // for it: the next test opens its own.
  HistoryDB::resetSharedForTesting();
  if (refusingSocket_ >= 0) close(refusingSocket_);
  refusingSocket_ = -1;
  scene_.reset();
  EventWindow::setInstance(nullptr);
  sdk::UserDefaults::resetStandard();
  sdk::Keychain::resetShared();
  nvx_test::TempHomeTest::TearDown();
}

void AppTest::CopyFromBuildBundle(std::initializer_list<const char*> names) {
  for (const char* name : names)
    std::filesystem::copy(std::string(ZARVO_BUNDLE_DIR) + "/" + name, bundle() + "/" + name,
                          std::filesystem::copy_options::recursive);
}

void AppTest::StartApp() {
  sdk::LaunchOptions options;
  options.idiom = idiom_;
  options.screenSize = idiom_ == sdk::UserInterfaceIdiom::Pad ? sdk::CGSize{768, 1024} : sdk::CGSize{kWidth, kHeight};
  options.screenScale = 1;
  options.canOpenURLSchemes = canOpenURLSchemes_;
  // The key window is the application's event window, as the launch makes it, so that what
  // looks at touches before the views do (an open Speed Dial folder's closing touch) sees them.
  scene_ =
      std::make_unique<sdk_test::TestScene>(options, nullptr, sdk_test::SceneTime::Real, [](const sdk::CGRect& frame) {
        auto window = std::make_shared<EventWindow>(frame);
        EventWindow::setInstance(window);
        return window;
      });
  // The stores the pages reach (the browsing history) post to the main thread's loop.
  ChromiumThread::setupUIThread();
  // The title bar's layouts and rows are the process's: made anew for this device.
  ResetTitleBarLayoutsForTesting();
  zarvo::ZarvoMenu::resetForTesting();
  Tabs::resetInstance();
  contentServices_ = std::make_shared<AppContentServices>(webViewBrowsers_);
  if (withSpeedDial_) speedDial_ = std::make_shared<SpeedDialPage>();
  const std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  if (withNews_ && defaults->stringForKey(kNewsAPIHostKey).empty()) {
    refusingSocket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(refusingSocket_, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(refusingSocket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    for (const char* key : {kNewsAPIHostKey, kNewsAssetHostKey, kNewsAdHostKey}) defaults->setString(host, key);
  }
  if (withNews_) news_ = std::make_shared<NewsViewArea>();
  root_ = std::make_shared<MainRootArea>(nullptr, contentServices_, speedDial_, news_);
  area_ = std::make_unique<TabModelArea>(contentServices_, root_);
  LaunchAreas launch = area_->launchAreas();
  launch.rootView = std::make_shared<MainRootView>(root_);
  launch.webViewBrowsers = webViewBrowsers_;
  AppLaunch::installAreas(launch);
  controller_ = std::dynamic_pointer_cast<MainViewController>(root_->makeRootViewController(idiom_));
  ASSERT_NE(controller_, nullptr);
  scene_->window()->setRootViewController(controller_);
  sdk_test::runUntilIdle();
}

void AppTest::StopApp() {
  if (!controller_) return;
  while (sdk_test::AlertProbe alert = sdk_test::alerts()) alert.sheet()->dismissWithClickedButtonIndex(0, false);
  std::weak_ptr<MainViewController> controller = controller_;
  // A news view left alive keeps its engine asking the service of this test's home.
  std::weak_ptr<NewsView> newsView = news_ ? news_->view() : nullptr;
  std::vector<std::weak_ptr<TabContentHost>> hosts;
  for (const std::shared_ptr<Tab>& tab : Tabs::instance()->tabs()) {
    hosts.push_back(tab->browser());
    if (tab->browser()) tab->browser()->shutdown();
  }
  Tabs::resetInstance();
  zarvo::ZarvoMenu::resetForTesting();
  AppLaunch::installAreas({});
  // The title bar's process-wide rows (the tablet's address row among them) go with it.
  ResetTitleBarLayoutsForTesting();
  scene_->window()->setRootViewController(nullptr);
  controller_.reset();
  root_.reset();
  area_.reset();
  contentServices_.reset();
  speedDial_.reset();
  news_.reset();
  sdk_test::runUntilIdle();
  // The favorites' tree is the process's and mirrors the stores of this test's home.
  FavoritesImpl::ResetInstanceForTesting();

  // What the application left on the main queue (a toast that left the window is let go
  // a moment later) may hold its views until it has run.
  auto gone = [&] {
    return controller.expired() && newsView.expired() &&
           std::all_of(hosts.begin(), hosts.end(), [](const auto& host) { return host.expired(); });
  };
  PumpUntil(gone, 120);

  EXPECT_TRUE(controller.expired()) << "something still holds the root controller after the application ended";
  EXPECT_TRUE(newsView.expired()) << "something still holds the news view after the application ended";
  const size_t held = std::count_if(hosts.begin(), hosts.end(), [](const auto& host) { return !host.expired(); });
  EXPECT_EQ(held, 0u) << "something still holds content hosts of the application's tabs after it ended";
}

// ---- The Vesk mode ----

void VeskAppTest::TearDown() {
  StopRuntime();
  AppTest::TearDown();
}

void VeskAppTest::StartRuntime(const std::string& clientSettings) {
  CopyFromBuildBundle({"ui.dat", "elements.png", "skin", "en.lproj"});
  WriteFile(bundle() + "/prepellix.ini", clientSettings);
  PellixRuntime::setProgramLogObserver([this](const std::string& line) { program_.push_back(line); });
  runtimeStarted_ = true;
  ASSERT_EQ(AppLaunch::installTables(), NVX_OK) << "the runtime of an earlier test is still running";
  ASSERT_EQ(PellixRuntime::setup(), NVX_OK);
  // As the application delegate does once the runtime runs: the history store, whose
  // suggestions the program asks, on the main thread's message loop.
  ChromiumThread::setupUIThread();
  HistoryDB::setup();
  Settings::setInteger(CompressionModeVesk, kSettingsCompressionMode);
}

void VeskAppTest::StopRuntime() {
  StopApp();
  if (!runtimeStarted_) return;
  runtimeStarted_ = false;
  std::weak_ptr<PellixRuntime> runtime = PellixRuntime::get();
  PellixRuntime::shutdown();
  if (NvxGlobals_get()->session) QuorConnection_release(QuorConnection_getShared());
  PellixRuntime::setProgramLogObserver({});
  zarvo::BrowserManager::shared()->setVarkMode(false);
  EXPECT_TRUE(runtime.expired()) << "something still holds the runtime after the application and the runtime ended";
}

bool VeskAppTest::Logged(const std::string& text) const {
  return std::any_of(program_.begin(), program_.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

}  // namespace app_test
