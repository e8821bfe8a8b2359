#include "runtime/core/nvx_time.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/core/nvx_status.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/locale.h"

namespace {

// Wall-clock seconds since the platform's reference date, 2001-01-01 UTC.
constexpr double kReferenceDateOffset = 978307200.0;

// Kept in whole microseconds: with seconds in doubles, "last + 1 ms" can truncate back
// to the last millisecond value and the count would stall instead of stepping on.
struct TickState {
  std::mutex mutex;
  bool started = false;
  int64_t reference = 0;  // wall time at the start of the current epoch
  int64_t last = 0;       // the count given out last
  int64_t offset = 0;     // the count already reached when the current epoch began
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
  // Read under the lock: a time read before another caller's later one would look like
  // the clock going back and start a needless epoch that pushes the count ahead.
  int64_t now = std::llround((sdk::Clock::now() - kReferenceDateOffset) * 1e6);
  if (!s.started) {
    s.started = true;
    s.reference = now;
  }
  int64_t t = now - s.reference + s.offset;
  if (t < s.last) {
    // The wall clock went back: start a new epoch 1 ms above the last value given out.
    t = s.last + 1000;
    s.offset = t;
    s.reference = now;
  }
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
