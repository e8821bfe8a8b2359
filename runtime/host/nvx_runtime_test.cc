/*
 * Starts and ends the runtime layer for real, against a temporary home folder, and checks what it
 * leaves in the global record, the boot stages, the log and the files under Documents. Each test
 * prepares files or device state first, because NvxRuntime_init reads them once, then looks at
 * settings and routing slots while the layer runs. Shutdown is part of what is tested: it writes
 * pellix.ini, so a later start in the same test sees what the earlier one saved. A test that
 * starts twice must end the first run in between, unless the refusal is its subject.
 */
#include "runtime/host/nvx_runtime.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/security/keychain.h"
#include "sdk/uikit/device.h"

namespace ini = nvx_settings_format;

namespace {

// Keychain, boot stages and device are process-wide, so the fixture resets them around the tests;
// otherwise one test's state would show up in the next.
class NvxRuntimeTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    sdk::Keychain::resetShared();
    NvxBootStage_reset();
  }
  void TearDown() override {
    // Runs even when the test has already shut the runtime down: the record's pointers are null by
    // then, so no settings are saved again. It comes before the base TearDown because a runtime
    // still running saves pellix.ini into the test home.
    NvxRuntime_shutdown();
    sdk::Device::reset();
    sdk::Keychain::resetShared();
    TempHomeTest::TearDown();
  }
  std::string Setting(const char* section, const char* key) {
    const char* value = nullptr;
    return NvxSettings_getString(NvxSettings_get(), section, key, &value) == NVX_OK ? value : "<none>";
  }

  // The page server's current rules' slot of the URL.
  static TrafficSlot VeskSlot(const char* url) {
    TrafficRoutingRules* rules = TrafficRouting_acquireVeskRules();
    // No test expects slot 999, so a lookup that leaves the slot unwritten fails the caller's
    // comparison too.
    TrafficSlot slot = 999;
    EXPECT_EQ(TrafficRoutingRules_slotForURL(rules, &slot, url, -1, nullptr, -1), NVX_OK);
    TrafficRoutingRules_release(rules);
    return slot;
  }
};

TEST_F(NvxRuntimeTest, StartsEveryPartAndEndsThemAgain) {
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  NvxGlobals* g = NvxGlobals_get();
  EXPECT_NE(g->eventQueue, nullptr);
  EXPECT_NE(g->timerList, nullptr);
  EXPECT_NE(g->settings, nullptr);
  EXPECT_NE(g->mutex, nullptr);
  EXPECT_NE(g->objectCache, nullptr);
  EXPECT_EQ(NvxReachability_getGlobal(), g->reachability);
  EXPECT_NE(g->reachability, nullptr);
  EXPECT_NE(g->memoryEvents, nullptr);
  EXPECT_NE(g->caseFoldTable, nullptr);
  int last, failed;
  NvxBootStage_get(&last, &failed, nullptr);
  // NVX_BOOT_RUNTIME is recorded at the very end of a successful start, so finding it last means
  // no step returned early.
  EXPECT_EQ(last, NVX_BOOT_RUNTIME);
  EXPECT_EQ(failed, 0);
  // Without rules files the rules' settings are reset.
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVersionKey), "0");
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey), "0");

  ASSERT_EQ(NvxSettings_setString(NvxSettings_get(), ini::kGeneralSection, ini::kRenderModeKey, "77", -1), NVX_OK);
  EXPECT_EQ(NvxRuntime_shutdown(), NVX_OK);
  EXPECT_EQ(NvxSettings_get(), nullptr);
  EXPECT_EQ(NvxEventQueue_get(), nullptr);
  EXPECT_NE(ReadFile(documents() + "/pellix.ini").find("RenderMode=77"), std::string::npos)
      << "the settings are saved at the end";
}

