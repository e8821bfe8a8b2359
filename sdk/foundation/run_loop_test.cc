#include "sdk/foundation/run_loop.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/run_loop_wait_hook.h"
#include "sdk/foundation/testing/wait.h"
#include "sdk/foundation/thread.h"

namespace sdk {
namespace {

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Clock::useVirtualTime(); }
  void TearDown() override {
    for (auto& t : timers_) t->invalidate();
    Clock::useRealTime();
  }
  std::shared_ptr<Timer> schedule(double interval, bool repeats, std::string name, const RunLoopModes& modes = {}) {
    auto t = Timer::create(interval, repeats, [this, name](Timer&) { log_.push_back(name); });
    RunLoop::main().addTimer(t, modes);
    timers_.push_back(t);
    return t;
  }

  std::vector<std::string> log_;
  std::vector<std::shared_ptr<Timer>> timers_;
};

TEST_F(RunLoopTest, TimersFireInDueOrderOnlyWhenTimeMoves) {
  RunLoop& loop = RunLoop::main();
  schedule(0.30, false, "c");
  schedule(0.10, false, "a");
  schedule(0.20, false, "b");
  schedule(0.10, false, "a2");  // same deadline: scheduling order
  loop.runUntilIdle();
  EXPECT_TRUE(log_.empty());
  // All due within one frame tick still fire in due order.
  loop.advance(0.35);
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "a2", "b", "c"}));
  for (auto& t : timers_) EXPECT_FALSE(t->isValid()) << "one-shot timers end after firing";
}

TEST_F(RunLoopTest, TimerDueExactlyAtTheEndOfAnAdvanceFires) {
  schedule(1.0, false, "t");
  RunLoop::main().advance(0.999);
  EXPECT_TRUE(log_.empty());
  RunLoop::main().advance(0.001);
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(RunLoopTest, RepeatingTimerFiresEveryIntervalAndSkipsMissedFirings) {
  auto t = schedule(0.5, true, "r");
  RunLoop& loop = RunLoop::main();
  loop.advance(2.0);
  EXPECT_EQ(log_.size(), 4u);
  EXPECT_TRUE(t->isValid());
  // Time that jumps past several firings (no loop running) gives one late firing.
  Clock::advance(10.0);
  loop.runUntilIdle();
  EXPECT_EQ(log_.size(), 5u);
  double nextIn = t->fireDate() - Clock::now();
  EXPECT_GT(nextIn, 0);
  EXPECT_LE(nextIn, 0.5 + 1e-9);
  t->invalidate();
  loop.advance(2.0);
  EXPECT_EQ(log_.size(), 5u);
}

TEST_F(RunLoopTest, FireDateMovesParksAndRearms) {
  auto t = schedule(1.0, true, "v");
  RunLoop& loop = RunLoop::main();
  t->setFireDate(kDistantFuture);
  EXPECT_EQ(t->fireDate(), kDistantFuture);
  loop.advance(5);
  EXPECT_TRUE(log_.empty());
  t->setFireDate(Clock::now() + 0.25);
  loop.advance(0.2);
  EXPECT_TRUE(log_.empty());
  loop.advance(0.05);
  EXPECT_EQ(log_.size(), 1u);
  // A date in the past fires on the next turn.
  t->setFireDate(Clock::now() - 100);
  loop.runUntilIdle();
  EXPECT_EQ(log_.size(), 2u);
  // A repeating timer parked from its own block stays parked.
  auto parked = Timer::create(0.1, true, [&](Timer& self) {
    log_.push_back("p");
    self.setFireDate(kDistantFuture);
  });
  timers_.push_back(parked);
  t->invalidate();
  loop.addTimer(parked);
  loop.advance(1.0);
  EXPECT_EQ(log_.back(), "p");
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "p"), 1);
}

