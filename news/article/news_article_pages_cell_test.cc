// The pages of one article in a pager cell: the page views following the page count the
// first page reports, late pages of another article, the link button, the spinner, the
// stacking transition between pages and a rotation.
#include "news/article/news_article_pages_cell.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "news/article/news_article_container_view.h"
#include "news/article/news_article_page_repository.h"
#include "news/article/testing/article_handle_feed.h"
#include "news/article/testing/recording_article_renderer.h"
#include "sdk/uikit/activity_indicator_view.h"
#include "sdk/uikit/button.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/testing/time.h"

namespace {

// Width and height differ, so swapping them in the rotation test gives a different frame and a
// mix-up of the two axes shows.
constexpr double kWidth = 320;
constexpr double kHeight = 480;

// A small blank picture: what matters is that there is one.
std::shared_ptr<sdk::Image> Picture() {
  // The picture must be taken between begin and end, while this context is the current one.
  sdk::GraphicsBeginImageContextWithOptions(sdk::CGSizeMake(4, 4), true, 1);
  std::shared_ptr<sdk::Image> picture = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return picture;
}

// A page handle the test fills in.
class TestPage : public NewsArticlePage {
 public:
  uint32_t articleIndex() const override { return index; }
  uint32_t page() const override { return number; }
  uint32_t pageCount() const override { return count; }
  std::shared_ptr<sdk::Image> image() const override { return picture; }
  std::shared_ptr<NewsArticleFullButton> fullButton() const override { return link; }
  // The delegate is held weakly, so this gives null once the view has gone or has withdrawn
  // itself.
  std::shared_ptr<NewsArticlePageDelegate> delegate() const override { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NewsArticlePageDelegate> delegate) override { delegate_ = std::move(delegate); }

  // Left as they are, these describe the first page of article 0, with no picture and no link, in
  // an article of one page.
  uint32_t index = 0, number = 0, count = 1;
  std::shared_ptr<sdk::Image> picture;
  std::shared_ptr<NewsArticleFullButton> link;

 private:
  std::weak_ptr<NewsArticlePageDelegate> delegate_;
};

class NewsArticlePagesCellTest : public testing::Test {
 protected:
  // No article is set here, so each test starts with a cell that has its repository but has asked
  // for nothing.
  void SetUp() override {
    repository_ = std::make_shared<NewsArticlePageRepository>(renderer_, feed_);
    cell_ = NewsArticlePagesCell::create(sdk::CGRectMake(0, 0, kWidth, kHeight));
    cell_->layoutIfNeeded();
    cell_->setRepository(repository_);
  }
  // The cell goes before the repository it uses. The run loop is then drained while the renderer
  // and the feed still exist, so that no delayed work is left over for the next test.
  void TearDown() override {
    cell_.reset();
    repository_.reset();
    sdk_test::runUntilIdle();
  }

  // The render requests of the article's page, in order.
  std::vector<size_t> rendersOf(int64_t index, uint32_t page) const {
    // Positions in the renderer's list are returned, not the requests themselves, because the
    // renderer's finish takes a position. An empty result means the page was never asked for.
    // Comparing the size with 1 therefore also catches a page asked for twice.
    std::vector<size_t> found;
    for (size_t i = 0; i < renderer_->renders.size(); i++)
      if (ArticleHandleFeed::indexOf(renderer_->renders[i].article) == index && renderer_->renders[i].page == page)
        found.push_back(i);
    return found;
  }
  // Ends the last render request of the article's page.
  void finish(int64_t index, uint32_t page, uint32_t pageCount) {
    // A failed ASSERT in this helper leaves only the helper, so the calling test runs on and later
    // expectations may fail as a consequence.
    std::vector<size_t> found = rendersOf(index, page);
    ASSERT_FALSE(found.empty()) << index << " " << page;
    // The count travels with the picture of any page, not just the first, so a test can have two
    // pages of one article report different counts.
    ASSERT_TRUE(renderer_->finish(found.back(), Picture(), pageCount));
  }

