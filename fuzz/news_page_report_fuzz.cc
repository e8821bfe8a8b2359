// A laid-out article page's report, as the page's script writes it, read through the query
// parser into a renderer: no crash, and whatever reaches the renderer is within bounds
// (page and total from 1 to the limit, the page no later than the total, a finite
// alignment); a refused report reaches nothing.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "news/article/news_article_page_report.h"
#include "news/article/news_article_renderer.h"
#include "sdk/foundation/utf8.h"

namespace {

class CheckingRenderer : public NewsArticleRenderer {
 public:
  void render(NewsFlowArticle*, uint32_t, sdk::CGSize, NewsArticleRenderCompletion) override {}
  void cancel(NewsFlowArticle*, uint32_t) override {}
  void cancelAll(NewsFlowArticle*) override {}
  void freeze() override {}
  void thaw() override {}
  std::shared_ptr<NewsArticleRendererDelegate> delegate() const override { return nullptr; }
  void setDelegate(std::weak_ptr<NewsArticleRendererDelegate>) override {}
  void reportPage(uint32_t page, uint32_t total, const std::string& id, bool, std::shared_ptr<NewsArticleFullButton> button,
                  int) override {
    reports++;
    if (page < 1 || total > kMaxArticlePages || page > total || id != "abc") abort();
    if (button && (!std::isfinite(button->alignment) || !sdk::IsUtf8(button->title))) abort();
  }
  int reports = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string query(reinterpret_cast<const char*>(data), size);
  for (const auto& [key, value] : NewsArticleParseQueryString(query))
    if (!sdk::IsUtf8(value)) abort();
  CheckingRenderer renderer;
  bool accepted = NewsArticleReportPage(renderer, "abc", query);
  if (renderer.reports != (accepted ? 1 : 0)) abort();
  return 0;
}
