// The article pager: the cells of an empty and a growing list, the current article and the
// repository's window, an index set before there is content, drags, the renderer's
// priorities, the rotation's neighbours and the swipe hint.
#include "news/article/news_article_previews_view.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "news/article/news_article_pages_cell.h"
#include "news/article/testing/article_handle_feed.h"
#include "news/article/testing/recording_article_renderer.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "services/shell/settings.h"
#include "toolkit/popups/toast.h"

namespace {

// Each article fills one screen width, so article n rests at a horizontal offset of n * 320, the
// sum the offset checks below rely on.
constexpr double kWidth = 320;
constexpr double kHeight = 480;

// Keeps each reported index in order, repeats included, so a test can tell one change from two
// reports of the same article.
class CurrentArticles : public NewsArticlePreviewsViewDelegate {
 public:
  void didChangeCurrentArticleIndex(uint32_t index) override { changes.push_back(index); }
  std::vector<uint32_t> changes;
};

// Owns the pager's collaborators, so a test can add articles after the pager exists and read what
// was asked of the renderer or told to the delegate. SetUp and TearDown both reset the user
// defaults, so no stored setting passes from one test to the next.
class NewsArticlePreviewsViewTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = sdk::AppHome::setupTemporary();
    ASSERT_FALSE(home_.empty());
    sdk::UserDefaults::resetStandard();
    scene_ = std::make_unique<sdk_test::TestScene>();
  }
  void TearDown() override {
    // The pager leaves the window and is let go before the scene ends. Work still queued then runs
    // while the home folder exists, and the folder is removed last. The pager is null when a test
    // stopped before make().
    if (pager_) pager_->removeFromSuperview();
    pager_.reset();
    scene_.reset();
    sdk_test::runUntilIdle();
    sdk::UserDefaults::resetStandard();
    std::filesystem::remove_all(home_);
  }

  // A pager over `articles` articles (already in the list), laid out in the window when
  // `shown`.
  void make(uint32_t articles, bool shown = true, sdk::CGRect frame = sdk::CGRectMake(0, 0, kWidth, kHeight),
            sdk::EdgeInsets insets = sdk::EdgeInsetsZero) {
    // With a count of 0 the list is left as it is, so a test may fill it first and then call
    // make(0).
    if (articles) dataSource_->newArticleCount(articles, 0);
    pager_ = NewsArticlePreviewsView::create(frame, insets, dataSource_, renderer_, feed_);
    pager_->setDelegate(current_);
    if (!shown) return;
    scene_->window()->addSubview(pager_);
    pager_->layoutIfNeeded();
    pager_->collectionView()->layoutIfNeeded();
  }
  // As the article container shows it: at its article, then in the window.
  void showAtFirstArticle() {
    make(10, false);
    pager_->setArticleIndex(0);
    scene_->window()->addSubview(pager_);
    pager_->layoutIfNeeded();
    ASSERT_TRUE(pager_->isHintPending());
  }
  // The layout indexes of the first pages asked of the renderer.
  std::set<int64_t> firstPagesRendered() const {
    // A set drops repeats and order: a first page asked for twice, or in another order, compares
    // equal.
    std::set<int64_t> found;
    for (const auto& render : renderer_->renders)
      if (render.page == 0) found.insert(ArticleHandleFeed::indexOf(render.article));
    return found;
  }

  std::string home_;
  std::unique_ptr<sdk_test::TestScene> scene_;
  std::shared_ptr<NewsArticleDataSource> dataSource_ = std::make_shared<NewsArticleDataSource>();
  std::shared_ptr<RecordingArticleRenderer> renderer_ = std::make_shared<RecordingArticleRenderer>();
  std::shared_ptr<ArticleHandleFeed> feed_ = std::make_shared<ArticleHandleFeed>();
  std::shared_ptr<CurrentArticles> current_ = std::make_shared<CurrentArticles>();
  std::shared_ptr<NewsArticlePreviewsView> pager_;
};

