// Timing for the benchmarks that measure a reference implementation beside ours before
// the timed loop, to report the two as a ratio.
#pragma once

#include <time.h>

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

// The least CPU time of the calling thread per call of fn over several rounds of at least
// minSeconds each: steadier than wall-clock time on a machine that other work shares.
template <typename Fn>
double CpuSecondsPerRun(int rounds, double minSeconds, Fn fn) {
  auto cpu = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    double start = cpu();
    int runs = 0;
    double elapsed = 0;
    do {
      fn();
      ++runs;
      elapsed = cpu() - start;
    } while (elapsed < minSeconds);
    double perRun = elapsed / runs;
    if (round == 0 || perRun < best) best = perRun;
  }
  return best;
}
