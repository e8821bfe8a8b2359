/*
 * Exercises the descriptor writes, the atomic replacement of files and the checks on what a path
 * or descriptor leads to, against real pipes, files, links and FIFOs. The fixture gives its tests
 * a fresh folder holding one file with the bytes "old", so a test can tell whether that file was
 * replaced. Counting the folder's entries shows whether a temporary file is present or was left
 * behind. The writer tests follow the order open, write, commit or abandon, and also make calls
 * outside that order to pin down that they fail.
 */
#include "sdk/foundation/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sdk {
namespace {

// The data is 1 MiB, more than a pipe holds by default, so the writer blocks until the other end
// is drained. That is why the reading runs on a second thread: on one thread the test would hang.
TEST(WriteAllTest, EveryByteArrivesInOrderThroughAPipeSmallerThanTheData) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string data(1 << 20, '\0');
  // The i / 251 term shifts the pattern as it goes: i * 7 alone repeats every 256 bytes, so a lost
  // or swapped block of that size would go unseen. Here byte 0 is 0 and byte 256 is 1792 + 1,
  // which is 1 as a char.
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 7 + i / 251);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) received.append(buffer, size_t(n));
  });
  EXPECT_TRUE(WriteAll(fds[1], data.data(), data.size()));
  // A null pointer with length 0 is a successful write that adds nothing to what the reader
  // receives.
  EXPECT_TRUE(WriteAll(fds[1], nullptr, 0));
  ::close(fds[1]);
  // The reader's loop ends only when read returns 0, which needs the write end closed first. The
  // join must in turn come before `received` is looked at, since the thread appends to it.
  reader.join();
  ::close(fds[0]);
  // Compared as a bool, so that a failure prints the two sizes and not megabytes of binary data.
  EXPECT_TRUE(received == data) << "received " << received.size() << " of " << data.size() << " bytes";
}

TEST(WriteAllTest, AFailedWriteSaysWhy) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Cleared first, so that the EBADF below can only come from the failed write.
  errno = 0;
  EXPECT_FALSE(WriteAll(fds[0], "x", 1)) << "the read end takes no writes";
  EXPECT_EQ(errno, EBADF);
  ::close(fds[0]);
  ::close(fds[1]);
}

class AtomicFileWriterTest : public ::testing::Test {
 protected:
  // The process id and the test's name keep tests that run at the same time out of each other's
  // folders. Removing the folder first clears what a killed run with the same id may have left.
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("atomic-file-writer-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "file").string();
    ASSERT_TRUE(FileData::writeAtomically(path_, "old", 3));
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  // Counts the direct entries only; what lies inside a subfolder does not add to it.
  size_t entries() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_)) n++;
    return n;
  }
  std::string contents() {
    std::string out;
    EXPECT_TRUE(FileData::read(path_, &out));
    return out;
  }
  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(AtomicFileWriterTest, PiecesReplaceTheFileOnlyAtCommit) {
  AtomicFileWriter file;
  ASSERT_TRUE(file.open(path_, 0640));
  ASSERT_TRUE(file.write("new ", 4));
  ASSERT_TRUE(file.write("", 0));
  ASSERT_TRUE(file.write(std::string(100000, 'x').data(), 100000));
  EXPECT_EQ(contents(), "old") << "readers see the old file until the new one is whole";
  // The old file and the temporary beside it.
  EXPECT_EQ(entries(), 2u);
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(contents(), "new " + std::string(100000, 'x'));
  EXPECT_EQ(entries(), 1u);
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // SetUp wrote the file with the default 0644, so 0640 shows that the mode comes from open and
  // not from the file replaced.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(file.error(), 0);
  EXPECT_FALSE(file.write("late", 4)) << "a committed file takes nothing more";
  EXPECT_FALSE(file.commit());
}

