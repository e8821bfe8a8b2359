#include "runtime/host/pellix_runtime.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/device/nvx_client.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/host/nvx_runtime.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/nvx_path.h"
#include "runtime/store/nvx_data_store.h"
#include "runtime/store/nvx_keychain.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/vm/dovra_image_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/own_folder.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"

namespace ini = nvx_settings_format;

namespace {

std::shared_ptr<PellixRuntime> gShared;
// The runtime whose platform layer is up (NvxRuntime_init ran and its destructor has not
// shut it down yet): the shared one, or one that was shut down and is still held. The
// platform layer's globals are the process's, so there is never a second.
PellixRuntime* gPlatformOwner = nullptr;
int gSetupStatus = 0;
// How the last runtime to end saved the settings (0, or the failed save's status).
int gEndStatus = NVX_OK;

// The user default of the Vesk mode's image quality. "Settigns" is misspelt, and stays
// so: the defaults users already have hold the key under this spelling.
constexpr char kImageQualityKey[] = "Settigns_VeskImageQuality";

// The boot fails with this status of the fonts' own when no font can draw.
constexpr int kNoUsableFontStatus = 530;

// Whether the collection can draw with its default font (id 0, the program's first font
// size), which a system without any installed font cannot make.
bool HasUsableFont(NvxFontsCollection* fonts) {
  NvxFont* font = NvxFontsCollection_getFont(fonts, 0);
  return font && (NvxFontObject_info(font) & NVX_FONT_INFO_LINE_HEIGHT) > 0;
}

// A repeating timer that never repeats on its own: every firing is followed by a new fire
// date, so its interval only has to be longer than any wait.
constexpr double kParkedInterval = 1e9;

PellixRuntime* HostOf(_NvxVMInstance* instance) {
  return static_cast<PellixRuntime*>(reinterpret_cast<NvxVMInstanceExternal*>(instance)->callbacks.context);
}

double ScreenScale() {
  double scale = sdk::Device::current().screenScale;
  return scale > 0 ? scale : 1.0;
}

// Runs a call into the program that the host makes on its own: whatever goes wrong in it
// (a failure status, or an exception from the native interface) is logged, never
// passed on.
void GuardedProgramCall(const char* what, const std::function<int()>& call) {
  try {
    int status = call();
    if (status != NVX_OK) sdk::Log::write("PellixRuntime: %s failed with %d", what, status);
  } catch (const std::exception& e) {
    sdk::Log::write("PellixRuntime: %s raised %s", what, e.what());
  } catch (...) {
    sdk::Log::write("PellixRuntime: %s raised an exception", what);
  }
}

// Runs the block on the main thread: now when already there, else on a later turn.
void OnMainThread(std::function<void()> block) {
  if (sdk::Thread::isMainThread()) {
    block();
  } else {
    sdk::DispatchQueue::main()->async(std::move(block));
  }
}

// ---- Host callbacks of the VM ----

PellixRuntime* HostOf(dovra_callback_t* callbacks) { return static_cast<PellixRuntime*>(callbacks->context); }

bool Invoke(dovra_callback_t* callbacks, dovra_native_id_t id) {
  return HostOf(callbacks)->nativeInterface().dispatch(callbacks, id);
}

void ProgramTerminated(dovra_callback_t*, int32_t) {}

void OnObjectMoved(dovra_callback_t* callbacks, dovra_ref_t oldRef, dovra_ref_t newRef) {
  HostOf(callbacks)->nativeInterface().onObjectMoved(callbacks, oldRef, newRef);
}

void OnObjectDestroyed(dovra_callback_t* callbacks, dovra_ref_t ref) {
  HostOf(callbacks)->nativeInterface().onObjectDestroyed(callbacks, ref);
}

// Text that may hold page addresses is the user's browsing: only debug builds write it to
// the log; release builds write its length after the label.
void LogPageText(const char* label, int labelLength, const char* text, int textLength) {
#ifdef ZARVO_DEBUG_BUILD
  sdk::Log::write("%.*s%.*s", labelLength, label, textLength, text);
#else
  (void)text;
  sdk::Log::write("%.*s(%d bytes)", labelLength, label, textLength);
#endif
}

PellixRuntime::ProgramLogObserver& ProgramLogObserverSlot() {
  static PellixRuntime::ProgramLogObserver observer;
  return observer;
}

void LogMessage(dovra_callback_t*, int32_t categoryLength, const char* category, int32_t textLength, const char* text) {
  const std::string label = std::string(category, size_t(categoryLength)) + ": ";
  if (const auto& observer = ProgramLogObserverSlot()) observer(label + std::string(text, size_t(textLength)));
  LogPageText(label.data(), int(label.size()), text, int(textLength));
}

void LogScope(dovra_callback_t*, int32_t, const char*) {}

// The statics the program reads at start, by slot: int statics from 0 up, reference
// statics from -1 down. The program's source declares them in the same order
// (tools/ui-dat/ui.dasm).
enum HostStatic : int32_t {
  kIntStaticTablet = 0,         // 1 on a tablet, else 0
  kIntStaticScreenDensity = 1,  // the smaller of the screen's two dots-per-inch values
  kIntStaticScreenScale = 2,    // the screen scale times 100, truncated
  kIntStaticSockets = 6,        // 1 when the page server may be reached over sockets
  kIntStaticScreenScale2 = 12,  // the screen scale times 100 again
  kIntStaticCount = 13,
  kRefStaticClientBuild = -1,  // the client's build number, a String
  kRefStaticReserved = -2,     // null
};

// The int statics whose values the program was built to expect and the host never
// varies.
struct FixedStatic {
  int32_t slot;
  int32_t value;
};
constexpr FixedStatic kFixedIntStatics[] = {{3, 8}, {4, 0}, {5, 1}, {7, 0}, {8, 42}, {9, 42}, {10, 42}, {11, 42}};

void InitProperties(dovra_callback_t* callbacks) {
  dovra_t* vm = callbacks->instance;
  sdk::DeviceConfiguration device = sdk::Device::current();
  int dpiX = 0, dpiY = 0;
  NvxScreen_getDpi(&dpiX, &dpiY);
  int32_t scale100 = int32_t(ScreenScale() * 100);
  bool sockets = true;
  NvxSettings* settings = NvxSettings_get();
  if (!settings || NvxSettings_getBool(settings, ini::kVeskServerSection, ini::kEnableSocketsKey, &sockets) != NVX_OK)
    sockets = true;
  int32_t ints[kIntStaticCount] = {};
  for (const FixedStatic& fixed : kFixedIntStatics) ints[fixed.slot] = fixed.value;
  ints[kIntStaticTablet] = device.idiom == sdk::UserInterfaceIdiom::Pad ? 1 : 0;
  ints[kIntStaticScreenDensity] = std::min(dpiX, dpiY);
  ints[kIntStaticScreenScale] = scale100;
  ints[kIntStaticSockets] = sockets ? 1 : 0;
  ints[kIntStaticScreenScale2] = scale100;
  for (int32_t i = 0; i < kIntStaticCount; i++) dovra_set_int_static(vm, i, ints[i]);
  dovra_ref_t build = 0;
  if (dovra_new_string(vm, NVX_CLIENT_BUILD, &build) == nullptr) {
    dovra_set_static(vm, kRefStaticClientBuild, int32_t(build));
  }
  dovra_set_static(vm, kRefStaticReserved, 0);
}

// ---- Instance slots the host overrides ----

dovra_t* GetVM(_NvxVMInstance* instance) { return reinterpret_cast<NvxVMInstanceExternal*>(instance)->dovra; }

// A runtime that is shutting down enters the program no more: queued calls still waiting
// for their turn are dropped, and network changes are no longer reported.
bool IsCallable(_NvxVMInstance* instance) { return !HostOf(instance)->closing(); }

void AfterEntry(_NvxVMInstance*) {}

void DelayEntry(_NvxVMInstance* instance, int32_t exportIndex, void* record) {
  // The block keeps the runtime (and so the instance) alive until it has run.
  std::shared_ptr<PellixRuntime> keep = HostOf(instance)->shared_from_this();
  sdk::DispatchQueue::main()->async(
      [keep, instance, exportIndex, record] { keep->nativeInterface().runQueuedCall(instance, exportIndex, record); });
}

_NvxDataStore* GetDataStore(_NvxVMInstance*) { return gShared ? gShared->dataStore() : nullptr; }

void PauseTiles(bool pause) {
  _NvxTilesContainer* tiles = NvxGlobals_get()->tiles;
  if (!tiles) return;
  const NvxGraphicsServices* graphics = NvxGraphicsServices_get();
  (pause ? graphics->pauseTiles : graphics->resumeTiles)(tiles);
}

}  // namespace

