/*
 * Drives the news engine through a scripted host and checks what it measures, paints, renders,
 * reports and frees. Articles go in as JSON through NewsFlow_installArticleList without any
 * network; the host's measuring gives the boxes their heights, and the layouts place them. The
 * engine's iconsReady flag is the gate of rendering: the fixtures hold it false until a test opens
 * it, then a schedule call starts the first render. Renders finish later, so the tests wait on the
 * host before they look at items, layouts, recorded events and the number of live tile images.
 * NewsFlowTurnTest repeats one scenario for two device modes, and the eviction test works on a
 * retention list directly.
 */
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_json.h"
#include "news/engine/news_flow_later.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/testing/news_test_host.h"
#include "news/render/news_template.h"
#include "sdk/foundation/clock.h"

namespace {

constexpr double kStart = 1767225600.0;  // 2026-01-01T00:00:00Z

// The tile is as high as the article's "h"; an article with "broken" set has a tile that
// does not parse once its picture counts as available (its URL is shown only then).
constexpr char kTile[] = "size(width(), {{: h}})\n{{if image.url}}{{if broken}}((({{/if}}{{/if}}";

// One article of a test feed, written so that a short initialiser such as {"p", 80, true} is
// enough. A height of 0 makes the measure 0, which drops the article when it is added.
struct Article {
  std::string id;
  int height = 50;
  // The template tests for broken inside its test for the picture's URL, so broken has no effect
  // unless image is set too.
  bool image = false;
  bool broken = false;
};

// Writes the feed as the service would send it. {"p", 80, true} becomes {"id": "p", "title": "T",
// "h": 80, "image": {"url": "p.jpg"}}. Ids are put in unescaped, so they must not contain quotes
// or backslashes.
std::string Reply(const std::vector<Article>& articles) {
  // The start time given here is 600 seconds before kStart, so the feed is ten minutes old on the
  // virtual clock.
  std::string text = R"({"started_at": 1767225000, "articles": [)";
  for (size_t i = 0; i < articles.size(); i++) {
    const Article& a = articles[i];
    // The explicit std::string is needed: a literal can be added to a string, but not to another
    // literal.
    text += (i ? "," : "") + std::string(R"({"id": ")") + a.id + R"(", "title": "T", "h": )" +
            std::to_string(a.height) + (a.image ? R"(, "image": {"url": "p.jpg"})" : "") +
            (a.broken ? R"(, "broken": true)" : "") + "}";
  }
  return text + "]}";
}

// Ids count up from a0 in feed order, so a3 is the fourth article; tests rely on this when they
// check indexes and rows.
std::vector<Article> Many(int count, int height = 50) {
  std::vector<Article> articles;
  for (int i = 0; i < count; i++) articles.push_back({"a" + std::to_string(i), height});
  return articles;
}

// An overview engine without network, 3 columns of 341 pixels, its lists loaded and its
// tile template installed.
class NewsFlowPaintTest : public testing::Test {
 protected:
  void SetUp() override {
    // The clock is set before the engine exists, so that nothing in the engine sees real time.
    sdk::Clock::useVirtualTime(kStart);
    flow_ = NewsFlow_create(host_.platform(), nullptr, "en", 1024, 768, 132, 2048, 1536, "user", "webp", "ios",
                            host_.listener(), true, false, true);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
    flow_->categoriesLoaded = flow_->countriesLoaded = true;
    flow_->iconsReady = false;  // no render until a test allows it
    NewsFlow_setTemplate(flow_, kNewsFlowPreviewTileTemplate, NewsTemplate_parse(kTile, nullptr, nullptr));
    // Cleared a second time because installing the tile template, with no category icon missing,
    // can open the gate again.
    flow_->iconsReady = false;
    host_.tick(area_);
    ASSERT_NE(flow_->layout, nullptr);
    // 1024 / 3 rounded down. The expected rectangles and row counts below hold only for this
    // width.
    ASSERT_EQ(flow_->columnWidth, 341u);
  }
  // Runs also when SetUp stopped at a failed assertion, hence the test for a null engine.
  void TearDown() override {
    if (flow_) {
      // Outstanding callbacks must come back before the engine is destroyed, since it is freed
      // only after its last fetch has returned.
      host_.settle();
      NewsFlow_destroy(flow_);
    }
    host_.setFlow(nullptr);
    // Checked after the engine is gone: a tile image still alive here was never handed back to the
    // host's free slot.
    EXPECT_EQ(host_.liveTiles(), 0);
    // The virtual clock is shared by the whole process; left on, it would reach into the next
    // test.
    sdk::Clock::useRealTime();
  }
  // Installs the articles as the reply for page 0, using the request record inside the engine. A
  // failed assertion in here ends only this helper, and the calling test goes on.
  void add(const std::vector<Article>& articles) {
    std::string body = Reply(articles);
    NewsFlowListRequest* record = &flow_->articleRequest;
    record->page = 0;
    record->reload = false;
    ASSERT_TRUE(NewsFlow_installArticleList(flow_, record, body.data(), body.size(), nullptr, nullptr, nullptr));
  }
  // Reads the engine's own linked list, not a layout, so a test can compare the two after an
  // article is dropped.
  std::vector<std::string> list() const {
    std::vector<std::string> ids;
    for (NewsFlowItem* item = flow_->articleHead; item; item = item->next) ids.push_back(item->id);
    return ids;
  }
  NewsFlowItem* item(const char* id) { return NewsFlow_findItem(flow_, id); }
  // Keeps the events that begin with the prefix, in the order they were sent. The prefix "article"
  // therefore matches articleCountUpdated, articlesUpdated and articleFullyRendered alike.
  std::vector<std::string> events(const char* prefix) const {
    std::vector<std::string> lines;
    for (const std::string& event : host_.events())
      if (event.rfind(prefix, 0) == 0) lines.push_back(event);
    return lines;
  }
  // Opens the gate and schedules once. Setting the flag alone starts nothing; after this one call,
  // each finished tile leads to the next.
  void allowRenders() {
    flow_->iconsReady = true;
    NewsFlow_schedule(flow_);
  }

  news_test::NewsTestHost host_;
  // A member and not a constant, because a test may change the width and tick again to force a new
  // column width.
  news_test::NewsTestHost::Area area_{0, 1024, 768, true, 0, 0, 132};
  NewsFlow* flow_ = nullptr;
};

TEST_F(NewsFlowPaintTest, APaintOverMoreBoxesThanThePageSizeRaisesItAndReschedules) {
  add(Many(40));  // 14, 13 and 13 boxes of 50 in the three columns
  // Both values are lowered together, as the engine keeps the tile list's maximum equal to the
  // page size.
  flow_->pageSize = flow_->renderedTileList.maximum = 30;
  flow_->iconsReady = true;  // a render may start, but only the scheduler starts one

  NewsFlowPaint paint{};
  // 300 pixels hold 6 rows of 50 in each of 3 columns, which gives the 18 boxes.
  NewsFlow_beginPaint(flow_, 0, 300, &paint);  // 18 boxes: under the page size
  EXPECT_EQ(paint.boxes, 18u);
  NewsFlow_endPaint(flow_, &paint);
  EXPECT_EQ(flow_->pageSize, 30u);
  EXPECT_EQ(host_.renders(), 0);

  // The tallest column is 14 * 50 = 700 pixels high, so a paint of 768 covers all 40 boxes.
  NewsFlow_beginPaint(flow_, 0, 768, &paint);
  ASSERT_EQ(paint.boxes, 40u);
  // The boxes lie in a buffer the engine owns and uses for its paints, so they should be read
  // before the paint ends.
  EXPECT_EQ(paint.box, flow_->paintBoxes);
  EXPECT_EQ(flow_->pageSize, 42u);  // the larger of 30 + 6 and 40 + 2
  EXPECT_GE(flow_->visibleArticles.capacity, 42u);
  EXPECT_EQ(flow_->renderedTileList.maximum, 42u);
  // Growing the page size must not start a render inside the paint. The engine notes the growth,
  // and NewsFlow_endPaint clears the note and runs the scheduler.
  EXPECT_EQ(host_.renders(), 0);
  NewsFlow_endPaint(flow_, &paint);
  EXPECT_EQ(host_.renders(), 1);  // the scheduler ran
  EXPECT_FALSE(flow_->pageSizeGrewDuringPaint);
  EXPECT_FALSE(flow_->painting);
}

TEST_F(NewsFlowPaintTest, ARunOfArticlesIsReportedOnce) {
  host_.clearEvents();
  // The 7 articles fill three rows of 100 in the first column, so a single note covers 0 to 300
  // instead of one note per article.
  add(Many(7, 100));  // 3, 2 and 2 high
  EXPECT_EQ(events("article"), (std::vector<std::string>{"articleCountUpdated 0 7", "articlesUpdated 0 300"}));
  EXPECT_EQ(events("column"), (std::vector<std::string>{"columnHeightUpdated 0 300"}));
}

TEST_F(NewsFlowPaintTest, NotesAreBatchedWhileARunIsAdded) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> calls;  // (added in front, count)
    std::vector<std::string> sentAtOnce;
    uint32_t pendingAdded, pending;
  };
  // While notes are held back, the added counts are summed and the latest total wins: 1 + 2 + 0
  // gives 3 added, with a total of 6. When the total falls from 5 to 2, the waiting note goes out
  // first. A total of 0 is sent immediately and discards what waits, so "1 5" is never sent.
  const Case cases[] = {
      {"growing counts accumulate", {{1, 3}, {2, 5}, {0, 6}}, {}, 3, 6},
      {"a smaller count sends what waits", {{1, 5}, {1, 2}}, {"articleCountUpdated 1 5"}, 1, 2},
      {"zero goes out at once", {{1, 5}, {0, 0}}, {"articleCountUpdated 0 0"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.clearEvents();
    flow_->batchingLayoutNotes = true;
    for (auto [added, count] : c.calls) NewsFlow_layoutArticleCountChanged(flow_, flow_->layout, added, count);
    // Notes of a layout that is not the current one are dropped.
    NewsFlowLayout other{};
    // The values 9 and 99 would show up in the events or in the pending counts if this note got
    // through.
    NewsFlow_layoutArticleCountChanged(flow_, &other, 9, 99);
    flow_->batchingLayoutNotes = false;
    EXPECT_EQ(events("article"), c.sentAtOnce);
    EXPECT_EQ(flow_->pendingArticleCountAdded, c.pendingAdded);
    EXPECT_EQ(flow_->pendingArticleCount, c.pending);
    // The flag was turned off by hand, which sends nothing, so the pending counts would otherwise
    // run into the next case.
    flow_->pendingArticleCountAdded = flow_->pendingArticleCount = 0;
  }
  host_.clearEvents();
  NewsFlow_layoutHeightChanged(flow_, flow_->layout, 4, 40);  // outside a run: at once
  EXPECT_EQ(events("column"), (std::vector<std::string>{"columnHeightUpdated 4 40"}));
}

TEST_F(NewsFlowPaintTest, TilesWithoutPictureAreFinalAtOnce) {
  add(Many(5));
  // Shows that the gate is tested by the scheduler itself: an explicit call starts nothing while
  // it is closed.
  NewsFlow_schedule(flow_);
  EXPECT_EQ(host_.renders(), 0);  // a category icon is missing
  allowRenders();
  ASSERT_TRUE(host_.waitFor([&] { return flow_->renderedTileList.count == 5 && !host_.rendersInFlight(); }));
  EXPECT_EQ(host_.renders(), 5);  // one at a time, each once
  for (const std::string& id : list()) {
    EXPECT_NE(item(id.c_str())->tileImage, nullptr) << id;
    EXPECT_TRUE(item(id.c_str())->tileFinal) << id;
  }
  EXPECT_TRUE(events("articleFullyRendered").empty());
}

TEST_F(NewsFlowPaintTest, ATileRenderedBeforeItsPictureIsRenderedAgainWhenItArrives) {
  add({{"p", 80, true}});
  allowRenders();
  ASSERT_TRUE(host_.waitFor([&] { return item("p")->tileImage && !host_.rendersInFlight(); }));
  // The article has a picture that is not there yet, so this image is only a first version and
  // must stay open to replacement.
  EXPECT_FALSE(item("p")->tileFinal);
  // Set by hand in place of a finished download. The engine is not told, so the schedule call
  // below is what makes it notice.
  item("p")->thumbnailCached = true;
  host_.clearEvents();
  NewsFlow_schedule(flow_);
  ASSERT_TRUE(host_.waitFor([&] { return item("p")->tileFinal; }));
  // The first article sits at 0, 0 and is one column wide (341) and 80 high, the height given in
  // the feed.
  EXPECT_EQ(events("articleFullyRendered"), (std::vector<std::string>{"articleFullyRendered 0 0 341 80"}));
  EXPECT_EQ(host_.liveTiles(), 1);  // the first image was freed
}

TEST_F(NewsFlowPaintTest, RenderRepliesWithoutImage) {
  add(Many(2));
  host_.renderReply = news_test::NewsTestHost::RenderReply::kNotNow;
  allowRenders();
  ASSERT_TRUE(host_.waitFor([&] { return !host_.rendersInFlight(); }));
  // A "not now" reply does not start the next render by itself, otherwise a host that keeps
  // refusing would be asked without end.
  EXPECT_EQ(host_.renders(), 1);  // kept for a later try, nothing scheduled
  EXPECT_EQ(list(), (std::vector<std::string>{"a0", "a1"}));
  NewsFlow_schedule(flow_);
  EXPECT_EQ(host_.renders(), 2);  // tried again

  // Giving up, unlike "not now", removes the article. The list, the layout and the lookup by id
  // must all have lost it at the end.
  host_.renderReply = news_test::NewsTestHost::RenderReply::kGiveUp;
  ASSERT_TRUE(host_.waitFor([&] { return !host_.rendersInFlight(); }));
  NewsFlow_schedule(flow_);
  ASSERT_TRUE(host_.waitFor([&] { return list().empty() && !host_.rendersInFlight(); }));
  EXPECT_EQ(flow_->layout->count(flow_->layout->self), 0u);
  EXPECT_EQ(item("a0"), nullptr);
}

TEST_F(NewsFlowPaintTest, ANewColumnWidthDuringARenderDropsTheImage) {
  add(Many(1));
  allowRenders();
  ASSERT_EQ(host_.rendersInFlight(), 1);
  flow_->iconsReady = false;  // no new render for the new layout
  area_.width = 900;
  host_.tick(area_);
  ASSERT_NE(flow_->columnWidth, 341u);
  ASSERT_TRUE(host_.waitFor([&] { return !host_.rendersInFlight(); }));
  // The image was drawn for a width of 341, so it must not be attached to an item laid out at
  // another width; the engine hands it back to the host.
  EXPECT_EQ(item("a0")->tileImage, nullptr);
  EXPECT_EQ(host_.liveTiles(), 0);
  EXPECT_EQ(flow_->renderedTileList.count, 0u);
}

TEST_F(NewsFlowPaintTest, ATileThatDoesNotParseRemovesItsArticle) {
  add({{"a", 50}, {"bad", 50, true, true}, {"c", 50}});
  EXPECT_EQ(list(), (std::vector<std::string>{"a", "bad", "c"}));  // measured without the picture
  // A failed thumbnail counts as available, so the URL now reaches the template and the "(((" with
  // it. Until this point the article measured like the others.
  item("bad")->thumbnailFailed = true;  // drawn with its picture (the placeholder)
  allowRenders();
  ASSERT_TRUE(host_.waitFor([&] { return flow_->renderedTileList.count == 2 && !host_.rendersInFlight(); }));
  EXPECT_EQ(list(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(flow_->layout->count(flow_->layout->self), 2u);
}

TEST_F(NewsFlowPaintTest, AZeroMeasureDuringAddDropsTheArticleAfterTheLayoutReturns) {
  add({{"a", 50}, {"zero", 0}, {"c", 50}});
  EXPECT_EQ(list(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(item("zero"), nullptr);
  EXPECT_EQ(flow_->layout->count(flow_->layout->self), 2u);
  // A layout for the other orientation may not exist yet, so null is skipped. One that does exist
  // must have dropped the article as well.
  for (NewsFlowLayout* layout : {flow_->portraitLayout, flow_->landscapeLayout}) {
    if (layout) {
      EXPECT_EQ(layout->count(layout->self), 2u);
    }
  }
}

TEST_F(NewsFlowPaintTest, ARelayoutDropsTheTilesAndPlacesEveryArticleAgain) {
  add(Many(4, 100));
  allowRenders();
  ASSERT_TRUE(host_.waitFor([&] { return flow_->renderedTileList.count == 4 && !host_.rendersInFlight(); }));
  flow_->iconsReady = false;
  NewsFlow_relayout(flow_);
  EXPECT_EQ(host_.liveTiles(), 0);
  EXPECT_EQ(flow_->renderedTileList.count, 0u);
  EXPECT_EQ(flow_->layout->count(flow_->layout->self), 4u);
  // Indexes start at 0, so 3 for the fourth article shows that the new layout kept the feed's
  // order.
  EXPECT_EQ(NewsFlow_layoutIndexOf(flow_, item("a3")), 3);
  for (const std::string& id : list()) EXPECT_EQ(item(id.c_str())->tileImage, nullptr) << id;
}

TEST_F(NewsFlowPaintTest, ANewTileTemplateLaysTheFeedOutAgain) {
  add(Many(6, 100));  // two rows of 100 in the three columns
  allowRenders();
  ASSERT_TRUE(host_.waitFor([&] { return flow_->renderedTileList.count == 6 && !host_.rendersInFlight(); }));
  flow_->iconsReady = false;

  // The service answers with a new templates version: the templates go, and the feed keeps
  // its boxes until the new tile template comes.
  NewsFlowListRequest* list = &flow_->articleRequest;
  list->page = 1;
  // A null body with "v2" as the expected templates version is what a 412 reply delivers. The call
  // returns false because no articles were installed.
  EXPECT_FALSE(NewsFlow_installArticleList(flow_, list, nullptr, 0, nullptr, "v2", nullptr));
  ASSERT_EQ(flow_->previewTileTemplate, nullptr);
  EXPECT_EQ(flow_->layout->height(flow_->layout->self), 200u);

  // A tile is being drawn with the old template when the new one comes. (Installing a tile
  // template with every category icon present lets tiles be rendered again.)
  NewsFlow_freeRenderedTiles(flow_);
  NewsFlow_setTemplate(flow_, kNewsFlowPreviewTileTemplate, NewsTemplate_parse(kTile, nullptr, nullptr));
  NewsFlow_schedule(flow_);
  ASSERT_EQ(host_.rendersInFlight(), 1);
  // Already includes the render in flight, so a difference of 6 at the end proves that its article
  // was drawn once more.
  int before = host_.renders();

  host_.clearEvents();
  NewsFlowTemplateRequest record{flow_, "article-box-preview", {}};
  std::string reply = R"json({"version": "v2", "content": "size(width(), {{: h}} + 30)"})json";
  ASSERT_TRUE(NewsFlow_installTemplate(flow_, &record, reply.data(), reply.size()));
  // Two rows of 100 + 30. The fourth article opens the second row and so starts at 130.
  EXPECT_EQ(flow_->layout->height(flow_->layout->self), 260u);
  EXPECT_EQ(flow_->layout->count(flow_->layout->self), 6u);
  uint32_t x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(flow_->layout->getRect(flow_->layout->self, item("a3"), &x, &y, &width, &height));
  EXPECT_EQ(y, 130u);
  EXPECT_EQ(height, 130u);
  ASSERT_FALSE(events("column").empty());
  // Only the last height note is checked; the engine may report other heights while it fills the
  // columns again.
  EXPECT_EQ(events("column").back(), "columnHeightUpdated 0 260");
  // Every tile is drawn again with the new template, the one under way included.
  ASSERT_TRUE(host_.waitFor([&] { return flow_->renderedTileList.count == 6 && !host_.rendersInFlight(); }));
  EXPECT_EQ(host_.renders() - before, 6);
  EXPECT_EQ(host_.liveTiles(), 6);
}

// --- Turning the device ---

struct TurnCase {
  const char* name;
  bool overview;
  uint32_t widthPoints, heightPoints, widthPixels, heightPixels, pixelsPerInch;
  // The tablet's areas use the same numbers as its size in points, the phone's those of its size
  // in pixels.
  news_test::NewsTestHost::Area landscape, portrait;
};

// An engine of either mode without network, its tile template installed; the area starts
// in landscape.
class NewsFlowTurnTest : public testing::TestWithParam<TurnCase> {
 protected:
  void SetUp() override {
    sdk::Clock::useVirtualTime(kStart);
    const TurnCase& c = GetParam();
    flow_ =
        NewsFlow_create(host_.platform(), nullptr, "en", c.widthPoints, c.heightPoints, c.pixelsPerInch, c.widthPixels,
                        c.heightPixels, "user", "webp", "ios", host_.listener(), true, false, c.overview);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
    flow_->categoriesLoaded = flow_->countriesLoaded = true;
    // Each mode draws with its own template slot; with the wrong one filled, the engine would have
    // no tile program to measure with.
    NewsFlow_setTemplate(flow_, c.overview ? kNewsFlowPreviewTileTemplate : kNewsFlowSimpleTileTemplate,
                         NewsTemplate_parse(kTile, nullptr, nullptr));
    flow_->iconsReady = false;
    host_.tick(c.landscape);
    ASSERT_NE(flow_->landscapeLayout, nullptr);
  }
  void TearDown() override {
    if (flow_) {
      host_.settle();
      NewsFlow_destroy(flow_);
    }
    host_.setFlow(nullptr);
    EXPECT_EQ(host_.liveTiles(), 0);
    sdk::Clock::useRealTime();
  }
  void add(const std::vector<Article>& articles) {
    std::string body = Reply(articles);
    NewsFlowListRequest* record = &flow_->articleRequest;
    record->page = 0;
    record->reload = false;
    ASSERT_TRUE(NewsFlow_installArticleList(flow_, record, body.data(), body.size(), nullptr, nullptr, nullptr));
  }
  // Counts the engine's list without asking a layout, which makes it an independent figure for
  // expectHeldOnce.
  uint32_t articles() const {
    uint32_t count = 0;
    for (NewsFlowItem* item = flow_->articleHead; item; item = item->next) count++;
    return count;
  }
  // Renders every tile the current layout shows, until nothing is left to render.
  void renderAll() {
    flow_->iconsReady = true;
    NewsFlow_schedule(flow_);
    ASSERT_TRUE(host_.waitFor([&] {
      if (host_.rendersInFlight()) return false;
      int before = host_.renders();
      NewsFlow_schedule(flow_);
      return host_.renders() == before;
    }));
    flow_->iconsReady = false;
  }
  // Every article a layout holds is one of the engine's, held once: one entry per layout on
  // the item, and reading order that finds each placed article at its own index.
  void expectHeldOnce(NewsFlowLayout* layout, const char* which) {
    SCOPED_TRACE(which);
    ASSERT_NE(layout, nullptr);
    uint32_t entries = 0;
    for (NewsFlowItem* item = flow_->articleHead; item; item = item->next) {
      uint32_t mine = 0;
      for (NewsFlowLayoutEntry* entry = item->layoutEntries; entry; entry = entry->nextEntry)
        mine += entry->layout == layout ? 1 : 0;
      EXPECT_LE(mine, 1u) << item->id;
      entries += mine;
    }
    EXPECT_EQ(entries, articles());  // every article, placed or waiting for a row
    std::set<NewsFlowItem*> distinct;
    uint32_t count = layout->count(layout->self);
    for (uint32_t i = 0; i < count; i++) {
      NewsFlowItem* item = layout->articleAtIndex(layout->self, i);
      ASSERT_NE(item, nullptr) << i;
      EXPECT_EQ(layout->indexOf(layout->self, item), int32_t(i)) << item->id;
      distinct.insert(item);
    }
    // A smaller set would mean that one article stands at two indexes.
    EXPECT_EQ(distinct.size(), count);
    EXPECT_LE(count, articles());
  }

  news_test::NewsTestHost host_;
  NewsFlow* flow_ = nullptr;
};

TEST_P(NewsFlowTurnTest, ATurnFillsOnlyTheNewLayoutAndADroppedArticleLeavesBoth) {
  const TurnCase& c = GetParam();
  // The first article's tile stops parsing once its picture counts as available.
  std::vector<Article> feed = Many(12);
  feed[0] = {"bad", 50, true, true};
  add(feed);
  NewsFlowLayout* landscape = flow_->landscapeLayout;
  uint32_t placed = landscape->count(landscape->self);
  uint32_t height = landscape->height(landscape->self);
  ASSERT_GT(placed, 1u);
  expectHeldOnce(landscape, "landscape before the turn");

  host_.tick(c.portrait);
  ASSERT_NE(flow_->portraitLayout, nullptr);
  ASSERT_EQ(flow_->layout, flow_->portraitLayout);
  expectHeldOnce(flow_->portraitLayout, "portrait");
  expectHeldOnce(landscape, "landscape after the turn");
  // The turn must leave the layout that goes out of use as it was; it is taken up again later
  // without being filled anew.
  EXPECT_EQ(landscape->count(landscape->self), placed);
  EXPECT_EQ(landscape->height(landscape->self), height);
  // Only the result matters, so no coordinates are asked for. The article must be placed here, or
  // rendering would never reach its broken tile.
  ASSERT_TRUE(flow_->portraitLayout->getRect(flow_->portraitLayout->self, NewsFlow_findItem(flow_, "bad"), nullptr,
                                             nullptr, nullptr, nullptr));

  NewsFlow_findItem(flow_, "bad")->thumbnailFailed = true;  // drawn with its picture: it does not parse
  renderAll();
  ASSERT_EQ(NewsFlow_findItem(flow_, "bad"), nullptr);
  ASSERT_EQ(articles(), 11u);
  expectHeldOnce(flow_->portraitLayout, "portrait after the drop");
  // The drop happened while portrait was current, so this checks that an article also leaves the
  // layout not in use.
  expectHeldOnce(landscape, "landscape after the drop");

  // Back in landscape the old layout is used as it is: nothing in it points at the dropped
  // article (the sanitizer build reports a use after free otherwise).
  host_.tick(c.landscape);
  ASSERT_EQ(flow_->layout, landscape);
  renderAll();
  expectHeldOnce(landscape, "landscape in use again");
  NewsFlowPaint paint{};
  NewsFlow_beginPaint(flow_, 0, landscape->height(landscape->self), &paint);
  std::set<std::string> painted;
  // The ids are copied into the set between the begin and end calls, while the engine's boxes
  // still belong to this paint.
  for (uint32_t i = 0; i < paint.boxes; i++) painted.insert(paint.box[i].id);
  NewsFlow_endPaint(flow_, &paint);
  // Equal sizes mean that no article was painted twice.
  EXPECT_EQ(painted.size(), paint.boxes);
  EXPECT_EQ(paint.boxes, landscape->count(landscape->self));
  EXPECT_EQ(painted.count("bad"), 0u);
}

// The last argument puts the case name into the test's name, so the names must be unique and may
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, NewsFlowTurnTest,
                         testing::Values(TurnCase{"tablet",
                                                  true,
                                                  1024,
                                                  768,
                                                  2048,
                                                  1536,
                                                  132,
                                                  {0, 1024, 768, true, 0, 0, 132},
                                                  {0, 768, 1024, false, 0, 0, 132}},
                                         TurnCase{"phone",
                                                  false,
                                                  390,
                                                  844,
                                                  1170,
                                                  2532,
                                                  163,
                                                  {0, 2532, 1170, true, 15, 15, 458},
                                                  {0, 1170, 2532, false, 15, 15, 458}}),
                         [](const testing::TestParamInfo<TurnCase>& info) { return std::string(info.param.name); });

// --- Eviction ---

struct EvictionCase {
  const char* name;
  std::vector<std::string> held;  // least recently added first
  uint32_t maximum;
  std::vector<std::string> first, second;  // "new" is the new item
  std::vector<std::string> saved;
  bool keepSaved;
  bool room;
  std::vector<std::string> dropped;
};

TEST_F(NewsFlowPaintTest, EvictionKeepsVisibleAndSavedItems) {
  const EvictionCase cases[] = {
      {"room left", {"a", "b"}, 3, {}, {}, {}, false, true, {}},
      {"items in neither array go first, oldest first", {"a", "b", "c"}, 3, {"c", "new", "b"}, {}, {}, false, true,
       {"a"}},
      {"saved items are kept when asked", {"a", "b", "c"}, 3, {}, {}, {"a"}, true, true, {"b"}},
      {"saved items go when not kept", {"a", "b", "c"}, 3, {}, {}, {"a"}, false, true, {"a"}},
      {"then items after the new one, from the array's end", {"a", "b", "c"}, 3, {"a", "new", "b", "c"}, {}, {},
       false, true, {"c"}},
      {"the second array is walked first", {"a", "b", "c"}, 3, {"new", "a"}, {"b", "c"}, {}, false, true, {"c"}},
      {"items before the new one stop the walk", {"a", "b"}, 2, {"a", "b", "new"}, {}, {}, false, false, {}},
  };
  // The drop callback captures nothing, so it can only reach a variable with static storage. This
  // one outlives a case and is cleared before each call.
  static std::vector<std::string> dropped;
  for (const EvictionCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NewsFlowItem*> items;
    // Returns the same item whenever an id comes up again, so the list and both arrays refer to
    // one object. An unknown id is created on first use.
    auto find = [&](const std::string& id) -> NewsFlowItem* {
      for (NewsFlowItem* item : items)
        if (id == item->id) return item;
      std::string text = R"({"id": ")" + id + "\"}";
      items.push_back(NewsFlowItem_create(NewsFlowJSON_parse(text.data(), text.size()), false));
      return items.back();
    };
    NewsFlowRetentionList list{nullptr, nullptr, 0, c.maximum};
    // Appending in the order given leaves the oldest item at the head, where eviction starts.
    for (const std::string& id : c.held) NewsFlowRetentionList_append(flow_, &list, find(id));
    for (const std::string& id : c.saved) find(id)->saved = true;
    std::vector<NewsFlowItem*> first, second;
    for (const std::string& id : c.first) first.push_back(find(id));
    for (const std::string& id : c.second) second.push_back(find(id));
    // The vectors are complete before their data is taken; a later push_back could move the
    // storage and leave the array pointing at freed memory.
    NewsFlowItemArray firstArray{first.data(), uint32_t(first.size()), uint32_t(first.size()), true};
    NewsFlowItemArray secondArray{second.data(), uint32_t(second.size()), uint32_t(second.size()), true};
    dropped.clear();
    // The callback only records ids. Eviction itself takes the item off the list but does not free
    // it, which is why the cleanup below can still go through every item.
    bool room = NewsFlow_evictForNew(flow_, &list, &firstArray, &secondArray, c.keepSaved, find("new"),
                                     [](NewsFlow*, NewsFlowItem* item) { dropped.push_back(item->id); });
    EXPECT_EQ(room, c.room);
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(list.count, c.held.size() - c.dropped.size());
    for (NewsFlowItem* item : items) {
      // Called for dropped items and the new one too, which are not on the list. The properties
      // are freed first because the pointer to them is in the item.
      NewsFlowRetentionList_remove(flow_, &list, item);
      cJSON_Delete(item->properties);
      std::free(item);
    }
  }
}

}  // namespace
