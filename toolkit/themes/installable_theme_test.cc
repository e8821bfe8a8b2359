// Theme packages built with Python's zipfile, loaded in a fresh temporary home.
#include "toolkit/themes/installable_theme.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/testing/devices.h"
#include "toolkit/themes/main_menu_style.h"
#include "toolkit/themes/testing/theme_packages.h"

namespace themes {
namespace {

namespace fs = std::filesystem;
using themes_test::ThemePackage;

// Gives the components as an array that gtest can compare and print. A null colour becomes four
// times -1, so it differs from any colour with components from 0 to 1 but equals another null one.
std::array<double, 4> Rgba(const std::shared_ptr<sdk::Color>& color) {
  if (!color) return {-1, -1, -1, -1};
  const auto* c = color->components();
  return {c[0], c[1], c[2], c[3]};
}

// Gives each test a temporary home, a default device and a "Downloads" folder for packages. Tests
// compare Listing before and after a call, or check CachesEmpty, to see what the call left on
// disk.
class InstallableThemeTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::Device::configure({});
    // Done both here and in TearDown, so that what a skin settled under one test's home and device
    // is not carried into another.
    DefaultSkin::forgetSettledValuesForTesting();
    fs::create_directories(home_ + "/Downloads/img");
    // A file outside every package, bearing the name that the climbing image path in the refusal
    // test asks for.
    std::ofstream(home_ + "/secret.png") << "secret";
  }
  void TearDown() override {
    sdk::Device::reset();
    DefaultSkin::forgetSettledValuesForTesting();
  }

  // A package in the home's "Downloads" folder.
  std::string Package(const ThemePackage& package, const std::string& file = "aurora.theme") {
    std::string path = home_ + "/Downloads/" + file;
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // that return void.
    EXPECT_TRUE(themes_test::WriteThemePackage(path, package));
    return path;
  }

  // Every path of the home (links not followed) with its kind and size.
  std::set<std::string> Listing() {
    std::set<std::string> listing;
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
      // symlink_status describes the link and not its target, so a file swapped for a link to it
      // shows up as a change.
      auto status = entry.symlink_status();
      std::ostringstream line;
      line << entry.path().string() << " type " << static_cast<int>(status.type());
      // Sizes are compared but not contents: a file rewritten with the same length would go
      // unnoticed.
      if (status.type() == fs::file_type::regular) line << " size " << fs::file_size(entry.path());
      listing.insert(line.str());
    }
    return listing;
  }

  // is_empty throws when the folder does not exist, so this also fails a test in which the Caches
  // folder itself was removed.
  bool CachesEmpty() { return fs::is_empty(sdk::AppHome::caches()); }

  std::string home_;
};

TEST_F(InstallableThemeTest, LoadsACompletePackageFromATemporaryCopy) {
  ThemePackage package;
  package.name = "Aurora";
  package.author = "Ann";
  std::string path = Package(package);
  std::string original;
  // Read before loading, so that the copy can be compared with what the package held beforehand.
  ASSERT_TRUE(sdk::FileData::read(path, &original));

  std::shared_ptr<InstallableTheme> theme = InstallableTheme::loadThemeFromURL(path, true);
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->name(), "Aurora");
  EXPECT_EQ(theme->author(), "Ann");
  ASSERT_NE(theme->thumbnail(), nullptr);
  EXPECT_EQ(theme->thumbnail()->size().width, 4);
  EXPECT_TRUE(theme->isValid());
  // The proof extraction is not kept as a cache: the theme starts without a cache path, and
  // isCached is false until a skin is requested.
  EXPECT_TRUE(theme->cachePath().empty());
  EXPECT_FALSE(theme->isCached());
  // The copy, alone in the Caches folder: the folder extracted for the proof is gone.
  EXPECT_NE(theme->archivePath(), path);
  EXPECT_EQ(fs::path(theme->archivePath()).parent_path(), fs::path(sdk::AppHome::caches()));
  std::string copy;
  ASSERT_TRUE(sdk::FileData::read(theme->archivePath(), &copy));
  EXPECT_EQ(copy, original);
  // A default-constructed directory_iterator is the end, so the distance counts the direct
  // entries: just the copied archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(sdk::AppHome::caches()), fs::directory_iterator()), 1);
  // The copy goes with the theme; the handed-over file stays.
  theme.reset();
  EXPECT_TRUE(CachesEmpty());
  EXPECT_TRUE(fs::exists(path));

  // Without the copy flag the theme uses the file where it is.
  theme = InstallableTheme::loadThemeFromURL(path, false);
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->archivePath(), path);
  // Checked while the theme is still alive, so neither a copy nor the proof folder exists even
  // then.
  EXPECT_TRUE(CachesEmpty());
  theme.reset();
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(InstallableThemeTest, GeneratedCachePathsAreNewUpperCaseUuidsInTheCachesFolder) {
  std::string a = InstallableTheme::generateCacheUrl();
  std::string b = InstallableTheme::generateCacheUrl();
  EXPECT_NE(a, b);
  for (const std::string& path : {a, b}) {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(sdk::AppHome::caches()));
    std::string name = fs::path(path).filename();
    // 32 hexadecimal digits in groups of 8, 4, 4, 4 and 12 plus four hyphens make 36 characters,
    // which puts the hyphens at 8, 13, 18 and 23. The assertion is fatal so that the loop below
    // runs only over a name of the right length.
    ASSERT_EQ(name.size(), 36u) << name;
    for (size_t i = 0; i < name.size(); i++) {
      if (i == 8 || i == 13 || i == 18 || i == 23)
        EXPECT_EQ(name[i], '-') << name;
      else
        EXPECT_TRUE(isdigit(name[i]) || (name[i] >= 'A' && name[i] <= 'F')) << name;
    }
  }
}

