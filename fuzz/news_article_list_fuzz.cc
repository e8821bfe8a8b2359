// Article list replies and the engine's two documents into a news engine with an in-memory
// host. The first byte picks what the rest is: a run of list replies (split at NUL bytes,
// each taken for the next page, a refresh page or a reload as the byte before it says), or
// the "articles" or "feedback" document read back at start, after which the restored
// articles are shown, reported and written again. No input may read outside a document,
// leak, or leave the list, the table or a handle pointing at freed memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/news_fuzz_host.h"
#include "news/engine/news_flow.h"
#include "news/engine/news_flow_articles.h"
#include "news/engine/news_flow_cache.h"
#include "news/engine/news_flow_categories.h"
#include "news/engine/news_flow_feedback.h"
#include "news/engine/news_flow_record.h"

namespace {

constexpr char kPairs[] = R"([{"country": {"code": "de", "name": "D"}, "language": {"code": "de", "name": "D"}}])";

using news_fuzz::Host;

std::vector<std::string> Split(const char* data, size_t size) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) parts.emplace_back();
    else parts.back() += data[i];
  }
  return parts;
}

// Every article of the list is shown and reported through a handle, some handles are
// kept past the engine's end.
void UseArticles(NewsFlow* flow, std::vector<NewsFlowArticle*>* kept) {
  int n = 0;
  for (NewsFlowItem* item = flow->articleHead; item && n < 64; item = item->next, n++) {
    NewsFlowArticle* article = NewsFlow_getArticleById(flow, item->id);
    if (!article) continue;
    std::free(NewsFlowArticle_copyTitle(article));
    NewsFlowArticle_reportFull(article, n % 2 ? "top" : nullptr);
    if (n % 3 == 0) kept->push_back(article);
    else NewsFlowArticle_release(article);
  }
  if (flow->articleHead) {
    NewsFlowArticle* first = NewsFlow_getArticleById(flow, flow->articleHead->id);
    NewsFlowArticle_markShown(first, "tech");
    NewsFlowArticle_release(first);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Host host;
  host.entries["countries_en_18%2F1"] = kPairs;
  uint8_t kind = data[0];
  const char* body = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;
  if (kind % 3 == 1) host.entries["articles"] = std::string(body, length);
  if (kind % 3 == 2) host.entries["feedback"] = std::string(body, length);

  NewsFlow* flow = NewsFlow_create(&host.platform, nullptr, "en", 568, 320, 163, 1136, 640, "user", "webp", "ios",
                                   nullptr, true, false, (kind & 0x10) != 0);
  if (!flow) return 0;
  NewsFlow_loadCache(flow);
  std::vector<NewsFlowArticle*> kept;
  if (kind % 3 == 0) {
    NewsFlow_setCountryLanguage(flow, NewsFlow_getCountryLanguages(flow));
    // Each reply's first byte says which page it answers.
    for (const std::string& part : Split(body, length)) {
      if (part.empty()) continue;
      NewsFlowListRequest* record = &flow->articleRequest;
      int8_t page = static_cast<int8_t>(part[0]);
      record->reload = page == 0x7f;  // only page 0 is ever asked for as a reload
      record->page = record->reload ? 0 : page % 4;
      if (record->page < 0) flow->refreshPageCounter = -record->page;
      NewsFlow_installArticleList(flow, record, part.data() + 1, part.size() - 1, nullptr, nullptr, nullptr);
    }
  }
  UseArticles(flow, &kept);
  NewsFlow_prepareFeedback(flow);
  NewsFlow_writeArticlesDocument(flow);
  NewsFlow_destroy(flow);
  for (NewsFlowArticle* article : kept) {
    NewsFlowArticle_getURL(article);
    NewsFlowArticle_release(article);
  }
  return 0;
}
