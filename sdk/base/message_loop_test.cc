/*
 * Checks message loops, the threads that carry them, replies and one-shot timers on virtual time,
 * so a delayed task comes due only when a test moves the clock. Most tests keep a loop on their
 * own thread, post to it or to a worker, and then drain it by hand with Run or RunUntilIdle; what
 * was posted to that loop waits until then. Worker.Stop is the meeting point between threads:
 * tasks already queued run first, so their results may be read after it, while their replies still
 * sit in the test's own loop.
 */
#include "sdk/base/message_loop.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/bind.h"
#include "sdk/base/thread.h"
#include "sdk/base/timer.h"
#include "sdk/base/weak_ptr.h"
#include "sdk/foundation/clock.h"

namespace base {
namespace {

// Locals of a test body are destroyed before TearDown, so loops, workers and timers declared there
// live wholly on virtual time.
class VirtualTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { sdk::Clock::useVirtualTime(); }
  void TearDown() override { sdk::Clock::useRealTime(); }
};

typedef VirtualTimeTest MessageLoopTest;

void Append(std::vector<int>* out, int n) { out->push_back(n); }
void Signal(std::atomic<bool>* flag) { flag->store(true); }

// Records the thread on which it was destroyed.
class ThreadMarker : public RefCountedThreadSafe<ThreadMarker> {
 public:
  explicit ThreadMarker(std::atomic<std::thread::id>* destroyed_on) : destroyed_on_(destroyed_on) {}