TEST_F(NvxRuntimeTest, RoutingRulesComeFromTheirFilesAndOlderFilesGo) {
  namespace rt = traffic_routing_testing;
  WriteFile(documents() + "/zero.dat", "old");
  WriteFile(documents() + "/kestorules.dat", "old");
  // The two files carry different slots, 5 here and 9 below, so rules loaded into the wrong field
  // would be noticed.
  WriteFile(documents() + "/trmkii.dat", rt::VeskBlob({}, {{"http", "*", 0, "*", 5}}));
  WriteFile(documents() + "/kestorules2.dat", rt::KestoBlob({}, {{"http", "*", 0, "*", 9}}));
  // These values survive only if both rules files parse: a reset would remove Verified and put the
  // version back to 0.
  WriteFile(documents() + "/pellix.ini",
            "[Traffic Routing]\nVerified=TRUE\nKesto2 Rules Version=3\nActive Tessup=TRUE\n");
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  EXPECT_FALSE(Exists(documents() + "/zero.dat"));
  EXPECT_FALSE(Exists(documents() + "/kestorules.dat"));
  EXPECT_EQ(VeskSlot("http://a.example/"), 5);
  // The file's one rule is for http, so slot 1 comes from the built-in rules, which stay in force
  // beside the file's.
  EXPECT_EQ(VeskSlot("server:setup"), 1);
  TrafficRoutingRules* proxy = TrafficRouting_acquireKestoRules();
  TrafficSlot slot = 0;
  EXPECT_EQ(TrafficRoutingRules_slotForURL(proxy, &slot, "http://a.example/", -1, nullptr, -1), NVX_OK);
  EXPECT_EQ(slot, 9);
  TrafficRouting_releaseKestoRules(proxy);
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey), "TRUE");
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey), "3");
  EXPECT_TRUE(TrafficRouting_isTessupActive()) << "the data pass flag is read at the start";
  NvxRuntime_shutdown();
  EXPECT_EQ(NvxGlobals_get()->veskRoutingRules, nullptr);
  EXPECT_FALSE(TrafficRouting_isTessupActive());

  // Garbled files are kept aside and their settings reset; the built-in rules serve.
  WriteFile(documents() + "/trmkii.dat", "garbled");
  // The two files fail at different points of LoadRules: "garbled" is read but does not parse,
  // while the empty file is turned into a failed read before parsing. Both end with the file kept
  // aside, the settings reset and rules built from nothing.
  WriteFile(documents() + "/kestorules2.dat", "");
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  EXPECT_FALSE(Exists(documents() + "/trmkii.dat"));
  EXPECT_TRUE(NvxFile_hasKeptAside("~/Documents/trmkii.dat"));
  EXPECT_TRUE(NvxFile_hasKeptAside("~/Documents/kestorules2.dat"));
  // The http rule went with its file, so the slot falls from 5 to 0.
  EXPECT_EQ(VeskSlot("http://a.example/"), 0);
  EXPECT_EQ(VeskSlot("server:setup"), 1);
  EXPECT_EQ(VeskSlot("server:heartbeat"), 257);
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey), "<none>");
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVersionKey), "0");
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kProxyRulesVersionKey), "0");
  NvxRuntime_shutdown();

  // A missing file resets its settings too.
  WriteFile(documents() + "/pellix.ini", "[Traffic Routing]\nVerified=TRUE\n");
  // The previous start moved trmkii.dat aside, so this one finds no file at all.
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  EXPECT_EQ(Setting(ini::kTrafficRoutingSection, ini::kRoutingVerifiedKey), "<none>");
  EXPECT_EQ(VeskSlot("server:setup"), 1);
}

TEST_F(NvxRuntimeTest, AFirstStartInChinaUsesTheChinaCluster) {
  sdk::DeviceConfiguration device;
  device.carrier = sdk::Carrier{"cn", "460", "00"};
  sdk::Device::configure(device);
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  // The switch needs three things: Eula not true, Cluster reading 1 and a China region. Cluster
  // then becomes 2.
  EXPECT_EQ(Setting(ini::kVeskServerSection, ini::kClusterKey), "2");
  NvxRuntime_shutdown();

  // Written after the shutdown, whose own save would otherwise overwrite it. The device still
  // reports the Chinese carrier, so only Eula=TRUE holds the switch back.
  WriteFile(documents() + "/pellix.ini", "[General]\nEula=TRUE\n[VeskServer]\nCluster=1\n");
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  EXPECT_EQ(Setting(ini::kVeskServerSection, ini::kClusterKey), "1") << "the user agreed already: the choice stays";
}

