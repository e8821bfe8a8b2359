// The slot of typical URLs by 500 proxy rules, beside the same patterns matched with the C
// library's fnmatch over strings split and lower-cased before the timed loop (which our
// matcher does for itself on every call). Goals: a few microseconds per URL, and no
// allocation when the URL fits the scratch buffer (counted with the allocator's gate;
// "allocations_per_url" must read 0).
#include <fnmatch.h>

#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/routing/testing/traffic_routing_blob.h"
#include "runtime/routing/traffic_routing.h"
#include "sdk/foundation/ascii_case.h"

namespace {

namespace rt = traffic_routing_testing;

constexpr int kRules = 500;

// Rules of the shapes servers push: hosts under a site's domain, image and video paths,
// a port, and a catch-all last.
std::vector<rt::Rule> MakeRules() {
  std::vector<rt::Rule> rules;
  for (int i = 0; i < kRules - 1; ++i) {
    std::string site = "site" + std::to_string(i) + ".example";
    switch (i % 4) {
      case 0: rules.push_back({"http", "*." + site, 0, "/images/*", uint8_t(i % 250 + 1)}); break;
      case 1: rules.push_back({"https", site, 0, "*", uint8_t(i % 250 + 1)}); break;
      case 2: rules.push_back({"http", "media*." + site, 8080, "/video/*.mp4", uint8_t(i % 250 + 1)}); break;
      default: rules.push_back({"*", "*." + site, 0, "/api/*", 254}); break;
    }
  }
  rules.push_back({"*", "*", 0, "*", 3});
  return rules;
}

const char* const kURLs[] = {
    "http://api.site3.example/api/v1/items?id=42",           // early
    "http://cdn.site248.example/images/banner.jpg",          // middle
    "https://site497.example/account/settings",              // late
    "http://media2.site498.example:8080/video/clip.mp4",     // last but one
    "http://www.Unknown-Site.org/Some/Path/index.html?x=1",  // the catch-all
};

struct Split {
  std::string scheme, host, path;
  int port;
};

// The reference's view of a URL, made before timing: what our splitter yields.
Split SplitForReference(const std::string& url) {
  Split s;
  size_t colon = url.find(':');
  s.scheme = sdk::AsciiLowercase(url.substr(0, colon));
  std::string rest = url.substr(colon + 3);
  rest = rest.substr(0, rest.find('?'));
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  s.path = sdk::AsciiLowercase(slash == std::string::npos ? "" : rest.substr(slash));
  if (authority.rfind("www.", 0) == 0) authority = authority.substr(4);
  size_t portColon = authority.find(':');
  s.port =
      portColon == std::string::npos ? (s.scheme == "https" ? 443 : 80) : std::stoi(authority.substr(portColon + 1));
  s.host = sdk::AsciiLowercase(authority.substr(0, portColon));
  return s;
}

int ReferenceSlot(const std::vector<rt::Rule>& rules, const Split& s) {
  for (const rt::Rule& r : rules) {
    if ((r.port == 0 || r.port == s.port) && fnmatch(r.scheme.c_str(), s.scheme.c_str(), 0) == 0 &&
        fnmatch(r.host.c_str(), s.host.c_str(), 0) == 0 && fnmatch(r.path.c_str(), s.path.c_str(), 0) == 0)
      return r.slot;
  }
  return 0;
}

std::atomic<int64_t> gAllocations{0};

void BM_SlotForURL(benchmark::State& state) {
  NvxGlobals_registerModule(&NvxCaseFold_globalsModule);
  NvxGlobals_init();
  std::vector<rt::Rule> patterns = MakeRules();
  std::string blob = rt::KestoBlob({}, patterns);
  TrafficRoutingRules* rules = nullptr;
  if (TrafficRoutingRules_parseKesto(&rules, rt::Bytes(blob), int32_t(blob.size()), false) != 0) {
    state.SkipWithError("the rules do not parse");
    return;
  }
  std::vector<Split> split;
  for (const char* url : kURLs) split.push_back(SplitForReference(url));
  for (size_t i = 0; i < split.size(); ++i) {
    TrafficSlot slot = 0;
    TrafficRoutingRules_slotForURL(rules, &slot, kURLs[i], -1, nullptr, -1);
    if (slot != ReferenceSlot(patterns, split[i])) {
      state.SkipWithError("the reference routes a URL elsewhere");
      return;
    }
  }

  auto ours = [&] {
    for (const char* url : kURLs) {
      TrafficSlot slot = 0;
      TrafficRoutingRules_slotForURL(rules, &slot, url, -1, nullptr, -1);
      benchmark::DoNotOptimize(slot);
    }
  };
  auto reference = [&] {
    for (const Split& s : split) benchmark::DoNotOptimize(ReferenceSlot(patterns, s));
  };
  NvxMemory_setGate([](size_t) {
    ++gAllocations;
    return true;
  });
  gAllocations = 0;
  ours();
  int64_t allocations = gAllocations;
  NvxMemory_setGate(nullptr);
  auto [ourSeconds, referenceSeconds] = InterleavedBestSeconds(5, 0.05, ours, reference);
  for (auto _ : state) ours();
  double urls = double(std::size(kURLs));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(kURLs)));
  state.counters["us_per_url"] = ourSeconds / urls * 1e6;
  state.counters["fnmatch_us_per_url"] = referenceSeconds / urls * 1e6;
  state.counters["ratio_vs_fnmatch"] = ourSeconds / referenceSeconds;
  state.counters["allocations_per_url"] = double(allocations) / urls;
  TrafficRoutingRules_release(rules);
  NvxGlobals_shutdown();
  NvxGlobals_unregisterModule(&NvxCaseFold_globalsModule);
}
BENCHMARK(BM_SlotForURL)->Unit(benchmark::kMicrosecond);

}  // namespace
