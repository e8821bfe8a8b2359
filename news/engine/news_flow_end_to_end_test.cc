// The whole news feed against the loopback news service: an engine whose fetch slots use
// the news fetcher and whose tiles are drawn on the news surfaces loads its documents and
// two list pages, draws a screen of tiles with their pictures, sends feedback, and starts
// again from its cache without asking anything before the network is reported. The
// screen is written as a PNG for a person to look at.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "news/engine/news_flow.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_layout.h"
#include "news/engine/news_flow_record.h"
#include "news/engine/testing/news_test_host.h"
#include "news/engine/testing/news_test_service.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/url.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/image.h"

namespace {

using news_test::NewsTestService;

constexpr char kList[] = "/api/1.0/suggestions/list";

// A tile: a light card, the article's thumbnail at 160 x 120 in its corner, the title under
// it. Its height does not depend on its width, so that the grid finds partners for it.
constexpr char kTile[] =
    "w = width()\n"
    "color(#fff4f1ea)\n"
    "fill(0, 0, w, height())\n"
    "i = image('{{: picture(\"w120\", x, 120, 90).path}}', 0, 0, 160, 120, 90)\n"
    "font('DejaVu Sans, sans-serif', 16, 700, 0)\n"
    "color(#ff202020)\n"
    "t = text('{{: title}}', 8, i + 6, w - 8)\n"
    "size(w, i + t + 14)\n";
constexpr char kPage[] = "<h1>{{: title}}</h1>{{> full.content}}";

// A whole screen of the feed: the visible tiles composed at their places, as an image.
class Screen {
 public:
  Screen(uint32_t width, uint32_t height) : width_(width), height_(height) {
    sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
    context_ = sdk::CGBitmapContextCreate(nullptr, width, height, 8, width * 4, space,
                                          sdk::kCGImageAlphaPremultipliedFirst | sdk::kCGBitmapByteOrder32Little);
    sdk::CGColorSpaceRelease(space);
  }
  ~Screen() { sdk::CGContextRelease(context_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // x and y from the screen's top-left corner.
  void draw(sdk::CGImage* tile, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    sdk::CGContextDrawImage(context_, {{double(x), double(height_) - y - height}, {double(width), double(height)}},
                            tile);
  }
  // 0xAARRGGBB of the pixel, y from the top.
  uint32_t at(uint32_t x, uint32_t y) const {
    return static_cast<const uint32_t*>(sdk::CGBitmapContextGetData(context_))[size_t(y) * width_ + x];
  }
  std::string png() const {
    sdk::CGImageRef image = sdk::CGBitmapContextCreateImage(context_);
    std::shared_ptr<sdk::Image> picture = sdk::Image::imageWithCGImage(image);
    std::string bytes = sdk::ImagePNGRepresentation(picture.get());
    sdk::CGImageRelease(image);
    return bytes;
  }

 private:
  uint32_t width_, height_;
  sdk::CGContextRef context_;
};

std::vector<std::string> Ids(const std::string& prefix, int count) {
  std::vector<std::string> ids;
  for (int i = 0; i < count; i++) ids.push_back(prefix + std::to_string(i));
  return ids;
}

int Channel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

class NewsFlowEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.ok());
    // The test certificates are valid around the real date.
    sdk::Clock::useVirtualTime(double(std::time(nullptr)));
    config_ = service_.config();
    host_.fetchSettings().authorization = "Bearer test:credential";
    host_.fetchSettings().apiBase = sdk::URL::URLWithString(config_.apiBase);
  }
  void TearDown() override {
    end();
    sdk::Clock::useRealTime();
  }

