// Timing for the benchmarks that measure a reference implementation beside ours before
// the timed loop, to report the two as a ratio.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>

#include <algorithm>
#include <chrono>
#include <utility>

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

// The best seconds per call of a and of b, timed in alternating batches of about
// batchSeconds each over `rounds` rounds, by the clock now() reads in seconds.
template <typename Now, typename A, typename B>
std::pair<double, double> InterleavedBest(Now now, int rounds, double batchSeconds, A a, B b) {
  auto batch = [&now, batchSeconds](auto& fn, int& calls) {
    const double start = now();
    for (int i = 0; i < calls; ++i) fn();
    double elapsed = now() - start;
    double perCall = elapsed / calls;
    if (elapsed < batchSeconds / 2) calls *= 2;
    return perCall;
  };
  int callsA = 1, callsB = 1;
  double bestA = 1e30, bestB = 1e30;
  for (int r = 0; r < rounds; ++r) {
    bestA = std::min(bestA, batch(a, callsA));
    bestB = std::min(bestB, batch(b, callsB));
  }
  return {bestA, bestB};
}

// Wall-clock time: a machine busy with other work slows some batches of both, and the
// fastest batch of each is the one least disturbed.
template <typename A, typename B>
std::pair<double, double> InterleavedBestSeconds(int rounds, double batchSeconds, A a, B b) {
  auto now = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
  return InterleavedBest(now, rounds, batchSeconds, a, b);
}

// The calling thread's CPU time: the work each call does, without the time it waits for
// a lock or, on a loaded machine, for a processor.
template <typename A, typename B>
std::pair<double, double> InterleavedBestCpuSeconds(int rounds, double batchSeconds, A a, B b) {
  auto now = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  };
  return InterleavedBest(now, rounds, batchSeconds, a, b);
}

// Runs a python3 script that prints its seconds per round and answers them; -1 when python3
// is missing or the script printed no number. `arguments` go on the command line as given.
inline double PythonScriptSeconds(const char* script, size_t length, const std::string& arguments) {
  char path[] = "/tmp/zarvo_bench_python_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return -1;
  FILE* f = fdopen(fd, "w");
  fwrite(script, 1, length, f);
  fclose(f);
  std::string command = std::string("python3 ") + path + " " + arguments + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  double seconds = -1;
  if (p) {
    if (fscanf(p, "%lf", &seconds) != 1) seconds = -1;
    pclose(p);
  }
  std::remove(path);
  return seconds;
}
