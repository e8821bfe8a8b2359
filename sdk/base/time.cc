/*
 * Converts between microseconds since 1601 and Unix seconds, and reads the process clock. Zero
 * seconds and the null time map to each other.
 */
#include "sdk/base/time.h"

#include <cmath>

#include "sdk/foundation/clock.h"

namespace base {

// Truncates toward zero, unlike FromDoubleT, which rounds down.
TimeDelta TimeDelta::FromSecondsD(double seconds) {
  return TimeDelta(static_cast<int64_t>(seconds * 1e6));
}

Time Time::Now() { return FromDoubleT(sdk::Clock::now()); }

Time Time::FromDoubleT(double dt) {
  if (dt == 0 || std::isnan(dt)) return Time();
  return UnixEpoch() + TimeDelta(static_cast<int64_t>(std::floor(dt * 1e6)));
}

Time Time::FromTimeT(time_t tt) {
  if (tt == 0) return Time();
  return UnixEpoch() + TimeDelta::FromSeconds(tt);
}

double Time::ToDoubleT() const {
  if (is_null()) return 0;
  return static_cast<double>(us_ - kTimeTToMicrosecondsOffset) / 1e6;
}

time_t Time::ToTimeT() const {
  if (is_null()) return 0;
  int64_t us = us_ - kTimeTToMicrosecondsOffset;
  int64_t s = us / 1000000;
  // For -1.5 s the division gives -1 with remainder -500000, so the result becomes -2.
  if (us % 1000000 < 0) --s;  // floor, so times before 1970 stay in their second
  return static_cast<time_t>(s);
}

Time Time::LocalMidnight() const {
  time_t seconds = ToTimeT();
  struct tm local;
  localtime_r(&seconds, &local);
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // Midnight may fall on the other side of a clock change from the time converted, so
  // localtime_r's flag cannot be reused.
  local.tm_isdst = -1;  // let mktime decide for that date
  return FromTimeT(mktime(&local));
}

TimeTicks TimeTicks::Now() {
  return TimeTicks(static_cast<int64_t>(std::floor(sdk::Clock::monotonic() * 1e6)));
}

}  // namespace base
