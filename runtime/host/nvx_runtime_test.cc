#include "runtime/host/nvx_runtime.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_event_queue.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_scheduler.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/io/nvx_test_home.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/store/nvx_settings.h"
#include "sdk/security/keychain.h"
#include "sdk/uikit/device.h"

namespace {

// What the routing layer was asked, for the tests that install a recording table.
std::vector<std::string>* gCalls = nullptr;
TrafficRoutingRules* const kSomeRules = reinterpret_cast<TrafficRoutingRules*>(0x1000);

int RecordParseVesk(TrafficRoutingRules** out, const uint8_t* bytes, int32_t length) {
  std::string text = bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(length)) : "<none>";
  gCalls->push_back("parseVesk " + text);
  *out = text == "bad" ? nullptr : kSomeRules;
  return text == "bad" ? NVX_FAILED : NVX_OK;
}

int RecordParseKesto(TrafficRoutingRules** out, const uint8_t* bytes, int32_t length, int formatOne) {
  std::string text = bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(length)) : "<none>";
  gCalls->push_back("parseKesto " + text + " " + std::to_string(formatOne));
  *out = kSomeRules;
  return NVX_OK;
}

void RecordReleaseVesk(TrafficRoutingRules* rules) { gCalls->push_back(rules == kSomeRules ? "releaseVesk" : "?"); }
void RecordReleaseKesto(TrafficRoutingRules* rules) { gCalls->push_back(rules == kSomeRules ? "releaseKesto" : "?"); }
void RecordResetVesk() { gCalls->push_back("resetVesk"); }
void RecordResetKesto() { gCalls->push_back("resetKesto"); }

class NvxRuntimeTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    sdk::Keychain::resetShared();
    NvxBootStage_reset();
    gCalls = &calls_;
  }
  void TearDown() override {
    NvxRuntime_shutdown();
    TrafficRoutingServices_install(nullptr);
    sdk::Device::reset();
    sdk::Keychain::resetShared();
    gCalls = nullptr;
    TempHomeTest::TearDown();
  }
  void InstallRecordingRouting() {
    // Start-up never installs pushed rules.
    auto noInstall = [](const uint8_t*, int32_t) { return 1; };
    const TrafficRoutingServices table = {RecordParseVesk, RecordParseKesto, RecordReleaseVesk, RecordReleaseKesto,
                                          RecordResetVesk, RecordResetKesto, noInstall};
    TrafficRoutingServices_install(&table);
  }
  std::string Setting(const char* section, const char* key) {
    const char* value = nullptr;
    return NvxSettings_getString(NvxSettings_get(), section, key, &value) == NVX_OK ? value : "<none>";
  }

  std::vector<std::string> calls_;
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
  EXPECT_EQ(last, NVX_BOOT_RUNTIME);
  EXPECT_EQ(failed, 0);
  // Without rules files the stand-in routing resets the rules' settings.
  EXPECT_EQ(Setting("Traffic Routing", "Version"), "0");
  EXPECT_EQ(Setting("Traffic Routing", "Kesto2 Rules Version"), "0");

  ASSERT_EQ(NvxSettings_setString(NvxSettings_get(), "General", "RenderMode", "77", -1), NVX_OK);
  NvxRuntime_shutdown();
  EXPECT_EQ(NvxSettings_get(), nullptr);
  EXPECT_EQ(NvxEventQueue_get(), nullptr);
  EXPECT_NE(ReadFile(documents() + "/pellix.ini").find("RenderMode=77"), std::string::npos)
      << "the settings are saved at the end";
}

TEST_F(NvxRuntimeTest, RoutingRulesComeFromTheirFilesAndOlderFilesGo) {
  InstallRecordingRouting();
  WriteFile(documents() + "/zero.dat", "old");
  WriteFile(documents() + "/kestorules.dat", "old");
  WriteFile(documents() + "/trmkii.dat", "bad");
  WriteFile(documents() + "/kestorules2.dat", "proxy rules");
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  EXPECT_FALSE(Exists(documents() + "/zero.dat"));
  EXPECT_FALSE(Exists(documents() + "/kestorules.dat"));
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"parseVesk bad", "resetVesk", "parseVesk <none>", "parseKesto proxy rules 0"}));
  EXPECT_EQ(NvxGlobals_get()->veskRoutingRules, kSomeRules);
  calls_.clear();
  NvxRuntime_shutdown();
  EXPECT_EQ(calls_, (std::vector<std::string>{"releaseVesk", "releaseKesto"}));

  calls_.clear();
  std::filesystem::remove(documents() + "/trmkii.dat");
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  EXPECT_EQ(calls_[0], "resetVesk") << "an unreadable file resets the rules' settings";
  EXPECT_EQ(calls_[1], "parseVesk <none>");
}

TEST_F(NvxRuntimeTest, AFirstStartInChinaUsesTheChinaCluster) {
  sdk::DeviceConfiguration device;
  device.carrier = sdk::Carrier{"cn", "460", "00"};
  sdk::Device::configure(device);
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  EXPECT_EQ(Setting("VeskServer", "Cluster"), "2");
  NvxRuntime_shutdown();

  WriteFile(documents() + "/pellix.ini", "[General]\nEula=TRUE\n[VeskServer]\nCluster=1\n");
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  EXPECT_EQ(Setting("VeskServer", "Cluster"), "1") << "the user agreed already: the choice stays";
}

TEST_F(NvxRuntimeTest, AFailingStepEndsWhatStartedAndRecordsIt) {
  ASSERT_EQ(NvxGlobals_init(), NVX_OK);  // someone else runs a runtime already
  EXPECT_EQ(NvxRuntime_init(), NVX_FAILED);
  int failed, status;
  NvxBootStage_get(nullptr, &failed, &status);
  EXPECT_EQ(failed, NVX_BOOT_GLOBALS);
  EXPECT_EQ(status, NVX_FAILED);
  EXPECT_EQ(NvxGlobals_get()->eventQueue, nullptr);
}

}  // namespace
