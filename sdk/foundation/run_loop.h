// Run loops: the event loop of a thread. Every thread may have one; the main thread's
// loop (RunLoop::main()) drives the whole application: timers, delayed performs, blocks
// posted from other threads (the main queue, sdk/foundation/dispatch.h), file-descriptor
// sources for sockets and streams, and the turn observers of the interface layer.
//
// A loop always runs in one mode, a name. Every timer, source, perform and observer is
// attached to a set of modes and only takes part while the loop runs in one of them. The
// pseudo-mode kCommonRunLoopModes stands for every mode of the loop's common set (on the
// main loop: default and tracking; on others: default); more modes join the set with
// addCommonMode(). Run methods never accept kCommonRunLoopModes itself.
//
// Time: every deadline is read through sdk::Clock. On virtual time (tests) a loop waits
// without a timeout and is woken when the clock moves, so nothing fires before the test
// moves time; advance() moves it in frame ticks and runs the loop at each tick.
//
// Thread rules: every method may be called from any thread, except the run methods (run,
// runMode, runUntil, runUntilIdle, advance), which must be called on the loop's own
// thread; calling them on another thread aborts. Callbacks always run on the loop's
// thread, inside a run method, with no lock of the loop held, so they may call back into
// any method (nested runs included).
//
// Dates given to this interface are wall-clock dates (seconds since 1970, as
// Clock::now()); each is turned into a monotonic deadline when it is given, so a later
// step of the wall clock does not move what is already scheduled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sdk {

inline constexpr char kDefaultRunLoopMode[] = "kCFRunLoopDefaultMode";
inline constexpr char kCommonRunLoopModes[] = "kCFRunLoopCommonModes";
// The mode the main loop runs in while the user drags or scrolls.
inline constexpr char kTrackingRunLoopMode[] = "UITrackingRunLoopMode";

// A list of mode names; an empty list means the default mode alone.
using RunLoopModes = std::vector<std::string>;

struct RunLoopState;  // the loop's shared state, private to the implementation

// A date in the far future (year 4001): a timer whose fire date is this never fires.
inline constexpr double kDistantFuture = 64092211200.0;

// A timer fires its block on the loop it was added to, once or repeatedly. The loop holds
// the timer until it is invalidated; a one-shot timer is invalidated after it fired.
// A timer belongs to at most one loop (it may be in several of its modes).
class Timer {
 public:
  using Block = std::function<void(Timer&)>;

  // A timer that first fires `interval` seconds from now (at least 0.1 ms for a repeating
  // timer); a repeating timer then fires every `interval` seconds. It is not scheduled:
  // RunLoop::addTimer schedules it.
  static std::shared_ptr<Timer> create(double interval, bool repeats, Block block);
  // create() and add to the calling thread's loop in the default mode.
  static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Block block);

  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  ~Timer();

  // Runs the block now, on the calling thread, without changing the schedule of a
  // repeating timer; a one-shot timer is invalidated afterwards. Nothing on an invalid
  // timer.
  void fire();
  // Stops the timer for good and drops its block (once a running firing has returned).
  void invalidate();
  bool isValid() const;

  // The next firing (wall clock); kDistantFuture when parked.
  double fireDate() const;
  // Moves the next firing; a date in the past fires on the loop's next turn in a mode of
  // the timer; kDistantFuture (or later) parks the timer. A repeating timer keeps its
  // interval from the new date on.
  void setFireDate(double date);
  // The repeat interval; 0 for a one-shot timer.
  double timeInterval() const;
  // How late the timer may fire. Kept for callers that set it; firings are never
  // deliberately delayed.
  double tolerance() const;
  void setTolerance(double tolerance);

 private:
  friend class RunLoop;
  friend struct RunLoopState;
  Timer(double interval, bool repeats, Block block);

  double interval_;
  double tolerance_ = 0;
  double deadline_;  // monotonic seconds; +infinity when parked
  bool repeats_;
  bool valid_ = true;
  const void* performTarget_ = nullptr;  // set for delayed performs
  std::shared_ptr<Block> block_;
  std::weak_ptr<RunLoopState> loop_;
};

// Watches a file descriptor for readability and writability while the loop runs in one
// of its modes. Level-triggered: the callback runs on every turn in which the descriptor
// is ready for an event it asks for, so a writer asks for kWritable only while it has
// bytes to write. A hang-up or error reports as every asked-for event, so that the next
// read or write sees it. The descriptor stays the caller's: invalidate the source before
// closing it.
class FdSource {
 public:
  enum : unsigned { kReadable = 1, kWritable = 2 };
  using Callback = std::function<void(FdSource&, unsigned events)>;

  static std::shared_ptr<FdSource> create(int fd, unsigned events, Callback callback);

  FdSource(const FdSource&) = delete;
  FdSource& operator=(const FdSource&) = delete;
  ~FdSource();

  int fd() const { return fd_; }
  unsigned events() const;
  // Changes the events asked for; 0 keeps the source (and its modes) without watching.
  void setEvents(unsigned events);
  // Removes the source from its loop for good and drops its callback.
  void invalidate();
  bool isValid() const;

 private:
  friend class RunLoop;
  friend struct RunLoopState;
  FdSource(int fd, unsigned events, Callback callback);

