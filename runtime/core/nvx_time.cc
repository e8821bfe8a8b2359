#include "runtime/core/nvx_time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/core/nvx_status.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/locale.h"

namespace {

// The time since the first call is kept in whole microseconds, so that the count steps by
// exact milliseconds.
struct TickState {
  std::mutex mutex;
  bool started = false;
  double reference = 0;  // monotonic time at the first call, in seconds
  int64_t last = 0;      // the microseconds given out last
};

TickState& Ticks() {
  static TickState* state = new TickState;  // never destroyed: read by exiting threads
  return *state;
}

struct ZoneName {
  std::mutex mutex;
  char text[128] = "";
};

ZoneName& Zone() {
  static ZoneName* zone = new ZoneName;
  return *zone;
}

}  // namespace

uint32_t NvxTime_getTickCount(void) {
  TickState& s = Ticks();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Monotonic, not the date: due times lie in the future of this count, and a date set
  // forward by more than half its range would leave every armed timer unreachable. Read
  // under the lock, so that a caller never sees a count below one given out before.
  // The time since the first call is rounded, not the clock's reading: a reading half a
  // microsecond off a whole one could round either way from one call to the next as the
  // clock's binary fractions add up, and a count that started on a whole millisecond
  // would then step one short.
  double now = sdk::Clock::monotonic();
  if (!s.started) {
    s.started = true;
    s.reference = now;
  }
  int64_t t = std::max<int64_t>(std::llround((now - s.reference) * 1e6), s.last);
  s.last = t;
  return uint32_t(uint64_t(t / 1000));  // modulo 2^32
}

bool NvxTime_isDue(uint32_t now, uint32_t due) {
  if (due == NVX_TIME_NEVER) return false;
  return int32_t(now - due) >= 0;
}

uint32_t NvxTime_msUntil(uint32_t now, uint32_t due) {
  if (due == NVX_TIME_NEVER) return NVX_TIME_NEVER;
  return NvxTime_isDue(now, due) ? 0 : due - now;
}

int32_t NvxTime_getTimeZoneOffset(void) { return sdk::TimeZone::secondsFromGMT(sdk::Clock::now()); }

int64_t NvxTime_getUnixTime(void) { return int64_t(std::floor(sdk::Clock::now())); }

int64_t NvxTime_getCurrentTimeMillis(void) { return int64_t(std::floor(sdk::Clock::now() * 1000.0)); }

int NvxTime_getTimeZoneName(const char** text, int* owned) {
  if (!text || !owned) return NVX_INVALID_ARGUMENT;
  sdk::TimeZone::resetSystemTimeZone();
  std::string name = sdk::TimeZone::systemTimeZoneName();
  ZoneName& zone = Zone();
  std::lock_guard<std::mutex> lock(zone.mutex);
  // Zone names are short ("America/Argentina/ComodRivadavia" is among the longest).
  size_t n = std::min(name.size(), sizeof(zone.text) - 1);
  memcpy(zone.text, name.data(), n);
  zone.text[n] = 0;
  *text = zone.text;
  *owned = 0;
  return NVX_OK;
}
