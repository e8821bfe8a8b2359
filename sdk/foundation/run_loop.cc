#include "sdk/foundation/run_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>

#include <linux/futex.h>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop_wait_hook.h"
#include "sdk/foundation/thread.h"

namespace sdk {

namespace {

// The main loop's wait hook (sdk/foundation/run_loop_wait_hook.h): main thread only.
std::function<void(bool)>& MainWaitHook() {
  static auto* hook = new std::function<void(bool)>;
  return *hook;
}

}  // namespace

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kFrameTick = 1.0 / 60;
// Deadlines computed along different paths (a date turned into a deadline, ticks added
// up) can differ in their last bits; a timer this close to its deadline counts as due.
constexpr double kDueSlack = 1e-6;
constexpr double kMinimumRepeatInterval = 0.0001;

// One lock for the state of every loop, timer, source and observer: the state is small,
// every critical section is short, and no callback ever runs under it, so one lock keeps
// the many cross-object rules (a timer moved from any thread, a source invalidated while
// its loop polls) simple.
std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;  // never destroyed: exiting threads use it
  return *lock;
}

pid_t CurrentTid() {
  thread_local pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  return tid;
}

// What wakes a waiting loop. Shared with the clock's waker so that a loop going away
// never leaves the clock writing to a closed descriptor.
//
// A loop with descriptors to watch waits in ppoll on the descriptor `fd`, which a wake-up
// writes. A loop with none (a thread that only takes blocks from others) waits on the
// futex `sequence` instead: a wake-up then costs no write, and the woken loop no read to
// drain the descriptor. Every wake-up moves `sequence` on, and a loop takes its value
// before it looks at its state for the last time and sleeps only while it is unchanged,
// so that no wake-up in between is lost.
struct WakeFd {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  mutable std::atomic<uint32_t> sequence{0};
  mutable std::atomic<bool> futexWaiting{false};  // the loop sleeps, or is about to, on `sequence`
  WakeFd() {
    if (fd < 0) {
      std::perror("run loop: eventfd");
      std::abort();
    }
  }
  ~WakeFd() { close(fd); }
  void wake() const {
    sequence.fetch_add(1);
    if (futexWaiting.load()) {
      syscall(SYS_futex, &sequence, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
      return;
    }
    // A loop that turns, or is about to wait in ppoll, finds the descriptor readable.
    uint64_t one = 1;
    ssize_t n = write(fd, &one, sizeof one);
    (void)n;  // a full counter (EAGAIN) already means "wake up"
  }
  // Sleeps while `sequence` still holds `seen`, for at most `timeout` (null: no limit).
  void waitUnchanged(uint32_t seen, const timespec* timeout) const {
    futexWaiting.store(true);
    syscall(SYS_futex, &sequence, FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
    futexWaiting.store(false);
  }
  // One read takes the whole count (the descriptor is no semaphore).
  void drain() const {
    uint64_t value;
    ssize_t n = read(fd, &value, sizeof value);
    (void)n;  // nothing written (EAGAIN) leaves nothing to drain
  }
};

struct ModeSet {
  // The default mode, which nearly everything is attached to, is a flag rather than a
  // name: attaching a timer or a source then copies no string.
  bool defaultMode = false;
  std::vector<std::string> names;  // the other modes
  bool common = false;

  void add(const RunLoopModes& modes) {
    if (modes.empty()) {
      defaultMode = true;
      return;
    }
    for (const std::string& m : modes) {
      if (m == kCommonRunLoopModes) {
        common = true;
      } else {
        addName(m);
      }
    }
  }
  void addName(const std::string& name) {
    if (name == kDefaultRunLoopMode) {
      defaultMode = true;
    } else if (std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
};

// Performs mostly use one of two mode sets; sharing those keeps a flood of posted blocks
// from copying mode names.
std::shared_ptr<const ModeSet> SharedModes(const RunLoopModes& modes) {
  static const auto* defaultModes = new std::shared_ptr<const ModeSet>([] {
    auto m = std::make_shared<ModeSet>();
    m->add({});
    return m;
  }());
  static const auto* commonModes = new std::shared_ptr<const ModeSet>([] {
    auto m = std::make_shared<ModeSet>();
    m->add({kCommonRunLoopModes});
    return m;
  }());
  if (modes.empty() || (modes.size() == 1 && modes[0] == kDefaultRunLoopMode)) return *defaultModes;
  if (modes.size() == 1 && modes[0] == kCommonRunLoopModes) return *commonModes;
  auto m = std::make_shared<ModeSet>();
  m->add(modes);
  return m;
}

struct PerformEntry {
  std::function<void()> block;
  std::shared_ptr<const ModeSet> modes;
};

template <typename T>
struct Attached {
  std::shared_ptr<T> item;
  ModeSet modes;
};

// The lists one turn of a loop fills. A loop keeps them from turn to turn, so that a turn
// allocates nothing once they have grown to the loop's usual size; a turn inside a
// callback of another (a nested run) takes lists of its own.
struct TurnLists {
  std::vector<std::pair<double, std::shared_ptr<Timer>>> found;
  std::vector<std::shared_ptr<Timer>> due;
  std::vector<PerformEntry> ready;
  std::vector<std::shared_ptr<std::function<void()>>> observers;
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<FdSource>> polled;

  // Drops what the lists hold, keeping their memory.
  void clear() {
    found.clear();
    due.clear();
    ready.clear();
    observers.clear();
    fds.clear();
    polled.clear();
  }
};

// What a turn waits for, once it has run its timers, performs and observers.
struct TurnWait {
  double timeout = 0;         // seconds; negative waits without a timeout
  uint32_t seen = 0;          // the wake-up sequence before the state was looked at for the wait
  bool deferSources = false;  // the sources are looked at in the next turn, not in this one
};

const std::string& DefaultMode() { return RunLoop::defaultModeName(); }

// Monotonic deadline of a wall-clock date.
double DeadlineOf(double date) {
  if (date >= kDistantFuture) return kInfinity;
  return Clock::monotonic() + (date - Clock::now());
}

}  // namespace

// Everything below is guarded by Lock() unless said otherwise.
struct RunLoopState {
  std::shared_ptr<WakeFd> wakeFd = std::make_shared<WakeFd>();
  uint64_t clockWaker = 0;  // set once at creation
  bool isMain = false;      // set once at creation
  pid_t tid = 0;            // the thread that runs the loop; 0 until bound

  std::vector<std::string> commonModes;
  std::vector<Attached<Timer>> timers;
  std::vector<Attached<FdSource>> sources;
  std::vector<Attached<RunLoopObserver>> observers;
  std::deque<PerformEntry> performs;
  ModeSet ports;  // modes kept from ever being empty
  // The modes of the running run methods, innermost last; each names the mode argument
  // of its run method, which outlives the entry.
  std::vector<const std::string*> modeStack;
  bool stopRequested = false;
  bool finished = false;
  // The loop's thread is about to wait, or waits: set under the lock before it waits,
  // cleared without it once it has woken (a wake-up seen meanwhile costs one more turn).
  std::atomic<bool> waiting{false};
  // The last turn left its sources to the next one (loop's thread only).
  bool sourcesDeferred = false;

  // Wakes the loop when it waits: a busy loop looks at its state again before it waits,
  // so the descriptor write (a system call per posted block) is spared.
  void wake() const {
    if (waiting) wakeFd->wake();
  }

  // The loop's thread only, without the lock: lists for its turns, see TurnLists.
  std::vector<std::unique_ptr<TurnLists>> spareTurnLists;

  bool inMode(const ModeSet& set, const std::string& mode) const {
    // Run methods mostly run in the one default mode string: no compare of its letters.
    if (set.defaultMode && (&mode == &DefaultMode() || mode == DefaultMode())) return true;
    if (std::find(set.names.begin(), set.names.end(), mode) != set.names.end()) return true;
    return set.common && std::find(commonModes.begin(), commonModes.end(), mode) != commonModes.end();
  }

  bool isEmpty(const std::string& mode) const {
    if (inMode(ports, mode)) return false;
    for (const auto& t : timers)
      if (t.item->valid_ && inMode(t.modes, mode)) return false;
    for (const auto& s : sources)
      if (s.item->valid_ && inMode(s.modes, mode)) return false;
    for (const auto& p : performs)
      if (inMode(*p.modes, mode)) return false;
    return true;
  }

  // Earliest deadline of the valid timers in the mode; +infinity when none.
  double nextDeadline(const std::string& mode) const {
    double next = kInfinity;
    for (const auto& t : timers)
      if (t.item->valid_ && inMode(t.modes, mode)) next = std::min(next, t.item->deadline_);
    return next;
  }

  bool hasPerform(const std::string& mode) const {
    for (const auto& p : performs)
      if (inMode(*p.modes, mode)) return true;
    return false;
  }

  // --- The parts of a turn (RunLoop::turn), in its order ---

  // With the lock: the mode's timers that are due, earliest first.
  void collectDueTimers(const std::string& mode, TurnLists& lists) const;
  // With the lock: moves the mode's performs queued so far into `ready`, in order; later
  // ones wait for the next turn, and the other modes' keep their places, in front of
  // anything queued meanwhile.
  void takePerforms(const std::string& mode, std::vector<PerformEntry>& ready);
  // With the lock: the blocks of the mode's observers.
  void collectObservers(const std::string& mode,
                        std::vector<std::shared_ptr<std::function<void()>>>& blocks) const;
  // With the lock: the descriptors to look at and how long to wait for them. `handledAny`
  // (what the turn did so far) is set when work queued meanwhile keeps the turns going.
  TurnWait planWait(const std::string& mode, bool mayWait, double limit, bool& handledAny, TurnLists& lists);
  // Without the lock: waits as planned, on the descriptors or on the wake-up; the number of
  // ready descriptors.
  int waitFor(const TurnWait& wait, TurnLists& lists);
  // Without the lock: runs the callbacks of the ready sources; whether one ran.
  bool dispatchReadySources(TurnLists& lists);

  template <typename T>
  static void Prune(std::vector<Attached<T>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const Attached<T>& a) { return !a.item->valid_; }),
               list.end());
  }