// ---- Class methods ----

bool PellixRuntime::setupFolders(std::vector<std::string>* arguments, std::string* whyNot) {
  sdk::AppHome::LaunchFolders folders;
  if (!sdk::AppHome::foldersFromLaunch(arguments, &folders, whyNot)) return false;
  std::string program = folders.bundle + "/" + kImageFileName;
  struct stat st;
  const char* problem = nullptr;
  if (stat(program.c_str(), &st) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  } else if (access(program.c_str(), R_OK) != 0) {
    problem = std::strerror(errno);
  }
  if (problem) {
    *whyNot =
        "the bundle's program " + program + " cannot be used (" + problem + "); give the bundle with --bundle DIR";
    return false;
  }
  return sdk::AppHome::setup(folders.home, folders.bundle, "com.zarvo.browser", whyNot);
}

int PellixRuntime::setup() {
  if (gShared || gSetupStatus != NVX_OK) return gSetupStatus;
  if (gPlatformOwner) {
    // Starting another platform layer would replace the globals the held runtime still
    // runs on, and a failed start would then tear them down under it.
    sdk::Log::write(
        "PellixRuntime: a runtime that was shut down is still held; no new one starts before it is released");
    return NVX_FAILED;
  }
  if (NvxGlobals_isRunning()) {
    // Started by someone else, who ends it: nothing of it (its boot record included) is
    // touched here.
    sdk::Log::write("PellixRuntime: the runtime layer is running already; no runtime starts before it has ended");
    return NVX_FAILED;
  }
  NvxBootStage_reset();
  int status = NVX_OK;
  gShared = init(&status);
  if (status == NVX_OK) {
    auto run = [] {
      std::shared_ptr<PellixRuntime> runtime = gShared;
      if (runtime) runtime->start();
    };
    if (sdk::Thread::isMainThread()) {
      run();
    } else {
      sdk::Thread::mainThread()->perform(run, true);
    }
    if (gShared) {
      gShared->registerNotifications();
    } else {
      status = NVX_FAILED;
    }
  }
  gSetupStatus = status;
  NvxBootStage_write();
  return status;
}

