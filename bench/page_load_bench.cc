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
//
// BM_NormalModeTypedPageLoad is the page a person asks for once the program has launched:
// each program in its desktop window on an X server of the benchmark's own (Xvfb), a few
// seconds after its window showed and, for zarvo, its main thread came to rest (its turn
// trace), gets the address typed by the X server's test extension (xdotool) into its
// address field (zarvo's title bar; the reference's entry above its view), then Return.
// typed_loaded_ms is from the moment the benchmark sends Return to the page's load's end,
// as each program tells it; typed_loaded_ratio is zarvo's median over the reference's.
// The reference runs twice: as it is, starting its web process for the typed page, and
// warmed (webkit_warm_, typed_loaded_warm_ratio), its web process started at its launch
// as zarvo starts its own once its first screen is drawn: what the load itself costs each.
// Both programs are given the same picture time (--after), past the hand-over. Skips when
// Xvfb or xdotool is missing. Measure pinned to two cores, as a phone's budget is judged,
// with a display for the headless runs:
//   taskset -c 0,1 tools/with-display/with_display.py build/main/bench/page_load_bench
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
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_spawn.h"
#include "bench/process_tree.h"
#include "bench/window_session.h"

namespace {

// The pages served, below page_load_pages/.
const char* const kPages[] = {"ninja/manual.html", "base-passwd/users-and-groups.html", "zlib/zlib_how.html",
                              "valgrind/ms-manual.html", "liblqr/energy.html"};
constexpr int kRoundsPerPage = 3;

double Now() { return WindowSessionNow(); }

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

// The times of a "settle-times:" line, in the monotonic clock's seconds; false for any
// other line.
bool ParseSettleTimes(const char* line, double* launched, double* loaded, double* settled) {
  const char* times = std::strstr(line, "settle-times:");
  return times &&
         std::sscanf(times, "settle-times: launched %lf loaded %lf settled %lf", launched, loaded, settled) == 3;
}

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
    double launched = 0, loaded = 0, settled = 0;
    if (told || !ParseSettleTimes(line, &launched, &loaded, &settled)) continue;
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

// A fresh home set to the Normal mode; false when it could not be set.
bool NormalModeHome(const std::string& home) {
  int status = -1;
  const pid_t mode =
      SpawnSilently({"/usr/bin/python3", ZARVO_SOURCE_DIR "/app/zarvo/testing/set_browsing_mode.py", home, "1"});
  return mode > 0 && waitpid(mode, &status, 0) == mode && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh folder of one run's files, removed with them when this goes; no path when it
// could not be made.
class ScratchFolder {
 public:
  ScratchFolder() {
    char folder[] = "/tmp/zarvo-page-load-bench-XXXXXX";
    if (mkdtemp(folder)) path_ = folder;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool made() const { return !path_.empty(); }
  std::string file(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// zarvo in a fresh home set to the Normal mode, opening the URL in its foreground tab.
bool RunZarvo(const std::string& url, Sample* sample) {
  ScratchFolder folder;
  const std::string home = folder.file("home"), shot = folder.file("screen.png");
  return folder.made() && NormalModeHome(home) &&
         RunOnce({ZARVO_PROGRAM, "--home", home, "--headless", "--settle-times", "--screenshot", shot, "--open", url},
                 shot, sample);
}

bool RunPlainWebKit(const std::string& url, Sample* sample) {
  ScratchFolder folder;
  const std::string shot = folder.file("screen.png");
  return folder.made() && RunOnce({ZARVO_PLAIN_WEBKIT, "--screenshot", shot, url}, shot, sample);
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

// The typed load. A person's pause: the address is typed this long after the window
// showed (and, in zarvo, its main thread came to rest); both programs draw their picture
// no sooner than kTypedPictureAfter after their launch, well past the page's load.
constexpr double kHandOverAfter = 2.5;
constexpr double kTypedPictureAfter = 12;
constexpr int kTypedKeyDelayMs = 20;
constexpr int kTypedRoundsPerPage = 1;
constexpr double kWindowLimit = 60;

// Points of the windows (zoom 1): zarvo's address field in its title bar, the reference's
// entry above its view.
constexpr Point kZarvoAddressField{40, 37};
constexpr Point kPlainAddressEntry{160, 12};

// A program in its window whose standard error is read on a thread of its own, for the
// times it tells before it ends.
class WindowProgram {
 public:
  explicit WindowProgram(std::vector<std::string> command) {
    int errors = -1;
    pid_ = SpawnReadingErrors(std::move(command), &errors);
    if (pid_ < 0) return;
    reader_ = std::thread([this, errors] {
      FILE* in = fdopen(errors, "r");
      if (!in) {
        close(errors);
        return;
      }
      char line[4096];
      double launched = 0, loaded = 0, settled = 0;
      while (std::fgets(line, sizeof line, in)) {
        if (!ParseSettleTimes(line, &launched, &loaded, &settled)) {
          lastLine_ = line;
          if (!lastLine_.empty() && lastLine_.back() == '\n') lastLine_.pop_back();
          continue;
        }
        if (told_) continue;
        launched_ = launched;
        loaded_ = loaded;
        told_ = true;
      }
      std::fclose(in);
    });
  }
  ~WindowProgram() { stop(); }
  WindowProgram(const WindowProgram&) = delete;
  WindowProgram& operator=(const WindowProgram&) = delete;

  pid_t pid() const { return pid_; }

  // Ends the program when it still runs; the last line it wrote on standard error other
  // than its times, to say why a run failed.
  std::string stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    return lastLine_;
  }

  // Waits for the program's end: false unless it ended well having told its times.
  bool finish(double* launched, double* loaded) {
    if (pid_ <= 0) return false;
    int status = -1;
    const bool ended = waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    pid_ = -1;
    reader_.join();
    *launched = launched_;
    *loaded = loaded_;
    return ended && told_;
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  // Written by the reader alone, read once it has been joined.
  bool told_ = false;
  double launched_ = 0, loaded_ = 0;
  std::string lastLine_;
};

// Clicks the address field at `field` of the window, types the address into it and
// presses Return, waiting for zarvo's main thread to rest after each step when its
// `trace` is given. The moment Return was sent, or -1 when xdotool failed.
double TypeAddress(const std::string& window, Point field, const std::string& url, const std::string& trace) {
  const std::string pointer =
      "xdotool mousemove --window " + window + " " + std::to_string(field.x) + " " + std::to_string(field.y);
  auto rest = [&trace] {
    if (!trace.empty()) WaitForRest(trace, Now(), Now() + kWindowLimit);
  };
  if (!RunCommand(pointer + " click 1")) return -1;
  rest();
  if (!RunCommand(pointer + " type --delay " + std::to_string(kTypedKeyDelayMs) + " '" + url + "'")) return -1;
  rest();
  const double sent = Now();
  return RunCommand(pointer + " key Return") ? sent : -1;
}

// Runs the program, whose window is 320 wide, types the address once it has launched
// and settled, and answers the seconds from Return to the page's loaded; an error, said,
// when it could not.
bool RunTyped(std::vector<std::string> command, Point field, const std::string& url, const std::string& trace,
              const std::string& shot, double* seconds, std::string* error) {
  const std::string name = command[0];
  WindowProgram program(std::move(command));
  if (program.pid() <= 0) {
    *error = "could not start " + name;
    return false;
  }
  const std::string window = WaitForWindow(program.pid(), 320, Now() + kWindowLimit);
  if (window.empty()) {
    *error = "no window showed (its last line: " + program.stop() + ")";
    return false;
  }
  const double shown = Now();
  if (!trace.empty() && WaitForRest(trace, shown, shown + kWindowLimit) < 0) {
    *error = "the main thread never came to rest";
    return false;
  }
  // The pause of a person who looks at the window before typing.
  if (Now() < shown + kHandOverAfter)
    std::this_thread::sleep_for(std::chrono::duration<double>(shown + kHandOverAfter - Now()));
  const double sent = TypeAddress(window, field, url, trace);
  double launched = 0, loaded = 0;
  if (sent < 0) {
    *error = "xdotool could not type into the window";
    return false;
  }
  if (!program.finish(&launched, &loaded)) {
    *error = "the program did not tell its times and end well (its last line: " + program.stop() + ")";
    return false;
  }
  std::fprintf(stderr, "%s: window %.3f s after its launch, Return at %.3f s, loaded %.3f s after Return\n",
               std::filesystem::path(name).filename().c_str(), shown - launched, sent - launched, loaded - sent);
  std::error_code ec;
  if (std::filesystem::file_size(shot, ec) == 0 || ec) {
    *error = "no picture was drawn";
    return false;
  }
  if (sent > launched + kTypedPictureAfter - 1) {
    *error = "the address was typed too late for the picture's time (a slow machine: raise kTypedPictureAfter)";
    return false;
  }
  if (loaded <= sent) {
    *error = "no load ended after Return";
    return false;
  }
  *seconds = loaded - sent;
  return true;
}

bool RunZarvoTyped(const std::string& url, double* seconds, std::string* error) {
  ScratchFolder folder;
  const std::string home = folder.file("home"), shot = folder.file("screen.png"), trace = folder.file("trace");
  bool ran = folder.made() && NormalModeHome(home);
  if (!ran) *error = "no scratch folder, or its home's browsing mode could not be set";
  ran = ran && RunTyped({ZARVO_PROGRAM, "--home", home, "--settle-times", "--screenshot", shot, "--after",
                         std::to_string(kTypedPictureAfter), "--turn-trace", trace},
                        kZarvoAddressField, url, trace, shot, seconds, error);
  if (!ran) *error = "zarvo: " + *error;
  return ran;
}

// The reference; `warm`: its web process started at launch.
bool RunPlainWebKitTyped(const std::string& url, bool warm, double* seconds, std::string* error) {
  ScratchFolder folder;
  const std::string shot = folder.file("screen.png");
  std::vector<std::string> command = {ZARVO_PLAIN_WEBKIT, "--typed", "--after", std::to_string(kTypedPictureAfter),
                                      "--screenshot",     shot};
  if (warm) command.push_back("--warm");
  if (!folder.made()) *error = "no scratch folder";
  const bool ran = folder.made() && RunTyped(std::move(command), kPlainAddressEntry, url, "", shot, seconds, error);
  if (!ran) *error = std::string(warm ? "warmed " : "") + "plain WebKitGTK: " + *error;
  return ran;
}

void BM_NormalModeTypedPageLoad(benchmark::State& state) {
  if (!WindowSessionToolsInstalled()) {
    state.SkipWithError("Xvfb or xdotool is not installed (tools/install-deps.sh)");
    return;
  }
  XServer display;
  if (!display.start()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  PageServer server;
  if (!server.ok()) {
    state.SkipWithError("the loopback HTTP test server did not start");
    return;
  }
  std::vector<double> zarvo, webkit, warmWebkit;
  std::string error;
  for (auto _ : state) {
    for (const char* page : kPages) {
      for (int round = 0; round < kTypedRoundsPerPage && error.empty(); ++round) {
        double ours = 0, theirs = 0, warmed = 0;
        if (RunZarvoTyped(server.url(page), &ours, &error)) zarvo.push_back(ours);
        if (error.empty() && RunPlainWebKitTyped(server.url(page), false, &theirs, &error)) webkit.push_back(theirs);
        if (error.empty() && RunPlainWebKitTyped(server.url(page), true, &warmed, &error)) warmWebkit.push_back(warmed);
      }
    }
    state.SetIterationTime(Median(zarvo));
  }
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const double ours = Median(zarvo), theirs = Median(webkit), warmed = Median(warmWebkit);
  state.counters["zarvo_typed_loaded_ms"] = ours * 1000;
  state.counters["webkit_typed_loaded_ms"] = theirs * 1000;
  state.counters["webkit_warm_typed_loaded_ms"] = warmed * 1000;
  state.counters["typed_loaded_ratio"] = theirs > 0 ? ours / theirs : 0;
  state.counters["typed_loaded_warm_ratio"] = warmed > 0 ? ours / warmed : 0;
}
BENCHMARK(BM_NormalModeTypedPageLoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