 private:
  // With a private destructor, only the release of the last reference can delete a marker, which
  // is what makes the recorded thread meaningful.
  friend class RefCountedThreadSafe<ThreadMarker>;
  ~ThreadMarker() { destroyed_on_->store(std::this_thread::get_id()); }
  // Must outlive the marker. A default-constructed id in it means that the marker still exists.
  std::atomic<std::thread::id>* destroyed_on_;
};

class ReplyTarget {
 public:
  // The argument is there to be bound: the reply then owns a reference to the marker, whose
  // destruction shows when and where the reply was let go.
  void OnReply(scoped_refptr<ThreadMarker>) { ++replies; }
  int replies = 0;
  // Declared last, so it is destroyed first and weak pointers go dead before the other members do.
  WeakPtrFactory<ReplyTarget> weak_factory{this};
};

TEST_F(MessageLoopTest, DelayedTasksRunWhenVirtualTimeReachesThemInTimeThenPostingOrder) {
  MessageLoop loop;
  std::vector<int> order;
  // Posted first but due last, so the expected order can come only from the due times. Tasks 1 and
  // 2 share a due time and fall back on posting order.
  loop.PostDelayedTask(FROM_HERE, Bind(&Append, &order, 3), TimeDelta::FromSeconds(2));
  loop.PostDelayedTask(FROM_HERE, Bind(&Append, &order, 1), TimeDelta::FromSeconds(1));
  loop.PostDelayedTask(FROM_HERE, Bind(&Append, &order, 2), TimeDelta::FromSeconds(1));
  loop.PostTask(FROM_HERE, Bind(&Append, &order, 0));
  loop.RunUntilIdle();
  EXPECT_EQ(order, std::vector<int>({0}));
  // At 0.999 s nothing is due yet; the next 0.001 s reaches 1 s, where both one-second tasks run.
  // Advancing by 5 then passes the 2 s mark.
  sdk::Clock::advance(0.999);
  loop.RunUntilIdle();
  EXPECT_EQ(order, std::vector<int>({0}));
  sdk::Clock::advance(0.001);
  loop.RunUntilIdle();
  EXPECT_EQ(order, std::vector<int>({0, 1, 2}));
  sdk::Clock::advance(5);
  loop.RunUntilIdle();
  EXPECT_EQ(order, std::vector<int>({0, 1, 2, 3}));
}

TEST_F(MessageLoopTest, ThousandsOfTasksFromSeveralThreadsRunInEachThreadsPostingOrder) {
  Thread worker("FIFO");
  ASSERT_TRUE(worker.StartWithOptions(Thread::Options(MessageLoop::TYPE_IO, 0)));
  scoped_refptr<MessageLoopProxy> runner = worker.message_loop_proxy();
  // Only the worker touches these, through its tasks.
  std::vector<int> from_a, from_b;
  const int kTasks = 10000;
  std::thread a([&] {
    // How the two posters interleave is not fixed, so each fills a vector of its own and only the
    // order within one poster is checked.
    for (int i = 0; i < kTasks; ++i) runner->PostTask(FROM_HERE, Bind(&Append, &from_a, i));
  });
  std::thread b([&] {
    for (int i = 0; i < kTasks; ++i) runner->PostTask(FROM_HERE, Bind(&Append, &from_b, i));
  });
  // Both posters must finish before Stop, because a post to a stopped thread is refused and the
  // counts would fall short.
  a.join();
  b.join();
  worker.Stop();  // runs everything already queued first
  // Fatal on a wrong size, so the loop below cannot index past the end.
  ASSERT_EQ(from_a.size(), static_cast<size_t>(kTasks));
  ASSERT_EQ(from_b.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_EQ(from_a[i], i);
    ASSERT_EQ(from_b[i], i);
  }
}

TEST_F(MessageLoopTest, ReplyToInvalidatedWeakPointerIsDroppedAndReleasedOnPostingThread) {
  MessageLoop loop;
  Thread worker("Reply");
  ASSERT_TRUE(worker.Start());
  std::atomic<std::thread::id> destroyed_on{};
  std::atomic<bool> task_ran{false};
  ReplyTarget target;
  {
    // The inner scope ends the test's own reference, leaving the one bound into the reply as the
    // last.
    scoped_refptr<ThreadMarker> marker = new ThreadMarker(&destroyed_on);
    EXPECT_TRUE(worker.message_loop_proxy()->PostTaskAndReply(
        FROM_HERE, Bind(&Signal, &task_ran),
        Bind(&ReplyTarget::OnReply, target.weak_factory.GetWeakPtr(), marker)));
  }
  // Done before this loop is drained, so the reply cannot have run. It is still taken off the
  // queue later, but its call is skipped and its bound arguments are released on this thread.
  target.weak_factory.InvalidateWeakPtrs();
  worker.Stop();  // the task has run and its reply waits in this thread's queue
  EXPECT_TRUE(task_ran);
  EXPECT_EQ(destroyed_on.load(), std::thread::id());  // the reply still holds the marker
  loop.RunUntilIdle();
  EXPECT_EQ(target.replies, 0);
  EXPECT_EQ(destroyed_on.load(), std::this_thread::get_id());
}

TEST_F(MessageLoopTest, ReplyRunsOnPostingThreadWithTheTasksResult) {
  MessageLoop loop;
  Thread worker("Result");
  ASSERT_TRUE(worker.Start());
  std::thread::id task_thread;
  int result = 0;
  // The task's return value becomes the reply's argument: 41 on the worker, then 41 + 1 = 42 here.
  PostTaskAndReplyWithResult(
      worker.message_loop_proxy().get(), FROM_HERE, Bind([&task_thread] {
        task_thread = std::this_thread::get_id();
        return 41;
      }),
      Bind([&result](int r) { result = r + 1; }));
  // After this task_thread can be read without a lock, while result is still 0 because the reply
  // needs this loop to run.
  worker.Stop();
  EXPECT_NE(task_thread, std::this_thread::get_id());
  EXPECT_EQ(result, 0);
  loop.RunUntilIdle();
  EXPECT_EQ(result, 42);
}

TEST_F(MessageLoopTest, PostingToStoppedThreadFailsAndDropsTheTaskHere) {
  MessageLoop loop;
  Thread worker("Stopped");
  EXPECT_EQ(worker.message_loop_proxy(), nullptr);
  worker.Stop();  // never started: returns at once
  ASSERT_TRUE(worker.Start());
  // Taken while the thread runs and kept past Stop: the proxy remains usable, and posting through
  // it reports failure.
  scoped_refptr<MessageLoopProxy> runner = worker.message_loop_proxy();
  worker.Stop();
  EXPECT_FALSE(worker.IsRunning());
  EXPECT_EQ(worker.message_loop_proxy(), nullptr);

  std::atomic<std::thread::id> destroyed_on{};
  int replies = 0;
  // Signal would write through the null pointer if the task ran, so the test also relies on the
  // refused task never being called.
  EXPECT_FALSE(runner->PostTaskAndReply(
      FROM_HERE, Bind(&Signal, nullptr),
      Bind([&replies](scoped_refptr<ThreadMarker>) { ++replies; },
           scoped_refptr<ThreadMarker>(new ThreadMarker(&destroyed_on)))));
  // Both callbacks are already gone by now, without the loop having run: a refused post releases
  // them on the caller's thread.
  EXPECT_EQ(destroyed_on.load(), std::this_thread::get_id());
  loop.RunUntilIdle();
  EXPECT_EQ(replies, 0);
}

TEST_F(MessageLoopTest, ThreadWaitsForVirtualTimeBeforeRunningDelayedTask) {
  MessageLoop loop;
  scoped_refptr<MessageLoopProxy> here = loop.message_loop_proxy();
  Thread worker("Delayed");
  ASSERT_TRUE(worker.Start());
  std::atomic<bool> ran{false};
  worker.message_loop_proxy()->PostDelayedTask(FROM_HERE, Bind([&ran, here] {
    ran = true;
    // Posted back through the proxy because current() on the worker would name the worker's loop,
    // not the one blocked in Run here.
    here->PostTask(FROM_HERE, Bind([] { MessageLoop::current()->Quit(); }));
  }), TimeDelta::FromSeconds(3));
  // The reply of an empty task posted later proves that the worker is idle, waiting.
  worker.message_loop_proxy()->PostTaskAndReply(FROM_HERE, Bind([] {}),
                                                Bind([] { MessageLoop::current()->Quit(); }));
  loop.Run();
  EXPECT_FALSE(ran);
  sdk::Clock::advance(3);  // wakes the worker, which finds the task due
  // Returns only once the worker has posted the quit, which it does after setting ran, so the
  // check below does not race.
  loop.Run();
  EXPECT_TRUE(ran);
}

TEST_F(MessageLoopTest, QuitEndsTheInnermostRunAndTasksRunOnTheLoopThread) {
  MessageLoop loop;
  EXPECT_EQ(MessageLoop::current(), &loop);
  EXPECT_TRUE(loop.message_loop_proxy()->RunsTasksOnCurrentThread());
  std::vector<int> order;
  // The outer task adds 1 and queues the inner one, which the nested Run picks up. Its Quit ends
  // only that nested Run, so control comes back here to add 3 and then quit the outer Run.
  loop.PostTask(FROM_HERE, Bind([&] {
    order.push_back(1);
    loop.PostTask(FROM_HERE, Bind([&] {
      order.push_back(2);
      MessageLoop::current()->Quit();
    }));
    loop.Run();  // nested
    order.push_back(3);
    loop.Quit();
  }));
  loop.Run();
  EXPECT_EQ(order, std::vector<int>({1, 2, 3}));
}

TEST_F(MessageLoopTest, TheTaskThatQuitsIsTheLastOneTheRunRuns) {
  MessageLoop loop;
  std::vector<int> order;
  loop.PostDelayedTask(FROM_HERE, Bind([&] { order.push_back(3); }), TimeDelta::FromSeconds(1));
  sdk::Clock::advance(1);  // due, but behind the quit
  loop.PostTask(FROM_HERE, Bind([&] {
    order.push_back(1);
    MessageLoop::current()->Quit();
  }));
  loop.PostTask(FROM_HERE, Bind([&] { order.push_back(2); }));
  loop.Run();
  EXPECT_EQ(order, std::vector<int>({1}));
  // The tasks left behind by the quit are kept, not dropped. Immediate work goes ahead of due
  // delayed work, so 2 precedes 3 although 3 was due before 2 was posted.
  loop.RunUntilIdle();
  EXPECT_EQ(order, std::vector<int>({1, 2, 3}));
}

TEST_F(MessageLoopTest, OneShotTimerRestartsAndStops) {
  MessageLoop loop;
  int fired = 0;
  OneShotTimer timer;
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(2), Bind([&fired] { ++fired; }));
  sdk::Clock::advance(1.5);
  loop.RunUntilIdle();
  // Starting again replaces the pending shot: due at 2 s at first, now at 1.5 + 2 = 3.5 s. At 3 s
  // the old time has passed without a firing, and the further 0.5 s brings the only one.
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(2), Bind([&fired] { ++fired; }));
  sdk::Clock::advance(1.5);
  loop.RunUntilIdle();
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(timer.IsRunning());
  sdk::Clock::advance(0.5);
  loop.RunUntilIdle();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(timer.IsRunning());
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(1), Bind([&fired] { ++fired; }));
  timer.Stop();
  // Passes the 1 s delay of the stopped timer, so a shot that survived Stop would show up in the
  // count.
  sdk::Clock::advance(2);
  loop.RunUntilIdle();
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace base