std::shared_ptr<PellixRuntime> PellixRuntime::get() { return gShared; }

bool PellixRuntime::shutdown(std::string* whyNot) {
  gEndStatus = NVX_OK;
  if (std::shared_ptr<PellixRuntime> runtime = std::move(gShared)) {
    runtime->closing_ = true;
    runtime->unregisterNotifications();
    // The pending slice is cancelled on the main thread (where it would run).
    OnMainThread([runtime] {
      if (runtime->sliceTimer_) runtime->sliceTimer_->invalidate();
    });
  }
  gShared.reset();
  gSetupStatus = NVX_OK;
  if (gEndStatus == NVX_OK) return true;
  if (whyNot) {
    char* settings = nullptr;
    NvxPlatformFile_resolvePath(NVX_SETTINGS_USER_FILE, &settings);
    *whyNot = std::string(settings ? settings : NVX_SETTINGS_USER_FILE) +
              ": the settings could not be saved: " + NvxStatus_describe(gEndStatus) + " (status " +
              std::to_string(gEndStatus) + "); the log says why";
    NvxMemory_free(settings);
  }
  return false;
}

// ---- Life cycle ----

std::shared_ptr<PellixRuntime> PellixRuntime::init(int* status) {
  std::shared_ptr<PellixRuntime> runtime(new PellixRuntime());
  runtime->closing_ = false;
  auto fail = [&](int s, const char* what) {
    sdk::Log::write("PellixRuntime: %s failed with status %d", what, s);
    *status = s;
    runtime->closing_ = true;
    return nullptr;  // the destructor ends what was started
  };

  const std::string& base = sdk::AppHome::applicationSupport();
  // The runtime's own folder, never one a link leads to (a link there is moved aside).
  sdk::OwnFolder::open(base);
  NvxPath_setBaseDirectory(base.c_str());

  int s = NvxRuntime_init();
  if (s != NVX_OK) return fail(s, "starting the platform layer (keychain, settings, routing rules, caches)");
  runtime->runtimeStarted_ = true;
  gPlatformOwner = runtime.get();

  runtime->sliceTimer_ = sdk::Timer::create(kParkedInterval, true, [weak = runtime->weak_from_this()](sdk::Timer&) {
    if (auto self = weak.lock()) self->slice();
  });
  runtime->sliceTimer_->setFireDate(sdk::kDistantFuture);
  sdk::RunLoop::main().addTimer(runtime->sliceTimer_, {sdk::kCommonRunLoopModes});
  NvxRuntime_setWakeupCallback(wakeup, runtime.get());
  NvxRuntime_setMessageHandler(handleMessage);

  const QuorConnectionServices* quor = QuorConnectionServices_get();
  if (_QuorConnection* connection = quor->retainShared()) {
    quor->setCapabilityBits(connection, 2, 876);
    quor->setCapabilityBits(connection, 1, 0x80000);
    quor->requestNetworkTest(connection, 0);
    quor->release(connection);
  }

  s = runtime->createDataStore();
  if (s != NVX_OK) return fail(s, "opening the data store (~/Documents/datastore.ini and ~/Documents/ds/)");
  s = runtime->initVM();
  if (s != NVX_OK) return fail(s, "making the VM and its fonts");
  *status = NVX_OK;
  return runtime;
}