  // The renderer and the feed are made with the fixture, before SetUp builds the repository from
  // them.
  std::shared_ptr<RecordingArticleRenderer> renderer_ = std::make_shared<RecordingArticleRenderer>();
  std::shared_ptr<ArticleHandleFeed> feed_ = std::make_shared<ArticleHandleFeed>();
  std::shared_ptr<NewsArticlePageRepository> repository_;
  std::shared_ptr<NewsArticlePagesCell> cell_;
};

TEST_F(NewsArticlePagesCellTest, WithoutAnArticleOneEmptyPageSpinsOnlyWhenCurrent) {
  ASSERT_EQ(cell_->pages().size(), 1u);
  PageView* page = cell_->currentPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->page(), nullptr);
  EXPECT_EQ(page->image(), nullptr);
  EXPECT_EQ(page->activity(), nullptr);
  EXPECT_FALSE(page->isContentPending());

  // The spinner exists only while it is needed: becoming current makes it, and ceasing to be
  // current takes it away again instead of just stopping it.
  cell_->setVisible(true);
  ASSERT_NE(page->activity(), nullptr);
  EXPECT_TRUE(page->activity()->isAnimating());
  EXPECT_TRUE(page->isContentPending());
  cell_->setVisible(false);
  EXPECT_EQ(page->activity(), nullptr);
  // Being current asks for nothing by itself; without an article there is no page to render.
  EXPECT_TRUE(renderer_->renders.empty());
}

TEST_F(NewsArticlePagesCellTest, TheFirstPagesCountGrowsAndShrinksThePageViews) {
  cell_->setArticle(std::make_shared<Article>(4));
  ASSERT_EQ(rendersOf(4, 0).size(), 1u);
  EXPECT_EQ(renderer_->renders[0].size, sdk::CGSizeMake(kWidth, kHeight));

  // The answer for page 0 does three things without any scrolling: it gives the article its count,
  // makes the missing page views and asks for the pages they are to show.
  finish(4, 0, 3);
  ASSERT_EQ(cell_->pages().size(), 3u);
  EXPECT_EQ(cell_->article()->pageCount(), 3u);
  EXPECT_EQ(cell_->page(), 0u);
  // Pages stack downwards, one cell height each: three pages of 480 make a content height of 1440,
  // and the third begins at 960.
  EXPECT_EQ(cell_->scrollView()->contentSize(), sdk::CGSizeMake(kWidth, 3 * kHeight));
  EXPECT_EQ(cell_->pages()[2]->frame(), sdk::CGRectMake(0, 2 * kHeight, kWidth, kHeight));
  ASSERT_NE(cell_->pages()[0]->page(), nullptr);
  EXPECT_EQ(cell_->pages()[0]->page()->articleIndex(), 4u);
  EXPECT_NE(cell_->pages()[0]->image(), nullptr);
  EXPECT_EQ(rendersOf(4, 1).size(), 1u) << "page 1 asked for";
  EXPECT_EQ(rendersOf(4, 2).size(), 1u) << "page 2 asked for";

  // Page 2 reports a count that leaves only pages 0 and 1, so the very page that answers loses its
  // view.
  finish(4, 2, 2);  // the article now counts 2 pages
  ASSERT_EQ(cell_->pages().size(), 2u);
  EXPECT_EQ(cell_->scrollView()->subviews().size(), 2u) << "the last page view left the scroll view";
  EXPECT_EQ(cell_->scrollView()->contentSize(), sdk::CGSizeMake(kWidth, 2 * kHeight));
}

TEST_F(NewsArticlePagesCellTest, ARenderedPageAnsweringAtOnceStartsTheSynchronisationOver) {
  // Article 6's first page is rendered already: asking for it answers inside the request,
  // and the page count it brings asks for a synchronisation while one runs.
  bool rendered = repository_->requestArticlePage(0, 6, sdk::CGSizeMake(kWidth, kHeight), nullptr);
  // False means that the picture was not there yet and had to be rendered. Finishing it now leaves
  // it in the repository before the cell hears of the article.
  ASSERT_FALSE(rendered);
  finish(6, 0, 3);

  cell_->setArticle(std::make_shared<Article>(6));
  ASSERT_EQ(cell_->pages().size(), 3u);
  // Comparing the scroll view's children with the page list shows views that an interrupted pass
  // added but the list no longer knows.
  EXPECT_EQ(cell_->scrollView()->subviews().size(), 3u) << "no page view made twice";
  EXPECT_NE(cell_->pages()[0]->image(), nullptr);
  // Whichever pass gets to the further pages, one render must be started for each, not one per
  // pass.
  EXPECT_EQ(rendersOf(6, 1).size(), 1u);
  EXPECT_EQ(rendersOf(6, 2).size(), 1u);
  EXPECT_EQ(cell_->page(), 0u);
}

