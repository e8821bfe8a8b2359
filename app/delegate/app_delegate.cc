#include "app/delegate/app_delegate.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

#include "app/delegate/clean_app.h"
#include "bindings/dovra_exception.h"
#include "net/reachability/reachability_monitor.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/base/at_exit.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/bundle.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/reporting/crash_reporter.h"
#include "sdk/uikit/alert_view.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/screen.h"
#include "services/shell/first_startup.h"
#include "services/shell/notification.h"
#include "services/shell/settings.h"
#include "services/shell/utility.h"
#include "services/text/localized_format.h"
#include "services/url/typed_address.h"
#include "services/url/url_zarvo.h"

namespace ini = nvx_settings_format;

namespace {

AppDelegate* gInstance = nullptr;

// The bundle's defaults are a small dictionary; anything larger is not ours.
constexpr size_t kMaxDefaultSettingsBytes = 1 << 20;

// Whether a file can be made in the folder and take a block of data (written, flushed to
// the disk and removed again); else why not. A full disk still makes an empty file.
bool FolderTakesFiles(const std::string& folder, std::string* why) {
  std::string pattern = folder + "/.writable-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  static const char kBlock[4096] = {};
  int error = 0;
  const ssize_t written = write(fd, kBlock, sizeof kBlock);
  if (written < 0)
    error = errno;
  else if (written != ssize_t(sizeof kBlock))
    error = ENOSPC;  // a short write is the disk filling up
  else if (fsync(fd) != 0)
    error = errno;
  close(fd);
  sdk::OwnFolder::removeFileAt(pattern);
  if (error != 0) *why = std::strerror(error);
  return error == 0;
}

std::string StringParameter(const sdk::Value::Dictionary& parameters, const char* name) {
  auto it = parameters.find(name);
  return it == parameters.end() ? std::string() : it->second.string();
}

}  // namespace

AppDelegate* AppDelegate::instance() { return gInstance; }

AppDelegate::AppDelegate(AppAreas areas, std::shared_ptr<LaunchRuntime> runtime)
    : areas_(std::move(areas)), runtime_(std::move(runtime)) {
  gInstance = this;
}

AppDelegate::~AppDelegate() {
  *alive_ = false;
  Notification::removeObserver(this);
  if (window_ && EventWindow::instance() == window_.get()) EventWindow::setInstance(nullptr);
  if (gInstance == this) gInstance = nullptr;
}

FirstStartup::CounterHooks AppDelegate::firstRunCounterHooks(std::shared_ptr<ReportsArea> reports,
                                                             std::shared_ptr<LaunchRuntime> runtime) {
  FirstStartup::CounterHooks hooks;
  if (reports) hooks.clearProxyCounters = [reports] { reports->clearProxyCounters(); };
  if (runtime)
    hooks.clearVeskDataUsage = [runtime] {
      try {
        runtime->resetDataUsage();
      } catch (const DovraException& e) {
        sdk::Log::write("first run: clearing the data usage failed (%s)", e.what());
      }
    };
  return hooks;
}

template <typename Call>
void AppDelegate::guarded(const char* what, Call call) {
  try {
    call();
  } catch (const DovraException& e) {
    sdk::Log::write("launch: %s failed in the program (%s: %s); going on", what, DovraException::name(), e.what());
  }
}

// ---- Launch ----

bool AppDelegate::applicationWillFinishLaunchingWithOptions(sdk::Application*, const sdk::Value&) {
  sdk::Log::write("launch: will finish launching%s", IsCleanAppLaunch() ? " (clean launch)" : "");
  if (IsCleanAppLaunch() == 1) cleanLaunch();
  sdk::Log::write("launch: UI message loop");
  runtime_->setupUIThread();
  sdk::Log::write("launch: runtime");
  int status = runtime_->setupRuntime();
  if (status != 0) {
    // Nothing of the browser runs without it: no window is made.
    sdk::Log::write("launch: the runtime did not start: status %d (%s), boot stage: %s; ending", status,
                    NvxStatus_describe(status), runtime_->bootStage().c_str());
    std::_Exit(1);
  }
  sdk::Log::write("launch: history store");
  runtime_->setupHistory();
  return true;
}

