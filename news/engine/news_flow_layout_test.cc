#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_block_pool.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/testing/news_test_host.h"
#include "news/render/news_template.h"

namespace {

// --- Block pool ---

TEST(NewsFlowBlockPoolTest, BlocksGrowInFrontAndFreedSlotsComeBack) {
  NewsFlowBlockPool* pool = NewsFlowBlockPool_create(24, 100);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(NewsFlowBlockPool_blockCount(pool), 1u);
  NewsFlowBlock* first = pool->blocks;
  std::vector<void*> items;
  for (int i = 0; i < 128; i++) items.push_back(NewsFlowBlockPool_allocZeroed(pool));
  EXPECT_EQ(NewsFlowBlockPool_blockCount(pool), 1u);
  for (size_t i = 1; i < items.size(); i++) EXPECT_NE(items[i], items[i - 1]);

  void* extra = NewsFlowBlockPool_alloc(pool);  // the 129th
  EXPECT_EQ(NewsFlowBlockPool_blockCount(pool), 2u);
  EXPECT_NE(pool->blocks, first);  // the new block is in front
  EXPECT_EQ(pool->blocks->next, first);

  // A slot freed in the older block is found again, and that block moves to the front.
  NewsFlowBlockPool_free(pool, items[77]);
  NewsFlowBlockPool_free(pool, nullptr);
  for (int i = 1; i < 128; i++) ASSERT_NE(NewsFlowBlockPool_alloc(pool), items[77]);  // fills the new block
  EXPECT_EQ(NewsFlowBlockPool_alloc(pool), items[77]);
  EXPECT_EQ(pool->blocks, first);
  (void)extra;

  NewsFlowBlockPool_reset(pool, 100);
  EXPECT_EQ(NewsFlowBlockPool_blockCount(pool), 1u);
  EXPECT_NE(NewsFlowBlockPool_alloc(pool), nullptr);
  NewsFlowBlockPool_destroy(pool);
}

// --- Column layout ---

// An overview engine without network whose tile is as high as the article's "h".
class NewsFlowColumnLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flow_ = NewsFlow_create(host_.platform(), nullptr, "en", 1024, 768, 132, 2048, 1536, "user", "webp", "ios",
                            host_.listener(), true, false, true);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
    NewsFlow_setTemplate(flow_, kNewsFlowPreviewTileTemplate,
                         NewsTemplate_parse("size(width(), {{: h}})", nullptr, nullptr));
  }
  void TearDown() override {
    if (layout_) {
      flow_->layout = flow_->portraitLayout = nullptr;
      layout_->destroy(layout_->self);
    }
    for (NewsFlowItem* item : items_) NewsFlow_freeArticle(flow_, item);
    host_.setFlow(nullptr);
    NewsFlow_destroy(flow_);
  }
  void make(uint32_t columns) {
    layout_ = NewsFlowColumnLayout_create(columns, 100, flow_);
    ASSERT_NE(layout_, nullptr);
    flow_->layout = flow_->portraitLayout = layout_;
    host_.clearEvents();
  }
  NewsFlowItem* add(uint32_t height, bool prepend = false, uint32_t* top = nullptr, uint32_t* bottom = nullptr) {
    std::string text = R"({"id": "a)" + std::to_string(items_.size()) + R"(", "h": )" + std::to_string(height) + "}";
    NewsFlowItem* item = NewsFlowItem_create(NewsFlowJSON_parse(text.data(), text.size()), false);
    items_.push_back(item);
    uint32_t t = 0, b = 0;
    layout_->add(layout_->self, item, prepend, false, &t, &b);
    if (top) *top = t;
    if (bottom) *bottom = b;
    return item;
  }
  struct Rect {
    uint32_t x, y, width, height;
    bool operator==(const Rect&) const = default;
  };
  Rect rect(NewsFlowItem* item) {
    Rect r{};
    EXPECT_TRUE(layout_->getRect(layout_->self, item, &r.x, &r.y, &r.width, &r.height));
    return r;
  }
  uint32_t height() { return layout_->height(layout_->self); }
  std::vector<NewsFlowItem*> readingOrder() {
    std::vector<NewsFlowItem*> order;
    for (uint32_t i = 0; NewsFlowItem* item = layout_->articleAtIndex(layout_->self, i); i++) order.push_back(item);
    return order;
  }

  news_test::NewsTestHost host_;
  NewsFlow* flow_ = nullptr;
  NewsFlowLayout* layout_ = nullptr;
  std::vector<NewsFlowItem*> items_;
};

