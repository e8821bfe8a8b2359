// The themes database and folder under the theme model, with packages built by Python's
// zipfile, in a fresh temporary home; rows are read back with the sqlite3 tool.
#include <stdio.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/sql/connection.h"
#include "sdk/uikit/device.h"
#include "toolkit/themes/skin.h"
#include "toolkit/themes/testing/theme_packages.h"
#include "toolkit/themes/theme_gallery_model.h"
#include "toolkit/themes/themes_directory.h"
#include "toolkit/themes/themes_metadata_database.h"

namespace themes {
namespace {

namespace fs = std::filesystem;
using themes_test::ThemePackage;

// Gives each test its own home folder and resets the process-wide defaults, device, skin and
// gallery state before and after it. Most tests call Model() first and then compare the rows and
// the folder's files, which are read without going through the model.
class ThemesStorageTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    sdk::Device::configure({});
    DefaultSkin::forgetSettledValuesForTesting();
    ThemeGalleryModel::resetForTesting();
    fs::create_directories(home_ + "/Downloads");
  }
  void TearDown() override {
    // The fixture's model goes first, so it no longer holds its database while the shared state is
    // reset.
    model_.reset();
    ThemeGalleryModel::resetForTesting();
    sdk::Device::reset();
    DefaultSkin::forgetSettledValuesForTesting();
    sdk::UserDefaults::resetStandard();
  }

  std::string dbPath() { return sdk::AppHome::documents() + "/themes.db"; }
  std::string folder() { return sdk::AppHome::documents() + "/themes"; }

  // A model over "themes.db" and "themes", as the process makes it.
  std::shared_ptr<ThemeGalleryModel> Model() {
    // The previous model lives until the new one has been built. Tests that delete or overwrite
    // the database file therefore reset model_ before they call this again.
    model_ = std::make_shared<ThemeGalleryModel>(ThemesMetadataDatabase::initWithFileName("themes.db"),
                                                 std::make_shared<ThemesDirectory>("themes"));
    return model_;
  }

  // Writes handed-over packages of these names and authors, with one Python run; their
  // paths.
  std::vector<std::string> HandOver(const std::vector<std::pair<std::string, std::string>>& themes) {
    // The result keeps the order of `themes`, so tests can pick packages by index.
    std::vector<std::pair<std::string, ThemePackage>> packages;
    for (const auto& [name, author] : themes) {
      ThemePackage package;
      package.name = name;
      package.author = author;
      // Numbering starts at 0 in each call, so a later call in the same test hands out the same
      // paths again. Tests that need several packages at once ask for them in one call.
      packages.emplace_back(home_ + "/Downloads/" + std::to_string(packages.size()) + ".theme", package);
    }
    EXPECT_TRUE(themes_test::WriteThemePackages(packages));
    std::vector<std::string> paths;
    for (const auto& package : packages) paths.push_back(package.first);
    return paths;
  }
  // Loads a package handed over (copied to a temporary folder), as the application does.
  std::shared_ptr<InstallableTheme> Load(const std::string& name, const std::string& author = "Ann") {
    return InstallableTheme::loadThemeFromURL(HandOver({{name, author}})[0], true);
  }
  // Needs a model from Model(). ASSERT_NE returns from this helper only; the calling test goes on.
  void InstallFile(const std::string& path) {
    std::shared_ptr<InstallableTheme> theme = InstallableTheme::loadThemeFromURL(path, true);
    ASSERT_NE(theme, nullptr);
    model_->installTheme(theme);
  }
  void Install(const std::string& name) { InstallFile(HandOver({{name, "Ann"}})[0]); }

