// The phone's grid layout against the overview's column layout: 500 articles added in
// batches of 20, each measured by the test host running its tile program, with a mix of
// heights and of wide, narrow and missing pictures. The grid measures an article at several
// widths while it looks for partners and keeps them; the column layout measures each once.
// Goal: the grid within 3x of the column layout (compare the two time columns).
//
// BM_NewsGridInstall: a list reply of 10, 100, 1000 and 10000 articles installed into a
// phone engine, which lays them out in the grid as they come, each tile as high as its
// picture's part plus its title set in the tile's font at the width the grid gives it (real
// headlines of 30 to 110 characters, as the feed sends them): what installing a reply costs
// with the text a tile carries. Counter: us_per_article. Goal: linear growth, the time per
// article at 10000 within 1.5x of that at 100.
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/testing/news_test_host.h"
#include "news/render/news_template.h"

namespace {

constexpr int kArticles = 500;
constexpr int kBatch = 20;

constexpr char kTile[] =
    "pad = 12\n"
    "font('Open Sans', 16, 700, 0)\n"
    "th = measuretext('{{: title}}', 'left', width() - 2 * pad)\n"
    "size(width(), {{: h}} + th)\n";

std::vector<NewsFlowItem*> Articles() {
  std::vector<NewsFlowItem*> items;
  for (int i = 0; i < kArticles; i++) {
    std::string text = R"({"id": "a)" + std::to_string(i) + R"(", "title": "A headline of some length", "h": )" +
                       std::to_string(60 + (i * 37) % 140);
    if (i % 3 == 0) text += R"(, "image": {"width": 800, "height": 400})";
    else if (i % 7 == 0) text += R"(, "image": {"width": 300, "height": 400})";
    text += "}";
    items.push_back(NewsFlowItem_create(NewsFlowJSON_parse(text.data(), text.size()), false));
  }
  return items;
}

void AddAll(benchmark::State& state, bool grid) {
  news_test::NewsTestHost host;
  NewsFlow* flow = NewsFlow_create(host.platform(), nullptr, "en", 390, 844, 163, 1170, 2532, "user", "webp", "ios",
                                   nullptr, true, false, !grid);
  host.setFlow(flow);
  NewsFlow_setTemplate(flow, grid ? kNewsFlowSimpleTileTemplate : kNewsFlowPreviewTileTemplate,
                       NewsTemplate_parse(kTile, nullptr, nullptr));
  std::vector<NewsFlowItem*> items = Articles();
  uint32_t placed = 0;
  for (auto _ : state) {
    NewsFlowLayout* layout =
        grid ? NewsFlowGridLayout_create(2, 187, false, flow) : NewsFlowColumnLayout_create(2, 187, flow);
    flow->addingToLayout = true;
    for (int i = 0; i < kArticles; i++) {
      uint32_t top = 0, bottom = 0;
      layout->add(layout->self, items[i], false, i % kBatch == kBatch - 1, &top, &bottom);
    }
    flow->addingToLayout = false;
    placed = layout->count(layout->self);
    layout->destroy(layout->self);
  }
  state.counters["placed"] = placed;
  for (NewsFlowItem* item : items) NewsFlow_freeArticle(flow, item);
  host.setFlow(nullptr);
  NewsFlow_destroy(flow);
}

void BM_NewsGridLayoutAdd(benchmark::State& state) { AddAll(state, true); }
void BM_NewsColumnLayoutAdd(benchmark::State& state) { AddAll(state, false); }
BENCHMARK(BM_NewsGridLayoutAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewsColumnLayoutAdd)->Unit(benchmark::kMillisecond);

// Headlines of the lengths and words a feed's titles have; an article takes one by its
// number, so neighbours differ.
constexpr const char* kHeadlines[] = {
    "City council approves new budget after a long night of debate",
    "Storm brings heavy rain and strong winds to the coast",
    "Local team wins the championship in overtime",
    "Scientists find water ice in a crater near the lunar south pole, raising hopes for a base",
    "Prices of everyday goods rose again last month",
    "Five things to know before the markets open",
    "The quiet village that became the country's most visited place in a single summer",
    "Railway strike called off at the last minute",
    "New bridge opens to traffic two years late",
    "How a small bakery survived the pandemic and now ships bread across three countries",
    "Election results: what the numbers say",
    "Heat wave expected to last until the weekend",
    "Museum returns stolen paintings to their owners",
    "Researchers say a daily walk of twenty minutes lowers the risk of heart disease by a third",
    "Airport adds flights to twelve new destinations",
    "Review: a slow, beautiful film about memory",
};

// One article in three has a wide picture, one in seven a narrow one; heights vary, so
// rows of every kind are made.
std::string InstallList(int count) {
  std::string text = R"({"started_at": 1767225000, "articles": [)";
  for (int i = 0; i < count; i++) {
    const char* title = kHeadlines[(i * 7) % (sizeof kHeadlines / sizeof *kHeadlines)];
    text += (i ? "," : "") + std::string(R"({"id": "a)") + std::to_string(i) + R"(", "title": ")" + title +
            R"(", "h": )" + std::to_string(60 + (i * 37) % 140);
    if (i % 3 == 0)
      text += R"(, "image": {"width": 800, "height": 400})";
    else if (i % 7 == 0)
      text += R"(, "image": {"width": 300, "height": 400})";
    text += "}";
  }
  return text + "]}";
}

void BM_NewsGridInstall(benchmark::State& state) {
  int count = int(state.range(0));
  news_test::NewsTestHost host;
  NewsFlow* flow = NewsFlow_create(host.platform(), nullptr, "en", 390, 844, 163, 1170, 2532, "user", "webp", "ios",
                                   nullptr, true, false, false);
  host.setFlow(flow);
  flow->categoriesLoaded = flow->countriesLoaded = true;
  NewsFlow_setTemplate(flow, kNewsFlowSimpleTileTemplate, NewsTemplate_parse(kTile, nullptr, nullptr));
  flow->iconsReady = false;  // no tile is rendered: only the install is timed
  // Nor is the article document written: the host's file write and flush would hide the
  // layout's share at small sizes.
  flow->cachedDocumentMaximum = 0;
  NewsFlow_setVisibleArea(flow, 0, 1170, 2532, false, 15, 15, 458);
  std::string body = InstallList(count);
  uint32_t placed = 0;
  double timed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NewsFlow_clearArticles(flow);
    flow->articleRequest.page = 0;
    flow->articleRequest.reload = false;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    NewsFlow_installArticleList(flow, &flow->articleRequest, body.data(), body.size(), nullptr, nullptr, nullptr);
    timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    placed = flow->layout ? flow->layout->count(flow->layout->self) : 0;
  }
  if (placed * 2 < uint32_t(count)) state.SkipWithError("fewer than half the articles were placed");
  state.counters["placed"] = placed;
  state.counters["us_per_article"] = state.iterations() ? timed * 1e6 / (double(state.iterations()) * count) : 0;
  NewsFlow_clearArticles(flow);
  host.setFlow(nullptr);
  NewsFlow_destroy(flow);
}
BENCHMARK(BM_NewsGridInstall)->Arg(10)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
