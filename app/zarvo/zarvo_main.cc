// zarvo: the browser. It takes "-cleanapp" off the command line (wiping the settings and
// the application's folders at launch), then runs the application with its delegate over
// the sdk's application main: the desktop window, or headless with --headless (and
// --screenshot FILE to draw the screen into a PNG and end), with the home and the bundle
// given by --home and --bundle (by default the build's bundle). Each launch stage is
// logged on standard error.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/delegate/app_areas.h"
#include "app/delegate/app_delegate.h"
#include "app/delegate/clean_app.h"
#include "app/delegate/launch_runtime.h"
#include "app/root/main_root_area.h"
#include "app/root/web_view_browser_stand_in.h"
#include "app/tabs/session_area.h"
#include "app/tabs/tab_model_area.h"
#include "browser/model/browser_manager.h"
#include "sdk/base/at_exit.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/application_main.h"
#include "sdk/uikit/gtk/desktop_window.h"
#include "sdk/uikit/webkit/webkit_engine.h"

namespace {

// Web pages are shown over WebKit, started with the first web view of the process (it
// needs a display; without one no web page is shown, and the log says why).
std::shared_ptr<zarvo::CommonWebBrowser> MakeWebBrowser(const sdk::CGRect& frame, bool incognito) {
  static const bool started = [] {
    std::string error;
    if (sdk::WebKitEngine::install(&error)) return true;
    sdk::Log::write("zarvo: web pages cannot be shown: %s", error.c_str());
    return false;
  }();
  if (!started) return nullptr;
  return zarvo::CommonWebBrowser::create<WebViewBrowserStandIn>(frame, incognito);
}

}  // namespace

int main(int argc, char** argv) {
  // Lives until main returns; termination also runs its callbacks early.
  base::AtExitManager exitManager;
  StripCleanAppArgument(&argc, &argv);
  sdk::gtk::InstallGtkDesktopWindow();
  std::shared_ptr<AppDelegate> delegate;
  int status = sdk::ApplicationMain(argc, argv, [&delegate] {
    zarvo::BrowserManager::setWebViewBrowserFactory(MakeWebBrowser);
    AppAreas areas = AppAreas::standIns(std::make_shared<TabModelArea>(), std::make_shared<SessionRestoreArea>());
    areas.root = std::make_shared<MainRootArea>(areas.session, MakeWebBrowser);
    delegate = std::make_shared<AppDelegate>(std::move(areas), std::make_shared<ProgramRuntime>());
    return delegate;
  });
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