PellixRuntime::~PellixRuntime() {
  if (sliceTimer_) sliceTimer_->invalidate();
  releaseDovraTimer();
  deleteVM();
  releaseDataStore();
  if (runtimeStarted_) gEndStatus = NvxRuntime_shutdown();
  if (gPlatformOwner == this) gPlatformOwner = nullptr;
}

int PellixRuntime::start() {
  // Every failure ends the runtime; the caller holds it until this call returns.
  auto fail = [this](int status) {
    closing_ = true;
    shutdown();
    return status;
  };
  if (createDovraTimer() != NVX_OK) return fail(NVX_FAILED);

  uint8_t* image = nullptr;
  int32_t length = 0;
  char why[160];
  int status = NvxFile_readAllLimited(kImageFile, INT32_MAX, &image, &length, why, sizeof(why));
  NvxBootStage_record(NVX_BOOT_IMAGE_READ, status);
  if (status != NVX_OK) {
    if (status == NVX_NOT_FOUND) snprintf(why, sizeof(why), "does not exist");
    sdk::Log::write("PellixRuntime: the program %s/ui.dat %s", sdk::AppHome::bundle().c_str(), why);
    return fail(status);
  }
  status = dovra_status_to_nvx(dovra_load(vm_.dovra, image, uint32_t(length)));
  NvxMemory_free(image);
  NvxBootStage_record(NVX_BOOT_IMAGE_LOADED, status);
  if (status != NVX_OK) {
    sdk::Log::write("PellixRuntime: the program %s/ui.dat cannot be loaded (status %d)", sdk::AppHome::bundle().c_str(),
                    status);
    return fail(status);
  }

  // A program whose initialiser or main export fails never started: that is a failed
  // boot, recorded with the exception's code.
  auto programFailed = [this](dovra_exception_t* e, const char* what, int stage) {
    if (!e && !dovra_is_terminated(vm_.dovra)) return false;
    int code = e ? dovra_exception_code(e) : -1;
    const char* message = e ? dovra_exception_message(e) : nullptr;
    sdk::Log::write("PellixRuntime: the %s failed with %d %s", what, code, message ? message : "");
    NvxBootStage_record(stage, code ? code : NVX_FAILED);
    return true;
  };
  if (programFailed(dovra_initialize(vm_.dovra), "static initialiser", NVX_BOOT_STATIC_INITIALISER)) {
    return fail(NVX_FAILED);
  }
  dovra_call_t* call = nullptr;
  if (dovra_prepare_call(vm_.dovra, dovra_format::kMainExport, nullptr, nullptr, nullptr, nullptr, &call) != nullptr) {
    NvxBootStage_record(NVX_BOOT_MAIN_EXPORT, NVX_FAILED);
    return fail(NVX_FAILED);
  }
  if (programFailed(dovra_invoke(vm_.dovra, call), "main export", NVX_BOOT_MAIN_EXPORT_RUN)) return fail(NVX_FAILED);

  memoryListening_ = NvxMemoryEvents_addListener(onMemoryEvent, &vm_.base) == NVX_OK;
  native_.startReachability(&vm_.base);
  slice();
  return NVX_OK;
}

