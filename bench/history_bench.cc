// The history store: 100,000 visits merged and written, and the latency of history
// suggestions over 100,000 entries for one to three typed words, from Query to the results
// on the UI thread (the goal is under 1 ms).
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sdk/base/bind.h"
#include "sdk/base/message_loop.h"
#include "sdk/base/thread.h"
#include "sdk/base/utf_string_conversions.h"
#include "sdk/sql/connection.h"
#include "stores/history/history_collection_impl.h"
#include "stores/history/history_suggestion_provider.h"
#include "stores/store_util/testing/store_test_util.h"

namespace {

const int kEntries = 100000;

// A UI loop on the benchmark thread and a database thread.
struct Store {
  Store() : db("HistoryDB::DB") { db.StartWithOptions(base::Thread::Options(base::MessageLoop::TYPE_IO, 0)); }
  ~Store() {
    collection = nullptr;
    db.Stop();
  }
  void Open(uint32_t cap) {
    collection = new HistoryCollectionImpl(cap, dir.path(), db.message_loop_proxy());
    collection->Load();
    RunUntilIdleOnBoth();
  }
  // The database thread's queue, then the replies, until both are empty (a walk's reply
  // comes after the walk).
  void RunUntilIdleOnBoth() {
    for (int i = 0; i < 3; ++i) {
      db.message_loop_proxy()->PostTaskAndReply(FROM_HERE, base::Bind([] {}),
                                                base::Bind(&base::MessageLoop::Quit, base::Unretained(&ui)));
      ui.Run();
    }
  }

