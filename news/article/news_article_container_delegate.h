// NewsArticleContainerViewDelegate: what the article container asks of the news view (its
// delegate): it hears which article is current, opens an article's full page when a page's
// link is tapped, and names articles for their history points.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "news/article/nuvex_history_point.h"

class NewsArticleContainerViewDelegate : public NuvexArticleTitleSource {
 public:
  virtual void didChangeCurrentArticleIndex(uint32_t index) = 0;
  // A page's link to the full article of the article at the layout index was tapped.
  virtual void showFullArticle(uint32_t index) = 0;
};
