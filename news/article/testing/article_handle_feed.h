// A news feed for tests of the article view: `count` articles "a0", "a1"... at their
// layout indexes, as detached engine handles, titled "Title <index>"; the index of a
// handle is read back from its id. It writes no page files and takes no reports.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "news/article/news_article_feed.h"
#include "news/engine/news_flow_articles.h"

class ArticleHandleFeed : public NewsArticleFeed {
 public:
  ~ArticleHandleFeed() override {
    for (NewsFlowArticle* article : given_) NewsFlowArticle_release(article);
  }

  NewsFlowArticle* articleAtIndex(uint32_t index) override {
    if (index >= count) return nullptr;
    NewsFlowArticle* article = NewsFlowArticle_createDetached(("a" + std::to_string(index)).c_str());
    NewsFlowArticle_retain(article);
    given_.push_back(article);
    return article;
  }
  std::optional<std::string> writeArticlePage(NewsFlowArticle*, uint32_t, uint32_t) override { return std::nullopt; }
  bool didReportArticlePage(const std::string&, const std::string&) override { return false; }
  std::string articlePageFolder() const override { return "/nonexistent/"; }

  // The layout index of a handle this feed gave; -1 for another.
  static int64_t indexOf(NewsFlowArticle* article) {
    const char* id = article ? NewsFlowArticle_getId(article) : nullptr;
    if (!id || id[0] != 'a') return -1;
    return std::strtol(id + 1, nullptr, 10);
  }

  uint32_t count = 100;

 private:
  std::vector<NewsFlowArticle*> given_;
};
