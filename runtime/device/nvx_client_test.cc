/*
 * Tests the client's identity values, its region decision and the boot-stage record against a
 * simulated device, locale, log and home directory. Those are process-wide, so the fixtures put
 * them back around the tests.
 */
#include "runtime/device/nvx_client.h"

#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_boot_stage.h"
#include "runtime/device/nvx_device.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/log.h"
#include "sdk/uikit/device.h"

namespace {

class ClientTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sdk::Device::reset();
    sdk::Locale::reset();
    // Cached device facts would otherwise carry this test's device into the next one.
    NvxDevice_forgetFacts();
  }
  static void Carrier(const char* iso, const char* mcc) {
    // Starts from the current configuration so that only the carrier changes.
    sdk::DeviceConfiguration d = sdk::Device::current();
    d.carrier = sdk::Carrier{iso, mcc, "01"};
    sdk::Device::configure(d);
  }
};

TEST_F(ClientTest, Constants) {
  EXPECT_EQ(NvxClient_getPlatformCode(), 105);
  EXPECT_EQ(NvxClient_getFontScalingFactor(), 100);
  EXPECT_EQ(NvxClient_hasOptionA(), 1);
  EXPECT_EQ(NvxClient_hasOptionB(), 1);
  EXPECT_EQ(NvxClient_getRequestCode(), 115);
  EXPECT_EQ(NvxClient_getRequestSubCode(), 0);
  EXPECT_EQ(NvxClient_getRequestTag(), nullptr);
  // Both start with values the call has to overwrite, so an untouched out-pointer would be
  // noticed.
  const uint8_t* data = reinterpret_cast<const uint8_t*>("x");
  int32_t length = 9;
  EXPECT_EQ(NvxClient_getExtraConfig(&data, &length), NVX_OK);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0);
}

TEST_F(ClientTest, VersionStringEndsWithThePreferredLanguage) {
  // The device code maps "pt" to "pt-BR", so the expected text also shows that the mapped language
  // is used.
  sdk::Locale::setPreferredLanguages({"pt"});
  char* text = nullptr;
  int owned = 0;
  ASSERT_EQ(NvxClient_getVersionString(&text, &owned), NVX_OK);
  EXPECT_STREQ(text, "Zarvo/8.0.1.79435/hifi/zarvo/pt-BR");
  EXPECT_EQ(owned, 1);
  NvxMemory_free(text);
  EXPECT_EQ(NvxClient_getVersionString(nullptr, &owned), NVX_INVALID_ARGUMENT);
}

TEST_F(ClientTest, ChinaRegionFromTheCarrierElseTheCountry) {
  // With a carrier its code wins: "cn" with 310 is not China, "us" with 461 is. Without one the
  // country is the language text from its fourth character, so "en_cn" gives "cn", while "zh" is
  // too short to name one.
  struct Row {
    const char* iso;  // null: no carrier
    const char* mcc;
    const char* language;
    bool china;
  } rows[] = {
      {"cn", "460", "en", true},    {"us", "461", "en", true},    {"cn", "310", "zh-Hans_CN", false},
      {nullptr, "", "zh_CN", true}, {nullptr, "", "en_cn", true}, {nullptr, "", "en_US", false},
      {nullptr, "", "zh", false},
  };
  for (const Row& r : rows) {
    // Removes the previous row's carrier; rows without an iso depend on having none.
    sdk::Device::reset();
    if (r.iso) Carrier(r.iso, r.mcc);
    sdk::Locale::setPreferredLanguages({r.language});
    NvxDevice_forgetFacts();
    EXPECT_EQ(NvxClient_isChinaRegion(), r.china) << (r.iso ? r.iso : "-") << " " << r.mcc << " " << r.language;
  }
}

class BootStageTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    // The record is global, and a failure left in it would block every later recording.
    NvxBootStage_reset();
  }
  void TearDown() override {
    NvxBootStage_reset();
    sdk::Log::setSink(nullptr);
    TempHomeTest::TearDown();
  }
};

TEST_F(BootStageTest, FirstFailureIsKeptAndWrittenToLogAndFile) {
  struct Step {
    // The failure at stage 4 freezes the record, so the success of 5 and the failure of 6 leave
    // last at 2 and status at 5.
    int stage, status;
  } steps[] = {{1, 0}, {2, 0}, {4, 5}, {5, 0}, {6, 2}};
  for (const Step& s : steps) NvxBootStage_record(s.stage, s.status);
  int last = -1, failed = -1, status = -1;
  NvxBootStage_get(&last, &failed, &status);
  EXPECT_EQ(last, 2);
  EXPECT_EQ(failed, 4);
  EXPECT_EQ(status, 5);

  std::string logged;
  sdk::Log::setSink([&](const std::string& line) { logged += line; });
  // Longer than the new line, so writing over it in place would leave a tail behind.
  WriteFile(documents() + "/bootstage.txt", "an older, longer record that must go entirely\n");
  ASSERT_EQ(NvxBootStage_write(), NVX_OK);
  EXPECT_NE(logged.find("BOOT STAGE: last = 2, failed = 4, status = 5"), std::string::npos) << logged;
  EXPECT_EQ(ReadFile(documents() + "/bootstage.txt"), "BOOT STAGE: last = 2, failed = 4, status = 5\n");
}

TEST_F(BootStageTest, ACleanStartHasNoFailure) {
  // Stage numbers may have gaps; last is simply the latest one recorded.
  for (int stage : {1, 2, 4, 5, 6, 10, 256}) NvxBootStage_record(stage, 0);
  ASSERT_EQ(NvxBootStage_write(), NVX_OK);
  EXPECT_EQ(ReadFile(documents() + "/bootstage.txt"), "BOOT STAGE: last = 256, failed = 0, status = 0\n");
}

}  // namespace