  // Attaches an item to the loop in the modes; false when it belongs to another loop or
  // is invalid.
  template <typename T>
  static bool Attach(const std::shared_ptr<RunLoopState>& state, std::vector<Attached<T>>& list,
                     const std::shared_ptr<T>& item, const RunLoopModes& modes) {
    if (!item || !item->valid_ || state->finished) return false;
    std::shared_ptr<RunLoopState> owner = item->loop_.lock();
    if (owner && owner != state) return false;
    item->loop_ = state;
    for (auto& a : list) {
      if (a.item == item) {
        a.modes.add(modes);
        return true;
      }
    }
    Attached<T> a{item, {}};
    a.modes.add(modes);
    list.push_back(std::move(a));
    return true;
  }

  // Wakes the loop an item belongs to.
  template <typename T>
  static void WakeOwner(const T& item) {
    if (std::shared_ptr<RunLoopState> loop = item.loop_.lock()) loop->wake();
  }
};

// --- Timer ---

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0)),
      deadline_(Clock::monotonic() + std::max(interval, 0.0)),
      repeats_(repeats),
      block_(std::make_shared<Block>(std::move(block))) {}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::create(double interval, bool repeats, Block block) {
  return std::shared_ptr<Timer>(new Timer(interval, repeats, std::move(block)));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Block block) {
  std::shared_ptr<Timer> timer = create(interval, repeats, std::move(block));
  RunLoop::current().addTimer(timer);
  return timer;
}