TEST_F(NewsArticlePreviewsViewTest, AnEmptyListShowsOneEmptyCellUntilTheFirstArticlesMakeArticleZeroCurrent) {
  make(0);
  EXPECT_EQ(pager_->collectionView()->numberOfItemsInSection(0), 1);
  std::vector<sdk::CollectionViewCell*> cells = pager_->collectionView()->visibleCells();
  // Fatal, because cells[0] is read next.
  ASSERT_EQ(cells.size(), 1u);
  auto* empty = dynamic_cast<NewsArticlePagesCell*>(cells[0]);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->article(), nullptr);
  EXPECT_EQ(empty->pages().size(), 1u);
  EXPECT_EQ(pager_->currentArticleIndex(), -1);
  EXPECT_TRUE(renderer_->renders.empty());

  // Neither a layout nor a turn of the run loop comes between this call and the checks after it,
  // so the pager has to react within the call itself.
  dataSource_->newArticleCount(10, 0);
  // The count is the articles plus one: 0 articles gave 1 item, 10 give 11.
  EXPECT_EQ(pager_->collectionView()->numberOfItemsInSection(0), 11);
  EXPECT_EQ(pager_->currentArticleIndex(), 0);
  EXPECT_EQ(current_->changes, std::vector<uint32_t>{0});
  EXPECT_EQ(pager_->collectionLayout()->currentArticleIndex(), 0);
  // The window around article 0: its neighbours after it, none before it.
  EXPECT_EQ(firstPagesRendered(), (std::set<int64_t>{0, 1, 2, 3}));
  pager_->collectionView()->layoutIfNeeded();
  NewsArticlePagesCell* cell = pager_->cellForArticleIndex(0);
  ASSERT_NE(cell, nullptr);
  ASSERT_NE(cell->article(), nullptr);
  EXPECT_EQ(cell->article()->index(), 0);
  EXPECT_EQ(cell->repository(), pager_->repository());
}

TEST_F(NewsArticlePreviewsViewTest, AnIndexSetBeforeThereIsContentIsScrolledToOnTheNextTurn) {
  // A pager not given its size yet has no content to scroll over.
  make(10, false, sdk::CGRectZero);
  pager_->setArticleIndex(4);
  // Guards the premise: with a content width above zero the scroll would not be deferred, and the
  // test would prove nothing.
  ASSERT_EQ(pager_->collectionView()->contentSize().width, 0);
  // Only the scrolling waits; the index and the delegate's report are already up to date.
  EXPECT_EQ(pager_->currentArticleIndex(), 4);
  EXPECT_EQ(current_->changes, std::vector<uint32_t>{4});
  pager_->collectionView()->setFrame(sdk::CGRectMake(0, 0, kWidth, kHeight));
  EXPECT_EQ(pager_->collectionView()->contentOffset().x, 0) << "not yet";
  sdk_test::runUntilIdle();
  // 4 * 320 = 1280, reached without a second call to setArticleIndex.
  EXPECT_EQ(pager_->collectionView()->contentOffset().x, 4 * kWidth);

  pager_->setArticleIndex(4);
  EXPECT_EQ(current_->changes.size(), 1u) << "the current article again changes nothing";
}

TEST_F(NewsArticlePreviewsViewTest, APagerMadeUnderTheBarsRestsItsFirstArticleBelowThem) {
  // As the article container makes it: with the bars' insets, at its article, before any
  // other inset reaches it.
  const sdk::EdgeInsets bars{60, 0, 44, 0};
  make(10, false, sdk::CGRectMake(0, 0, kWidth, kHeight), bars);
  pager_->setArticleIndex(2);
  scene_->window()->addSubview(pager_);
  pager_->layoutIfNeeded();
  sdk_test::runUntilIdle();
  sdk::CollectionView& collection = *pager_->collectionView();
  EXPECT_EQ(collection.contentInset(), bars);
  EXPECT_EQ(collection.contentOffset().x, 2 * kWidth);
  EXPECT_EQ(collection.contentOffset().y, -60) << "the article's top under the bars";
  collection.layoutIfNeeded();
  NewsArticlePagesCell* cell = pager_->cellForArticleIndex(2);
  ASSERT_NE(cell, nullptr);
  // 480 - 60 - 44 = 376: the cell fills just the space between the bars.
  EXPECT_EQ(cell->frame().size.height, kHeight - 60 - 44);
  // In window coordinates the offsets cancel out: across, 2 * 320 - 640 = 0; down, 0 - (-60) = 60.
  sdk::CGRect onScreen = cell->convertRectToView(cell->bounds(), scene_->window());
  EXPECT_EQ(onScreen.origin.y, 60) << "the page starts at the bars' bottom edge";
  EXPECT_EQ(onScreen.origin.x, 0);
}

