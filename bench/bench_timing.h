// Timing for the benchmarks that measure a reference implementation beside ours before
// the timed loop, to report the two as a ratio.
#pragma once

#include <chrono>

// Wall-clock seconds per call of fn, calling it until at least minSeconds have passed.
template <typename Fn>
double SecondsPerRun(double minSeconds, Fn fn) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  int runs = 0;
  double elapsed = 0;
  do {
    fn();
    ++runs;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < minSeconds);
  return elapsed / runs;
}
