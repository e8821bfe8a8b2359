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
// as `zarvo_ms`, `webkit_ms` and `ratio` (the goal: within 1.2).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"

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
