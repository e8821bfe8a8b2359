/*
 * Runs the lock, counter, key, worker and main-thread calls with real threads and checks what they
 * leave behind. Data shared with another thread is guarded by a mutex or atomics, or read only
 * after a join, which makes the thread's plain writes visible. The worker tests share a fixture
 * with one mutex and one condition; their step functions script or count what the loop does.
 * Reference counts are read on the test's own thread, where they are also changed.
 */
#include "runtime/core/nvx_thread.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"

namespace {

// Probes from a new thread, because the holder of a recursive mutex would succeed in locking it
// again. The join makes the plain bool readable here.
bool TryLockElsewhere(_ThreadMutex* m) {
  bool locked = false;
  std::thread t([&] {
    locked = pthread_mutex_trylock(&m->mutex) == 0;
    if (locked) pthread_mutex_unlock(&m->mutex);
  });
  t.join();
  return locked;
}

TEST(MutexTest, RecursiveMutexNeedsAsManyUnlocksAsLocks) {
  _ThreadMutex* m = NvxMutex_createRecursive();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(NvxMutex_lock(m));
  EXPECT_TRUE(NvxMutex_lock(m));
  EXPECT_TRUE(NvxMutex_unlock(m));
  // Two locks less one unlock still leave the mutex held.
  EXPECT_FALSE(TryLockElsewhere(m));
  EXPECT_TRUE(NvxMutex_unlock(m));
  EXPECT_TRUE(TryLockElsewhere(m));
  NvxMutex_release(m);
}

TEST(MutexTest, LastReleaseDestroys) {
  _ThreadMutex* m = NvxMutex_create();
  ASSERT_NE(m, nullptr);
  NvxMutex_retain(m);
  EXPECT_EQ(m->refCount, 2);
  NvxMutex_release(m);
  EXPECT_EQ(m->refCount, 1);
  EXPECT_TRUE(NvxMutex_lock(m));
  EXPECT_TRUE(NvxMutex_unlock(m));
  NvxMutex_release(m);  // freed: the leak checker would see it otherwise
  NvxMutex_release(nullptr);
  _ThreadCondition* c = NvxCond_create();
  ASSERT_NE(c, nullptr);
  NvxCond_retain(c);
  NvxCond_release(c);
  NvxCond_release(c);
  NvxCond_release(nullptr);
}

// Each pass nets plus one, so two threads of 1000000 passes add 2000000; a single lost update
// would show in the final sum.
TEST(AtomicTest, CountersAreExactUnderContentionAndReturnThePreviousValue) {
  int32_t counter = 5;
  EXPECT_EQ(NvxAtomic_increment(&counter), 5);
  EXPECT_EQ(NvxAtomic_decrement(&counter), 6);
  EXPECT_EQ(counter, 5);
  auto bump = [&] {
    for (int i = 0; i < 1000000; i++) {
      NvxAtomic_increment(&counter);
      NvxAtomic_decrement(&counter);
      NvxAtomic_increment(&counter);
    }
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  EXPECT_EQ(counter, 5 + 2000000);
}

int g_onceCalls;
void CountOnce() { g_onceCalls++; }
// Sums the destroyed values rather than counting them, so the total tells whose value it was: 10
// is the other thread's alone, 11 would include this thread's.
std::atomic<int> g_keyDestroyed;
void KeyDestructor(void* value) { g_keyDestroyed += *static_cast<int*>(value); }

TEST(ThreadKeyTest, OnceRunsOnceAndKeysArePerThread) {
  g_onceCalls = 0;
  g_keyDestroyed = 0;
  pthread_once_t once = PTHREAD_ONCE_INIT;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++) threads.emplace_back([&] { NvxThread_once(&once, CountOnce); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_onceCalls, 1);

  pthread_key_t key;
  ASSERT_EQ(NvxThreadKey_create(&key, KeyDestructor), 0);
  int mine = 1, theirs = 10;
  ASSERT_EQ(NvxThreadKey_set(key, &mine), 0);
  std::thread t([&] {
    // A new thread starts with null for the key, whatever other threads have set.
    EXPECT_EQ(NvxThreadKey_get(key), nullptr);
    NvxThreadKey_set(key, &theirs);
    EXPECT_EQ(NvxThreadKey_get(key), &theirs);
  });
  t.join();
  EXPECT_EQ(NvxThreadKey_get(key), &mine);
  EXPECT_EQ(g_keyDestroyed, 10);  // the other thread's value, at its exit
  // Deleting a key runs no destructor. It also keeps this thread's later exit from passing
  // KeyDestructor the address of a local that is gone.
  pthread_key_delete(key);
}

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk::Log::setSink([this](const std::string& line) { log_.push_back(line); });
    mutex_ = NvxMutex_create();
    cond_ = NvxCond_create();
    ASSERT_TRUE(mutex_ && cond_);
  }
  void TearDown() override {
    NvxMutex_release(mutex_);
    NvxCond_release(cond_);
    // The sink holds this fixture's address, so it must be detached before the fixture is
    // destroyed.
    sdk::Log::setSink(nullptr);
  }
  _ThreadMutex* mutex_ = nullptr;
  _ThreadCondition* cond_ = nullptr;
  std::vector<std::string> log_;
};

