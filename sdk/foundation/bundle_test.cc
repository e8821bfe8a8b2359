/*
 * Tests bundles against a real folder tree built afresh in a temporary home for each test. The
 * fixture lays out language folders, placeholder files and an Info.plist, then sets the home up
 * with that folder, so that Bundle::main() finds it. The tests then change the preferred languages
 * or the home, both shared by the whole process, and check which file, text or bundle comes back.
 */
#include "sdk/foundation/bundle.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/locale.h"

namespace sdk {
namespace {

class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string scratch = AppHome::setupTemporary();
    bundle_ = scratch + "/tmp/Zarvo.app";
    // The empty entry makes the bundle folder itself. The Portuguese folder is spelled with an
    // underscore, so that a lookup for "pt-PT" has to try that spelling.
    for (const char* dir : {"", "/Base.lproj", "/pt_PT.lproj", "/de.lproj", "/fonts"})
      std::filesystem::create_directories(bundle_ + dir);
    Value info = Value::emptyDictionary();
    // Differs from the launch identifier given below, so a test can tell which of the two a bundle
    // reports.
    info.set("CFBundleIdentifier", "com.example.fromplist");
    info.set("CFBundleShortVersionString", "8.0.1");
    info.set("CFBundleVersion", "79435");
    ASSERT_TRUE(PropertyList::writeFile(bundle_ + "/Info.plist", info, PropertyList::Format::kXml));
    // Each file holds only "x": enough to be found by path, but no property list, so a strings
    // table has to be rewritten before it can be read.
    for (const char* file : {"/DefaultSettings.plist", "/ui.dat", "/fonts/OpenSans.ttf", "/Base.lproj/only-base.txt",
                             "/pt_PT.lproj/Localizable.strings", "/de.lproj/Localizable.strings",
                             "/Base.lproj/Localizable.strings"})
      std::ofstream(bundle_ + file) << "x";
    ASSERT_TRUE(AppHome::setup(AppHome::home(), bundle_, "com.example.launch"));
  }
  // The preferred languages outlive the fixture, so a test that sets them would otherwise affect
  // the next one.
  void TearDown() override { Locale::reset(); }

  std::string bundle_;
};

TEST_F(BundleTest, MainBundleHasTheLaunchIdentifierAndItsInfo) {
  auto main = Bundle::main();
  EXPECT_EQ(main->bundlePath(), bundle_);
  EXPECT_EQ(main->bundleIdentifier(), "com.example.launch");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleShortVersionString").string(), "8.0.1");
  EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleVersion").string(), "79435");
  EXPECT_TRUE(main->objectForInfoDictionaryKey("Missing").isNull());
  // Compares the pointers: the same object has to come back, not an equal one.
  EXPECT_EQ(Bundle::main(), main);  // kept while the home is the same

  // The trailing slash checks that the path is trimmed. Opened by path, the same folder reports
  // the identifier from its Info.plist.
  auto byPath = Bundle::bundleWithPath(bundle_ + "/");
  ASSERT_TRUE(byPath);
  EXPECT_EQ(byPath->bundleIdentifier(), "com.example.fromplist");
  // A path that exists but is a regular file is refused just like one that is missing.
  EXPECT_EQ(Bundle::bundleWithPath(bundle_ + "/ui.dat"), nullptr);
  EXPECT_EQ(Bundle::bundleWithPath(bundle_ + "/none"), nullptr);
}

TEST_F(BundleTest, ResourcesByNameTypeAndFolder) {
  auto main = Bundle::main();
  // Rows worth keeping: the font is found only when its folder is named, since subfolders are not
  // searched, and "../Info" from "fonts" must fail although it would lead to the Info.plist that
  // SetUp() wrote.
  struct Row {
    const char* name;
    const char* type;
    const char* directory;
    std::string expected;  // relative to the bundle; empty: not found
  } rows[] = {
      {"DefaultSettings", "plist", "", "/DefaultSettings.plist"},
      {"DefaultSettings", ".plist", "", "/DefaultSettings.plist"},
      {"ui.dat", "", "", "/ui.dat"},
      {"OpenSans", "ttf", "fonts", "/fonts/OpenSans.ttf"},
      {"OpenSans", "ttf", "", ""},
      {"only-base", "txt", "", "/Base.lproj/only-base.txt"},
      {"de", "lproj", "", "/de.lproj"},  // folders are resources too
      {"missing", "plist", "", ""},
      {"", "plist", "", ""},
      {"../Info", "plist", "fonts", ""},
      {"Info", "plist", "..", ""},
  };
  for (const Row& r : rows) {
    // An expected miss stays empty; with the bundle's path in front it would look like a hit on
    // the bundle folder.
    std::string expected = r.expected.empty() ? "" : bundle_ + r.expected;
    EXPECT_EQ(main->pathForResource(r.name, r.type, r.directory), expected) << r.name << " " << r.type;
  }
}

