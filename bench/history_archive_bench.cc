// A tab session's histories: 99 timelines of 100 points archived and read back, beside
// python3's plistlib dumping and loading the same dictionaries as binary property lists
// (the reference). Both sides time only their own work in CPU seconds; `ratio` is ours
// over python's. Goal: ratio within 2 and ours under 200 ms a run.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "browser/model/history.h"
#include "sdk/foundation/keyed_archive.h"

namespace {

constexpr int kTimelines = 99;
constexpr int kPoints = 100;

// The same timelines for both sides: titles, addresses, every fourth point with an
// original URL, the present point in the middle.
std::string Title(int t, int p) { return "Page " + std::to_string(p) + " of tab " + std::to_string(t); }
std::string Address(int t, int p) {
  return "https://site" + std::to_string(p % 17) + ".example/tab/" + std::to_string(t) +
         "/article?id=" + std::to_string(p);
}
std::string Original(int t, int p) { return "http://typed" + std::to_string(t) + ".example/" + std::to_string(p); }

std::vector<std::shared_ptr<zarvo::History>> MakeTimelines() {
  std::vector<std::shared_ptr<zarvo::History>> timelines;
  for (int t = 0; t < kTimelines; ++t) {
    auto history = std::make_shared<zarvo::History>();
    for (int p = 0; p < kPoints; ++p) {
      auto point = std::make_shared<zarvo::HistoryPoint>();
      point->initWithTitle(Title(t, p), sdk::URL::URLWithString(Address(t, p)));
      point->setInternalIdx(uint32_t(p));
      if (p % 4 == 0) point->setOriginalUrl(sdk::URL::URLWithString(Original(t, p)));
      history->add(point);
    }
    history->setPresent(history->timeline()[kPoints / 2]);
    timelines.push_back(history);
  }
  return timelines;
}

// The whole round: every timeline archived, then every archive read back.
void RoundTrip(const std::vector<std::shared_ptr<zarvo::History>>& timelines) {
  std::vector<std::string> archives(timelines.size());
  for (size_t i = 0; i < timelines.size(); ++i)
    if (!sdk::KeyedArchiver::archivedDataWithRootObject(*timelines[i], &archives[i])) std::abort();
  for (const std::string& bytes : archives) {
    std::shared_ptr<zarvo::History> back = sdk::KeyedUnarchiver::unarchiveObjectOfClassWithData<zarvo::History>(bytes);
    if (!back || back->length() != kPoints) std::abort();
    benchmark::DoNotOptimize(back);
  }
}

const char kPython[] = R"(
import plistlib, time
def url(t): return {"$class": "NSURL", "relative": t}
timelines = []
for t in range(99):
    root = {"$class": "History", "history_length": 100, "history_position": 50}
    for p in range(100):
        point = {"$class": "HistoryPoint", "title": "Page %d of tab %d" % (p, t),
                 "url": url("https://site%d.example/tab/%d/article?id=%d" % (p % 17, t, p)), "internalIndex": p}
        if p % 4 == 0: point["original-url"] = url("http://typed%d.example/%d" % (t, p))
        root["$%d" % p] = point
    timelines.append({"$version": 1, "root": root})
best = None
for round in range(5):
    t0 = time.process_time()
    runs = 0
    while True:
        archives = [plistlib.dumps(x, fmt=plistlib.FMT_BINARY) for x in timelines]
        back = [plistlib.loads(b) for b in archives]
        assert len(back[98]["root"]) == 103
        runs += 1
        elapsed = time.process_time() - t0
        if elapsed >= 0.2: break
    if best is None or elapsed / runs < best: best = elapsed / runs
print(best)
)";

// Seconds per round of the python reference; -1 when python3 is missing.
double PythonSeconds() { return PythonScriptSeconds(kPython, sizeof kPython - 1, ""); }

void HistoryArchive_99x100(benchmark::State& state) {
  std::vector<std::shared_ptr<zarvo::History>> timelines = MakeTimelines();
  double python = PythonSeconds();
  if (python <= 0) {
    state.SkipWithError("python3 is not installed");
    return;
  }
  double ours = CpuSecondsPerRun(5, 0.2, [&timelines] { RoundTrip(timelines); });
  for (auto _ : state) RoundTrip(timelines);
  state.counters["ours_ms"] = ours * 1e3;
  state.counters["plistlib_ms"] = python * 1e3;
  state.counters["ratio"] = ours / python;
}
BENCHMARK(HistoryArchive_99x100)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
