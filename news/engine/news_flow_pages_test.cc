/*
 * Checks that article pages reach the host's cache with the right name, text and URL, and that a
 * skin change redraws tiles only when a value really differs. The engines run without a service:
 * article lists are installed from JSON built here, and a test host supplies the platform table,
 * records events and counts renders. Time is virtual for each test and real again afterwards. Page
 * tests write and compare at once, while the skin test waits for renders to finish before it looks
 * at tiles.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_templates.h"
#include "news/engine/news_flow_values.h"
#include "news/engine/testing/news_test_host.h"
#include "news/render/news_template.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/url.h"

namespace {

constexpr double kStart = 1767225600.0;  // 2026-01-01T00:00:00Z

// Ids go into the JSON unescaped, so they must not hold quotes or backslashes. The id a1 gets the
// title "Title of a1", which the page test looks for.
std::string Reply(const std::vector<std::string>& ids) {
  std::string body = R"({"started_at": 1767225000, "articles": [)";
  for (size_t i = 0; i < ids.size(); i++)
    body += (i ? "," : "") + std::string(R"({"id": ")") + ids[i] + R"(", "title": "Title of )" + ids[i] + R"("})";
  return body + "]}";
}

// Fills the engine's own request record as a plain first page and installs the reply directly. A
// failed ASSERT here returns only from this helper; the calling test goes on.
void Install(NewsFlow* flow, const std::vector<std::string>& ids) {
  std::string body = Reply(ids);
  NewsFlowListRequest* record = &flow->articleRequest;
  record->page = 0;
  record->reload = false;
  ASSERT_TRUE(NewsFlow_installArticleList(flow, record, body.data(), body.size(), nullptr, nullptr, nullptr));
}

// Ends the engine when a test leaves early through a failed ASSERT. A test that destroys the
// engine itself must null the field, or it would be destroyed twice.
struct Engine {
  NewsFlow* flow = nullptr;
  ~Engine() { NewsFlow_destroy(flow); }
};

class NewsFlowPagesTest : public testing::Test {
 protected:
  void SetUp() override { sdk::Clock::useVirtualTime(kStart); }
  void TearDown() override {
    host_.setFlow(nullptr);
    sdk::Clock::useRealTime();
  }
  // A normal-mode engine over the platform table, its page template set and articles added.
  NewsFlow* make(const NewsFlowPlatform* platform, bool overview = false) {
    NewsFlow* flow = NewsFlow_create(platform, nullptr, "en", 375, 667, 163, 750, 1334, "user", "webp", "ios",
                                     host_.listener(), true, false, overview);
    if (!flow) return nullptr;
    NewsFlow_setTemplate(flow, kNewsFlowPageTemplate,
                         NewsTemplate_parse("<h1>{{: title}}</h1>{{: viewportWidth(50)}}x{{: viewportHeight(100)}}",
                                            nullptr, nullptr));
    // The second id holds a slash and dots, which must not turn into a path inside the cache
    // folder.
    Install(flow, {"a1", "a/../b"});
    return flow;
  }

  news_test::NewsTestHost host_;
};

TEST_F(NewsFlowPagesTest, APageIsWrittenThroughTheCacheSlotsTheHostOffers) {
  // The first case makes the data slot refuse, so its success proves that the descriptor was used.
  struct Case {
    const char* name;
    bool fileSlot;
    bool dataWorks;
    bool written;
  } cases[] = {
      {"through a descriptor, never the data slot", true, false, true},
      {"through the data slot when there is no descriptor", false, true, true},
      {"the data slot refuses", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, so that dropping a slot doesn't change the host's own table for later cases. It is
    // declared before the engine and so outlives it.
    NewsFlowPlatform platform = *host_.platform();
    if (!c.fileSlot) platform.addCacheFile = nullptr;
    if (!c.dataWorks) platform.addCacheData = [](void*, const char*, const void*, size_t) { return false; };
    Engine engine{make(&platform)};
    ASSERT_NE(engine.flow, nullptr);
    for (const char* id : {"a1", "a/../b"}) {
      NewsFlowArticle* article = NewsFlow_getArticleById(engine.flow, id);
      char* url = NewsFlowArticle_writePage(article, false, nullptr, 320, 480);
      // The id is encoded into one plain file name of the cache folder.
      const std::string name = std::string("article-") + (std::strcmp(id, "a1") ? "a%2F..%2Fb" : "a1") + ".html";
      if (c.written) {
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(std::string(url), sdk::URL::fileURLWithPath(host_.cacheFolder() + "/" + name).absoluteString());
        // The template asks for 50 and 100 percent of the 320 by 480 viewport, hence 160x480 and
        // not figures from the 375 by 667 screen.
        EXPECT_EQ(host_.entry(name), std::string("<h1>Title of ") + id + "</h1>160x480");
      } else {
        EXPECT_EQ(url, nullptr);
      }
      std::free(url);
      NewsFlowArticle_release(article);
    }
    // The viewport is the page's only.
    EXPECT_EQ(engine.flow->viewportWidth, 0u);
    // The pages were written with select false, so no article became the selected one.
    EXPECT_EQ(engine.flow->selectedArticleId, nullptr);
    // Removed so that a later case can't find the page of an earlier one.
    std::remove((host_.cacheFolder() + "/article-a1.html").c_str());
    std::remove((host_.cacheFolder() + "/article-a%2F..%2Fb.html").c_str());
  }
}

TEST_F(NewsFlowPagesTest, SelectingThePageShowsTheArticleAndWithoutAPageThereIsNone) {
  Engine engine{make(host_.platform())};
  ASSERT_NE(engine.flow, nullptr);
  NewsFlowArticle* article = NewsFlow_getArticleById(engine.flow, "a1");
  char* url = NewsFlowArticle_writePage(article, true, "tech", 320, 480);
  EXPECT_NE(url, nullptr);
  std::free(url);
  ASSERT_NE(engine.flow->selectedArticleId, nullptr);
  EXPECT_STREQ(engine.flow->selectedArticleId, "a1");
  EXPECT_EQ(engine.flow->feedbackCount, 1u);  // its preview event

  // Without a page template writePage gives null, even for an article that just had a page.
  NewsFlow_setTemplate(engine.flow, kNewsFlowPageTemplate, nullptr);
  EXPECT_EQ(NewsFlowArticle_writePage(article, false, nullptr, 320, 480), nullptr);
  NewsFlowArticle_release(article);

  // This engine has the same template and articles, so only its overview mode can make the result
  // null.
  Engine overview{make(host_.platform(), true)};
  article = NewsFlow_getArticleById(overview.flow, "a1");
  EXPECT_EQ(NewsFlowArticle_writePage(article, false, nullptr, 320, 480), nullptr);
  NewsFlowArticle_release(article);
  EXPECT_EQ(NewsFlowArticle_writePage(nullptr, false, nullptr, 320, 480), nullptr);
}

TEST_F(NewsFlowPagesTest, ASkinChangeLaysTheTilesOutAgainAndDrawsThemAgain) {
  Engine engine;
  engine.flow = NewsFlow_create(host_.platform(), nullptr, "en", 1024, 768, 132, 2048, 1536, "user", "webp", "ios",
                                host_.listener(), true, false, true);
  NewsFlow* flow = engine.flow;
  ASSERT_NE(flow, nullptr);
  host_.setFlow(flow);
  // No service is there to load these, so the test marks them as loaded by hand.
  flow->categoriesLoaded = flow->countriesLoaded = flow->iconsReady = true;
  const char* tall[] = {"tile", "80", nullptr};
  NewsFlow_setSkinVariables(flow, tall);
  NewsFlow_setTemplate(flow, kNewsFlowPreviewTileTemplate,
                       NewsTemplate_parse("size(width(), {{: skin.tile}})\n", nullptr, nullptr));
  host_.tick({0, 1024, 768, true, 0, 0, 132});
  ASSERT_NE(flow->layout, nullptr);
  Install(flow, {"a", "b", "c", "d"});
  ASSERT_TRUE(host_.waitFor([&] { return flow->renderedTileList.count == 4 && !host_.rendersInFlight(); }));
  // Two tiles of the skin's height 80 stacked in one column make 160.
  EXPECT_EQ(flow->layout->height(flow->layout->self), 160u);  // two rows in the first column
  const int renders = host_.renders();

  // The pairs are equal to the current ones, so setSkinVariables returns before the relayout and
  // no tile is drawn again.
  NewsFlow_setSkinVariables(flow, tall);  // nothing changed
  EXPECT_EQ(host_.renders(), renders);
  EXPECT_EQ(flow->renderedTileList.count, 4u);

  const char* short_[] = {"tile", "30", nullptr};
  host_.clearEvents();
  NewsFlow_setSkinVariables(flow, short_);
  // Read straight after the call: the new height, 2 * 30 = 60, is there before the tiles have been
  // drawn again.
  EXPECT_EQ(flow->layout->height(flow->layout->self), 60u);
  ASSERT_TRUE(host_.waitFor([&] { return flow->renderedTileList.count == 4 && !host_.rendersInFlight(); }));
  // One new render for each of the four tiles; the live count staying at 4 shows that the old
  // tiles were given back.
  EXPECT_EQ(host_.renders(), renders + 4);
  EXPECT_EQ(host_.liveTiles(), 4);
  bool heightNoted = false;
  for (const std::string& event : host_.events()) heightNoted = heightNoted || event == "columnHeightUpdated 0 60";
  EXPECT_TRUE(heightNoted);
  // Pending work is let finish before the engine ends, so that the last check counts only tiles
  // nobody released.
  host_.settle();
  NewsFlow_destroy(flow);
  engine.flow = nullptr;
  host_.setFlow(nullptr);
  EXPECT_EQ(host_.liveTiles(), 0);
}

}  // namespace