// ---- Slices ----

void PellixRuntime::slice() {
  if (closing_) return;
  uint32_t wait = NvxRuntime_runSlice();
  slicesRun_++;
  if (closing_ || !sliceTimer_) return;
  sliceTimer_->setFireDate(sdk::Clock::now() + wait / 1000.0);
}

double PellixRuntime::nextSliceDate() const {
  return sliceTimer_ && sliceTimer_->isValid() ? sliceTimer_->fireDate() : sdk::kDistantFuture;
}

void PellixRuntime::scheduleSliceWithin(double delaySeconds) {
  if (closing_ || !sliceTimer_ || !sliceTimer_->isValid()) return;
  double date = sdk::Clock::now() + delaySeconds;
  if (sliceTimer_->fireDate() > date) sliceTimer_->setFireDate(date);
}

void PellixRuntime::wakeup(uint32_t delayMs, void* userData) {
  auto* runtime = static_cast<PellixRuntime*>(userData);
  double delay = delayMs / 1000.0;
  if (sdk::Thread::isMainThread()) {
    runtime->scheduleSliceWithin(delay);
    return;
  }
  sdk::DispatchQueue::main()->async([weak = runtime->weak_from_this(), delay] {
    if (auto self = weak.lock()) self->scheduleSliceWithin(delay);
  });
}

// ---- VM ----

void PellixRuntime::initCallbacks(dovra_callback_t* callbacks) {
  std::memset(callbacks, 0, sizeof(*callbacks));
  callbacks->context = this;
  callbacks->invoke = Invoke;
  callbacks->program_terminated = ProgramTerminated;
  callbacks->init_properties = InitProperties;
  callbacks->on_object_moved = OnObjectMoved;
  callbacks->on_object_destroyed = OnObjectDestroyed;
  callbacks->log_message = LogMessage;
  callbacks->log_scope = LogScope;
}

