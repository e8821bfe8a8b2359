// The news engine's frame work in the overview mode: over 500 laid-out articles in three
// columns, each step scrolls by one screen, ticks the engine with the new area (which starts
// the tile render of the nearest unrendered box) and runs a paint pass of the screen. The
// test host answers renders on a later turn of its run loop; those turns run untimed between
// steps, so each step finds the tiles of the previous screen rendered. Counters: step_us
// and frame_percent (a step against the 16.7 ms frame of 60 Hz). Goal: frame_percent under 1.
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/news_bench_feed.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/testing/news_test_host.h"
#include "news/render/news_template.h"
#include "sdk/foundation/clock.h"

namespace {

using news_bench::ArticleList;
using news_bench::kArticles;
using news_bench::kTile;

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;
constexpr double kFrameSeconds = 1.0 / 60;

void BM_NewsScrollByScreens(benchmark::State& state) {
  sdk::Clock::useVirtualTime(1767225600.0);
  {
    news_test::NewsTestHost host;
    NewsFlow* flow = NewsFlow_create(host.platform(), nullptr, "en", kWidth, kHeight, 132, 2048, 1536, "user", "webp",
                                     "ios", nullptr, true, false, true);
    host.setFlow(flow);
    flow->categoriesLoaded = flow->countriesLoaded = true;
    NewsFlow_setTemplate(flow, kNewsFlowPreviewTileTemplate, NewsTemplate_parse(kTile, nullptr, nullptr));
    flow->iconsReady = true;
    NewsFlow_setVisibleArea(flow, 0, kWidth, kHeight, true, 0, 0, 132);
    std::string body = ArticleList();
    flow->articleRequest.page = 0;
    NewsFlow_installArticleList(flow, &flow->articleRequest, body.data(), body.size(), nullptr, nullptr, nullptr);
    uint32_t content = flow->layout ? flow->layout->height(flow->layout->self) : 0;
    if (!flow->layout || flow->layout->count(flow->layout->self) != kArticles || content < 2 * kHeight) {
      state.SkipWithError("the articles were not laid out");
    } else {
      uint32_t screens = content / kHeight;
      uint32_t step = 0;
      double timed = 0;
      for (auto _ : state) {
        uint32_t top = (step++ % screens) * kHeight;
        auto start = std::chrono::steady_clock::now();
        NewsFlow_setVisibleArea(flow, top, kWidth, kHeight, true, 0, 0, 132);
        NewsFlowPaint paint{};
        NewsFlow_beginPaint(flow, top, kHeight, &paint);
        benchmark::DoNotOptimize(paint.box);
        NewsFlow_endPaint(flow, &paint);
        timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The renders the step started are answered outside the timed part.
        host.waitFor([&] { return host.rendersInFlight() == 0; });
      }
      double perStep = step ? timed / step : 0;
      state.counters["step_us"] = perStep * 1e6;
      state.counters["frame_percent"] = perStep / kFrameSeconds * 100;
    }
    host.waitFor([&] { return host.rendersInFlight() == 0; });
    NewsFlow_destroy(flow);
    host.setFlow(nullptr);
  }
  sdk::Clock::useRealTime();
}
BENCHMARK(BM_NewsScrollByScreens)->Unit(benchmark::kMicrosecond);

}  // namespace
