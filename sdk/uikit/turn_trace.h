// The turn trace: a record, in a file, of the main thread's busy stretches (from the end of
// one wait of the main run loop to the start of the next) and of the moments the desktop
// window painted a frame and took a touch, for measuring from outside how long a person's
// tap keeps the main thread busy and how smoothly what it starts moves
// (bench/window_taps_bench.cc reads it). Off unless started (zarvo's --turn-trace FILE).
//
// One line per event, each time in seconds of the monotonic clock (CLOCK_MONOTONIC, the
// clock other processes on the machine read too, never the application's virtual clock):
//   busy START END CPU the main thread worked from START to END without waiting, for CPU
//                      seconds of processor time (less than END - START when other work
//                      took the processor meanwhile)
//   frame T            the desktop window's picture was painted at T
//   touch-down T       a finger went down (a click's press reached the application)
//   touch-up T         a finger was lifted (a click's release reached the application)
// Lines are written as they happen, so that a reader can follow the file while the
// application runs.
//
// Main thread only.
#pragma once

#include <string>

namespace sdk {

class TurnTrace {
 public:
  // Creates (or empties) the file and records the main run loop's waits from now on;
  // false, with `error` naming the file and the reason, when it cannot be written.
  static bool start(const std::string& path, std::string* error);
  // Stops recording and closes the file.
  static void stop();
  static bool isOn();
  // One event line "NAME T" at the present moment; nothing while the trace is off.
  static void mark(const char* name);
  // The monotonic clock's seconds, as the trace writes them.
  static double now();
};

}  // namespace sdk
