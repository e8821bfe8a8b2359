// Vark documents on a 1 MB page: nodes per second for a sequential walk with the node
// reader, for walks and random access through the node cache, and bytes per second for
// the builder fed in 1 KiB pieces as the page request does. No outside library reads this
// format; the reference is a bare loop that only steps from node to node by length (no
// node objects, no positions), measured in the same run: the ratio is what reading a
// node properly costs over finding it.
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_document_builder.h"
#include "vesk/vark/vark_node_cache.h"

namespace {

using namespace vark_test;

constexpr size_t kPageBytes = 1 << 20;

// A page as laid out text looks: lines of text nodes, boxes, images and their data.
const Bytes& Page() {
  static const Bytes page = [] {
    std::mt19937 random{42};
    Header header;
    Writer nodes;
    nodes.raw(HeaderNode(header));
    while (nodes.size() < kPageBytes - 64) {
      switch (random() % 8) {
        case 0: nodes.raw(B(int(random() % 20), int(random() % 30), 300, 2)); break;
        case 1: nodes.raw(I(16, -int(random() % 100), 12, 10, {{'c', "abcd"}})); break;
        case 2: nodes.raw(S(Bytes(random() % 200, 7))); break;
        default:
          nodes.raw(T(16, int(random() % 50) - 25, 18, std::string(10 + random() % 40, 'w'), 3, {{'t', "p"}}));
          break;
      }
    }
    return Document(Record('C', {1}), nodes.bytes());
  }();
  return page;
}

void StartRuntime() {
  static bool started = false;
  if (started) return;
  started = true;
  NvxGlobals_registerModule(&VarkNode_globalsModule);
  NvxGlobals_init();
}

VarkDocument* PageDocument() {
  StartRuntime();
  const Bytes& page = Page();
  VarkDocument* d = nullptr;
  VarkDocument_create(&d, page.data(), uint32_t(page.size()), uint32_t(page.size()));
  return d;
}

std::vector<int32_t> Positions(VarkDocument* d) {
  std::vector<int32_t> positions;
  VarkNodeReader* reader = nullptr;
  VarkNodeReader_create(&reader, d);
  VarkNode* node = nullptr;
  while (VarkNodeReader_next(reader, &node, true, nullptr) == NVX_OK) positions.push_back(node->position);
  VarkNode_free(node);
  VarkNodeReader_release(reader);
  return positions;
}

// The reference: steps over the nodes section by the nodes' lengths only.
int64_t ScanNodes(const Bytes& page) {
  // The frame with its one 4-byte record, then the header node.
  size_t p = 3 + 3 + 4 + 3 + HeaderNode(Header{}).size();
  size_t end = page.size();
  int64_t count = 0;
  auto u16 = [&](size_t at) { return size_t(page[at] << 8 | page[at + 1]); };
  auto u24 = [&](size_t at) { return size_t(page[at] << 16 | page[at + 1] << 8 | page[at + 2]); };
  auto attributes = [&](size_t at) {
    size_t n = page[at++];
    while (n--) at += 3 + u16(at + 1);
    return at;
  };
  while (p < end) {
    switch (page[p]) {
      case 'B': p += 15; break;
      case 'I': p = attributes(p + 18); break;
      case 'S': p += 4 + u24(p + 1); break;
      case 'T':
        p = attributes(p + 17);
        p += 2 + u16(p);
        break;
      default: return -1;
    }
    count++;
  }
  return count;
}

void BM_VarkReferenceScan(benchmark::State& state) {
  const Bytes& page = Page();
  int64_t nodes = 0;
  for (auto _ : state) {
    nodes = ScanNodes(page);
    benchmark::DoNotOptimize(nodes);
  }
  state.SetItemsProcessed(state.iterations() * nodes);
}
BENCHMARK(BM_VarkReferenceScan);

// One walk of the page with the node reader, reading each node's rectangle; the nodes.
int64_t WalkNodes(VarkDocument* d) {
  VarkNodeReader* reader = nullptr;
  VarkNodeReader_create(&reader, d);
  VarkNode* node = nullptr;
  int64_t nodes = 0;
  int32_t x = 0, y = 0;
  while (VarkNodeReader_next(reader, &node, true, nullptr) == NVX_OK) {
    VarkNode_getRect(node, &x, &y, nullptr, nullptr);
    nodes++;
  }
  benchmark::DoNotOptimize(x + y);
  VarkNode_free(node);
  VarkNodeReader_release(reader);
  return nodes;
}

// `vs_reference`: the walk's time over the bare loop's, the best batch of each, timed in
// alternation.
void BM_VarkSequentialWalk(benchmark::State& state) {
  VarkDocument* d = PageDocument();
  const auto [walk, reference] = InterleavedBestSeconds(
      12, 0.02, [d] { benchmark::DoNotOptimize(WalkNodes(d)); }, [] { benchmark::DoNotOptimize(ScanNodes(Page())); });
  int64_t nodes = 0;
  for (auto _ : state) nodes = WalkNodes(d);
  state.SetItemsProcessed(state.iterations() * nodes);
  state.counters["vs_reference"] = walk / reference;
  VarkDocument_release(d);
}
BENCHMARK(BM_VarkSequentialWalk);

// The page model's walk: in order, with the hint, inside a use bracket. The first pass
// reads every node; later passes find the resolved ones kept.
void BM_VarkCacheWalk(benchmark::State& state) {
  VarkDocument* d = PageDocument();
  std::vector<int32_t> positions = Positions(d);
  VarkNodeCache* cache = nullptr;
  VarkNodeCache_create(&cache, d);
  for (auto _ : state) {
    if (state.range(0) == 0) {  // cold: a new cache each time
      state.PauseTiming();
      VarkNodeCache_release(cache);
      VarkNodeCache_create(&cache, d);
      state.ResumeTiming();
    }
    VarkNodeCache_use(cache, true);
    VarkNode* node = nullptr;
    int32_t hint = -1;
    for (int32_t p : positions) {
      if (VarkNodeCache_getNode(cache, p, &hint, &node) != NVX_OK) state.SkipWithError("read failed");
    }
    VarkNodeCache_use(cache, false);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(positions.size()));
  VarkNodeCache_release(cache);
  VarkDocument_release(d);
}
BENCHMARK(BM_VarkCacheWalk)->Arg(0)->Arg(1)->ArgName("warm");

// Hit tests and painting: nodes asked for in random order from a cache that has walked
// the page once.
void BM_VarkCacheRandomAccess(benchmark::State& state) {
  VarkDocument* d = PageDocument();
  std::vector<int32_t> positions = Positions(d);
  VarkNodeCache* cache = nullptr;
  VarkNodeCache_create(&cache, d);
  VarkNode* node = nullptr;
  for (int32_t p : positions) VarkNodeCache_get(cache, p, &node);
  std::vector<int32_t> order = positions;
  std::shuffle(order.begin(), order.end(), std::mt19937{1});
  for (auto _ : state) {
    VarkNodeCache_use(cache, true);
    for (int32_t p : order) {
      if (VarkNodeCache_get(cache, p, &node) != NVX_OK) state.SkipWithError("read failed");
    }
    VarkNodeCache_use(cache, false);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(order.size()));
  VarkNodeCache_release(cache);
  VarkDocument_release(d);
}
BENCHMARK(BM_VarkCacheRandomAccess);

void BM_VarkBuilderAppend(benchmark::State& state) {
  StartRuntime();
  const Bytes& page = Page();
  for (auto _ : state) {
    VarkDocumentBuilder* builder = nullptr;
    VarkDocumentBuilder_create(&builder);
    for (size_t at = 0; at < page.size();) {
      uint32_t consumed = 0;
      VarkDocumentBuilder_append(builder, page.data() + at, uint32_t(std::min<size_t>(1024, page.size() - at)),
                                 &consumed);
      if (consumed == 0) break;
      at += consumed;
    }
    if (!VarkDocument_isComplete(VarkDocumentBuilder_getDocument(builder))) state.SkipWithError("incomplete");
    VarkDocumentBuilder_release(builder);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(page.size()));
}
BENCHMARK(BM_VarkBuilderAppend);

}  // namespace