TEST_F(NewsArticlePagesCellTest, ALatePageOfTheArticleShownBeforeIsIgnored) {
  cell_->setArticle(std::make_shared<Article>(1));
  // This is a second object made from the same number, so the cell cannot go by object identity
  // when it decides whether the article changed.
  cell_->setArticle(std::make_shared<Article>(1));  // the same article: nothing asked again
  ASSERT_EQ(rendersOf(1, 0).size(), 1u);
  cell_->setArticle(std::make_shared<Article>(2));
  // Taken for article 2, this answer would give it five page views and a wrong picture.
  finish(1, 0, 5);
  ASSERT_EQ(cell_->pages().size(), 1u);
  EXPECT_EQ(cell_->pages()[0]->page(), nullptr);
  // A count of 0 stands for not known yet; the cell still keeps one page view to hold the place.
  EXPECT_EQ(cell_->article()->pageCount(), 0u);

  // Ignoring the late answer must not stop the cell from taking the page it does wait for.
  finish(2, 0, 1);
  ASSERT_NE(cell_->pages()[0]->page(), nullptr);
  EXPECT_EQ(cell_->pages()[0]->page()->articleIndex(), 2u);
}

TEST_F(NewsArticlePagesCellTest, ReuseLeavesOneEmptyOpaquePage) {
  cell_->setArticle(std::make_shared<Article>(3));
  finish(3, 0, 2);
  ASSERT_EQ(cell_->pages().size(), 2u);
  // 0.8 is the alpha of a page still fully behind the one before it. Whichever view survives the
  // reuse has to be opaque again, or the next article's first page would show faded.
  cell_->pages()[1]->setAlpha(0.8);
  cell_->prepareForReuse();
  EXPECT_EQ(cell_->article(), nullptr);
  ASSERT_EQ(cell_->pages().size(), 1u);
  EXPECT_EQ(cell_->pages()[0]->page(), nullptr);
  EXPECT_EQ(cell_->pages()[0]->alpha(), 1.0);
}

// All values run in a straight line with the progress p: the lift is -0.95 of the height times (1
// - p), the depth -300 times (1 - p), the scale 0.95 + 0.05p and the alpha 0.8 + 0.2p. For a
// height of 480 and p = 0.5 that gives a lift of -228, a depth of -150, a scale of 0.975 and an
// alpha of 0.9.
TEST_F(NewsArticlePagesCellTest, TheNextPageComesOutFromBehind) {
  struct Row {
    double progress;
    double lift, depth, scale, alpha;
  } rows[] = {
      {0, -0.95 * kHeight, -300, 0.95, 0.8},
      {0.5, -0.475 * kHeight, -150, 0.975, 0.9},
      {1, 0, 0, 1, 1},
  };
  for (const Row& row : rows) {
    sdk::CATransform3D t = NewsArticlePageStackTransform(row.progress, kHeight);
    EXPECT_DOUBLE_EQ(t.m42, row.lift) << row.progress;
    EXPECT_DOUBLE_EQ(t.m43, row.depth) << row.progress;
    EXPECT_DOUBLE_EQ(t.m11, row.scale) << row.progress;
    EXPECT_DOUBLE_EQ(t.m22, row.scale) << row.progress;
    EXPECT_DOUBLE_EQ(t.m33, row.scale) << row.progress;
    // The transition never shifts a page sideways.
    EXPECT_DOUBLE_EQ(t.m41, 0) << row.progress;
    EXPECT_FLOAT_EQ(NewsArticlePageStackAlpha(row.progress), row.alpha) << row.progress;
  }
  // The comparison is exact, so a page that has fully arrived keeps no rounding remainder in its
  // transform.
  EXPECT_EQ(NewsArticlePageStackTransform(1, kHeight), sdk::CATransform3DIdentity);

  // Scrolled halfway from page 0 to page 1: page 1 moves, page 0 stays.
  cell_->setArticle(std::make_shared<Article>(0));
  finish(0, 0, 2);
  ASSERT_EQ(cell_->pages().size(), 2u);
  // An offset of 240 in pages of 480 puts page 1 at progress 0.5, the middle row of the table.
  cell_->scrollView()->setContentOffset(sdk::CGPointMake(0, kHeight / 2));
  const sdk::CATransform3D& halfway = cell_->pages()[1]->layer()->transform();
  EXPECT_DOUBLE_EQ(halfway.m42, -0.475 * kHeight);
  EXPECT_DOUBLE_EQ(halfway.m43, -150);
  EXPECT_DOUBLE_EQ(halfway.m11, 0.975);
  EXPECT_FLOAT_EQ(cell_->pages()[1]->alpha(), 0.9);
  EXPECT_EQ(cell_->pages()[0]->layer()->transform(), sdk::CATransform3DIdentity);
  ASSERT_NE(cell_->scrollView()->backgroundColor(), nullptr);
  EXPECT_TRUE(cell_->scrollView()->backgroundColor()->isEqual(*sdk::Color::grayColor()));

  cell_->scrollView()->setContentOffset(sdk::CGPointMake(0, kHeight));
  EXPECT_EQ(cell_->pages()[1]->layer()->transform(), sdk::CATransform3DIdentity);
  EXPECT_FLOAT_EQ(cell_->pages()[1]->alpha(), 1.0);
}

