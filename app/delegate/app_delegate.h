// AppDelegate: the application's delegate, which brings every part of the browser up in
// a fixed order, hands URLs from other applications to the tabs, and saves what must
// survive when the application leaves the foreground or ends.
//
// Launch, each stage logged as it begins:
//   will-finish: a clean launch (IsCleanAppLaunch) drops the user defaults and empties the
//     application's folders; the UI thread's message loop; the runtime, started with every
//     table installed (a failure is logged with its status and boot stage, and the process
//     ends with status 1: nothing can run without it); the history store.
//   did-finish: device orientation reports; the bundle's "DefaultSettings" registered as
//     the defaults; statistics; the older client's settings moved once; the program's
//     data-pass check; network changes observed; the key window and the root controller;
//     the crash reporter (when the bundle configures one), analytics, and the app-open
//     report of the install-attribution recorder.
// A call into the program that fails during launch is logged and the launch goes on.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/delegate/app_areas.h"
#include "app/delegate/launch_runtime.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/reporting/install_attribution.h"
#include "sdk/uikit/application.h"
#include "services/shell/event_window.h"
#include "services/shell/first_startup.h"

class AppDelegate : public sdk::ApplicationDelegate {
 public:
  // The reason given to the tabs for a URL handed over by another application.
  static constexpr int kPageLoadReasonHandedOver = 11;
  // The build the crash reporter is told.
  static constexpr char kBuildID[] = "79435";

  // The delegate the application runs with; null before one is made (and after it went).
  static AppDelegate* instance();

  AppDelegate(AppAreas areas, std::shared_ptr<LaunchRuntime> runtime);
  // What the end of the first-run flow clears, for the launch to install: the compression
  // proxy's counters through the reports area and the program's data usage through the
  // runtime (a failure in the program logged).
  static FirstStartup::CounterHooks firstRunCounterHooks(std::shared_ptr<ReportsArea> reports,
                                                         std::shared_ptr<LaunchRuntime> runtime);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  bool applicationWillFinishLaunchingWithOptions(sdk::Application* application, const sdk::Value& options) override;
  bool applicationDidFinishLaunchingWithOptions(sdk::Application* application, const sdk::Value& options) override;
  // True for every text but the empty one: a tab opened or loaded it, its theme was
  // installed, or the person was told why not. The text is read as typed text is
  // (zarvo::AddressHandedOver). Only http and https addresses open (after "zarvo-" is
  // taken off the three wrapping schemes, "zarvo-ftp" among them: its ftp address is one
  // nothing here opens); an address handed over as it is opens in a new tab too; a
  // ".theme" file installs its theme. Anything else, a text that is no address included,
  // is refused with a toast saying why.
  bool applicationOpenURLSourceApplicationAnnotation(sdk::Application* application, const std::string& url,
                                                     const std::string& sourceApplication,
                                                     const sdk::Value& annotation) override;
  void applicationWillChangeStatusBarOrientationDuration(sdk::Application* application,
                                                         sdk::InterfaceOrientation orientation,
                                                         double duration) override;
  void applicationWillResignActive(sdk::Application* application) override;
  void applicationDidEnterBackground(sdk::Application* application) override;
  void applicationWillEnterForeground(sdk::Application* application) override;
  // Back from a resign that did not reach the background (the desktop window's focus went
  // elsewhere and came back): the foreground browser's cookies are the active ones again,
  // as after a return from the background.
  void applicationDidBecomeActive(sdk::Application* application) override;
  void applicationWillTerminate(sdk::Application* application) override;
  // Why what the application keeps could not be kept: a folder of the home that could
  // not be written at launch, the runtime's settings not saved at termination (the file
  // and the system's reason); empty when all was kept, or before termination.
  const std::string& terminationFailure() const { return terminationFailure_; }

  // The pairs of a URL query: split at "&", each piece at "=", both parts percent-decoded
  // as UTF-8; a piece without "=" names itself; later names replace earlier ones, parts
  // after a second "=" are dropped, and a pair with an escape that does not decode is
  // dropped.
  static sdk::Value::Dictionary parseQueryString(const std::string& query);

  // Installs the theme of a ".theme" file; a package refused is told in a toast naming
  // the file and why.
  void installThemeFromURL(const std::string& url);
  void onNetworkAccessChange(const sdk::Notification& notification);

  // The install-attribution recorder, configured from the bundle on first use.
  sdk::InstallAttribution* tracker();
  const std::shared_ptr<EventWindow>& window() const { return window_; }
  const std::shared_ptr<sdk::ViewController>& viewController() const { return viewController_; }
  sdk::BackgroundTaskIdentifier sessionSaveTask() const { return sessionSaveTask_; }
  sdk::BackgroundTaskIdentifier favoritesSaveTask() const { return favoritesSaveTask_; }

 private:
  void cleanLaunch();
  void registerDefaultSettings();
  // A folder of the home that takes no file: the user is told once, with the folder and
  // the reason, and the run ends as failed (terminationFailure).
  void checkHomeIsWritable();
  void migrateDovraSettings(sdk::Application* application);
  // Runs a call into the program; a failure is logged with `what` and the launch goes on.
  template <typename Call>
  void guarded(const char* what, Call call);
  // Begins a background task whose expiry ends it; the block queued on the main queue
  // runs `work`, then ends it too.
  void saveInBackground(sdk::Application* application, sdk::BackgroundTaskIdentifier* task, std::function<void()> work);

  AppAreas areas_;
  std::shared_ptr<LaunchRuntime> runtime_;
  // The application resigned active and has not been in the background since: becoming
  // active again gives the foreground browser its cookies back.
  bool resignedActive_ = false;
  sdk::BackgroundTaskIdentifier sessionSaveTask_ = sdk::kBackgroundTaskInvalid;
  sdk::BackgroundTaskIdentifier favoritesSaveTask_ = sdk::kBackgroundTaskInvalid;
  std::unique_ptr<sdk::InstallAttribution> tracker_;
  std::shared_ptr<EventWindow> window_;
  std::shared_ptr<sdk::ViewController> viewController_;
  std::string terminationFailure_;
  std::string homeFailure_;
  // Tells a queued save block whether the delegate still exists.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
