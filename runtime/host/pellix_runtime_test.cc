#include "runtime/host/pellix_runtime.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/host/nvx_runtime.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "runtime/natives/nvx_native_dispatch.h"
#include "runtime/natives/vm_exports.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/store/nvx_data_store.h"
#include "runtime/store/nvx_keychain.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/vm/asm/dovra_asm.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/property_list_test_util.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/network/reachability.h"
#include "sdk/security/keychain.h"
#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"

namespace ini = nvx_settings_format;

namespace {

// Calls the host made through the native interface, for the tests that replace it.
struct Recorded {
  std::vector<std::string> calls;
  bool throwOnSetting = false;
};
Recorded* gRecorded = nullptr;

int RecordingSettingsHandler(_NvxVMInstance*, const char* name, int32_t value) {
  gRecorded->calls.push_back(std::string("handler ") + name + "=" + std::to_string(value));
  return 7;
}

int RecordingSetBooleanSetting(_NvxVMInstance*, const char* name, bool value) {
  if (gRecorded->throwOnSetting) throw std::runtime_error("DovraException: the program failed");
  gRecorded->calls.push_back(std::string("setting ") + name + "=" + (value ? "1" : "0"));
  return NVX_OK;
}

int RecordingEnablePasswordStorage(_NvxVMInstance*, bool enable) {
  gRecorded->calls.push_back(std::string("passwords=") + (enable ? "1" : "0"));
  return 24;  // as a call that ended with a VM exception
}

class PellixRuntimeTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    sdk::Clock::useVirtualTime();
    sdk::Keychain::resetShared();
    sdk::UserDefaults::resetStandard();
    sdk::DeviceConfiguration device;
    device.availableMemory = 500;  // nothing is freed unless a test says so
    sdk::Device::configure(device);
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    sdk::Log::setSink([this](const std::string& line) { log_.push_back(line); });
    PellixRuntime::setProgramLogObserver([this](const std::string& line) { program_.push_back(line); });
    gRecorded = &recorded_;
    NvxNatives_install();
  }
  void TearDown() override {
    PellixRuntime::shutdown();
    runtime_.reset();
    sdk::RunLoop::main().runUntilIdle();
    NvxNativeInterface_install(nullptr);
    gRecorded = nullptr;
    sdk::Log::setSink({});
    PellixRuntime::setProgramLogObserver({});
    sdk::ReachabilityMonitor::useSystemState();
    sdk::Device::reset();
    sdk::UserDefaults::resetStandard();
    sdk::Keychain::resetShared();
    sdk::Clock::useRealTime();
    TempHomeTest::TearDown();
  }

  void InstallImage() { std::filesystem::copy_file(ZARVO_BUNDLE_DIR "/ui.dat", bundle() + "/ui.dat"); }
  void InstallProgram(const std::string& source) {
    DovraAsmOutput out;
    ASSERT_TRUE(DovraAsm_assemble(source, &out)) << out.error;
    WriteFile(bundle() + "/ui.dat", std::string(out.image.begin(), out.image.end()));
  }
  // Boots the generated program.
  void Boot() {
    InstallImage();
    ASSERT_EQ(PellixRuntime::setup(), NVX_OK);
    runtime_ = PellixRuntime::get();
    ASSERT_NE(runtime_, nullptr);
  }
  // The native interface with some functions replaced by recorders.
  void InstallRecordingInterface() {
    NvxNativeInterface table = *NvxNativeInterface_get();
    table.generalSettingsHandler = RecordingSettingsHandler;
    table.setBooleanSetting = RecordingSetBooleanSetting;
    table.enablePasswordStorage = RecordingEnablePasswordStorage;
    NvxNativeInterface_install(&table);
  }
  std::string BootStageFile() { return ReadFile(documents() + "/bootstage.txt"); }
  static int Count(const std::vector<std::string>& lines, const std::string& text) {
    return int(std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
  int Logged(const std::string& text) const { return Count(log_, text); }
  // Lines the program logged, whole (the log itself keeps their text to debug builds).
  int ProgramLogged(const std::string& text) const { return Count(program_, text); }
  void ClearLogs() {
    log_.clear();
    program_.clear();
  }
  // The levels the program was given by memory signals, in order.
  std::vector<int> MemorySignals() const {
    std::vector<int> levels;
    const std::string key = "ui: memory signal : level=";
    for (const auto& line : program_)
      if (line.rfind(key, 0) == 0) levels.push_back(std::stoi(line.substr(key.size())));
    return levels;
  }
  static void Post(const char* name) { sdk::NotificationCenter::defaultCenter().post(name); }

  std::shared_ptr<PellixRuntime> runtime_;
  std::vector<std::string> log_;
  std::vector<std::string> program_;
  Recorded recorded_;
};

TEST_F(PellixRuntimeTest, SetupBootsTheProgramOnce) {
  Boot();
  EXPECT_EQ(BootStageFile(), "BOOT STAGE: last = 284, failed = 0, status = 0\n");
  EXPECT_EQ(Logged("BOOT STAGE: last = 284, failed = 0, status = 0"), 1);
  // The static initialiser saw the statics the host set, then main ran.
  EXPECT_EQ(ProgramLogged("ui: static initialiser : build=\"79435\", tablet=0, scale=200"), 1);
  EXPECT_EQ(ProgramLogged("ui: main started"), 1);
  EXPECT_EQ(ProgramLogged("ui: connection type : type=6"), 1) << "the network type is reported once started";
  EXPECT_FALSE(runtime_->closing());
  EXPECT_NE(runtime_->dovra(), nullptr);
  EXPECT_NE(runtime_->dataStore(), nullptr);
  EXPECT_EQ(runtime_->vm()->base.fontSizes[2].id, 4);

  EXPECT_EQ(PellixRuntime::setup(), NVX_OK);
  EXPECT_EQ(PellixRuntime::get(), runtime_) << "one runtime";
  EXPECT_EQ(ProgramLogged("ui: main started"), 1);

  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable | sdk::kReachabilityIsWWAN);
  sdk::ReachabilityMonitor::setAccessType(0);
  EXPECT_EQ(ProgramLogged("ui: connection type : type=1"), 1);
  EXPECT_EQ(ProgramLogged("ui: connection type : type=-1"), 1);
}