void Timer::fire() {
  std::shared_ptr<Block> block;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (!valid_) return;
    block = block_;
  }
  if (block && *block) (*block)(*this);
  if (!repeats_) invalidate();
}

void Timer::invalidate() {
  std::shared_ptr<Block> dropped;  // destroyed after the lock is released
  std::lock_guard<std::mutex> lock(Lock());
  if (!valid_) return;
  valid_ = false;
  dropped = std::move(block_);
  if (std::shared_ptr<RunLoopState> loop = loop_.lock()) RunLoopState::Prune(loop->timers);
}

bool Timer::isValid() const {
  std::lock_guard<std::mutex> lock(Lock());
  return valid_;
}

double Timer::fireDate() const {
  double deadline;
  {
    std::lock_guard<std::mutex> lock(Lock());
    deadline = deadline_;
  }
  if (deadline == kInfinity) return kDistantFuture;
  return Clock::now() + (deadline - Clock::monotonic());
}

void Timer::setFireDate(double date) {
  double deadline = DeadlineOf(date);
  std::lock_guard<std::mutex> lock(Lock());
  if (!valid_) return;
  deadline_ = deadline;
  RunLoopState::WakeOwner(*this);
}

double Timer::timeInterval() const { return repeats_ ? interval_ : 0; }

double Timer::tolerance() const {
  std::lock_guard<std::mutex> lock(Lock());
  return tolerance_;
}