// Refused packages give no theme, and leave the home as it was, the Caches folder empty.
TEST_F(InstallableThemeTest, IncompleteAndHostilePackagesAreRefusedLeavingNothing) {
  struct Case {
    const char* what;
    ThemePackage package;
  };
  // Builds a package that differs from the default one only in the given configuration keys, so
  // that each case has a single reason to be refused.
  auto with = [](std::vector<std::pair<std::string, std::optional<std::string>>> changes) {
    ThemePackage p;
    p.changes = std::move(changes);
    return p;
  };
  // Takes Python statements that add entries to the archive, which they know as `z`.
  auto entries = [](const std::string& python) {
    ThemePackage p;
    p.extraEntries = python;
    return p;
  };
  ThemePackage noConfig;
  noConfig.withConfig = false;
  // Backslashes are escaped for C++ and again for Python: four in this source are two in the
  // Python text and one in the entry name. The link case puts a Unix mode into the upper 16 bits
  // of external_attr, where 0o120000 marks a symbolic link. The last case writes 1024 blocks of 1
  // MiB each, 1 GiB in all.
  const Case cases[] = {
      {"no bubble text colour", with({{"History.BubbleTextColor", std::nullopt}})},
      {"five digits", with({{"History.BubbleTextColor", "#12345"}})},
      {"no name", with({{"Theme.Name", ""}})},
      {"no theme.json", noConfig},
      {"a missing background", with({{"StartPage.BackgroundImage", "img/none.png"}})},
      {"image path climbing out", with({{"StartPage.BackgroundImage", "../../secret.png"}})},
      {"absolute image path", with({{"Theme.Thumbnail", "/etc/hostname"}})},
      {"entry ../x", entries("z.writestr('../x', 'x')")},
      {"entry /abs", entries("z.writestr('/abs', 'x')")},
      {"entry a\\..\\b", entries("z.writestr('a\\\\..\\\\b', 'x')")},
      {"entry C:x", entries("z.writestr('C:x', 'x')")},
      {"symbolic link entry", entries("i = zipfile.ZipInfo('link')\n"
                                      "i.external_attr = 0o120777 << 16\n"
                                      "z.writestr(i, '/etc/passwd')")},
      {"small archive inflating to 1 GiB", entries("with z.open('zeros', 'w', force_zip64=True) as f:\n"
                                                   "    for _ in range(1024): f.write(bytes(1 << 20))")},
  };
  std::vector<std::pair<std::string, ThemePackage>> packages;
  // The number in the file name is the vector's size before the insertion, so the first case
  // becomes refused-0.theme, and packages[i] always belongs to cases[i].
  for (const Case& c : cases)
    packages.emplace_back(home_ + "/Downloads/refused-" + std::to_string(packages.size()) + ".theme", c.package);
  ASSERT_TRUE(themes_test::WriteThemePackages(packages));
  for (size_t i = 0; i < packages.size(); i++) {
    SCOPED_TRACE(cases[i].what);
    // Taken anew for each package, because the previous one has been deleted at the end of its
    // round.
    std::set<std::string> before = Listing();
    // Loading with a copy is the harder case: a refusal has to remove the copied archive as well
    // as the proof folder.
    EXPECT_EQ(InstallableTheme::loadThemeFromURL(packages[i].first, true), nullptr);
    EXPECT_EQ(Listing(), before);
    EXPECT_TRUE(CachesEmpty());
    fs::remove(packages[i].first);
  }

  // Files that are no package at all.
  std::string empty = home_ + "/Downloads/empty.theme";  // an archive without entries
  // Four signature bytes and 18 zero bytes form the 22-byte end record of a zip file, which is all
  // that an archive without entries needs. The explicit length of 18 is required because the bytes
  // are zeros.
  std::ofstream(empty) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
  std::string text = home_ + "/Downloads/text.theme";
  std::ofstream(text) << "not a zip";
  fs::create_directory(home_ + "/Downloads/folder.theme");
  std::set<std::string> before = Listing();
  // In order: an archive without entries, a text file, a folder, a path where nothing exists, and
  // no path at all.
  for (const std::string& path :
       {empty, text, home_ + "/Downloads/folder.theme", home_ + "/Downloads/none.theme", std::string()}) {
    SCOPED_TRACE(path);
    // The copy is made before the archive is opened, so both ways have to be tried to see that
    // neither leaves anything.
    for (bool copy : {false, true}) EXPECT_EQ(InstallableTheme::loadThemeFromURL(path, copy), nullptr);
    EXPECT_EQ(Listing(), before);
  }
}

