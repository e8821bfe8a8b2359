// A start that restores 30 tabs beside one that restores a single tab: zarvo launched headless
// to its first screen (the Speed Dial of the foreground tab, drawn into a PNG), its main
// thread's time on the CPU until the picture is written. The homes are made once, by zarvo
// itself: a launch that opens a loopback page in a new tab leaves a session of two tabs (the
// Speed Dial's and the page's, with its card picture); a python3 script then writes one home
// whose session is the Speed Dial's tab alone and one with 29 copies of the page's tab
// before it. Every launch starts from a fresh copy of its home; the two take turns and the
// median of each is reported, in milliseconds (`one_tab_ms`, `tabs30_ms`), with their ratio
// (`ratio`; the goal: within 1.2) and the wall times to the picture (`one_tab_wall_ms`,
// `tabs30_wall_ms`). Needs a display, as zarvo does (run under xvfb-run).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTabs = 30;
constexpr int kRounds = 7;

// Makes argv[2]/one and argv[2]/many from a launch of zarvo (argv[1]) that opens a page of
// a loopback server; prints 1 once both are written.
const char kMakeHomes[] = R"(
import http.server, os, plistlib, shutil, subprocess, sys, threading, uuid
zarvo, base, tabs = sys.argv[1], sys.argv[2], int(sys.argv[3])
page = ("<html><head><title>Restored page</title></head><body>" +
        "".join("<p>Paragraph %d of a page that a restored tab shows.</p>" % i for i in range(200)) +
        "</body></html>").encode()
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
threading.Thread(target=server.serve_forever, daemon=True).start()
seed = os.path.join(base, "seed")
url = "http://127.0.0.1:%d/page.html" % server.server_address[1]
subprocess.run([zarvo, "--home", seed, "--headless", "--screenshot", os.path.join(base, "seed.png"), "--url", url],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
server.shutdown()
state = os.path.join("Library", "Application Support", "com.zarvo.browser")
def load(path):
    with open(path, "rb") as f: return plistlib.load(f)
def save(path, value):
    with open(path, "wb") as f: plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)
header = load(os.path.join(seed, state, "session"))
ids = header["root"]["tabIDs"]
files = {i: load(os.path.join(seed, state, "tabs", i)) for i in ids}
web = [i for i in ids if b"127.0.0.1" in plistlib.dumps(files[i], fmt=plistlib.FMT_BINARY)]
start = [i for i in ids if i not in web]
assert start and web, ids
def make(name, copies):
    home = os.path.join(base, name)
    shutil.copytree(seed, home, symlinks=True)
    folder = os.path.join(home, state, "tabs")
    for n in os.listdir(folder): os.remove(os.path.join(folder, n))
    order = []
    for k in range(copies):
        tab = files[web[0]]
        tab["root"]["tabID"] = str(uuid.uuid4()).upper()
        tab["root"]["tabIndex"] = k
        save(os.path.join(folder, tab["root"]["tabID"]), tab)
        order.append(tab["root"]["tabID"])
    front = files[start[0]]
    front["root"]["tabIndex"] = len(order)
    save(os.path.join(folder, start[0]), front)
    order.append(start[0])
    header["root"]["tabIDs"] = order
    header["root"]["active"] = len(order) - 1
    save(os.path.join(home, state, "session"), header)
make("one", 0)
make("many", tabs - 1)
print(1)
)";

struct Launch {
  double mainThreadSeconds = -1;  // -1: it failed or drew nothing
  double wallSeconds = -1;
};

// The main thread's time on the CPU so far, from the scheduler's own count.
double MainThreadSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  return in >> ns ? double(ns) / 1e9 : -1;
}

// zarvo started in a fresh copy of `home` until its first screen is written.
Launch LaunchOnCopy(const fs::path& home, const fs::path& scratch) {
  Launch result;
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch, ec);
  fs::copy(home, scratch / "home", fs::copy_options::recursive, ec);
  if (ec) return result;
  const std::string shot = (scratch / "screen.png").string();
  const auto start = std::chrono::steady_clock::now();
  const pid_t child =
      SpawnSilently({ZARVO_PROGRAM, "--home", (scratch / "home").string(), "--headless", "--screenshot", shot});
  if (child <= 0) return result;
  // The picture is written just before the application ends: its main thread's count is
  // read as soon as the file appears, before the ending adds to it.
  double cpu = -1, wall = -1;
  int status = -1;
  for (;;) {
    if (cpu < 0 && fs::file_size(shot, ec) > 0 && !ec) {
      cpu = MainThreadSeconds(child);
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return result;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && cpu > 0) {
    result.mainThreadSeconds = cpu;
    result.wallSeconds = wall;
  }
  return result;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? -1 : values[values.size() / 2];
}

void BM_RestoredTabsToFirstScreen(benchmark::State& state) {
  char base[] = "/tmp/zarvo-restore-bench-XXXXXX";
  if (!mkdtemp(base)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const fs::path folder(base);
  const std::string arguments = std::string(ZARVO_PROGRAM) + " " + base + " " + std::to_string(kTabs);
  const bool made = PythonScriptSeconds(kMakeHomes, sizeof(kMakeHomes) - 1, arguments) == 1;
  std::vector<double> one, many, oneWall, manyWall;
  bool failed = !made;
  for (int round = 0; round < kRounds && !failed; ++round) {
    // Alternating, so that a change of the machine's load falls on both.
    for (bool restoreMany : {round % 2 == 0, round % 2 != 0}) {
      Launch launch = LaunchOnCopy(folder / (restoreMany ? "many" : "one"), folder / "run");
      if (launch.mainThreadSeconds < 0) failed = true;
      (restoreMany ? many : one).push_back(launch.mainThreadSeconds * 1000);
      (restoreMany ? manyWall : oneWall).push_back(launch.wallSeconds * 1000);
    }
  }
  for (auto _ : state) {
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (failed) {
    state.SkipWithError(made ? "zarvo did not restore and draw its screen" : "the homes could not be made");
    return;
  }
  state.counters["one_tab_ms"] = Median(one);
  state.counters["tabs30_ms"] = Median(many);
  state.counters["ratio"] = Median(many) / Median(one);
  state.counters["one_tab_wall_ms"] = Median(oneWall);
  state.counters["tabs30_wall_ms"] = Median(manyWall);
}
BENCHMARK(BM_RestoredTabsToFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
