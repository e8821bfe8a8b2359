/*
 * Checks text lookup against a throwaway application bundle holding four small strings tables.
 * Each test starts with English preferred, the "longest-strings" default unset and the lookup's
 * once-read state forgotten, then changes one of these before or between lookups. Since the first
 * lookup fixes what later ones use, the order of setting, looking up and resetting is what the
 * tests are about.
 */
#include "runtime/device/nvx_localization.h"

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "runtime/device/nvx_platform_services.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/value.h"

namespace {

// Stands in for the font: one point per byte, so the longest text is the widest.
double WidthByBytes(void*, const char* text, double size) {
  // The lookup has to ask for size 10; another size fails the test that triggered the measuring.
  EXPECT_EQ(size, 10);
  return double(std::strlen(text));
}

class LocalizationTest : public ::testing::Test {
 protected:
  // The tables are written before the home is set up again with the bundle's path, and the reset
  // comes last, so the first lookup of a test reads this bundle and these defaults.
  void SetUp() override {
    std::string home = sdk::AppHome::setupTemporary();
    ASSERT_FALSE(home.empty());
    std::string bundle = home + "/tmp/Zarvo.app";
    Table("en", {{"IDS_OK_BUTTON", "OK"}, {"IDS_SAVE", "Save"}, {"IDS_TIE", "abc"}});
    Table("de", {{"IDS_OK_BUTTON", "OK"}, {"IDS_SAVE", "Speichern"}, {"IDS_TIE", "xyz"}});
    Table("fi", {{"IDS_SAVE", "Tallenna"}, {"IDS_TIE", "abd"}});
    Table("pt_PT", {{"IDS_SAVE", "Guardar"}, {"IDS_TIE", "ab"}});
    ASSERT_TRUE(sdk::AppHome::setup(home, bundle));
    sdk::UserDefaults::resetStandard();
    sdk::Locale::setPreferredLanguages({"en"});
    NvxLocalization_reset();
  }
  // Uninstalls the measuring function and forgets the bundles, so the next test does not inherit
  // them.
  void TearDown() override {
    NvxPlatformServices_install(nullptr);
    NvxLocalization_reset();
    sdk::Locale::reset();
    sdk::UserDefaults::resetStandard();
  }
  void Table(const std::string& language, std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::string folder = sdk::AppHome::home() + "/tmp/Zarvo.app/" + language + ".lproj";
    std::filesystem::create_directories(folder);
    sdk::Value table = sdk::Value::emptyDictionary();
    for (auto& [key, text] : rows) table.set(key, text);
    ASSERT_TRUE(sdk::PropertyList::writeFile(folder + "/Localizable.strings", table, sdk::PropertyList::Format::kXml));
  }
  // Without this call no width can be measured, which the last test relies on.
  void MeasureByBytes() {
    NvxPlatformServices services{};
    services.openSansTextWidth = WidthByBytes;
    NvxPlatformServices_install(&services);
  }
};

TEST_F(LocalizationTest, UsersLanguageAndMissingKeys) {
  EXPECT_EQ(NvxLocalization_getString("IDS_SAVE", -1), "Save");
  // The first 8 bytes are "IDS_SAVE", so the rest of the string must not be read as part of the
  // key.
  EXPECT_EQ(NvxLocalization_getString("IDS_SAVE_EXTRA", 8), "Save");  // the length counts
  EXPECT_EQ(NvxLocalization_getString("IDS_NO_SUCH_TEXT", -1), "IDS_NO_SUCH_TEXT");
  EXPECT_EQ(NvxLocalization_getString(nullptr, -1), "");
}

TEST_F(LocalizationTest, TheLanguageAtFirstUseStands) {
  sdk::Locale::setPreferredLanguages({"de"});
  EXPECT_EQ(NvxLocalization_getString("IDS_SAVE", -1), "Speichern");
  sdk::Locale::setPreferredLanguages({"fi"});  // the bundle keeps the table it read
  EXPECT_EQ(NvxLocalization_getString("IDS_SAVE", -1), "Speichern");
}

TEST_F(LocalizationTest, LongestStringsPicksTheWidestTranslation) {
  sdk::UserDefaults::standard()->setBool(true, "longest-strings");
  MeasureByBytes();
  // By bytes the candidates are Save 4, Guardar 7, Tallenna 8 and Speichern 9.
  EXPECT_EQ(NvxLocalization_getString("IDS_SAVE", -1), "Speichern");
  // Equal widths keep the first language tried ("de" before "en" and "fi").
  EXPECT_EQ(NvxLocalization_getString("IDS_TIE", -1), "xyz");
  // A language without the translation offers the key itself, which can be the widest:
  // untranslated texts show up in this mode.
  EXPECT_EQ(NvxLocalization_getString("IDS_OK_BUTTON", -1), "IDS_OK_BUTTON");
  // No table has this key, so each language offers the key and the result equals a plain miss.
  EXPECT_EQ(NvxLocalization_getString("IDS_NONE", -1), "IDS_NONE");
}

TEST_F(LocalizationTest, LongestStringsIsReadOncePerProcess) {
  MeasureByBytes();
  EXPECT_EQ(NvxLocalization_getString("IDS_SAVE", -1), "Save");
  sdk::UserDefaults::standard()->setBool(true, "longest-strings");
  // The lookup above already read the default as unset, so setting it has no effect until the
  // reset below.
  EXPECT_EQ(NvxLocalization_getString("IDS_SAVE", -1), "Save");  // still the first reading
  NvxLocalization_reset();
  EXPECT_EQ(NvxLocalization_getString("IDS_SAVE", -1), "Speichern");
}

TEST_F(LocalizationTest, WithoutMeasuringTheUsersLanguageStands) {
  sdk::UserDefaults::standard()->setBool(true, "longest-strings");
  EXPECT_EQ(NvxLocalization_getString("IDS_SAVE", -1), "Save");
}

}  // namespace