TEST_F(BundleTest, LocalizedResourcesFollowThePreferredLanguages) {
  // One bundle serves all three settings, because pathForResource() reads the preferred languages
  // anew on each call.
  auto main = Bundle::main();
  Locale::setPreferredLanguages({"pt-PT", "de"});
  EXPECT_EQ(main->pathForResource("Localizable", "strings"), bundle_ + "/pt_PT.lproj/Localizable.strings");
  // No folder exists for "de-AT" or "de_AT", so the part before the separator, "de", is what
  // matches.
  Locale::setPreferredLanguages({"de-AT"});
  EXPECT_EQ(main->pathForResource("Localizable", "strings"), bundle_ + "/de.lproj/Localizable.strings");
  Locale::setPreferredLanguages({"fi"});
  EXPECT_EQ(main->pathForResource("Localizable", "strings"), bundle_ + "/Base.lproj/Localizable.strings");
}

TEST_F(BundleTest, MainBundleFollowsANewHome) {
  std::string other = AppHome::home() + "/tmp/Other.app";
  // The new folder gets no Info.plist, so its information has to be an empty dictionary and not a
  // null value.
  std::filesystem::create_directories(other);
  ASSERT_TRUE(AppHome::setup(AppHome::home(), other, "com.example.other"));
  auto main = Bundle::main();
  EXPECT_EQ(main->bundlePath(), other);
  EXPECT_EQ(main->bundleIdentifier(), "com.example.other");
  EXPECT_TRUE(main->infoDictionary().isDictionary());
  EXPECT_EQ(main->infoDictionary().size(), 0u);
}


TEST_F(BundleTest, StringsTablesFollowTheUserLanguage) {
  auto writeTable = [this](const std::string& file, std::initializer_list<std::pair<const char*, const char*>> rows) {
    Value table = Value::emptyDictionary();
    for (auto& [key, text] : rows) table.set(key, text);
    // ASSERT leaves only this lambda when it fails; the test goes on and the failure is still
    // recorded.
    ASSERT_TRUE(PropertyList::writeFile(bundle_ + file, table, PropertyList::Format::kBinary));
  };
  writeTable("/de.lproj/Localizable.strings", {{"IDS_OK_BUTTON", "OK"}, {"IDS_CANCEL", "Abbrechen"}});
  writeTable("/Base.lproj/Localizable.strings", {{"IDS_OK_BUTTON", "OK"}, {"IDS_CANCEL", "Cancel"}});
  // The same key has another text here than in the German default table, so a mix-up of table
  // names would show.
  writeTable("/de.lproj/Menus.strings", {{"IDS_CANCEL", "Schliessen"}});
  // pt_PT.lproj/Localizable.strings holds "x": not a property list.

  Locale::setPreferredLanguages({"de"});
  // A new bundle is opened for each language below, because a bundle keeps the tables it has read
  // and would go on answering in the earlier language.
  auto german = Bundle::bundleWithPath(bundle_);
  EXPECT_EQ(german->localizedStringForKey("IDS_CANCEL"), "Abbrechen");
  EXPECT_EQ(german->localizedStringForKey("IDS_CANCEL", "", "Menus"), "Schliessen");
  EXPECT_EQ(german->localizedStringForKey("IDS_MISSING"), "IDS_MISSING");
  EXPECT_EQ(german->localizedStringForKey("IDS_MISSING", "fallback"), "fallback");
  EXPECT_EQ(german->localizedStringForKey("IDS_CANCEL", "", "NoSuchTable"), "IDS_CANCEL");

  Locale::setPreferredLanguages({"fr"});  // no French folder: Base
  EXPECT_EQ(Bundle::bundleWithPath(bundle_)->localizedStringForKey("IDS_CANCEL"), "Cancel");
  // The Portuguese file is found first and its failure is final: the readable table in Base.lproj
  // is not tried, so the key comes back and not "Cancel".
  Locale::setPreferredLanguages({"pt-PT"});  // an unreadable table gives the keys
  EXPECT_EQ(Bundle::bundleWithPath(bundle_)->localizedStringForKey("IDS_CANCEL"), "IDS_CANCEL");

  // A language folder opened as a bundle reads its own table.
  auto folder = Bundle::bundleWithPath(bundle_ + "/de.lproj");
  ASSERT_TRUE(folder);
  // The table lies at the top of this bundle, which is searched before any language folder, so the
  // preferred language makes no difference.
  Locale::setPreferredLanguages({"en"});
  EXPECT_EQ(folder->localizedStringForKey("IDS_CANCEL"), "Abbrechen");
}

}  // namespace
}  // namespace sdk
