// The disk cache's lookups while stores and evictions run, on a full 50 MiB cache of
// 5,000 rows, beside the same prepared SELECT run straight on SQLite (a connection of its
// own to the same file) in the same run, under the same writes. The goals: a lookup
// within 1.2 times the bare SELECT in CPU time, and under 1 ms. A lookup's copy decodes its
// response only when used; a lookup whose copy is then used is reported beside it.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "net/cache/disk_storage.h"
#include "net/cache/disk_storage_format.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/url_response.h"

namespace {

using zarvo::DiskStorage;
namespace format = zarvo::disk_storage_format;

constexpr uint32_t kCapacity = 50 * 1024 * 1024;
constexpr int kRows = 5000;
constexpr size_t kBodyLength = kCapacity / kRows;  // full: every new row evicts one

// How far back from the writer's newest row the lookups reach: rows it stored this
// recently are still there (eviction takes the oldest first), so that every lookup finds
// its row and reads it back whole. (The filled rows are all gone within a few seconds.)
constexpr int kRecentRows = 1000;

std::string address(const char* kind, int i) {
  return std::string("http://bench.example/") + kind + "/" + std::to_string(i);
}

std::shared_ptr<const sdk::CachedURLResponse> response(const std::string& url) {
  auto http = std::make_shared<sdk::HTTPURLResponse>(sdk::URL::URLWithString(url), 200, "HTTP/1.1",
                                                     sdk::HTTPHeaderFields{{"Content-Type", "text/html; charset=utf-8"},
                                                                           {"X-Zarvo-Cache-Control", "max-age=3600"},
                                                                           {"Date", "Sun, 13 Dec 2026 21:00:00 GMT"},
                                                                           {"ETag", "\"5f3a-bench\""}});
  return std::make_shared<sdk::CachedURLResponse>(std::move(http), std::string(kBodyLength, 'b'));
}

// The cache, filled in one transaction by another connection, a writer thread storing new
// responses one after the other (each evicting the oldest row), and the reference
// connection.
struct Bench {
  Bench() {
    sdk::AppHome::setupTemporary();
    path = DiskStorage::create(kCapacity, "bench-cache")->path();
    Fill();
    storage = DiskStorage::create(kCapacity, "bench-cache");
    if (!storage ||
        sqlite3_open_v2(path.c_str(), &reference, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
            SQLITE_OK ||
        sqlite3_prepare_v2(reference, format::kFind, -1, &select, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "cannot set the cache up in %s\n", path.c_str());
      std::abort();
    }
    storage->syncCache();
    writer = std::thread([this] {
      for (int i = 0; !stop; ++i) {
        std::string url = address("new", i);
        storage->storeCachedResponse(response(url), sdk::URL::URLWithString(url));
        storage->waitUntilWritten();
        ++stores;
      }
    });
    while (stores < kRecentRows) std::this_thread::yield();
  }
  ~Bench() {
    stop = true;
    writer.join();
    sqlite3_finalize(select);
    sqlite3_close(reference);
  }

  void Fill() {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, format::kStoreNew, -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
      std::string url = address("page", i);
      auto cached = response(url);
      sdk::KeyedArchiver coder;
      coder.encodeObject(*cached->response(), format::kResponseKey);
      std::string archive;
      coder.finishEncoding(&archive);
      sqlite3_bind_text(insert, 1, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, format::urlCrc(url));
      sqlite3_bind_blob(insert, 3, archive.data(), static_cast<int>(archive.size()), SQLITE_TRANSIENT);
      sqlite3_bind_blob(insert, 4, cached->data().data(), static_cast<int>(kBodyLength), SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 5, kBodyLength);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }

  // The reference: the lookup's SELECT, its columns copied out as the lookup copies them.
  size_t Select(const std::string& url) {
    sqlite3_bind_text(select, 1, url.data(), static_cast<int>(url.size()), SQLITE_TRANSIENT);
    size_t bytes = 0;
    if (sqlite3_step(select) == SQLITE_ROW) {
      std::string archive(static_cast<const char*>(sqlite3_column_blob(select, 1)), sqlite3_column_bytes(select, 1));
      std::string data(static_cast<const char*>(sqlite3_column_blob(select, 2)), sqlite3_column_bytes(select, 2));
      bytes = archive.size() + data.size() + static_cast<size_t>(sqlite3_column_int64(select, 0));
      ++selectHits;
    }
    ++selects;
    sqlite3_reset(select);
    return bytes;
  }
  // The address of the row stored `distance` rows before the writer's newest.
  std::string Recent(int distance) const { return address("new", stores.load() - 1 - distance); }
  size_t Lookup(const std::string& url, bool use = false) {
    auto found = storage->cachedResponseForURL(sdk::URL::URLWithString(url));
    ++lookups;
    if (!found) return 0;
    if (use && !found->response()) return 0;
    ++lookupHits;
    return found->data().size();
  }

  std::string path;
  std::shared_ptr<DiskStorage> storage;
  sqlite3* reference = nullptr;
  sqlite3_stmt* select = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<int> stores{0};
  std::thread writer;
  // Calls and rows found, on the benchmark's thread: a miss skips the decoding.
  int64_t lookups = 0, lookupHits = 0, selects = 0, selectHits = 0;
};

Bench& TheBench() {
  static Bench* bench = new Bench();
  return *bench;
}

// The same sequence of distances back from the newest row for both.
std::vector<int> Distances() {
  std::vector<int> out;
  std::mt19937 random(58);
  for (int i = 0; i < 4096; ++i) out.push_back(static_cast<int>(random() % kRecentRows));
  return out;
}

void BM_DiskCacheLookupWhileStoring(benchmark::State& state) {
  Bench& bench = TheBench();
  const std::vector<int> back = Distances();
  size_t i = 0;
  int storesBefore = bench.stores;
  for (auto _ : state) benchmark::DoNotOptimize(bench.Lookup(bench.Recent(back[i++ % back.size()])));
  state.counters["stores_during"] = bench.stores - storesBefore;

  // Both, in alternating batches under the same writes: the ratio of their best batches.
  size_t a = 0, b = 0;
  bench.lookups = bench.lookupHits = bench.selects = bench.selectHits = 0;
  auto [ours, sqlite] = InterleavedBestSeconds(
      20, 0.05, [&] { benchmark::DoNotOptimize(bench.Lookup(bench.Recent(back[a++ % back.size()]))); },
      [&] { benchmark::DoNotOptimize(bench.Select(bench.Recent(back[b++ % back.size()]))); });
  state.counters["ours_us"] = ours * 1e6;
  state.counters["sqlite_us"] = sqlite * 1e6;
  state.counters["ratio"] = ours / sqlite;
  // The same in CPU time: what each does, without the lookup's waits for the writer's
  // lock and either side's waits for a processor on a loaded machine.
  auto [oursCpu, sqliteCpu] = InterleavedBestCpuSeconds(
      20, 0.05, [&] { benchmark::DoNotOptimize(bench.Lookup(bench.Recent(back[a++ % back.size()]))); },
      [&] { benchmark::DoNotOptimize(bench.Select(bench.Recent(back[b++ % back.size()]))); });
  state.counters["cpu_ratio"] = oursCpu / sqliteCpu;
  state.counters["ours_cpu_us"] = oursCpu * 1e6;
  state.counters["sqlite_cpu_us"] = sqliteCpu * 1e6;
  // A lookup whose copy is used: its response read from the archive as well.
  auto [usedCpu, sqliteCpuAgain] = InterleavedBestCpuSeconds(
      20, 0.05, [&] { benchmark::DoNotOptimize(bench.Lookup(bench.Recent(back[a++ % back.size()]), true)); },
      [&] { benchmark::DoNotOptimize(bench.Select(bench.Recent(back[b++ % back.size()]))); });
  state.counters["used_cpu_ratio"] = usedCpu / sqliteCpuAgain;
  state.counters["lookup_hits"] = double(bench.lookupHits) / double(std::max<int64_t>(bench.lookups, 1));
  state.counters["select_hits"] = double(bench.selectHits) / double(std::max<int64_t>(bench.selects, 1));
}
BENCHMARK(BM_DiskCacheLookupWhileStoring)->Unit(benchmark::kMicrosecond)->MinTime(2);

void BM_SqliteSelectWhileStoring(benchmark::State& state) {
  Bench& bench = TheBench();
  const std::vector<int> back = Distances();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bench.Select(bench.Recent(back[i++ % back.size()])));
}
BENCHMARK(BM_SqliteSelectWhileStoring)->Unit(benchmark::kMicrosecond)->MinTime(2);

// What a used copy adds to the SELECT above all: the response read back from its archive.
void BM_ResponseArchiveDecode(benchmark::State& state) {
  sdk::KeyedArchiver coder;
  coder.encodeObject(*response(address("page", 1))->response(), format::kResponseKey);
  std::string archive;
  coder.finishEncoding(&archive);
  for (auto _ : state) {
    std::optional<sdk::KeyedUnarchiver> decoder = sdk::KeyedUnarchiver::forReadingWithData(archive);
    benchmark::DoNotOptimize(decoder->decodeObjectOfClass<sdk::URLResponse>(format::kResponseKey));
  }
  state.counters["archive_bytes"] = archive.size();
}
BENCHMARK(BM_ResponseArchiveDecode)->Unit(benchmark::kMicrosecond);

}  // namespace
