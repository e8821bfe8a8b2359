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
#include "news/article/testing/recording_article_renderer.h"
#include "sdk/foundation/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string query(reinterpret_cast<const char*>(data), size);
  for (const auto& [key, value] : NewsArticleParseQueryString(query))
    if (!sdk::IsUtf8(value)) abort();
  RecordingArticleRenderer renderer;
  bool accepted = NewsArticleReportPage(renderer, "abc", query);
  if (renderer.reports.size() != (accepted ? 1u : 0u)) abort();
  for (const RecordingArticleRenderer::Report& report : renderer.reports) {
    if (report.page < 1 || report.total > kMaxArticlePages || report.page > report.total || report.id != "abc") abort();
    if (report.button && (!std::isfinite(report.button->alignment) || !sdk::IsUtf8(report.button->title))) abort();
  }
  return 0;
}
