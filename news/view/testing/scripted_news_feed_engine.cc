/*
 * Answers the view's questions from the test's list of boxes and records the paints and points
 * asked for. Lookups take the first match in list order. beginPaint raises openPaints and endPaint
 * lowers it, so 0 means every paint was closed.
 */
#include "news/view/testing/scripted_news_feed_engine.h"

namespace news_view_test {

void ScriptedNewsFeedEngine::shiftDown(uint32_t height) {
  for (Box& box : boxes) box.y += height;
}

std::vector<NewsFeedBox> ScriptedNewsFeedEngine::beginPaint(uint32_t top, uint32_t height) {
  paints.emplace_back(top, height);
  openPaints++;
  std::vector<NewsFeedBox> painted;
  for (const Box& box : boxes) {
    // Edges that only touch do not meet: a box from 100 to 150 is left out of a paint starting at
    // 150.
    if (box.y + box.height <= top || box.y >= top + height) continue;
    painted.push_back({int32_t(box.x), int32_t(box.y) - int32_t(top), box.width, box.height, box.tag});
  }
  return painted;
}

std::optional<NewsFeedArticle> ScriptedNewsFeedEngine::articleAtPoint(uint32_t x, uint32_t y) {
  points.emplace_back(x, y);
  for (const Box& box : boxes)
    if (x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height) return box.article;
  return std::nullopt;
}

int32_t ScriptedNewsFeedEngine::articleIndex(const std::string& id) {
  for (const Box& box : boxes)
    if (box.article.id == id) return box.article.index;
  return -1;
}

std::optional<NewsFeedArticle> ScriptedNewsFeedEngine::articleAtIndex(uint32_t index) {
  for (const Box& box : boxes)
    if (box.article.index >= 0 && uint32_t(box.article.index) == index) return box.article;
  return std::nullopt;
}

}  // namespace news_view_test
