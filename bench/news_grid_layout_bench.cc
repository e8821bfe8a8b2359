// The phone's grid layout against the overview's column layout: 500 articles added in
// batches of 20, each measured by the test host running its tile program, with a mix of
// heights and of wide, narrow and missing pictures. The grid measures an article at several
// widths while it looks for partners and keeps them; the column layout measures each once.
// Goal: the grid within 3x of the column layout (compare the two time columns).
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

}  // namespace
