// The turn trace: a record, in a file, of the main thread's busy stretches (from the end of
// one wait of the main run loop to the start of the next) and of the moments the desktop
// window painted a frame and took a touch, for measuring from outside how long a person's
// tap keeps the main thread busy and how smoothly what it starts moves
// (bench/window_taps_bench.cc reads it). Off unless started (zarvo's --turn-trace FILE).
// The file's lines and event names: sdk/uikit/turn_trace_format.h.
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
  // One event line "NAME T" at the present moment (NAME one of turn_trace_format's events);
  // nothing while the trace is off.
  static void mark(const char* name);
  // The monotonic clock's seconds, as the trace writes them.
  static double now();
};

}  // namespace sdk
