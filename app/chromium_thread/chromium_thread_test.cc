/*
 * Exercises the wrapper with real threads: the loop's type and names, the calls on an object that
 * is unstarted or has no thread, and the draining of queued tasks by stop(). RunOn needs a message
 * loop on the test's own thread to wait on; the last test needs none, since stop() itself waits.
 */
#include "app/chromium_thread/chromium_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include "sdk/base/bind.h"

namespace {

// Runs `task` on the thread and waits for it, through a reply to this thread's loop.
void RunOn(ChromiumThread& thread, base::MessageLoop& here, const base::Closure& task) {
  ASSERT_TRUE(thread.proxy());
  // The reply goes to the calling thread's loop, so Quit() ends Run() only after the task has
  // finished. A task that finishes before Run() begins loses nothing: the reply waits in the
  // queue.
  thread.proxy()->PostTaskAndReply(FROM_HERE, task,
                                   base::Bind([] { base::MessageLoop::current()->Quit(); }));
  here.Run();
}

TEST(ChromiumThreadTest, IOThreadRunsANamedIOLoopOnceStarted) {
  base::MessageLoop here;
  std::shared_ptr<ChromiumThread> thread = ChromiumThread::initForIOWithName("HistoryDB::DB");
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->name(), "HistoryDB::DB");
  EXPECT_STREQ(thread->internalName(), "HistoryDB::DB");
  EXPECT_FALSE(thread->proxy());  // not started yet
  ASSERT_TRUE(thread->start());
  base::MessageLoop::Type type = base::MessageLoop::TYPE_DEFAULT;
  std::string loop_name;
  // Linux thread names hold 16 bytes with the terminator; "HistoryDB::DB" takes 14, so it comes
  // back whole.
  char os_name[16] = {};
  RunOn(*thread, here, base::Bind([&] {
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
  // The counter needs no lock: one thread runs every increment, and the test reads it only after
  // stop() has waited for that thread.
  for (int i = 0; i < 100; ++i) thread->proxy()->PostTask(FROM_HERE, base::Bind([&ran] { ++ran; }));
  thread->stop();
  EXPECT_EQ(ran, 100);
}

}  // namespace