  // The rows, one line each, through the sqlite3 tool.
  std::string Rows(const std::string& columns =
                       "name, author, version, previewImageName, archiveFileName, "
                       "quote(cacheFilePath)") {
    return Sqlite("SELECT " + columns + " FROM themes ORDER BY name COLLATE BINARY;");
  }
  std::string Sqlite(const std::string& sql) {
    // The SQL stands inside double quotes for the shell, so it may contain single quotes but no
    // double ones. Error output is merged in, so a failing query shows up in the compared text.
    std::string command = "sqlite3 '" + dbPath() + "' \"" + sql + "\" 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
  }
  // Every file of the themes folder with its content.
  std::map<std::string, std::string> Files() {
    std::map<std::string, std::string> files;
    // The map is keyed by full path and sorted, so a package comes directly before its thumbnail:
    // "X.theme" is a prefix of "X.theme.thumbnail".
    for (const auto& entry : fs::directory_iterator(folder())) {
      std::string content;
      sdk::FileData::read(entry.path(), &content);
      files[entry.path()] = content;
    }
    return files;
  }

  std::string home_;
  std::shared_ptr<ThemeGalleryModel> model_;
};

TEST_F(ThemesStorageTest, AFreshHomeGetsAnEmptyDatabaseAndFolder) {
  auto db = ThemesMetadataDatabase::initWithFileName("themes.db");
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(db->isEmpty());
  // SQLite adds sqlite_sequence by itself for AUTOINCREMENT. The themes line also guards the
  // stored text that later openings compare with kTable.
  EXPECT_EQ(Sqlite(".schema"),
            "CREATE TABLE themes (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE COLLATE NOCASE, author "
            "TEXT, version INTEGER, previewImageName TEXT, archiveFileName TEXT, cacheFilePath TEXT);\n"
            "CREATE TABLE sqlite_sequence(name,seq);\n"
            "CREATE INDEX themes_name_idx ON themes(name ASC);\n");
  struct stat st;
  ASSERT_EQ(stat(dbPath().c_str(), &st), 0);
  // These rights come from tryOpen, which creates the file before SQLite opens it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ThemesDirectory directory("themes");
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(directory.installedThemeFiles().empty());
}

TEST_F(ThemesStorageTest, InstallingAddsAPackageAThumbnailAndARow) {
  Model();
  std::vector<std::shared_ptr<Theme>> before = model_->themes();
  std::shared_ptr<InstallableTheme> theme = Load("Aurora");
  ASSERT_NE(theme, nullptr);
  // Noted now because the theme object, which owns the temporary copy, is released below.
  const std::string copy = theme->archivePath();
  model_->installTheme(theme);
  theme.reset();
  // The temporary copy is gone with the loaded theme; nothing else is in the Caches folder.
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::is_empty(sdk::AppHome::caches()));

  std::map<std::string, std::string> files = Files();
  ASSERT_EQ(files.size(), 2u);
  // The first key is the package, since its path sorts before the same path with ".thumbnail"
  // added.
  const std::string package = files.begin()->first;
  EXPECT_TRUE(std::regex_match(fs::path(package).filename().string(),
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.theme")))
      << package;
  std::string handedOver;
  ASSERT_TRUE(sdk::FileData::read(home_ + "/Downloads/0.theme", &handedOver));
  // The package is stored byte for byte as handed over.
  EXPECT_EQ(files[package], handedOver);
  // The first eight bytes are the PNG signature.
  EXPECT_EQ(files[package + ".thumbnail"].substr(0, 8), "\x89PNG\r\n\x1a\n");
  // The version is the fixed 0 that addTheme binds, and quote() shows the cache path as empty text
  // rather than NULL.
  EXPECT_EQ(Rows(), "Aurora|Ann|0|" + package + ".thumbnail|" + package + "|''\n");
  for (const std::string& file : {package, package + ".thumbnail"}) {
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }

  // Listed after the built-in themes, with a thumbnail read back from the folder.
  std::vector<std::shared_ptr<Theme>> after = model_->themes();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back()->name(), "Aurora");
  ASSERT_NE(after.back()->thumbnail(), nullptr);
  EXPECT_EQ(after.back()->thumbnail()->size().width, 4);
  // Installing extracts nothing into a recorded cache folder, so the listed theme starts uncached.
  EXPECT_FALSE(std::static_pointer_cast<InstallableTheme>(after.back())->isCached());
  EXPECT_TRUE(model_->containsThemeNamed("Aurora"));
  EXPECT_FALSE(model_->containsThemeNamed("White"));  // built-in themes do not count
  // A null theme is accepted and changes nothing: the folder still holds the same two files.
  model_->installTheme(nullptr);
  EXPECT_EQ(Files().size(), 2u);
}