TEST_F(PellixRuntimeTest, WithoutTheImageSetupFailsAtStage285) {
  EXPECT_EQ(PellixRuntime::setup(), NVX_FAILED);
  EXPECT_EQ(PellixRuntime::get(), nullptr);
  int last, failed, status;
  NvxBootStage_get(&last, &failed, &status);
  EXPECT_EQ(failed, NVX_BOOT_IMAGE_READ);
  EXPECT_EQ(status, NVX_NOT_FOUND);
  EXPECT_EQ(BootStageFile(), "BOOT STAGE: last = " + std::to_string(last) + ", failed = 285, status = 6\n");
  EXPECT_EQ(PellixRuntime::setup(), NVX_FAILED) << "the status stays until shutdown";

  PellixRuntime::shutdown();
  InstallImage();
  EXPECT_EQ(PellixRuntime::setup(), NVX_OK) << "a runtime can start again after a failed one";
}

// The end of the runtime tells its caller when the settings could not be kept, naming the
// file; an end that saved them, or had nothing to save, is a clean one.
TEST_F(PellixRuntimeTest, ShutdownSaysWhenTheSettingsCouldNotBeSaved) {
  Boot();
  runtime_.reset();
  std::string why = "untouched";
  EXPECT_TRUE(PellixRuntime::shutdown(&why));
  EXPECT_EQ(why, "untouched");

  ASSERT_EQ(PellixRuntime::setup(), NVX_OK);
  ASSERT_EQ(NvxSettings_setString(NvxSettings_get(), ini::kGeneralSection, ini::kRenderModeKey, "77", -1), NVX_OK);
  std::filesystem::remove(documents() + "/pellix.ini");
  std::filesystem::create_directories(documents() + "/pellix.ini/inside");
  EXPECT_FALSE(PellixRuntime::shutdown(&why));
  EXPECT_EQ(why.rfind(documents() + "/pellix.ini: the settings could not be saved: ", 0), 0u) << why;
  EXPECT_EQ(Logged(documents() + "/pellix.ini could not be saved: "), 1);

  std::filesystem::remove_all(documents() + "/pellix.ini");
  ASSERT_EQ(PellixRuntime::setup(), NVX_OK);
  EXPECT_TRUE(PellixRuntime::shutdown(&why)) << "an earlier failure is not this end's";
}

TEST_F(PellixRuntimeTest, AFailingStaticInitialiserOrMainIsAFailedBoot) {
  struct Row {
    const char* failing;
    int stage;
  } rows[] = {{"init", NVX_BOOT_STATIC_INITIALISER}, {"main", NVX_BOOT_MAIN_EXPORT_RUN}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.failing);
    std::string init = std::string(row.failing) == "init" ? "call_native16 999\n" : "";
    std::string main = std::string(row.failing) == "main" ? "call_native16 999\n" : "";
    // Native -1000 is known to nobody: the VM raises exception 24 in the program.
    InstallProgram(".use_standard_classes\n.func init export=" + std::to_string(vm_export::dovra_lang_create) + "\n" +
                   init + "return\n.func main export=" + std::to_string(vm_export::mobile_api_main) + "\n" + main +
                   "push_1\nreturn_int\n");
    EXPECT_EQ(PellixRuntime::setup(), NVX_FAILED);
    EXPECT_EQ(PellixRuntime::get(), nullptr);
    int failed, status;
    NvxBootStage_get(nullptr, &failed, &status);
    EXPECT_EQ(failed, row.stage);
    EXPECT_EQ(status, 24);
    EXPECT_GE(Logged("PellixRuntime: the "), 1);
    PellixRuntime::shutdown();
    ClearLogs();
  }
}

