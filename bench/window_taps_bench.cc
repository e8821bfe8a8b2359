// A person's taps in the desktop window, timed from outside: zarvo in a fresh home (the
// Speed Dial of the start page) in its window on an X server of the benchmark's own (Xvfb),
// clicked by the X server's test extension (xdotool) as a mouse clicks, its main thread's
// busy stretches and painted frames read from its turn trace (--turn-trace,
// sdk/uikit/turn_trace.h). The taps, in order: the menu button opens the main menu and
// closes it again; the Speed Dial's Bookmarks folder opens the bookmarks (Escape closes
// them); Tabs opens the tab gallery; its "+" makes a new tab, onto which the gallery closes.
//
// Per tap, the medians over the rounds (a fresh launch each) of:
//   tap_ms          the longest busy stretch of the main thread from the press until the
//                   first frame after the release has been painted (the handler's work and
//                   the drawing of its first frame);
//   first_frame_ms  from the release to the first painted frame;
//   longest_ms      the longest busy stretch until what the tap started has come to rest
//                   (the transition's frames included);
//   transition_ms   the longest busy stretch that began after the first frame, until rest:
//                   the frames of the transition the tap started, each of which has one
//                   60 Hz frame at most, whatever the tap's own budget;
//   tap_cpu_ms, longest_cpu_ms, transition_cpu_ms
//                   the processor time of those stretches: what they take on a processor
//                   of their own, when other work on the machine stretched them;
//   transition_frame_cpu_ms
//                   the most processor time a frame of the transition took: a machine too
//                   busy for the loop to wait between frames runs several back to back in
//                   one stretch, whose time is shared among the frames it painted;
//   frames, median_interval_ms, max_interval_ms
//                   the frames of the transition that follows (frames no further apart
//                   than kTransitionGap) and the intervals between them;
//   idle_frames     frames painted in the second after the transition, when nothing moves;
//   budget_ratio    tap_ms over its budget: one 60 Hz frame (16.7 ms), two for the new tab,
//                   which makes a tab;
//   transition_budget_ratio
//                   transition_ms over one 60 Hz frame;
//   transition_frame_budget_ratio
//                   transition_frame_cpu_ms over one 60 Hz frame;
//   fps_ratio       median_interval_ms over one 60 Hz frame (at most 1: 60 frames a second).
//
// Measure pinned to two cores, as a phone's budget is judged:
//   taskset -c 0,1 build/main/bench/window_taps_bench
// (zarvo, Xvfb and xdotool inherit the pinning). ZARVO_TAP_ROUNDS sets the rounds (default
// 3); with ZARVO_TAP_KEEP set, the rounds' logs and traces are kept (their folder is told),
// to line a profile up with a tap's stretch (perf record -k CLOCK_MONOTONIC: the trace's
// clock). Skips when Xvfb or xdotool is missing (tools/install-deps.sh installs both).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/window_session.h"

