// Bodies through the URL loading system beside libcurl in the same process and run, from
// the loopback test server, over http and https:
//  - concurrent: 20 loads of 10 MiB at once, through URL connections whose delegates run
//    on the main run loop, beside the same 20 transfers on one libcurl multi handle;
//  - sequential: 200 loads of 4 KiB one after the other, beside one libcurl easy handle
//    fetching the same URLs (a standing connection, as ours keeps);
//  - reconnecting (https): 200 loads one after the other whose server closes each
//    connection, so that every load connects again and resumes the TLS session (the
//    server answers "resumed"), beside the same easy handle, which resumes them too.
// A fourth benchmark times what a small load spends crossing threads alone: 200 round
// trips, one after the other, from the main run loop to the URL-loading thread and back,
// as a load's start and its delivered answer make them, with nothing loaded.
//
// Each iteration runs ours and then libcurl's; the counters are the medians over the
// iterations of the process's CPU time and of the wall time, in milliseconds, and the
// ratios ours over libcurl's (the server is another process: its time counts for
// neither).
//
// libcurl runs as a client that lives on does, as ours does: one multi handle for the
// whole run, which keeps its connections, and one share of TLS sessions, which new
// connections resume. The transfers of an iteration get easy handles of their own
// (sequential ones one handle for all). (A libcurl that starts from nothing each
// iteration, connecting and shaking hands anew while ours keeps its connections, is no
// fair reference.) The goal for sequential loads: CPU within 1.4 of libcurl's.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/network/url_connection.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"

namespace {

constexpr int kConcurrentLoads = 20;
constexpr size_t kLargeSize = 10 << 20;
constexpr int kSequentialLoads = 200;
constexpr size_t kSmallSize = 4096;
// What /tls answers on a connection that resumed a TLS session.
constexpr char kResumed[] = "resumed";

enum class Mode { kConcurrent, kSequential, kReconnecting };

struct World {
  sdk_test::TestHTTPServer server;
  // libcurl's for the whole run.
  CURLM* multi = nullptr;
  CURLSH* sessions = nullptr;
  World() {
    sdk::SecTrust::setAdditionalSystemAnchorsForTesting({sdk_test::TestCertificates::get().certificate("root")});
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 32L);  // the idle connections ours keeps
    sessions = curl_share_init();
    curl_share_setopt(sessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

struct Times {
  double cpu = 0;
  double wall = 0;
};

double ProcessCpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Times fn; false from fn leaves the times negative.
template <typename Fn>
Times Measure(Fn fn) {
  double cpu = ProcessCpu();
  auto wall = std::chrono::steady_clock::now();
  bool ok = fn();
  Times times{ProcessCpu() - cpu, std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count()};
  if (!ok) times = {-1, -1};
  return times;
}

class Counter : public sdk::URLConnectionDelegate {
 public:
  void connectionDidReceiveData(sdk::URLConnection&, const std::string& data) override { bytes += data.size(); }
  void connectionDidFinishLoading(sdk::URLConnection&) override { done = true; }
  void connectionDidFailWithError(sdk::URLConnection&, const sdk::Error&) override {
    failed = true;
    done = true;
  }
  size_t bytes = 0;
  bool done = false;
  bool failed = false;
};

// Loads the URLs through connections, `atOnce` of them at a time.
bool LoadOurs(const std::vector<std::string>& urls, size_t expected, size_t atOnce) {
  for (size_t first = 0; first < urls.size(); first += atOnce) {
    std::vector<std::shared_ptr<Counter>> counters;
    std::vector<std::shared_ptr<sdk::URLConnection>> connections;
    for (size_t i = first; i < std::min(urls.size(), first + atOnce); ++i) {
      counters.push_back(std::make_shared<Counter>());
      connections.push_back(
          sdk::URLConnection::create(sdk::URLRequest(sdk::URL::URLWithString(urls[i])), counters.back()));
    }
    bool ended = sdk_test::RunMainLoopUntil(
        [&] { return std::all_of(counters.begin(), counters.end(), [](auto& c) { return c->done; }); }, 120);
    for (auto& counter : counters)
      if (!ended || counter->failed || counter->bytes != expected) return false;
  }
  return true;
}

size_t CountBytes(char*, size_t size, size_t count, void* total) {
  *static_cast<size_t*>(total) += size * count;
  return size * count;
}

void SetUp(CURL* easy, const std::string& url, size_t* bytes, curl_slist* resolve) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, CountBytes);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, bytes);
  curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
  std::string root = sdk_test::TestCertificates::get().folder() + "/root.pem";
  curl_easy_setopt(easy, CURLOPT_CAINFO, root.c_str());
}