void AppDelegate::cleanLaunch() {
  const std::string identifier = sdk::AppHome::bundleIdentifier();
  sdk::UserDefaults::standard()->removePersistentDomainForName(identifier);
  const std::string& library = sdk::AppHome::library();
  for (const std::string& folder : {Utility::appBasePath(), Utility::tmpDownloadsDir(), Utility::documentsDirectory(),
                                    sdk::AppHome::caches() + "/" + identifier, library + "/ZIncognitoLocalStorage",
                                    library + "/ZPublicLocalStorage", library + "/Cookies"}) {
    Utility::deleteContentsOf(folder);
  }
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(sdk::Application* application, const sdk::Value&) {
  sdk::Log::write("launch: did finish launching");
  sdk::Device::beginGeneratingDeviceOrientationNotifications();
  registerDefaultSettings();
  areas_.reports->startDataCollection();
  if (!sdk::UserDefaults::standard()->boolForKey(kSettingsDovraSettingsMigrated)) migrateDovraSettings(application);
  guarded("the data-pass check", [this] { runtime_->checkForActiveTessup(); });
  // From now on a change of the system's network is announced, not only seen when asked.
  if (!zarvo::ReachabilityMonitor::start())
    sdk::Log::write("launch: the system's network cannot be watched; its state is read only when asked");
  Notification::addObserver(
      this, [this](const sdk::Notification& n) { onNetworkAccessChange(n); },
      ZARVO_kNotificationNetworkAccessDidChange);

  sdk::Log::write("launch: key window and root controller");
  window_ = std::make_shared<EventWindow>(sdk::Screen::mainScreen()->bounds());
  // Installed here, not by the launch: the key window is made only now, once the
  // application has finished launching and the screen, the settings and the runtime are
  // up, while the launch installs its parts before the application runs.
  EventWindow::setInstance(window_);
  viewController_ = areas_.root->makeRootViewController(sdk::Device::current().idiom);
  window_->setRootViewController(viewController_);
  window_->makeKeyAndVisible();
  checkHomeIsWritable();

  std::string crashKey = sdk::CrashReporter::apiKeyForMainBundle();
  if (!crashKey.empty()) {
    sdk::CrashReporter::shared().startWithAPIKey(crashKey);
    sdk::CrashReporter::shared().setCustomValue("build_id", kBuildID);
  }
  areas_.reports->setupAnalytics();
  tracker()->trackAppOpen();
  sdk::Log::write("launch: done");
  return true;
}

void AppDelegate::checkHomeIsWritable() {
  // Where the session and the stores, the runtime's settings and the user defaults are
  // kept.
  for (const std::string& folder : {Utility::appBasePath(), sdk::AppHome::documents(), sdk::AppHome::preferences()}) {
    std::string why;
    if (FolderTakesFiles(folder, &why)) continue;
    homeFailure_ = folder + " cannot be written (" + why + ")";
    sdk::Log::write("launch: %s: nothing of this run will be kept", homeFailure_.c_str());
    auto alert = std::make_shared<sdk::AlertView>(
        NvxLocalization_getString("IDS_HOME_NOT_WRITABLE_TITLE", -1),
        FillLocalizedFormat(NvxLocalization_getString("IDS_HOME_NOT_WRITABLE_MESSAGE", -1), {folder, why}),
        std::weak_ptr<sdk::AlertViewDelegate>(), NvxLocalization_getString("IDS_OK_BUTTON", -1),
        std::vector<std::string>());
    alert->show();
    return;  // one alert, for the first folder
  }
}

void AppDelegate::registerDefaultSettings() {
  std::shared_ptr<sdk::Bundle> bundle = sdk::Bundle::main();
  std::string path = bundle ? bundle->pathForResource("DefaultSettings", "plist") : "";
  if (path.empty()) return;
  sdk::Value defaults;
  std::string why;
  sdk::FileData::Status status = sdk::PropertyList::load(path, kMaxDefaultSettingsBytes, &defaults, &why);
  if (status != sdk::FileData::Status::kRead || !defaults.isDictionary()) {
    sdk::Log::write("launch: %s %s: no defaults registered", path.c_str(),
                    status == sdk::FileData::Status::kRead ? "is no dictionary" : why.c_str());
    return;
  }
  sdk::UserDefaults::standard()->registerDefaults(defaults.dictionary());
}

void AppDelegate::migrateDovraSettings(sdk::Application*) {
  sdk::Log::write("launch: moving the older client's settings");
  if (sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Pad)
    guarded("turning \"ssr\" off", [this] { runtime_->setBooleanSetting("ssr", false); });
  guarded("turning \"textwrap\" off", [this] { runtime_->setBooleanSetting("textwrap", false); });
  runtime_->setIniBool(ini::kVeskServerSection, ini::kEnableSocketsKey, true);
  runtime_->setIniString(ini::kVeskServerSection, ini::kDefaultServerTypeKey, ini::kServerTypeSocket);
  bool loadImages = false;
  guarded("reading \"load images\"", [this, &loadImages] { loadImages = runtime_->getBooleanSetting("load images"); });
  int32_t images = runtime_->getIniInt(ini::kGeneralSection, ini::kImagesKey).value_or(0);

  // Straight into the defaults: the file follows with the next save.
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  defaults->setBool(loadImages && images > 1, kSettingsVeskLoadImages);
  defaults->setInteger(images >= 2 ? images : 4, kSettingsVeskImageQuality);
  // Only the older client leaves the agreement behind: this install is an upgrade.
  if (runtime_->getIniBool(ini::kGeneralSection, ini::kEulaKey).value_or(false)) {
    defaults->setInteger(CompressionModeVesk, kSettingsCompressionMode);
    tracker()->trackUpgrade();
  }
  defaults->setBool(true, kSettingsDovraSettingsMigrated);
}

sdk::InstallAttribution* AppDelegate::tracker() {
  if (!tracker_) {
    tracker_ = std::make_unique<sdk::InstallAttribution>(sdk::InstallAttribution::configurationFromMainBundle());
  }
  return tracker_.get();
}

// ---- URLs from other applications ----

sdk::Value::Dictionary AppDelegate::parseQueryString(const std::string& query) {
  sdk::Value::Dictionary parameters;
  size_t start = 0;
  for (;;) {
    size_t end = query.find('&', start);
    std::string_view piece(query.data() + start, (end == std::string::npos ? query.size() : end) - start);
    size_t equals = piece.find('=');
    std::optional<std::string> name = sdk::StringByRemovingPercentEncoding(piece.substr(0, equals));
    std::optional<std::string> value = name;
    if (equals != std::string_view::npos) {
      std::string_view second = piece.substr(equals + 1);
      value = sdk::StringByRemovingPercentEncoding(second.substr(0, second.find('=')));
    }
    if (name && value) parameters[*name] = sdk::Value(*value);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parameters;
}

bool AppDelegate::applicationOpenURLSourceApplicationAnnotation(sdk::Application*, const std::string& text,
                                                                const std::string&, const sdk::Value&) {
  if (text.empty()) return false;
  // Read as typed text is, so that a host in any script or a space another application
  // left unescaped does not make a text that is no URL of an address it would open.
  sdk::URL url = sdk::URL::URLWithString(text);
  if (url.isNull()) url = zarvo::URLWithNeededEscapes(text);
  const std::string scheme = sdk::AsciiLowercase(url.scheme().value_or(""));
  if (scheme == "file" && url.pathExtension() == "theme") {
    installThemeFromURL(url.absoluteString());
    return true;
  }
  sdk::Value::Dictionary parameters;
  if (std::optional<std::string> query = url.query()) parameters = parseQueryString(*query);
  const bool wrapped = scheme == "zarvo-http" || scheme == "zarvo-https" || scheme == "zarvo-ftp";
  const bool own = scheme == "zarvo";
  // The address to open: the one a wrapped address holds (the text as it came, after
  // "zarvo-"), the "url" parameter of the browser's own (none: a tab without a page), else
  // the text itself. It is judged as a typed one is and, refused, told as a typed one is:
  // every text handed over is taken, opened or told why not.
  std::string target = wrapped ? text.substr(6) : own ? StringParameter(parameters, "url") : text;
  if (!target.empty()) {
    zarvo::TypedAddress address = zarvo::AddressHandedOver(target);
    if (address.refused()) {
      sdk::Log::write("open URL: the address handed over is not opened (%s)",
                      zarvo::AddressRefusalKey(address.refusal));
      areas_.root->tellRefusal(address);
      return true;
    }
    target = address.url.absoluteString();
  }
  bool incognito = false;
  if (!own) {
    areas_.tabs->addNewTabWithURL(target, false, kPageLoadReasonHandedOver, "", "");
  } else {
    incognito = parameters.count("private-mode") > 0;
    // An empty or malformed callback is no callback.
    std::string callbackText = StringParameter(parameters, "x-success");
    sdk::URL callback = callbackText.empty() ? sdk::URL() : sdk::URL::URLWithString(callbackText);
    if (callback.isNull()) callbackText.clear();
    std::string callbackName = StringParameter(parameters, "x-source");
    if (parameters.count("new-tab") || incognito != areas_.tabs->foregroundTabIsIncognito() || !callback.isNull()) {
      areas_.tabs->addNewTabWithURL(target, incognito, kPageLoadReasonHandedOver, callbackText, callbackName);
    } else {
      areas_.tabs->loadURLInForegroundTab(target, kPageLoadReasonHandedOver);
    }
  }
  // The recorder hears of the click behind a hand-over, never of the address, and of
  // nothing that was handed over for private browsing.
  std::string clickKey = tracker()->clickIDKey();
  if (!incognito && !clickKey.empty() && parameters.count(clickKey))
    tracker()->trackDeepLinkLaunch(parameters[clickKey].string());
  return true;
}

void AppDelegate::installThemeFromURL(const std::string& url) {
  std::string why;
  if (areas_.themes->installThemeFromURL(url, &why)) return;
  // Told as a refused address is: the person handed it over and waits for a theme.
  const std::string text = FillLocalizedFormat(NvxLocalization_getString("IDS_THEME_PACKAGE_REFUSED", -1),
                                               {sdk::URL::URLWithString(url).lastPathComponent(), why});
  sdk::Log::write("open URL: a theme package handed over is not installed, the person is told: %s", text.c_str());
  areas_.root->tell(text);
}

void AppDelegate::onNetworkAccessChange(const sdk::Notification& notification) {
  if (sdk::ReachabilityMonitor::isNetworkAvailable(sdk::ReachabilityMonitor::newAccessType(notification)))
    guarded("the data-pass check", [this] { runtime_->checkForActiveTessup(); });
}

// ---- Leaving and returning ----

void AppDelegate::applicationWillChangeStatusBarOrientationDuration(sdk::Application*, sdk::InterfaceOrientation,
                                                                    double) {
  sdk::ViewController::attemptRotationToDeviceOrientation();
}

void AppDelegate::applicationWillResignActive(sdk::Application*) {
  areas_.session->enterBackground();
  resignedActive_ = true;
}

void AppDelegate::applicationDidBecomeActive(sdk::Application*) {
  if (!resignedActive_) return;
  resignedActive_ = false;
  areas_.session->enterForegroundWithIncognito(areas_.root->browserIsIncognito());
}

void AppDelegate::saveInBackground(sdk::Application* application, sdk::BackgroundTaskIdentifier* task,
                                   std::function<void()> work) {
  std::shared_ptr<bool> alive = alive_;
  auto end = [alive, task] {
    sdk::Application* app = sdk::Application::shared();
    if (!*alive || !app) return;
    app->endBackgroundTask(*task);
    *task = sdk::kBackgroundTaskInvalid;
  };
  *task = application->beginBackgroundTaskWithExpirationHandler(end);
  sdk::DispatchQueue::main()->async([alive, work = std::move(work), end] {
    if (!*alive) return;
    work();
    end();
  });
}

void AppDelegate::applicationDidEnterBackground(sdk::Application* application) {
  Notification::postNotification(ZARVO_kNotificationPrepareToSaveSession, sdk::Value());
  areas_.videoServer->didEnterBackground();
  if (areas_.news) areas_.news->enterBackground();
  std::shared_ptr<SessionArea> session = areas_.session;
  saveInBackground(application, &sessionSaveTask_, [session] { session->saveState(); });
  std::shared_ptr<SpeedDialArea> speedDial = areas_.speedDial;
  saveInBackground(application, &favoritesSaveTask_, [speedDial] { speedDial->flush(); });
}

void AppDelegate::applicationWillEnterForeground(sdk::Application*) {
  resignedActive_ = false;
  areas_.videoServer->willEnterForeground();
  areas_.session->invalidateState();
  areas_.session->enterForegroundWithIncognito(areas_.root->browserIsIncognito());
  if (areas_.news) areas_.news->enterForeground();
  guarded("the data-pass check", [this] { runtime_->checkForActiveTessup(); });
  tracker()->trackAppOpen();
}

void AppDelegate::applicationWillTerminate(sdk::Application*) {
  areas_.session->saveState();
  areas_.speedDial->saveBeforeExit();
  // The process ends without tearing the news view down: its engine's unsent feedback
  // is written here or lost.
  if (areas_.news) areas_.news->saveState();
  runtime_->flushHistory();
  terminationFailure_ = homeFailure_;
  if (std::string why; !runtime_->shutdownRuntime(&why))
    terminationFailure_ = terminationFailure_.empty() ? why : terminationFailure_ + "; " + why;
  base::AtExitManager::ProcessCallbacksNow();
}