TEST_F(NewsFlowColumnLayoutTest, OnlyOneToThreeColumns) {
  for (uint32_t columns : {0u, 4u}) EXPECT_EQ(NewsFlowColumnLayout_create(columns, 100, flow_), nullptr) << columns;
  for (uint32_t columns : {1u, 2u, 3u}) {
    NewsFlowLayout* layout = NewsFlowColumnLayout_create(columns, 100, flow_);
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->matches(layout->self, columns, 100));
    EXPECT_FALSE(layout->matches(layout->self, columns, 101));
    EXPECT_TRUE(layout->isEmpty(layout->self));
    layout->destroy(layout->self);
  }
}

TEST_F(NewsFlowColumnLayoutTest, AppendsGoToTheLowestColumn) {
  make(3);
  NewsFlowItem* a = add(100);
  NewsFlowItem* b = add(50);
  NewsFlowItem* c = add(80);
  NewsFlowItem* d = add(60);
  EXPECT_EQ(rect(a), (Rect{0, 0, 100, 100}));
  EXPECT_EQ(rect(b), (Rect{100, 0, 100, 50}));
  EXPECT_EQ(rect(c), (Rect{200, 0, 100, 80}));
  EXPECT_EQ(rect(d), (Rect{100, 50, 100, 60}));
  EXPECT_EQ(height(), 110u);
  EXPECT_EQ(layout_->articleAtPoint(layout_->self, 150, 60), d);
  EXPECT_EQ(layout_->articleAtPoint(layout_->self, 250, 90), nullptr);  // below column 2
  EXPECT_EQ(layout_->articleAtPoint(layout_->self, 300, 10), nullptr);  // right of the columns
  EXPECT_EQ(readingOrder(), (std::vector<NewsFlowItem*>{a, b, c, d}));
  // Each append is reported: the count, and the height when it grew.
  EXPECT_EQ(host_.events(),
            (std::vector<std::string>{"articleCountUpdated 0 1", "columnHeightUpdated 0 100", "articleCountUpdated 0 2",
                                      "articleCountUpdated 0 3", "articleCountUpdated 0 4",
                                      "columnHeightUpdated 0 110"}));
}

TEST_F(NewsFlowColumnLayoutTest, TheTwentyFirstArticleStartsASegment) {
  make(2);
  std::vector<NewsFlowItem*> added;
  // Column 0 ends at 300 and column 1, the lower one, at 190.
  for (int i = 0; i < 20; i++) added.push_back(add(i ? 10 : 300));
  EXPECT_EQ(rect(added.back()), (Rect{100, 180, 100, 10}));
  NewsFlowItem* twentyFirst = add(10);
  EXPECT_EQ(rect(twentyFirst), (Rect{0, 300, 100, 10}));
  EXPECT_EQ(layout_->indexOf(layout_->self, twentyFirst), 20);
  EXPECT_EQ(layout_->previous(layout_->self, twentyFirst), added.back());
  EXPECT_EQ(layout_->next(layout_->self, added.back()), twentyFirst);
  EXPECT_EQ(layout_->next(layout_->self, twentyFirst), nullptr);
  EXPECT_EQ(layout_->previous(layout_->self, added.front()), nullptr);
  EXPECT_EQ(layout_->count(layout_->self), 21u);
}

TEST_F(NewsFlowColumnLayoutTest, PrependsFillSpacersAndGrowOnlyWhenTheyMust) {
  make(3);
  uint32_t top = 0, bottom = 0;
  NewsFlowItem* first = add(100, true, &top, &bottom);
  // Into an empty layout: the last column, spacers of its height over the others.
  EXPECT_EQ(rect(first), (Rect{200, 0, 100, 100}));
  EXPECT_EQ(height(), 100u);
  EXPECT_EQ(bottom, UINT32_MAX);  // everything moved
  // A shorter second fills a spacer without moving anything: the later of two equal ones.
  NewsFlowItem* second = add(60, true, &top, &bottom);
  EXPECT_EQ(rect(second), (Rect{100, 40, 100, 60}));
  EXPECT_EQ(top, 40u);
  EXPECT_EQ(bottom, 100u);
  EXPECT_EQ(rect(first), (Rect{200, 0, 100, 100}));
  EXPECT_EQ(readingOrder(), (std::vector<NewsFlowItem*>{second, first}));
  EXPECT_EQ(height(), 100u);
  // Nothing below the prepends: growth is kept, not reported.
  for (const std::string& event : host_.events()) EXPECT_EQ(event.rfind("columnHeightUpdated", 0), std::string::npos);
}