TEST_F(ThemesStorageTest, NamesMatchIgnoringCaseAndNeverAsPatterns) {
  Model();
  // Written in one go so that the six packages exist side by side; the steps below use them by
  // index, in this order.
  const std::vector<std::string> packages =
      HandOver({{"Aurora", "Ann"}, {"AxB", "Ann"}, {"%", "Ann"}, {"A_B", "Ann"}, {"aurora", "Eve"}, {"Aurora", "Bob"}});
  InstallFile(packages[0]);
  InstallFile(packages[1]);
  const std::string rows = Rows();
  const std::map<std::string, std::string> files = Files();
  // Two themes, each with a package and a thumbnail.
  ASSERT_EQ(files.size(), 4u);

  // Neither removes, nor finds, nor is found by another theme.
  for (const char* name : {"%", "A_B", "A%", "_urora"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(model_->containsThemeNamed(name));
    model_->removeThemeNamed(name);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Files(), files);
  }
  EXPECT_TRUE(model_->containsThemeNamed("aurora"));
  EXPECT_EQ(model_->findThemeNamed("AXB")->name(), "AxB");

  // "%" and "A_B" install as themes of their own, leaving the others as they were.
  InstallFile(packages[2]);
  InstallFile(packages[3]);
  EXPECT_EQ(Rows("name, author"), "%|Ann\nA_B|Ann\nAurora|Ann\nAxB|Ann\n");
  std::map<std::string, std::string> now = Files();
  // Four themes with two files each.
  EXPECT_EQ(now.size(), 8u);
  // Walks the earlier files only, so the four new ones are allowed while the old ones must be
  // unchanged.
  for (const auto& [path, content] : files) EXPECT_EQ(now[path], content) << path;
  model_->removeThemeNamed("%");
  EXPECT_EQ(Rows("name"), "A_B\nAurora\nAxB\n");

  // A name that differs from an installed one only in letter case is refused.
  const std::string before = Rows();
  const std::map<std::string, std::string> beforeFiles = Files();
  // This package is named "aurora", while "Aurora" is installed. At the database alone the insert
  // would have replaced that row, so the refusal has to come before it.
  InstallFile(packages[4]);
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(Files(), beforeFiles);

  // The exact name updates the theme in place: its package, its thumbnail, one row.
  const std::string auroraPackage = Sqlite("SELECT archiveFileName FROM themes WHERE name = 'Aurora';");
  InstallFile(packages[5]);
  EXPECT_EQ(Rows("name, author"), "A_B|Ann\nAurora|Bob\nAxB|Ann\n");
  EXPECT_EQ(Sqlite("SELECT archiveFileName FROM themes WHERE name = 'Aurora';"), auroraPackage);
  // Still six files: the new package took the old one's path, and its thumbnail followed.
  EXPECT_EQ(Files().size(), beforeFiles.size());
}

