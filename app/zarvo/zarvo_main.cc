// zarvo: the browser. It takes "-cleanapp" off the command line (wiping the settings and
// the application's folders at launch) and "--show NAME" (once launched, it opens what
// NAME names as a person would: an unknown name ends it with status 2) and "--open URL"
// (once launched, the foreground tab opens URL as if typed), then runs the application with its delegate
// over the sdk's application main: the desktop window, or headless with --headless (and
// --screenshot FILE to draw the screen into a PNG and end), with the home and the bundle
// given by --home and --bundle (by default the build's bundle). One zarvo runs on a home
// at a time: a launch on a home another holds ends at once with status 1, naming it. Each
// launch stage is logged on standard error. Without a display (WebKit needs one, headless too) it ends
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
#include "app/launch/home_lock.h"
#include "app/news/news_view_area.h"
#include "app/root/launch_open.h"
#include "app/root/launch_show.h"
#include "app/root/main_root_area.h"
#include "app/root/main_view.h"
#include "app/tabs/session_area.h"
#include "app/tabs/tab_model_area.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/base/at_exit.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/log.h"
#include "sdk/network/http_url_protocol.h"
#include "sdk/uikit/application_main.h"
#include "sdk/uikit/first_screen.h"
#include "sdk/uikit/gtk/desktop_window.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "services/url/url_zarvo.h"
#include "titlebar/addressfield/search_engine.h"

namespace {

// Web pages are shown over WebKit, which needs a display, headless too: without one
// zarvo says so and ends with status 1 rather than show blank pages.
bool StartWebPages() {
  std::string error;
  if (!sdk::WebKitEngine::install(zarvo::OwnSchemes(), &error)) {
    std::fprintf(stderr, "zarvo: web pages cannot be shown: %s\n", error.c_str());
    return false;
  }
  // The web process and libcurl (on the loading thread) start up once the first screen is
  // drawn, rather than when the first page asks for them: started earlier, their start-up
  // takes the processor from the launch; later, the first page waits for both.
  sdk::PerformAfterFirstScreen([] {
    sdk::WebKitEngine::startWebProcess();
    sdk::WarmHTTPLoading();
  });
  return true;
}

// One zarvo per home: false, having said so, when another holds the home.
bool TakeHome(std::unique_ptr<HomeLock>* lock) {
  *lock = std::make_unique<HomeLock>(sdk::AppHome::home());
  switch ((*lock)->state()) {
    case HomeLock::State::kHeld: return true;
    case HomeLock::State::kInUse: {
      const std::string other = (*lock)->holder() > 0 ? "process " + std::to_string((*lock)->holder())
                                                      : "a process whose number is not known";
      std::fprintf(stderr,
                   "zarvo: the home %s is in use by another zarvo (%s); one zarvo runs on a home at a time: "
                   "close that one, or give this one another home with --home\n",
                   sdk::AppHome::home().c_str(), other.c_str());
      return false;
    }
    case HomeLock::State::kUnavailable:
      // A home that takes no lock file takes nothing else either: the launch tells the
      // person that nothing of the run will be kept.
      sdk::Log::write("launch: the home is not locked against a second zarvo: %s", (*lock)->why().c_str());
      return true;
  }
  return true;
}

// The line --help opens with, under the usage line.
constexpr char kWhatZarvoIs[] =
    "zarvo is the Zarvo web browser, which shows pages laid out by a page server (the Vesk mode), fetched\n"
    "through a compressing proxy (Kesto) or loaded directly (Normal), in a desktop window or headless.";

// What becomes of an address given with --url, whatever it is.
constexpr char kHowZarvoTakesURLs[] =
    "zarvo takes every address given with --url, read as the same text typed in the address field\n"
    "is (a host in any script, spaces escaped, localhost:8080/x an http address): it opens in a new\n"
    "tab, or the window says in a toast why it does not (a text that is no address, a scheme nothing\n"
    "here opens, a script, a local file, a theme package that does not install). Either way the exit\n"
    "status is the run's own: 0 when it ends well.\n"
    "One zarvo runs on a home at a time: a second launch on a home in use ends at once with status 1,\n"
    "naming the process that holds it.\n";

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
  // Held until the process ends (it ends with _Exit below, or is killed): the kernel then
  // lets the home go.
  std::unique_ptr<HomeLock> homeLock;
  int status = sdk::ApplicationMain(argc, argv, [&delegate, &homeLock] {
    // Before anything of the home is read or written.
    if (!TakeHome(&homeLock)) return std::shared_ptr<AppDelegate>();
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
                LaunchOpenUsage() + LaunchShowUsage() + kHowZarvoTakesURLs)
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
