// Test double: a NewsFeedEngine over a feed the test lays out itself: boxes in the feed's
// pixels, each with its tile's tag and its article. A paint answers the boxes that meet the
// painted part, relative to its top, as the engine does; a point finds the box under it.
// Everything the view tells it is recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "news/view/news_feed_engine.h"

namespace news_view_test {

class ScriptedNewsFeedEngine : public NewsFeedEngine {
 public:
  struct Box {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    int64_t tag = 0;
    NewsFeedArticle article;
  };
  std::vector<Box> boxes;
  uint32_t reminderDelay = 0;

  // What the view told it.
  std::vector<NewsFeedArea> areas;
  std::vector<std::pair<uint32_t, uint32_t>> paints;  // top, height
  int openPaints = 0;
  std::vector<bool> refreshes;  // reload or not
  std::vector<bool> visibility;
  std::vector<bool> network;
  std::vector<bool> dataHungry;
  std::vector<std::string> previews;
  std::vector<std::string> fulls;
  std::vector<std::pair<uint32_t, uint32_t>> points;
  std::vector<std::string> shown;

  // Every box moves down by `height` pixels (articles added above).
  void shiftDown(uint32_t height);

  void setVisibleArea(const NewsFeedArea& area) override { areas.push_back(area); }
  std::vector<NewsFeedBox> beginPaint(uint32_t top, uint32_t height) override;
  void endPaint() override { openPaints--; }
  void refresh(bool reload) override { refreshes.push_back(reload); }
  uint32_t pullReminderDelay() override { return reminderDelay; }
  std::optional<NewsFeedArticle> articleAtPoint(uint32_t x, uint32_t y) override;
  // The index of the first box's article with the id; -1 when no box has it.
  int32_t articleIndex(const std::string& id) override;
  void reportPreview(const std::string& id) override { previews.push_back(id); }
  void reportFull(const std::string& id) override { fulls.push_back(id); }
  // The first box's article with the index.
  std::optional<NewsFeedArticle> articleAtIndex(uint32_t index) override;
  void markShown(const std::string& id) override { shown.push_back(id); }
  void setVisible(bool visible) override { visibility.push_back(visible); }
  void setNetworkAvailable(bool available) override { network.push_back(available); }
  void setDataHungry(bool on) override { dataHungry.push_back(on); }
};

}  // namespace news_view_test
