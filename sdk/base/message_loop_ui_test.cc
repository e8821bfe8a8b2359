/*
 * Checks a message loop that the main run loop drives: the tests post to loop_ and then turn
 * main_, which runs the tasks through the attached pump. Moving the clock with main_.advance also
 * lets due work run, so no separate drain follows it. The later tests combine this with worker
 * threads, a debounced file write, and Run and Quit called on the attached loop itself.
 */
#include "sdk/base/message_loop_ui.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/bind.h"
#include "sdk/base/file_util.h"
#include "sdk/base/important_file_writer.h"
#include "sdk/base/thread.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"

namespace base {
namespace {

class MessageLoopForUITest : public ::testing::Test {
 protected:
  // Virtual time comes first because Attach is what creates the pump's run-loop timer.
  void SetUp() override {
    sdk::Clock::useVirtualTime();
    loop_.Attach();
  }
  void TearDown() override { sdk::Clock::useRealTime(); }

  // The main run loop is shared between tests, while loop_ is new for each one; its pump
  // invalidates its timer when destroyed.
  sdk::RunLoop& main_ = sdk::RunLoop::main();
  MessageLoopForUI loop_;
};

TEST_F(MessageLoopForUITest, TasksFromAnyThreadRunInTheMainRunLoopInOrder) {
  std::vector<int> order;  // touched by the tasks, on this thread only
  std::thread poster([&] {
    scoped_refptr<MessageLoopProxy> ui = loop_.message_loop_proxy();
    for (int i = 0; i < 1000; ++i) ui->PostTask(FROM_HERE, Bind([&order, i] { order.push_back(i); }));
  });
  poster.join();
  EXPECT_TRUE(order.empty());  // nothing runs until the run loop turns
  main_.runUntilIdle();
  ASSERT_EQ(order.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[i], i);
}

TEST_F(MessageLoopForUITest, ALongQueueLetsTheRunLoopsOtherWorkTakeTurns) {
  std::vector<int> order;
  for (int i = 0; i < 1000; ++i) loop_.PostTask(FROM_HERE, Bind([&order, i] { order.push_back(i); }));
  size_t ran_before = 0;
  // The pump runs at most 32 tasks a turn and then queues itself again, so this callback gets in
  // between batches. The checks ask only for some but not all of the 1000, and so do not depend on
  // the batch size.
  main_.perform([&] { ran_before = order.size(); });
  main_.runUntilIdle();
  ASSERT_EQ(order.size(), 1000u);
  EXPECT_GT(ran_before, 0u);
  EXPECT_LT(ran_before, 1000u);  // the queue did not hold the run loop for all of its tasks
}

TEST_F(MessageLoopForUITest, TasksAlsoRunWhileTheRunLoopTracks) {
  bool ran = false;
  loop_.PostTask(FROM_HERE, Bind([&ran] { ran = true; }));
  // The pump registers its work in the common modes; registered for the default mode alone, the
  // task would stay queued here.
  main_.runUntilIdle(sdk::kTrackingRunLoopMode);
  EXPECT_TRUE(ran);
}

TEST_F(MessageLoopForUITest, DelayedTasksFollowVirtualTime) {
  std::vector<int> order;
  loop_.PostDelayedTask(FROM_HERE, Bind([&order] { order.push_back(2); }), TimeDelta::FromSeconds(2));
  loop_.PostDelayedTask(FROM_HERE, Bind([&order] { order.push_back(1); }), TimeDelta::FromSeconds(1));
  // Gives the pump a turn in which to set its timer for the earliest delayed task. The clock then
  // stands at 0.9, 1.1 and 2.1 s, on either side of the two due times.
  main_.runUntilIdle();
  main_.advance(0.9);
  EXPECT_TRUE(order.empty());
  main_.advance(0.2);
  EXPECT_EQ(order, std::vector<int>({1}));
  main_.advance(1.0);
  EXPECT_EQ(order, std::vector<int>({1, 2}));
}

TEST_F(MessageLoopForUITest, RepliesFromAnIOThreadComeBackThroughTheRunLoop) {
  Thread io("IO");
  ASSERT_TRUE(io.StartWithOptions(Thread::Options(MessageLoop::TYPE_IO, 0)));
  std::thread::id task_thread, reply_thread;
  io.message_loop_proxy()->PostTaskAndReply(
      FROM_HERE, Bind([&task_thread] { task_thread = std::this_thread::get_id(); }),
      Bind([&reply_thread] { reply_thread = std::this_thread::get_id(); }));
  io.Stop();  // the task has run; its reply waits in this loop
  main_.runUntilIdle();
  EXPECT_NE(task_thread, std::this_thread::get_id());
  EXPECT_EQ(reply_thread, std::this_thread::get_id());
}

TEST_F(MessageLoopForUITest, DebouncedSaveWritesOnceForThreeChanges) {
  char tmpl[] = "/tmp/zarvo-ui-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  const FilePath path = FilePath(tmpl).Append("list.db");
  Thread file_thread("File");
  ASSERT_TRUE(file_thread.Start());
  // Hands over the text as it is when the writer asks, not as it was when a write was scheduled,
  // so the one write carries the last change.
  struct Serializer : ImportantFileWriter::DataSerializer {
    bool SerializeData(std::string* data) override {
      ++calls;
      *data = text;
      return true;
    }
    std::string text;
    int calls = 0;
  } serializer;
  {
    ImportantFileWriter writer(path, file_thread.message_loop_proxy());
    for (const char* change : {"a", "b", "c"}) {
      serializer.text = change;
      writer.ScheduleWrite(&serializer);
      // Changes fall at 0, 3 and 6 s and the loop leaves the clock at 9 s. The first change fixes
      // the deadline; if each one restarted the wait, the write would be due at 16 s instead of
      // 10.
      main_.advance(3);  // well within the 10 s interval
    }
    EXPECT_EQ(serializer.calls, 0);
    main_.advance(1.1);  // 10 s after the first change
    EXPECT_EQ(serializer.calls, 1);
    EXPECT_FALSE(writer.HasPendingWrite());
  }
  // The write was posted to this thread, so it must finish its queue before the file is read.
  file_thread.Stop();
  std::string contents;
  ASSERT_TRUE(ReadFileToString(path, &contents));
  EXPECT_EQ(contents, "c");
  DeleteFile(FilePath(tmpl), true);
}

TEST_F(MessageLoopForUITest, RunUntilIdleAndQuitWorkOnTheAttachedLoop) {
  int ran = 0;
  loop_.PostTask(FROM_HERE, Bind([&ran] { ++ran; }));
  loop_.RunUntilIdle();
  EXPECT_EQ(ran, 1);
  // Run would wait for more work after this task, so the task has to quit it.
  loop_.PostTask(FROM_HERE, Bind([&ran] {
    ++ran;
    MessageLoop::current()->Quit();
  }));
  loop_.Run();
  EXPECT_EQ(ran, 2);
  loop_.RunUntilIdle();  // nothing to do: returns
}

TEST(MessageLoopForUIDeathTest, AttachingOffTheMainThreadIsRefused) {
  // This style starts the child by running the test binary afresh, which suits a statement that
  // creates threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] {
                 // Constructing the loop off the main thread passes, since its pump binds to the
                 // calling thread's run loop; the check in Attach is what ends the process.
                 MessageLoopForUI loop;
                 loop.Attach();
               }).join(),
               "belongs to the main thread");
}

}  // namespace
}  // namespace base