void Timer::setTolerance(double tolerance) {
  std::lock_guard<std::mutex> lock(Lock());
  tolerance_ = std::max(tolerance, 0.0);
}

// --- FdSource ---

FdSource::FdSource(int fd, unsigned events, Callback callback)
    : fd_(fd), events_(events & (kReadable | kWritable)), callback_(std::make_shared<Callback>(std::move(callback))) {}

FdSource::~FdSource() = default;

std::shared_ptr<FdSource> FdSource::create(int fd, unsigned events, Callback callback) {
  return std::shared_ptr<FdSource>(new FdSource(fd, events, std::move(callback)));
}

unsigned FdSource::events() const {
  std::lock_guard<std::mutex> lock(Lock());
  return events_;
}

void FdSource::setEvents(unsigned events) {
  std::lock_guard<std::mutex> lock(Lock());
  events_ = events & (kReadable | kWritable);
  RunLoopState::WakeOwner(*this);
}

void FdSource::invalidate() {
  std::shared_ptr<Callback> dropped;
  std::lock_guard<std::mutex> lock(Lock());
  if (!valid_) return;
  valid_ = false;
  dropped = std::move(callback_);
  if (std::shared_ptr<RunLoopState> loop = loop_.lock()) {
    RunLoopState::Prune(loop->sources);
    loop->wake();  // so that a waiting poll lets go of the descriptor
  }
}

bool FdSource::isValid() const {
  std::lock_guard<std::mutex> lock(Lock());
  return valid_;
}

// --- RunLoopObserver ---

RunLoopObserver::RunLoopObserver(std::function<void()> block)
    : block_(std::make_shared<std::function<void()>>(std::move(block))) {}

RunLoopObserver::~RunLoopObserver() = default;

void RunLoopObserver::invalidate() {
  std::shared_ptr<std::function<void()>> dropped;
  std::lock_guard<std::mutex> lock(Lock());
  if (!valid_) return;
  valid_ = false;
  dropped = std::move(block_);
  if (std::shared_ptr<RunLoopState> loop = loop_.lock()) RunLoopState::Prune(loop->observers);
}

bool RunLoopObserver::isValid() const {
  std::lock_guard<std::mutex> lock(Lock());
  return valid_;
}

// --- RunLoop ---

struct RunLoop::TurnResult {
  bool handledAny = false;     // a timer fired, or a perform or source was handled
  bool handledSource = false;  // a perform or source was handled
};

RunLoop::RunLoop(bool isMain) : state_(std::make_shared<RunLoopState>()) {
  state_->isMain = isMain;
  state_->commonModes.push_back(kDefaultRunLoopMode);
  if (isMain) {
    state_->commonModes.push_back(kTrackingRunLoopMode);
    state_->tid = getpid();
    // The main queue's port: the main loop never runs out of work to wait for.
    state_->ports.add({kCommonRunLoopModes});
  }
  std::shared_ptr<WakeFd> wakeFd = state_->wakeFd;
  state_->clockWaker = Clock::addWaker([wakeFd] { wakeFd->wake(); });
}

RunLoop::~RunLoop() {
  finish();
  Clock::removeWaker(state_->clockWaker);
}

RunLoop& RunLoop::main() { return Thread::mainThread()->runLoop(); }

RunLoop& RunLoop::current() { return Thread::current()->runLoop(); }

bool RunLoop::isMain() const { return state_->isMain; }

void RunLoop::bindToCurrentThread() {
  std::lock_guard<std::mutex> lock(Lock());
  state_->tid = CurrentTid();
}

void RunLoop::finish() {
  // Blocks and callbacks are destroyed after the lock is released: their destructors may
  // call back into the loop (a waiting perform signals its caller).
  std::deque<PerformEntry> performs;
  std::vector<Attached<Timer>> timers;
  std::vector<Attached<FdSource>> sources;
  std::vector<Attached<RunLoopObserver>> observers;
  std::vector<std::shared_ptr<void>> blocks;
  {
    std::lock_guard<std::mutex> lock(Lock());
    RunLoopState& s = *state_;
    s.finished = true;
    performs.swap(s.performs);
    timers.swap(s.timers);
    sources.swap(s.sources);
    observers.swap(s.observers);
    for (auto& t : timers) {
      t.item->valid_ = false;
      blocks.push_back(std::move(t.item->block_));
    }
    for (auto& src : sources) {
      src.item->valid_ = false;
      blocks.push_back(std::move(src.item->callback_));
    }
    for (auto& o : observers) {
      o.item->valid_ = false;
      blocks.push_back(std::move(o.item->block_));
    }
  }
}