// The settings cannot be saved at the end: the shutdown says so (its caller may have to
// tell the user their changes are lost), after one log line naming the file and the
// system's reason; what stands in the file's place is left as it is.
TEST_F(NvxRuntimeTest, SettingsThatCannotBeSavedFailTheShutdownWithOneLine) {
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so the folder is passed as an
    // argument.
    void (*block)(const std::string& documents);
    std::string reason;
  };
  const Case cases[] = {
      {"the file became a folder",
       [](const std::string& documents) {
         std::filesystem::remove(documents + "/pellix.ini");
         // A file cannot be renamed over a folder, so the save gets as far as its last step and
         // fails there.
         std::filesystem::create_directories(documents + "/pellix.ini/inside");
       },
       "the new file could not replace the old one: Is a directory"},
      {"its folder became a file",
       [](const std::string& documents) {
         // With Documents itself a file, the save fails earlier, when it makes its temporary file.
         std::filesystem::remove_all(documents);
         WriteFile(documents, "not a folder");
       },
       "the temporary file " + documents() + "/tmp.ini cannot be made: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case put in the way. The start below also shows that a failed save
    // still ended the runtime, or it would be refused.
    std::filesystem::remove_all(documents());
    std::filesystem::create_directories(documents());
    ASSERT_EQ(NvxRuntime_init(), NVX_OK);
    ASSERT_EQ(NvxSettings_setString(NvxSettings_get(), ini::kGeneralSection, ini::kRenderModeKey, "77", -1), NVX_OK);
    // Blocks the save only once the runtime is up, so the start itself meets an ordinary folder.
    c.block(documents());
    nvx_test::LogCapture log;
    EXPECT_NE(NvxRuntime_shutdown(), NVX_OK);
    int said = 0;
    for (const std::string& line : log.lines()) said += line.find("could not be saved") != std::string::npos;
    EXPECT_EQ(said, 1) << log.All();
    EXPECT_TRUE(log.Has({documents() + "/pellix.ini could not be saved: ", c.reason})) << log.All();
  }
  // Relies on the folder-to-file case being the last in the table.
  EXPECT_EQ(ReadFile(documents()), "not a folder");
}

// The boot stages are the running runtime's, which it saves later: a start refused because
// one runs records nothing in them, and makes and ends nothing.
TEST_F(NvxRuntimeTest, AStartRefusedBecauseOneRunsLeavesItsBootStagesAlone) {
  // Starts the global record alone, which is enough for NvxGlobals_isRunning() and leaves
  // eventQueue null for the check below.
  ASSERT_EQ(NvxGlobals_init(), NVX_OK);  // someone else runs a runtime already
  NvxBootStage_record(NVX_BOOT_PLATFORM, NVX_OK);
  EXPECT_EQ(NvxRuntime_init(), NVX_FAILED);
  int last, failed, status;
  NvxBootStage_get(&last, &failed, &status);
  // The refusal comes before the first stage is recorded, so the stage set by hand is still the
  // last.
  EXPECT_EQ(last, NVX_BOOT_PLATFORM);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(NvxGlobals_get()->eventQueue, nullptr);
  EXPECT_TRUE(NvxGlobals_isRunning()) << "the other's record is left running";
  NvxGlobals_shutdown();
}

// A start while the runtime layer runs is refused, with one line saying why, and leaves
// the running one as it was: its parts still answer, and its own end, later, is the one
// that ends them.
TEST_F(NvxRuntimeTest, AStartWhileTheRuntimeRunsIsRefusedAndLeavesItRunning) {
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  NvxGlobals* g = NvxGlobals_get();
  // Kept to compare addresses later: a second start that remade the parts would put other pointers
  // in the record.
  void* settings = g->settings;
  void* eventQueue = g->eventQueue;
  ASSERT_EQ(NvxSettings_setString(NvxSettings_get(), ini::kGeneralSection, ini::kRenderModeKey, "77", -1), NVX_OK);

  nvx_test::LogCapture log;
  EXPECT_EQ(NvxRuntime_init(), NVX_FAILED);
  EXPECT_TRUE(log.Has({"the runtime layer is running already"})) << log.All();
  EXPECT_EQ(log.lines().size(), 1u) << log.All();
  EXPECT_TRUE(NvxGlobals_isRunning());
  EXPECT_EQ(g->settings, settings);
  EXPECT_EQ(g->eventQueue, eventQueue);
  EXPECT_NE(g->reachability, nullptr);
  EXPECT_NE(g->objectCache, nullptr);
  EXPECT_EQ(Setting(ini::kGeneralSection, ini::kRenderModeKey), "77");

  EXPECT_EQ(NvxRuntime_shutdown(), NVX_OK);
  EXPECT_FALSE(NvxGlobals_isRunning());
  EXPECT_NE(ReadFile(documents() + "/pellix.ini").find("RenderMode=77"), std::string::npos)
      << "the running one saved its settings as it ended";
  // This second run reads the 77 back from the pellix.ini the first one saved; TearDown ends it.
  ASSERT_EQ(NvxRuntime_init(), NVX_OK) << "a start once it has ended goes ahead";
  EXPECT_EQ(Setting(ini::kGeneralSection, ini::kRenderModeKey), "77");
}

}  // namespace
