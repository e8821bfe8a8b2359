// Start-up: from the moment pellix-run is started to its boot-stage line on standard
// output, in a fresh home each time (the goal: under 100 ms on an idle machine). Beside it,
// the same measurement of /bin/echo printing one line: what starting any process costs on
// this machine at that moment (a loaded machine stretches both). Runs alternate between
// the two and the best of each is reported, in milliseconds: `boot_ms`, `echo_ms`.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"

extern char** environ;

namespace {

// Starts the program with its standard output on a pipe, reads until a line beginning
// with `prefix`, then ends it. The seconds from the start to that line, or -1 when the
// program ended without it; the line itself in *line.
double SecondsToLine(const std::vector<std::string>& command, const std::string& prefix, std::string* line) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  double seconds = -1;
  std::string pending;
  char buffer[4096];
  while (spawned == 0 && seconds < 0) {
    ssize_t n = read(fds[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    pending.append(buffer, size_t(n));
    for (size_t end; seconds < 0 && (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      if (pending.compare(0, prefix.size(), prefix) == 0) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        *line = pending.substr(0, end);
      }
    }
  }
  close(fds[0]);
  if (spawned == 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return seconds;
}

// One boot of the program in a new home; -1 when the boot line did not come or reports
// a failed stage.
double BootSeconds() {
  char home[] = "/tmp/zarvo-boot-bench-XXXXXX";
  if (!mkdtemp(home)) return -1;
  std::string line;
  double seconds = SecondsToLine({ZARVO_PELLIX_RUN, "--home", home, "--bundle", ZARVO_BUNDLE}, "BOOT STAGE:", &line);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return line.find("failed = 0,") == std::string::npos ? -1 : seconds;
}

double EchoSeconds() {
  std::string line;
  return SecondsToLine({"/bin/echo", "BOOT STAGE:"}, "BOOT STAGE:", &line);
}

void BM_BootStageLine(benchmark::State& state) {
  bool failed = false;
  auto boot = [&] { failed |= BootSeconds() < 0; };
  auto echo = [&] { failed |= EchoSeconds() < 0; };
  // Batches of one run each: a boot takes longer than the batch.
  const auto [bootSeconds, echoSeconds] = InterleavedBestSeconds(10, 0.001, boot, echo);
  for (auto _ : state) boot();
  if (failed) {
    state.SkipWithError("pellix-run did not print a boot line without a failed stage");
    return;
  }
  state.counters["boot_ms"] = bootSeconds * 1000;
  state.counters["echo_ms"] = echoSeconds * 1000;
}
BENCHMARK(BM_BootStageLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