// A body that begins again (a reply after a redirect) starts the file again; what was
// written can be read back before the commit, and an abandoned file leaves nothing behind.
TEST_F(AtomicFileWriterTest, ARestartEmptiesTheFileAndAnAbandonLeavesNothing) {
  AtomicFileWriter file;
  EXPECT_FALSE(file.restart()) << "no file is open";
  ASSERT_TRUE(file.open(path_, 0600));
  EXPECT_TRUE(file.isOpen());
  EXPECT_EQ(FileData::targetOfTemporary(std::filesystem::path(file.temporaryPath()).filename().string()), "file")
      << "a temporary the next start removes";
  ASSERT_TRUE(file.write("first reply", 11));
  // "first reply" is longer than "second" on purpose: going back to the start without emptying the
  // file would leave "secondreply".
  ASSERT_TRUE(file.restart());
  ASSERT_TRUE(file.write("second", 6));
  std::string written;
  // Read by path while the writer still has the file open, so written bytes must already be in the
  // file and not wait in a buffer until commit.
  ASSERT_TRUE(FileData::read(file.temporaryPath(), &written));
  EXPECT_EQ(written, "second");
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(contents(), "second");

  AtomicFileWriter dropped;
  ASSERT_TRUE(dropped.open(path_));
  ASSERT_TRUE(dropped.write("never", 5));
  dropped.abandon();
  EXPECT_FALSE(dropped.isOpen());
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(contents(), "second");
}

TEST_F(AtomicFileWriterTest, AnAbandonedOrFailedWriteLeavesTheOldFile) {
  {
    // The inner scope ends without a commit, so the destructor has to do the cleaning up.
    AtomicFileWriter file;
    ASSERT_TRUE(file.open(path_));
    ASSERT_TRUE(file.write("half", 4));
  }
  EXPECT_EQ(contents(), "old");
  EXPECT_EQ(entries(), 1u) << "the temporary file goes with its writer";

  // The path is a folder: the bytes are written, the rename fails, nothing is left.
  std::filesystem::create_directories(folder_ / "sub");
  AtomicFileWriter intoFolder;
  // Opening succeeds because the temporary is made beside "sub", in the fixture's folder, and not
  // inside it. Only the rename at commit meets the folder.
  ASSERT_TRUE(intoFolder.open((folder_ / "sub").string()));
  ASSERT_TRUE(intoFolder.write("x", 1));
  EXPECT_FALSE(intoFolder.commit());
  EXPECT_EQ(intoFolder.error(), EISDIR);
  // "file" and "sub"; a third entry would be the temporary.
  EXPECT_EQ(entries(), 2u);
  EXPECT_TRUE(std::filesystem::is_empty(folder_ / "sub"));

  AtomicFileWriter missing;
  EXPECT_FALSE(missing.open((folder_ / "none" / "file").string()));
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_FALSE(missing.write("x", 1));
  AtomicFileWriter empty;
  EXPECT_FALSE(empty.open(""));
  EXPECT_EQ(empty.error(), EINVAL);
}

TEST_F(AtomicFileWriterTest, IsRegularFileTellsFilesFromEverythingElseUnderEitherLinkRule) {
  const std::filesystem::path folder = folder_;
  std::filesystem::create_directory(folder / "folder");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(path_, folder / "link-to-file");
  std::filesystem::create_symlink(folder / "folder", folder / "link-to-folder");
  std::filesystem::create_symlink(folder / "nothing", folder / "link-to-nothing");
  struct Row {
    std::string path;
    bool followed, refused;
  } rows[] = {
      {path_, true, true},
      {(folder / "link-to-file").string(), true, false},
      {(folder / "link-to-folder").string(), false, false},
      {(folder / "link-to-nothing").string(), false, false},
      {(folder / "folder").string(), false, false},
      {(folder / "fifo").string(), false, false},
      {(folder / "nothing").string(), false, false},
      {"", false, false},
  };
  // Only the link to the regular file gives different answers under the two rules; a link to a
  // folder or to nothing is refused by both.
  for (const Row& r : rows) {
    EXPECT_EQ(IsRegularFile(r.path, LinkRule::kFollow), r.followed) << r.path;
    EXPECT_EQ(IsRegularFile(r.path, LinkRule::kRefuse), r.refused) << r.path;
  }
}