int PellixRuntime::initVM() {
  // The native interface answers the program's natives and owns the instance's parts:
  // without it there is nothing the program could run against.
  const NvxNativeInterface* native = NvxNativeInterface_get();
  if (!native) {
    sdk::Log::write("PellixRuntime: no native interface is installed");
    NvxBootStage_record(NVX_BOOT_VM, NVX_FAILED);
    return NVX_FAILED;
  }
  native_ = *native;
  initCallbacks(&vm_.callbacks);
  // A VM that cannot be made is a failed boot, whatever the reason.
  if (dovra_create(&vm_.dovra, &vm_.callbacks) != DOVRA_OK) {
    NvxBootStage_record(NVX_BOOT_VM, NVX_FAILED);
    return NVX_FAILED;
  }
  vmCreated_ = true;
  _NvxVMInstance* instance = &vm_.base;
  int status = native_.instanceInit(instance);
  NvxBootStage_record(NVX_BOOT_VM_INSTANCE, status);
  if (status != NVX_OK) return status;

  instance->vtbl.getVM = GetVM;
  instance->vtbl.isCallable = IsCallable;
  instance->vtbl.afterEntry = AfterEntry;
  instance->vtbl.delayEntry = DelayEntry;
  instance->vtbl.getDataStore = GetDataStore;
  instance->generalSettingsHandler = generalSettingsHandler;

  status = NvxFontsCollection_create(&instance->fonts);
  if (status == NVX_OK && !HasUsableFont(instance->fonts)) status = kNoUsableFontStatus;
  NvxBootStage_record(NVX_BOOT_FONTS, status);
  if (status != NVX_OK) return status;
  instance->fontSizes[0] = {0, 0};
  instance->fontSizes[1] = {0, 2};
  instance->fontSizes[2] = {0, 4};
  instance->varkInfo.acceptCookies = sdk::UserDefaults::standard()->boolForKey("Settings_AcceptCookies") ? 1 : 0;
  return NVX_OK;
}

void PellixRuntime::deleteVM() {
  if (memoryListening_) NvxMemoryEvents_removeListener(onMemoryEvent, &vm_.base);
  memoryListening_ = false;
  if (!vmCreated_) return;
  dovra_destroy(&vm_.dovra);
  native_.instanceDestroy(&vm_.base);
  vmCreated_ = false;
}

// ---- Data store ----

int PellixRuntime::createDataStore() {
  int status = NvxDataStore_create(&dataStore_, NVX_DATA_STORE_FOLDER, NVX_DATA_STORE_INDEX, NvxKeychain_get());
  NvxBootStage_record(NVX_BOOT_DATA_STORE, status);
  if (status != NVX_OK) return status;
  status = NvxDataStore_useKeychainForNamespace(dataStore_, NVX_DATA_STORE_SECURE_NAMESPACE_A);
  NvxBootStage_record(NVX_BOOT_SECURE_NAMESPACE_A, status);
  if (status != NVX_OK) return status;
  status = NvxDataStore_useKeychainForNamespace(dataStore_, NVX_DATA_STORE_SECURE_NAMESPACE_B);
  NvxBootStage_record(NVX_BOOT_SECURE_NAMESPACE_B, status);
  return status;
}

void PellixRuntime::releaseDataStore() {
  NvxDataStore_destroy(dataStore_);
  dataStore_ = nullptr;
}

// ---- VM timer ----

int PellixRuntime::createDovraTimer() {
  dovraTimer_ = sdk::Timer::create(kDovraTimerInterval, true, [weak = weak_from_this()](sdk::Timer&) {
    if (auto self = weak.lock()) self->activateDovraTimer();
  });
  if (!dovraTimer_) return NVX_FAILED;
  dovraTimer_->setFireDate(sdk::kDistantFuture);
  sdk::RunLoop::main().addTimer(dovraTimer_);
  return NVX_OK;
}

void PellixRuntime::releaseDovraTimer() {
  if (dovraTimer_) dovraTimer_->invalidate();
  dovraTimer_.reset();
}

void PellixRuntime::activateDovraTimer() {
  if (dovraTimer_) dovraTimer_->setFireDate(sdk::kDistantFuture);
  sdk::DispatchQueue::main()->async([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->closing_) return;
    GuardedProgramCall("the timer export", [&] { return self->native_.timerExpired(&self->vm_.base); });
  });
}

void PellixRuntime::scheduleDovraTimer(int32_t tick) {
  uint32_t now = NvxTime_getTickCount();
  uint32_t delay = now >= uint32_t(tick) ? 0 : uint32_t(tick) - now;
  if (dovraTimer_) dovraTimer_->setFireDate(sdk::Clock::now() + delay / 1000.0);
}