TEST_F(RunLoopTest, TimerCallbackMayInvalidateAnotherDueTimer) {
  std::shared_ptr<Timer> second;
  auto first = Timer::create(0.1, false, [&](Timer&) {
    log_.push_back("first");
    second->invalidate();
  });
  second = Timer::create(0.1, false, [&](Timer&) { log_.push_back("second"); });
  timers_ = {first, second};
  RunLoop::main().addTimer(first);
  RunLoop::main().addTimer(second);
  RunLoop::main().advance(0.2);
  EXPECT_EQ(log_, (std::vector<std::string>{"first"}));
}

TEST_F(RunLoopTest, DelayedPerformsRunOnceAndCancelByTarget) {
  RunLoop& loop = RunLoop::main();
  int a = 0, b = 0;
  loop.performAfterDelay(
      0.5, [&] { log_.push_back("a1"); }, &a);
  loop.performAfterDelay(
      1.0, [&] { log_.push_back("a2"); }, &a);
  loop.performAfterDelay(
      0.5, [&] { log_.push_back("b"); }, &b);
  loop.performAfterDelay(0, [&] { log_.push_back("now"); });
  loop.runUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"now"}));
  loop.cancelPerforms(&a);
  loop.cancelPerforms(nullptr);  // cancels nothing
  loop.advance(2);
  EXPECT_EQ(log_, (std::vector<std::string>{"now", "b"}));
}

TEST_F(RunLoopTest, AdvanceRunsOneTurnPerTickAndDrainsWhatObserversQueue) {
  RunLoop& loop = RunLoop::main();
  // An observer that notes each moment it sees once, and queues a block at some.
  std::vector<double> moments;
  int drained = 0;
  auto observer = loop.addObserver([&] {
    double now = Clock::monotonic();
    if (!moments.empty() && moments.back() == now) return;
    moments.push_back(now);
    if (moments.size() == 4 || moments.size() == 10) loop.perform([&] { drained++; });
  });
  double start = Clock::monotonic();
  loop.advance(0.15);  // nine ticks that add up a crumb away from 0.15
  EXPECT_EQ(moments.size(), 10u) << "the moment before and one per tick, no crumb of a tick";
  EXPECT_EQ(moments.back(), start + 0.15);
  EXPECT_EQ(drained, 2) << "blocks the observer queued ran before the tick ended, the last one too";
  observer->invalidate();
}

TEST_F(RunLoopTest, ModesFilterTimersPerformsAndObservers) {
  RunLoop& loop = RunLoop::main();
  schedule(0.1, false, "default");
  schedule(0.1, false, "tracking", {kTrackingRunLoopMode});
  schedule(0.1, false, "common", {kCommonRunLoopModes});
  loop.perform([&] { log_.push_back("perform-default"); });
  loop.perform([&] { log_.push_back("perform-tracking"); }, {kTrackingRunLoopMode});
  int turns = 0;
  auto observer = loop.addObserver([&] { turns++; }, {kTrackingRunLoopMode});

  loop.advance(0.2, kTrackingRunLoopMode);  // queued work first, then time moves
  EXPECT_EQ(log_, (std::vector<std::string>{"perform-tracking", "tracking", "common"}));
  EXPECT_GE(turns, 12);  // at least one per tick

  log_.clear();
  int trackingTurns = turns;
  loop.runUntilIdle();  // back in the default mode: the overdue timer fires now
  EXPECT_EQ(log_, (std::vector<std::string>{"default", "perform-default"}));
  EXPECT_EQ(turns, trackingTurns);
  observer->invalidate();

  // A mode added to the common set picks up what is in the common modes.
  schedule(0.1, false, "common2", {kCommonRunLoopModes});
  loop.addCommonMode("custom");
  log_.clear();
  loop.advance(0.2, "custom");
  EXPECT_EQ(log_, (std::vector<std::string>{"common2"}));
  EXPECT_TRUE(loop.currentMode().empty());
}