TEST_F(PellixRuntimeTest, TheVMTimerCallsTheTimerExportAfterTheRequestedDelay) {
  Boot();  // main asks for the timer 1000 ms ahead
  sdk::RunLoop::main().advance(0.95);
  EXPECT_EQ(ProgramLogged("ui: timer expired"), 0);
  sdk::RunLoop::main().advance(0.1);
  EXPECT_EQ(ProgramLogged("ui: timer expired"), 1);
  EXPECT_EQ(runtime_->dovraTimer()->fireDate(), sdk::kDistantFuture) << "parked until the program asks again";
  sdk::RunLoop::main().advance(5);
  EXPECT_EQ(ProgramLogged("ui: timer expired"), 1);
}

TEST_F(PellixRuntimeTest, MemoryEventsCollectAndSignalTheProgram) {
  Boot();
  for (int level : {0, 1, 2, 3, NVX_MEMORY_LEVEL_FREE_ALL}) NvxMemoryEvents_notify(level);
  EXPECT_EQ(MemorySignals(), (std::vector<int>{0, 1, 2, 2, 3}));
}

TEST_F(PellixRuntimeTest, MemoryWarningsEscalateAndStartHigherWhenTheyComeQuickly) {
  Boot();
  Post(sdk::kApplicationDidReceiveMemoryWarningNotification);
  EXPECT_EQ(MemorySignals(), (std::vector<int>{0, 1, 2, 2, 3})) << "nothing freed: every level up to 4";
  ClearLogs();
  sdk::RunLoop::main().advance(3);
  Post(sdk::kApplicationDidReceiveMemoryWarningNotification);
  EXPECT_EQ(MemorySignals(), (std::vector<int>{1, 2, 2, 3})) << "3 s after the last one";
  ClearLogs();
  sdk::RunLoop::main().advance(6);
  Post(sdk::kApplicationDidReceiveMemoryWarningNotification);
  EXPECT_EQ(MemorySignals(), (std::vector<int>{0, 1, 2, 2, 3}));

  // A level that frees enough (the screen scale in megabytes) ends the escalation.
  ClearLogs();
  auto freeAtLevel1 = [](void*, int32_t event, void* data) {
    if (event == NVX_MEMORY_EVENT_PRESSURE && *static_cast<int32_t*>(data) == 1) {
      sdk::DeviceConfiguration device = sdk::Device::current();
      device.availableMemory = *device.availableMemory + 2;
      sdk::Device::configure(device);
    }
  };
  ASSERT_EQ(NvxMemoryEvents_addListener(freeAtLevel1, nullptr), NVX_OK);
  sdk::RunLoop::main().advance(6);
  Post(sdk::kApplicationDidReceiveMemoryWarningNotification);
  EXPECT_EQ(MemorySignals(), (std::vector<int>{0, 1}));
  EXPECT_EQ(runtime_->lastMemoryFreed(), 2);
  NvxMemoryEvents_removeListener(freeAtLevel1, nullptr);
}

TEST_F(PellixRuntimeTest, EnteringTheBackgroundSavesTheSettingsOnlyWhenChanged) {
  Boot();
  const std::string file = documents() + "/pellix.ini";
  NvxSettings* settings = NvxSettings_get();
  ASSERT_EQ(NvxSettings_setString(settings, ini::kGeneralSection, ini::kRenderModeKey, "101", -1), NVX_OK);
  Post(sdk::kApplicationDidEnterBackgroundNotification);
  ASSERT_TRUE(Exists(file));
  EXPECT_NE(ReadFile(file).find("RenderMode=101"), std::string::npos);
  EXPECT_FALSE(settings->dirty);

  std::filesystem::remove(file);
  Post(sdk::kApplicationDidEnterBackgroundNotification);
  EXPECT_FALSE(Exists(file)) << "nothing changed: nothing written";

  ASSERT_EQ(NvxSettings_setString(settings, ini::kGeneralSection, ini::kRenderModeKey, "102", -1), NVX_OK);
  Post(sdk::kApplicationDidEnterBackgroundNotification);
  EXPECT_NE(ReadFile(file).find("RenderMode=102"), std::string::npos);
}

TEST_F(PellixRuntimeTest, OneSliceIsPendingAndAnIdleMinuteRunsAtMostSeven) {
  Boot();
  sdk::RunLoop::main().advance(2);  // past the program's first timer
  double now = sdk::Clock::now();
  EXPECT_GT(runtime_->nextSliceDate(), now + 5) << "idle: the next slice is seconds away";

  // A message due soon moves the pending slice earlier; one due later leaves it.
  NvxEventQueue* queue = NvxEventQueue_get();
  ASSERT_EQ(NvxEventQueue_postDelayed(queue, 200, 0, nullptr, 500), NVX_OK);
  double moved = runtime_->nextSliceDate();
  EXPECT_LE(moved, now + 0.5 + 1e-6);
  ASSERT_EQ(NvxEventQueue_postDelayed(queue, 200, 0, nullptr, 3000), NVX_OK);
  EXPECT_EQ(runtime_->nextSliceDate(), moved);
  // Coming back to the foreground asks for a slice now, the same one.
  Post(sdk::kApplicationWillEnterForegroundNotification);
  EXPECT_LE(runtime_->nextSliceDate(), sdk::Clock::now());

  sdk::RunLoop::main().advance(5);  // the two messages are dispatched
  uint64_t before = runtime_->slicesRun();
  sdk::RunLoop::main().advance(60);
  uint64_t ran = runtime_->slicesRun() - before;
  EXPECT_LE(ran, 7u);
  EXPECT_GE(ran, 5u);
}

