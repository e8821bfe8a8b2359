// Settings over the standard user defaults: fall-backs, registered defaults, and setters
// that reach the file at once.
#include "services/shell/settings.h"

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"

namespace {

// Each test starts on a fresh temporary home, and the standard defaults are dropped after the home
// is set, so that what is read next comes from that home and not from values an earlier test left
// in memory.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::AppHome::setupTemporary();
    sdk::UserDefaults::resetStandard();
  }
  void TearDown() override { sdk::UserDefaults::resetStandard(); }
};

TEST_F(SettingsTest, AbsentKeysReadAsNothingUnlessTheDefaultsRegisterAValue) {
  // The getters have no way to say "absent": a missing key reads the same as a stored false, 0 or
  // empty text.
  EXPECT_FALSE(Settings::getBool(kSettingsAcceptCookies));
  EXPECT_EQ(Settings::getInteger(kSettingsCompressionMode), 0);
  EXPECT_EQ(Settings::getString(kSettingsUserAgent), "");

  sdk::UserDefaults::standard()->registerDefaults(
      {{kSettingsAcceptCookies, sdk::Value(true)}, {kSettingsCompressionMode, sdk::Value(2)}});
  EXPECT_TRUE(Settings::getBool(kSettingsAcceptCookies));
  // The value registered above is a plain 2, so this also ties CompressionModeKesto to that
  // number.
  EXPECT_EQ(Settings::getInteger(kSettingsCompressionMode), CompressionModeKesto);
  // A stored value wins over the registered one.
  Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
  EXPECT_EQ(Settings::getInteger(kSettingsCompressionMode), CompressionModeNormal);
}

TEST_F(SettingsTest, EveryModeButNormalCompresses) {
  // With nothing stored the mode reads as 0, and 0 must count as compressing.
  EXPECT_TRUE(IsCompressingModeChosen()) << "no mode stored";
  // The bare 7 shows that the answer is not a list of the named modes: a number stored by other
  // means still compresses.
  for (int64_t mode : {int64_t(CompressionModeKesto), int64_t(CompressionModeVesk), int64_t(7)}) {
    Settings::setInteger(mode, kSettingsCompressionMode);
    EXPECT_TRUE(IsCompressingModeChosen()) << mode;
  }
  Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
  EXPECT_FALSE(IsCompressingModeChosen());
}

TEST_F(SettingsTest, EverySetterWritesTheFileAtOnce) {
  Settings::setBool(true, kSettingsBlockPopups);
  Settings::setInteger(4, kSettingsVeskImageQuality);
  Settings::setString("x", "Settings_Text");
  // Forget what is in memory: only the file answers now.
  sdk::UserDefaults::resetStandard();
  EXPECT_TRUE(Settings::getBool(kSettingsBlockPopups));
  // The value went in through the constant and is read back through the literal key. Respelling
  // the constant would lose values already stored under it.
  EXPECT_EQ(Settings::getInteger("Settigns_VeskImageQuality"), 4) << "the key keeps its spelling";
  EXPECT_EQ(Settings::getString("Settings_Text"), "x");
}

}  // namespace
