// Time as the runtime sees it: a 32-bit millisecond tick count for due times, the Unix
// time, and the system time zone's name. Every read goes through the process clock
// (sdk/foundation/clock.h), so tests move runtime time with the virtual clock.
//
// Thread-safe: any thread may call these functions.
#pragma once

#include <cstdint>

// A tick-count due time that never comes.
constexpr uint32_t NVX_TIME_NEVER = 0xFFFFFFFFu;

// Milliseconds since the first call, from the monotonic clock: setting the date forward
// or back leaves it alone, and it never goes back. It wraps to 0 after about 49.7 days of
// running, so due times are compared with NvxTime_isDue, never with < or >.
uint32_t NvxTime_getTickCount(void);

// Whether `due` has come at tick count `now`: wrap-safe as long as the two lie less than
// 2^31 ms (about 24.8 days) apart. NVX_TIME_NEVER never comes.
bool NvxTime_isDue(uint32_t now, uint32_t due);

// Milliseconds from `now` until `due`, 0 when it has come; NVX_TIME_NEVER for "never".
uint32_t NvxTime_msUntil(uint32_t now, uint32_t due);

// Whole seconds since 1970-01-01 UTC.
int64_t NvxTime_getUnixTime(void);

// Milliseconds since 1970-01-01 UTC, from the platform's date.
int64_t NvxTime_getCurrentTimeMillis(void);

// The local time's offset from UTC in seconds now, daylight saving included.
int32_t NvxTime_getTimeZoneOffset(void);

// The system time zone's name ("Europe/Oslo"), re-read from the system on every call.
// Not owned: *owned is set to 0 and the text stays valid until the next call. Returns 0,
// or 4 when an out-pointer is null.
int NvxTime_getTimeZoneName(const char** text, int* owned);