  int fd_;
  unsigned events_;
  bool valid_ = true;
  std::shared_ptr<Callback> callback_;
  std::weak_ptr<RunLoopState> loop_;
};

// A block the loop runs at the end of every turn, just before it waits for the next
// event: the interface layer lays out, animates and draws here. Also run once per tick of
// advance().
class RunLoopObserver {
 public:
  RunLoopObserver(const RunLoopObserver&) = delete;
  RunLoopObserver& operator=(const RunLoopObserver&) = delete;
  ~RunLoopObserver();

  void invalidate();
  bool isValid() const;

 private:
  friend class RunLoop;
  friend struct RunLoopState;
  explicit RunLoopObserver(std::function<void()> block);

  bool valid_ = true;
  std::shared_ptr<std::function<void()>> block_;
  std::weak_ptr<RunLoopState> loop_;
};

class RunLoop {
 public:
  enum class RunResult {
    kFinished,       // the mode has nothing in it (no timer, source, perform or port)
    kStopped,        // stop() was called (before or during the run's last turn)
    kTimedOut,       // the limit date came
    kHandledSource,  // a perform or a file-descriptor source was handled
  };

  // The main thread's loop; it lives for the whole process. Its thread is the process's
  // main thread whichever thread asks first.
  static RunLoop& main();
  // The calling thread's loop, made on first use; valid while the thread lives.
  static RunLoop& current();

  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;
  ~RunLoop();

  bool isMain() const;

  // --- Work (any thread) ---

  // Queues a block to run on the loop's next turn in one of the modes. Blocks run in the
  // order they were queued (one queue for all threads). A block queued to a loop whose
  // thread has ended is dropped (destroyed unrun).
  void perform(std::function<void()> block, const RunLoopModes& modes = {});
  // Runs the block once after `delay` seconds, through a one-shot timer in the modes.
  // `target` (may be null) groups delayed performs for cancelPerforms.
  void performAfterDelay(double delay, std::function<void()> block, const void* target = nullptr,
                         const RunLoopModes& modes = {});
  // Cancels every delayed perform of the target that has not run yet. Null cancels
  // nothing.
  void cancelPerforms(const void* target);

  // Adds the timer in the modes; adding it again adds modes. Ignored for an invalid timer
  // or one that belongs to another loop.
  void addTimer(const std::shared_ptr<Timer>& timer, const RunLoopModes& modes = {});
  // Same rules as addTimer.
  void addSource(const std::shared_ptr<FdSource>& source, const RunLoopModes& modes = {});
  std::shared_ptr<RunLoopObserver> addObserver(std::function<void()> block, const RunLoopModes& modes = {});
  // Adds a mode to the loop's common set: everything attached to kCommonRunLoopModes now
  // also takes part in it.
  void addCommonMode(const std::string& mode);

  // Makes the innermost running run method return (run() and runUntil() included). When
  // the loop is not running, the next run method returns at once.
  void stop();
  // Wakes the loop from its wait so that it looks at its state again.
  void wakeUp();

  // The mode of the innermost running run method; empty when the loop is not running.
  std::string currentMode() const;

  // --- Running (the loop's own thread only) ---

  // Runs turns in the mode until a perform or source was handled (timers fire without
  // ending the call), the limit date comes, stop() is called, or the mode is empty.
  RunResult runMode(const std::string& mode, double limitDate);
  // The default mode's name as one string for the process: a run method given it knows
  // the mode without comparing its letters, as run() and runUntil() do.
  static const std::string& defaultModeName();
  // Runs in the default mode until stop() or until the mode is empty.
  void run();
  // Runs in the default mode until the date comes, stop() is called, or the mode is
  // empty.
  void runUntil(double limitDate);
  // Runs turns without waiting and without moving time until a turn finds nothing to do:
  // due timers, queued performs (those queued meanwhile too, by observers included) and
  // ready sources.
  void runUntilIdle(const std::string& mode = kDefaultRunLoopMode);
  // Virtual time only (on real time it is runUntilIdle): moves the clock forward by `dt`
  // seconds in frame ticks of 1/60 s, running the loop until idle after each tick, so
  // timers and delayed performs fire in due order at the tick that reaches them.
  void advance(double dt, const std::string& mode = kDefaultRunLoopMode);

 private:
  friend class Thread;
  struct TurnResult;
  explicit RunLoop(bool isMain);

  // Binds the loop to the calling thread (the one that will run it).
  void bindToCurrentThread();
  // The thread ended: drops everything and refuses further work.
  void finish();
  // Makes the modes never empty, as a thread that takes performs from others must be.
  void keepAlive(const RunLoopModes& modes);
  // keepAlive(modes) and perform(block, modes) under one hold of the lock.
  void performKeepingAlive(std::function<void()> block, const RunLoopModes& modes);
  void queuePerform(std::function<void()> block, const RunLoopModes& modes, bool keepAlive);
  void checkThread(const char* what) const;
  TurnResult turn(const std::string& mode, bool mayWait, double limit);
  bool fireTimer(const std::shared_ptr<Timer>& timer);

  std::shared_ptr<RunLoopState> state_;
};

}  // namespace sdk