  // An engine on the host's cache, with the edition the news view would choose once the
  // pairs are known; the network is reported by the test.
  void start() {
    NewsFlowService service = config_.service();
    flow_ = NewsFlow_create(host_.platform(), &service, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                            host_.listener(), true, false, false);
    ASSERT_NE(flow_, nullptr);
    host_.setFlow(flow_);
    NewsFlow_loadCache(flow_);
    chooseEdition();
    NewsFlow_setVisible(flow_, true);
    host_.tick(area_);
  }
  void chooseEdition() {
    if (!flow_->countriesLoaded || flow_->currentCountryLanguage) return;
    NewsFlow_setCountryLanguage(flow_,
                                NewsFlow_chooseCountryLanguage(flow_, nullptr, nullptr, "de-DE", nullptr, nullptr, 0));
  }
  void end() {
    if (!flow_) return;
    NewsFlow_destroy(flow_);
    host_.setFlow(nullptr);
    service_.reset();  // lets held answers go, so that the engine is freed
    EXPECT_TRUE(host_.settle());
    flow_ = nullptr;
  }

  // The articles whose tiles lie in the visible area.
  std::vector<NewsFlowItem*> visible() {
    std::vector<NewsFlowItem*> items;
    NewsFlowLayout* layout = flow_ ? flow_->layout : nullptr;
    if (!layout) return items;
    for (NewsFlowItem* item = flow_->articleHead; item; item = item->next) {
      uint32_t x, y, width, height;
      if (layout->getRect(layout->self, item, &x, &y, &width, &height) && y < area_.top + area_.height &&
          y + height > area_.top)
        items.push_back(item);
    }
    return items;
  }
  // Every visible tile drawn with its picture, and nothing on its way.
  bool screenDrawn() {
    std::vector<NewsFlowItem*> items = visible();
    if (items.empty() || host_.fetchesInFlight()) return false;
    return std::all_of(items.begin(), items.end(),
                       [](NewsFlowItem* item) { return item->tileImage && item->tileFinal; });
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> list;
    for (NewsFlowItem* item = flow_->articleHead; item; item = item->next) list.push_back(item->id);
    return list;
  }
  // What the engine has and is doing, for a failure's message.
  std::string state() {
    std::string text = std::string("categories ") + (flow_->categoriesLoaded ? "1" : "0") + ", end of list " +
                       (flow_->endOfList ? "1" : "0") + ", articles " + std::to_string(ids().size()) + ", measures " +
                       std::to_string(host_.measures()) + ", renders " + std::to_string(host_.renders()) +
                       ", in flight " + std::to_string(host_.fetchesInFlight()) + ", layout " +
                       (flow_->layout ? "1" : "0") + ", visible";
    for (NewsFlowItem* item : visible())
      text += std::string(" ") + item->id + (item->tileImage ? "+" : "-") + (item->tileFinal ? "f" : "");
    for (const std::string& line : host_.events()) text += "\n  " + line;
    return text;
  }
  size_t gets() const {
    return size_t(std::count_if(host_.events().begin(), host_.events().end(),
                                [](const std::string& line) { return line.rfind("GET ", 0) == 0; }));
  }

  NewsTestService service_;
  NewsFlowServiceConfig config_;
  news_test::NewsTestHost host_;
  news_test::NewsTestHost::Area area_{0, 1136, 640, true, 10, 10, 326};
  NewsFlow* flow_ = nullptr;
};

// The loopback service's own templates, which a test that sets none gets: its tile
// template expands to a program that lays every tile out with a height, and it still
// names the category icons' sizes.
TEST_F(NewsFlowEndToEndTest, TheServicesDefaultTileTemplateGivesEveryTileAHeight) {
  ASSERT_TRUE(service_.catalogue(1));
  ASSERT_TRUE(service_.articles(1767225000, {{0, Ids("a", 12)}}));
  start();
  NewsFlow_setNetworkAvailable(flow_, true);
  ASSERT_TRUE(host_.runUntil([&] { return flow_->countriesLoaded; }, 10));
  chooseEdition();
  // The tiles the layout has placed, with their heights.
  auto placed = [&] {
    std::vector<std::pair<std::string, uint32_t>> heights;
    for (NewsFlowItem* item = flow_->articleHead; flow_->layout && item; item = item->next) {
      uint32_t x, y, width, height;
      if (flow_->layout->getRect(flow_->layout->self, item, &x, &y, &width, &height))
        heights.emplace_back(item->id, height);
    }
    return heights;
  };
  ASSERT_TRUE(host_.runUntil([&] { return flow_->endOfList && !placed().empty(); }, 60)) << state();
  EXPECT_EQ(flow_->iconSizes[0], 200u);
  EXPECT_EQ(flow_->iconSizes[3], 24u);
  for (const auto& [id, height] : placed()) EXPECT_GT(height, 0u) << id;
}

