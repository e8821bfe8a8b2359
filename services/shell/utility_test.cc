// The folders, versions, unique names and folder emptying of Utility.
#include "services/shell/utility.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/testing/foreign_folder.h"
#include "sdk/uikit/device.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary home, whose path the expected paths are built from, and puts the
// device back afterwards, since a version configured by one test would otherwise still be in force
// for the next.
class UtilityTest : public ::testing::Test {
 protected:
  void SetUp() override { home_ = sdk::AppHome::setupTemporary(); }
  void TearDown() override { sdk::Device::reset(); }
  // Makes the folders above the path too, so tests can name deep files directly.
  static void write(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  std::string home_;
};

TEST_F(UtilityTest, FoldersLieInTheHome) {
  EXPECT_EQ(Utility::documentsDirectory(), home_ + "/Documents");
  EXPECT_EQ(Utility::tmpDownloadsDir(), home_ + "/Documents/tmp_downloads");
  EXPECT_EQ(Utility::appBasePath(), home_ + "/Library/Application Support/com.zarvo.browser");
}

TEST_F(UtilityTest, MajorVersionAndRowAnimationFollowTheSystemVersion) {
  // "5" has no dot and sits right on the limit where the automatic animation begins. "" and "beta"
  // both read as version 0, which falls below the limit and so gives no animation.
  struct Case {
    const char* version;
    int major, animation;
  } cases[] = {{"7.1.2", 7, 100}, {"10.0", 10, 100}, {"4.3", 4, 0}, {"5", 5, 100}, {"", 0, 0}, {"beta", 0, 0}};
  for (const Case& c : cases) {
    // Starts from the current configuration so that only the system version differs between cases.
    sdk::DeviceConfiguration device = sdk::Device::current();
    device.systemVersion = c.version;
    sdk::Device::configure(device);
    EXPECT_EQ(Utility::systemMajorVersion(), c.major) << c.version;
    EXPECT_EQ(Utility::automaticTableViewRowAnimation(), c.animation) << c.version;
  }
}

TEST_F(UtilityTest, UniqueNamesAreFreshIdentifiersInAFolderMadeForThem) {
  const std::string folder = home_ + "/Documents/savedpages/deeper";
  // The class accepts capital hexadecimal digits and hyphens only, so an identifier in small
  // letters would fail here.
  const std::regex bare(".*/deeper/[0-9A-F-]{36}");
  std::string plain = Utility::uniqueFileName(folder);
  EXPECT_TRUE(std::regex_match(plain, bare)) << plain;
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(plain)) << "the name only; nothing is made at it";
  std::string archive = Utility::uniqueFileName(folder, "webarchive");
  EXPECT_TRUE(std::regex_match(archive, std::regex(".*/deeper/[0-9A-F-]{36}\\.webarchive"))) << archive;
  // Compares the identifiers alone: the archive path is cut to the plain path's length, as its
  // suffix would make the two differ anyway.
  EXPECT_NE(plain, archive.substr(0, plain.size()));
}

TEST_F(UtilityTest, AFolderThatCannotBeMadeGivesNoName) {
  // A regular file stands where the folder should be. It stops both the folder of that very name
  // and one beneath it, with or without a suffix.
  write(home_ + "/Documents/blocked");
  EXPECT_EQ(Utility::uniqueFileName(home_ + "/Documents/blocked"), "");
  EXPECT_EQ(Utility::uniqueFileName(home_ + "/Documents/blocked/below", "png"), "");
}

TEST_F(UtilityTest, DeleteContentsEmptiesTheFolderAndKeepsIt) {
  const fs::path folder = home_ + "/Documents/full";
  write(folder / "a.txt");
  write(folder / "one/two/three/b.txt");
  fs::create_directories(folder / "empty");
  Utility::deleteContentsOf(folder.string());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(UtilityTest, DeleteContentsRemovesLinksWithoutFollowingThem) {
  const fs::path folder = home_ + "/Documents/links";
  const fs::path outside = home_ + "/outside";
  // This file is reachable through both links made below, one to its folder and one to itself, so
  // a removal that followed either would show.
  write(outside / "keep.txt");
  fs::create_directories(folder);
  fs::create_directory_symlink(outside, folder / "to-folder");
  fs::create_symlink(outside / "keep.txt", folder / "to-file");
  Utility::deleteContentsOf(folder.string());
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_TRUE(fs::exists(outside / "keep.txt")) << "nothing outside the folder goes";
}

// A person's link in the place of the folder leads to their own files: the folder is
// emptied by putting the link aside, and nothing it leads to changes.
TEST_F(UtilityTest, DeleteContentsOfAFolderThatIsALinkLeavesWhereItLeadsAlone) {
  // Appending to the home's path makes a sibling of the home, not a folder in it, which is why the
  // test removes it itself at the end.
  const std::string outside = home_ + "-outside";
  sdk_test::MakeForeignFolder(outside);
  // Recorded before the call so that the whole tree can be compared afterwards, not just the
  // presence of one file.
  const std::string before = sdk_test::TreeOf(outside);
  const std::string folder = home_ + "/Documents/tmp_downloads";
  sdk_test::LinkFolder(folder, outside);
  Utility::deleteContentsOf(folder);
  EXPECT_EQ(sdk_test::TreeOf(outside), before);
  // symlink_status does not follow links, so a link still standing here would fail; is_directory
  // on the path alone would accept a link to a folder.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::is_empty(folder));
  // The link is kept under the folder's name with ".link" added, still leading to the same place.
  EXPECT_EQ(fs::read_symlink(folder + ".link"), outside);
  fs::remove_all(outside);
}

TEST_F(UtilityTest, DeleteContentsGoesOnPastWhatItCannotRemove) {
  // File permissions do not hold the superuser back, so the locked folder would be emptied and the
  // test would fail.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser may remove anything";
  const fs::path folder = home_ + "/Documents/mixed";
  write(folder / "locked/inside.txt");
  write(folder / "loose.txt");
  write(folder / "open/inner.txt");
  // Removing an entry needs write permission on the folder that holds it. 0500 takes that away but
  // still lets the folder be listed and entered.
  chmod((folder / "locked").c_str(), 0500);  // its entries cannot be removed
  Utility::deleteContentsOf(folder.string());
  // Permission is given back before the checks, so the folder can be cleared away later even when
  // one of them fails.
  chmod((folder / "locked").c_str(), 0700);
  EXPECT_TRUE(fs::exists(folder / "locked/inside.txt"));
  EXPECT_FALSE(fs::exists(folder / "loose.txt"));
  // The folder itself must go, not just the file in it. With an obstacle beside it, this shows
  // that one failure does not end the walk.
  EXPECT_FALSE(fs::exists(folder / "open"));
}

TEST_F(UtilityTest, DeleteContentsOfNothingChangesNothing) {
  Utility::deleteContentsOf("");
  Utility::deleteContentsOf(home_ + "/Documents/missing");
  // Emptying must not make the folder as a side effect.
  EXPECT_FALSE(fs::exists(home_ + "/Documents/missing"));
}

}  // namespace
