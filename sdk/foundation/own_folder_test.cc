#include "sdk/foundation/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_rename_seam.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/testing/foreign_folder.h"
#include "sdk/foundation/testing/unreadable_file.h"
#include "sdk/foundation/value.h"

namespace sdk {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

unsigned Mode(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class OwnFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = AppHome::setupTemporary();
    ASSERT_FALSE(home_.empty());
    // Someone else's files, outside the home.
    foreign_ = (fs::temp_directory_path() / ("own-folder-foreign-" + std::to_string(getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                   .string();
    fs::remove_all(foreign_);
    sdk_test::MakeForeignFolder(foreign_, {"articles", "tab-1"});
    before_ = sdk_test::TreeOf(foreign_);
    Log::setSink([this](const std::string& line) {
      std::lock_guard<std::mutex> hold(lock_);
      log_.push_back(line);
    });
  }
  void TearDown() override {
    Log::setSink(nullptr);
    fs::remove_all(foreign_);
  }

  int Logged(const std::string& words) {
    std::lock_guard<std::mutex> hold(lock_);
    return int(std::count_if(log_.begin(), log_.end(),
                             [&](const std::string& line) { return line.find(words) != std::string::npos; }));
  }

  std::string home_, foreign_, before_;
  std::mutex lock_;
  std::vector<std::string> log_;
};

// Wherever on the way down from the home the link stands, the folder opened is a real one
// of the home, the link is kept aside as it was, and nothing of its target changes.
TEST_F(OwnFolderTest, ALinkOnTheWayIsMovedAsideAndItsTargetIsLeftAsItWas) {
  struct Row {
    const char* link;    // under the home
    const char* folder;  // opened, under the home
  } rows[] = {
      {"Library/Caches/app/news", "Library/Caches/app/news"},
      {"Library/Caches/app", "Library/Caches/app/news"},
      {"Documents/tmp_downloads", "Documents/tmp_downloads"},
      {"Documents", "Documents/ds"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.link);
    const std::string link = home_ + "/" + row.link, folder = home_ + "/" + row.folder;
    sdk_test::LinkFolder(link, foreign_);
    std::unique_ptr<OwnFolder> own = OwnFolder::open(folder);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->path(), folder);
    EXPECT_TRUE(IsRealFolder(link));
    EXPECT_TRUE(IsRealFolder(folder));
    EXPECT_EQ(Mode(folder), 0700u);
    ASSERT_TRUE(IsLink(link + ".link")) << "the person's link is kept, beside";
    EXPECT_EQ(fs::read_symlink(link + ".link").string(), foreign_);
    EXPECT_EQ(Logged(link + " is a link to " + foreign_ + ", not the program's own: moved aside to " + link + ".link"),
              1);
    // Whatever is done in the folder stays in it.
    EXPECT_TRUE(own->writeAtomically("articles", "{}"));
    EXPECT_TRUE(own->removeFile("tab-1"));
    own->removeEntries();
    EXPECT_TRUE(own->setMode(0700));
    EXPECT_EQ(sdk_test::TreeOf(foreign_), before_);
    own.reset();
    fs::remove_all(home_ + "/" + std::string(row.link).substr(0, std::string(row.link).find('/')));
    fs::remove(link + ".link");
  }
  // A second link where the first was put aside gets the next free name.
  sdk_test::LinkFolder(home_ + "/tmp/x", foreign_);
  sdk_test::LinkFolder(home_ + "/tmp/x.link", foreign_);
  ASSERT_NE(OwnFolder::open(home_ + "/tmp/x"), nullptr);
  EXPECT_TRUE(IsLink(home_ + "/tmp/x.link-2"));
  EXPECT_EQ(sdk_test::TreeOf(foreign_), before_);
}

// Only a link is put aside: a file in the folder's place is the person's to look at.
TEST_F(OwnFolderTest, AFileInThePlaceOfTheFolderIsLeftAndTheFolderNotUsed) {
  const std::string path = home_ + "/Documents/themes";
  std::ofstream(path) << "not a folder";
  EXPECT_EQ(OwnFolder::open(path), nullptr);
  EXPECT_EQ(OwnFolder::open(path + "/below"), nullptr);
  EXPECT_EQ(ReadAll(path), "not a folder");
  EXPECT_FALSE(fs::exists(path + ".damaged"));
  EXPECT_EQ(Logged(path + " is a file, not the program's own: left alone"), 2);
}

TEST_F(OwnFolderTest, OpeningAsItIsMakesAndMovesNothingAndRefusesALink) {
  const std::string path = home_ + "/Library/Caches/app/news";
  EXPECT_EQ(OwnFolder::openExisting(path), nullptr);
  EXPECT_FALSE(fs::exists(home_ + "/Library/Caches/app")) << "nothing was made";
  EXPECT_TRUE(log_.empty()) << "a folder that is not there yet is not worth a line";

  sdk_test::LinkFolder(path, foreign_);
  EXPECT_EQ(OwnFolder::openExisting(path), nullptr);
  EXPECT_TRUE(IsLink(path)) << "left where it is";
  EXPECT_EQ(Logged(path + " is a link to " + foreign_ + ", not the program's own: left alone"), 1);
  EXPECT_FALSE(OwnFolder::removeFileAt(path + "/letter.txt"));
  EXPECT_EQ(sdk_test::TreeOf(foreign_), before_);

  fs::remove(path);
  fs::create_directory(path);
  std::ofstream(path + "/thumb_1") << "x";
  EXPECT_TRUE(OwnFolder::removeFileAt(path + "/thumb_1"));
  EXPECT_FALSE(fs::exists(path + "/thumb_1"));
  EXPECT_TRUE(OwnFolder::removeFileAt(path + "/never-there"));
}

// Once open, the folder is reached through its descriptor: a link put in its place later
// is not followed by anything done through it.
TEST_F(OwnFolderTest, TheOpenFolderIsNotLeftForALinkPutInItsPlaceLater) {
  const std::string path = home_ + "/Library/Application Support/tabs";
  std::unique_ptr<OwnFolder> own = OwnFolder::open(path);
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(own->writeAtomically("tab-1", "ours"));
  fs::rename(path, path + ".real");
  sdk_test::LinkFolder(path, foreign_);

  EXPECT_TRUE(own->writeAtomically("articles", "ours too"));
  EXPECT_TRUE(own->removeFile("tab-1"));
  std::string bytes;
  EXPECT_EQ(own->read("letter.txt", 1024, &bytes, nullptr), FileData::Status::kMissing);
  own->removeEntries([](const OwnFolder::Entry&) { return true; });
  EXPECT_TRUE(own->setMode(0700));
  EXPECT_EQ(sdk_test::TreeOf(foreign_), before_);
  EXPECT_EQ(Mode(foreign_), 0755u);
  EXPECT_FALSE(fs::exists(path + ".real/tab-1"));
}

// A name in the folder is never followed: a link there is read as no file, written over as
// the link it is, and removed as a link, with what it leads to left alone.
TEST_F(OwnFolderTest, ANameThatIsALinkIsNeverFollowed) {
  std::unique_ptr<OwnFolder> own = OwnFolder::open(home_ + "/Caches-of-ours");
  ASSERT_NE(own, nullptr);
  const std::string& path = own->path();
  fs::create_symlink(foreign_ + "/letter.txt", path + "/feedback");
  fs::create_symlink(foreign_ + "/letter.txt", path + "/articles");
  fs::create_directory_symlink(foreign_ + "/photos", path + "/photos");
  fs::create_directories(path + "/sub");
  fs::create_directory_symlink(foreign_, path + "/sub/elsewhere");
  fs::create_symlink(foreign_ + "/letter.txt", path + "/sub/letter");

  std::string bytes, why;
  EXPECT_EQ(own->read("feedback", 1024, &bytes, &why), FileData::Status::kFailed);
  EXPECT_EQ(why, "is a link");
  EXPECT_LT(own->openFile("feedback", O_WRONLY | O_TRUNC), 0);
  EXPECT_TRUE(own->writeAtomically("articles", "ours"));
  EXPECT_FALSE(IsLink(path + "/articles"));
  EXPECT_EQ(ReadAll(path + "/articles"), "ours");
  OwnFolder::Kind kind;
  ASSERT_TRUE(own->kindOf("photos", &kind));
  EXPECT_EQ(kind, OwnFolder::Kind::kLink);
  EXPECT_TRUE(own->removeFile("feedback"));
  EXPECT_TRUE(own->removeFolder("photos"));
  EXPECT_TRUE(own->removeFolder("sub"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(path + "/sub")));
  EXPECT_EQ(sdk_test::TreeOf(foreign_), before_);
}

TEST_F(OwnFolderTest, FilesAreWrittenReadAndRemovedThroughTheFolder) {
  std::unique_ptr<OwnFolder> own = OwnFolder::open(home_ + "/Documents/ds");
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(own->writeAtomically("a", "first", 0640));
  ASSERT_TRUE(own->writeAtomically("a", "second", 0600));
  EXPECT_EQ(Mode(own->pathOf("a")), 0600u);
  std::string bytes, why;
  EXPECT_EQ(own->read("a", 6, &bytes, &why), FileData::Status::kRead);
  EXPECT_EQ(bytes, "second");
  EXPECT_EQ(own->read("a", 5, &bytes, &why), FileData::Status::kFailed);
  EXPECT_EQ(why, "is larger than 5 bytes");
  EXPECT_EQ(own->read("b", 5, &bytes, &why), FileData::Status::kMissing);
  fs::create_directory(own->pathOf("folder"));
  EXPECT_EQ(own->read("folder", 5, &bytes, &why), FileData::Status::kFailed);
  EXPECT_EQ(why, "is a folder");
  EXPECT_FALSE(own->removeFile("folder")) << "a folder is no file";
  EXPECT_TRUE(fs::is_directory(own->pathOf("folder")));
  for (const char* bad : {"", ".", "..", "x/y"}) {
    EXPECT_FALSE(own->writeAtomically(bad, "x")) << bad;
    EXPECT_EQ(own->pathOf(bad), "") << bad;
  }

  // Temporaries a kill left: only files of the writer's own names go.
  std::ofstream(own->pathOf("a.saving-Ab12Cd")) << "cut short";
  std::ofstream(own->pathOf("a.saving-toolong1")) << "a file of someone's";
  fs::create_directory(own->pathOf("b.saving-Xy34Zw"));
  own->removeTemporaries();
  EXPECT_FALSE(fs::exists(own->pathOf("a.saving-Ab12Cd")));
  EXPECT_TRUE(fs::exists(own->pathOf("a.saving-toolong1")));
  EXPECT_TRUE(fs::exists(own->pathOf("b.saving-Xy34Zw")));

  ASSERT_TRUE(own->rename("a", "c"));
  EXPECT_EQ(ReadAll(own->pathOf("c")), "second");
  EXPECT_FALSE(own->rename("c", "folder")) << "a folder is not renamed over";
  EXPECT_TRUE(own->setMode(0711));
  EXPECT_EQ(Mode(own->path()), 0711u);

  std::vector<std::string> names;
  for (const OwnFolder::Entry& e : own->list()) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.saving-toolong1", "b.saving-Xy34Zw", "c", "folder"}));
  own->removeEntries([](const OwnFolder::Entry& e) { return e.kind == OwnFolder::Kind::kFolder; });
  EXPECT_FALSE(fs::exists(own->pathOf("folder")));
  EXPECT_FALSE(fs::exists(own->pathOf("b.saving-Xy34Zw")));
  EXPECT_TRUE(fs::exists(own->pathOf("c")));
}

// A folder outside the home is walked from its parent, which is taken as it is.
TEST_F(OwnFolderTest, OutsideTheHomeOnlyTheFolderItselfMustNotBeALink) {
  const std::string parent = foreign_ + "-parent";
  fs::create_directories(parent);
  sdk_test::LinkFolder(parent + "/linked", foreign_);
  EXPECT_EQ(OwnFolder::openExisting(parent + "/linked"), nullptr);
  std::unique_ptr<OwnFolder> own = OwnFolder::open(parent + "/linked");
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(IsRealFolder(parent + "/linked"));
  EXPECT_EQ(sdk_test::TreeOf(foreign_), before_);
  fs::remove_all(parent);
}

// A file named by its path is written through the descriptor of its folder: a link in the
// folder's place when the write begins is refused, and one swapped in while it runs is not
// followed by its commit.
TEST_F(OwnFolderTest, AWriteByPathNeverReachesWhereALinkInPlaceOfItsFolderLeads) {
  const std::string folder = home_ + "/Documents/ds";
  ASSERT_NE(OwnFolder::open(folder), nullptr);
  const std::string file = folder + "/articles";

  fs::rename(folder, folder + ".real");
  sdk_test::LinkFolder(folder, foreign_);
  errno = 0;
  EXPECT_FALSE(FileData::writeAtomically(file, "ours", 4, 0600));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(Logged(folder + " is a link to " + foreign_ + ", not the program's own: left alone"), 1);
  EXPECT_EQ(sdk_test::TreeOf(foreign_), before_);
  fs::remove(folder);
  fs::rename(folder + ".real", folder);

  AtomicFileWriter writer;
  ASSERT_TRUE(writer.open(file, 0600));
  ASSERT_TRUE(writer.write("ours", 4));
  fs::rename(folder, folder + ".real");
  sdk_test::LinkFolder(folder, foreign_);
  EXPECT_TRUE(writer.commit());
  EXPECT_EQ(sdk_test::TreeOf(foreign_), before_);
  EXPECT_EQ(ReadAll(folder + ".real/articles"), "ours") << "the write stayed in the folder it opened";
}

// Every atomic write meets the rename test seam, whichever entry it came through: it fails
// with the seam's errno, the old file stays whole and no temporary is left.
TEST_F(OwnFolderTest, TheRenameSeamFailsEveryKindOfAtomicWrite) {
  std::unique_ptr<OwnFolder> own = OwnFolder::open(home_ + "/Library/Preferences");
  ASSERT_NE(own, nullptr);
  const std::string name = "settings.plist", path = own->pathOf(name);
  const struct {
    const char* entry;
    std::function<bool()> write;
  } rows[] = {
      {"FileData::writeAtomically", [&] { return FileData::writeAtomically(path, "new", 3, 0600); }},
      {"AtomicFileWriter",
       [&] {
         AtomicFileWriter file;
         return file.open(path, 0600) && file.write("new", 3) && file.commit();
       }},
      {"OwnFolder::writeAtomically", [&] { return own->writeAtomically(name, "new"); }},
      {"PropertyList::writeFile",
       [&] { return PropertyList::writeFile(path, Value("new"), PropertyList::Format::kBinary, 0600); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entry);
    ASSERT_TRUE(own->writeAtomically(name, "old"));
    // Named as a caller may name it, not as the folder spells it.
    FailRenamesForTesting(home_ + "/Library/./Preferences/" + name, EIO);
    errno = 0;
    EXPECT_FALSE(row.write());
    EXPECT_EQ(errno, EIO);
    FailRenamesForTesting("", 0);
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(own->list().size(), 1u) << "no temporary is left";
    EXPECT_TRUE(row.write()) << "the seam ended";
  }
}

// A damaged file goes aside under a free name; one that cannot be read for now is no
// damaged file: it stays as it is, and the answer says nothing may be written over it.
TEST_F(OwnFolderTest, KeepingAsideMovesADamagedFileAndLeavesOneThatCannotBeRead) {
  std::unique_ptr<OwnFolder> own = OwnFolder::open(home_ + "/Library/Preferences");
  ASSERT_NE(own, nullptr);
  ASSERT_TRUE(own->writeAtomically("a.plist", "garbage"));
  ASSERT_TRUE(own->writeAtomically("a.plist.damaged", "an earlier one"));
  EXPECT_TRUE(FileData::keepAside(own->pathOf("a.plist"), "holds no dictionary"));
  EXPECT_FALSE(own->hasFile("a.plist"));
  EXPECT_EQ(ReadAll(own->pathOf("a.plist.damaged")), "an earlier one");
  EXPECT_EQ(ReadAll(own->pathOf("a.plist.damaged-2")), "garbage");
  EXPECT_EQ(Logged(own->pathOf("a.plist") + " holds no dictionary: kept aside as " + own->pathOf("a.plist.damaged-2")),
            1);

  ASSERT_TRUE(own->writeAtomically("b.plist", "settings of a person's choice"));
  {
    sdk_test::UnreadableFile unreadable(own->pathOf("b.plist"));
    ASSERT_TRUE(unreadable.unreadable());
    EXPECT_FALSE(own->keepAside("b.plist", "cannot be opened (Permission denied)"));
    EXPECT_FALSE(FileData::keepAside(own->pathOf("b.plist"), "cannot be opened (Permission denied)"));
  }
  EXPECT_EQ(ReadAll(own->pathOf("b.plist")), "settings of a person's choice");
  EXPECT_FALSE(FileData::hasKeptAside(own->pathOf("b.plist")));
  EXPECT_EQ(Logged(own->pathOf("b.plist") +
                   " cannot be opened (Permission denied): it is left as it is, and nothing is written over it until "
                   "it can be read"),
            2);

  EXPECT_FALSE(own->keepAside("none.plist", "is damaged")) << "nothing to move";
}

// 64 folders nested in each other, the named one counted, are removed whole; one more and
// the removal stops at the 65th, says so, and leaves the tree.
TEST_F(OwnFolderTest, RemovalGoesDownToTheDepthLimitAndNoFurther) {
  std::unique_ptr<OwnFolder> own = OwnFolder::open(home_ + "/tmp/deep");
  ASSERT_NE(own, nullptr);
  const struct {
    int folders;
    bool removed;
  } rows[] = {{64, true}, {65, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.folders);
    std::string path = own->pathOf("top");
    for (int i = 1; i < row.folders; ++i) path += "/d";
    fs::create_directories(path);
    std::ofstream(path + "/deepest") << "x";
    EXPECT_EQ(own->removeFolder("top"), row.removed);
    EXPECT_EQ(fs::exists(own->pathOf("top")), !row.removed);
    EXPECT_EQ(Logged(path + " is nested deeper than 64 folders"), row.removed ? 0 : 1);
    fs::remove_all(own->pathOf("top"));
  }
}

}  // namespace
}  // namespace sdk
