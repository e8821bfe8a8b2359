// The article list on virtual time: additions applied at once or batched, articles added in
// front, emptying (with a batch waiting), and which arrivals report a position changed.
#include "news/article/news_article_data_source.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "news/article/testing/recording_article_list_delegate.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"

namespace {

class NewsArticleDataSourceTest : public testing::Test {
 protected:
  void SetUp() override { source_->setDelegate(delegate_); }

  // Every article's index is its position.
  void expectIndexesArePositions() {
    for (size_t i = 0; i < source_->count(); i++) EXPECT_EQ(source_->objectAtIndex(i)->index(), int32_t(i)) << i;
  }

  sdk_test::TestScene scene_;
  std::unique_ptr<NewsArticleDataSource> source_ = std::make_unique<NewsArticleDataSource>();
  std::shared_ptr<RecordingArticleListDelegate> delegate_ =
      std::make_shared<RecordingArticleListDelegate>(source_.get());
};

TEST_F(NewsArticleDataSourceTest, TheFirstArticlesAreOneInsertionAppliedAtOnce) {
  source_->newArticleCount(20, 0);
  EXPECT_EQ(delegate_->calls, std::vector<std::string>{"add 0-19 -> 20"});
  EXPECT_FALSE(source_->isBatching());
  expectIndexesArePositions();
  // The same count again, or a smaller one, changes nothing.
  source_->newArticleCount(20, 0);
  source_->newArticleCount(12, 0);
  sdk_test::advance(0.5);
  EXPECT_EQ(delegate_->calls.size(), 1u);
  EXPECT_EQ(source_->count(), 20u);
  EXPECT_EQ(source_->objectAtIndex(20), nullptr);
}

TEST_F(NewsArticleDataSourceTest, AdditionsInQuickSuccessionAreAppliedTogether) {
  source_->newArticleCount(20, 0);
  sdk_test::advance(1 / 60.0);
  source_->newArticleCount(25, 0);
  sdk_test::advance(0.05);
  source_->newArticleCount(30, 0);
  // Articles added in front while the batch waits: the positions already waiting move
  // down with the list.
  source_->newArticleCount(32, 2);
  EXPECT_TRUE(source_->isBatching());
  EXPECT_EQ(delegate_->calls.size(), 1u);
  EXPECT_EQ(source_->count(), 20u);
  expectIndexesArePositions();  // the shown list keeps its indexes until the batch lands
  sdk_test::advance(0.1);
  EXPECT_EQ(delegate_->calls.size(), 1u);
  sdk_test::advance(0.1);
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"add 0-19 -> 20", "add 0-1,22-31 -> 32"}));
  EXPECT_FALSE(source_->isBatching());
  expectIndexesArePositions();
  // An addition right after the batch landed starts the next batch; one later is at once.
  source_->newArticleCount(33, 0);
  EXPECT_TRUE(source_->isBatching());
  sdk_test::advance(0.25);
  EXPECT_EQ(delegate_->calls.back(), "add 32 -> 33");
  sdk_test::advance(0.2);
  source_->newArticleCount(34, 0);
  EXPECT_FALSE(source_->isBatching());
  EXPECT_EQ(delegate_->calls.back(), "add 33 -> 34");
}

TEST_F(NewsArticleDataSourceTest, ArticlesAddedInFrontShiftTheOthers) {
  source_->newArticleCount(20, 0);
  std::shared_ptr<Article> first = source_->objectAtIndex(0);
  first->setPageCount(4);
  sdk_test::advance(0.5);
  source_->newArticleCount(23, 3);
  EXPECT_EQ(delegate_->calls.back(), "add 0-2 -> 23");
  EXPECT_EQ(source_->objectAtIndex(3), first);
  EXPECT_EQ(first->index(), 3);
  EXPECT_EQ(first->pageCount(), 4u);  // the article keeps what was learned of it
  expectIndexesArePositions();
}

TEST_F(NewsArticleDataSourceTest, EmptyingRemovesEveryPositionAndDropsAWaitingBatch) {
  source_->newArticleCount(20, 0);
  source_->newArticleCount(30, 0);
  ASSERT_TRUE(source_->isBatching());
  source_->newArticleCount(0, 0);
  EXPECT_EQ(delegate_->calls.back(), "remove 0-19 -> 0");
  EXPECT_FALSE(source_->isBatching());
  sdk_test::advance(0.5);
  EXPECT_EQ(delegate_->calls.size(), 2u);
  EXPECT_EQ(source_->count(), 0u);
  // Emptied, the next articles come at once even right after, and nothing is removed twice.
  source_->newArticleCount(0, 0);
  source_->newArticleCount(5, 0);
  EXPECT_EQ(delegate_->calls.back(), "add 0-4 -> 5");
  source_->newArticleCount(0, 0);
  source_->newArticleCount(4, 0);
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"add 0-19 -> 20", "remove 0-19 -> 0", "add 0-4 -> 5",
                                                        "remove 0-4 -> 0", "add 0-3 -> 4"}));
}

TEST_F(NewsArticleDataSourceTest, WithoutADelegateTheListChangesDirectly) {
  source_->setDelegate({});
  source_->newArticleCount(10, 0);
  source_->newArticleCount(12, 2);  // no batching without a pager to animate
  EXPECT_EQ(source_->count(), 12u);
  expectIndexesArePositions();
  source_->newArticleCount(0, 0);
  EXPECT_EQ(source_->count(), 0u);
  EXPECT_TRUE(delegate_->calls.empty());
}

TEST_F(NewsArticleDataSourceTest, OnlyFullContentReportsAPositionUpdated) {
  source_->newArticleCount(10, 0);
  delegate_->calls.clear();
  source_->imageAvailableForArticle(7, true);
  EXPECT_TRUE(delegate_->calls.empty());
  source_->imageAvailableForArticle(7, false);
  source_->fullContentAvailableForArticle(7);
  // A position the shown list does not have yet is not reported.
  source_->fullContentAvailableForArticle(10);
  EXPECT_EQ(delegate_->calls, (std::vector<std::string>{"update 7", "update 7"}));
}

TEST_F(NewsArticleDataSourceTest, ABatchOutlivedByItsTimerDoesNothing) {
  source_->newArticleCount(10, 0);
  source_->newArticleCount(11, 0);
  ASSERT_TRUE(source_->isBatching());
  source_.reset();
  sdk_test::advance(0.5);
  EXPECT_EQ(delegate_->calls.size(), 1u);
}

}  // namespace