// A descriptor the caller opened (with or without following a link) is read whole when it
// is of a regular file within the limit; anything else fails with the reason.
TEST_F(AtomicFileWriterTest, AnOpenDescriptorIsReadWholeOnlyForARegularFileWithinTheLimit) {
  const std::filesystem::path folder = folder_;
  std::filesystem::create_directory(folder / "folder");
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(FileData::writeAtomically((folder / "empty").string(), "", 0));
  std::filesystem::create_symlink(path_, folder / "link");
  struct Row {
    std::string name;
    int flags;
    size_t limit;
    FileData::Status status;
    std::string bytes, why;
  } rows[] = {
      {"file", 0, 3, FileData::Status::kRead, "old", ""},  // exactly at the limit
      {"file", 0, 2, FileData::Status::kFailed, "", "is larger than 2 bytes"},
      {"empty", 0, 0, FileData::Status::kRead, "", ""},
      {"link", 0, 3, FileData::Status::kRead, "old", ""},  // the caller followed it
      {"folder", O_DIRECTORY, 100, FileData::Status::kFailed, "", "is a folder"},
      {"fifo", O_NONBLOCK, 100, FileData::Status::kFailed, "", "is a FIFO"},
  };
  for (const Row& r : rows) {
    // Without O_NONBLOCK, opening the FIFO for reading would wait for a writer that never comes.
    const int fd = ::open((folder / r.name).c_str(), O_RDONLY | O_CLOEXEC | r.flags);
    ASSERT_GE(fd, 0) << r.name;
    // The "before" stands in the output so that a failed read is seen to leave the caller's string
    // alone, while reading the empty file must replace it with nothing.
    std::string bytes = "before", why;
    EXPECT_EQ(FileData::readOpen(fd, r.limit, &bytes, &why), r.status) << r.name;
    EXPECT_EQ(bytes, r.status == FileData::Status::kRead ? r.bytes : "before") << r.name;
    EXPECT_EQ(why, r.why) << r.name;
    // F_GETFD gives -1 for a closed descriptor, so getting the flag set at open proves that
    // readOpen did not close it.
    EXPECT_EQ(::fcntl(fd, F_GETFD), FD_CLOEXEC) << r.name << ": the caller's descriptor stays open";
    ::close(fd);
  }
}

TEST(FileDataTemporaryTest, OnlyTheWritersOwnTemporaryNamesAreTakenForOne) {
  const struct {
    const char* name;
    const char* target;
  } cases[] = {
      {"file.saving-Ab12Cd", "file"},
      {"snapshot_7.png.saving-000000", "snapshot_7.png"},
      {"a.saving-x.saving-zzzzzz", "a.saving-x"},
      {"file.saving-Ab12C", ""},    // too few letters
      {"file.saving-Ab12Cde", ""},  // too many
      {"file.saving-Ab-2Cd", ""},   // not a letter
      {".saving-Ab12Cd", ""},       // the temporary of no file
      {"file.backup", ""},
      {"file", ""},
      {"", ""},
  };
  // In the row with two ".saving-" parts only the last one is cut off, so a file whose own name
  // contains the marker keeps it.
  for (const auto& c : cases) EXPECT_EQ(FileData::targetOfTemporary(c.name), c.target) << c.name;
}

TEST_F(AtomicFileWriterTest, RemovingTemporariesTakesOnlyWhatWritesLeft) {
  for (const char* name : {"file.saving-Ab12Cd", "file.saving-zzzzzz", "other.saving-Ab12Cd", "file.saving-Ab12C",
                           "file.backup"})
    ASSERT_TRUE(FileData::writeAtomically((folder_ / name).string(), "x", 1));
  // "folder" has six letters, so this name fits the pattern of a temporary; it must survive
  // because it is a folder and not a file.
  std::filesystem::create_directories(folder_ / "file.saving-folder");
  auto left = [this] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    // A directory iterator gives entries in no set order, so they are sorted before comparing.
    std::sort(names.begin(), names.end());
    return names;
  };
  FileData::removeTemporaries(path_);
  EXPECT_EQ(left(), (std::vector<std::string>{"file", "file.backup", "file.saving-Ab12C", "file.saving-folder",
                                              "other.saving-Ab12Cd"}));
  // Every file's, for a folder of files named at run time.
  FileData::removeTemporariesIn(folder_.string());
  EXPECT_EQ(left(), (std::vector<std::string>{"file", "file.backup", "file.saving-Ab12C", "file.saving-folder"}));
}

}  // namespace
}  // namespace sdk
