// Launch: the browser started headless in a fresh home, from the start of the process to
// its end after drawing its first screen into a PNG (the launch through did-finish, with
// the runtime booted and the areas still to come served by their stand-ins), beside the
// view layer's preview program doing the same with its small interface: what launching an
// application of the view layer costs on this machine at that moment. Runs alternate
// between the two and the best of each is reported, in milliseconds (`zarvo_ms`,
// `preview_ms`) with their ratio (`ratio`; the goal: within 2).
//
// Beside plain WebKitGTK: the same launch beside a small program of ours that shows
// about:blank in a WebKit view and draws it after the same wait (plain_webkit_launch.cc),
// as `zarvo_ms`, `webkit_ms` and `ratio` (the goal: within 1.0).
//
// The first screen beside plain WebKitGTK: from the start of each program to the first
// real frame its window drew, both in a top-level window of the display, as each tells it
// on standard error (zarvo's --settle-times "drawn": its desktop window's first paint in
// which no view waits for its content, its start page; the plain view's first paint once
// about:blank is committed, plain_webkit_launch.cc --window). The best of alternate runs
// of each, with their ratio (the goal: within 0.8). Without a display it reports an error.
//
// Memory after the launch beside plain WebKitGTK: zarvo launched headless in a new home
// without a picture to draw, so that it runs until it is stopped, beside plain WebKitGTK
// showing about:blank (plain_webkit_page_load.cc) told to draw its picture no sooner than
// kMemoryHold after its start. Every kMemoryLook the proportional set sizes of each one's
// processes (it and every process below it) are summed, all of them (`pss`) and their
// anonymous memory (`anon`); the figure is the first reading once a web process runs below
// the program and the anonymous sum has stayed within kMemorySettled of where it was
// kMemoryQuiet before: what the launch keeps once both sides' web processes have grown and
// the work each does at idle is done (read as either program told its settle times, a web
// process still starting on a busy machine was missed). Each is then stopped. The median
// of alternate runs, with the ratios (the goal: within 1.2).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "bench/process_tree.h"

namespace {

// Seconds from the start of `program` (headless, a screenshot, a new home) to its exit;
// -1 when it failed or drew nothing.
double LaunchSeconds(const char* program) {
  char home[] = "/tmp/zarvo-launch-bench-XXXXXX";
  if (!mkdtemp(home)) return -1;
  const std::string shot = std::string(home) + "/screen.png";
  const auto start = std::chrono::steady_clock::now();
  const pid_t child =
      SpawnSilently({program, "--home", std::string(home) + "/home", "--headless", "--screenshot", shot});
  int status = -1;
  bool ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::error_code ec;
  ran = ran && std::filesystem::file_size(shot, ec) > 0 && !ec;
  std::filesystem::remove_all(home, ec);
  return ran ? seconds : -1;
}

// Seconds from the start of the program (headless, a screenshot, a new home, the command
// given the home and the picture's path) to the first drawn frame it tells on standard
// error, as the monotonic seconds following `marker` on a line; -1 when it failed or told
// none.
double FirstFrameSeconds(const std::function<std::vector<std::string>(const std::string& home)>& command,
                         const char* marker) {
  char home[] = "/tmp/zarvo-launch-bench-XXXXXX";
  if (!mkdtemp(home)) return -1;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const double start = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  const pid_t child = SpawnWithErrorsTo(command(home), pipeFds[1]);
  close(pipeFds[1]);
  double drawn = -1;
  if (FILE* errors = fdopen(pipeFds[0], "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, errors)) {
      const char* at = std::strstr(line, marker);
      double seconds = 0;
      if (drawn < 0 && at && std::sscanf(at + std::strlen(marker), "%lf", &seconds) == 1) drawn = seconds;
    }
    std::fclose(errors);
  } else {
    close(pipeFds[0]);
  }
  int status = -1;
  const bool ran = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return ran && drawn > 0 ? drawn - start : -1;
}

void BM_FirstFrameBesideWebKit(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("no display: both windows need one (run under xvfb-run)");
    return;
  }
  // zarvo in its desktop window, the launch otherwise as the headless one.
  auto zarvo = [](const std::string& home) {
    return std::vector<std::string>{ZARVO_PROGRAM, "--home", home + "/home", "--settle-times", "--screenshot",
                                    home + "/screen.png"};
  };
  auto webkit = [](const std::string& home) {
    return std::vector<std::string>{ZARVO_PLAIN_WEBKIT, "--window", "--screenshot", home + "/screen.png"};
  };
  double zarvoBest = -1, webkitBest = -1;
  bool failed = false;
  auto keep = [&failed](double seconds, double* best) {
    failed |= seconds < 0;
    if (seconds >= 0 && (*best < 0 || seconds < *best)) *best = seconds;
  };
  for (auto _ : state) {
    for (int round = 0; round < 10; ++round) {
      keep(FirstFrameSeconds(zarvo, " drawn "), &zarvoBest);
      keep(FirstFrameSeconds(webkit, "plain_webkit_launch: drawn "), &webkitBest);
    }
  }
  if (failed) {
    state.SkipWithError("a program did not launch and tell its first drawn frame");
    return;
  }
  state.counters["zarvo_ms"] = zarvoBest * 1000;
  state.counters["webkit_ms"] = webkitBest * 1000;
  state.counters["ratio"] = zarvoBest / webkitBest;
}
BENCHMARK(BM_FirstFrameBesideWebKit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// How the memory after the launch is read (see the top of the file).
constexpr double kMemoryHold = 30;
constexpr double kMemoryLook = 0.25;
constexpr double kMemoryQuiet = 2;
constexpr double kMemorySettled = 0.01;  // of the sum

double MonotonicNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The program's processes once a web process runs among them and their memory has settled
// (its command given the home), after which the program is stopped; false when it failed,
// ended, or did not settle within kMemoryHold.
bool TreeAfterLaunch(const std::function<std::vector<std::string>(const std::string& home)>& command,
                     ProcessTree* tree) {
  char home[] = "/tmp/zarvo-launch-bench-XXXXXX";
  if (!mkdtemp(home)) return false;
  const pid_t child = SpawnSilently(command(home));
  bool settled = false;
  // The readings of the quiet stretch so far, with when each was taken.
  std::vector<std::pair<double, ProcessTree>> quiet;
  const double deadline = MonotonicNow() + kMemoryHold;
  while (child > 0 && !settled && MonotonicNow() < deadline && waitpid(child, nullptr, WNOHANG) == 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kMemoryLook));
    const ProcessTree now = ReadProcessTree(child);
    if (now.webProcesses == 0) {
      quiet.clear();
      continue;
    }
    // Its own memory: the proportional set size of the libraries moves with every other
    // process on the machine that maps them too.
    if (!quiet.empty() && std::abs(now.pssAnonMiB - quiet.front().second.pssAnonMiB) > kMemorySettled * now.pssAnonMiB)
      quiet.clear();
    quiet.emplace_back(MonotonicNow(), now);
    if (quiet.back().first - quiet.front().first >= kMemoryQuiet) {
      *tree = now;
      settled = true;
    }
  }
  int status = -1;
  if (child > 0 && waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGTERM);
    waitpid(child, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return settled;
}

double MedianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_MemoryAfterLaunchBesideWebKit(benchmark::State& state) {
  const std::string hold = std::to_string(int(kMemoryHold));
  auto zarvo = [](const std::string& home) {
    return std::vector<std::string>{ZARVO_PROGRAM, "--home", home + "/home", "--headless"};
  };
  auto webkit = [&hold](const std::string& home) {
    return std::vector<std::string>{ZARVO_PLAIN_WEBKIT_PAGE_LOAD, "--after", hold, "--screenshot", home + "/screen.png",
                                    "about:blank"};
  };
  std::vector<double> zarvoPss, webkitPss, zarvoAnon, webkitAnon;
  bool failed = false;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      ProcessTree ours, theirs;
      failed |= !TreeAfterLaunch(zarvo, &ours);
      failed |= !TreeAfterLaunch(webkit, &theirs);
      zarvoPss.push_back(ours.pssMiB);
      webkitPss.push_back(theirs.pssMiB);
      zarvoAnon.push_back(ours.pssAnonMiB);
      webkitAnon.push_back(theirs.pssAnonMiB);
    }
  }
  if (failed) {
    state.SkipWithError("a program did not launch, or its memory did not settle with a web process running");
    return;
  }
  const double pss = MedianOf(zarvoPss), webkitPssMiB = MedianOf(webkitPss);
  const double anon = MedianOf(zarvoAnon), webkitAnonMiB = MedianOf(webkitAnon);
  state.counters["zarvo_pss_mib"] = pss;
  state.counters["webkit_pss_mib"] = webkitPssMiB;
  state.counters["pss_ratio"] = webkitPssMiB > 0 ? pss / webkitPssMiB : 0;
  state.counters["zarvo_anon_mib"] = anon;
  state.counters["webkit_anon_mib"] = webkitAnonMiB;
  state.counters["anon_ratio"] = webkitAnonMiB > 0 ? anon / webkitAnonMiB : 0;
}
BENCHMARK(BM_MemoryAfterLaunchBesideWebKit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LaunchToFirstScreen(benchmark::State& state) {
  bool failed = false;
  auto zarvo = [&] { failed |= LaunchSeconds(ZARVO_PROGRAM) < 0; };
  auto preview = [&] { failed |= LaunchSeconds(ZARVO_PREVIEW) < 0; };
  // Batches of one run each: a launch takes longer than the batch.
  const auto [zarvoSeconds, previewSeconds] = InterleavedBestSeconds(10, 0.001, zarvo, preview);
  for (auto _ : state) zarvo();
  if (failed) {
    state.SkipWithError("a program did not launch and draw its screen");
    return;
  }
  state.counters["zarvo_ms"] = zarvoSeconds * 1000;
  state.counters["preview_ms"] = previewSeconds * 1000;
  state.counters["ratio"] = zarvoSeconds / previewSeconds;
}
BENCHMARK(BM_LaunchToFirstScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LaunchBesideWebKit(benchmark::State& state) {
  bool failed = false;
  auto zarvo = [&] { failed |= LaunchSeconds(ZARVO_PROGRAM) < 0; };
  auto webkit = [&] { failed |= LaunchSeconds(ZARVO_PLAIN_WEBKIT) < 0; };
  const auto [zarvoSeconds, webkitSeconds] = InterleavedBestSeconds(10, 0.001, zarvo, webkit);
  for (auto _ : state) zarvo();
  if (failed) {
    state.SkipWithError("a program did not launch and draw its screen");
    return;
  }
  state.counters["zarvo_ms"] = zarvoSeconds * 1000;
  state.counters["webkit_ms"] = webkitSeconds * 1000;
  state.counters["ratio"] = zarvoSeconds / webkitSeconds;
}
BENCHMARK(BM_LaunchBesideWebKit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
