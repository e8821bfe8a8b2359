// ContentBrowserHistory: the navigation history of one tab. It keeps the tab's timeline
// (History) and one pending point, the entry being loaded, and is the navigation
// delegate of whatever browser view the tab shows: it turns the browser's events (a load
// started, an entry added, a move within the browser's own back/forward list, an entry
// replaced or deleted, a title change) into changes of the timeline. What it cannot
// decide alone it asks the tab's content host through ContentBrowserHistoryDelegate.
//
// The timeline holds entries of every kind (web pages, Vark pages, start page, news);
// each browser keeps its own list of its own pages, and the timeline's points of that
// browser's class carry their index in it (internalIdx). Indexes name entries of one
// browser's list only: they are matched and renumbered among that browser's own points
// (those its viewer calls native, see setViewer), so that after a change of browsing
// mode a move of the web browser never lands on a Vark entry with the same index. The
// start page and news entries a browser stood behind are its entries too: it reports a
// move to one with a point of its own class and the page's address.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "browser/model/history.h"
#include "browser/model/history_point.h"
#include "browser/model/web_browser.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_request.h"

namespace zarvo {

// The events of a tab's history.
using HistoryNotificationType = int32_t;
inline constexpr HistoryNotificationType kHistoryPageLoadStarted = 0;
inline constexpr HistoryNotificationType kHistoryPageLoadFinished = 1;  // with the error, null on success
inline constexpr HistoryNotificationType kHistoryChanged = 2;           // present point moved or replaced
inline constexpr HistoryNotificationType kHistoryActualPointModified = 3;
inline constexpr HistoryNotificationType kHistoryContentReceived = 4;
inline constexpr HistoryNotificationType kHistoryResourceLoadStarted = 5;
inline constexpr HistoryNotificationType kHistoryResourceLoadFinished = 6;  // with the error, null on success

// The tab's content host.
class ContentBrowserHistoryDelegate {
 public:
  virtual ~ContentBrowserHistoryDelegate() = default;
  // Whether the browser may load the request (null: refused).
  virtual std::optional<sdk::URLRequest> browserWillLoadRequest(WebBrowserBase* browser,
                                                                const sdk::URLRequest& request) = 0;
  virtual void historyNotification(HistoryNotificationType type, const std::optional<sdk::Error>& error) = 0;
  // Shows the point; returns the point used (possibly converted) and sets *loaded when it
  // was shown at once.
  virtual std::shared_ptr<HistoryPoint> historyLoadPoint(const std::shared_ptr<HistoryPoint>& point, bool* loaded) = 0;
  virtual void historySavePoint(const std::shared_ptr<HistoryPoint>& point, HistorySaveReason reason) = 0;
  // A new point of the class that suits the URL.
  virtual std::shared_ptr<HistoryPoint> historyCreatePoint(const sdk::URL& url, const std::string& title) = 0;
};

class ContentBrowserHistory : public WebBrowserNavigationDelegate {
 public:
  // A new, empty timeline; or the given one (a new one for null).
  ContentBrowserHistory();
  explicit ContentBrowserHistory(std::shared_ptr<History> history);

  bool respondsTo(WebBrowserNavigationDelegate::Method /*method*/) const override { return true; }

  const std::shared_ptr<History>& history() const { return history_; }
  // The pending point when there is one, else the present point: what the tab shows as
  // its title and URL.
  std::shared_ptr<HistoryPoint> actualPoint() const { return nextPoint_ ? nextPoint_ : history_->present(); }
  const std::shared_ptr<HistoryPoint>& nextPoint() const { return nextPoint_; }
  void setNextPoint(std::shared_ptr<HistoryPoint> point) { nextPoint_ = std::move(point); }
  std::shared_ptr<ContentBrowserHistoryDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ContentBrowserHistoryDelegate> delegate) { delegate_ = std::move(delegate); }
  // The browser view whose navigation delegate this is: the points it calls native are
  // the ones its list's indexes name. Without one, any point may match an index.
  void setViewer(std::weak_ptr<HistoryPointViewer> viewer) { viewer_ = std::move(viewer); }

