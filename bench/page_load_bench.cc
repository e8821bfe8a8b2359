// Page load in the Normal mode: zarvo, headless in a fresh home set to the Normal mode,
// opening a real documentation page (page_load_pages/, served by the loopback HTTP test
// server) in its foreground tab as if typed (--open), beside plain WebKitGTK loading the
// same URL in a small program of ours (plain_webkit_page_load.cc). (A page handed over by
// another application would open in a new tab, whose card takes its 0.8 s arrival
// whatever the load: a transition, not a page load.) Each program is timed from
// its start, by its own report (--settle-times; the reference prints the same line):
//   - loaded: when the page's load ended (the web engine told of it);
//   - settled: the first of the checks, once a frame, from which the screen stayed quiet
//     for half a second: no page loading or ended since the check before, no web view
//     drawn since then (in both, WebKit's view drawing the page in its offscreen window),
//     and, in zarvo, no view of the screen waiting for its content (a web view waiting for
//     the page's new picture) and no animation running.
// Each program is measured from its start and from the end of its launch (`_page`: the
// load itself; both ask for the page once their launch is through). When a program tells
// its times, before it draws its picture and ends, its
// processes (it and every process below it) are read from /proc: their CPU time so far
// and their memory (the sum of their proportional set sizes), and the web-content
// processes (WebKitWebProcess) among them are counted.
// The two programs alternate, page by page, and each figure is the median over all runs
// (`*_ratio`: zarvo's over the reference's). The headline is load to loaded (`_page`
// loaded: the time the benchmark reports is zarvo's, `loaded_page_ratio` the ratio);
// settled stands beside it and is no page-load figure of its own: it counts the fades
// zarvo's screen is designed to make after a load (the progress bar's, the address
// field's), which the plain view has none of. Without a display it reports an error.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_spawn.h"
#include "bench/process_tree.h"

namespace {

// The pages served, below page_load_pages/.
const char* const kPages[] = {"ninja/manual.html", "base-passwd/users-and-groups.html", "zlib/zlib_how.html",
                              "valgrind/ms-manual.html", "liblqr/energy.html"};
constexpr int kRoundsPerPage = 3;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// A program's start with its standard error read through a pipe; -1 when it could not
// be started.
pid_t SpawnReadingErrors(std::vector<std::string> command, int* errors) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const pid_t child = SpawnWithErrorsTo(std::move(command), pipeFds[1]);
  close(pipeFds[1]);
  if (child < 0) {
    close(pipeFds[0]);
    return -1;
  }
  *errors = pipeFds[0];
  return child;
}