TEST_F(RunLoopTest, PerformsQueuedDuringATurnRunOnTheNextTurn) {
  RunLoop& loop = RunLoop::main();
  loop.perform([&] {
    log_.push_back("first");
    loop.perform([&] { log_.push_back("third"); });
  });
  loop.perform([&] { log_.push_back("second"); });
  EXPECT_EQ(loop.runMode(kDefaultRunLoopMode, kDistantFuture), RunLoop::RunResult::kHandledSource);
  EXPECT_EQ(log_, (std::vector<std::string>{"first", "second"}));
  loop.runUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(RunLoopTest, AStopFromAPerformEndsThatRunAndNoLaterOne) {
  RunLoop& loop = RunLoop::main();
  loop.perform([&] { loop.stop(); });
  EXPECT_EQ(loop.runMode(kDefaultRunLoopMode, kDistantFuture), RunLoop::RunResult::kStopped);
  schedule(10, false, "later");  // the mode is not empty
  EXPECT_EQ(loop.runMode(kDefaultRunLoopMode, Clock::now()), RunLoop::RunResult::kTimedOut)
      << "the stop was spent on the run it ended";
}

TEST_F(RunLoopTest, TenThousandBlocksFromOtherThreadsRunOnTheMainLoopInOrder) {
  constexpr int kBlocks = 10000;
  std::vector<int> order;
  std::atomic<bool> offMain{false};
  std::thread poster([&] {
    for (int i = 0; i < kBlocks; i++) {
      DispatchQueue::main()->async([&order, &offMain, i] {
        if (!Thread::isMainThread()) offMain = true;
        order.push_back(i);
      });
    }
  });
  poster.join();  // explicit synchronisation: every block is queued
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(order.size(), size_t(kBlocks));
  for (int i = 0; i < kBlocks; i++) ASSERT_EQ(order[i], i);
  EXPECT_FALSE(offMain);
}

TEST_F(RunLoopTest, MainQueueRunsInTrackingModeAndAfterWaitsForTheClock) {
  std::vector<std::string>& log = log_;
  DispatchQueue::main()->async([&] { log.push_back("async"); });
  DispatchQueue::main()->after(1.0, [&] { log.push_back("after"); });
  RunLoop::main().advance(0.5, kTrackingRunLoopMode);
  EXPECT_EQ(log_, (std::vector<std::string>{"async"}));
  RunLoop::main().advance(0.5);
  EXPECT_EQ(log_, (std::vector<std::string>{"async", "after"}));
}

// The wait hook hears of each wait of the main loop, its start before its end, and of no
// turn that does not wait.
TEST_F(RunLoopTest, TheWaitHookIsToldOfEachWaitOfTheMainLoop) {
  RunLoop& loop = RunLoop::main();
  std::vector<bool> told;
  std::atomic<bool> waiting{false};
  struct Hooked {
    explicit Hooked(std::function<void(bool)> hook) { SetMainRunLoopWaitHook(std::move(hook)); }
    ~Hooked() { SetMainRunLoopWaitHook(nullptr); }
  } hooked([&](bool starts) {
    told.push_back(starts);
    waiting = starts;
  });
  loop.perform([] {});
  loop.runUntilIdle();
  EXPECT_TRUE(told.empty()) << "turns with work to do do not wait";
  // The stop is posted once the loop waits (a minute at most).
  auto stopWhenWaiting = [&waiting] {
    sdk_test::WaitUntil([&waiting] { return waiting.load(); }, 60);
    DispatchQueue::main()->async([] { RunLoop::main().stop(); });
  };
  std::thread poster(stopWhenWaiting);
  loop.run();
  poster.join();
  ASSERT_GE(told.size(), 2u);
  EXPECT_EQ(told.size() % 2, 0u);
  for (size_t i = 0; i < told.size(); i++) EXPECT_EQ(told[i], i % 2 == 0) << "event " << i;
}

TEST_F(RunLoopTest, BlockingRunWakesForWorkFromAnotherThread) {
  RunLoop& loop = RunLoop::main();
  std::thread poster([] { DispatchQueue::main()->async([] { RunLoop::main().stop(); }); });
  loop.run();  // waits in the kernel until the block arrives, then stops
  poster.join();
  // Waits for a virtual deadline that another thread reaches by moving the clock.
  bool fired = false;
  auto t = Timer::create(5, false, [&](Timer&) { fired = true; });
  timers_.push_back(t);
  loop.addTimer(t);
  double limit = Clock::now() + 5;
  std::thread mover([] { Clock::advance(5); });
  loop.runUntil(limit);
  mover.join();
  loop.runUntilIdle();
  EXPECT_TRUE(fired);
}

TEST_F(RunLoopTest, FdSourceWakesTheLoopAndFollowsItsEvents) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  RunLoop& loop = RunLoop::main();
  std::string got;
  int writableCalls = 0;
  auto reader = FdSource::create(fds[0], FdSource::kReadable, [&](FdSource&, unsigned events) {
    ASSERT_EQ(events, unsigned(FdSource::kReadable));
    char buf[16];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) got.append(buf, size_t(n));
    RunLoop::main().stop();
  });
  auto writer = FdSource::create(fds[1], FdSource::kWritable, [&](FdSource& self, unsigned events) {
    EXPECT_EQ(events, unsigned(FdSource::kWritable));
    writableCalls++;
    self.setEvents(0);  // nothing more to write
  });
  loop.addSource(reader);
  loop.addSource(writer);
  loop.runUntilIdle();
  EXPECT_EQ(writableCalls, 1);

  std::thread producer([&] { ASSERT_EQ(write(fds[1], "hi", 2), 2); });
  loop.run();  // woken by the descriptor, not by time
  producer.join();
  EXPECT_EQ(got, "hi");

  // A source only takes part in its modes.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  loop.runUntilIdle(kTrackingRunLoopMode);
  EXPECT_EQ(got, "hi");
  reader->invalidate();
  writer->invalidate();
  loop.runUntilIdle();
  EXPECT_EQ(got, "hi");
  close(fds[0]);
  close(fds[1]);
}

