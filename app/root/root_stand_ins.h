// MINIMAL STAND-INS for what the root controller and the content hosts show or ask that
// is not built yet, each to be replaced by its own area's class:
// - StartPageViewStandIn: the start page (the Speed Dial and its neighbours), a view that
//   shows the Speed Dial grid alone and keeps its page, highlight and lock, and is what the
//   grid reaches of the pager (StartPageHost); its points are StartPagePointStandIn.
// - NewsArticleViewStandIn: the news article view, blank; its points are never archived.
// - RecordNewsRequestsFinishedStandIn: what the news engine tells the first-run flow.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/root/root_commands.h"
#include "browser/content/content_host_services.h"
#include "browser/model/common_web_browser.h"
#include "browser/model/history_point.h"
#include "sdk/foundation/url.h"
#include "sdk/uikit/view.h"
#include "startpage/page/start_page.h"

// NEWS STAND-IN: the news engine, made with the start page, tells the first-run flow when
// its first requests have all ended; until it exists the start page's set-up records that
// step as done, so that the flow ends once the check for pushed content has run.
void RecordNewsRequestsFinishedStandIn();

class StartPagePointStandIn : public zarvo::HistoryPoint {
 public:
  static constexpr char kClassName[] = "StartPagePointStandIn";
  std::string className() const override { return kClassName; }
  bool isStartPage() const override { return true; }
  std::shared_ptr<zarvo::HistoryPoint> copy() const override {
    auto point = std::make_shared<StartPagePointStandIn>();
    copyFieldsTo(*point);
    return point;
  }
};

class NuvexPointStandIn : public zarvo::HistoryPoint {
 public:
  std::string className() const override { return "NuvexPointStandIn"; }
  bool isNuvex() const override { return true; }
  bool canEncodeObject() const override { return false; }
};

// The views of the internal pages: one each for all tabs.
class InternalPageViewStandIn : public zarvo::InternalPageViewer {
 public:
  explicit InternalPageViewStandIn(bool startPage);
  std::shared_ptr<sdk::View> view() override { return view_; }
  bool loadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  void savePoint(const std::shared_ptr<zarvo::HistoryPoint>&, zarvo::HistorySaveReason) override {}
  std::shared_ptr<zarvo::HistoryPoint> allocHistoryPoint() override;
  bool nativeHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  std::shared_ptr<zarvo::HistoryPoint> convertHistoryPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;

 private:
  bool startPage_;
  std::shared_ptr<sdk::View> view_;
};

class StartPageViewStandIn : public InternalPageViewStandIn, public zarvo::StartPageHost {
 public:
  StartPageViewStandIn() : InternalPageViewStandIn(true) {}
  // Registers the point class so that archived start-page points come back.
  static void registerPointClass();

  int activePage() const override { return activePage_; }
  void setActivePage(int page, bool) override { activePage_ = page; }
  // A page shows the start page's pages by the point's URL: "?history", "?favorites",
  // "?news".
  bool loadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point) override;
  const std::shared_ptr<sdk::View>& highlightView() const { return highlightView_; }
  void setHighlightView(std::shared_ptr<sdk::View> view) { highlightView_ = std::move(view); }
  bool isLocked() const override { return locked_; }
  void setLocked(bool locked) { locked_ = locked; }
  bool isPullToSearchEnabled() const { return pullToSearch_; }
  void setPullToSearchEnabled(bool enabled) override { pullToSearch_ = enabled; }
  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool enabled) override { paging_ = enabled; }
  // The Speed Dial grid, filling the view.
  void setSpeedDial(std::shared_ptr<sdk::View> grid);
  // The Speed Dial's entries; null until the Speed Dial installs them.
  const std::shared_ptr<SpeedDialFavorites>& favorites() const { return favorites_; }
  void setFavorites(std::shared_ptr<SpeedDialFavorites> favorites) { favorites_ = std::move(favorites); }

 private:
  int activePage_ = 1;
  std::shared_ptr<sdk::View> highlightView_;
  bool locked_ = false;
  bool pullToSearch_ = false;
  bool paging_ = true;
  std::shared_ptr<SpeedDialFavorites> favorites_;
};

class NewsArticleViewStandIn : public InternalPageViewStandIn {
 public:
  NewsArticleViewStandIn() : InternalPageViewStandIn(false) {}
};
