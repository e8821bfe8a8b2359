// Loads through the proxy URL protocol and the TLS test proxy on the loopback beside curl
// fetching the same bytes over HTTPS from the loopback test server, in the same run:
//  - one 10 MiB body;
//  - 200 small responses (1 KiB) one after the other (curl: one process, one connection).
// Ours: URL loader, KestoURLProtocol on the Kesto thread, the engine, TLS, the test proxy
// (which answers from its script) and back through the loading thread to the delegate on the
// main thread.
// curl's time includes starting its process, as running the tool does.
//
// Reports `ours_ms`, `curl_ms` and `ratio` (ours over curl), each the best of the rounds.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "kesto/testing/test_proxy_server.h"
#include "net/cache/zarvo_url_cache.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/kesto/testing/kesto_test_environment.h"
#include "net/protocols/standard_url_protocol.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/thread.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/security/testing/test_certificates.h"

namespace {

constexpr int kSmallCount = 200;
constexpr size_t kSmallSize = 1024;
constexpr size_t kBigSize = 10 << 20;

// The bytes /bytes of the test server sends.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = char(i & 0xff);
  return bytes;
}

struct World {
  sdk_test::TestHTTPServer server;
  std::unique_ptr<TestProxyServer> proxy;
  std::shared_ptr<zarvo::ZarvoURLCache> cache;
  std::shared_ptr<sdk::Timer> keepAwake;
  bool ok = false;

  World() {
    if (!server.ok()) return;
    zarvo::KestoTestOptions options;
    options.userAgent = "Bench Mobile/1";
    options.loopbackNames = {"right.test"};
    if (!zarvo::KestoTestEnvironment::setUp(options)) return;
    cache = zarvo::ZarvoURLCache::create(1 << 20, 0, "cache", 1 << 20, 0, std::nullopt, nullptr);

    TestProxyConfig config;
    config.proof = zarvo::KestoTestEnvironment::proof();
    config.dataFrameSize = 16384;
    config.resources["http://site.test/big"].body = Pattern(kBigSize);
    for (int i = 0; i < kSmallCount; ++i)
      config.resources["http://site.test/small/" + std::to_string(i)].body = Pattern(kSmallSize);
    proxy = std::make_unique<TestProxyServer>(
        std::move(config), TestProxyTLS{sdk_test::TestCertificates::get().folder() + "/right-chain.pem",
                                        sdk_test::TestCertificates::get().folder() + "/right.key"});
    if (!proxy->start()) return;
    using namespace traffic_routing_testing;
    std::string blob = KestoBlob(
        {{2, "right.test", 0, uint16_t(proxy->port()), "", 0}, {1, "right.test", 0, uint16_t(proxy->port()), "", 0}},
        {{"http", "site.test", 0, "*", 2}});
    if (TrafficRouting_installKestoRules(Bytes(blob), int32_t(blob.size()), false) != 0) return;
    zarvo::KestoURLProtocol::registerInApplication(nullptr);
    // An application's main run loop always has sources, so it sleeps until a delivered
    // call wakes it; an empty one would return at once and the wait would poll instead.
    keepAwake = sdk::Timer::create(3600, true, [](sdk::Timer&) {});
    sdk::RunLoop::main().addTimer(keepAwake);
    ok = true;
  }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

class Counter : public sdk::URLLoaderDelegate {
 public:
  void didReceiveData(sdk::URLLoader&, const std::string& data) override { bytes += data.size(); }
  void didFinishLoading(sdk::URLLoader&) override { done = true; }
  void didFailWithError(sdk::URLLoader&, const sdk::Error&) override { failed = done = true; }
  size_t bytes = 0;
  bool done = false;
  bool failed = false;
};

bool LoadThroughProxy(const std::string& url, size_t size) {
  sdk::URLLoader::Options options;
  // The delegate runs on the main thread, as a web view's does, so the wait below wakes
  // on the finish instead of finding it at its next look.
  options.deliver = sdk::URLLoader::deliverOn(sdk::Thread::mainThread());
  options.protocolClasses = std::vector{zarvo::KestoURLProtocol::protocolClass()};
  auto counter = std::make_shared<Counter>();
  sdk::URLLoader::start(sdk::URLRequest(sdk::URL::URLWithString(url)), counter, options);
  return sdk_test::RunMainLoopUntil([&] { return counter->done; }, 120) && !counter->failed && counter->bytes == size;
}

bool Curl(const std::string& urls) { return std::system(("curl -k -s -f " + urls).c_str()) == 0; }

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Ours, typename Reference>
void Compare(benchmark::State& state, Ours ours, Reference reference) {
  World& world = TheWorld();
  if (!world.ok) {
    state.SkipWithError("the test server, the certificates or the test proxy did not start");
    return;
  }
  double bestOurs = 1e9, bestCurl = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!ours()) {
      state.SkipWithError("a load through the proxy failed");
      return;
    }
    double mine = Seconds(start);
    state.SetIterationTime(mine);
    start = std::chrono::steady_clock::now();
    if (!reference()) {
      state.SkipWithError("curl failed");
      return;
    }
    bestOurs = std::min(bestOurs, mine);
    bestCurl = std::min(bestCurl, Seconds(start));
  }
  state.counters["ours_ms"] = bestOurs * 1000;
  state.counters["curl_ms"] = bestCurl * 1000;
  state.counters["ratio"] = bestOurs / bestCurl;
}

void BM_KestoBigBody(benchmark::State& state) {
  World& world = TheWorld();
  std::string reference = world.server.https("/bytes?n=" + std::to_string(kBigSize), "127.0.0.1");
  Compare(
      state, [] { return LoadThroughProxy("http://site.test/big", kBigSize); },
      [&] { return Curl("-o /dev/null '" + reference + "'"); });
}

void BM_KestoSmallResponses(benchmark::State& state) {
  World& world = TheWorld();
  std::string urls;
  for (int i = 0; i < kSmallCount; ++i)
    urls += " -o /dev/null '" +
            world.server.https("/bytes?n=" + std::to_string(kSmallSize) + "&i=" + std::to_string(i), "127.0.0.1") + "'";
  Compare(
      state,
      [] {
        for (int i = 0; i < kSmallCount; ++i)
          if (!LoadThroughProxy("http://site.test/small/" + std::to_string(i), kSmallSize)) return false;
        return true;
      },
      [&] { return Curl(urls); });
}

BENCHMARK(BM_KestoBigBody)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KestoSmallResponses)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
