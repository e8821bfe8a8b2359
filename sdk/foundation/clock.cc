/*
 * Serves wall and monotonic time either from the system clocks or from two numbers that callers
 * move by hand. One process-wide state holds the mode flag, the virtual times and the registered
 * wakers. Readers check the atomic flag first, so real time needs no lock, while virtual times are
 * read and written under the mutex. Changes of mode or virtual time release the mutex and then run
 * the wakers.
 */
#include "sdk/foundation/clock.h"

#include <time.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace sdk {
namespace {

double ReadClock(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The uptime the tests ask real monotonic time to start from, or a negative value.
double TestUptime() {
  const char* text = std::getenv("ZARVO_TEST_UPTIME");
  if (!text || !*text) return -1;
  char* end = nullptr;
  double seconds = std::strtod(text, &end);
  // Trailing characters reject the whole value, so "12x" gives -1; so does NaN, which fails the
  // comparison.
  return *end == 0 && seconds >= 0 ? seconds : -1;
}

struct VirtualState {
  VirtualState() {
    double uptime = TestUptime();
    // With an uptime of 5 and a system reading of 1000 the offset is -995, so monotonic time
    // starts at 5.
    if (uptime >= 0) monoOffset = uptime - ReadClock(CLOCK_MONOTONIC);
  }

  std::mutex mutex;
  std::atomic<bool> enabled{false};
  // Added to the system's monotonic clock on real time; grows when real time takes over
  // from a virtual time that had run ahead of it.
  std::atomic<double> monoOffset{0};
  double wall = 0;
  double mono = 0;
  uint64_t nextWakerId = 1;
  std::map<uint64_t, std::function<void()>> wakers;
};

VirtualState& State() {
  static VirtualState* state = new VirtualState;  // never destroyed: read by exiting threads
  return *state;
}

double RealMonotonic(const VirtualState& s) {
  return ReadClock(CLOCK_MONOTONIC) + s.monoOffset.load(std::memory_order_acquire);
}

void Wake() {
  VirtualState& s = State();
  std::map<uint64_t, std::function<void()>> wakers;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Wakers run from a copy with the mutex released, because one that reads the clock or adds or
    // removes a waker would otherwise deadlock on it.
    wakers = s.wakers;
  }
  for (auto& [id, waker] : wakers) waker();
}

}  // namespace

double Clock::now() {
  VirtualState& s = State();
  if (!s.enabled.load(std::memory_order_acquire)) return ReadClock(CLOCK_REALTIME);
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.wall;
}

double Clock::monotonic() {
  VirtualState& s = State();
  if (!s.enabled.load(std::memory_order_acquire)) return RealMonotonic(s);
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.mono;
}

void Clock::useVirtualTime(double wallStart) {
  VirtualState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wall = wallStart;
    // Again on virtual time: monotonic time stays where the test has moved it.
    if (!s.enabled.load(std::memory_order_acquire)) s.mono = RealMonotonic(s);
    s.enabled.store(true, std::memory_order_release);
  }
  Wake();
}

void Clock::useRealTime() {
  VirtualState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.enabled.load(std::memory_order_acquire)) {
      // Keeps monotonic time from stepping back: with virtual time at 150 and real at 100, the
      // offset grows by 50 and readings go on from 150.
      double ahead = s.mono - RealMonotonic(s);
      if (ahead > 0) s.monoOffset.store(s.monoOffset.load(std::memory_order_acquire) + ahead, std::memory_order_release);
      s.enabled.store(false, std::memory_order_release);
    }
  }
  Wake();
}

bool Clock::isVirtual() { return State().enabled.load(std::memory_order_acquire); }

void Clock::advance(double dt) {
  VirtualState& s = State();
  // Written as !(dt > 0) so that NaN is refused along with zero and negative steps.
  if (!s.enabled.load(std::memory_order_acquire) || !(dt > 0)) return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wall += dt;
    s.mono += dt;
  }
  Wake();
}

void Clock::setWallTime(double t) {
  VirtualState& s = State();
  if (!s.enabled.load(std::memory_order_acquire)) return;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Only wall time moves, in either direction; monotonic time is left alone.
    s.wall = t;
  }
  Wake();
}

uint64_t Clock::addWaker(std::function<void()> waker) {
  VirtualState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Ids start at 1 and are not reused, so 0 never names a waker.
  uint64_t id = s.nextWakerId++;
  s.wakers.emplace(id, std::move(waker));
  return id;
}

void Clock::removeWaker(uint64_t id) {
  VirtualState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.wakers.erase(id);
}

}  // namespace sdk