TEST_F(PellixRuntimeTest, AfterShutdownNoSliceRuns) {
  Boot();
  std::shared_ptr<PellixRuntime> held = runtime_;
  PellixRuntime::shutdown();
  EXPECT_EQ(PellixRuntime::get(), nullptr);
  EXPECT_TRUE(held->closing());
  uint64_t before = held->slicesRun();
  Post(sdk::kApplicationWillEnterForegroundNotification);
  sdk::RunLoop::main().advance(60);
  EXPECT_EQ(held->slicesRun(), before);
  held.reset();
  runtime_.reset();  // the last reference ends the runtime layer
  sdk::RunLoop::main().advance(60);
  EXPECT_EQ(NvxSettings_get(), nullptr);
}

// A runtime that was shut down but is still held keeps the platform layer's globals: no new
// runtime starts over them, neither one whose start would fail (and tear them down) nor a
// good one, until the held one has gone.
TEST_F(PellixRuntimeTest, NoNewRuntimeStartsWhileOneShutDownIsStillHeld) {
  Boot();
  PellixRuntime::shutdown();
  NvxSettings* settings = NvxSettings_get();
  ASSERT_NE(settings, nullptr);
  std::filesystem::remove(bundle() + "/ui.dat");
  for (bool image : {false, true}) {
    SCOPED_TRACE(image ? "with the program" : "without the program");
    if (image) InstallImage();
    ClearLogs();
    EXPECT_EQ(PellixRuntime::setup(), NVX_FAILED);
    EXPECT_EQ(PellixRuntime::get(), nullptr);
    EXPECT_EQ(NvxSettings_get(), settings) << "the held runtime's settings are left in place";
    EXPECT_EQ(Logged("PellixRuntime: a runtime that was shut down is still held"), 1);
    EXPECT_EQ(Logged("ui.dat does not exist"), 0) << "nothing was started";
  }
  int32_t images = 0;
  EXPECT_EQ(NvxSettings_getInt(NvxSettings_get(), ini::kGeneralSection, ini::kImagesKey, &images), NVX_OK)
      << "the held runtime's settings still answer";

  runtime_.reset();
  EXPECT_EQ(NvxSettings_get(), nullptr) << "the held runtime ended its platform layer as it went";
  ASSERT_EQ(PellixRuntime::setup(), NVX_OK) << "the refusal was not kept";
  runtime_ = PellixRuntime::get();
  ASSERT_NE(runtime_, nullptr);
  EXPECT_NE(NvxSettings_get(), nullptr);
}

// The runtime layer an earlier runtime started still runs (its owner has not ended it):
// a set-up is refused with one line saying why and touches nothing of it, neither its
// parts nor its boot record; once its owner has ended it, a set-up goes ahead, and the
// runtime it makes is not ended by anything of the earlier one's.
TEST_F(PellixRuntimeTest, NoRuntimeStartsOverARuntimeLayerThatStillRuns) {
  InstallImage();
  NvxBootStage_reset();  // the stages are the process's: an earlier test's failure is not this start's
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  NvxSettings* settings = NvxSettings_get();
  ASSERT_EQ(NvxSettings_setInt(settings, ini::kGeneralSection, ini::kImagesKey, 3), NVX_OK);
  NvxBootStage_write();
  std::string stages = BootStageFile();
  ClearLogs();

  EXPECT_EQ(PellixRuntime::setup(), NVX_FAILED);
  EXPECT_EQ(PellixRuntime::get(), nullptr);
  EXPECT_EQ(Logged("PellixRuntime: the runtime layer is running already"), 1);
  EXPECT_EQ(log_.size(), 1u) << "one line says why";
  // The platform layer's own start refuses too, and as quietly.
  EXPECT_EQ(NvxRuntime_init(), NVX_FAILED);
  EXPECT_EQ(Logged("NvxRuntime: the runtime layer is running already"), 1);
  EXPECT_EQ(ProgramLogged("ui: main started"), 0) << "nothing was started";
  EXPECT_EQ(NvxSettings_get(), settings);
  int32_t images = 0;
  EXPECT_EQ(NvxSettings_getInt(NvxSettings_get(), ini::kGeneralSection, ini::kImagesKey, &images), NVX_OK);
  EXPECT_EQ(images, 3);
  EXPECT_EQ(BootStageFile(), stages);
  // The stages the running one writes later are its own, not the refused starts'.
  ASSERT_EQ(NvxBootStage_write(), NVX_OK);
  EXPECT_EQ(BootStageFile(), stages);

  EXPECT_EQ(NvxRuntime_shutdown(), NVX_OK);
  ASSERT_EQ(PellixRuntime::setup(), NVX_OK) << "the refusal was not kept";
  runtime_ = PellixRuntime::get();
  ASSERT_NE(runtime_, nullptr);
  EXPECT_EQ(ProgramLogged("ui: main started"), 1);
  ASSERT_NE(NvxSettings_get(), nullptr);
  EXPECT_EQ(NvxSettings_getInt(NvxSettings_get(), ini::kGeneralSection, ini::kImagesKey, &images), NVX_OK);
  EXPECT_EQ(images, 3) << "the earlier one saved its settings as it ended";
  uint64_t before = runtime_->slicesRun();
  sdk::RunLoop::main().advance(30);
  EXPECT_GT(runtime_->slicesRun(), before) << "the new runtime runs on";
}