TEST_F(NewsArticlePagesCellTest, RotatingKeepsThePageUnlessTheCountChanges) {
  cell_->setArticle(std::make_shared<Article>(0));
  finish(0, 0, 3);
  cell_->setPage(2);
  ASSERT_EQ(cell_->page(), 2u);

  // The pages are now 320 high, so page 2 begins at 640. The old offset of 960 would have pointed
  // at a page 3, so the offset has to be worked out again from the page number.
  cell_->setFrame(sdk::CGRectMake(0, 0, kHeight, kWidth));
  cell_->layoutIfNeeded();
  EXPECT_EQ(cell_->page(), 2u);
  EXPECT_EQ(cell_->scrollView()->contentOffset().y, 2 * kWidth);
  EXPECT_EQ(cell_->pages()[1]->frame(), sdk::CGRectMake(0, kWidth, kHeight, kWidth));

  // Page 2 exists under both counts, yet a new count starts the article from its first page.
  cell_->updatePageCount(4);
  EXPECT_EQ(cell_->page(), 0u);
  EXPECT_EQ(cell_->pages().size(), 4u);
}

TEST_F(NewsArticlePagesCellTest, ThePageOnScreenSpinsOnlyWhileTheCellIsCurrentAndStill) {
  cell_->setArticle(std::make_shared<Article>(0));
  cell_->setVisible(true);
  // The pointer stays good to the end of the test, because the count reported below is 1 and the
  // single page view is kept.
  PageView* page = cell_->currentPage();
  ASSERT_NE(page->activity(), nullptr);
  // The scroll callbacks are called directly, so the test needs no real gesture.
  cell_->scrollViewWillBeginDragging(cell_->scrollView());
  EXPECT_EQ(page->activity(), nullptr);
  cell_->scrollViewDidEndDecelerating(cell_->scrollView());
  EXPECT_NE(page->activity(), nullptr);
  // A drag let go at rest ends without decelerating: the page spins again all the same.
  cell_->scrollViewWillBeginDragging(cell_->scrollView());
  cell_->scrollViewDidEndDragging(cell_->scrollView(), false);
  EXPECT_NE(page->activity(), nullptr);
  // The cell is still current and at rest here, so only the arrival of the picture can end the
  // spinner.
  finish(0, 0, 1);
  EXPECT_EQ(page->activity(), nullptr) << "the picture came";
}

// --- The page view ---

class PageViewTest : public testing::Test {
 protected:
  // The view is used without a cell, which shows what it does by itself. It has a shared owner
  // because addSubview takes one and the page refers to its delegate weakly.
  std::shared_ptr<PageView> view_ = std::make_shared<PageView>(sdk::CGRectMake(0, 0, kWidth, kHeight));
};