// ---- Memory ----

void PellixRuntime::onMemoryEvent(void* userData, int32_t event, void* data) {
  auto* instance = static_cast<_NvxVMInstance*>(userData);
  dovra_t* vm = GetVM(instance);
  int32_t signalled;
  if (event == NVX_MEMORY_EVENT_PRESSURE && data) {
    int32_t level = *static_cast<int32_t*>(data);
    dovra_gc(vm, level + 1);
    signalled = std::min(level, 2);
  } else if (event == NVX_MEMORY_EVENT_FREE_ALL) {
    dovra_gc(vm, 99);
    signalled = 3;
  } else {
    return;
  }
  PellixRuntime* host = HostOf(instance);
  GuardedProgramCall("the memory signal", [&] { return host->native_.oomSignalled(instance, signalled); });
}

void PellixRuntime::didReceiveMemoryWarning(const sdk::Notification&) {
  OnMainThread([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->closing_) return;
    // At least one megabyte per unit of screen scale must come back before the levels stop.
    int threshold = int(std::lround(ScreenScale()));
    double now = sdk::Clock::now();
    double dt = now - self->lastMemoryWarning_;
    self->lastMemoryWarning_ = now;
    int level = dt >= 0 && dt <= 5 ? 1 : 0;
    PauseTiles(true);
    double before = sdk::Device::availableMemory();
    double after = before;
    if (threshold > 0) {
      for (; level <= NVX_MEMORY_LEVEL_FREE_ALL; level++) {
        NvxMemoryEvents_notify(level);
        after = sdk::Device::availableMemory();
        if (before < 0 || after < 0 || after - before >= threshold) break;
      }
    }
    self->lastMemoryFreed_ = after - before;
    PauseTiles(false);
  });
}

// ---- Background, foreground, settings ----

void PellixRuntime::didEnterBackground(const sdk::Notification&) {
  OnMainThread([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->closing_) return;
    if (NvxSettings* settings = NvxSettings_get()) {
      NvxSettings_flushDataTraffic(settings);
      // A failed save logs itself, with the file and the reason; the store stays dirty,
      // so the save is tried again at the next chance.
      NvxSettings_save(settings, NVX_SETTINGS_USER_FILE);
    }
    PauseTiles(true);
  });
}

void PellixRuntime::willEnterForeground(const sdk::Notification&) {
  OnMainThread([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->closing_) return;
    PauseTiles(false);
    self->scheduleNetworkTestRequestedByUser(false);
    self->scheduleSliceWithin(0);
  });
}

void PellixRuntime::scheduleNetworkTestRequestedByUser(bool requestedByUser) {
  const QuorConnectionServices* quor = QuorConnectionServices_get();
  if (_QuorConnection* connection = quor->retainShared()) {
    quor->requestNetworkTest(connection, requestedByUser ? 1 : 0);
    quor->release(connection);
  }
}

void PellixRuntime::applySettings(const sdk::Notification& notification) {
  std::shared_ptr<sdk::UserDefaults> defaults = notification.object().object<sdk::UserDefaults>();
  if (!defaults) defaults = sdk::UserDefaults::standard();
  sdk::DispatchQueue::main()->async([weak = weak_from_this(), defaults] {
    auto self = weak.lock();
    if (!self || self->closing_) return;
    const NvxNativeInterface* native = &self->native_;
    _NvxVMInstance* instance = &self->vm_.base;
    GuardedProgramCall("the load_images setting", [&] {
      return native->setBooleanSetting(instance, "load_images", defaults->boolForKey("Settings_VeskLoadImages"));
    });
    if (NvxSettings* settings = NvxSettings_get()) {
      NvxSettings_setInt(settings, ini::kGeneralSection, ini::kImagesKey,
                         int32_t(defaults->integerForKey(kImageQualityKey)));
    }
    instance->varkInfo.acceptCookies = defaults->boolForKey("Settings_AcceptCookies") ? 1 : 0;
    GuardedProgramCall("the password storage switch", [&] {
      return native->enablePasswordStorage(instance, defaults->boolForKey("Settings_SavePasswords"));
    });
    GuardedProgramCall("the ssr setting", [&] {
      return native->setBooleanSetting(instance, "ssr", defaults->boolForKey("Settings_VeskSingleColumnMode"));
    });
  });
}