TEST_F(NewsArticlePreviewsViewTest, AnIndexSetWithContentIsScrolledToAtOnce) {
  make(10);
  pager_->setArticleIndex(6);
  // 6 * 320 = 1920, with no turn of the run loop in between, unlike a pager that has no content
  // yet.
  EXPECT_EQ(pager_->collectionView()->contentOffset().x, 6 * kWidth);
  EXPECT_EQ(pager_->articleIndex(), 6u);
}

// A sideways swipe hides the article on screen while the pages move; one too short to page
// springs back and shows that article again as it was, whether the finger let go at rest
// or still moving; one long enough pages to the next article, which shows.
TEST_F(NewsArticlePreviewsViewTest, ASwipeTooShortToPageSpringsBackToTheArticleAsItWas) {
  make(10);
  pager_->setArticleIndex(1);
  pager_->collectionView()->layoutIfNeeded();
  NewsArticlePagesCell* cell = pager_->cellForArticleIndex(1);
  ASSERT_NE(cell, nullptr);
  ASSERT_TRUE(cell->isVisible());
  // Taken after the setup, whose own reports are already in the list; the short swipes must add
  // none.
  size_t changes = current_->changes.size();

  // The slow path moves 30 points and repeats its last point, so the finger stands still when it
  // lifts. The quick one moves 20 points in a tenth of a second and lifts while moving.
  struct Swipe {
    const char* name;
    std::vector<sdk::CGPoint> path;
    double seconds;
  } shortSwipes[] = {{"slow, let go at rest", {{200, 240}, {170, 240}, {170, 240}}, 0.6},
                     {"quick", {{200, 240}, {180, 240}}, 0.1}};
  // Frames pass until the pages stand still (a swipe's deceleration takes a few seconds).
  auto rest = [&] {
    sdk::CollectionView* pages = pager_->collectionView();
    // At most 1200 frames, 20 seconds of test time, so pages that never settle fail a check
    // instead of hanging the test.
    for (int frame = 0; frame < 60 * 20 && (pages->isDragging() || pages->isDecelerating()); ++frame)
      sdk_test::advance(1.0 / 60);
    sdk_test::advance(0.1);
  };
  for (const Swipe& swipe : shortSwipes) {
    SCOPED_TRACE(swipe.name);
    sdk_test::drag(swipe.path, swipe.seconds);
    rest();
    EXPECT_EQ(pager_->collectionView()->contentOffset().x, kWidth) << "sprang back";
    EXPECT_EQ(pager_->currentArticleIndex(), 1);
    EXPECT_EQ(current_->changes.size(), changes);
    // Must be the same cell object as before the swipe; only then does its visibility tell whether
    // the article was shown again.
    ASSERT_EQ(pager_->cellForArticleIndex(1), cell);
    EXPECT_TRUE(cell->isVisible()) << "the article shows again";
  }

  // 280 of the 320 points, far enough to turn the page.
  sdk_test::drag({{300, 240}, {20, 240}}, 0.2);
  rest();
  EXPECT_EQ(pager_->currentArticleIndex(), 2) << pager_->collectionView()->contentOffset().x;
  ASSERT_NE(pager_->cellForArticleIndex(2), nullptr);
  EXPECT_TRUE(pager_->cellForArticleIndex(2)->isVisible());
  EXPECT_FALSE(cell->isVisible());
}

