// NewsArticleFeed: what the article objects ask of the news feed that hosts the engine
// (the news view implements it): the article at a layout index, the article's page file,
// the page reports, and the folder the page files live in. It is declared here, below the news view, so that the
// article objects never include the view.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct NewsFlowArticle;

class NewsArticleFeed {
 public:
  virtual ~NewsArticleFeed() = default;

  // A new counted handle of the article at that index of the engine's layout, which the
  // caller releases (NewsFlowArticle_release); null when the engine has none there.
  virtual NewsFlowArticle* articleAtIndex(uint32_t index) = 0;
  // Has the engine write the article's page file for a page of width x height points;
  // the file's URL text, none when it could not be written (article or engine gone).
  virtual std::optional<std::string> writeArticlePage(NewsFlowArticle* article, uint32_t width,
                                                      uint32_t height) = 0;
  // A laid-out page's report (the query text without its "?") for the article id; true
  // when it was accepted and handed to the renderer.
  virtual bool didReportArticlePage(const std::string& articleId, const std::string& query) = 0;
  // The news cache folder, ending with "/": page files are written there, and only a file
  // there is ever deleted.
  virtual std::string articlePageFolder() const = 0;
};