TEST_F(RunLoopTest, SerialQueueRunsInOrderOffTheMainThread) {
  auto queue = DispatchQueue::createSerial("test.serial");
  ASSERT_TRUE(queue);
  std::vector<int> seen;
  std::atomic<bool> onMain{false};
  for (int i = 0; i < 1000; i++) {
    queue->async([&seen, &onMain, i] {
      if (Thread::isMainThread()) onMain = true;
      seen.push_back(i);
    });
  }
  bool ran = false;
  queue->sync([&] { ran = true; });  // after all of the above
  EXPECT_TRUE(ran);
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; i++) ASSERT_EQ(seen[i], i);
  EXPECT_FALSE(onMain);

  // after() fires on the queue's thread once virtual time reaches it.
  std::atomic<bool> late{false};
  queue->after(2.0, [&] { late = true; });
  queue->sync([] {});
  EXPECT_FALSE(late);
  Clock::advance(2.0);
  // The queue's thread was woken by the clock; a sync behind the timer's turn proves it ran.
  while (!late) queue->sync([] {});
  EXPECT_TRUE(late);

  // Blocks queued before the last reference goes still run, in order.
  std::atomic<int> count{0};
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  for (int i = 0; i < 100; i++) queue->async([&count] { count++; });
  queue->async([&] {
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_all();
  });
  queue.reset();
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
  EXPECT_EQ(count, 100);
}

TEST_F(RunLoopTest, ASerialQueueMadeAtALowPriorityRunsItsBlocksAtAHigherNiceValue) {
  errno = 0;
  const int makerNice = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  if (makerNice >= 10) GTEST_SKIP() << "the tests already run at nice " << makerNice;
  auto niceOf = [](const std::shared_ptr<DispatchQueue>& queue) {
    int nice = 100;
    queue->sync([&nice] { nice = getpriority(PRIO_PROCESS, 0); });
    return nice;
  };
  auto normal = DispatchQueue::createSerial("test.normal");
  auto low = DispatchQueue::createSerial("test.low", 0.0);
  ASSERT_TRUE(normal && low);
  // The lowest priority is nice 10, whoever runs the tests; the normal one stays below it.
  EXPECT_EQ(niceOf(low), 10);
  EXPECT_LT(niceOf(normal), 10);
}