// The loopback HTTP test server serving page_load_pages/ under /pages/, until this goes.
class PageServer {
 public:
  PageServer() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> command = {"/usr/bin/python3", ZARVO_SOURCE_DIR "/sdk/network/testing/http_test_server.py",
                                        "--http-only", "--pages", ZARVO_SOURCE_DIR "/bench/page_load_pages"};
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    FILE* ports = fdopen(out[0], "r");
    char line[256] = {};
    if (pid_ > 0 && ports && std::fgets(line, sizeof line, ports)) {
      if (const char* http = std::strstr(line, "\"http\":")) port_ = std::atoi(http + 7);
    }
    if (ports) std::fclose(ports);
  }
  ~PageServer() {
    if (input_ >= 0) close(input_);  // the server ends when its input closes
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  bool ok() const { return port_ > 0; }
  std::string url(const std::string& page) const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/pages/" + page;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

struct Sample {
  double loaded = 0, settled = 0;          // seconds from the program's start
  double loadedPage = 0, settledPage = 0;  // seconds from the end of its launch
  ProcessTree tree;
};

// Runs the command, which tells its times with a "settle-times:" line on standard error
// and then draws its picture and ends; false when it failed or told nothing.
bool RunOnce(std::vector<std::string> command, const std::string& shot, Sample* sample) {
  int errors = -1;
  const double start = Now();
  const pid_t child = SpawnReadingErrors(std::move(command), &errors);
  if (child < 0) return false;
  FILE* in = fdopen(errors, "r");
  bool told = false;
  char line[4096];
  while (in && std::fgets(line, sizeof line, in)) {
    const char* times = std::strstr(line, "settle-times:");
    double launched = 0, loaded = 0, settled = 0;
    if (told || !times ||
        std::sscanf(times, "settle-times: launched %lf loaded %lf settled %lf", &launched, &loaded, &settled) != 3)
      continue;
    sample->tree = ReadProcessTree(child);
    sample->loaded = loaded - start;
    sample->settled = settled - start;
    sample->loadedPage = loaded - launched;
    sample->settledPage = settled - launched;
    told = true;
  }
  if (in) std::fclose(in);
  int status = -1;
  const bool ended = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::error_code ec;
  return told && ended && std::filesystem::file_size(shot, ec) > 0 && !ec;
}

// zarvo in a fresh home set to the Normal mode, opening the URL in its foreground tab.
bool RunZarvo(const std::string& url, Sample* sample) {
  char folder[] = "/tmp/zarvo-page-load-bench-XXXXXX";
  if (!mkdtemp(folder)) return false;
  const std::string home = std::string(folder) + "/home", shot = std::string(folder) + "/screen.png";
  int status = -1;
  const pid_t mode = SpawnSilently({"/usr/bin/python3", ZARVO_SOURCE_DIR "/app/zarvo/testing/set_browsing_mode.py", home, "1"});
  bool ran = mode > 0 && waitpid(mode, &status, 0) == mode && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ran = ran &&
        RunOnce({ZARVO_PROGRAM, "--home", home, "--headless", "--settle-times", "--screenshot", shot, "--open", url},
                shot, sample);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return ran;
}

bool RunPlainWebKit(const std::string& url, Sample* sample) {
  char folder[] = "/tmp/zarvo-page-load-bench-XXXXXX";
  if (!mkdtemp(folder)) return false;
  const std::string shot = std::string(folder) + "/screen.png";
  const bool ran = RunOnce({ZARVO_PLAIN_WEBKIT, "--screenshot", shot, url}, shot, sample);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return ran;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_NormalModePageLoad(benchmark::State& state) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    state.SkipWithError("no display: WebKit needs one (run under xvfb-run)");
    return;
  }
  PageServer server;
  if (!server.ok()) {
    state.SkipWithError("the loopback HTTP test server did not start");
    return;
  }
  std::vector<Sample> zarvo, webkit;
  bool failed = false;
  for (auto _ : state) {
    for (const char* page : kPages) {
      for (int round = 0; round < kRoundsPerPage; ++round) {
        Sample ours, theirs;
        failed |= !RunZarvo(server.url(page), &ours);
        failed |= !RunPlainWebKit(server.url(page), &theirs);
        zarvo.push_back(ours);
        webkit.push_back(theirs);
      }
    }
    // The headline: zarvo's load to loaded.
    std::vector<double> loads;
    for (const Sample& s : zarvo) loads.push_back(s.loadedPage);
    state.SetIterationTime(Median(loads));
  }
  if (failed) {
    state.SkipWithError("a program did not load the page, tell its times and draw its screen");
    return;
  }
  auto median = [](const std::vector<Sample>& samples, auto field) {
    std::vector<double> values;
    for (const Sample& s : samples) values.push_back(field(s));
    return Median(values);
  };
  struct Figure {
    const char* name;
    double scale;
    double (*field)(const Sample&);
  };
  const Figure figures[] = {
      {"loaded_ms", 1000, [](const Sample& s) { return s.loaded; }},
      {"settled_ms", 1000, [](const Sample& s) { return s.settled; }},
      {"loaded_page_ms", 1000, [](const Sample& s) { return s.loadedPage; }},
      {"settled_page_ms", 1000, [](const Sample& s) { return s.settledPage; }},
      {"cpu_ms", 1000, [](const Sample& s) { return s.tree.cpuSeconds; }},
      {"pss_mib", 1, [](const Sample& s) { return s.tree.pssMiB; }},
  };
  for (const Figure& f : figures) {
    const double ours = median(zarvo, f.field), theirs = median(webkit, f.field);
    const std::string stem = std::string(f.name).substr(0, std::string(f.name).rfind('_'));
    state.counters[std::string("zarvo_") + f.name] = ours * f.scale;
    state.counters[std::string("webkit_") + f.name] = theirs * f.scale;
    state.counters[stem + "_ratio"] = theirs > 0 ? ours / theirs : 0;
  }
  state.counters["zarvo_web_processes"] = median(zarvo, [](const Sample& s) { return double(s.tree.webProcesses); });
  state.counters["webkit_web_processes"] = median(webkit, [](const Sample& s) { return double(s.tree.webProcesses); });
}
BENCHMARK(BM_NormalModePageLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
