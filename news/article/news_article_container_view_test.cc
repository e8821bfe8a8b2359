// The article container as a tab's history point viewer: points loaded before the pager
// exists, points of other kinds, saving, the lock and the tab's snapshot rectangle.
#include "news/article/news_article_container_view.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/webview/web_view_history_point.h"
#include "news/article/testing/article_handle_feed.h"
#include "news/article/testing/recording_article_renderer.h"
#include "sdk/uikit/testing/time.h"

namespace {

// Stands in for the container's delegate: it records each article index reported to it, in order.
// Its titles follow from the index alone, so a "Title n" seen on a point shows which index was
// asked for.
class ArticleViewHost : public NewsArticleContainerViewDelegate {
 public:
  void didChangeCurrentArticleIndex(uint32_t index) override { changes.push_back(index); }
  void showFullArticle(uint32_t) override {}
  std::optional<std::string> articleTitleAtIndex(uint32_t index) override { return "Title " + std::to_string(index); }
  std::vector<uint32_t> changes;
};

class NewsArticleContainerViewTest : public testing::Test {
 protected:
  void SetUp() override {
    // Runs while the data source has no delegate, so the 20 articles are installed at once and
    // nothing is batched. The indexes the tests load (3, 5, 12) lie within 0 to 19.
    dataSource_->newArticleCount(20, 0);
    container_->setDelegate(host_);
    container_->setFeed(feed_);
  }
  void TearDown() override {
    // The fixture's reference goes first and the run loop is drained after it, so that work queued
    // by one test does not run during the next.
    container_.reset();
    sdk_test::runUntilIdle();
  }

  // The point comes from the container itself, which makes it of the container's own kind; for
  // another kind the cast would give null and the next line would fail. The title passed is empty,
  // so any title a test reads was filled in elsewhere.
  std::shared_ptr<NuvexHistoryPoint> point(uint32_t index) {
    auto made = std::dynamic_pointer_cast<NuvexHistoryPoint>(container_->allocHistoryPoint());
    made->initWithTitle("", NuvexHistoryPoint::urlForIndex(index));
    return made;
  }
  // Gives the renderer and the list but no frame, so a test that calls only this still has no
  // pager.
  void giveEverything() {
    container_->setRenderer(renderer_);
    container_->setDataSource(dataSource_);
  }

