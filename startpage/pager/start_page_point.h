// StartPagePoint: a tab's entry for the start page. One start page serves every tab, so each
// tab's start-page entries carry that tab's view of it: the page on screen (kept in the
// point's URL, "zarvo:startpage?history", "?favorites" or "?news"), how far each of the three
// pages was scrolled, and whether the start page is to be locked with a highlighted item.
// The title follows the page: the history, Speed Dial or news heading.
//
// Archive (after WebViewHistoryPoint's keys), class "StartPagePoint":
//   "history_offset"    real (single precision): the history page's vertical offset
//   "favorites_offset"  real (single precision): the Speed Dial page's vertical offset
// The horizontal offsets, the news offset, the lock and the highlight are not kept; a
// missing key, or one that is not a finite number, reads as 0. Archives of the earlier
// class "StartPagePointStandIn" decode as StartPagePoint, so kept sessions come back.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "browser/webview/web_view_history_point.h"
#include "sdk/graphics/geometry.h"
#include "sdk/uikit/view.h"

inline constexpr char kStartPagePointClassName[] = "StartPagePoint";
inline constexpr char kStartPagePointOldClassName[] = "StartPagePointStandIn";
inline constexpr char kStartPageHistoryOffsetKey[] = "history_offset";
inline constexpr char kStartPageFavoritesOffsetKey[] = "favorites_offset";

class StartPagePoint : public zarvo::WebViewHistoryPoint {
 public:
  // Makes archives of this class (and of its earlier name) decode as start-page points.
  static void registerArchiveClass();

  StartPagePoint() = default;
  // A point whose history and Speed Dial pages start at their tops: above their content by
  // their scroll views' top insets.
  StartPagePoint(sdk::CGFloat historyTopInset, sdk::CGFloat favoritesTopInset);

  std::string className() const override { return kStartPagePointClassName; }
  bool isStartPage() const override { return true; }
  std::shared_ptr<zarvo::HistoryPoint> copy() const override;
  void encodeWithCoder(sdk::KeyedArchiver& coder) const override;

  // The page the URL names (1 when it names none); setting it rewrites the URL and title.
  int page() const;
  void setPage(int page);
  // The title becomes the page's heading; another page leaves it alone.
  void updateTitle();

  bool isLocked() const { return locked_; }
  void setLocked(bool locked) { locked_ = locked; }
  // Held weakly: null once the view has gone.
  std::shared_ptr<sdk::View> highlightView() const { return highlightView_.lock(); }
  void setHighlightView(const std::shared_ptr<sdk::View>& view) { highlightView_ = view; }
  sdk::CGPoint historyOffset() const { return historyOffset_; }
  void setHistoryOffset(sdk::CGPoint offset) { historyOffset_ = offset; }
  sdk::CGPoint favoritesOffset() const { return favoritesOffset_; }
  void setFavoritesOffset(sdk::CGPoint offset) { favoritesOffset_ = offset; }
  sdk::CGPoint newsOffset() const { return newsOffset_; }
  void setNewsOffset(sdk::CGPoint offset) { newsOffset_ = offset; }

 protected:
  void didInitialize() override { updateTitle(); }
  bool readFromCoder(const sdk::KeyedUnarchiver& coder) override;

 private:
  bool locked_ = false;
  std::weak_ptr<sdk::View> highlightView_;
  sdk::CGPoint historyOffset_;
  sdk::CGPoint favoritesOffset_;
  sdk::CGPoint newsOffset_;
};