int PellixRuntime::generalSettingsHandler(_NvxVMInstance* instance, const char* name, int32_t value) {
  if (!name) return 0;
  std::shared_ptr<sdk::UserDefaults> defaults = sdk::UserDefaults::standard();
  if (!defaults->boolForKey("Settings_DovraFavoritesMigrated")) {
    if (std::strcmp(name, "cookies") == 0) {
      defaults->setInteger(value, "Settings_AcceptCookies");
    } else if (std::strcmp(name, "imagequality") == 0) {
      defaults->setInteger(value < 1 ? 0 : value, kImageQualityKey);
    } else if (std::strcmp(name, "eula_agreed") == 0 && value != 0 &&
               defaults->persistentObjectForKey("Settings_CompressionMode").isNull()) {
      // The older client's mode is taken over once, into a home where no mode was stored
      // yet: the program applies its settings again at any time, and a home whose
      // favorites were never imported would be put back into the Vesk mode each time,
      // over the mode the person chose since.
      defaults->setInteger(3, "Settings_CompressionMode");
    }
  }
  if (std::strcmp(name, "protocol") == 0) return 1;
  if (std::strcmp(name, "zoom") == 0) value = int32_t(ScreenScale() * 100);
  return HostOf(instance)->native_.generalSettingsHandler(instance, name, value);
}

void PellixRuntime::handleMessage(uint32_t id, int32_t intArgument, void* pointerArgument) {
  static const char* const kLabels[] = {
      "TRMKII-VARK: URL      ",
      "TRMKII-VARK: REFERRER ",
      "TRMKII-VARK: SLOT     ",
      "TRMKII-VARK: DIRECT DOWNLOAD ",
  };
  if (id < 150 || id > 153 || !pointerArgument) return;
  const char* text = static_cast<const char*>(pointerArgument);
  int length = intArgument > 0 ? intArgument : int(std::strlen(text));
  const char* label = kLabels[id - 150];
  // A slot number is no address: it is written in every build.
  if (id == 152) {
    sdk::Log::write("%s%.*s", label, length, text);
  } else {
    LogPageText(label, int(std::strlen(label)), text, length);
  }
}

void PellixRuntime::setProgramLogObserver(ProgramLogObserver observer) {
  ProgramLogObserverSlot() = std::move(observer);
}

// ---- Notifications ----

void PellixRuntime::registerNotifications() {
  sdk::NotificationCenter& center = sdk::NotificationCenter::defaultCenter();
  std::weak_ptr<PellixRuntime> weak = weak_from_this();
  auto route = [weak](void (PellixRuntime::*handler)(const sdk::Notification&)) {
    return [weak, handler](const sdk::Notification& n) {
      if (auto self = weak.lock()) ((*self).*handler)(n);
    };
  };
  center.addObserver(this, sdk::kUserDefaultsDidChangeNotification, nullptr, route(&PellixRuntime::applySettings));
  center.addObserver(this, sdk::kApplicationWillEnterForegroundNotification, nullptr,
                     route(&PellixRuntime::willEnterForeground));
  center.addObserver(this, sdk::kApplicationDidEnterBackgroundNotification, nullptr,
                     route(&PellixRuntime::didEnterBackground));
  center.addObserver(this, sdk::kApplicationDidReceiveMemoryWarningNotification, nullptr,
                     route(&PellixRuntime::didReceiveMemoryWarning));
}

void PellixRuntime::unregisterNotifications() { sdk::NotificationCenter::defaultCenter().removeObserver(this); }
