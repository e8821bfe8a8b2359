// The article pager's sideways swipe step on the phone: a pager over 100 articles in a
// window; each step makes the next article current (the last one turns back), which moves
// the page repository's window, scrolls the collection view by one page and lays it out,
// reusing the cell that left for the one that comes in. The renderer takes the requests
// and renders nothing, so the step measures the pager alone. Counters: step_us and
// frame_percent (a step against the 16.7 ms frame of 60 Hz). Goal: frame_percent under 10.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "news/article/news_article_pages_cell.h"
#include "news/article/news_article_previews_view.h"
#include "news/article/testing/article_handle_feed.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace {

constexpr uint32_t kArticles = 100;
constexpr double kFrameSeconds = 1.0 / 60;

// Takes every request and never answers it.
class SilentRenderer : public NewsArticleRenderer {
 public:
  void render(NewsFlowArticle*, uint32_t, sdk::CGSize, NewsArticleRenderCompletion) override {}
  void cancel(NewsFlowArticle*, uint32_t) override {}
  void cancelAll(NewsFlowArticle*) override {}
  void freeze() override {}
  void thaw() override {}
  std::shared_ptr<NewsArticleRendererDelegate> delegate() const override { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NewsArticleRendererDelegate> delegate) override { delegate_ = std::move(delegate); }
  void reportPage(uint32_t, uint32_t, const std::string&, bool, std::shared_ptr<NewsArticleFullButton>, int) override {}
  bool isRenderingPageFile(const std::string&) const override { return false; }

 private:
  std::weak_ptr<NewsArticleRendererDelegate> delegate_;
};

void BM_NewsArticleSwipeStep(benchmark::State& state) {
  const std::string home = sdk::AppHome::setupTemporary();
  sdk::UserDefaults::resetStandard();
  {
    sdk_test::TestScene scene;
    auto dataSource = std::make_shared<NewsArticleDataSource>();
    dataSource->newArticleCount(kArticles, 0);
    auto feed = std::make_shared<ArticleHandleFeed>();
    std::shared_ptr<NewsArticlePreviewsView> pager = NewsArticlePreviewsView::create(
        scene.window()->bounds(), sdk::EdgeInsetsZero, dataSource, std::make_shared<SilentRenderer>(), feed);
    pager->setArticleIndex(0);
    scene.window()->addSubview(pager);
    pager->layoutIfNeeded();
    pager->collectionView()->layoutIfNeeded();

    uint32_t index = 0;
    int direction = 1;
    int steps = 0;
    double timed = 0;
    for (auto _ : state) {
      if (index + direction >= kArticles) direction = -direction;
      index += direction;
      auto start = std::chrono::steady_clock::now();
      pager->setArticleIndex(index);
      pager->collectionView()->layoutIfNeeded();
      timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ++steps;
    }
    // The step really moved the pager: the current article's cell shows it.
    NewsArticlePagesCell* cell = pager->cellForArticleIndex(index);
    if (!cell || !cell->article() || cell->article()->index() != int32_t(index) ||
        pager->collectionView()->contentOffset().x != index * pager->bounds().size.width)
      state.SkipWithError("the pager did not follow the steps");
    const double perStep = steps ? timed / steps : 0;
    state.counters["step_us"] = perStep * 1e6;
    state.counters["frame_percent"] = perStep / kFrameSeconds * 100;
    pager->removeFromSuperview();
    pager.reset();
    sdk::RunLoop::current().runUntilIdle();
  }
  sdk::UserDefaults::resetStandard();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}
BENCHMARK(BM_NewsArticleSwipeStep)->Unit(benchmark::kMicrosecond);

}  // namespace