  std::shared_ptr<NewsArticleContainerView> container_ = std::make_shared<NewsArticleContainerView>();
  std::shared_ptr<ArticleViewHost> host_ = std::make_shared<ArticleViewHost>();
  std::shared_ptr<NewsArticleDataSource> dataSource_ = std::make_shared<NewsArticleDataSource>();
  std::shared_ptr<RecordingArticleRenderer> renderer_ = std::make_shared<RecordingArticleRenderer>();
  std::shared_ptr<ArticleHandleFeed> feed_ = std::make_shared<ArticleHandleFeed>();
};

TEST_F(NewsArticleContainerViewTest, APointLoadedBeforeThePagerIsAppliedWhenItIsMade) {
  giveEverything();
  EXPECT_EQ(container_->previews(), nullptr) << "no width yet";
  std::shared_ptr<NuvexHistoryPoint> article = point(12);
  EXPECT_EQ(article->title(), "Title 12");
  // True although there is no pager to move: the container accepts the point and holds it until
  // layout gives it a width.
  EXPECT_TRUE(container_->loadPoint(article));
  EXPECT_EQ(container_->previews(), nullptr);

  container_->setFrame(sdk::CGRectMake(0, 0, 320, 480));
  container_->layoutIfNeeded();
  ASSERT_NE(container_->previews(), nullptr);
  EXPECT_EQ(container_->previews()->currentArticleIndex(), 12);
  // The whole list is compared, so a pager that started at article 0 and then moved to 12 would
  // fail here with two changes.
  EXPECT_EQ(host_->changes, std::vector<uint32_t>{12});
  EXPECT_EQ(container_->subviews().back().get(), container_->lockout()) << "the veil stays in front";
  sdk_test::runUntilIdle();
  EXPECT_EQ(container_->previews()->articleIndex(), 12u);

  // The pager is made once.
  NewsArticlePreviewsView* made = container_->previews();
  // A second renderer could set off the making of another pager; comparing the pointers shows that
  // the first one is kept.
  container_->setRenderer(std::make_shared<RecordingArticleRenderer>());
  EXPECT_EQ(container_->previews(), made);
}

TEST_F(NewsArticleContainerViewTest, ThePagerWaitsForTheListTheRendererAndAWidth) {
  // Here the width comes first and the list last, the reverse of the test above: whichever
  // condition is met last makes the pager, without a further layout pass.
  container_->setFrame(sdk::CGRectMake(0, 0, 320, 480));
  container_->layoutIfNeeded();
  EXPECT_EQ(container_->previews(), nullptr);
  container_->setRenderer(renderer_);
  EXPECT_EQ(container_->previews(), nullptr);
  container_->setDataSource(dataSource_);
  ASSERT_NE(container_->previews(), nullptr);
  EXPECT_EQ(container_->previews()->currentArticleIndex(), 0);
}

TEST_F(NewsArticleContainerViewTest, PointsOfOtherKindsAreRefusedAndTheLockStays) {
  container_->setLocked(true);
  EXPECT_FALSE(container_->lockout()->isHidden());
  EXPECT_FLOAT_EQ(container_->lockout()->alpha(), kNewsArticleLockoutAlpha);
  EXPECT_FALSE(container_->isUserInteractionEnabled());

  auto web = std::make_shared<zarvo::WebViewHistoryPoint>();
  web->initWithTitle("Page", sdk::URL::URLWithString("https://example.com/"));
  // The kind decides, before anything else is touched: a refused point, or null, leaves the lock
  // as it was.
  EXPECT_FALSE(container_->loadPoint(web));
  EXPECT_FALSE(container_->loadPoint(nullptr));
  EXPECT_TRUE(container_->isLocked());

  // An accepted point lifts the lock even though this test never gives a renderer, a list or a
  // width, so unlocking does not wait for the pager.
  EXPECT_TRUE(container_->loadPoint(point(3)));
  EXPECT_FALSE(container_->isLocked());
  EXPECT_TRUE(container_->lockout()->isHidden());
  EXPECT_TRUE(container_->isUserInteractionEnabled());
}

TEST_F(NewsArticleContainerViewTest, SavingBeforeAnyPagerGivesTheFirstArticleAndPage) {
  // Starts at article 9, page 2, so that the zeros expected below can only come from savePoint
  // overwriting both values and the URL.
  std::shared_ptr<NuvexHistoryPoint> article = point(9);
  article->setPage(2);
  container_->savePoint(article, zarvo::kHistorySaveLeave);
  EXPECT_EQ(article->index(), 0u);
  EXPECT_EQ(article->page(), 0u);
  EXPECT_EQ(article->url().absoluteString(), "nuvex:/view/0");

  // With a pager the point takes its position.
  giveEverything();
  container_->setFrame(sdk::CGRectMake(0, 0, 320, 480));
  container_->layoutIfNeeded();
  // Position 5 is loaded through a different point object; the saved one still holds 0 from above,
  // so its new index and title must come from the pager's position.
  container_->loadPoint(point(5));
  container_->savePoint(article, zarvo::kHistorySaveUpdate);
  EXPECT_EQ(article->index(), 5u);
  EXPECT_EQ(article->title(), "Title 5");
}

TEST_F(NewsArticleContainerViewTest, ItsOwnPointsAndConversions) {
  std::shared_ptr<zarvo::HistoryPoint> own = container_->allocHistoryPoint();
  own->initWithTitle("", sdk::URL::URLWithString("nuvex:/view/4"));
  EXPECT_TRUE(container_->nativeHistoryPoint(own));
  // Its URL has the same form as the container's own points, yet it is not native: the class of
  // the point counts, not the address.
  auto web = std::make_shared<zarvo::WebViewHistoryPoint>();
  web->initWithTitle("", sdk::URL::URLWithString("nuvex:/view/6"));
  EXPECT_FALSE(container_->nativeHistoryPoint(web));

  // The conversion reads index 6 from the URL and takes the title from the host, as the web
  // point's own title is empty.
  auto converted = std::dynamic_pointer_cast<NuvexHistoryPoint>(container_->convertHistoryPoint(web));
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->index(), 6u);
  EXPECT_EQ(converted->title(), "Title 6");
  EXPECT_EQ(container_->view().get(), container_.get());
}

TEST_F(NewsArticleContainerViewTest, TheSnapshotLeavesTheInsetsOut) {
  container_->setFrame(sdk::CGRectMake(0, 0, 320, 480));
  container_->setContentInset(sdk::EdgeInsetsMake(64, 0, 44, 0));
  // The top inset moves the origin down to 64 and both insets shorten the height: 480 - 64 - 44 =
  // 372.
  EXPECT_EQ(container_->captureRect(), sdk::CGRectMake(0, 64, 320, 372));
  EXPECT_EQ(zarvo::captureRect(*container_), sdk::CGRectMake(0, 64, 320, 372));
}

}  // namespace
