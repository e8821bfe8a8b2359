/*
 * Checks the language list's default and its refusal of an empty list, the caching and overriding
 * of the zone name, and UTC offsets for fixed dates. The state under test is process-wide, so the
 * tests put it back to the defaults when they end, and the fixture also restores TZ.
 */
#include "sdk/foundation/locale.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

class LocaleTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Only clears the cached zone; the next lookup comes after TZ is restored below and so reads
    // the restored value.
    sdk::Locale::reset();
    if (savedTz_) setenv("TZ", savedTz_->c_str(), 1); else unsetenv("TZ");
  }
  void SetUp() override {
    if (const char* tz = getenv("TZ")) savedTz_ = std::string(tz);
  }
  // Empty when TZ was not set at all, in which case TearDown unsets it instead of setting an empty
  // value.
  std::optional<std::string> savedTz_;
};

TEST_F(LocaleTest, LanguagesDefaultToEnglishAndRefuseAnEmptyList) {
  EXPECT_EQ(sdk::Locale::preferredLanguages(), std::vector<std::string>{"en"});
  EXPECT_EQ(sdk::Locale::firstPreferredLanguage(), "en");
  sdk::Locale::setPreferredLanguages({"pt-PT", "en"});
  sdk::Locale::setPreferredLanguages({});
  EXPECT_EQ(sdk::Locale::preferredLanguages(), (std::vector<std::string>{"pt-PT", "en"}));
  EXPECT_EQ(sdk::Locale::firstPreferredLanguage(), "pt-PT");
}

TEST_F(LocaleTest, MachineZoneIsKeptUntilReset) {
  setenv("TZ", ":Asia/Tokyo", 1);
  sdk::TimeZone::resetSystemTimeZone();
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "Asia/Tokyo");
  setenv("TZ", "/usr/share/zoneinfo/Europe/Oslo", 1);
  // TZ has changed, but the cached name still answers until the reset below.
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "Asia/Tokyo");
  sdk::TimeZone::resetSystemTimeZone();
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "Europe/Oslo");
}

TEST_F(LocaleTest, FixedZoneWinsOverTheMachine) {
  setenv("TZ", "America/Lima", 1);
  sdk::TimeZone::setSystemTimeZoneName("Pacific/Auckland");
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "Pacific/Auckland");
  sdk::TimeZone::setSystemTimeZoneName("");
  // Drops a machine zone that may have been cached before this test set TZ, so the next read looks
  // at TZ again.
  sdk::TimeZone::resetSystemTimeZone();
  EXPECT_EQ(sdk::TimeZone::systemTimeZoneName(), "America/Lima");
}

}  // namespace

TEST(TimeZoneOffsetTest, FollowsTheZoneAndDaylightSaving) {
  // The date is in seconds since 1970 and the offset in seconds, positive east of Greenwich:
  // Kolkata's 5 * 3600 + 1800 is 5 hours 30 minutes.
  struct Row { const char* zone; double date; int32_t offset; };
  const Row rows[] = {
      {"UTC", 1767225600.0, 0},
      {"Asia/Tokyo", 1767225600.0, 9 * 3600},
      {"Europe/Oslo", 1767225600.0, 3600},          // 2026-01-01: winter time
      {"Europe/Oslo", 1782864000.0, 7200},          // 2026-07-01: summer time
      {"America/New_York", 1782864000.0, -4 * 3600},
      {"Asia/Kolkata", 1767225600.0, 5 * 3600 + 1800},
      {"No/Such_Zone", 1767225600.0, 0},
  };
  for (const Row& r : rows) {
    sdk::TimeZone::setSystemTimeZoneName(r.zone);
    EXPECT_EQ(sdk::TimeZone::secondsFromGMT(r.date), r.offset) << r.zone;
  }
  sdk::Locale::reset();
  sdk::TimeZone::setSystemTimeZoneName("");
}
