// A page renderer that renders nothing and keeps every page report it is given, for tests
// of what reaches the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "news/article/news_article_renderer.h"

class RecordingArticleRenderer : public NewsArticleRenderer {
 public:
  struct Report {
    uint32_t page;
    uint32_t total;
    std::string id;
    bool waiting;
    std::shared_ptr<NewsArticleFullButton> button;
    int orientation;
  };

  void render(NewsFlowArticle*, uint32_t, sdk::CGSize, NewsArticleRenderCompletion) override {}
  void cancel(NewsFlowArticle*, uint32_t) override {}
  void cancelAll(NewsFlowArticle*) override {}
  void freeze() override {}
  void thaw() override {}
  std::shared_ptr<NewsArticleRendererDelegate> delegate() const override { return nullptr; }
  void setDelegate(std::weak_ptr<NewsArticleRendererDelegate>) override {}
  void reportPage(uint32_t page, uint32_t total, const std::string& id, bool waiting,
                  std::shared_ptr<NewsArticleFullButton> button, int orientation) override {
    reports.push_back(Report{page, total, id, waiting, std::move(button), orientation});
  }

  std::vector<Report> reports;
};
