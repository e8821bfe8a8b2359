// The built-in HTTP loader through URL connections, beside the curl tool on the same
// loopback test server in the same run: 200 small responses one after the other (a
// standing connection, as curl keeps with several URLs on its command line) and one
// 50 MiB body, over http and https.
//
// Each benchmark times the loads through connections (the delegate on the main run loop
// counts the bytes and drops them) and then curl fetching the same URLs into /dev/null.
// It reports `ours_ms`, `curl_ms` (curl's own time for its transfers, from --write-out,
// so that the tool's start is not counted against it), `curl_process_ms` (the whole run
// of the tool) and `ratio` (ours over curl's transfers), each the best of the rounds.
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/network/url_connection.h"
#include "sdk/security/testing/test_certificates.h"
#include "sdk/security/trust.h"

namespace {

constexpr int kSmallCount = 200;
constexpr int64_t kLargeSize = 50 << 20;

struct World {
  sdk_test::TestHTTPServer server;
  World() {
    sdk::SecTrust::setAdditionalSystemAnchorsForTesting({sdk_test::TestCertificates::get().certificate("root")});
  }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

class Counter : public sdk::URLConnectionDelegate {
 public:
  void connectionDidReceiveData(sdk::URLConnection&, const std::string& data) override { bytes += data.size(); }
  void connectionDidFinishLoading(sdk::URLConnection&) override { done = true; }
  void connectionDidFailWithError(sdk::URLConnection&, const sdk::Error& error) override {
    failed = error.code();
    done = true;
  }
  size_t bytes = 0;
  bool done = false;
  int64_t failed = 0;
};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Loads every URL through a connection, one after the other; false when one failed.
bool LoadAll(const std::vector<std::string>& urls, size_t expectedBytes) {
  for (const std::string& url : urls) {
    auto counter = std::make_shared<Counter>();
    auto connection = sdk::URLConnection::create(sdk::URLRequest(sdk::URL::URLWithString(url)), counter);
    if (!sdk_test::RunMainLoopUntil([&] { return counter->done; }, 60) || counter->failed ||
        counter->bytes != expectedBytes)
      return false;
  }
  return true;
}

// Runs curl on the URLs; curl's summed transfer time, or a negative number on failure.
double Curl(const std::vector<std::string>& urls, int httpsPort) {
  const sdk_test::TestCertificates& certificates = sdk_test::TestCertificates::get();
  std::string command = "curl -s -S --http1.1 --noproxy '*' --cacert " + certificates.folder() +
                        "/root.pem --resolve right.test:" + std::to_string(httpsPort) +
                        ":127.0.0.1 -w '%{time_total}\\n'";
  for (const std::string& url : urls) command += " -o /dev/null '" + url + "'";
  FILE* out = popen(command.c_str(), "r");
  if (!out) return -1;
  double total = 0, seconds = 0;
  int transfers = 0;
  while (std::fscanf(out, "%lf", &seconds) == 1) {
    total += seconds;
    transfers++;
  }
  int status = pclose(out);
  return status == 0 && transfers == int(urls.size()) ? total : -1;
}

void BM_HTTP(benchmark::State& state, bool https, bool large) {
  World& world = TheWorld();
  if (!world.server.ok()) {
    state.SkipWithError("the test server did not start");
    return;
  }
  std::string path = large ? "/bytes?n=" + std::to_string(kLargeSize) : "/hello";
  std::string url = https ? world.server.https(path) : world.server.http(path);
  std::vector<std::string> urls(large ? 1 : kSmallCount, url);
  size_t expected = large ? size_t(kLargeSize) : 5;
  double bestOurs = 1e9, bestCurl = 1e9, bestProcess = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!LoadAll(urls, expected)) {
      state.SkipWithError("a load failed");
      return;
    }
    double ours = Seconds(start);
    state.SetIterationTime(ours);
    start = std::chrono::steady_clock::now();
    double curl = Curl(urls, world.server.httpsPort());
    double process = Seconds(start);
    if (curl < 0) {
      state.SkipWithError("curl failed");
      return;
    }
    bestOurs = std::min(bestOurs, ours);
    bestCurl = std::min(bestCurl, curl);
    bestProcess = std::min(bestProcess, process);
  }
  state.counters["ours_ms"] = bestOurs * 1000;
  state.counters["curl_ms"] = bestCurl * 1000;
  state.counters["curl_process_ms"] = bestProcess * 1000;
  state.counters["ratio"] = bestOurs / bestCurl;
}

BENCHMARK_CAPTURE(BM_HTTP, small_http, false, false)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HTTP, small_https, true, false)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HTTP, large_http, false, true)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HTTP, large_https, true, true)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