// A package the folder or the database does not take is not installed, and the model says
// why in words the person can be told; nothing of it is left in the folder or the rows.
TEST_F(ThemesStorageTest, APackageTheFolderOrTheDatabaseDoesNotTakeIsRefusedWithWhy) {
  Model();
  Install("Aurora");
  const std::string rows = Rows();
  const std::map<std::string, std::string> files = Files();
  // One package for each path through the installation: a new name, a name differing only in case,
  // and an update of the installed theme.
  const std::vector<std::string> packages = HandOver({{"Borealis", "Ann"}, {"aurora", "Eve"}, {"Aurora", "Bob"}});
  auto install = [&](const std::string& path, std::string* why) {
    std::shared_ptr<InstallableTheme> theme = InstallableTheme::loadThemeFromURL(path, true);
    EXPECT_NE(theme, nullptr) << path;
    return model_->installTheme(theme, why);
  };

  std::string why;
  EXPECT_FALSE(install(packages[1], &why));
  // The message quotes both spellings, the package's own first.
  EXPECT_EQ(why, "names its theme \"aurora\", which differs from the installed theme \"Aurora\" only in letter case");

  {
    // Another connection holds the database: a new row cannot be written, nor the row of
    // an installed theme replaced.
    sql::Connection other;
    ASSERT_TRUE(other.Open(base::FilePath(dbPath())));
    // An exclusive transaction keeps the model's connection from writing, so its insert fails
    // although the database is open and sound.
    ASSERT_TRUE(other.Execute("BEGIN EXCLUSIVE"));
    for (const std::string& path : {packages[0], packages[2]}) {
      SCOPED_TRACE(path);
      why.clear();
      EXPECT_FALSE(install(path, &why));
      EXPECT_EQ(why, "cannot be recorded in the themes database " + dbPath());
      // Holds for both packages: the new theme's copy is taken away again, and the update uses the
      // path that exists already.
      EXPECT_EQ(Files().size(), files.size()) << "no new copy stays in the folder";
    }
    // Ended before the rows are read: the sqlite3 tool is a further connection and could not read
    // under the exclusive lock.
    ASSERT_TRUE(other.Execute("ROLLBACK"));
  }
  EXPECT_EQ(Rows(), rows);
  EXPECT_FALSE(model_->containsThemeNamed("Borealis"));

  // A folder that cannot take the copy: a file where the themes folder was.
  fs::remove_all(folder());
  // A plain file at the folder's path makes the copy fail, since nothing can be created beneath
  // it.
  std::ofstream(folder()) << "in the way";
  why.clear();
  EXPECT_FALSE(install(packages[0], &why));
  EXPECT_EQ(why, "cannot be copied into the folder " + folder());
  EXPECT_EQ(Rows(), rows);

  // Without a database nothing is installed.
  ThemeGalleryModel noDatabase(nullptr, std::make_shared<ThemesDirectory>("themes"));
  why.clear();
  EXPECT_FALSE(noDatabase.installTheme(InstallableTheme::loadThemeFromURL(packages[0], true), &why));
  EXPECT_EQ(why, "cannot be recorded: the themes database cannot be opened");
}

TEST_F(ThemesStorageTest, AnInstalledThemeWinsLookupsOverTheBuiltInOne) {
  Model();
  Install("White");
  std::shared_ptr<Theme> found = model_->findThemeNamed("White");
  // Telling the two apart by type works because the built-in theme is not an InstallableTheme, as
  // the check after the removal shows.
  ASSERT_NE(std::dynamic_pointer_cast<InstallableTheme>(found), nullptr);
  std::vector<std::shared_ptr<Theme>> themes = model_->themes();
  // The list keeps both themes of the name; only the lookup prefers the installed one.
  EXPECT_EQ(std::count_if(themes.begin(), themes.end(), [](const auto& t) { return t->name() == "White"; }), 2);
  // Removing it leaves the built-in one.
  model_->removeThemeNamed("white");
  EXPECT_EQ(std::dynamic_pointer_cast<InstallableTheme>(model_->findThemeNamed("White")), nullptr);
  EXPECT_NE(model_->findThemeNamed("White"), nullptr);
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_EQ(Rows(), "");
}

