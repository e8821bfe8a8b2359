/*
 * Carries the feed view's calls to a NewsFlow through its C-style functions and turns the answers
 * into plain C++ values. An article lookup copies what it needs into strings and numbers and
 * releases the article before returning, so callers never hold an engine object. Painting spans
 * two calls that share one paint record, filled by beginPaint and handed back by endPaint. With a
 * null flow, actions do nothing and questions get an empty, zero, -1 or absent answer.
 */
#include "news/view/news_feed_engine.h"

#include <cstdlib>

#include "news/engine/news_flow.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_layout.h"

namespace {

class FlowEngine : public NewsFeedEngine {
 public:
  explicit FlowEngine(NewsFlow* flow) : flow_(flow) {}

  void setVisibleArea(const NewsFeedArea& area) override {
    if (flow_)
      NewsFlow_setVisibleArea(flow_, area.top, area.width, area.height, area.landscape, area.margin, area.topInset,
                              area.pixelsPerInch);
  }

  std::vector<NewsFeedBox> beginPaint(uint32_t top, uint32_t height) override {
    std::vector<NewsFeedBox> boxes;
    if (!flow_) return boxes;
    // Starts from an empty record, which forgets the previous pass, so that pass must already have
    // been ended.
    paint_ = {};
    NewsFlow_beginPaint(flow_, top, height, &paint_);
    boxes.reserve(paint_.boxes);
    // The casts to int32_t undo the wrapping: a y of 4294967096 becomes -200. The tag is the image
    // pointer's value, so a box with a null image gets tag 0.
    for (uint32_t i = 0; i < paint_.boxes; i++) {
      const NewsFlowPaintBox& box = paint_.box[i];
      // The engine writes boxes above the painted top as wrapped-around unsigned values.
      boxes.push_back({int32_t(box.x), int32_t(box.y), box.width, box.height,
                       int64_t(reinterpret_cast<intptr_t>(box.image))});
    }
    return boxes;
  }

  // Hands back the very record beginPaint filled, then empties it so that no box or image pointer
  // from a finished pass stays behind.
  void endPaint() override {
    if (flow_) NewsFlow_endPaint(flow_, &paint_);
    paint_ = {};
  }

  void refresh(bool reload) override {
    if (flow_) NewsFlow_refresh(flow_, reload);
  }

  uint32_t pullReminderDelay() override { return flow_ ? NewsFlow_getPullReminderDelay(flow_) : 0; }

  std::optional<NewsFeedArticle> articleAtPoint(uint32_t x, uint32_t y) override {
    NewsFlowArticle* article = flow_ ? NewsFlow_getArticleAtPoint(flow_, x, y) : nullptr;
    if (!article) return std::nullopt;
    NewsFeedArticle found;
    const char* id = NewsFlowArticle_getId(article);
    const char* url = NewsFlowArticle_getURL(article);
    found.id = id ? id : "";
    found.url = url ? url : "";
    found.index = NewsFlowArticle_getIndex(article);
    // Comes last because the id and url pointers were obtained from the article; by now both are
    // copied.
    NewsFlowArticle_release(article);
    return found;
  }

  int32_t articleIndex(const std::string& id) override {
    NewsFlowArticle* article = flow_ ? NewsFlow_getArticleById(flow_, id.c_str()) : nullptr;
    if (!article) return -1;
    const int32_t index = NewsFlowArticle_getIndex(article);
    NewsFlowArticle_release(article);
    return index;
  }

  void reportPreview(const std::string& id) override {
    if (NewsFlowArticle* article = flow_ ? NewsFlow_getArticleById(flow_, id.c_str()) : nullptr) {
      NewsFlowArticle_reportPreview(article);
      NewsFlowArticle_release(article);
    }
  }

  void reportFull(const std::string& id) override {
    if (NewsFlowArticle* article = flow_ ? NewsFlow_getArticleById(flow_, id.c_str()) : nullptr) {
      NewsFlowArticle_reportFull(article, originCategory());
      NewsFlowArticle_release(article);
    }
  }

  std::optional<NewsFeedArticle> articleAtIndex(uint32_t index) override {
    NewsFlowArticle* article = flow_ ? NewsFlow_getArticleAtIndex(flow_, index) : nullptr;
    if (!article) return std::nullopt;
    NewsFeedArticle found;
    const char* id = NewsFlowArticle_getId(article);
    const char* url = NewsFlowArticle_getURL(article);
    char* title = NewsFlowArticle_copyTitle(article);
    found.id = id ? id : "";
    found.url = url ? url : "";
    found.title = title ? title : "";
    // The title is a separate copy that this method must free, unlike the id and URL; a null title
    // is fine for free.
    std::free(title);
    found.index = NewsFlowArticle_getIndex(article);
    NewsFlowArticle_release(article);
    return found;
  }
  void markShown(const std::string& id) override {
    if (NewsFlowArticle* article = flow_ ? NewsFlow_getArticleById(flow_, id.c_str()) : nullptr) {
      NewsFlowArticle_markShown(article, originCategory());
      NewsFlowArticle_release(article);
    }
  }
  void setVisible(bool visible) override {
    if (flow_) NewsFlow_setVisible(flow_, visible);
  }
  void setNetworkAvailable(bool available) override {
    if (flow_) NewsFlow_setNetworkAvailable(flow_, available);
  }
  void setDataHungry(bool on) override {
    if (flow_) NewsFlow_setDataHungry(flow_, on);
  }

 private:
  // The current category's code, "top" while there is none.
  const char* originCategory() const {
    // Uses the flow without a null check: callers get here only after finding an article, which
    // needs a flow.
    NewsFlowCategory* category = NewsFlow_getCategory(flow_);
    const char* code = category ? NewsFlowCategory_getCode(category) : nullptr;
    // An empty code counts as none, so the reports still name a category.
    return code && *code ? code : "top";
  }

  // Not owned: nothing here releases it, so the flow must outlive this object.
  NewsFlow* flow_;
  NewsFlowPaint paint_{};
};

}  // namespace

std::unique_ptr<NewsFeedEngine> NewsFeedEngine::forFlow(NewsFlow* flow) { return std::make_unique<FlowEngine>(flow); }