TEST_F(PageViewTest, TheLinkIsAlignedAsThePageSays) {
  struct Row {
    double alignment;
    sdk::ControlContentHorizontalAlignment expected;
  } rows[] = {
      {0.2, sdk::ControlContentHorizontalAlignment::Left},
      {0.5, sdk::ControlContentHorizontalAlignment::Center},
      {0.8, sdk::ControlContentHorizontalAlignment::Right},
  };
  for (const Row& row : rows) {
    auto page = std::make_shared<TestPage>();
    page->picture = Picture();
    page->link = std::make_shared<NewsArticleFullButton>();
    page->link->title = "Read more";
    page->link->alignment = row.alignment;
    page->link->bounds = sdk::CGRectMake(10, 400, 300, 40);
    // The same view takes all the pages in turn, so each new page has to replace the button of the
    // one before.
    view_->setPage(page);
    ASSERT_NE(view_->fullButton(), nullptr) << row.alignment;
    EXPECT_EQ(view_->fullButton()->contentHorizontalAlignment(), row.expected) << row.alignment;
    EXPECT_EQ(view_->fullButton()->titleForState(sdk::ControlStateNormal), "Read more");
    EXPECT_EQ(view_->fullButton()->frame(), sdk::CGRectMake(10, 400, 300, 40));
    EXPECT_EQ(view_->fullButton()->superview(), view_.get());
    // The page view takes touches only while it has a link to offer.
    EXPECT_TRUE(view_->isUserInteractionEnabled());
  }
  auto plain = std::make_shared<TestPage>();
  plain->picture = Picture();
  view_->setPage(plain);
  EXPECT_EQ(view_->fullButton(), nullptr);
  EXPECT_FALSE(view_->isUserInteractionEnabled());
  // With a picture and no link the view has no children at all: the old button is taken out, not
  // just forgotten.
  EXPECT_TRUE(view_->subviews().empty());
}

// What the container's delegate hears.
class FullArticles : public NewsArticleContainerViewDelegate {
 public:
  void didChangeCurrentArticleIndex(uint32_t) override {}
  // Each call adds an entry, so a link that opened twice would show as two.
  void showFullArticle(uint32_t index) override { opened.push_back(index); }
  std::optional<std::string> articleTitleAtIndex(uint32_t) override { return std::nullopt; }
  std::vector<uint32_t> opened;
};

// The link reaches the delegate of the container the page shows in, however deep; outside
// a container it opens nothing.
TEST_F(PageViewTest, TheLinkOpensTheArticlesFullPageThroughItsContainer) {
  auto delegate = std::make_shared<FullArticles>();
  auto other = std::make_shared<FullArticles>();
  auto container = std::make_shared<NewsArticleContainerView>();
  container->setDelegate(delegate);
  auto otherContainer = std::make_shared<NewsArticleContainerView>();
  otherContainer->setDelegate(other);

  auto page = std::make_shared<TestPage>();
  // A number other than the default 0 proves that the index comes from the page.
  page->index = 7;
  page->picture = Picture();
  page->link = std::make_shared<NewsArticleFullButton>();
  view_->setPage(page);
  ASSERT_NE(view_->fullButton(), nullptr);
  view_->fullButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_TRUE(delegate->opened.empty()) << "in no container";

  // A plain view stands between container and page, so the search must go on past the direct
  // parent. The button was made before the page view had any parent, so the container has to be
  // looked up at the touch, not when the page is set.
  auto cell = std::make_shared<sdk::View>(sdk::CGRectMake(0, 0, 320, 480));
  cell->addSubview(view_);
  container->addSubview(cell);
  view_->fullButton()->sendActionsForControlEvents(sdk::ControlEventTouchUpInside);
  EXPECT_EQ(delegate->opened, std::vector<uint32_t>{7});
  EXPECT_TRUE(other->opened.empty()) << "another container's feed";
}

TEST_F(PageViewTest, FollowsItsPagesNewPictureAndRemoval) {
  auto page = std::make_shared<TestPage>();
  // The view is visible before it gets its page, so setting a page without a picture has to start
  // the spinner by itself.
  view_->setVisible(true);
  view_->setPage(page);
  EXPECT_EQ(page->delegate().get(), static_cast<NewsArticlePageDelegate*>(view_.get()));
  EXPECT_NE(view_->activity(), nullptr) << "visible without a picture";

  page->picture = Picture();
  // Filling in the picture tells the view nothing; it reads the picture again when the page's
  // delegate is called.
  page->delegate()->newImage(page);
  EXPECT_EQ(view_->image(), page->picture);
  EXPECT_EQ(view_->activity(), nullptr);

  // Both pages carry the same article and page numbers, so the view must tell them apart as
  // objects.
  auto other = std::make_shared<TestPage>();
  view_->removed(other);  // another page's removal
  EXPECT_EQ(view_->page(), page);
  view_->removed(page);
  EXPECT_EQ(view_->page(), nullptr);
  EXPECT_EQ(view_->image(), nullptr);
  EXPECT_EQ(page->delegate(), nullptr) << "a page no longer shown has no delegate";
}

}  // namespace