// Shows that a successful extraction is not yet a theme: extractArchive accepts the archive, and
// loadThemeFromURL refuses it afterwards because no theme.json came out.
TEST_F(InstallableThemeTest, AnEmptyArchiveExtractsButGivesNoTheme) {
  std::string empty = home_ + "/Downloads/empty.theme";
  std::ofstream(empty) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
  std::string folder = InstallableTheme::generateCacheUrl();
  EXPECT_TRUE(InstallableTheme::extractArchive(empty, folder));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(InstallableTheme::loadThemeFromURL(empty, false), nullptr);
}

TEST_F(InstallableThemeTest, ExtractingReplacesAFileButNeverFollowsALink) {
  std::string path = Package(ThemePackage());
  std::string target = home_ + "/target";
  fs::create_directory(target);
  struct Case {
    const char* what;
    // Puts something at the path before extractArchive is given it as its folder.
    std::function<void(const std::string&)> plant;
  };
  const Case cases[] = {
      {"a file", [](const std::string& at) { std::ofstream(at) << "file"; }},
      {"a link to a folder", [&](const std::string& at) { fs::create_directory_symlink(target, at); }},
      {"a dangling link", [&](const std::string& at) { fs::create_symlink(home_ + "/nothing", at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string folder = InstallableTheme::generateCacheUrl();
    // generateCacheUrl only names a path, so it is still free for the case to occupy.
    c.plant(folder);
    EXPECT_TRUE(InstallableTheme::extractArchive(path, folder));
    EXPECT_FALSE(fs::is_symlink(folder));
    EXPECT_TRUE(fs::is_regular_file(folder + "/theme.json"));
    // Had the link been followed, the package's files would have landed in this folder. The next
    // check does the same for the dangling link, whose target must not be created.
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_FALSE(fs::exists(home_ + "/nothing"));
  }
  // A folder already there keeps what it holds.
  std::string folder = InstallableTheme::generateCacheUrl();
  fs::create_directory(folder);
  std::ofstream(folder + "/kept") << "kept";
  EXPECT_TRUE(InstallableTheme::extractArchive(path, folder));
  EXPECT_TRUE(fs::exists(folder + "/kept"));
  // A failed extraction takes back the folder it made, never one that was there.
  std::string text = home_ + "/Downloads/text.theme";
  std::ofstream(text) << "not a zip";
  std::string made = InstallableTheme::generateCacheUrl();
  EXPECT_FALSE(InstallableTheme::extractArchive(text, made));
  EXPECT_FALSE(fs::exists(made));
  // Here the folder existed before the call, so extractArchive did not make it and must leave it
  // standing.
  EXPECT_FALSE(InstallableTheme::extractArchive(text, folder));
  EXPECT_TRUE(fs::exists(folder + "/kept"));
}

// Follows one package through the life of its skin: nothing cached after loading, an extraction on
// the first request, reuse by a second object, and a new extraction once the folder is gone.
TEST_F(InstallableThemeTest, TheSkinIsBuiltOnDemandFromAFreshExtraction) {
  ThemePackage package;
  package.changes = {{"History.EntryBackgroundColor", "red"},
                     {"Nuvex.EntryTextColor", " #80FF0000\n"},
                     {"StartPage.BackgroundImage.Alignment", "centered"},
                     {"MainMenu.Style", " bright "}};
  std::shared_ptr<InstallableTheme> theme = InstallableTheme::loadThemeFromURL(Package(package), false);
  ASSERT_NE(theme, nullptr);
  EXPECT_TRUE(CachesEmpty());

  // The cache path is still empty, so this request goes through updateCache before the skin can be
  // built.
  std::shared_ptr<Skin> skin = theme->skin();
  ASSERT_NE(skin, nullptr);
  EXPECT_TRUE(theme->isCached());
  EXPECT_EQ(fs::path(theme->cachePath()).parent_path(), fs::path(sdk::AppHome::caches()));
  EXPECT_EQ(Rgba(skin->startPagePrimaryTextColor()), (std::array<double, 4>{1, 0, 0, 1}));
  EXPECT_EQ(Rgba(skin->startPageHistoryBubbleTextColor()), (std::array<double, 4>{1, 1, 0, 1}));
  // A colour name gives no colour: the standard skin's shows.
  auto standard = DefaultSkin::make<DefaultSkin>();
  EXPECT_EQ(Rgba(skin->startPageHistoryEntryBackgroundColor()), Rgba(standard->startPageHistoryEntryBackgroundColor()));
  // The value given was " #80FF0000\n": the surrounding white space is ignored and eight digits
  // start with the alpha. 80 is 128 of 255, and FF0000 is pure red; Rgba lists the alpha last.
  EXPECT_EQ(Rgba(skin->startPageNuvexEntryTextColor()), (std::array<double, 4>{1, 0, 0, 128 / 255.0}));
  EXPECT_NE(std::dynamic_pointer_cast<BrightMainMenuStyle>(skin->mainMenuStyle()), nullptr);
  ASSERT_NE(skin->startPageBackground(), nullptr);
  EXPECT_EQ(skin->startPageBackground()->type(), StartPageBackgroundType::Centered);
  // Built once, kept.
  EXPECT_EQ(theme->skin(), skin);

  // Another object of the same row finds the extraction and uses it.
  auto row = InstallableTheme::themeNamed("Aurora", "Ann", nullptr, theme->archivePath(), theme->cachePath());
  ASSERT_NE(row->skin(), nullptr);
  EXPECT_EQ(row->cachePath(), theme->cachePath());

  // Its folder gone (the Caches folder emptied), the package is extracted anew elsewhere.
  fs::remove_all(theme->cachePath());
  row = InstallableTheme::themeNamed("Aurora", "Ann", nullptr, theme->archivePath(), theme->cachePath());
  ASSERT_NE(row->skin(), nullptr);
  // Only `row` moved to the new folder; `theme` still holds the old path, and its own skin is
  // already built.
  EXPECT_NE(row->cachePath(), theme->cachePath());
  EXPECT_TRUE(row->isCached());
}

TEST_F(InstallableThemeTest, APackageGoneGivesNoSkinAndAnInvalidTheme) {
  std::string path = Package(ThemePackage());
  // themeNamed does not touch the archive, so the theme counts as valid until its skin is
  // requested.
  auto theme = InstallableTheme::themeNamed("Aurora", "Ann", nullptr, path, "");
  fs::remove(path);
  EXPECT_EQ(theme->skin(), nullptr);
  EXPECT_FALSE(theme->isValid());
  // updateCache empties the path when extraction fails, and extractArchive takes back the folder
  // it had made, so the Caches folder is empty too.
  EXPECT_TRUE(theme->cachePath().empty());
  EXPECT_TRUE(CachesEmpty());
  // Tried again on the next request.
  ASSERT_TRUE(themes_test::WriteThemePackage(path, ThemePackage()));
  EXPECT_NE(theme->skin(), nullptr);
}

// The thumbnail is chosen while the package is loaded, so the device has to be configured before
// the call. The same package gives a width of 4 on the default device and 8 on a tablet, which
// takes the picture under the key ending in "Tablet".
TEST_F(InstallableThemeTest, TheDeviceChoosesTheThumbnail) {
  ThemePackage package;
  package.changes = {{"Theme.Thumbnail.Tablet", "img/background.png"}};
  std::string path = Package(package);
  EXPECT_EQ(InstallableTheme::loadThemeFromURL(path, false)->thumbnail()->size().width, 4);
  sdk::Device::configure(sdk_test::TabletDevice());
  EXPECT_EQ(InstallableTheme::loadThemeFromURL(path, false)->thumbnail()->size().width, 8);
}

TEST(ThemeCacheFolderTest, OnlyFoldersDirectlyInTheCachesFolder) {
  // This test does not use the fixture, so it sets up a home of its own before asking for the
  // Caches folder.
  sdk::AppHome::setupTemporary();
  const std::string caches = sdk::AppHome::caches();
  // No such folder has been created: the answer depends on the path's form, not on what is on
  // disk.
  EXPECT_TRUE(IsThemeCacheFolder(caches + "/ABC"));
  // Covers paths that are too short, the special names "." and "..", a nested folder, and a
  // sibling such as "Cachesx/a" that shares the prefix without the slash.
  for (const std::string& path : {std::string(), caches, caches + "/", caches + "/..", caches + "/.", caches + "/a/b",
                                  caches + "x/a", std::string("/tmp"), sdk::AppHome::documents()})
    EXPECT_FALSE(IsThemeCacheFolder(path)) << path;
}

}  // namespace
}  // namespace themes