const std::string& RunLoop::defaultModeName() {
  static const std::string* mode = new std::string(kDefaultRunLoopMode);  // exiting threads use it
  return *mode;
}

void RunLoop::keepAlive(const RunLoopModes& modes) {
  std::lock_guard<std::mutex> lock(Lock());
  state_->ports.add(modes);
}

void RunLoop::checkThread(const char* what) const {
  pid_t tid;
  {
    std::lock_guard<std::mutex> lock(Lock());
    tid = state_->tid;
  }
  if (tid != CurrentTid()) {
    std::fprintf(stderr, "RunLoop::%s called off the loop's thread\n", what);
    std::abort();
  }
}

void RunLoop::perform(std::function<void()> block, const RunLoopModes& modes) {
  queuePerform(std::move(block), modes, false);
}

void RunLoop::performKeepingAlive(std::function<void()> block, const RunLoopModes& modes) {
  queuePerform(std::move(block), modes, true);
}

void RunLoop::queuePerform(std::function<void()> block, const RunLoopModes& modes, bool keepAlive) {
  PerformEntry entry{std::move(block), SharedModes(modes)};
  bool waiting;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (keepAlive) state_->ports.add(modes);
    if (state_->finished) return;  // `entry` is destroyed after the lock is released
    state_->performs.push_back(std::move(entry));
    waiting = state_->waiting;
  }
  // Written once the lock is released: the woken thread takes it first thing, and would
  // otherwise wait for this one to let go of it. A loop that stopped waiting meanwhile
  // only turns once more.
  if (waiting) state_->wakeFd->wake();
}

void RunLoop::performAfterDelay(double delay, std::function<void()> block, const void* target,
                                const RunLoopModes& modes) {
  std::shared_ptr<Timer> timer = Timer::create(delay, false, [block = std::move(block)](Timer&) { block(); });
  timer->performTarget_ = target;
  addTimer(timer, modes);
}

void RunLoop::cancelPerforms(const void* target) {
  if (!target) return;
  std::vector<std::shared_ptr<Timer>> cancelled;
  {
    std::lock_guard<std::mutex> lock(Lock());
    for (auto& t : state_->timers)
      if (t.item->performTarget_ == target) cancelled.push_back(t.item);
  }
  for (auto& t : cancelled) t->invalidate();
}

void RunLoop::addTimer(const std::shared_ptr<Timer>& timer, const RunLoopModes& modes) {
  std::lock_guard<std::mutex> lock(Lock());
  if (RunLoopState::Attach(state_, state_->timers, timer, modes)) state_->wake();
}

void RunLoop::addSource(const std::shared_ptr<FdSource>& source, const RunLoopModes& modes) {
  std::lock_guard<std::mutex> lock(Lock());
  if (RunLoopState::Attach(state_, state_->sources, source, modes)) state_->wake();
}

std::shared_ptr<RunLoopObserver> RunLoop::addObserver(std::function<void()> block, const RunLoopModes& modes) {
  std::shared_ptr<RunLoopObserver> observer(new RunLoopObserver(std::move(block)));
  std::lock_guard<std::mutex> lock(Lock());
  if (!RunLoopState::Attach(state_, state_->observers, observer, modes)) observer->valid_ = false;
  return observer;
}

void RunLoop::addCommonMode(const std::string& mode) {
  if (mode == kCommonRunLoopModes) return;
  std::lock_guard<std::mutex> lock(Lock());
  auto& common = state_->commonModes;
  if (std::find(common.begin(), common.end(), mode) == common.end()) common.push_back(mode);
  state_->wake();
}

void RunLoop::stop() {
  std::lock_guard<std::mutex> lock(Lock());
  state_->stopRequested = true;
  state_->wake();
}

void RunLoop::wakeUp() { state_->wakeFd->wake(); }

std::string RunLoop::currentMode() const {
  std::lock_guard<std::mutex> lock(Lock());
  return state_->modeStack.empty() ? std::string() : *state_->modeStack.back();
}

void SetMainRunLoopWaitHook(std::function<void(bool waiting)> hook) { MainWaitHook() = std::move(hook); }