// Runs the handles' transfers on the multi handle, all at once, and takes them off it;
// false when one failed.
bool Perform(CURLM* multi, const std::vector<CURL*>& easies) {
  for (CURL* easy : easies) curl_multi_add_handle(multi, easy);
  int running = 1;
  bool ok = true;
  while (running > 0) {
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      ok = false;
      break;
    }
    if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued))
    if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) ok = false;
  for (CURL* easy : easies) curl_multi_remove_handle(multi, easy);
  return ok;
}

// The same URLs on the world's multi handle, all at once.
bool LoadCurlMulti(const std::vector<std::string>& urls, size_t expected, curl_slist* resolve) {
  World& world = TheWorld();
  std::vector<CURL*> easies;
  std::vector<size_t> bytes(urls.size(), 0);
  for (size_t i = 0; i < urls.size(); ++i) {
    CURL* easy = curl_easy_init();
    SetUp(easy, urls[i], &bytes[i], resolve);
    curl_easy_setopt(easy, CURLOPT_SHARE, world.sessions);
    easies.push_back(easy);
  }
  bool ok = Perform(world.multi, easies);
  for (CURL* easy : easies) curl_easy_cleanup(easy);
  for (size_t n : bytes) ok = ok && n == expected;
  return ok;
}

// The same URLs one after the other on one easy handle on the world's multi handle, with
// its sessions, after a load of `first` (when given) whose size is not checked.
bool LoadCurlEasy(const std::vector<std::string>& urls, size_t expected, curl_slist* resolve,
                  const std::string& first) {
  World& world = TheWorld();
  CURL* easy = curl_easy_init();
  auto perform = [&] { return Perform(world.multi, {easy}); };
  bool ok = true;
  if (!first.empty()) {
    size_t bytes = 0;
    SetUp(easy, first, &bytes, resolve);
    curl_easy_setopt(easy, CURLOPT_SHARE, world.sessions);
    ok = perform();
  }
  for (const std::string& url : urls) {
    size_t bytes = 0;
    SetUp(easy, url, &bytes, resolve);
    curl_easy_setopt(easy, CURLOPT_SHARE, world.sessions);
    ok = ok && perform() && bytes == expected;
  }
  curl_easy_cleanup(easy);
  return ok;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void BM_Bodies(benchmark::State& state, bool https, Mode mode) {
  World& world = TheWorld();
  if (!world.server.ok()) {
    state.SkipWithError("the test server did not start");
    return;
  }
  bool concurrent = mode == Mode::kConcurrent;
  size_t size = concurrent ? kLargeSize : mode == Mode::kSequential ? kSmallSize : sizeof kResumed - 1;
  int count = concurrent ? kConcurrentLoads : kSequentialLoads;
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) {
    // Distinct URLs, so that no cache serves one load from another's body.
    std::string path = mode == Mode::kReconnecting ? "/tls?i=" + std::to_string(i)
                                                   : "/bytes?n=" + std::to_string(size) + "&i=" + std::to_string(i);
    urls.push_back(https ? world.server.https(path) : world.server.http(path));
  }
  std::string resolveEntry = "right.test:" + std::to_string(world.server.httpsPort()) + ":127.0.0.1";
  curl_slist* resolve = curl_slist_append(nullptr, resolveEntry.c_str());
  // For reconnecting loads, a first connection each, whose session the timed loads
  // resume; ours loads until a load resumes, which also uses up the connections earlier
  // benchmarks left open.
  std::string first = mode == Mode::kReconnecting ? world.server.https("/tls?first") : "";
  for (int i = 0; !first.empty() && i < 64 && !LoadOurs({first}, size, 1); ++i) {
  }
  // The same for libcurl, whose multi handle also keeps what earlier benchmarks left open.
  for (int i = 0; !first.empty() && i < 64; ++i) {
    CURL* easy = curl_easy_init();
    size_t bytes = 0;
    SetUp(easy, first, &bytes, resolve);
    curl_easy_setopt(easy, CURLOPT_SHARE, world.sessions);
    bool resumed = Perform(world.multi, {easy}) && bytes == size;
    curl_easy_cleanup(easy);
    if (resumed) break;
  }
  std::vector<double> oursCpu, oursWall, curlCpu, curlWall;
  for (auto _ : state) {
    Times ours = Measure([&] { return LoadOurs(urls, size, concurrent ? urls.size() : 1); });
    Times curl = Measure([&] {
      return concurrent ? LoadCurlMulti(urls, size, resolve) : LoadCurlEasy(urls, size, resolve, first);
    });
    if (ours.wall < 0 || curl.wall < 0) {
      state.SkipWithError(ours.wall < 0 ? "a load failed" : "a libcurl transfer failed");
      break;
    }
    state.SetIterationTime(ours.wall);
    oursCpu.push_back(ours.cpu);
    oursWall.push_back(ours.wall);
    curlCpu.push_back(curl.cpu);
    curlWall.push_back(curl.wall);
  }
  curl_slist_free_all(resolve);
  if (oursWall.empty()) return;
  state.counters["ours_cpu_ms"] = Median(oursCpu) * 1000;
  state.counters["ours_wall_ms"] = Median(oursWall) * 1000;
  state.counters["curl_cpu_ms"] = Median(curlCpu) * 1000;
  state.counters["curl_wall_ms"] = Median(curlWall) * 1000;
  state.counters["cpu_ratio"] = Median(oursCpu) / Median(curlCpu);
  state.counters["wall_ratio"] = Median(oursWall) / Median(curlWall);
}

