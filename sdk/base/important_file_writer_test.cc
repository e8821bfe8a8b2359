/*
 * Tests the writer against real files in a fresh temporary folder, with the clock on virtual time.
 * The test thread owns the loop and the writer, while a second thread does the disk work, so a
 * test first advances the clock and runs the loop, then flushes the file thread before it looks at
 * the file. The last test forks child processes and kills them in the middle of writing.
 */
#include "sdk/base/important_file_writer.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "sdk/base/file_enumerator.h"
#include "sdk/base/file_util.h"
#include "sdk/base/message_loop.h"
#include "sdk/base/thread.h"
#include "sdk/foundation/clock.h"

namespace base {
namespace {

class Serializer : public ImportantFileWriter::DataSerializer {
 public:
  bool SerializeData(std::string* data) override {
    // Counting the calls shows when the writer asks for data, apart from what reaches the disk.
    ++calls;
    *data = contents;
    return true;
  }
  std::string contents;
  int calls = 0;
};

class ImportantFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::Clock::useVirtualTime();
    char tmpl[] = "/tmp/zarvo-ifw-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = FilePath(tmpl);
    path_ = dir_.Append("data.txt");
    ASSERT_TRUE(file_thread_.Start());
  }
  void TearDown() override {
    // Stopped before the folder is deleted, because the posted writes run on this thread.
    file_thread_.Stop();
    DeleteFile(dir_, true);
    sdk::Clock::useRealTime();
  }

  // Waits until the file thread has done everything posted to it so far.
  void FlushFileThread() {
    // The empty task queues behind the writes posted earlier; its reply comes back to this thread
    // and ends the Run below.
    file_thread_.message_loop_proxy()->PostTaskAndReply(
        FROM_HERE, Bind([] {}), Bind([] { MessageLoop::current()->Quit(); }));
    loop_.Run();
  }
  std::string Contents() {
    std::string s;
    // The marker text tells a failed read from an empty file.
    return ReadFileToString(path_, &s) ? s : "<missing>";
  }
  int FilesInDir() {
    FileEnumerator e(dir_, false, FileEnumerator::FILES);
    int n = 0;
    while (!e.Next().empty()) ++n;
    return n;
  }

  MessageLoop loop_;
  Thread file_thread_{"File"};
  FilePath dir_;
  FilePath path_;
};

TEST_F(ImportantFileWriterTest, SeveralSchedulesWithinTheIntervalGiveOneWrite) {
  ImportantFileWriter writer(path_, file_thread_.message_loop_proxy());
  writer.set_commit_interval(TimeDelta::FromSeconds(3));
  Serializer serializer;
  serializer.contents = "one";
  writer.ScheduleWrite(&serializer);
  sdk::Clock::advance(1);
  loop_.RunUntilIdle();
  serializer.contents = "two";
  writer.ScheduleWrite(&serializer);
  sdk::Clock::advance(1);
  loop_.RunUntilIdle();
  serializer.contents = "three";
  writer.ScheduleWrite(&serializer);
  EXPECT_TRUE(writer.HasPendingWrite());
  // This makes 1 + 1 + 0.9 = 2.9 s, just short of the interval. Had the last schedule restarted
  // the timer, the write would come at 5 s instead of 3 s.
  sdk::Clock::advance(0.9);
  loop_.RunUntilIdle();
  EXPECT_EQ(serializer.calls, 0);
  sdk::Clock::advance(0.1);  // 3 s after the first change
  loop_.RunUntilIdle();
  EXPECT_EQ(serializer.calls, 1);
  EXPECT_FALSE(writer.HasPendingWrite());
  FlushFileThread();
  EXPECT_EQ(Contents(), "three");
  EXPECT_EQ(FilesInDir(), 1);  // no temporary file left behind
}

TEST_F(ImportantFileWriterTest, DestructionWritesThePendingChangeAtOnce) {
  Serializer serializer;
  serializer.contents = "pending";
  {
    // The inner scope ends the writer while the serializer is still alive. The clock never moves,
    // so the call counted below comes from the destructor and not from the timer.
    ImportantFileWriter writer(path_, file_thread_.message_loop_proxy());
    writer.ScheduleWrite(&serializer);
  }
  EXPECT_EQ(serializer.calls, 1);
  FlushFileThread();
  EXPECT_EQ(Contents(), "pending");
}

TEST_F(ImportantFileWriterTest, WriteNowReplacesAndWriteFailsCleanlyInMissingFolder) {
  ImportantFileWriter writer(path_, file_thread_.message_loop_proxy());
  writer.WriteNow("first");
  writer.WriteNow("second, longer");
  FlushFileThread();
  EXPECT_EQ(Contents(), "second, longer");
  EXPECT_FALSE(ImportantFileWriter::WriteFileAtomically(dir_.Append("no/such/file"), "x"));
}

// A child process writes the file over and over, alternating two contents of different
// sizes, and is killed at an arbitrary point; the file must then hold one of them whole.
TEST_F(ImportantFileWriterTest, KillingTheWriterNeverLeavesATornFile) {
  // Different letters and lengths make a mixed or cut-off file differ from both contents.
  const std::string a(200000, 'a');
  const std::string b(70000, 'b');
  // A child killed during its first write must still leave something whole, so the file starts out
  // complete.
  ASSERT_TRUE(ImportantFileWriter::WriteFileAtomically(path_, a));
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipe_fds[0]);
      for (int i = 0;; ++i) {
        // One byte announces each write before it starts, which lets the parent count them.
        if (write(pipe_fds[1], "w", 1) != 1) _exit(1);
        ImportantFileWriter::WriteFileAtomically(path_, (i & 1) ? b : a);
      }
    }
    // With the parent's copy of the write end closed, a child that dies early makes read return 0
    // instead of blocking for ever.
    close(pipe_fds[1]);
    // Let it start between 1 and 4 writes, then kill it wherever it is.
    const int writes = 1 + static_cast<int>(rng() % 4);
    char c;
    for (int i = 0; i < writes; ++i) ASSERT_EQ(read(pipe_fds[0], &c, 1), 1);
    kill(pid, SIGKILL);
    int status;
    // Reaps the child, so it is certainly gone before the file is read.
    waitpid(pid, &status, 0);
    close(pipe_fds[0]);
    const std::string now = Contents();
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace base
