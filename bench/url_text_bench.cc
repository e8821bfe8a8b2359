// What the address field does on every keystroke, beside GURL parsing the same strings in
// the same run: looksLikeSearch over typed texts (goal: under a tenth of BM_GURLParseTyped
// per item) and textShortened of the URLs made from them (goal: within twice
// BM_GURLParseURLs per item). Compare the items_per_second of each pair.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "sdk/url/gurl.h"
#include "services/url/string_zarvo.h"
#include "services/url/url_zarvo.h"

namespace {

// Typed texts as people type them: addresses with and without scheme, paths and queries,
// and searches.
const std::vector<std::string>& Typed() {
  static const std::vector<std::string> typed = {
      "example.com",
      "www.example.com/news/world/2026/12/13/story-of-the-day.html",
      "https://m.example.org/search?q=weather+tomorrow&lang=en#results",
      "http://www.shop.example.net:8080/cart/items?id=123456&ref=home",
      "news.example.co.uk/sport",
      "localhost:8080/admin",
      "weather tomorrow",
      "how to cook rice",
      "wikipedia",
      "https://www.example.com/",
      "mail.example.com/u/0/#inbox",
      "video.example.tv/watch?v=abcdefghijk&t=42s",
  };
  return typed;
}

// The URLs the typed addresses become.
const std::vector<sdk::URL>& URLs() {
  static const std::vector<sdk::URL> urls = [] {
    std::vector<sdk::URL> made;
    for (const std::string& text : Typed())
      if (sdk::URL url = zarvo::URLFromQuery(text)) made.push_back(url);
    return made;
  }();
  return urls;
}

void ParseAll(benchmark::State& state, const std::vector<std::string>& texts) {
  for (auto _ : state)
    for (const std::string& text : texts) {
      GURL url(text);
      benchmark::DoNotOptimize(url);
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}

void BM_GURLParseTyped(benchmark::State& state) { ParseAll(state, Typed()); }
BENCHMARK(BM_GURLParseTyped);

void BM_LooksLikeSearch(benchmark::State& state) {
  const std::vector<std::string>& typed = Typed();
  for (auto _ : state)
    for (const std::string& text : typed) benchmark::DoNotOptimize(zarvo::looksLikeSearch(text));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(typed.size()));
}
BENCHMARK(BM_LooksLikeSearch);

void BM_GURLParseURLs(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const sdk::URL& url : URLs()) texts.push_back(url.absoluteString());
  ParseAll(state, texts);
}
BENCHMARK(BM_GURLParseURLs);

void BM_TextShortened(benchmark::State& state) {
  const std::vector<sdk::URL>& urls = URLs();
  bool shortened = state.range(0) != 0;
  for (auto _ : state)
    for (const sdk::URL& url : urls) benchmark::DoNotOptimize(zarvo::textShortened(url, shortened));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(urls.size()));
}
BENCHMARK(BM_TextShortened)->Arg(0)->Arg(1)->ArgName("shortened");

}  // namespace