TEST_F(PellixRuntimeTest, SettingsMirrorAnswersProtocolItselfAndPassesTheRestOn) {
  InstallRecordingInterface();
  Boot();
  _NvxVMInstance* instance = &runtime_->vm()->base;
  auto defaults = sdk::UserDefaults::standard();
  EXPECT_EQ(instance->generalSettingsHandler(instance, "protocol", 0), 1);
  EXPECT_TRUE(recorded_.calls.empty());
  EXPECT_EQ(instance->generalSettingsHandler(instance, "zoom", 150), 7);
  EXPECT_EQ(instance->generalSettingsHandler(instance, "cookies", 0), 7);
  EXPECT_EQ(instance->generalSettingsHandler(instance, "imagequality", -3), 7);
  EXPECT_EQ(instance->generalSettingsHandler(instance, "eula_agreed", 1), 7);
  EXPECT_EQ(recorded_.calls, (std::vector<std::string>{"handler zoom=200", "handler cookies=0",
                                                       "handler imagequality=-3", "handler eula_agreed=1"}));
  EXPECT_EQ(defaults->objectForKey("Settings_AcceptCookies").integerValue(), 0);
  EXPECT_EQ(defaults->integerForKey("Settigns_VeskImageQuality"), 0);
  EXPECT_EQ(defaults->integerForKey("Settings_CompressionMode"), 3);

  // The older client's mode is taken over once: a mode stored since (the person's choice)
  // stays whenever the program applies its settings again, before the favorites' import
  // too.
  defaults->setInteger(1, "Settings_CompressionMode");
  instance->generalSettingsHandler(instance, "eula_agreed", 1);
  EXPECT_EQ(defaults->integerForKey("Settings_CompressionMode"), 1);
  defaults->setInteger(2, "Settings_CompressionMode");
  instance->generalSettingsHandler(instance, "eula_agreed", 1);
  EXPECT_EQ(defaults->integerForKey("Settings_CompressionMode"), 2);

  defaults->setBool(true, "Settings_DovraFavoritesMigrated");
  instance->generalSettingsHandler(instance, "imagequality", 4);
  EXPECT_EQ(defaults->integerForKey("Settigns_VeskImageQuality"), 0) << "no mirroring after the migration";
}

TEST_F(PellixRuntimeTest, UserSettingsReachTheProgramAndItsFailuresAreOnlyLogged) {
  InstallRecordingInterface();
  Boot();
  auto defaults = sdk::UserDefaults::standard();
  defaults->setInteger(1, "Settigns_VeskImageQuality");  // posts the change
  defaults->setBool(true, "Settings_VeskLoadImages");
  recorded_.calls.clear();
  sdk::RunLoop::main().runUntilIdle();
  // Each change was applied (on the main queue, later); the last one shows all values.
  ASSERT_GE(recorded_.calls.size(), 3u);
  std::vector<std::string> last(recorded_.calls.end() - 3, recorded_.calls.end());
  EXPECT_EQ(last, (std::vector<std::string>{"setting load_images=1", "passwords=0", "setting ssr=0"}));
  int32_t images = -1;
  ASSERT_EQ(NvxSettings_getInt(NvxSettings_get(), ini::kGeneralSection, ini::kImagesKey, &images), NVX_OK);
  EXPECT_EQ(images, 1);
  EXPECT_GE(Logged("PellixRuntime: the password storage switch failed with 24"), 1);

  recorded_.throwOnSetting = true;
  defaults->setBool(false, "Settings_VeskLoadImages");
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_GE(Logged("PellixRuntime: the load_images setting raised DovraException: the program failed"), 1);
  EXPECT_FALSE(runtime_->closing());
}

