// Threads with names, a priority and their own run loop. A Thread object stands for one
// operating-system thread: those it starts itself, the process's main thread, and any
// other thread that asks for Thread::current() (it is adopted on first use).
//
// A started thread runs its main function, or, without one, its run loop until cancel().
// Work reaches a thread through perform(), which queues a block on its run loop.
//
// Thread rules: every method may be called from any thread. The Thread object outlives
// its thread as long as someone holds it; blocks performed on a thread that has ended are
// dropped (destroyed unrun), and a waiting perform() then returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sdk/foundation/run_loop.h"

namespace sdk {

class Thread : public std::enable_shared_from_this<Thread> {
 public:
  // A thread that is not started yet. `main` runs on the thread once started; when empty,
  // the thread runs its run loop in the default mode until cancel().
  static std::shared_ptr<Thread> create(std::string name, std::function<void()> main = {});
  // The calling thread's object (adopted on first use for threads not started here).
  static std::shared_ptr<Thread> current();
  // The process's main thread; it lives for the whole process.
  static std::shared_ptr<Thread> mainThread();
  static bool isMainThread();

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Waits for the thread to end when it is running (unless called on the thread itself).
  ~Thread();

  const std::string& name() const { return name_; }

  // Scheduling priority from 0.0 (lowest) to 1.0 (highest), 0.5 by default; kept and
  // applied best-effort: the operating system may refuse to raise a thread above normal
  // (or back to normal after lowering it) to an unprivileged process, and priority()
  // still reports the value set.
  double priority() const;
  void setPriority(double priority);

  // Starts the thread. False when it was started or cancelled before, or the system
  // refused to make a thread.
  bool start();
  // Marks the thread cancelled and stops its run loop: a thread running the default
  // main ends after the block it is running. Performs still queued are dropped. A thread
  // cancelled before it started is finished at once: its queued work is dropped here
  // and it never starts.
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  bool isExecuting() const { return executing_.load(); }
  bool isFinished() const { return finished_.load(); }
  // Waits until the thread has ended. Returns at once for a thread never started, for an
  // adopted thread and on the thread itself.
  void join();

  // The thread's run loop; it exists from creation, so work may be queued before start.
  RunLoop& runLoop() const { return *loop_; }

  // Runs the block on this thread in one of the modes (empty: default), after the blocks
  // queued before it. With `wait`, returns once the block has run (or was dropped); on
  // the calling thread itself a waiting perform runs the block at once. Queuing this way
  // keeps the target's modes from ever being empty, so its run() waits for more work.
  void perform(std::function<void()> block, bool wait = false, const RunLoopModes& modes = {});

 private:
  Thread(std::string name, std::function<void()> main, bool adopted);
  void threadMain();
  void applyPriority();
  void markFinished();
  friend struct ThreadExit;

  const std::string name_;
  std::function<void()> main_;
  const bool adopted_;
  std::unique_ptr<RunLoop> loop_;
  std::atomic<double> priority_{0.5};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::atomic<int> tid_{0};

  std::mutex mutex_;  // guards started_, thread_ and the finish signal
  std::condition_variable finishedCondition_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace sdk