TEST_F(RunLoopTest, ThreadPerformsAndWaitsAndDropsWorkAfterItEnds) {
  auto thread = Thread::create("worker");
  std::atomic<int> value{0};
  thread->perform([&] { value = 1; });  // queued before start
  EXPECT_TRUE(thread->start());
  EXPECT_FALSE(thread->start());
  std::string name;
  thread->perform(
      [&] {
        EXPECT_EQ(value, 1);
        EXPECT_EQ(Thread::current(), thread);
        name = Thread::current()->name();
        value = 2;
      },
      true);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(name, "worker");

  // A waiting perform on the calling thread runs at once.
  bool inline_ran = false;
  Thread::current()->perform([&] { inline_ran = true; }, true);
  EXPECT_TRUE(inline_ran);

  thread->cancel();
  thread->join();
  EXPECT_TRUE(thread->isFinished());
  bool ran = false;
  thread->perform([&] { ran = true; }, true);  // returns: the block is dropped
  EXPECT_FALSE(ran);
}

TEST_F(RunLoopTest, AThreadCancelledBeforeItStartsDropsItsWorkAndNeverStarts) {
  // The queued block holds the thread itself, as a protocol that keeps its own thread
  // does: only dropping the block frees the two.
  auto thread = Thread::create("never started");
  std::weak_ptr<Thread> weak = thread;
  bool ran = false;
  auto destroyed = std::make_shared<bool>(false);
  std::shared_ptr<int> flag(new int(0), [destroyed](int* p) {
    *destroyed = true;
    delete p;
  });
  thread->perform([&ran, flag, thread] { ran = true; });
  flag.reset();
  EXPECT_FALSE(*destroyed);

  thread->cancel();
  EXPECT_TRUE(*destroyed);
  EXPECT_TRUE(thread->isFinished());
  EXPECT_FALSE(thread->start());
  thread->join();  // returns: nothing runs
  thread->perform([&ran] { ran = true; }, true);  // dropped, and the wait returns
  EXPECT_FALSE(ran);
  thread.reset();
  EXPECT_TRUE(weak.expired());
}

TEST_F(RunLoopTest, ThreadLoopWithoutSourcesReturnsAtOnce) {
  std::atomic<int> result{-1};
  std::atomic<int> afterPerform{-1};
  auto thread = Thread::create("plain", [&] {
    RunLoop& loop = RunLoop::current();
    result = int(loop.runMode(kDefaultRunLoopMode, kDistantFuture));
    loop.run();  // returns at once as well
    // Work queued by another thread's perform keeps the loop waiting for more.
    Thread::current()->perform([&] { afterPerform = 0; });
    EXPECT_EQ(loop.runMode(kDefaultRunLoopMode, kDistantFuture), RunLoop::RunResult::kHandledSource);
    afterPerform = int(loop.runMode(kDefaultRunLoopMode, Clock::now()));
  });
  thread->start();
  thread->join();
  EXPECT_EQ(result, int(RunLoop::RunResult::kFinished));
  EXPECT_EQ(afterPerform, int(RunLoop::RunResult::kTimedOut));
}

TEST_F(RunLoopTest, NestedRunInAnotherModeFromACallback) {
  RunLoop& loop = RunLoop::main();
  schedule(0.1, false, "outer-timer");
  loop.perform([&] {
    EXPECT_EQ(loop.currentMode(), kDefaultRunLoopMode);
    loop.perform([&] { log_.push_back("tracking-perform"); }, {kTrackingRunLoopMode});
    loop.runUntilIdle(kTrackingRunLoopMode);
    log_.push_back("nested-done");
  });
  loop.runUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"tracking-perform", "nested-done"}));
  loop.advance(0.1);
  EXPECT_EQ(log_.back(), "outer-timer");
}