TEST_F(PellixRuntimeTest, RoutingDebugMessagesKeepPageAddressesOutOfReleaseLogs) {
  Boot();
  const char* url = "http://private.example/page?q=1";
  NvxEventQueue_send(NvxEventQueue_get(), 150, 0, const_cast<char*>(url));
  NvxEventQueue_send(NvxEventQueue_get(), 152, 2, const_cast<char*>("17 and more"));
  EXPECT_EQ(Logged("TRMKII-VARK: SLOT     17"), 1);
#ifdef ZARVO_DEBUG_BUILD
  EXPECT_EQ(Logged(std::string("TRMKII-VARK: URL      ") + url), 1);
#else
  EXPECT_EQ(Logged("TRMKII-VARK: URL      "), 1);
  EXPECT_EQ(Logged("private.example"), 0);
#endif
}

TEST_F(PellixRuntimeTest, TheProgramsLogLinesKeepPageAddressesOutOfReleaseLogs) {
  Boot();
  dovra_callback_t callbacks;
  runtime_->initCallbacks(&callbacks);
  const std::string text = "page finished : title=Private, url=http://private.example/page?q=1";
  ClearLogs();
  callbacks.log_message(&callbacks, 2, "ui", int32_t(text.size()), text.c_str());
  EXPECT_EQ(ProgramLogged("ui: " + text), 1) << "observers see the whole line";
  ASSERT_EQ(log_.size(), 1u);
#ifdef ZARVO_DEBUG_BUILD
  EXPECT_EQ(log_[0], "ui: " + text);
#else
  EXPECT_EQ(log_[0], "ui: (" + std::to_string(text.size()) + " bytes)");
#endif
}

TEST_F(PellixRuntimeTest, DelayedEntriesRunLaterOnTheMainQueue) {
  Boot();
  struct Record {
    NvxQueuedCallRun run;
    int ran;
  };
  Record record = {[](_NvxVMInstance*, void* r) {
                     static_cast<Record*>(r)->ran++;
                     return 0;
                   },
                   0};
  _NvxVMInstance* instance = &runtime_->vm()->base;
  instance->vtbl.delayEntry(instance, 16, &record);
  EXPECT_EQ(record.ran, 0);
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(record.ran, 1);
  EXPECT_EQ(instance->vtbl.getDataStore(instance), runtime_->dataStore());
  EXPECT_EQ(instance->vtbl.getVM(instance), runtime_->dovra());
}

// ---- A home with one damaged file ----
//
// A home holds a known value in every file the boot reads; one file at a time is damaged
// and the runtime boots again. The boot must end (no crash, no hang), keep the damaged
// file aside under its own name with ".damaged" and name it in the log, and lose nothing
// of the other files, then or after the next shutdown and boot.

enum class HomeFile { kSettings, kDataStoreIndex, kKeychain, kDefaults, kRoutingRules };
enum class Damage {
  kCutShort,  // in the middle of a line
  kEmpty,
  kRandomBytes,
  kBitFlips,
  kFolder,
  kLinkToNothing,
  kLinkLoop,  // cannot be opened
  kFifo,
  kDeepPropertyList,  // 100,000 arrays, each in the next
  kOversized,
};

struct DamageCase {
  HomeFile file;
  Damage damage;
};

std::string HomeFileName(HomeFile file) {
  switch (file) {
    case HomeFile::kSettings: return "Settings";
    case HomeFile::kDataStoreIndex: return "DataStoreIndex";
    case HomeFile::kKeychain: return "Keychain";
    case HomeFile::kDefaults: return "Defaults";
    case HomeFile::kRoutingRules: return "RoutingRules";
  }
  return "?";
}

std::string DamageName(Damage damage) {
  switch (damage) {
    case Damage::kCutShort: return "CutShort";
    case Damage::kEmpty: return "Empty";
    case Damage::kRandomBytes: return "RandomBytes";
    case Damage::kBitFlips: return "BitFlips";
    case Damage::kFolder: return "Folder";
    case Damage::kLinkToNothing: return "LinkToNothing";
    case Damage::kLinkLoop: return "LinkLoop";
    case Damage::kFifo: return "Fifo";
    case Damage::kDeepPropertyList: return "DeepPropertyList";
    case Damage::kOversized: return "Oversized";
  }
  return "?";
}

bool IsPropertyList(HomeFile file) { return file == HomeFile::kKeychain || file == HomeFile::kDefaults; }

// Whether the file's reader can tell the damage. An empty settings file is what the
// writer makes when nothing is to be saved.
bool Detectable(const DamageCase& c) {
  switch (c.damage) {
    case Damage::kFolder:
    case Damage::kLinkToNothing:
    case Damage::kLinkLoop:
    case Damage::kFifo:
    case Damage::kOversized:
    case Damage::kDeepPropertyList: return true;
    case Damage::kEmpty: return c.file != HomeFile::kSettings;
    case Damage::kCutShort:
    case Damage::kRandomBytes:
    case Damage::kBitFlips: return true;
  }
  return false;
}

