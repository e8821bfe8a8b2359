// The process clock. Every time read in the sdk and in the system goes through it, so
// that tests can run on virtual time: time then moves only when the test moves it.
//
// Two timelines: wall time (seconds since 1970-01-01 UTC; it can be stepped, as when the
// user changes the date) and monotonic time (seconds from an arbitrary origin; never goes
// back). Real time reads the operating system's clocks. Monotonic time is one timeline
// for the whole process, whichever clock drives it: virtual time starts where it stands
// and real time goes on from where virtual time left it, so timers armed before a switch
// come due after the time they asked for, never at once and never minutes late.
//
// The environment variable ZARVO_TEST_UPTIME (seconds) makes real monotonic time read
// that value when the process first reads its clock, as on a machine up that long: tests
// run under it to show that nothing depends on the machine's uptime.
//
// Thread-safe: any thread may read; the test thread moves virtual time. Code that sleeps
// until a time (run loops, queues) registers a waker so that moving virtual time wakes it.
#pragma once

#include <cstdint>
#include <functional>

namespace sdk {

class Clock {
 public:
  // Wall time in seconds since the Unix epoch.
  static double now();
  // Monotonic seconds; never decreases.
  static double monotonic();

  // Switches the process to virtual time starting at the given wall time (default
  // 2026-01-01T00:00:00Z); monotonic time stands where it is. Intended for tests.
  static void useVirtualTime(double wallStart = 1767225600.0);
  // Back to the operating system's clocks; monotonic time runs on from the virtual
  // time reached, or from the real one when that is later.
  static void useRealTime();
  static bool isVirtual();

  // Virtual time only (ignored on real time): moves both timelines forward by dt >= 0
  // seconds and wakes every registered waker.
  static void advance(double dt);
  // Virtual time only: steps the wall clock to t, leaving monotonic time alone.
  static void setWallTime(double t);

  // A waker is called (on the thread that moved time) after virtual time moved. Returns
  // an id for removeWaker. Wakers must not call back into addWaker/removeWaker.
  static uint64_t addWaker(std::function<void()> waker);
  static void removeWaker(uint64_t id);
};

}  // namespace sdk
