// NewsFeedEngine: the news engine as the feed sees it: the calls the feed view makes to
// tell the engine what is on screen, to paint, to refresh and to find the article under a
// finger. NewsFeedEngine::forFlow answers the engine itself; tests give the view a
// scripted one (news/view/testing/scripted_news_feed_engine.h) so that feed scenes run on
// virtual time without a service.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct NewsFlow;

// The part of the feed on screen, in pixels (NewsFlow_setVisibleArea's arguments).
struct NewsFeedArea {
  uint32_t top = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool landscape = false;
  uint32_t margin = 0;
  uint32_t topInset = 0;
  uint32_t pixelsPerInch = 0;

  bool operator==(const NewsFeedArea&) const = default;
};

// One box of a paint pass: where its tile goes, in pixels relative to the painted top
// (negative above it), and the tile's tag (0: not rendered yet).
struct NewsFeedBox {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int64_t tag = 0;
};

// An article the engine found: its id, its index in the layout (-1 when it has none) and
// its URL text ("" when none).
struct NewsFeedArticle {
  std::string id;
  int32_t index = -1;
  std::string url;
  // Filled by articleAtIndex only.
  std::string title;
};

class NewsFeedEngine {
 public:
  virtual ~NewsFeedEngine() = default;

  // The engine's calls for this flow; null flow: an engine that answers nothing.
  static std::unique_ptr<NewsFeedEngine> forFlow(NewsFlow* flow);

  virtual void setVisibleArea(const NewsFeedArea& area) = 0;
  // The boxes of the feed from `top`, `height` pixels tall; endPaint follows every call.
  virtual std::vector<NewsFeedBox> beginPaint(uint32_t top, uint32_t height) = 0;
  virtual void endPaint() = 0;
  // A refresh (false) or a reload of the whole list (true).
  virtual void refresh(bool reload) = 0;
  // Seconds until the pull reminder is due; 0: due now.
  virtual uint32_t pullReminderDelay() = 0;
  // The article at the point of the feed, in pixels; none when no article is there.
  virtual std::optional<NewsFeedArticle> articleAtPoint(uint32_t x, uint32_t y) = 0;
  // The layout index of the article with the id; -1 when the engine has no such article
  // or it is not in the layout.
  virtual int32_t articleIndex(const std::string& id) = 0;
  // The article's preview was opened; its full page was opened (with the category it was
  // chosen from).
  virtual void reportPreview(const std::string& id) = 0;
  virtual void reportFull(const std::string& id) = 0;
  // The article at the layout index, with its title ("" when it has none); none when the
  // layout has no article there.
  virtual std::optional<NewsFeedArticle> articleAtIndex(uint32_t index) = 0;
  // The article was shown in the article view (with the category it was chosen from).
  virtual void markShown(const std::string& id) = 0;
  virtual void setVisible(bool visible) = 0;
  virtual void setNetworkAvailable(bool available) = 0;
  virtual void setDataHungry(bool on) = 0;
};
