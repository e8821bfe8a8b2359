// The turn trace's file (sdk/uikit/turn_trace.h writes it, the window benchmarks read it
// through bench/window_session.h): text, one event a line, each time in seconds of the
// monotonic clock (CLOCK_MONOTONIC, the clock other processes on the machine read too,
// never the application's virtual clock), written "%.6f":
//   busy START END CPU the main thread worked from START to END without waiting, for CPU
//                      seconds of processor time (less than END - START when other work
//                      took the processor meanwhile)
//   frame T            the desktop window's picture was painted at T
//   touch-down T       a finger went down (a click's press reached the application)
//   touch-up T         a finger was lifted (a click's release reached the application)
// Lines are written whole, as they happen, so that a reader can follow the file while the
// application runs; a last line without its newline is still being written.
#pragma once

namespace turn_trace_format {

constexpr char kBusy[] = "busy";
constexpr char kFrame[] = "frame";
constexpr char kTouchDown[] = "touch-down";
constexpr char kTouchUp[] = "touch-up";

}  // namespace turn_trace_format