std::vector<DamageCase> AllDamageCases() {
  std::vector<DamageCase> cases;
  for (HomeFile file : {HomeFile::kSettings, HomeFile::kDataStoreIndex, HomeFile::kKeychain, HomeFile::kDefaults,
                        HomeFile::kRoutingRules}) {
    for (Damage damage :
         {Damage::kCutShort, Damage::kEmpty, Damage::kRandomBytes, Damage::kBitFlips, Damage::kFolder,
          Damage::kLinkToNothing, Damage::kLinkLoop, Damage::kFifo, Damage::kDeepPropertyList, Damage::kOversized}) {
      if (damage == Damage::kDeepPropertyList && !IsPropertyList(file)) continue;
      cases.push_back({file, damage});
    }
  }
  return cases;
}

constexpr uint8_t kProbeNamespace = 3;  // a data store namespace kept in files
constexpr uint32_t kProbeKeychainNamespace = 7;
// Larger than any file of the home may be.
constexpr uint64_t kOversizedBytes = uint64_t(64) << 20;

class HomeFilesTest : public PellixRuntimeTest {
 protected:
  std::string PathOf(HomeFile file) const {
    switch (file) {
      case HomeFile::kSettings: return documents() + "/pellix.ini";
      case HomeFile::kDataStoreIndex: return documents() + "/datastore.ini";
      case HomeFile::kKeychain: return home() + "/Library/Keychains/keychain.plist";
      case HomeFile::kDefaults: return sdk::AppHome::preferences() + "/" + sdk::AppHome::bundleIdentifier() + ".plist";
      case HomeFile::kRoutingRules: return documents() + "/trmkii.dat";
    }
    return std::string();
  }

  // A value in every file, and a shutdown that saves them.
  void FillHome() {
    WriteFile(PathOf(HomeFile::kRoutingRules),
              traffic_routing_testing::VeskBlob({{255, "pages.example", 80, 1080, "0a0b"}},
                                                {{"http", "*.example", 0, "/news/*", 5}, {"https", "*", 0, "*", 6}}));
    Boot();
    ASSERT_EQ(NvxSettings_setString(NvxSettings_get(), ini::kGeneralSection, ini::kRenderModeKey, "77", -1), NVX_OK);
    ASSERT_EQ(NvxDataStore_setRecord(runtime_->dataStore(), kProbeNamespace, "probe", "stored", 6), NVX_OK);
    ASSERT_EQ(NvxKeychain_writeItem(NvxKeychain_get(), kProbeKeychainNamespace, "probe", "secret", 6), NVX_OK);
    sdk::UserDefaults::standard()->setString("default", "DamageProbe");
    ASSERT_TRUE(sdk::UserDefaults::standard()->synchronize());
    Restart(/*boot=*/false);
    for (HomeFile file : {HomeFile::kSettings, HomeFile::kDataStoreIndex, HomeFile::kKeychain, HomeFile::kDefaults,
                          HomeFile::kRoutingRules}) {
      ASSERT_TRUE(std::filesystem::is_regular_file(PathOf(file))) << PathOf(file);
    }
  }

  // Ends the runtime and forgets what the sdk holds in memory, as a new process would.
  void Restart(bool boot) {
    PellixRuntime::shutdown();
    runtime_.reset();
    sdk::RunLoop::main().runUntilIdle();
    sdk::UserDefaults::resetStandard();
    sdk::Keychain::resetShared();
    if (boot) {
      ASSERT_EQ(PellixRuntime::setup(), NVX_OK);
      runtime_ = PellixRuntime::get();
      ASSERT_NE(runtime_, nullptr);
    }
  }

  // Damages the file; returns the bytes now in its place (for those that are a file).
  std::string DamageFile(const std::string& path, Damage damage) {
    std::string bytes = ReadFile(path);
    std::filesystem::remove(path);
    std::mt19937 random(17);
    switch (damage) {
      case Damage::kCutShort: {
        size_t cut = bytes.size() / 2;
        while (cut > 1 && bytes[cut - 1] == '\n') cut--;
        bytes.resize(cut);
        break;
      }
      case Damage::kEmpty: bytes.clear(); break;
      case Damage::kRandomBytes:
        bytes.resize(4096);
        for (char& b : bytes) b = char(random());
        break;
      case Damage::kBitFlips:
        for (size_t i = 0; i < bytes.size(); i += 16) bytes[i] = char(bytes[i] ^ 0x80);
        break;
      case Damage::kDeepPropertyList: bytes = sdk_test::NestedBinaryPropertyList(100000); break;
      case Damage::kFolder: std::filesystem::create_directories(path + "/inside"); return std::string();
      case Damage::kLinkToNothing: std::filesystem::create_symlink(path + ".gone", path); return std::string();
      case Damage::kLinkLoop: std::filesystem::create_symlink(path, path); return std::string();
      case Damage::kFifo: EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); return std::string();
      case Damage::kOversized:
        WriteFile(path, bytes);
        std::filesystem::resize_file(path, kOversizedBytes);  // sparse: nothing is written
        return std::string();
    }
    WriteFile(path, bytes);
    return bytes;
  }

  // The values of every file but the damaged one.
  void ExpectTheOtherFilesIntact(HomeFile damaged) {
    if (damaged != HomeFile::kSettings) {
      const char* value = nullptr;
      ASSERT_EQ(NvxSettings_getString(NvxSettings_get(), ini::kGeneralSection, ini::kRenderModeKey, &value), NVX_OK);
      EXPECT_STREQ(value, "77");
    }
    if (damaged != HomeFile::kDataStoreIndex) {
      char buffer[16] = {};
      int32_t length = sizeof(buffer);
      EXPECT_EQ(NvxDataStore_getRecord(runtime_->dataStore(), kProbeNamespace, "probe", buffer, &length), NVX_OK);
      EXPECT_EQ(std::string(buffer, size_t(std::max(length, 0))), "stored");
    }
    if (damaged != HomeFile::kKeychain) {
      char buffer[16] = {};
      uint32_t length = 0;
      EXPECT_EQ(
          NvxKeychain_readItem(NvxKeychain_get(), kProbeKeychainNamespace, "probe", buffer, sizeof(buffer), &length),
          NVX_OK);
      EXPECT_EQ(std::string(buffer, length), "secret");
    }
    if (damaged != HomeFile::kDefaults) {
      EXPECT_EQ(sdk::UserDefaults::standard()->stringForKey("DamageProbe"), "default");
    }
  }

  // Whether a value file in the data store's folder (kept aside or not) holds the bytes.
  bool AValueFileHolds(const std::string& bytes) const {
    for (const auto& entry : std::filesystem::directory_iterator(documents() + "/ds")) {
      if (entry.is_regular_file() && ReadFile(entry.path().string()) == bytes) return true;
    }
    return false;
  }
};