TEST_F(NewsFlowEndToEndTest, TheFeedLoadsDrawsSendsFeedbackAndStartsAgainFromItsCache) {
  ASSERT_TRUE(service_.catalogue(1));
  ASSERT_TRUE(service_.templates({{"article-box-simple", kTile}, {"article-preview", kPage}}));
  // Two pages of a dozen: the grid places an article once a row fits it.
  ASSERT_TRUE(service_.articles(1767225000, {{0, Ids("a", 12)}, {1, Ids("b", 12)}}));

  start();
  NewsFlow_setNetworkAvailable(flow_, true);
  // Countries first: the edition is chosen once they are known, then the categories, the
  // templates and the list follow.
  ASSERT_TRUE(host_.runUntil([&] { return flow_->countriesLoaded; }, 10));
  chooseEdition();
  ASSERT_NE(flow_->currentCountryLanguage, nullptr);
  ASSERT_TRUE(host_.runUntil([&] { return flow_->categoriesLoaded && flow_->endOfList && screenDrawn(); }, 60))
      << state();

  EXPECT_STREQ(flow_->templatesVersion, "18/1");
  EXPECT_STREQ(NewsFlowCategory_getName(NewsFlow_findCategory(flow_, "tech")), "tech (de:de)");
  std::vector<std::string> listed = Ids("a", 12);
  for (const std::string& id : Ids("b", 12)) listed.push_back(id);
  EXPECT_EQ(ids(), listed);
  std::vector<std::string> pages;
  for (const NewsTestService::Request& request : service_.requests())
    if (request.path.rfind(kList, 0) == 0) pages.push_back(request.path);
  ASSERT_GE(pages.size(), 2u);
  EXPECT_NE(pages[0].find("page=0"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("page=1"), std::string::npos) << pages[1];
  // Every request went through the fetcher: the credential with the API's lists and
  // documents, never with a picture (nor with a download into the cache).
  for (const NewsTestService::Request& request : service_.requests()) {
    SCOPED_TRACE(request.path);
    EXPECT_EQ(request.userAgent, "ZarvoNewsTestHost/1.0");
    if (request.server == "assets") {
      EXPECT_EQ(request.authorization, "");
    }
    if (request.path.rfind(kList, 0) == 0) {
      EXPECT_EQ(request.authorization, "Bearer test:credential");
    }
  }

  // The first screen, composed from the engine's tiles at their places and written as a
  // PNG.
  struct Place {
    std::string id;
    uint32_t x, top, width, height;
  };
  std::vector<Place> places;
  Screen screen(area_.width, area_.height);
  for (NewsFlowItem* item : visible()) {
    SCOPED_TRACE(item->id);
    uint32_t x, y, width, height;
    ASSERT_TRUE(flow_->layout->getRect(flow_->layout->self, item, &x, &y, &width, &height));
    ASSERT_LE(x + width, area_.width);
    auto* tile = static_cast<sdk::CGImage*>(item->tileImage);
    EXPECT_EQ(sdk::CGImageGetWidth(tile), width);
    EXPECT_EQ(sdk::CGImageGetHeight(tile), height);
    screen.draw(tile, x, y - area_.top, width, height);
    places.push_back({item->id, x, y - area_.top, width, std::min(height, area_.height - (y - area_.top))});
  }
  ASSERT_GE(places.size(), 2u);
  const std::string png = screen.png();
  ASSERT_FALSE(png.empty());
  // One file, replaced by every run: the feed a person sees on the first screen.
  const std::string path = (std::filesystem::temp_directory_path() / "zarvo-news-feed.png").string();
  std::ofstream(path, std::ios::binary) << png;
  std::cout << "news feed: " << path << "\n";

  // The file read back: in each tile the service's picture (red grows to the right, green
  // downwards, blue in stripes of 40 and 200), and the card's colour under it.
  std::ifstream file(path, std::ios::binary);
  const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::shared_ptr<sdk::Image> decoded = sdk::Image::imageWithData(written);
  ASSERT_TRUE(decoded && decoded->CGImage());
  ASSERT_EQ(sdk::CGImageGetWidth(decoded->CGImage()), area_.width);
  ASSERT_EQ(sdk::CGImageGetHeight(decoded->CGImage()), area_.height);
  Screen read(area_.width, area_.height);
  read.draw(decoded->CGImage(), 0, 0, area_.width, area_.height);
  const uint32_t pictureWidth = 160, pictureHeight = 120;
  for (const Place& place : places) {
    SCOPED_TRACE(place.id);
    for (double fx : {0.1, 0.5, 0.9})
      for (double fy : {0.2, 0.8}) {
        const uint32_t px = place.x + uint32_t(fx * pictureWidth), py = place.top + uint32_t(fy * pictureHeight);
        if (py >= place.top + place.height) continue;
        const uint32_t pixel = read.at(px, py);
        SCOPED_TRACE(testing::Message() << "at " << fx << ", " << fy << ": " << std::hex << pixel);
        EXPECT_NEAR(Channel(pixel, 16), fx * 255, 28);
        EXPECT_NEAR(Channel(pixel, 8), fy * 255, 28);
        EXPECT_GE(Channel(pixel, 0), 20);
        EXPECT_LE(Channel(pixel, 0), 220);
      }
    if (pictureHeight + 4 < place.height) {
      EXPECT_EQ(read.at(place.x + place.width - 3, place.top + place.height - 3), 0xFFF4F1EAu);
    }
  }

  // Reading an article sends a preview event, accepted with an empty body.
  NewsFlowArticle* article = NewsFlow_getArticleById(flow_, "a1");
  ASSERT_NE(article, nullptr);
  NewsFlowArticle_markShown(article, "top");
  NewsFlowArticle_release(article);
  ASSERT_TRUE(host_.runUntil([&] { return !service_.feedback().empty() && !flow_->feedbackInFlight; }, 60));
  std::vector<NewsTestService::FeedbackRequest> feedback = service_.feedback();
  ASSERT_EQ(feedback.size(), 1u);
  ASSERT_EQ(feedback[0].events.size(), 1u);
  const NewsTestService::FeedbackEvent& event = feedback[0].events[0];
  EXPECT_NE(std::find_if(event.begin(), event.end(), [](const auto& pair) { return pair.second == "a1"; }),
            event.end());
  EXPECT_EQ(flow_->feedbackCount, 0u);

  // A second start on the same cache, before the network is reported: the documents, the
  // head of the list the engine keeps and its tiles come from the cache, and nothing is
  // asked.
  const size_t kept = std::min<size_t>(flow_->cachedDocumentMaximum, listed.size());
  ASSERT_GE(kept, 2u);
  listed.resize(kept);
  end();
  const size_t requests = service_.requests().size();
  host_.clearEvents();
  start();
  ASSERT_TRUE(host_.runUntil([&] { return screenDrawn(); }, 20));
  EXPECT_TRUE(flow_->countriesLoaded);
  EXPECT_TRUE(flow_->categoriesLoaded);
  EXPECT_EQ(ids(), listed);
  EXPECT_EQ(gets(), 0u);
  EXPECT_EQ(service_.requests().size(), requests);
  // Once the network is reported, the engine asks again.
  NewsFlow_setNetworkAvailable(flow_, true);
  EXPECT_TRUE(host_.runUntil([&] { return gets() > 0; }, 30));
}

}  // namespace
