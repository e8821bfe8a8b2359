// NuvexHistoryPoint: a tab's entry for a news article shown by the article view. Its URL is
// "nuvex:/view/<n>", n the article's index in the news layout; the point also keeps the
// page of that article on screen. The title is always the article's (the news heading once
// the layout no longer has the article): a title given to the point is not kept.
//
// Article points live only as long as the process: they are never archived into saved
// sessions (canEncodeObject is false and the class is not registered for decoding).
//
// The index comes from the URL's path after "/view/": a decimal number below 2^31; a
// shorter path, no number there or a larger one gives index 0 (any page may link to a
// "nuvex:" URL, so the path is outside input).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "browser/webview/web_view_history_point.h"
#include "sdk/foundation/url.h"

inline constexpr char kNuvexHistoryPointClassName[] = "NuvexHistoryPoint";
// The heading a point shows when its article is gone.
inline constexpr char kNuvexHeadingKey[] = "IDS_NUVEX_HEADING";

// Where a point finds its article's title: the news feed that hosts the engine.
class NuvexArticleTitleSource {
 public:
  virtual ~NuvexArticleTitleSource() = default;
  // The title of the article at the layout index ("" when it has none); none when the
  // layout has no article there.
  virtual std::optional<std::string> articleTitleAtIndex(uint32_t index) = 0;
};

class NuvexHistoryPoint : public zarvo::WebViewHistoryPoint {
 public:
  // The titles come from `titles`, held weakly; with none every point shows the heading.
  explicit NuvexHistoryPoint(std::weak_ptr<NuvexArticleTitleSource> titles = {});

  // The article index in the path of a "nuvex:/view/<n>" URL (see above).
  static uint32_t indexFromURL(const sdk::URL& url);
  // "nuvex:/view/<index>".
  static sdk::URL urlForIndex(uint32_t index);

  std::string className() const override { return kNuvexHistoryPointClassName; }
  bool isNuvex() const override { return true; }
  bool canEncodeObject() const override { return false; }
  std::shared_ptr<zarvo::HistoryPoint> copy() const override;

  // Takes the index from the URL (the URL is then rebuilt from it when it changed).
  void setUrl(const sdk::URL& url) override;
  // Ignored: the title follows the article.
  void setTitle(const std::string& /*title*/) override {}

  uint32_t index() const { return index_; }
  // A new index rewrites the URL and the title; the same index changes nothing.
  void setIndex(uint32_t index);
  uint32_t page() const { return page_; }
  void setPage(uint32_t page) { page_ = page; }
  // The article's title from the source, or the news heading when it is gone.
  void updateTitle();

 protected:
  // After initWithTitle: the index from the URL (which is kept as given), the title from
  // the article, page 0.
  void didInitialize() override;

 private:
  std::weak_ptr<NuvexArticleTitleSource> titles_;
  uint32_t index_ = 0;
  uint32_t page_ = 0;
};