// Steps: each call returns the next value of a list; 0 after the list.
struct Steps {
  std::vector<int> results;
  // Also counts calls past the end of the list, so a loop that steps once too often is noticed.
  size_t calls = 0;
  // Null leaves out the lock probe in ListStep.
  _ThreadMutex* mutex = nullptr;
  bool mutexFreeDuringStep = false;
};

int ListStep(void* data) {
  auto* s = static_cast<Steps*>(data);
  // Trylock on a plain mutex fails even for the thread that holds it, so success means that the
  // step was called without the lock. A recursive mutex would not do here.
  if (s->mutex && pthread_mutex_trylock(&s->mutex->mutex) == 0) {
    s->mutexFreeDuringStep = true;
    pthread_mutex_unlock(&s->mutex->mutex);
  }
  return s->calls < s->results.size() ? s->results[s->calls++] : (s->calls++, 0);
}

TEST_F(WorkerTest, StepResultsDecideTheLoopAndItsResult) {
  struct Row {
    std::vector<int> results;
    size_t calls;
    uint8_t retVal;
  } rows[] = {
      {{0}, 1, 1},        // done at the first step
      {{1, 1, 0}, 3, 1},  // 1 steps again
      {{5, 3, 0}, 3, 1},  // any positive value other than 2 is like 1
      {{1, -1}, 2, 0},    // negative: failed
      {{-7}, 1, 0},
  };
  for (const Row& row : rows) {
    Steps steps{row.results, 0, mutex_};
    _NvxWorkerThread* worker = nullptr;
    ASSERT_EQ(NvxWorkerThread_create(&worker, &steps, mutex_, cond_, ListStep), NVX_OK);
    // One reference is the fixture's and one the worker's.
    EXPECT_EQ(mutex_->refCount, 2);
    ASSERT_EQ(NvxWorkerThread_start(worker, 1), NVX_OK);
    // The step count and the result are written on the worker's thread, so they are read only
    // after this join. The release below joins again, which then returns at once.
    worker->thread->join();
    EXPECT_EQ(worker->thread->retVal(), row.retVal);
    EXPECT_EQ(steps.calls, row.calls);
    EXPECT_FALSE(steps.mutexFreeDuringStep);
    EXPECT_TRUE(TryLockElsewhere(mutex_));  // unlocked once the loop ended
    NvxWorkerThread_release(worker);
    EXPECT_EQ(mutex_->refCount, 1);
    EXPECT_EQ(cond_->refCount, 1);
  }
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_[0].rfind("NvxWorkerThread_create => ", 0), 0u);
  EXPECT_EQ(log_[1].rfind("NvxWorkerThread_release(", 0), 0u);
}

// A worker that waits (2) until the shared counter is set, then finishes.
struct Monitor {
  _ThreadCondition* cond;
  // Guarded by the monitor mutex. A step moves one unit from work to done, so their sum stays at
  // the total ever added.
  int work = 0;
  int done = 0;
  bool quit = false;
  int waits = 0;
};

// Looks at the state afresh on each call, so a wake without a signal merely leads to another wait.
// Quit is tested before work, which leaves queued units undone.
int MonitorStep(void* data) {
  auto* m = static_cast<Monitor*>(data);
  if (m->quit) return 0;
  if (m->work > 0) {
    m->work--;
    m->done++;
    return 1;
  }
  m->waits++;
  return 2;
}

TEST_F(WorkerTest, WaitingWorkerWakesWhenSignalledUnderTheMutex) {
  Monitor m{cond_};
  _NvxWorkerThread* worker = nullptr;
  ASSERT_EQ(NvxWorkerThread_create(&worker, &m, mutex_, cond_, MonitorStep), NVX_OK);
  ASSERT_EQ(NvxWorkerThread_start(worker, 2), NVX_OK);
  for (int round = 0; round < 100; round++) {
    NvxMutex_lock(mutex_);
    m.work += 3;
    // A signal sent while nobody waits is lost; the counter carries the work, and the signal only
    // ends a wait.
    pthread_cond_signal(&cond_->cond);
    NvxMutex_unlock(mutex_);
  }
  NvxMutex_lock(mutex_);
  m.quit = true;
  pthread_cond_signal(&cond_->cond);
  NvxMutex_unlock(mutex_);
  worker->thread->join();
  // The quit flag may overtake work that was still queued; nothing runs twice.
  EXPECT_LE(m.done, 300);
  // 100 rounds of 3 make 300. If quit is seen with 6 units left, done is 294 and the sum still
  // holds.
  EXPECT_EQ(m.done + m.work, 300);
  EXPECT_EQ(worker->thread->retVal(), 1);
  NvxWorkerThread_release(worker);
}