bool RunLoop::fireTimer(const std::shared_ptr<Timer>& timer) {
  std::shared_ptr<Timer::Block> block;
  {
    std::lock_guard<std::mutex> lock(Lock());
    // An earlier callback of this turn may have moved or invalidated it.
    double now = Clock::monotonic();
    if (!timer->valid_ || timer->deadline_ > now + kDueSlack) return false;
    block = timer->block_;
    if (timer->repeats_) {
      // Missed firings are skipped: the next one is the first interval step after now.
      double steps = std::floor((now + kDueSlack - timer->deadline_) / timer->interval_) + 1;
      timer->deadline_ += steps * timer->interval_;
    } else {
      // Parked while it runs so that a nested run of the loop does not fire it again.
      timer->deadline_ = kInfinity;
    }
  }
  if (block && *block) (*block)(*timer);
  if (!timer->repeats_) timer->invalidate();
  return true;
}

namespace {

// Lends a turn the loop's spare lists (or new ones) and takes them back, emptied, however
// the turn is left.
class TurnListsLease {
 public:
  explicit TurnListsLease(RunLoopState& state) : state_(state) {
    if (state_.spareTurnLists.empty()) {
      lists_ = std::make_unique<TurnLists>();
    } else {
      lists_ = std::move(state_.spareTurnLists.back());
      state_.spareTurnLists.pop_back();
    }
  }
  ~TurnListsLease() {
    // Emptied before they go back: what the lists hold may call into the loop as it goes.
    lists_->clear();
    state_.spareTurnLists.push_back(std::move(lists_));
  }
  TurnLists& operator*() { return *lists_; }

 private:
  RunLoopState& state_;
  std::unique_ptr<TurnLists> lists_;
};

}  // namespace

void RunLoopState::collectDueTimers(const std::string& mode, TurnLists& lists) const {
  const double now = Clock::monotonic();
  for (const auto& t : timers)
    if (t.item->valid_ && inMode(t.modes, mode) && t.item->deadline_ <= now + kDueSlack)
      lists.found.emplace_back(t.item->deadline_, t.item);
  std::stable_sort(lists.found.begin(), lists.found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& f : lists.found) lists.due.push_back(std::move(f.second));
}

void RunLoopState::takePerforms(const std::string& mode, std::vector<PerformEntry>& ready) {
  size_t n = performs.size();
  std::vector<PerformEntry> kept;  // a vector: a deque would allocate on every turn
  for (size_t i = 0; i < n; i++) {
    PerformEntry& e = performs.front();
    if (inMode(*e.modes, mode)) {
      ready.push_back(std::move(e));
    } else {
      kept.push_back(std::move(e));
    }
    performs.pop_front();
  }
  // Skipped entries go back in front of anything queued meanwhile.
  while (!kept.empty()) {
    performs.push_front(std::move(kept.back()));
    kept.pop_back();
  }
}

void RunLoopState::collectObservers(const std::string& mode,
                                    std::vector<std::shared_ptr<std::function<void()>>>& blocks) const {
  for (const auto& o : observers)
    if (o.item->valid_ && inMode(o.modes, mode)) blocks.push_back(o.item->block_);
}

TurnWait RunLoopState::planWait(const std::string& mode, bool mayWait, double limit, bool& handledAny,
                                TurnLists& lists) {
  TurnWait wait;
  wait.seen = wakeFd->sequence.load();
  lists.fds.push_back({wakeFd->fd, POLLIN, 0});
  for (const auto& src : sources) {
    if (!src.item->valid_ || !src.item->events_ || !inMode(src.modes, mode)) continue;
    short events = 0;
    if (src.item->events_ & FdSource::kReadable) events |= POLLIN;
    if (src.item->events_ & FdSource::kWritable) events |= POLLOUT;
    lists.fds.push_back({src.item->fd_, events, 0});
    lists.polled.push_back(src.item);
  }
  // Work an observer queued (a completion it ran posting a block) keeps the turns going
  // as any other queued perform does.
  bool pending = hasPerform(mode);
  if (pending) handledAny = true;
  // A turn of a run method that handled work and has none queued behind it leaves its
  // sources to the next turn, which waits for them: looking without waiting would cost a
  // system call that mostly finds nothing (a request just sent has no answer yet), and
  // the next turn's wait returns at once for a source that is ready. Never twice in a
  // row, so that a source waits one turn at most however busy the loop is.
  wait.deferSources = mayWait && handledAny && !pending && !stopRequested && !sourcesDeferred;
  sourcesDeferred = wait.deferSources;
  if (mayWait && !handledAny && !stopRequested) {
    double now = Clock::monotonic();
    double wake = std::min(nextDeadline(mode), limit);
    if (wake <= now + kDueSlack) {
      wait.timeout = 0;
    } else if (Clock::isVirtual() || wake == kInfinity) {
      wait.timeout = -1;  // virtual deadlines come only when the clock moves, which wakes us
    } else {
      wait.timeout = wake - now;
    }
  }
  waiting = wait.timeout != 0;
  return wait;
}

