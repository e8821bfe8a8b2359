#include "services/threads/chromium_thread.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "sdk/base/bind.h"

namespace {

// Runs `task` on the thread and waits until it has run.
void RunOn(ChromiumThread& thread, const base::Closure& task) {
  ASSERT_TRUE(thread.proxy());
  std::promise<void> done;
  thread.proxy()->PostTask(FROM_HERE, base::Bind([task, &done] {
                             task.Run();
                             done.set_value();
                           }));
  done.get_future().wait();
}

TEST(ChromiumThreadTest, IOThreadRunsANamedIOLoopOnceStarted) {
  std::shared_ptr<ChromiumThread> thread = ChromiumThread::initForIOWithName("HistoryDB::DB");
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->name(), "HistoryDB::DB");
  EXPECT_STREQ(thread->internalName(), "HistoryDB::DB");
  EXPECT_FALSE(thread->proxy());  // not started yet
  ASSERT_TRUE(thread->start());
  base::MessageLoop::Type type = base::MessageLoop::TYPE_DEFAULT;
  std::string loop_name;
  char os_name[16] = {};
  RunOn(*thread, base::Bind([&] {
    type = base::MessageLoop::current()->type();
    loop_name = base::MessageLoop::current()->thread_name();
    pthread_getname_np(pthread_self(), os_name, sizeof(os_name));
  }));
  EXPECT_EQ(type, base::MessageLoop::TYPE_IO);
  EXPECT_EQ(loop_name, "HistoryDB::DB");
  EXPECT_STREQ(os_name, "HistoryDB::DB");
  EXPECT_FALSE(thread->proxy()->RunsTasksOnCurrentThread());

  thread->stop();
  EXPECT_FALSE(thread->proxy());
}

TEST(ChromiumThreadTest, InitializersAndStopWithoutStart) {
  EXPECT_FALSE(ChromiumThread::initWithName(std::nullopt));
  EXPECT_FALSE(ChromiumThread::initForIOWithName(std::nullopt));
  std::shared_ptr<ChromiumThread> plain = ChromiumThread::init();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name(), "NONAME");
  plain->stop();  // never started: returns at once
  std::shared_ptr<ChromiumThread> threadless =
      ChromiumThread::initWithType(ChromiumThread::kTypeDefault, std::string("X"), false);
  ASSERT_TRUE(threadless);
  EXPECT_FALSE(threadless->start());
  EXPECT_FALSE(threadless->proxy());
}

TEST(ChromiumThreadTest, StopRunsTheQueuedTasksFirst) {
  std::shared_ptr<ChromiumThread> thread = ChromiumThread::initWithName(std::string("Worker"));
  ASSERT_TRUE(thread->start());
  int ran = 0;
  for (int i = 0; i < 100; ++i) thread->proxy()->PostTask(FROM_HERE, base::Bind([&ran] { ++ran; }));
  thread->stop();
  EXPECT_EQ(ran, 100);
}

}  // namespace

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "services/threads/perform_block.h"

namespace {

TEST(ChromiumUIThreadTest, OneUIThreadWhoseTasksRunInTheMainRunLoop) {
  std::shared_ptr<ChromiumUIThread> ui = ChromiumThread::uiThread();
  ASSERT_TRUE(ui);
  EXPECT_EQ(ChromiumThread::uiThread(), ui);
  EXPECT_EQ(ui->name(), "UI");
  EXPECT_TRUE(ui->start());
  ui->stop();  // changes nothing
  ASSERT_TRUE(ui->proxy());
  EXPECT_TRUE(ui->proxy()->RunsTasksOnCurrentThread());
  EXPECT_FALSE(ChromiumUIThread::initWithName(std::string("x")));
  EXPECT_FALSE(ChromiumUIThread::initForIOWithName(std::string("x")));

  // A store's round trip: work on its IO thread, the reply on the main thread.
  std::shared_ptr<ChromiumThread> io = ChromiumThread::initForIOWithName("FavoritesDB::DB");
  ASSERT_TRUE(io->start());
  bool replied = false;
  std::thread::id worked_on;
  io->proxy()->PostTaskAndReply(FROM_HERE, base::Bind([&] { worked_on = std::this_thread::get_id(); }),
                                base::Bind([&] { replied = true; }));
  io->stop();
  EXPECT_FALSE(replied);
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_TRUE(replied);
  EXPECT_NE(worked_on, std::this_thread::get_id());
}

TEST(PerformBlockTest, RunsAtOnceOnTheCurrentThreadAndQueuesElsewhere) {
  bool ran = false;
  performBlock(sdk::Thread::current(), [&ran] { ran = true; });
  EXPECT_TRUE(ran);

  std::shared_ptr<sdk::Thread> other = sdk::Thread::create("Other");
  ASSERT_TRUE(other->start());
  std::promise<void> released;
  std::shared_future<void> gate = released.get_future().share();
  std::thread::id ran_on;
  // The block waits for the caller: performBlock must have returned before it can end.
  performBlock(other,
               [&ran_on, gate] {
                 gate.wait();
                 ran_on = std::this_thread::get_id();
               },
               {sdk::kDefaultRunLoopMode});
  released.set_value();
  other->perform([] {}, true);  // runs after the block
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, std::this_thread::get_id());
  other->cancel();
  other->join();
}

// A thread still running when the process exits (the stores' shared instances are never
// released) is stopped first, with the work queued on it run, instead of running on while
// the process's statics are destroyed.
TEST(ChromiumThreadDeathTest, ARunningThreadRunsItsQueuedWorkBeforeTheProcessExits) {
  const std::string marker = testing::TempDir() + "chromium_thread_exit." + std::to_string(getpid());
  std::remove(marker.c_str());
  EXPECT_EXIT(
      {
        // Held from a static, as a shared instance is: still reachable at the exit.
        static auto* thread = new std::shared_ptr<ChromiumThread>(ChromiumThread::initForIOWithName("Store::DB"));
        if (!(*thread)->start()) std::_Exit(3);
        (*thread)->proxy()->PostTask(FROM_HERE, base::Bind([marker] {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                       std::ofstream(marker) << "written";
                                     }));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  std::string text;
  std::ifstream(marker) >> text;
  EXPECT_EQ(text, "written") << "the queued work was cut off by the exit";
  std::remove(marker.c_str());
}

}  // namespace