// The first step returns 1 and the loop goes on; the second asks for a wait that is impossible
// without a condition, so the loop ends as a failure after two calls and the third value is never
// used.
TEST_F(WorkerTest, WorkerWithoutMonitorRunsAndCannotWait) {
  Steps steps{{1, 2, 1}};
  _NvxWorkerThread* worker = nullptr;
  ASSERT_EQ(NvxWorkerThread_create(&worker, &steps, nullptr, nullptr, ListStep), NVX_OK);
  ASSERT_EQ(NvxWorkerThread_start(worker, 0), NVX_OK);
  worker->thread->join();
  EXPECT_EQ(steps.calls, 2u);
  EXPECT_EQ(worker->thread->retVal(), 0);
  NvxWorkerThread_release(worker);
}

TEST_F(WorkerTest, CreateChecksArgumentsFirstAndLeavesNoDanglingOutPointer) {
  _NvxWorkerThread* worker = reinterpret_cast<_NvxWorkerThread*>(0x1);
  EXPECT_EQ(NvxWorkerThread_create(nullptr, nullptr, mutex_, cond_, ListStep), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxWorkerThread_create(&worker, nullptr, mutex_, cond_, nullptr), NVX_INVALID_ARGUMENT);
  // Arguments are refused before anything is taken, so both counts stay at the fixture's one
  // reference.
  EXPECT_EQ(mutex_->refCount, 1);  // nothing retained
  EXPECT_EQ(cond_->refCount, 1);
  EXPECT_TRUE(log_.empty());
  NvxWorkerThread_release(nullptr);
}

TEST_F(WorkerTest, PriorityFollowsTheLevelAndAnUnstartedWorkerIsFreedAtOnce) {
  struct Row {
    int level;
    double priority;
  } rows[] = {{2, 1.0}, {0, 0.0}, {1, 0.5}, {7, 0.5}, {-1, 0.5}};
  for (const Row& row : rows) {
    Steps steps{{0}};
    _NvxWorkerThread* worker = nullptr;
    ASSERT_EQ(NvxWorkerThread_create(&worker, &steps, nullptr, nullptr, ListStep), NVX_OK);
    // The level has no effect until start, which replaces this default.
    EXPECT_EQ(worker->thread->priority(), 0.5);
    ASSERT_EQ(NvxWorkerThread_start(worker, row.level), NVX_OK);
    EXPECT_EQ(worker->thread->priority(), row.priority) << row.level;
    // Joins the thread, which must happen before steps goes out of scope at the end of the pass.
    NvxWorkerThread_release(worker);
  }
  _NvxWorkerThread* idle = nullptr;
  Steps never{{0}};
  ASSERT_EQ(NvxWorkerThread_create(&idle, &never, mutex_, cond_, ListStep), NVX_OK);
  NvxWorkerThread_release(idle);
  // Release must not run the step of a worker that was never started, yet must still give back its
  // references.
  EXPECT_EQ(never.calls, 0u);
  EXPECT_EQ(mutex_->refCount, 1);
}

struct MainCall {
  int index;
  // Points, like ranOn, into the test's locals, which stay alive until the loop has run the queued
  // calls.
  std::vector<int>* seen;
  std::thread::id* ranOn;
};

void RecordMainCall(void* data) {
  auto* call = static_cast<MainCall*>(data);
  // Needs no lock, as the calls run one after another on the main thread.
  call->seen->push_back(call->index);
  *call->ranOn = std::this_thread::get_id();
}

TEST(CallOnMainThreadTest, CallsRunLaterOnTheMainLoopInTheirOrder) {
  sdk::RunLoop::main();  // this test's thread is the main thread
  std::vector<int> seen;
  // Sized in advance so that the element addresses stay valid. A default id matches no running
  // thread, so an entry left unwritten fails the check below.
  std::vector<std::thread::id> ranOn(200);
  std::vector<MainCall> calls;
  // The addresses of these entries are handed out only once the vector is complete, since growth
  // would move them.
  for (int i = 0; i < 200; i++) calls.push_back({i, &seen, &ranOn[size_t(i)]});
  std::thread worker([&] {
    for (int i = 0; i < 100; i++) NvxThread_callOnMainThread(RecordMainCall, &calls[size_t(i)]);
  });
  // Order is promised only among calls from one thread; joining first puts 0 to 99 ahead of 100 to
  // 199.
  worker.join();
  // From the main thread too: queued, not run at once.
  for (int i = 100; i < 200; i++) NvxThread_callOnMainThread(RecordMainCall, &calls[size_t(i)]);
  // A null function must do no harm: the count below stays at 200.
  NvxThread_callOnMainThread(nullptr, nullptr);
  EXPECT_TRUE(seen.empty());
  sdk::RunLoop::main().runUntilIdle();
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; i++) {
    EXPECT_EQ(seen[size_t(i)], i);
    EXPECT_EQ(ranOn[size_t(i)], std::this_thread::get_id());
  }
}

}  // namespace