TEST_F(ThemesStorageTest, ADeletedCacheFolderIsExtractedAgainAndRecorded) {
  Model();
  Install("Aurora");
  // Fetches the list anew on each call and takes its last theme, which is the installed one
  // because installed themes follow the built-in ones.
  auto listed = [&] { return std::static_pointer_cast<InstallableTheme>(model_->themes().back()); };
  std::shared_ptr<InstallableTheme> theme = listed();
  // Asking for the skin is what extracts the package; the row holds the folder's path afterwards.
  ASSERT_NE(theme->skin(), nullptr);
  const std::string first = theme->cachePath();
  EXPECT_EQ(Rows("cacheFilePath"), first + "\n");

  fs::remove_all(first);
  theme = listed();  // the recorded path dropped the list: a new object of the row
  // The row still names the deleted folder. Nothing is extracted until the skin is asked for,
  // which then gives a new path.
  EXPECT_EQ(theme->cachePath(), first);
  ASSERT_NE(theme->skin(), nullptr);
  EXPECT_NE(theme->cachePath(), first);
  EXPECT_TRUE(fs::is_directory(theme->cachePath()));
  EXPECT_EQ(Rows("cacheFilePath"), theme->cachePath() + "\n");

  // Installing the theme again removes its extraction; the row starts without one.
  const std::string second = theme->cachePath();
  // The same name and spelling, so this is an update: the old extraction goes with the replaced
  // row.
  Install("Aurora");
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(Rows("quote(cacheFilePath)"), "''\n");
  // Removing it removes every file it had.
  ASSERT_NE(listed()->skin(), nullptr);
  model_->removeThemeNamed("Aurora");
  EXPECT_TRUE(fs::is_empty(folder()));
  EXPECT_TRUE(fs::is_empty(sdk::AppHome::caches()));
}

TEST_F(ThemesStorageTest, ADeletedDatabaseIsRebuiltFromTheFolder) {
  Model();
  for (const std::string& path : HandOver({{"Aurora", "Ann"}, {"Zed", "Ann"}})) InstallFile(path);
  // A package that does not load stays in the folder, unlisted.
  std::ofstream(folder() + "/broken.theme") << "not a zip";
  const std::string rows = Rows("name, author, version, previewImageName, archiveFileName");
  // The tool's output ends in a newline, which the substr calls below cut off to get a usable
  // path.
  const std::string zedThumbnail = Sqlite("SELECT previewImageName FROM themes WHERE name = 'Zed';");
  std::string thumbnail;
  // Shows that the thumbnail existed before the deletion, so the file found later must have been
  // written again.
  ASSERT_TRUE(sdk::FileData::read(zedThumbnail.substr(0, zedThumbnail.size() - 1), &thumbnail));
  // Lets go of the database before its file is deleted.
  model_.reset();
  fs::remove(dbPath());
  fs::remove(zedThumbnail.substr(0, zedThumbnail.size() - 1));

  Model();
  // The stored file names are compared too: the rebuilt rows point to the packages where they lie,
  // not to new copies.
  EXPECT_EQ(Rows("name, author, version, previewImageName, archiveFileName"), rows);
  std::string rewritten;
  ASSERT_TRUE(sdk::FileData::read(zedThumbnail.substr(0, zedThumbnail.size() - 1), &rewritten));
  EXPECT_EQ(rewritten.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_TRUE(fs::exists(folder() + "/broken.theme"));
  EXPECT_FALSE(fs::exists(folder() + "/broken.theme.thumbnail"));
  // Loading the packages for the rebuild leaves no extracted files behind.
  EXPECT_TRUE(fs::is_empty(sdk::AppHome::caches()));
  // Rows come in byte order, so "Zed" follows "Aurora" and ends the list.
  EXPECT_EQ(model_->themes().back()->name(), "Zed");
}

TEST_F(ThemesStorageTest, ADamagedDatabaseIsKeptAsideAndRebuilt) {
  Model();
  Install("Aurora");
  model_.reset();
  // Repeated "x" lacks the header of an SQLite file, so the opening classes it as no database,
  // which counts as damage.
  const std::string garbage(8192, 'x');
  std::ofstream(dbPath()) << garbage;

  Model();
  std::string kept;
  // The old content survives unchanged under the new name.
  ASSERT_TRUE(sdk::FileData::read(dbPath() + ".damaged", &kept));
  EXPECT_EQ(kept, garbage);
  // The row comes back from the package in the themes folder, since the new database starts empty.
  EXPECT_EQ(Rows("name"), "Aurora\n");
  EXPECT_TRUE(model_->containsThemeNamed("Aurora"));
}

TEST_F(ThemesStorageTest, ADatabaseThatCannotBeUsedIsLeftAloneAndGivesTheBuiltInThemes) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
  };
  // Returns a maker that creates a database at the given path. The inner lambda keeps the bare
  // pointer, which is sound for the string literals passed below. The SQL stands in single quotes
  // for the shell, so it must contain none.
  auto table = [](const char* sql) {
    return [sql](const std::string& path) { ASSERT_EQ(system(("sqlite3 '" + path + "' '" + sql + "'").c_str()), 0); };
  };
  const Case cases[] = {
      {"a folder", [](const std::string& path) { fs::create_directory(path); }},
      {"a themes table of another shape", table("CREATE TABLE themes (name TEXT);")},
      {"names compared exactly",
       table("CREATE TABLE themes (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE, author TEXT, version "
             "INTEGER, previewImageName TEXT, archiveFileName TEXT, cacheFilePath TEXT);")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, which may be a folder or a file.
    fs::remove_all(dbPath());
    c.make(dbPath());
    // For the folder this holds the tool's error text, which must be the same again afterwards.
    const std::string schema = Sqlite(".schema");
    EXPECT_EQ(ThemesMetadataDatabase::initWithFileName("themes.db"), nullptr);
    // Drops the shared model, so that instance() below builds one that meets this case's path.
    ThemeGalleryModel::resetForTesting();
    EXPECT_EQ(ThemeGalleryModel::instance()->themes(), ThemeGalleryModel::builtIniPhoneThemes());
    // Only damage is moved aside; these three count as plain failures.
    EXPECT_FALSE(sdk::FileData::hasKeptAside(dbPath()));
    EXPECT_EQ(Sqlite(".schema"), schema);
  }
}