// Round trips from the main run loop through the loading thread, each started when the
// one before came back. Counters: CPU and wall time per round trip, in microseconds.
void BM_LoadingThreadRoundTrips(benchmark::State& state) {
  std::shared_ptr<sdk::Thread> loading = sdk::URLLoader::loadingThread();
  std::shared_ptr<sdk::Thread> main = sdk::Thread::mainThread();
  std::vector<double> cpu, wall;
  for (auto _ : state) {
    int back = 0;
    std::function<void()> start = [&] {
      loading->perform([&] { main->perform([&] { ++back < kSequentialLoads ? start() : void(); }); });
    };
    Times times = Measure([&] {
      start();
      return sdk_test::RunMainLoopUntil([&] { return back == kSequentialLoads; }, 60);
    });
    if (times.wall < 0) {
      state.SkipWithError("a round trip did not come back");
      return;
    }
    state.SetIterationTime(times.wall);
    cpu.push_back(times.cpu);
    wall.push_back(times.wall);
  }
  state.counters["cpu_us_per_round_trip"] = Median(cpu) / kSequentialLoads * 1e6;
  state.counters["wall_us_per_round_trip"] = Median(wall) / kSequentialLoads * 1e6;
}

BENCHMARK(BM_LoadingThreadRoundTrips)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Bodies, concurrent_http, false, Mode::kConcurrent)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bodies, concurrent_https, true, Mode::kConcurrent)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bodies, sequential_http, false, Mode::kSequential)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bodies, sequential_https, true, Mode::kSequential)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Bodies, reconnecting_https, true, Mode::kReconnecting)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

}  // namespace
