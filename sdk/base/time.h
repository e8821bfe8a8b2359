// Time values of the base library. Every reading goes through the process clock
// (sdk/foundation/clock.h), so a test that runs on virtual time moves them too.
//
// Time: a point in wall-clock time, microseconds since 1601-01-01 00:00:00 UTC (so that
// the null time, internal value 0, is distinct from the Unix epoch). TimeDelta: a signed
// span in microseconds. TimeTicks: monotonic time for delays and timers. Plain values,
// usable from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>

namespace base {

class TimeDelta {
 public:
  constexpr TimeDelta() : delta_(0) {}

  static constexpr TimeDelta FromDays(int64_t days) { return TimeDelta(days * 86400000000LL); }
  static constexpr TimeDelta FromHours(int64_t hours) { return TimeDelta(hours * 3600000000LL); }
  static constexpr TimeDelta FromMinutes(int64_t m) { return TimeDelta(m * 60000000LL); }
  static constexpr TimeDelta FromSeconds(int64_t s) { return TimeDelta(s * 1000000LL); }
  static constexpr TimeDelta FromMilliseconds(int64_t ms) { return TimeDelta(ms * 1000LL); }
  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  static TimeDelta FromSecondsD(double seconds);
  static constexpr TimeDelta FromInternalValue(int64_t delta) { return TimeDelta(delta); }

  constexpr int64_t ToInternalValue() const { return delta_; }
  // Whole units, truncated toward zero.
  constexpr int InDays() const { return static_cast<int>(delta_ / 86400000000LL); }
  constexpr int InHours() const { return static_cast<int>(delta_ / 3600000000LL); }
  constexpr int InMinutes() const { return static_cast<int>(delta_ / 60000000LL); }
  constexpr int64_t InSeconds() const { return delta_ / 1000000LL; }
  constexpr int64_t InMilliseconds() const { return delta_ / 1000LL; }
  constexpr int64_t InMicroseconds() const { return delta_; }
  constexpr double InSecondsF() const { return static_cast<double>(delta_) / 1e6; }
  constexpr double InMillisecondsF() const { return static_cast<double>(delta_) / 1e3; }

  constexpr TimeDelta operator+(TimeDelta o) const { return TimeDelta(delta_ + o.delta_); }
  constexpr TimeDelta operator-(TimeDelta o) const { return TimeDelta(delta_ - o.delta_); }
  constexpr TimeDelta operator-() const { return TimeDelta(-delta_); }
  constexpr TimeDelta operator*(int64_t k) const { return TimeDelta(delta_ * k); }
  constexpr TimeDelta operator/(int64_t k) const { return TimeDelta(delta_ / k); }
  constexpr int64_t operator/(TimeDelta o) const { return delta_ / o.delta_; }
  TimeDelta& operator+=(TimeDelta o) { delta_ += o.delta_; return *this; }
  TimeDelta& operator-=(TimeDelta o) { delta_ -= o.delta_; return *this; }
  constexpr auto operator<=>(const TimeDelta&) const = default;

 private:
  friend class Time;
  friend class TimeTicks;
  explicit constexpr TimeDelta(int64_t us) : delta_(us) {}
  int64_t delta_;
};

class Time {
 public:
  // Microseconds from 1601-01-01 to 1970-01-01.
  static constexpr int64_t kTimeTToMicrosecondsOffset = 11644473600000000LL;

  constexpr Time() : us_(0) {}

  static Time Now();
  static constexpr Time UnixEpoch() { return Time(kTimeTToMicrosecondsOffset); }
  static constexpr Time FromInternalValue(int64_t us) { return Time(us); }
  // Seconds since the Unix epoch; 0 gives the null time, as in the base library.
  static Time FromDoubleT(double dt);
  static Time FromTimeT(time_t tt);
  // Milliseconds since the Unix epoch.
  static Time FromJavaTime(int64_t ms) { return UnixEpoch() + TimeDelta::FromMilliseconds(ms); }

  constexpr bool is_null() const { return us_ == 0; }
  constexpr int64_t ToInternalValue() const { return us_; }
  double ToDoubleT() const;
  time_t ToTimeT() const;
  int64_t ToJavaTime() const { return (*this - UnixEpoch()).InMilliseconds(); }

  // Midnight at the start of this time's day in the local time zone.
  Time LocalMidnight() const;

  constexpr Time operator+(TimeDelta d) const { return Time(us_ + d.delta_); }
  constexpr Time operator-(TimeDelta d) const { return Time(us_ - d.delta_); }
  constexpr TimeDelta operator-(Time o) const { return TimeDelta(us_ - o.us_); }
  Time& operator+=(TimeDelta d) { us_ += d.delta_; return *this; }
  Time& operator-=(TimeDelta d) { us_ -= d.delta_; return *this; }
  constexpr auto operator<=>(const Time&) const = default;

 private:
  explicit constexpr Time(int64_t us) : us_(us) {}
  int64_t us_;
};

class TimeTicks {
 public:
  constexpr TimeTicks() : us_(0) {}
  static TimeTicks Now();
  static constexpr TimeTicks FromInternalValue(int64_t us) { return TimeTicks(us); }

  constexpr bool is_null() const { return us_ == 0; }
  constexpr int64_t ToInternalValue() const { return us_; }

  constexpr TimeTicks operator+(TimeDelta d) const { return TimeTicks(us_ + d.delta_); }
  constexpr TimeTicks operator-(TimeDelta d) const { return TimeTicks(us_ - d.delta_); }
  constexpr TimeDelta operator-(TimeTicks o) const { return TimeDelta(us_ - o.us_); }
  constexpr auto operator<=>(const TimeTicks&) const = default;

 private:
  explicit constexpr TimeTicks(int64_t us) : us_(us) {}
  int64_t us_;
};

}  // namespace base