  base::MessageLoop ui;
  zarvo::StoreTestDir dir;  // removed with the store, after the database thread stopped
  base::Thread db;
  scoped_refptr<HistoryCollectionImpl> collection;
};

// 100,000 visits of 50,000 pages (an insert, then an update of each), every one written
// in a transaction of its own, as the browser records them; timed until the last reply.
void BM_MergeVisits(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<Store>();
    store->Open(0);
    state.ResumeTiming();
    int replies = 0;
    const base::Time t0 = base::Time::Now();
    for (int i = 0; i < kEntries; ++i) {
      const int page = i % (kEntries / 2);
      store->collection->MergeEntry(
          new zarvo::HistoryEntry(
              -1, "Page " + std::to_string(page) + " title",
              GURL("http://host" + std::to_string(page % 997) + ".example/p" + std::to_string(page)), "",
              t0 + base::TimeDelta::FromSeconds(i), base::TimeDelta()),
          base::Bind([&replies, &store](scoped_refptr<zarvo::HistoryEntry>, bool ok, bool) {
            if (!ok) abort();
            if (++replies == kEntries) store->ui.Quit();
          }));
    }
    store->ui.Run();
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_MergeVisits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

const char* const kWords[] = {"news",   "daily",  "sports", "weather", "travel", "recipes", "music",  "video",
                              "shop",   "deals",  "review", "guide",   "local",  "world",   "health", "science",
                              "movies", "books",  "games",  "photos",  "maps",   "cars",    "homes",  "jobs",
                              "forum",  "market", "garden", "fashion", "crypto", "finance", "energy", "history"};

// 100,000 entries written into the file in one transaction, then loaded (the load's walk
// fills the word index).
Store* SuggestionStore() {
  static std::unique_ptr<Store> store = [] {
    auto s = std::make_unique<Store>();
    s->Open(0);
    s->collection = nullptr;
    s->RunUntilIdleOnBoth();
    sql::Connection file;
    if (!file.Open(s->dir.Append("history.db"))) abort();
    std::string sql = "BEGIN;";
    uint32_t x = 2463534242u;
    auto next = [&x] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
    const int n_words = sizeof(kWords) / sizeof(kWords[0]);
    for (int i = 0; i < kEntries; ++i) {
      std::string title;
      for (int w = 0; w < 4; ++w) title += std::string(w ? " " : "") + kWords[next() % n_words];
      title += " " + std::to_string(i);
      sql += "INSERT INTO history (title,url,last_visit,average_interval) VALUES ('" + title + "','http://www.site" +
             std::to_string(next() % 5000) + ".example/" + kWords[next() % n_words] + "/" + std::to_string(i) + "'," +
             std::to_string(1767225600000LL - i * 60000LL) + "," + std::to_string(int64_t(next() % 1000) * 1000000) +
             ");";
    }
    if (!file.Execute((sql + "COMMIT;").c_str())) abort();
    file.Close();
    s->Open(0);
    return s;
  }();
  return store.get();
}

// One query from Query to its results on the UI thread; answers the number of results.
size_t RunQuery(Store* store, HistorySuggestionProvider* provider, const char* text) {
  size_t results = 0;
  bool inside = true;
  bool done = false;
  provider->Query(SuggestionQuery(text), false, "", base::Bind([&](const std::vector<zarvo::SuggestionItem>& items) {
                    results = items.size();
                    done = true;
                    if (!inside) store->ui.Quit();
                  }));
  inside = false;
  if (!done) store->ui.Run();
  return results;
}

// The same query again on one provider, as when the user types on: the texts of the
// entries it scored are kept lowered and broken into words.
void BM_SuggestionLatency(benchmark::State& state) {
  static const char* const kQueries[] = {"", "news", "daily news", "daily news sports"};
  const char* text = kQueries[state.range(0)];
  Store* store = SuggestionStore();
  HistorySuggestionProvider provider(store->collection.get());
  size_t results = 0;
  for (auto _ : state) results = RunQuery(store, &provider, text);
  state.counters["results"] = static_cast<double>(results);
}
BENCHMARK(BM_SuggestionLatency)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first query of a provider: every text lowered, and broken where the query needs it.
// Only the query is timed: making the provider and, after its answer, freeing it with the
// texts it kept are not part of what the user waits for.
void BM_SuggestionLatencyFirstQuery(benchmark::State& state) {
  static const char* const kQueries[] = {"", "news", "daily news", "daily news sports"};
  const char* text = kQueries[state.range(0)];
  Store* store = SuggestionStore();
  size_t results = 0;
  std::unique_ptr<HistorySuggestionProvider> provider;
  for (auto _ : state) {
    state.PauseTiming();
    provider = std::make_unique<HistorySuggestionProvider>(store->collection.get());
    state.ResumeTiming();
    results = RunQuery(store, provider.get(), text);
    state.PauseTiming();
    provider.reset();
    state.ResumeTiming();
  }
  state.counters["results"] = static_cast<double>(results);
}
BENCHMARK(BM_SuggestionLatencyFirstQuery)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The word-index part of a query alone: the candidates for one to three words.
void BM_SuggestionCandidates(benchmark::State& state) {
  static const char* const kQueries[] = {"", "news", "daily news", "daily news sports"};
  Store* store = SuggestionStore();
  std::vector<QueryNode*> nodes;
  QueryParser().ParseNodes(base::UTF8ToUTF16(kQueries[state.range(0)]), &nodes);
  size_t ids = 0;
  for (auto _ : state) ids = store->collection->FindEntries(nodes).size();
  for (QueryNode* node : nodes) delete node;
  state.counters["ids"] = static_cast<double>(ids);
}
BENCHMARK(BM_SuggestionCandidates)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

// The fetch part alone: the first 300 candidates of one to three words read in one round
// trip to the database thread.
void BM_SuggestionFetch(benchmark::State& state) {
  static const char* const kQueries[] = {"", "news", "daily news", "daily news sports"};
  Store* store = SuggestionStore();
  std::vector<QueryNode*> nodes;
  QueryParser().ParseNodes(base::UTF8ToUTF16(kQueries[state.range(0)]), &nodes);
  std::vector<int64_t> ids = store->collection->FindEntries(nodes);
  if (ids.size() > HistorySuggestionProvider::kMaxFetched) ids.resize(HistorySuggestionProvider::kMaxFetched);
  for (QueryNode* node : nodes) delete node;
  size_t entries = 0;
  for (auto _ : state) {
    store->collection->GetEntryTexts(ids, base::Bind([&](const scoped_refptr<zarvo::HistoryEntryTexts>& found) {
                                       entries = found->rows().size();
                                       store->ui.Quit();
                                     }));
    store->ui.Run();
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_SuggestionFetch)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
