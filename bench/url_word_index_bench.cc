// The word index's lookup of one to three words over 100,000 history entries, beside a
// plain intersection of the same words' lists (std::set_intersection over whole lists, no
// early stop) in the same run; and of a prefix ("sit") that 5,000 words of the URLs begin
// with, alone and after another word. The ids are laid out three ways: dense (1..100,000, as a
// fresh history numbers them), thinned (nine in ten removed, as after clearing most of
// the history) and spread (ids far apart, wider than any range the lookup marks at once).
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/url/gurl.h"
#include "services/query/query_parser.h"
#include "services/query/url_word_index.h"

namespace {

const int kEntries = 100000;

const char* const kWords[] = {"news",   "daily",  "sports", "weather", "travel", "recipes", "music",  "video",
                              "shop",   "deals",  "review", "guide",   "local",  "world",   "health", "science",
                              "movies", "books",  "games",  "photos",  "maps",   "cars",    "homes",  "jobs",
                              "forum",  "market", "garden", "fashion", "crypto", "finance", "energy", "history"};
const char* const kQueries[] = {"", "news", "daily news", "daily news sports", "sit", "daily sit"};

enum Layout { kDense, kThinned, kSpread };

// An index of entries like the history's: four words of 32 and a number in the title, a
// site, a word and the number in the URL. Each word is in about 15% of the entries.
struct Index {
  explicit Index(Layout layout) {
    uint32_t x = 2463534242u;
    auto next = [&x] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
    const int n_words = sizeof(kWords) / sizeof(kWords[0]);
    for (int i = 1; i <= kEntries; ++i) {
      std::string title;
      for (int w = 0; w < 4; ++w) title += std::string(w ? " " : "") + kWords[next() % n_words];
      title += " " + std::to_string(i);
      const GURL url("http://www.site" + std::to_string(next() % 5000) + ".example/" + kWords[next() % n_words] + "/" +
                     std::to_string(i));
      const int64_t id = layout == kSpread ? int64_t{i} * 1000003 - (int64_t{1} << 62) : i;
      index.AddEntry(id, base::UTF8ToUTF16(title), url);
      if (layout == kThinned && i % 10 != 0) index.RemoveEntry(id);
    }
  }
  UrlWordIndex index;
};

UrlWordIndex* IndexFor(Layout layout) {
  static std::unique_ptr<Index> indexes[3];
  if (!indexes[layout]) indexes[layout] = std::make_unique<Index>(layout);
  return &indexes[layout]->index;
}

struct Query {
  explicit Query(int words) { QueryParser().ParseNodes(base::UTF8ToUTF16(kQueries[words]), &nodes); }
  ~Query() {
    for (QueryNode* node : nodes) delete node;
  }
  std::vector<QueryNode*> nodes;
};

// range(0): the layout; range(1): the query (1-3: one to three words, 4-5: the prefix);
// range(2): the ids asked for (0: all).
void BM_WordIndexFind(benchmark::State& state) {
  UrlWordIndex* index = IndexFor(static_cast<Layout>(state.range(0)));
  const Query query(static_cast<int>(state.range(1)));
  const size_t max_count = state.range(2) ? static_cast<size_t>(state.range(2)) : SIZE_MAX;
  size_t ids = 0;
  for (auto _ : state) ids = index->FindEntries(query.nodes, max_count).size();
  state.counters["ids"] = static_cast<double>(ids);
}
BENCHMARK(BM_WordIndexFind)
    ->ArgsProduct({{kDense, kThinned, kSpread}, {1, 2, 3, 4, 5}, {0, 300}})
    ->Unit(benchmark::kMicrosecond);

// The reference: each word's whole list (the answer to it alone) intersected with
// std::set_intersection, all ids. range(0): the layout; range(1): the words.
void BM_WordIndexReferenceIntersection(benchmark::State& state) {
  UrlWordIndex* index = IndexFor(static_cast<Layout>(state.range(0)));
  const char* const words[] = {"daily", "news", "sports"};
  std::vector<std::vector<int64_t>> lists;
  for (int w = 0; w < state.range(1); ++w) {
    std::vector<QueryNode*> nodes;
    QueryParser().ParseNodes(base::UTF8ToUTF16(words[w]), &nodes);
    lists.push_back(index->FindEntries(nodes));
    for (QueryNode* node : nodes) delete node;
  }
  size_t ids = 0;
  std::vector<int64_t> answer, next;
  for (auto _ : state) {
    answer = lists.front();
    for (size_t l = 1; l < lists.size(); ++l) {
      next.clear();
      std::set_intersection(answer.begin(), answer.end(), lists[l].begin(), lists[l].end(), std::back_inserter(next));
      answer.swap(next);
    }
    ids = answer.size();
  }
  state.counters["ids"] = static_cast<double>(ids);
}
BENCHMARK(BM_WordIndexReferenceIntersection)
    ->ArgsProduct({{kDense, kThinned, kSpread}, {1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