// A turn hands out its due timers, its performs and its ready sources one after the other;
// a callback that runs the loop again in between (here in another mode, with work of its
// own) must leave the rest of that turn's work alone: each item runs once, in order.
TEST_F(RunLoopTest, ANestedRunInsideEveryKindOfCallbackLeavesTheOuterTurnsWorkAlone) {
  RunLoop& loop = RunLoop::main();
  auto nested = [&] {
    loop.perform(
        [&] {
          EXPECT_EQ(loop.currentMode(), kTrackingRunLoopMode);
          log_.push_back("nested");
        },
        {kTrackingRunLoopMode});
    loop.runUntilIdle(kTrackingRunLoopMode);
    EXPECT_EQ(loop.currentMode(), kDefaultRunLoopMode);
  };
  auto first = [&](const std::string& name) {
    log_.push_back(name);
    nested();
  };

  // Two timers due, two performs, two readable pipes: all in the first turn.
  auto t1 = Timer::create(0, false, [&](Timer&) { first("T1"); });
  auto t2 = Timer::create(0, false, [&](Timer&) { log_.push_back("T2"); });
  loop.addTimer(t1);
  loop.addTimer(t2);
  timers_.push_back(t1);
  timers_.push_back(t2);
  loop.perform([&] { first("A"); });
  loop.perform([&] { log_.push_back("B"); });
  int pipes[2][2];
  std::vector<std::shared_ptr<FdSource>> sources;
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(pipe2(pipes[i], O_NONBLOCK | O_CLOEXEC), 0);
    ASSERT_EQ(write(pipes[i][1], "x", 1), 1);
    int fd = pipes[i][0];
    std::string name = "S" + std::to_string(i + 1);
    sources.push_back(FdSource::create(fd, FdSource::kReadable, [&, fd, name, i](FdSource&, unsigned) {
      char c;
      if (read(fd, &c, 1) != 1) return;  // called again with nothing to read: not logged
      if (i == 0) {
        first(name);
      } else {
        log_.push_back(name);
      }
    }));
    loop.addSource(sources.back());
  }

  loop.runUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"T1", "nested", "T2", "A", "nested", "B", "S1", "nested", "S2"}));
  for (auto& source : sources) source->invalidate();
  for (auto& pipe : pipes) {
    close(pipe[0]);
    close(pipe[1]);
  }
}

