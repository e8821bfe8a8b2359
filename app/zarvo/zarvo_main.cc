// zarvo: the browser. It takes "-cleanapp" off the command line (wiping the settings and
// the application's folders at launch) and "--show NAME" (once launched, it opens what
// NAME names as a person would: an unknown name ends it with status 2) and "--open URL"
// (once launched, the foreground tab opens URL as if typed), then runs the application with its delegate
// over the sdk's application main: the desktop window, or headless with --headless (and
// --screenshot FILE to draw the screen into a PNG and end), with the home and the bundle
// given by --home and --bundle (by default the build's bundle). Each launch stage is
// logged on standard error. Without a display (WebKit needs one, headless too) it ends
// with status 1; SIGINT and SIGTERM end it as the system's termination would, the
// session kept.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/delegate/app_areas.h"
#include "app/delegate/app_delegate.h"
#include "app/delegate/clean_app.h"
#include "app/delegate/launch_runtime.h"
#include "app/launch/app_launch.h"
#include "app/news/news_view_area.h"
#include "app/root/launch_open.h"
#include "app/root/launch_show.h"
#include "app/root/main_root_area.h"
#include "app/root/main_view.h"
#include "app/tabs/session_area.h"
#include "app/tabs/tab_model_area.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/base/at_exit.h"
#include "sdk/uikit/application_main.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/gtk/desktop_window.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "titlebar/addressfield/search_engine.h"

namespace {

// Web pages are shown over WebKit, which needs a display, headless too: without one
// zarvo says so and ends with status 1 rather than show blank pages.
bool StartWebPages() {
  std::string error;
  if (!sdk::WebKitEngine::install(&error)) {
    std::fprintf(stderr, "zarvo: web pages cannot be shown: %s\n", error.c_str());
    return false;
  }
  // The web process starts up once the first screen is drawn, rather than when the first
  // page asks for it: started earlier, its start-up takes the processor from the launch.
  sdk::PerformAfterFirstScreen([] { sdk::WebKitEngine::startWebProcess(); });
  return true;
}

// The line --help opens with, under the usage line.
constexpr char kWhatZarvoIs[] =
    "zarvo is the Zarvo web browser, which shows pages laid out by a page server (the Vesk mode), fetched\n"
    "through a compressing proxy (Kesto) or loaded directly (Normal), in a desktop window or headless.";

// Whether the command line asks for the options (before a "--").
bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; i++)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  return false;
}

}  // namespace

// SIGINT and SIGTERM end the application cleanly, heard by the main loop: every thread
// keeps them blocked, from before the libraries' initializers (WebKit's start a thread).
__attribute__((section(".preinit_array"), used)) static auto* const kBlockSignals = &sdk::BlockTerminationSignalsAtLoad;

int main(int argc, char** argv) {
  // Lives until main returns; termination also runs its callbacks early.
  base::AtExitManager exitManager;
  StripCleanAppArgument(&argc, &argv);
  std::string showError;
  if (!StripShowArgument(&argc, &argv, &showError)) {
    std::fprintf(stderr, "zarvo: %s\n%s", showError.c_str(), LaunchShowUsage().c_str());
    return 2;
  }
  std::string openError;
  if (!StripOpenArgument(&argc, &argv, &openError)) {
    std::fprintf(stderr, "zarvo: %s\n%s", openError.c_str(), LaunchOpenUsage().c_str());
    return 2;
  }
  sdk::gtk::InstallGtkDesktopWindow();
  std::shared_ptr<AppDelegate> delegate;
  int status = sdk::ApplicationMain(argc, argv, [&delegate] {
    if (!StartWebPages()) return std::shared_ptr<AppDelegate>();
    // What a tab cannot open as an address it searches with the default engine.
    zarvo::BrowserManager::WebViewBrowserFactory tabBrowsers =
        zarvo::WebViewWithJS::browserFactory([](const std::string& query, bool incognito) {
          std::shared_ptr<SearchEngine> engine = SearchEngineProvider::instance()->defaultEngine();
          return engine ? engine->urlForQuery(query, incognito) : sdk::URL();
        });
    // Every tab's content host is made with the one set of content services; its web pages
    // are shown by the tab browser the registry also makes.
    auto contentServices = std::make_shared<AppContentServices>(tabBrowsers);
    auto session = std::make_shared<SessionRestoreArea>();
    auto speedDial = std::make_shared<SpeedDialPage>();
    auto news = std::make_shared<NewsViewArea>();
    // The root controller is made by the delegate once the application has finished
    // launching; the root views installed now reach it through its area.
    auto root = std::make_shared<MainRootArea>(session, contentServices, speedDial, news);
    auto tabs = std::make_shared<TabModelArea>(contentServices, root);
    AppAreas areas = AppAreas::standIns(tabs, session);
    areas.speedDial = speedDial;
    areas.news = news;
    areas.root = root;
    auto runtime = std::make_shared<ProgramRuntime>();
    LaunchAreas launch = tabs->launchAreas();
    launch.rootView = std::make_shared<MainRootView>(root);
    launch.webViewBrowsers = tabBrowsers;
    launch.hiddenBrowsers = zarvo::WebViewWithJS::hiddenBrowserFactory();
    // The program's raw requests go out with the news view's copy of the browser's agent.
    launch.rawRequestsUserAgent = NewsViewArea::userAgentSource(news);
    launch.firstRunCounters = AppDelegate::firstRunCounterHooks(areas.reports, runtime);
    AppLaunch::installAreas(launch);
    delegate = std::make_shared<AppDelegate>(std::move(areas), runtime);
    // Queued now, run by the main loop once the launch is through.
    ScheduleLaunchShow(root);
    ScheduleLaunchOpen(root);
    return delegate;
  }, kWhatZarvoIs);
  // The sdk's application main has listed its options; these are the browser's own.
  if (AsksForHelp(argc, argv))
    std::fputs(("The browser's own:\n"
                "  -cleanapp                wipe the settings and the application's folders at launch\n" +
                LaunchOpenUsage() + LaunchShowUsage())
                   .c_str(),
               stdout);
  // Settings that could not be kept are a failed run, whatever was shown.
  if (delegate && !delegate->terminationFailure().empty()) {
    std::fprintf(stderr, "zarvo: %s\n", delegate->terminationFailure().c_str());
    if (status == 0) status = 1;
  }
  // The application has terminated (its delegate saved what it keeps and ran the exit
  // callbacks). The stores' threads run until the process ends: ending it here keeps the
  // process's static objects from being destroyed under them.
  std::fflush(nullptr);
  std::_Exit(status);
}
