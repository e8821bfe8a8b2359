#include "sdk/foundation/clock.h"

#include <time.h>

#include <atomic>
#include <map>
#include <mutex>

namespace sdk {
namespace {

struct VirtualState {
  std::mutex mutex;
  std::atomic<bool> enabled{false};
  double wall = 0;
  double mono = 0;
  uint64_t nextWakerId = 1;
  std::map<uint64_t, std::function<void()>> wakers;
};

VirtualState& State() {
  static VirtualState* state = new VirtualState;  // never destroyed: read by exiting threads
  return *state;
}

double ReadClock(clockid_t id) {
  timespec ts;
  clock_gettime(id, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void Wake() {
  VirtualState& s = State();
  std::map<uint64_t, std::function<void()>> wakers;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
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
  if (!s.enabled.load(std::memory_order_acquire)) return ReadClock(CLOCK_MONOTONIC);
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.mono;
}

void Clock::useVirtualTime(double wallStart) {
  VirtualState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.wall = wallStart;
    s.mono = 1000.0;
  }
  s.enabled.store(true, std::memory_order_release);
  Wake();
}

void Clock::useRealTime() {
  State().enabled.store(false, std::memory_order_release);
  Wake();
}

bool Clock::isVirtual() { return State().enabled.load(std::memory_order_acquire); }

void Clock::advance(double dt) {
  VirtualState& s = State();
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
    s.wall = t;
  }
  Wake();
}

uint64_t Clock::addWaker(std::function<void()> waker) {
  VirtualState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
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
