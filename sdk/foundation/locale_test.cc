#include "sdk/foundation/locale.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

class LocaleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    sdk::Locale::reset();
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1); else unsetenv("TZ");
  }
  void SetUp() override {
    if (const char* tz = getenv("TZ")) savedTz_ = std::string(tz);
  }
  std::optional<std::string> savedTz_;
};

TEST_F(LocaleTest, LanguagesDefaultToEnglishAndRefuseAnEmptyList) {
  EXPECT_EQ(sdk::Locale::preferredLanguages(), std::vector<std::string>{"en"});
  sdk::Locale::setPreferredLanguages({"pt-PT", "en"});
  sdk::Locale::setPreferredLanguages({});
  EXPECT_EQ(sdk::Locale::preferredLanguages(), (std::vector<std::string>{"pt-PT", "en"}));
}

TEST_F(LocaleTest, MachineZoneIsKeptUntilReset) {
  setenv("TZ", ":Asia/Tokyo", 1);
  sdk::TimeZone::resetSystemTimeZone();
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "Asia/Tokyo");
  setenv("TZ", "/usr/share/zoneinfo/Europe/Oslo", 1);
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "Asia/Tokyo");
  sdk::TimeZone::resetSystemTimeZone();
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "Europe/Oslo");
}

TEST_F(LocaleTest, FixedZoneWinsOverTheMachine) {
  setenv("TZ", "America/Lima", 1);
  sdk::TimeZone::setSystemTimeZoneName("Pacific/Auckland");
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "Pacific/Auckland");
  sdk::TimeZone::setSystemTimeZoneName("");
  sdk::TimeZone::resetSystemTimeZone();
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "America/Lima");
}

}  // namespace