TEST_F(ThemesStorageTest, ThemesAreListedByTheBytesOfTheirNames) {
  auto db = ThemesMetadataDatabase::initWithFileName("themes.db");
  // Added out of order, so the expected order cannot come from the order of insertion.
  for (const char* name : {"zeta", "Zed", "Aurora", "aurum"}) db->addTheme(Theme(name, "a", nullptr), "", "");
  std::vector<std::string> names;
  for (const auto& theme : db->installedThemes()) names.push_back(theme->name());
  // By bytes, capitals come before small letters: "Z" is 0x5A and "a" is 0x61. Under the column's
  // NOCASE order, "aurum" would stand before "Zed".
  EXPECT_EQ(names, (std::vector<std::string>{"Aurora", "Zed", "aurum", "zeta"}));
  EXPECT_EQ(db->findThemeNamed(""), nullptr);
  EXPECT_EQ(db->findThemeNamed("ZETA")->name(), "zeta");
}

TEST_F(ThemesStorageTest, WritesCutShortAreRemovedAtTheNextStart) {
  // Made by hand, so that the leftovers are in place before the directory object exists.
  fs::create_directories(folder());
  std::ofstream(folder() + "/A.theme.saving-abcdef") << "half";
  std::ofstream(folder() + "/A.theme.thumbnail.saving-ghijkl") << "half";
  std::ofstream(folder() + "/other.saving-mnopqr") << "not ours";
  // The constructor does the clearing; no other call is needed.
  ThemesDirectory directory("themes");
  EXPECT_FALSE(fs::exists(folder() + "/A.theme.saving-abcdef"));
  EXPECT_FALSE(fs::exists(folder() + "/A.theme.thumbnail.saving-ghijkl"));
  // Without the mark the name is "other", which ends in neither ".theme" nor ".thumbnail", so the
  // file stays.
  EXPECT_TRUE(fs::exists(folder() + "/other.saving-mnopqr"));
}

}  // namespace
}  // namespace themes
