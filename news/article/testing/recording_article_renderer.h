// A page renderer that renders nothing itself: it keeps every render request, withdrawal
// and page report it is given, and the test ends a request by calling its completion.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

  struct Render {
    NewsFlowArticle* article;
    uint32_t page;
    sdk::CGSize size;
    NewsArticleRenderCompletion completion;
  };

  void render(NewsFlowArticle* article, uint32_t page, sdk::CGSize size,
              NewsArticleRenderCompletion completion) override {
    renders.push_back(Render{article, page, size, std::move(completion)});
  }
  // As the queue does, a withdrawn request lets go of its completion, which never runs.
  void cancel(NewsFlowArticle* article, uint32_t page) override {
    cancels.emplace_back(article, page);
    for (Render& pending : renders)
      if (pending.article == article && pending.page == page) pending.completion = nullptr;
  }
  // Ends the render request `index` (the completion runs once and is let go of); false
  // when it was withdrawn or has ended.
  bool finish(size_t index, std::shared_ptr<sdk::Image> image, uint32_t pageCount,
              std::shared_ptr<NewsArticleFullButton> fullButton = nullptr) {
    if (index >= renders.size() || !renders[index].completion) return false;
    NewsArticleRenderCompletion completion = std::move(renders[index].completion);
    renders[index].completion = nullptr;
    completion(std::move(image), pageCount, false, std::move(fullButton));
    return true;
  }
  // The requests not ended or withdrawn.
  size_t pendingCount() const {
    size_t count = 0;
    for (const Render& pending : renders) count += pending.completion != nullptr;
    return count;
  }
  void cancelAll(NewsFlowArticle*) override {}
  void freeze() override {}
  void thaw() override {}
  std::shared_ptr<NewsArticleRendererDelegate> delegate() const override { return nullptr; }
  void setDelegate(std::weak_ptr<NewsArticleRendererDelegate>) override {}
  void reportPage(uint32_t page, uint32_t total, const std::string& id, bool waiting,
                  std::shared_ptr<NewsArticleFullButton> button, int orientation) override {
    reports.push_back(Report{page, total, id, waiting, std::move(button), orientation});
  }
  // Rendering the page file a test named, none before.
  bool isRenderingPageFile(const std::string& path) const override { return !pageFile.empty() && path == pageFile; }

  std::vector<Render> renders;
  std::vector<std::pair<NewsFlowArticle*, uint32_t>> cancels;
  std::vector<Report> reports;
  std::string pageFile;
};
