// The application as the launch makes it for a phone, for the tests of its wiring: the
// root controller as the root of the key window, an event window as the launch makes it,
// the real tab model, content hosts and title bar, in a fresh home; in the Vesk mode with
// the bundle's program on the real runtime.
//
// Each test makes its own application and its own runtime, and ends both: at tear-down
// the harness fails the test when anything still holds the application's root
// controller, a tab's content host or the runtime once they were let go, since a host or
// a runtime kept alive by a process-wide object carries one test's state into the next
// (a runtime never freed keeps the runtime's tables installed, and the next test's
// start is refused).
//
// Time runs for real from the start of a test to its end: pages come over real sockets,
// and the runtime's timers are armed on the clock the test began with.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/news/news_view_area.h"
#include "app/root/main_root_area.h"
#include "app/root/speed_dial_page.h"
#include "app/tabs/tab_model_area.h"
#include "browser/model/browser_manager.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "sdk/uikit/testing/scene.h"

namespace app_test {

constexpr int kWidth = 320, kHeight = 568;

// Runs the main loop a frame at a time until `done`, a minute at most (pages load over real
// sockets on a machine that may be busy).
bool PumpUntil(const std::function<bool()>& done, int frames = 3600);
// Runs the main loop until the screen is at rest: the motion the last step started (a sheet
// sliding in, a fade, icons settling) has ended and its completions have run; a minute at
// most. The tests state no animation's length: whatever it is, they wait for its end.
bool PumpUntilAtRest();

// The lines, one per line.
std::string Joined(const std::vector<std::string>& lines);

class AppTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override;
  // Ends the application (when it runs) and checks that it is gone.
  void TearDown() override;

  // Copies files and folders of the build's bundle into the test's bundle.
  void CopyFromBuildBundle(std::initializer_list<const char*> names);

  // Makes the application: the scene, the tab model and the root area, whose root
  // controller becomes the window's root.
  void StartApp();
  // Ends it: every tab's browser is shut down, the process-wide objects the launch gave
  // parts are given none, and the application's objects are let go. The test fails when
  // the root controller or a content host that showed a tab outlives it.
  void StopApp();

  // What the application is made with, set before StartApp.
  // What makes the registry's web-view browsers and the tabs' (the content services');
  // none unless the test gives one.
  zarvo::BrowserManager::WebViewBrowserFactory webViewBrowsers_;
  // The schemes other applications of the device open.
  std::vector<std::string> canOpenURLSchemes_;
  // Whether the Speed Dial's stores start with the root controller.
  bool withSpeedDial_ = true;
  // Whether the news view, the start page's third page, is made as the launch makes it; its
  // engine's service is a loopback port that refuses every connection unless the test wrote
  // the news hosts into the user defaults before StartApp.
  bool withNews_ = true;
  // The device: a phone of kWidth x kHeight, or a portrait tablet of 768 x 1024.
  sdk::UserInterfaceIdiom idiom_ = sdk::UserInterfaceIdiom::Phone;

  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<AppContentServices> contentServices_;
  std::unique_ptr<TabModelArea> area_;
  std::shared_ptr<SpeedDialPage> speedDial_;
  std::shared_ptr<NewsViewArea> news_;
  std::shared_ptr<MainRootArea> root_;
  std::shared_ptr<MainViewController> controller_;

 private:
  // A loopback socket bound and never listening: a connection to its port is refused.
  int refusingSocket_ = -1;
};

// The application in the Vesk mode: the bundle's program on the real runtime, made by
// StartRuntime before the application and ended after it.
class VeskAppTest : public AppTest {
 protected:
  void TearDown() override;

  // Copies the program and what it reads into the bundle, gives it `clientSettings` (the
  // page server to use), installs the launch's tables, starts the runtime and sets the
  // Vesk mode, which the root controller applies when it is made.
  void StartRuntime(const std::string& clientSettings);
  // Ends the application, then the runtime; the test fails when the runtime outlives it.
  void StopRuntime();

  // Whether a line the program logged holds `text`.
  bool Logged(const std::string& text) const;

  std::vector<std::string> program_;

 private:
  bool runtimeStarted_ = false;
};

}  // namespace app_test