namespace {

namespace fs = std::filesystem;

constexpr double kFrame = 1.0 / 60;
// Frames further apart than this are no longer one transition.
constexpr double kTransitionGap = 0.1;
// The longest a tap's transition is waited for to come to rest.
constexpr double kTapLimit = 4.0;
constexpr double kLaunchLimit = 90.0;

// Points of the 320 x 568 window (zoom 1): the phone's bottom bar (back, forward, menu,
// Speed Dial, tabs in five cells); the gallery's bar puts "+" in its middle; the Speed
// Dial's Bookmarks folder is its grid's first cell.
constexpr Point kMenuButton{160, 546};
constexpr Point kTabsButton{288, 546};
constexpr Point kNewTabButton{160, 546};
constexpr Point kBookmarksFolder{46, 128};

struct Tap {
  const char* name;
  Point point;
  double budgetFrames;  // main-thread work the tap may take, in 60 Hz frames
  bool escapeAfter;     // Escape closes what it opened before the next tap
};
const Tap kTaps[] = {
    {"menu_open", kMenuButton, 1, false},       {"menu_close", kMenuButton, 1, false},
    {"bookmarks_open", kBookmarksFolder, 1, true}, {"gallery_open", kTabsButton, 1, false},
    {"new_tab", kNewTabButton, 2, false},
};

double Now() { return WindowSessionNow(); }

struct TapFigures {
  double tapMs = -1, firstFrameMs = -1, longestMs = -1, transitionMs = -1, medianIntervalMs = -1, maxIntervalMs = -1;
  // The processor time of the stretches tapMs, longestMs and transitionMs measure: what
  // they would take on a processor of their own (a machine busy with other work stretches
  // the wall times).
  double tapCpuMs = -1, longestCpuMs = -1, transitionCpuMs = -1;
  // The most processor time per frame painted of a stretch of the transition.
  double transitionFrameCpuMs = -1;
  int frames = 0, idleFrames = 0;
  double releasedAt = 0;  // the trace's clock
};

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The figures of the tap whose press came at `down` and release at `up`, from the trace
// up to `until`.
TapFigures Figures(const Trace& trace, double down, double up, double until) {
  TapFigures f;
  f.releasedAt = up;
  auto firstFrame = std::upper_bound(trace.frames.begin(), trace.frames.end(), up);
  if (firstFrame == trace.frames.end() || *firstFrame > until) return f;
  f.firstFrameMs = (*firstFrame - up) * 1e3;
  // The transition: frames from the first on, each within kTransitionGap of the last.
  std::vector<double> shown{*firstFrame};
  for (auto it = firstFrame + 1; it != trace.frames.end() && *it <= until && *it - shown.back() <= kTransitionGap; ++it)
    shown.push_back(*it);
  const double settled = shown.back();
  std::vector<double> intervals;
  for (size_t i = 1; i < shown.size(); i++) intervals.push_back((shown[i] - shown[i - 1]) * 1e3);
  f.frames = int(shown.size());
  f.medianIntervalMs = intervals.empty() ? 0 : Median(intervals);
  f.maxIntervalMs = intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end());
  for (double t : trace.frames)
    if (t > settled + kTransitionGap && t <= settled + kTransitionGap + 1.0) f.idleFrames++;
  f.tapMs = f.longestMs = f.transitionMs = f.tapCpuMs = f.longestCpuMs = f.transitionCpuMs = 0;
  f.transitionFrameCpuMs = 0;
  for (const Trace::Busy& b : trace.busy) {
    if (b.end < down || b.start > until) continue;
    const double ms = (b.end - b.start) * 1e3, cpuMs = b.cpu * 1e3;
    // The stretch that painted the first frame ends at or after it.
    if (b.start <= *firstFrame) {
      f.tapMs = std::max(f.tapMs, ms);
      f.tapCpuMs = std::max(f.tapCpuMs, cpuMs);
    }
    if (b.start <= settled) {
      f.longestMs = std::max(f.longestMs, ms);
      f.longestCpuMs = std::max(f.longestCpuMs, cpuMs);
    }
    // The transition's own frames: stretches that began once the first frame was shown.
    if (b.start > *firstFrame && b.start <= settled) {
      f.transitionMs = std::max(f.transitionMs, ms);
      f.transitionCpuMs = std::max(f.transitionCpuMs, cpuMs);
      const auto painted = std::count_if(shown.begin(), shown.end(),
                                         [&b](double frame) { return frame >= b.start && frame <= b.end; });
      f.transitionFrameCpuMs = std::max(f.transitionFrameCpuMs, cpuMs / double(std::max<ptrdiff_t>(painted, 1)));
    }
  }
  return f;
}

class Session {
 public:
  explicit Session(const std::string& folder) : folder_(folder), trace_(folder + "/trace") {}
  ~Session() { end(); }

  bool launch() {
    fs::create_directories(folder_ + "/home");
    const std::string log = folder_ + "/zarvo.log";
    const int errors = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = SpawnWithErrorsTo({ZARVO_PROGRAM, "--home", folder_ + "/home", "--turn-trace", trace_}, errors);
    if (errors >= 0) close(errors);
    if (pid_ <= 0) return false;
    const double deadline = Now() + kLaunchLimit;
    window_ = WaitForWindow(pid_, 320, deadline);
    return !window_.empty() && waitForRest(Now(), deadline) > 0;
  }

