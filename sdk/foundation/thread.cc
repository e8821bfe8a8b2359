#include "sdk/foundation/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <system_error>

namespace sdk {
namespace {

int CurrentTid() {
  thread_local int tid = static_cast<int>(syscall(SYS_gettid));
  return tid;
}

int ProcessId() {
  static const int pid = getpid();
  return pid;
}

// Niceness for a priority: 0.5 is normal (0); each tenth below lowers the thread by two
// steps, each tenth above raises it by two (raising needs privileges).
int NiceFor(double priority) { return static_cast<int>(std::lround((0.5 - priority) * 20)); }

// Wakes the waiter of a waiting perform when the block has run or was dropped unrun:
// the entry holding it is destroyed either way.
struct PerformSignal {
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;
};

struct SignalOnDestroy {
  std::shared_ptr<PerformSignal> signal;
  ~SignalOnDestroy() {
    if (!signal) return;
    std::lock_guard<std::mutex> lock(signal->mutex);
    signal->done = true;
    signal->condition.notify_all();
  }
};

}  // namespace

// Holds the calling thread's object; its destruction at thread exit ends adopted threads.
struct ThreadExit {
  std::shared_ptr<Thread> thread;
  ~ThreadExit() {
    // The main thread's loop serves the process to its very end.
    if (thread && thread->adopted_ && thread->tid_.load() != ProcessId()) thread->markFinished();
  }
};

namespace {
thread_local ThreadExit tCurrent;
}  // namespace

Thread::Thread(std::string name, std::function<void()> main, bool adopted)
    : name_(std::move(name)), main_(std::move(main)), adopted_(adopted) {}

Thread::~Thread() {
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    t = std::move(thread_);
  }
  if (t.joinable()) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // the thread let go of its own last reference
    } else {
      t.join();
    }
  }
}

std::shared_ptr<Thread> Thread::create(std::string name, std::function<void()> main) {
  std::shared_ptr<Thread> thread(new Thread(std::move(name), std::move(main), false));
  thread->loop_.reset(new RunLoop(false));
  return thread;
}

std::shared_ptr<Thread> Thread::mainThread() {
  static std::shared_ptr<Thread>* main = [] {
    auto* t = new std::shared_ptr<Thread>(new Thread("main", {}, true));
    (*t)->loop_.reset(new RunLoop(true));
    (*t)->started_ = true;
    (*t)->executing_ = true;
    (*t)->tid_ = ProcessId();
    return t;
  }();
  return *main;
}

bool Thread::isMainThread() { return CurrentTid() == ProcessId(); }

std::shared_ptr<Thread> Thread::current() {
  if (!tCurrent.thread) {
    if (isMainThread()) {
      tCurrent.thread = mainThread();
    } else {
      std::shared_ptr<Thread> thread(new Thread(std::string(), {}, true));
      thread->loop_.reset(new RunLoop(false));
      thread->loop_->bindToCurrentThread();
      thread->started_ = true;
      thread->executing_ = true;
      thread->tid_ = CurrentTid();
      tCurrent.thread = std::move(thread);
    }
  }
  return tCurrent.thread;
}

double Thread::priority() const { return priority_.load(); }

void Thread::setPriority(double priority) {
  if (std::isnan(priority)) return;
  priority_ = std::clamp(priority, 0.0, 1.0);
  if (executing_) applyPriority();
}

void Thread::applyPriority() {
  int tid = tid_.load();
  if (tid == 0 || tid == ProcessId()) return;  // the main thread's priority is the process's
  // Refusal (raising without privileges) leaves the thread as it was.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceFor(priority_.load()));
}

bool Thread::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return false;
  try {
    thread_ = std::thread([self = shared_from_this()] { self->threadMain(); });
  } catch (const std::system_error&) {
    return false;
  }
  started_ = true;
  return true;
}

void Thread::threadMain() {
  tCurrent.thread = shared_from_this();
  tid_ = CurrentTid();
  loop_->bindToCurrentThread();
  if (!name_.empty()) pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  executing_ = true;
  applyPriority();
  if (main_) {
    main_();
  } else {
    loop_->keepAlive({});
    while (!isCancelled()) loop_->run();
  }
  tCurrent.thread.reset();
  markFinished();
}

void Thread::markFinished() {
  loop_->finish();
  executing_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
  finishedCondition_.notify_all();
}

void Thread::cancel() {
  cancelled_ = true;
  bool neverStarted = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ && !adopted_) {
      // Nothing will ever run the work queued for it: a block held there could keep alive
      // the very objects that hold this thread. The thread ends here and cannot start.
      started_ = true;
      neverStarted = true;
    }
  }
  if (neverStarted) {
    markFinished();
    return;
  }
  loop_->stop();
}

void Thread::join() {
  if (adopted_ || tid_.load() == CurrentTid()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_) return;
  finishedCondition_.wait(lock, [this] { return finished_.load(); });
}

void Thread::perform(std::function<void()> block, bool wait, const RunLoopModes& modes) {
  if (wait && tid_.load() == CurrentTid()) {
    block();
    return;
  }
  if (!wait) {
    loop_->performKeepingAlive(std::move(block), modes);
    return;
  }
  loop_->keepAlive(modes);
  auto signal = std::make_shared<PerformSignal>();
  auto notifier = std::make_shared<SignalOnDestroy>();
  notifier->signal = signal;
  loop_->perform([block = std::move(block), notifier = std::move(notifier)] { block(); }, modes);
  std::unique_lock<std::mutex> lock(signal->mutex);
  signal->condition.wait(lock, [&signal] { return signal->done; });
}

}  // namespace sdk