class DamagedHomeTest : public HomeFilesTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedHomeTest, BootsKeepsTheDamagedFileAsideAndLosesNothingElse) {
  const DamageCase c = GetParam();
  FillHome();
  const std::string path = PathOf(c.file);
  const std::string damagedBytes = DamageFile(path, c.damage);
  const bool isFile = std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
  ClearLogs();
  Restart(/*boot=*/true);
  ExpectTheOtherFilesIntact(c.file);
  const std::string aside = path + ".damaged";
  if (Detectable(c)) {
    EXPECT_NE(std::filesystem::symlink_status(aside).type(), std::filesystem::file_type::not_found)
        << "the damaged file is kept aside";
    EXPECT_EQ(Logged(path + " "), 1) << "one line names it";
    EXPECT_EQ(Logged(aside), 1);
  }
  if (c.file == HomeFile::kDataStoreIndex) {
    EXPECT_TRUE(AValueFileHolds("stored")) << "a value file a damaged index may have named is never deleted";
  }

  // The next shutdown saves over nothing that was kept, and the next boot finds the same.
  Restart(/*boot=*/true);
  ExpectTheOtherFilesIntact(c.file);
  if (c.damage == Damage::kOversized) {
    EXPECT_EQ(std::filesystem::file_size(aside), kOversizedBytes) << "kept whole";
  } else if (Detectable(c) && isFile) {
    EXPECT_EQ(ReadFile(aside), damagedBytes) << "kept as it was";
  }
  if (c.file == HomeFile::kDataStoreIndex) {
    EXPECT_TRUE(AValueFileHolds("stored"));
  }
}

INSTANTIATE_TEST_SUITE_P(OneFileAtATime, DamagedHomeTest, testing::ValuesIn(AllDamageCases()),
                         [](const testing::TestParamInfo<DamageCase>& info) {
                           return HomeFileName(info.param.file) + DamageName(info.param.damage);
                         });

// A process that ends in the middle of a save leaves its temporary file (the keychain's
// holds every item, deleted ones too): the next boot removes them, and only them.
TEST_F(HomeFilesTest, TheTemporariesOfSavesACrashCutShortAreGoneAfterTheNextBoot) {
  FillHome();
  const std::vector<std::string> temporaries = {
      PathOf(HomeFile::kKeychain) + ".saving-Ab12Cd",
      PathOf(HomeFile::kDefaults) + ".saving-xY9z0Q",
      documents() + "/tmp.ini",
  };
  for (const std::string& t : temporaries) WriteFile(t, "half a save");
  const std::string notATemporary = PathOf(HomeFile::kKeychain) + ".backup";
  WriteFile(notATemporary, "the user's own");
  Restart(/*boot=*/true);
  for (const std::string& t : temporaries) EXPECT_FALSE(Exists(t)) << t;
  EXPECT_EQ(ReadFile(notATemporary), "the user's own");
  ExpectTheOtherFilesIntact(HomeFile::kRoutingRules);
}

// The home and what holds the user's data are the owner's alone.
TEST_F(HomeFilesTest, TheHomeAndTheUsersFilesAreTheOwnersAlone) {
  FillHome();
  for (const std::string& folder : {home(), documents(), home() + "/Library"}) {
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all)
        << folder;
  }
  for (HomeFile file : {HomeFile::kSettings, HomeFile::kDataStoreIndex, HomeFile::kKeychain, HomeFile::kDefaults}) {
    EXPECT_EQ(std::filesystem::status(PathOf(file)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << PathOf(file);
  }
}

}  // namespace