// A loop with work in every turn and nothing queued between its turns may leave its
// sources to the next turn, never twice in a row: a ready source is handled within two
// turns however busy the loop is.
TEST_F(RunLoopTest, ALoopBusyInEveryTurnStillLooksAtItsSourcesEveryOtherTurn) {
  RunLoop& loop = RunLoop::main();
  int pipe[2];
  ASSERT_EQ(pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(write(pipe[1], "x", 1), 1);
  int turns = 0;
  int handledInTurn = 0;
  auto source = FdSource::create(pipe[0], FdSource::kReadable, [&](FdSource&, unsigned) {
    char c;
    if (read(pipe[0], &c, 1) == 1) handledInTurn = turns;
  });
  loop.addSource(source);
  // Due again at the end of every turn, so that each turn fires it.
  auto busy = Timer::create(1e9, true, [](Timer&) {});
  loop.addTimer(busy);
  timers_.push_back(busy);
  busy->setFireDate(Clock::now());
  auto observer = loop.addObserver([&] {
    if (++turns > 100) {  // a loop that never looks would turn for good
      busy->invalidate();
      loop.stop();
      return;
    }
    busy->setFireDate(Clock::now());
  });
  EXPECT_EQ(loop.runMode(kDefaultRunLoopMode, kDistantFuture), RunLoop::RunResult::kHandledSource);
  EXPECT_GE(handledInTurn, 1);
  EXPECT_LE(handledInTurn, 2);
  observer->invalidate();
  source->invalidate();
  close(pipe[0]);
  close(pipe[1]);
}

// Waits (10 s at most) until the thread sleeps in the kernel, so that what comes next
// reaches a loop asleep rather than one still turning.
void WaitUntilAsleep(pid_t tid) {
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (int i = 0; i < 10000; i++) {
    std::ifstream file(path);
    std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'S') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A loop asleep with no descriptor to watch sleeps without one (on a futex); every change
// another thread makes to it must still wake it, a descriptor source added meanwhile too,
// after which it watches that descriptor, and it sleeps without one again once the
// source has gone.
TEST(RunLoopRealTimeTest, ALoopAsleepWakesForEveryChangeFromAnotherThread) {
  Clock::useRealTime();
  RunLoop& loop = RunLoop::main();
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  int pipe[2];
  ASSERT_EQ(pipe2(pipe, O_NONBLOCK | O_CLOEXEC), 0);
  std::atomic<bool> done{false};
  auto parked = Timer::create(1000, false, [&](Timer&) {
    done = true;
    loop.stop();
  });
  parked->setFireDate(kDistantFuture);
  loop.addTimer(parked);
  std::shared_ptr<FdSource> source;
  auto performDone = [&] { loop.perform([&] { done = true; }); };

  using Result = RunLoop::RunResult;
  struct Row {
    const char* change;
    std::function<void()> make;  // on the other thread
    Result expected;
  };
  const std::vector<Row> rows = {
      {"a block performed", performDone, Result::kHandledSource},
      {"a stop",
       [&] {
         done = true;
         loop.stop();
       },
       Result::kStopped},
      {"a timer added",
       [&] {
         loop.addTimer(Timer::create(0, false, [&](Timer&) {
           done = true;
           loop.stop();
         }));
       },
       Result::kStopped},
      {"a parked timer moved to now", [&] { parked->setFireDate(Clock::now()); }, Result::kStopped},
      {"a source added for a ready descriptor",
       [&] {
         ASSERT_EQ(write(pipe[1], "x", 1), 1);
         source = FdSource::create(pipe[0], FdSource::kReadable, [&](FdSource&, unsigned) {
           char c;
           if (read(pipe[0], &c, 1) == 1) done = true;
         });
         loop.addSource(source);
       },
       Result::kHandledSource},
      {"a block performed while the source is watched", performDone, Result::kHandledSource},
      {"a block performed once the source has gone", performDone, Result::kHandledSource},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.change);
    if (std::string(row.change) == "a block performed once the source has gone") source->invalidate();
    done = false;
    std::thread other([&] {
      WaitUntilAsleep(tid);
      row.make();
    });
    Result result = loop.runMode(kDefaultRunLoopMode, Clock::now() + 10);
    other.join();
    EXPECT_EQ(result, row.expected);
    EXPECT_TRUE(done);
  }
  parked->invalidate();
  close(pipe[0]);
  close(pipe[1]);
}

TEST(RunLoopRealTimeTest, IdleRunSleepsInTheKernel) {
  Clock::useRealTime();
  RunLoop& loop = RunLoop::main();
  // The start is read before the timer is made: its second counts from its creation, and
  // on a busy machine the gap to a later reading would make the wait look short.
  timespec cpu0, wall0, cpu1, wall1;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
  clock_gettime(CLOCK_MONOTONIC, &wall0);
  auto stopper = Timer::create(1.0, false, [](Timer&) { RunLoop::main().stop(); });
  loop.addTimer(stopper);
  loop.run();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
  clock_gettime(CLOCK_MONOTONIC, &wall1);
  auto seconds = [](const timespec& a, const timespec& b) {
    return double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) / 1e9;
  };
  EXPECT_GE(seconds(wall0, wall1), 0.99);
  EXPECT_LT(seconds(cpu0, cpu1), 0.05) << "the idle loop spun instead of sleeping";
}

}  // namespace
}  // namespace sdk