TEST_F(NewsFlowColumnLayoutTest, ATallPrependGrowsEveryColumnAndIsReportedOnceContentLiesBelow) {
  make(2);
  NewsFlowItem* below = add(80);  // an append segment
  NewsFlowItem* small = add(50, true);  // new prepend segment: spacers 50 and 0
  EXPECT_EQ(rect(small), (Rect{100, 0, 100, 50}));
  EXPECT_EQ(rect(below), (Rect{0, 50, 100, 80}));
  host_.clearEvents();
  uint32_t top = 0, bottom = 0;
  NewsFlowItem* tall = add(120, true, &top, &bottom);  // the 50 spacer is too small by 70
  EXPECT_EQ(top, 0u);
  EXPECT_EQ(bottom, UINT32_MAX);
  EXPECT_EQ(rect(tall), (Rect{0, 0, 100, 120}));
  EXPECT_EQ(rect(small), (Rect{100, 70, 100, 50}));
  EXPECT_EQ(rect(below), (Rect{0, 120, 100, 80}));
  EXPECT_EQ(height(), 200u);
  EXPECT_EQ(host_.events(), (std::vector<std::string>{"articleCountUpdated 1 3", "columnHeightUpdated 70 200"}));
}

TEST_F(NewsFlowColumnLayoutTest, CoversAsksForMoreWhenContentEndsAboveTheRange) {
  make(2);
  for (int i = 0; i < 25; i++) add(100);  // 13 and 12 high in columns 0 and 1 over two segments
  uint32_t count = 99;
  EXPECT_TRUE(layout_->covers(layout_->self, true, 0, 400, &count));
  EXPECT_EQ(count, 5u);  // the second segment's articles
  EXPECT_FALSE(layout_->covers(layout_->self, true, 1000, 1300, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(layout_->covers(layout_->self, false, 1000, 1300, &count));
  EXPECT_EQ(count, 25u);
}

TEST_F(NewsFlowColumnLayoutTest, RemoveKeepsPrependSpaceAndReadingOrder) {
  make(2);
  NewsFlowItem* a = add(100);
  NewsFlowItem* b = add(100);
  NewsFlowItem* c = add(40);
  NewsFlowItem* p = add(60, true);  // spacer 60 over column 0, p in column 1
  layout_->remove(layout_->self, p);
  EXPECT_EQ(layout_->getRect(layout_->self, p, nullptr, nullptr, nullptr, nullptr), false);
  EXPECT_EQ(p->layoutEntries, nullptr);
  // The room stays: nothing below moves.
  EXPECT_EQ(rect(a), (Rect{0, 60, 100, 100}));
  EXPECT_EQ(rect(b), (Rect{100, 60, 100, 100}));
  layout_->remove(layout_->self, a);
  EXPECT_EQ(rect(c), (Rect{0, 60, 100, 40}));  // moved up within its append segment
  EXPECT_EQ(readingOrder(), (std::vector<NewsFlowItem*>{b, c}));
  EXPECT_EQ(layout_->indexOf(layout_->self, a), -1);
  layout_->clear(layout_->self);
  EXPECT_TRUE(layout_->isEmpty(layout_->self));
  EXPECT_EQ(b->layoutEntries, nullptr);
}

TEST_F(NewsFlowColumnLayoutTest, PaintAndCollectStartFromTheVisibleArea) {
  make(2);
  std::vector<NewsFlowItem*> added;
  for (int i = 0; i < 10; i++) added.push_back(add(100));  // rows of two, 500 high
  NewsFlowPaint paint{};
  flow_->paintBoxCount = 0;
  layout_->paint(layout_->self, 10, 5, 150, 350, &paint);
  ASSERT_EQ(flow_->paintBoxCount, 6u);  // rows 1 to 3 in both columns
  EXPECT_EQ(flow_->paintBoxes[0].x, 10u);
  EXPECT_EQ(flow_->paintBoxes[0].y, 100u + 5 - 150);  // partly above the top
  EXPECT_STREQ(flow_->paintBoxes[0].id, added[2]->id);

  NewsFlowItem* storage[4];
  NewsFlowArticleList list{storage, 0, 4, false};
  EXPECT_TRUE(layout_->collect(layout_->self, &list, 250, 0, 500, false));
  // The two boxes at the centre, then one below and one above (the first column on a tie).
  EXPECT_EQ(std::vector<NewsFlowItem*>(storage, storage + 4),
            (std::vector<NewsFlowItem*>{added[4], added[5], added[6], added[2]}));
}

}  // namespace