int RunLoopState::waitFor(const TurnWait& wait, TurnLists& lists) {
  timespec ts{};
  timespec* tsp = nullptr;
  if (wait.timeout >= 0) {
    // Rounded up so that a wait never ends just before its deadline.
    double whole = std::floor(wait.timeout);
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = static_cast<long>(std::ceil((wait.timeout - whole) * 1e9));
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec++;
      ts.tv_nsec -= 1000000000L;
    }
    tsp = &ts;
  }
  // A turn that must not wait and has no source to look at skips the system call; a
  // wake-up written meanwhile is drained by the next wait in ppoll. With no source to
  // watch, the loop waits on the futex.
  int readyCount = 0;
  std::function<void(bool)>* hook = isMain ? &MainWaitHook() : nullptr;
  const bool waits = wait.timeout != 0 && hook && *hook;
  if (waits) (*hook)(true);
  if (wait.deferSources) {
    // Nothing to wait for, nothing looked at: a wake-up written meanwhile stays for the
    // next wait.
  } else if (!lists.polled.empty()) {
    readyCount = ppoll(lists.fds.data(), lists.fds.size(), tsp, nullptr);
  } else if (wait.timeout != 0) {
    wakeFd->waitUnchanged(wait.seen, tsp);
  }
  if (waits && *hook) (*hook)(false);
  if (readyCount < 0 && errno != EINTR) {
    std::perror("run loop: ppoll");
    std::abort();
  }
  waiting = false;
  return readyCount;
}

bool RunLoopState::dispatchReadySources(TurnLists& lists) {
  std::vector<pollfd>& fds = lists.fds;
  if (fds[0].revents) wakeFd->drain();
  bool handled = false;
  for (size_t i = 1; i < fds.size(); i++) {
    short re = fds[i].revents;
    if (!re) continue;
    const std::shared_ptr<FdSource>& src = lists.polled[i - 1];
    std::shared_ptr<FdSource::Callback> callback;
    unsigned events = 0;
    {
      std::lock_guard<std::mutex> sourceLock(Lock());
      if (!src->valid_) continue;  // invalidated by an earlier callback of this turn
      unsigned asked = src->events_;
      if ((re & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) && (asked & FdSource::kReadable))
        events |= FdSource::kReadable;
      if ((re & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) && (asked & FdSource::kWritable))
        events |= FdSource::kWritable;
      callback = src->callback_;
    }
    if (!events || !callback || !*callback) continue;
    (*callback)(*src, events);
    handled = true;
  }
  return handled;
}

RunLoop::TurnResult RunLoop::turn(const std::string& mode, bool mayWait, double limit) {
  RunLoopState& s = *state_;
  TurnResult result;
  TurnListsLease lease(s);
  TurnLists& lists = *lease;

  // The lock is taken once and let go only around callbacks: a turn that has nothing to
  // run before it waits (or finds it has nothing to wait for) holds it once.
  std::unique_lock<std::mutex> lock(Lock());

  // 1. Due timers, earliest first.
  s.collectDueTimers(mode, lists);
  if (!lists.due.empty()) {
    lock.unlock();
    for (const auto& timer : lists.due)
      if (fireTimer(timer)) result.handledAny = true;
    lock.lock();
  }

  // 2. The performs queued before this point, in order; later ones wait for the next turn.
  s.takePerforms(mode, lists.ready);
  if (!lists.ready.empty()) {
    lock.unlock();
    for (auto& e : lists.ready) {
      e.block();
      e.block = nullptr;  // release what the block holds before the next one runs
      result.handledAny = result.handledSource = true;
    }
    lock.lock();
  }

  // 3. Observers, then wait for sources, the wake descriptor or the next deadline.
  s.collectObservers(mode, lists.observers);
  if (!lists.observers.empty()) {
    lock.unlock();
    for (const auto& o : lists.observers)
      if (o && *o) (*o)();
    lock.lock();
  }
  const TurnWait wait = s.planWait(mode, mayWait, limit, result.handledAny, lists);
  lock.unlock();

  // 4. The sources that are ready.
  if (s.waitFor(wait, lists) > 0 && s.dispatchReadySources(lists)) result.handledAny = result.handledSource = true;
  return result;
}