  // Clicks the point and waits for rest; false when the click did not reach zarvo.
  bool tap(Point p, TapFigures* figures) {
    const double before = Now();
    const std::string at = std::to_string(p.x) + " " + std::to_string(p.y);
    if (!RunCommand("xdotool mousemove --window " + window_ + " " + at + " click 1")) return false;
    double down = -1, up = -1;
    const double deadline = Now() + kTapLimit;
    while (up < 0 && Now() < deadline) {
      Trace t = ReadTrace(trace_);
      for (double u : t.touchUps)
        if (u >= before && up < 0) up = u;
      for (double d : t.touchDowns)
        if (d >= before && down < 0) down = d;
      if (up < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (up < 0) return false;
    if (down < 0) down = up;
    // What the tap starts may keep the window still for a while (a new tab's page starting
    // up on a busy machine): rest is looked for from its first frame on.
    double first = -1;
    while (first < 0 && Now() < up + kTapLimit) {
      for (double f : ReadTrace(trace_).frames)
        if (f > up && first < 0) first = f;
      if (first < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (first < 0) return false;
    const double until = waitForRest(first, first + kTapLimit);
    // One more second for idle frames to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    *figures = Figures(ReadTrace(trace_), down, up, until < 0 ? up + kTapLimit : until);
    return true;
  }

  bool escape() {
    const bool sent = RunCommand("xdotool mousemove --window " + window_ + " 160 300 key Escape");
    waitForRest(Now(), Now() + kTapLimit);
    return sent;
  }

  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const double deadline = Now() + 30;
    while (waitpid(pid_, nullptr, WNOHANG) == 0 && Now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  double waitForRest(double from, double deadline) { return WaitForRest(trace_, from, deadline); }

  std::string folder_, trace_, window_;
  pid_t pid_ = -1;
};

// The rounds, run once for all the benchmarks: per tap, the figures of every round.
struct Results {
  std::string error;
  std::map<std::string, std::vector<TapFigures>> taps;
};

const Results& RunRounds() {
  static const Results results = [] {
    Results r;
    if (!WindowSessionToolsInstalled()) {
      r.error = "Xvfb or xdotool is not installed (tools/install-deps.sh)";
      return r;
    }
    XServer server;
    if (!server.start()) {
      r.error = "Xvfb did not start";
      return r;
    }
    const char* given = std::getenv("ZARVO_TAP_ROUNDS");
    const int rounds = given && std::atoi(given) > 0 ? std::atoi(given) : 3;
    char base[] = "/tmp/zarvo-taps-bench-XXXXXX";
    if (!mkdtemp(base)) {
      r.error = "no scratch folder";
      return r;
    }
    for (int round = 0; round < rounds && r.error.empty(); ++round) {
      const std::string folder = std::string(base) + "/round" + std::to_string(round);
      Session session(folder);
      if (!session.launch()) {
        r.error = "zarvo showed no window at rest (its log: " + folder + "/zarvo.log)";
        break;
      }
      for (const Tap& tap : kTaps) {
        TapFigures figures;
        if (!session.tap(tap.point, &figures) || figures.firstFrameMs < 0) {
          r.error = std::string("the tap ") + tap.name + " showed nothing (the trace: " + folder + "/trace)";
          break;
        }
        std::fprintf(stderr,
                     "round %d %-15s released at %.6f, tap %6.1f ms (cpu %6.1f), first frame %6.1f ms, longest %6.1f ms "
                     "(cpu %6.1f), transition %6.1f ms (cpu %6.1f, %5.1f a frame), %3d frames every %5.1f ms (at most "
                     "%5.1f), %d idle frames\n",
                     round, tap.name, figures.releasedAt, figures.tapMs, figures.tapCpuMs, figures.firstFrameMs,
                     figures.longestMs, figures.longestCpuMs, figures.transitionMs, figures.transitionCpuMs,
                     figures.transitionFrameCpuMs, figures.frames,
                     figures.medianIntervalMs, figures.maxIntervalMs, figures.idleFrames);
        r.taps[tap.name].push_back(figures);
        if (tap.escapeAfter) session.escape();
      }
    }
    if (r.error.empty() && !std::getenv("ZARVO_TAP_KEEP")) {
      std::error_code ec;
      fs::remove_all(base, ec);
    } else {
      std::fprintf(stderr, "the rounds' logs and traces: %s\n", base);
    }
    return r;
  }();
  return results;
}

void BM_WindowTap(benchmark::State& state, const Tap& tap) {
  const Results& results = RunRounds();
  for (auto _ : state) {
  }
  if (!results.error.empty()) {
    state.SkipWithError(results.error.c_str());
    return;
  }
  const std::vector<TapFigures>& rounds = results.taps.at(tap.name);
  auto median = [&rounds](auto field) {
    std::vector<double> v;
    for (const TapFigures& f : rounds) v.push_back(double(f.*field));
    return Median(v);
  };
  const double tapMs = median(&TapFigures::tapMs);
  const double intervalMs = median(&TapFigures::medianIntervalMs);
  const double transitionMs = median(&TapFigures::transitionMs);
  state.counters["tap_ms"] = tapMs;
  state.counters["tap_cpu_ms"] = median(&TapFigures::tapCpuMs);
  state.counters["longest_cpu_ms"] = median(&TapFigures::longestCpuMs);
  state.counters["first_frame_ms"] = median(&TapFigures::firstFrameMs);
  state.counters["longest_ms"] = median(&TapFigures::longestMs);
  state.counters["transition_ms"] = transitionMs;
  state.counters["transition_cpu_ms"] = median(&TapFigures::transitionCpuMs);
  const double frameCpuMs = median(&TapFigures::transitionFrameCpuMs);
  state.counters["transition_frame_cpu_ms"] = frameCpuMs;
  state.counters["transition_frame_budget_ratio"] = frameCpuMs / (kFrame * 1e3);
  state.counters["frames"] = median(&TapFigures::frames);
  state.counters["median_interval_ms"] = intervalMs;
  state.counters["max_interval_ms"] = median(&TapFigures::maxIntervalMs);
  state.counters["idle_frames"] = median(&TapFigures::idleFrames);
  state.counters["budget_ratio"] = tapMs / (tap.budgetFrames * kFrame * 1e3);
  state.counters["transition_budget_ratio"] = transitionMs / (kFrame * 1e3);
  state.counters["fps_ratio"] = intervalMs / (kFrame * 1e3);
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Tap& tap : kTaps)
    benchmark::RegisterBenchmark((std::string("BM_WindowTap/") + tap.name).c_str(),
                                 [&tap](benchmark::State& state) { BM_WindowTap(state, tap); })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
