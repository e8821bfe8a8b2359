#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/testing/news_test_host.h"
#include "news/render/news_template.h"

namespace {

// A picture: none, or its size.
struct Picture {
  uint32_t width = 0, height = 0;
};
constexpr Picture kNone{};
constexpr Picture kWide{600, 300};    // at most 0.51 as high as wide, wider than the rows
constexpr Picture kNarrow{200, 300};  // a picture, but not a wide one

struct Rect {
  uint32_t x, y, width, height;
  bool operator==(const Rect&) const = default;
};

// A phone engine without network whose tile is as high as the article's "h", at any width.
class NewsFlowGridLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flow_ = NewsFlow_create(host_.platform(), nullptr, "en", 390, 844, 163, 1170, 2532, "user", "webp", "ios",
                            host_.listener(), true, false, false);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
    NewsFlow_setTemplate(flow_, kNewsFlowSimpleTileTemplate,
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
  void make(uint32_t columns, uint32_t columnWidth = 150, bool landscape = false) {
    layout_ = NewsFlowGridLayout_create(columns, columnWidth, landscape, flow_);
    ASSERT_NE(layout_, nullptr);
    flow_->layout = flow_->portraitLayout = layout_;
  }
  NewsFlowItem* article(uint32_t height, Picture picture = kNone) {
    std::string text = R"({"id": "a)" + std::to_string(items_.size()) + R"(", "h": )" + std::to_string(height);
    if (picture.width)
      text += R"(, "image": {"width": )" + std::to_string(picture.width) + R"(, "height": )" +
              std::to_string(picture.height) + "}";
    text += "}";
    NewsFlowItem* item = NewsFlowItem_create(NewsFlowJSON_parse(text.data(), text.size()), false);
    items_.push_back(item);
    return item;
  }
  NewsFlowItem* add(uint32_t height, Picture picture = kNone, bool prepend = false, bool endOfBatch = false) {
    NewsFlowItem* item = article(height, picture);
    uint32_t top = 0, bottom = 0;
    flow_->addingToLayout = true;  // as the engine does: an unmeasurable article is only marked
    layout_->add(layout_->self, item, prepend, endOfBatch, &top, &bottom);
    flow_->addingToLayout = false;
    return item;
  }
  bool placed(NewsFlowItem* item) {
    uint32_t x, y, w, h;
    return layout_->getRect(layout_->self, item, &x, &y, &w, &h);
  }
  Rect rect(NewsFlowItem* item) {
    Rect r{};
    EXPECT_TRUE(layout_->getRect(layout_->self, item, &r.x, &r.y, &r.width, &r.height));
    return r;
  }
  uint32_t count() { return layout_->count(layout_->self); }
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

TEST_F(NewsFlowGridLayoutTest, TheEngineLaysOutThePhoneFeedInATwoColumnGrid) {
  host_.tick({0, 390, 844, false, 10, 0, 163});
  NewsFlowLayout* layout = flow_->layout;
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(flow_->columns, 2u);
  EXPECT_TRUE(layout->matches(layout->self, 2, flow_->columnWidth));
  // Two tiles side by side share the width unevenly, as only the grid does.
  NewsFlowItem* a = article(100);
  NewsFlowItem* b = article(100);
  uint32_t top = 0, bottom = 0;
  layout->add(layout->self, a, false, false, &top, &bottom);
  layout->add(layout->self, b, false, true, &top, &bottom);
  uint32_t x, y, w, h;
  ASSERT_TRUE(layout->getRect(layout->self, a, &x, &y, &w, &h));
  EXPECT_LT(w, flow_->columnWidth);
  // The engine asks for the size alone when it renders a tile.
  uint32_t onlyWidth = 0, onlyHeight = 0;
  ASSERT_TRUE(layout->getRect(layout->self, b, nullptr, nullptr, &onlyWidth, &onlyHeight));
  EXPECT_GT(onlyWidth, 0u);
  EXPECT_EQ(onlyHeight, h);
  EXPECT_TRUE(layout->getRect(layout->self, b, nullptr, nullptr, nullptr, nullptr));
  layout->clear(layout->self);
}

TEST_F(NewsFlowGridLayoutTest, UsableKindsFollowColumnsAndOrientation) {
  struct Case {
    uint32_t columns;
    bool landscape;
    std::vector<uint32_t> kinds;
    uint32_t largest;
  } cases[] = {
      {2, false, {0, 1, 2, 3}, 4}, {2, true, {0, 2, 3}, 4}, {3, false, {0, 4, 5, 6}, 4},
      {3, true, {0, 4, 5, 6}, 4},  {1, false, {1}, 1},      {1, true, {1}, 1},
  };
  for (const Case& c : cases) {
    NewsFlowLayout* layout = NewsFlowGridLayout_create(c.columns, 150, c.landscape, flow_);
    ASSERT_NE(layout, nullptr) << c.columns;
    uint32_t kinds[7] = {}, largest = 0;
    uint32_t n = NewsFlowGridLayout_kinds(layout, kinds, &largest);
    EXPECT_EQ(std::vector<uint32_t>(kinds, kinds + n), c.kinds) << c.columns << " " << c.landscape;
    EXPECT_EQ(largest, c.largest) << c.columns;
    EXPECT_TRUE(layout->matches(layout->self, c.columns, 150));
    EXPECT_FALSE(layout->matches(layout->self, c.columns, 151));
    EXPECT_TRUE(layout->isEmpty(layout->self));
    layout->destroy(layout->self);
  }
  for (uint32_t columns : {0u, 4u})
    for (bool landscape : {false, true})
      EXPECT_EQ(NewsFlowGridLayout_create(columns, 150, landscape, flow_), nullptr) << columns;
}

TEST_F(NewsFlowGridLayoutTest, SideBySideTilesShareTwoColumnsUnevenlyAndAlternate) {
  make(2);
  NewsFlowItem* a = add(200);
  NewsFlowItem* b = add(200, kNone, false, true);
  EXPECT_EQ(rect(a), (Rect{0, 0, 129, 200}));
  EXPECT_EQ(rect(b), (Rect{129, 0, 171, 200}));
  NewsFlowItem* c = add(100);
  NewsFlowItem* d = add(100, kNone, false, true);
  EXPECT_EQ(rect(c), (Rect{0, 200, 171, 100}));  // the other side
  EXPECT_EQ(rect(d), (Rect{171, 200, 129, 100}));
  EXPECT_EQ(readingOrder(), (std::vector<NewsFlowItem*>{a, b, c, d}));
}

TEST_F(NewsFlowGridLayoutTest, LargeTilesAlternateTheirSideAtEachEnd) {
  make(3, 100);  // 300 wide: a large tile of 129 or 171 and a stack of the rest
  auto group = [&](bool prepend) {
    // Prepends go to the head of their list: add the stack first so the large tile leads.
    std::vector<NewsFlowItem*> row(3);
    if (prepend) {
      row[2] = add(150, kNone, true);
      row[1] = add(150, kNone, true);
      row[0] = add(300, kWide, true, true);
    } else {
      row[0] = add(300, kWide);
      row[1] = add(150);
      row[2] = add(150, kNone, false, true);
    }
    return row;
  };
  struct Case {
    bool prepend;
    uint32_t largeWidth;
  } cases[] = {{false, 129}, {false, 171}, {true, 171}, {true, 129}, {false, 129}};
  for (const Case& c : cases) {
    std::vector<NewsFlowItem*> row = group(c.prepend);
    Rect large = rect(row[0]);
    EXPECT_EQ(large.width, c.largeWidth) << c.prepend;
    EXPECT_EQ(large.x, 0u);
    EXPECT_EQ(large.height, 300u);
    EXPECT_EQ(rect(row[1]), (Rect{c.largeWidth, large.y, 300 - c.largeWidth, 150}));
    EXPECT_EQ(rect(row[2]), (Rect{c.largeWidth, large.y + 150, 300 - c.largeWidth, 150}));
    EXPECT_EQ(large.y, c.prepend ? 0u : height() - 300);
  }
  EXPECT_EQ(count(), 15u);
  EXPECT_EQ(height(), 1500u);
}

TEST_F(NewsFlowGridLayoutTest, TilesSideBySideMatchWithinTwentyAndTakeTheTallest) {
  struct Case {
    uint32_t first, second;
    bool row;
  } cases[] = {{200, 221, false}, {200, 220, true}, {221, 200, false}, {220, 200, true}, {200, 180, true}};
  for (const Case& c : cases) {
    make(2);
    NewsFlowItem* a = add(c.first);
    NewsFlowItem* b = add(c.second, kNone, false, true);
    ASSERT_EQ(placed(a), c.row) << c.first << " " << c.second;
    EXPECT_EQ(placed(b), c.row);
    if (c.row) {
      uint32_t tallest = std::max(c.first, c.second);
      EXPECT_EQ(rect(a).height, tallest);
      EXPECT_EQ(rect(b).height, tallest);
      EXPECT_EQ(height(), tallest);
    } else {
      EXPECT_EQ(count(), 0u);
      EXPECT_FALSE(layout_->isEmpty(layout_->self));  // both wait
    }
    flow_->layout = flow_->portraitLayout = nullptr;
    layout_->destroy(layout_->self);
    layout_ = nullptr;
  }
}

TEST_F(NewsFlowGridLayoutTest, AStackMustFillTheLargeTileWithinTheGaps) {
  struct Case {
    uint32_t top, bottom;
    bool row;
    uint32_t rowHeight;
  } cases[] = {
      {150, 130, true, 300},  {150, 120, true, 300},  {150, 100, false, 0},
      {200, 130, false, 0},   {150, 170, true, 320},  {160, 170, false, 0},
  };
  for (const Case& c : cases) {
    make(3, 100);
    NewsFlowItem* large = add(300, kWide);
    NewsFlowItem* top = add(c.top);
    NewsFlowItem* bottom = add(c.bottom, kNone, false, true);
    ASSERT_EQ(placed(large), c.row) << c.top << " + " << c.bottom;
    if (c.row) {
      EXPECT_EQ(rect(large), (Rect{0, 0, 129, c.rowHeight}));
      EXPECT_EQ(rect(top), (Rect{129, 0, 171, c.top}));
      // The last tile of the stack fills what is left.
      EXPECT_EQ(rect(bottom), (Rect{129, c.top, 171, c.rowHeight - c.top}));
      EXPECT_EQ(height(), c.rowHeight);
    } else {
      EXPECT_EQ(count(), 0u);
    }
    flow_->layout = flow_->portraitLayout = nullptr;
    layout_->destroy(layout_->self);
    layout_ = nullptr;
  }
}

TEST_F(NewsFlowGridLayoutTest, TwoColumnsTakeALargeTileOnlyOnItsWideSide) {
  make(2);
  // In an empty grid the large tile would get the narrow side (129 of 300), less than a
  // column: no row. The stack tiles differ too much to pair with each other.
  NewsFlowItem* large = add(300, kNarrow);
  NewsFlowItem* s1 = add(150);
  NewsFlowItem* s2 = add(125, kNone, false, true);
  EXPECT_EQ(count(), 0u);
  layout_->remove(layout_->self, large);
  layout_->remove(layout_->self, s1);
  layout_->remove(layout_->self, s2);
  ASSERT_TRUE(layout_->isEmpty(layout_->self));

  // After a pair on the narrow-first side, the next row takes the wide side.
  add(100);
  add(100, kNone, false, true);
  large = add(300, kNarrow);
  s1 = add(150);
  s2 = add(125, kNone, false, true);
  EXPECT_EQ(rect(large), (Rect{0, 100, 171, 300}));
  EXPECT_EQ(rect(s1), (Rect{171, 100, 129, 150}));
  EXPECT_EQ(rect(s2), (Rect{171, 250, 129, 150}));

  // A stack of three when no two of them fill the large tile; the pair before it puts this
  // row on the wide side again.
  add(80);
  add(80, kNone, false, true);
  NewsFlowItem* big = add(300, kNarrow);  // a wide one would go full width first
  NewsFlowItem* t1 = add(100);
  NewsFlowItem* t2 = add(70);
  NewsFlowItem* t3 = add(125, kNone, false, true);
  EXPECT_EQ(rect(big), (Rect{0, 480, 171, 300}));
  EXPECT_EQ(rect(t1), (Rect{171, 480, 129, 100}));
  EXPECT_EQ(rect(t2), (Rect{171, 580, 129, 70}));
  EXPECT_EQ(rect(t3), (Rect{171, 650, 129, 130}));  // the rest of the row
  EXPECT_EQ(count(), 11u);
}

TEST_F(NewsFlowGridLayoutTest, TheSameKindFollowsItselfOnlyWhenManyWait) {
  make(2);  // only kind 0 fits articles without pictures; the largest capacity is 4
  std::vector<uint32_t> counts;
  for (int i = 0; i < 14; i++) {
    add(100);
    counts.push_back(count());
  }
  // The fifth makes the first row; then the same kind waits until twelve are waiting, and
  // those all go at once.
  std::vector<uint32_t> expected = {0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 14};
  EXPECT_EQ(counts, expected);
  EXPECT_EQ(height(), 700u);
}

TEST_F(NewsFlowGridLayoutTest, TheEndOfABatchPlacesLeftoversInAnyRowThatFits) {
  make(2);
  NewsFlowItem* wide = add(180, kWide);
  NewsFlowItem* a = add(100);
  NewsFlowItem* narrow = add(90, kNarrow);
  NewsFlowItem* b = add(110, kNone, false, true);
  // A pair side by side first, then the wide picture alone over the full width.
  EXPECT_EQ(rect(a), (Rect{0, 0, 129, 110}));
  EXPECT_EQ(rect(b), (Rect{129, 0, 171, 110}));
  EXPECT_EQ(rect(wide), (Rect{0, 110, 300, 180}));
  EXPECT_FALSE(placed(narrow));  // fits no row: it keeps waiting
  EXPECT_EQ(count(), 3u);
  EXPECT_EQ(readingOrder(), (std::vector<NewsFlowItem*>{a, b, wide}));
}

TEST_F(NewsFlowGridLayoutTest, AFullWidthRowNeedsAWidePictureExceptInOneColumn) {
  make(1, 300);
  NewsFlowItem* plain = add(50, kNone, false, true);
  EXPECT_EQ(rect(plain), (Rect{0, 0, 300, 50}));
  layout_->clear(layout_->self);
  EXPECT_EQ(plain->layoutEntries, nullptr);
  // In landscape two columns have no full-width rows at all.
  flow_->layout = flow_->portraitLayout = nullptr;
  layout_->destroy(layout_->self);
  make(2, 150, true);
  NewsFlowItem* wide = add(180, kWide, false, true);
  EXPECT_FALSE(placed(wide));
}

TEST_F(NewsFlowGridLayoutTest, AnUnmeasurableArticleIsDroppedAndItsRemovalChangesNothing) {
  make(2);
  NewsFlowItem* a = add(100);
  NewsFlowItem* dead = add(0);
  NewsFlowItem* b = add(100, kNone, false, true);
  EXPECT_EQ(rect(a), (Rect{0, 0, 129, 100}));
  EXPECT_EQ(rect(b), (Rect{129, 0, 171, 100}));
  EXPECT_FALSE(placed(dead));
  EXPECT_EQ(dead->layoutEntries, nullptr);  // the grid freed its record
  EXPECT_TRUE(dead->dead);
  // The engine's later removal, and that of an article never added, find nothing.
  NewsFlowItem* stranger = article(100);
  for (NewsFlowItem* gone : {dead, stranger}) {
    layout_->remove(layout_->self, gone);
    EXPECT_EQ(count(), 2u);
    EXPECT_EQ(height(), 100u);
    EXPECT_EQ(readingOrder(), (std::vector<NewsFlowItem*>{a, b}));
  }
  // Nothing else waits.
  layout_->remove(layout_->self, a);
  layout_->remove(layout_->self, b);
  EXPECT_TRUE(layout_->isEmpty(layout_->self));
}

TEST_F(NewsFlowGridLayoutTest, RemovingAPlacedArticleSendsItsRowMatesBackToWait) {
  make(2);
  NewsFlowItem* a = add(100);
  NewsFlowItem* b = add(100, kNone, false, true);
  NewsFlowItem* c = add(120);
  NewsFlowItem* d = add(120, kNone, false, true);
  layout_->remove(layout_->self, a);
  EXPECT_EQ(a->layoutEntries, nullptr);
  EXPECT_FALSE(placed(b));  // waiting again
  EXPECT_EQ(rect(c), (Rect{0, 0, 171, 120}));  // moved up
  EXPECT_EQ(count(), 2u);
  EXPECT_EQ(height(), 120u);
  // The next batch's end pairs it again.
  NewsFlowItem* e = add(90, kNone, false, true);
  EXPECT_EQ(rect(b).y, 120u);
  EXPECT_EQ(rect(e).y, 120u);
  EXPECT_EQ(readingOrder(), (std::vector<NewsFlowItem*>{c, d, b, e}));
  EXPECT_EQ(layout_->indexOf(layout_->self, b), 2);
  EXPECT_EQ(layout_->previous(layout_->self, b), d);
  EXPECT_EQ(layout_->next(layout_->self, d), b);
  layout_->clear(layout_->self);
  EXPECT_TRUE(layout_->isEmpty(layout_->self));
  for (NewsFlowItem* item : {b, c, d, e}) EXPECT_EQ(item->layoutEntries, nullptr);
}

TEST_F(NewsFlowGridLayoutTest, HeightsAreRememberedPerWidth) {
  make(2);
  add(100);
  add(200, kNone, false, true);  // no pair: each measured at the widths tried
  int before = host_.measures();
  EXPECT_GT(before, 0);
  NewsFlowItem* c = add(110, kNone, false, true);
  // The first two are tried again at widths they were measured at; only the new one is
  // measured.
  EXPECT_EQ(host_.measures() - before, 1);
  EXPECT_TRUE(placed(c));
}

TEST_F(NewsFlowGridLayoutTest, PrependRowsGoOnTopAndReportTheirGrowth) {
  make(2);
  add(100);
  add(100, kNone, false, true);
  host_.clearEvents();
  NewsFlowItem* p = add(50, kNone, true);
  NewsFlowItem* q = add(50, kNone, true, true);
  EXPECT_EQ(rect(q).y, 0u);  // the head of the prepend list leads
  EXPECT_EQ(rect(p).y, 0u);
  EXPECT_EQ(rect(q).width, 171u);  // the other side from the row below
  EXPECT_EQ(height(), 150u);
  EXPECT_EQ(count(), 4u);
  // The row's articles and height are reported as added at the top.
  EXPECT_EQ(host_.events(), (std::vector<std::string>{"articleCountUpdated 2 4", "columnHeightUpdated 50 150"}));
}

// Every placed article once in reading order; boxes that tile the rows without overlap; the
// lookups, the paint list and the sums agree with the boxes.
void CheckConsistent(NewsFlowLayout* layout, NewsFlow* flow, uint32_t total,
                     const std::vector<NewsFlowItem*>& all) {
  std::vector<NewsFlowItem*> order;
  for (uint32_t i = 0; NewsFlowItem* item = layout->articleAtIndex(layout->self, i); i++) order.push_back(item);
  ASSERT_EQ(order.size(), layout->count(layout->self));
  std::map<NewsFlowItem*, Rect> rects;
  uint64_t area = 0;
  uint32_t bottom = 0;
  for (size_t i = 0; i < order.size(); i++) {
    NewsFlowItem* item = order[i];
    ASSERT_EQ(rects.count(item), 0u) << "twice: " << item->id;
    Rect r{};
    ASSERT_TRUE(layout->getRect(layout->self, item, &r.x, &r.y, &r.width, &r.height));
    ASSERT_GT(r.width, 0u);
    ASSERT_GT(r.height, 0u);
    ASSERT_LE(r.x + r.width, total);
    rects[item] = r;
    area += uint64_t(r.width) * r.height;
    bottom = std::max(bottom, r.y + r.height);
    EXPECT_EQ(layout->indexOf(layout->self, item), int32_t(i));
    EXPECT_EQ(layout->previous(layout->self, item), i ? order[i - 1] : nullptr);
    EXPECT_EQ(layout->next(layout->self, item), i + 1 < order.size() ? order[i + 1] : nullptr);
    EXPECT_EQ(layout->articleAtPoint(layout->self, r.x + r.width / 2, r.y + r.height / 2), item);
    EXPECT_EQ(layout->articleAtPoint(layout->self, r.x, r.y), item);
  }
  for (NewsFlowItem* item : all)
    if (!rects.count(item)) {
      EXPECT_EQ(layout->indexOf(layout->self, item), -1);
    }
  EXPECT_EQ(layout->height(layout->self), bottom);
  // Without overlap and inside the area, covering all of it means tiling every row.
  for (auto i = rects.begin(); i != rects.end(); ++i)
    for (auto j = std::next(i); j != rects.end(); ++j) {
      const Rect &a = i->second, &b = j->second;
      bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
      ASSERT_TRUE(apart) << i->first->id << " and " << j->first->id;
    }
  EXPECT_EQ(area, uint64_t(total) * bottom);
  EXPECT_EQ(layout->articleAtPoint(layout->self, total, 0), nullptr);

  uint32_t below = 0;
  EXPECT_TRUE(layout->covers(layout->self, true, 0, std::max(bottom, 1u), &below) || !bottom);
  EXPECT_FALSE(layout->covers(layout->self, true, 0, bottom + 1, &below));
  EXPECT_TRUE(layout->covers(layout->self, false, 0, bottom + 1, &below));
  EXPECT_EQ(below, order.size());

  // Paint from a top in the middle: the boxes of the rows that reach the range.
  uint32_t top = bottom / 3, end = bottom / 3 * 2 + 1;
  NewsFlowPaint paint{};
  flow->paintBoxCount = 0;
  layout->paint(layout->self, 7, 11, top, end, &paint);
  std::map<std::string, Rect> painted;
  for (uint32_t i = 0; i < flow->paintBoxCount; i++) {
    const NewsFlowPaintBox& box = flow->paintBoxes[i];
    painted[box.id] = Rect{box.x - 7, box.y + top - 11, box.width, box.height};
  }
  // Whole rows are painted: those the range reaches. A row's span is that of its first
  // slot, at x 0, which is as high as the row.
  std::map<std::string, Rect> byId;
  size_t inRange = 0;
  for (const auto& [item, r] : rects) {
    byId[item->id] = r;
    const Rect* row = nullptr;
    for (const auto& [other, s] : rects)
      if (s.x == 0 && s.y <= r.y && r.y < s.y + s.height) row = &s;
    ASSERT_NE(row, nullptr) << item->id;
    if (row->y < end && row->y + row->height > top) {
      inRange++;
      EXPECT_EQ(painted.count(item->id), 1u) << item->id;
    }
  }
  EXPECT_EQ(painted.size(), inRange);
  for (const auto& [id, r] : painted) {
    ASSERT_EQ(byId.count(id), 1u) << id;
    EXPECT_EQ(byId[id], r) << id;
  }

  // Collect over the same range: exactly the boxes overlapping it, the centre's row first.
  std::vector<NewsFlowItem*> storage(order.size() + 1);
  NewsFlowArticleList list{storage.data(), 0, uint32_t(storage.size()), false};
  EXPECT_FALSE(layout->collect(layout->self, &list, (top + end) / 2, top, end, false));
  std::vector<NewsFlowItem*> collected(storage.begin(), storage.begin() + list.count);
  std::vector<NewsFlowItem*> expected;
  for (const auto& [item, r] : rects)
    if (r.y < end && r.y + r.height > top) expected.push_back(item);
  std::sort(collected.begin(), collected.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(collected, expected);
}

TEST_F(NewsFlowGridLayoutTest, RandomBatchesStayConsistent) {
  struct Case {
    uint32_t seed, columns, columnWidth;
    bool landscape;
  } cases[] = {{1, 2, 150, false}, {2, 2, 150, true}, {3, 3, 110, false}, {4, 1, 300, false}, {5, 2, 187, false}};
  const Picture pictures[] = {kNone, kNone, kWide, kNarrow, {1000, 500}, {150, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    make(c.columns, c.columnWidth, c.landscape);
    std::mt19937 random(c.seed);
    std::vector<NewsFlowItem*> all;
    for (int batch = 0; batch < 12; batch++) {
      bool prepend = random() % 3 == 0;
      uint32_t size = 1 + random() % 20;
      for (uint32_t i = 0; i < size; i++) {
        uint32_t h = random() % 25 == 0 ? 0 : 60 + random() % 240;
        all.push_back(add(h, pictures[random() % 6], prepend, i + 1 == size));
      }
      if (batch % 4 == 3 && count()) layout_->remove(layout_->self, layout_->articleAtIndex(layout_->self, count() / 2));
      CheckConsistent(layout_, flow_, c.columns * c.columnWidth, all);
    }
    EXPECT_GT(count(), 20u);
    // Laid out again from nothing, as a relayout does.
    layout_->clear(layout_->self);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(height(), 0u);
    all.clear();
    for (uint32_t i = 0; i < 10; i++) all.push_back(add(60 + random() % 240, pictures[random() % 6], false, i == 9));
    CheckConsistent(layout_, flow_, c.columns * c.columnWidth, all);
    EXPECT_GT(count(), 0u);
    flow_->layout = flow_->portraitLayout = nullptr;
    layout_->destroy(layout_->self);
    layout_ = nullptr;
  }
}

}  // namespace
