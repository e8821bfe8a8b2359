// One web view filling the screen, over WebKit, loading --url: every request of the page
// goes through the URL loading system (the built-in HTTP loader here).
//
//   webview-preview --url URL                                  the desktop window
//   webview-preview --headless --url URL --screenshot F        draws the screen into the
//                                                              PNG file F once the page loaded
// and the launch options of sdk/uikit/application.h (--screen, --idiom, --zoom...). WebKit
// needs a display, headless too: run it under xvfb-run where there is none.
#include <cstdio>
#include <memory>
#include <string>

#include "sdk/uikit/application.h"
#include "sdk/uikit/application_main.h"
#include "sdk/uikit/gtk/desktop_window.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/web_view.h"
#include "sdk/uikit/webkit/webkit_engine.h"
#include "sdk/uikit/window.h"

namespace {

using namespace sdk;

// WebKit could not start; the program ends with status 1.
bool engineFailed = false;

class PreviewDelegate : public ApplicationDelegate {
 public:
  bool applicationDidFinishLaunchingWithOptions(Application* app, const Value&) override {
    // WebKit starts once the command line is known good (a bad one ends before any window).
    std::string error;
    if (!WebKitEngine::install({}, &error)) {
      std::fprintf(stderr, "webview-preview: %s\n", error.c_str());
      engineFailed = true;
      app->terminate();
      return false;
    }
    CGRect bounds = Screen::mainScreen()->bounds();
    window_ = std::make_shared<Window>(bounds);
    webView_ = std::make_shared<WebView>(bounds);
    webView_->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    window_->addSubview(webView_);
    window_->makeKeyAndVisible();
    if (app->launchOptions().url.empty())
      std::fprintf(stderr, "webview-preview: no --url given; showing an empty page\n");
    return true;
  }

  // The --url, handed over once the window shows.
  bool applicationOpenURLSourceApplicationAnnotation(Application*, const std::string& url, const std::string&,
                                                     const Value&) override {
    URL parsed = URL::URLWithString(url);
    if (!webView_ || parsed.isNull() || !parsed.scheme()) return false;
    webView_->loadRequest(URLRequest(parsed));
    return true;
  }

 private:
  std::shared_ptr<Window> window_;
  std::shared_ptr<WebView> webView_;
};

}  // namespace

// SIGINT and SIGTERM end the application, heard by its main loop, in every thread.
__attribute__((section(".preinit_array"), used)) static auto* const kBlockSignals =
    &sdk::BlockTerminationSignalsAtLoad;

int main(int argc, char** argv) {
  sdk::gtk::InstallGtkDesktopWindow();
  int status = sdk::ApplicationMain(argc, argv, [] { return std::make_shared<PreviewDelegate>(); });
  return engineFailed ? 1 : status;
}
