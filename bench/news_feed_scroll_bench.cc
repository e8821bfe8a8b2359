// The news feed's scroll step on the tablet: the news view over its own engine with 500
// laid-out articles in three columns; each step moves the feed's table by one screen, which
// lays the view out at once (telling the engine the visible area, its tick) and runs the
// view's paint pass (the boxes' tiles placed and shown). The tiles the tick asks for are
// drawn and come back outside the timed part, and their fades are finished, so each step
// finds the previous screen's tiles. Counters: step_us and frame_percent (a step against
// the 16.7 ms frame of 60 Hz). Goal: frame_percent under 10.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/news_bench_feed.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_templates.h"
#include "news/render/news_template.h"
#include "news/view/news_view.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/reachability.h"
#include "sdk/uikit/scroll_view.h"
#include "sdk/uikit/testing/devices.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace {

using news_bench::ArticleList;
using news_bench::kArticles;
using news_bench::kTile;

constexpr double kFrameSeconds = 1.0 / 60;

// Runs the main loop until the condition holds; false after 20 seconds.
template <typename Condition>
bool WaitFor(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (sdk::RunLoop::current().runUntilIdle(); !condition(); sdk::RunLoop::current().runUntilIdle()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void BM_NewsFeedScrollStep(benchmark::State& state) {
  const std::string home = sdk::AppHome::setupTemporary();
  std::filesystem::create_directories(home + "/tmp/Zarvo.app");
  sdk::AppHome::setup(home, home + "/tmp/Zarvo.app");
  // No route: the engine fetches nothing.
  sdk::ReachabilityMonitor::setAccessType(0);
  {
    sdk::LaunchOptions options;
    options.idiom = sdk::UserInterfaceIdiom::Pad;
    options.screenSize = {768, 1024};
    sdk_test::TestScene scene(options);
    std::shared_ptr<NewsView> view = NewsView::make();
    view->setFrame(scene.window()->bounds());
    scene.window()->addSubview(view);
    NewsFlow* flow = view->newsflow();
    if (!flow || !WaitFor([&] { return view->isLoaded(); })) {
      state.SkipWithError("the news view did not load");
    } else {
      flow->categoriesLoaded = flow->countriesLoaded = true;
      NewsFlow_setTemplate(flow, kNewsFlowPreviewTileTemplate, NewsTemplate_parse(kTile, nullptr, nullptr));
      flow->iconsReady = true;
      view->updateVisibleArea();
      std::string body = ArticleList();
      flow->articleRequest.page = 0;
      NewsFlow_installArticleList(flow, &flow->articleRequest, body.data(), body.size(), nullptr, nullptr, nullptr);
      const double height = view->bounds().size.height;
      const uint32_t count = flow->layout ? flow->layout->count(flow->layout->self) : 0;
      if (count != kArticles || view->rowHeight() < 2 * height) {
        state.SkipWithError("the articles were not laid out");
      } else {
        sdk::ScrollView* table = view->scrollView();
        const int screens = int(view->rowHeight() / height) - 1;
        int step = 0;
        double timed = 0;
        for (auto _ : state) {
          const double top = (step++ % screens) * height;
          auto start = std::chrono::steady_clock::now();
          table->setContentOffset({0, top});
          timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          WaitFor([&] { return view->rendersInFlight() == 0; });
          sdk_test::finishAllAnimations();
        }
        const double perStep = step ? timed / step : 0;
        state.counters["step_us"] = perStep * 1e6;
        state.counters["frame_percent"] = perStep / kFrameSeconds * 100;
      }
    }
    WaitFor([&] { return view->rendersInFlight() == 0; });
    view->removeFromSuperview();
    view.reset();
    sdk::RunLoop::current().runUntilIdle();
  }
  sdk::ReachabilityMonitor::useSystemState();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}
BENCHMARK(BM_NewsFeedScrollStep)->Unit(benchmark::kMicrosecond);

}  // namespace