  bool canGoBack() override { return history_->hasPast(); }
  bool canGoForward() override { return history_->hasFuture(); }
  // The first timeline index of the entries of the viewer's list (its own points, and the
  // start-page and news points that carry an index) whose internal index is the value;
  // kHistoryIndexNone when none is.
  uint32_t indexFromInternalPos(uint32_t internalPos) const;

  // --- Calls from the content host ---
  // Prepares a pending point for the URL.
  void willLoadURL(const sdk::URL& url, const std::string& title);
  // The present point becomes the pending point.
  void willReload();
  void resetNextPoint() { nextPoint_ = nullptr; }
  // Shows the point, saving the present one first.
  void loadPoint(std::shared_ptr<HistoryPoint> point) { loadPointWithSavingCurrent(std::move(point), true); }
  // Shows the point `step` places from the actual one; nothing past either end.
  void requestedToMove(int32_t step) override;

  // --- Navigation delegate ---
  void didStartLoading(const sdk::URL& url, PageLoadReason reason) override;
  void didFinishLoading(bool success, const std::optional<sdk::Error>& error) override;
  void didStartLoadingResource() override;
  void didFinishLoadingResource(const std::optional<sdk::Error>& error) override;
  void didReceiveContent() override;
  void didAddToHistory(const sdk::URL& url, const std::string& title, uint32_t internalPos) override;
  void didNavigateInHistory(const std::shared_ptr<HistoryPoint>& point) override;
  void willNavigateInHistory() override;
  void didReplace(const sdk::URL& url, const std::string& title) override;
  void didDeleteEntry(const sdk::URL& url, const std::string& title, uint32_t internalPos) override;
  void titleChanged(const std::string& title) override;
  std::optional<sdk::URLRequest> browserWillLoadRequest(WebBrowserBase* browser,
                                                        const sdk::URLRequest& request) override;

  // --- Steps ---
  // Saves the view state into the present point.
  void saveCurrent(HistorySaveReason reason);
  // A point for the URL from the delegate, with the internal index.
  std::shared_ptr<HistoryPoint> newPoint(const sdk::URL& url, const std::string& title, uint32_t internalPos);
  // The pending point is updated in place when it is of the URL's kind (start page, news
  // or ordinary); else a new one is made and the present point saved.
  void nextPointData(const sdk::URL& url, const std::string& title, uint32_t internalPos);
  // A URL that is not null and a title that is not empty (or any title when forced) go
  // into the actual point.
  void modifyActualPoint(const sdk::URL& url, const std::string& title, bool forceTitle);
  // Makes the point present (in place of the present one when replacing) and drops the
  // pending point.
  void setHistoryPresent(std::shared_ptr<HistoryPoint> point, bool doReplace);
  std::shared_ptr<HistoryPoint> replacePoint(const std::shared_ptr<HistoryPoint>& oldPoint,
                                             const std::shared_ptr<HistoryPoint>& newPoint);
  // A new present entry for the URL; with kHistorySaveLeave it replaces the present one
  // and keeps the original URL of an equivalent URL.
  void updateHistory(const sdk::URL& url, const std::string& title, HistorySaveReason reason);
  // A new entry of the browser's list becomes present after the present one.
  void addEntry(const sdk::URL& url, const std::string& title, uint32_t internalPos);
  void loadPointWithSavingCurrent(std::shared_ptr<HistoryPoint> point, bool save);

 private:
  // Whether the point is one the browser's list indexes name: of the class of `like`
  // when given, else native to the viewer.
  bool isBrowserEntry(const std::shared_ptr<HistoryPoint>& point, const HistoryPoint* like) const;
  uint32_t indexOfBrowserEntry(uint32_t internalPos, const HistoryPoint* like) const;
  // Whether the point stands for an entry of the browser's list: native to the viewer, or
  // an internal page's point that carries an index.
  bool isListEntry(const std::shared_ptr<HistoryPoint>& point) const;
  void notify(HistoryNotificationType type, const std::optional<sdk::Error>& error = std::nullopt);

  std::shared_ptr<History> history_;
  std::weak_ptr<ContentBrowserHistoryDelegate> delegate_;
  std::shared_ptr<HistoryPoint> nextPoint_;
  std::weak_ptr<HistoryPointViewer> viewer_;
};

}  // namespace zarvo