TEST_F(NewsArticlePreviewsViewTest, TheArticleOnScreenComesFirstThenTheFirstPagesOfTheOthers) {
  dataSource_->newArticleCount(10, 0);
  // Set before the pager is made, so the cell of article 1 is built with four pages.
  dataSource_->objectAtIndex(1)->setPageCount(4);
  make(0);
  pager_->setArticleIndex(1);
  pager_->collectionView()->layoutIfNeeded();
  ASSERT_NE(pager_->cellForArticleIndex(1), nullptr);
  ASSERT_EQ(pager_->cellForArticleIndex(1)->pages().size(), 4u);
  pager_->setArticlePage(1);
  ASSERT_EQ(pager_->articlePage(), 1u);

  // Expected values for page 1 of article 1 on screen. Pages of that article lose their page
  // distance from 1000000: page 3 gives 999998. First pages of others lose their article distance
  // from 10000: article 5 gives 9996, and index -1 gives 9998. Later pages of others start from
  // 1000, and again only the article distance counts: page 2 of article 4 gives 997.
  struct Row {
    uint32_t page;
    int32_t article;
    int priority;
  } rows[] = {
      {0, 2, 9999},    {1, 2, 999},     {3, 1, 999998}, {1, 1, 1000000},
      {0, 0, 9999},    {0, 5, 9996},    {2, 4, 997},    {0, -1, 9998},
  };
  for (const Row& row : rows)
    EXPECT_EQ(pager_->priorityForArticlePage(row.page, row.article), row.priority) << row.page << " " << row.article;
}

TEST_F(NewsArticlePreviewsViewTest, RotatingBringsTheNeighboursFromFurtherOut) {
  make(10);
  pager_->setArticleIndex(4);
  NewsArticlePreviewLayout* layout = pager_->collectionLayout();
  // Reads the attributes for an appearing item, the ones the rotation shifts.
  auto flowX = [&](int64_t item) {
    return layout->initialLayoutAttributesForAppearingItemAtIndexPath(sdk::IndexPath::indexPathForItemInSection(item, 0))
        ->frame()
        .origin.x;
  };
  double before[3] = {flowX(3), flowX(4), flowX(5)};
  // The bounds passed are the current ones, so a difference from the first readings comes from the
  // rotation state, not from a new size.
  layout->prepareForAnimatedBoundsChange(pager_->bounds());
  EXPECT_EQ(flowX(3), before[0] - 500);
  EXPECT_EQ(flowX(4), before[1]);
  EXPECT_EQ(flowX(5), before[2] + 500);
  // Ends the shift; without it the neighbours would keep appearing from 500 points further out.
  layout->finalizeAnimatedBoundsChange();
  EXPECT_EQ(flowX(5), before[2]);
}

// --- The swipe hint ---

TEST_F(NewsArticlePreviewsViewTest, TheHintShowsOnceTenSecondsAfterTheArticleViewShows) {
  showAtFirstArticle();
  // 9.9 and then 10.1 seconds after the pager entered the window, one check on either side of the
  // ten.
  sdk_test::advance(9.9);
  EXPECT_EQ(pager_->hint(), nullptr);
  sdk_test::advance(0.2);
  ASSERT_NE(pager_->hint(), nullptr);
  EXPECT_EQ(pager_->hint()->label()->text(), "< Swipe >");
  // Already stored once the hint is up, which is why adding the pager to the window again leaves
  // no hint pending.
  EXPECT_TRUE(Settings::getBool(kDisableNuvexSwipeHintKey));

  pager_->removeFromSuperview();
  scene_->window()->addSubview(pager_);
  EXPECT_FALSE(pager_->isHintPending()) << "once per installation";
}

TEST_F(NewsArticlePreviewsViewTest, ASwipeBeforeTheHintPreventsIt) {
  showAtFirstArticle();
  sdk_test::advance(5);
  // The index change stands in for the swipe; no touch is needed to call the hint off.
  pager_->setArticleIndex(1);
  EXPECT_FALSE(pager_->isHintPending());
  // 15 seconds in all, well past the moment the hint would have come.
  sdk_test::advance(10);
  EXPECT_EQ(pager_->hint(), nullptr);
  // A hint that never showed leaves the setting unset.
  EXPECT_FALSE(Settings::getBool(kDisableNuvexSwipeHintKey));
}

}  // namespace
