// The direct loader of web-view requests beside a plain URL connection, in the same run:
// 200 small responses of the loopback test server one after the other, each through
// StandardURLProtocol (with the shared URL cache, the cache rules, the response rewriting
// and the inner connection it runs) and then each through a URLConnection straight to the
// built-in HTTP loader. Both owners are called on the main run loop.
//
// Reports `ours_ms`, `plain_ms` and `ratio` (ours over plain), each the best of the rounds.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "net/cache/zarvo_url_cache.h"
#include "net/protocols/standard_url_protocol.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/thread.h"
#include "sdk/network/testing/test_http_server.h"
#include "sdk/network/url_connection.h"
#include "services/shell/settings.h"

namespace {

constexpr int kCount = 200;

struct World {
  sdk_test::TestHTTPServer server;
  std::shared_ptr<zarvo::ZarvoURLCache> cache;
  World() {
    sdk::AppHome::setupTemporary();
    Settings::setInteger(CompressionModeNormal, kSettingsCompressionMode);
    cache = zarvo::ZarvoURLCache::create(50 << 20, 0, "cache", 10 << 20, 0, std::nullopt, nullptr);
    zarvo::CommonURLProtocol::createUserAgent("Bench Mobile/1");
  }
};

World& TheWorld() {
  static World* world = new World;
  return *world;
}

class Counter : public sdk::URLConnectionDelegate, public sdk::URLLoaderDelegate {
 public:
  void connectionDidReceiveData(sdk::URLConnection&, const std::string& data) override { bytes += data.size(); }
  void connectionDidFinishLoading(sdk::URLConnection&) override { done = true; }
  void connectionDidFailWithError(sdk::URLConnection&, const sdk::Error&) override { failed = done = true; }
  void didReceiveData(sdk::URLLoader&, const std::string& data) override { bytes += data.size(); }
  void didFinishLoading(sdk::URLLoader&) override { done = true; }
  void didFailWithError(sdk::URLLoader&, const sdk::Error&) override { failed = done = true; }
  size_t bytes = 0;
  bool done = false;
  bool failed = false;
};

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Finished(const std::shared_ptr<Counter>& counter) {
  return sdk_test::RunMainLoopUntil([&] { return counter->done; }, 60) && !counter->failed && counter->bytes == 5;
}

bool LoadThroughDirectLoader(const std::string& url) {
  sdk::URLLoader::Options options;
  options.protocolClasses = std::vector{zarvo::StandardURLProtocol::protocolClass()};
  options.deliver = sdk::URLLoader::deliverOn(sdk::Thread::mainThread());
  for (int i = 0; i < kCount; i++) {
    auto counter = std::make_shared<Counter>();
    sdk::URLLoader::start(sdk::URLRequest(sdk::URL::URLWithString(url)), counter, options);
    if (!Finished(counter)) return false;
  }
  return true;
}

bool LoadThroughConnection(const std::string& url) {
  for (int i = 0; i < kCount; i++) {
    auto counter = std::make_shared<Counter>();
    auto connection = sdk::URLConnection::create(sdk::URLRequest(sdk::URL::URLWithString(url)), counter);
    if (!Finished(counter)) return false;
  }
  return true;
}

void BM_DirectLoader(benchmark::State& state) {
  World& world = TheWorld();
  if (!world.server.ok()) {
    state.SkipWithError("the test server did not start");
    return;
  }
  std::string url = world.server.http("/hello");
  double bestOurs = 1e9, bestPlain = 1e9;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!LoadThroughDirectLoader(url)) {
      state.SkipWithError("a load through the direct loader failed");
      return;
    }
    double ours = Seconds(start);
    state.SetIterationTime(ours);
    start = std::chrono::steady_clock::now();
    if (!LoadThroughConnection(url)) {
      state.SkipWithError("a load through a connection failed");
      return;
    }
    bestOurs = std::min(bestOurs, ours);
    bestPlain = std::min(bestPlain, Seconds(start));
  }
  state.counters["ours_ms"] = bestOurs * 1000;
  state.counters["plain_ms"] = bestPlain * 1000;
  state.counters["ratio"] = bestOurs / bestPlain;
}

BENCHMARK(BM_DirectLoader)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