namespace {

// Keeps the loop's mode stack right however a run method is left.
class ModeScope {
 public:
  ModeScope(RunLoopState& state, const std::string& mode) : state_(state) {
    std::lock_guard<std::mutex> lock(Lock());
    state_.modeStack.push_back(&mode);
  }
  // For a mode its run method has pushed already.
  explicit ModeScope(RunLoopState& state) : state_(state) {}
  ~ModeScope() {
    if (left_) return;
    std::lock_guard<std::mutex> lock(Lock());
    state_.modeStack.pop_back();
  }
  // Leaves the mode now, under the lock the caller holds.
  void leaveLocked() {
    state_.modeStack.pop_back();
    left_ = true;
  }

 private:
  RunLoopState& state_;
  bool left_ = false;
};

}  // namespace

RunLoop::RunResult RunLoop::runMode(const std::string& mode, double limitDate) {
  RunLoopState& s = *state_;
  double limit = DeadlineOf(limitDate);
  // One look at the loop's state before the first turn and one after each, each under one
  // hold of the lock: a run method is entered and left once per handled perform.
  bool stop;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (s.tid != CurrentTid()) {
      std::fprintf(stderr, "RunLoop::runMode called off the loop's thread\n");
      std::abort();
    }
    if (mode.empty() || mode == kCommonRunLoopModes || s.isEmpty(mode)) return RunResult::kFinished;
    s.modeStack.push_back(&mode);
    stop = s.stopRequested;
    s.stopRequested = false;
  }
  ModeScope scope(s);
  if (stop) return RunResult::kStopped;
  for (;;) {
    TurnResult turned = turn(mode, true, limit);
    bool timedOut = !turned.handledSource && Clock::monotonic() >= limit - kDueSlack;
    // The look after the turn also leaves the mode when the run ends: one hold of the lock.
    std::lock_guard<std::mutex> lock(Lock());
    stop = s.stopRequested;
    s.stopRequested = false;
    RunResult result;
    // A stop asked for during the turn ends this run, even when the turn handled a
    // source: left pending it would end the next run at once instead.
    if (stop) {
      result = RunResult::kStopped;
    } else if (turned.handledSource) {
      result = RunResult::kHandledSource;
    } else if (timedOut) {
      result = RunResult::kTimedOut;
    } else if (s.isEmpty(mode)) {
      result = RunResult::kFinished;
    } else {
      continue;
    }
    scope.leaveLocked();
    return result;
  }
}

void RunLoop::run() {
  for (;;) {
    RunResult r = runMode(DefaultMode(), kDistantFuture);
    if (r == RunResult::kStopped || r == RunResult::kFinished) return;
  }
}

void RunLoop::runUntil(double limitDate) {
  for (;;) {
    RunResult r = runMode(DefaultMode(), limitDate);
    if (r != RunResult::kHandledSource) return;
  }
}

void RunLoop::runUntilIdle(const std::string& mode) {
  checkThread("runUntilIdle");
  if (mode.empty() || mode == kCommonRunLoopModes) return;
  ModeScope scope(*state_, mode);
  while (turn(mode, false, -kInfinity).handledAny) {
  }
}

void RunLoop::advance(double dt, const std::string& mode) {
  checkThread("advance");
  runUntilIdle(mode);
  if (!Clock::isVirtual() || !(dt > 0)) return;
  double target = Clock::monotonic() + dt;
  for (;;) {
    double left = target - Clock::monotonic();
    if (left <= 0) break;
    // The last step lands exactly on the target, so a deadline of "now + dt" is met; a
    // whole number of ticks that adds up a crumb short takes the crumb with its last
    // tick rather than as a tick of its own.
    Clock::advance(left > kFrameTick + kDueSlack ? kFrameTick : left);
    runUntilIdle(mode);
  }
}

}  // namespace sdk
