// The content host of a tab as far as its history model needs it, over one web-view
// browser: points of the browser's class, shown and saved by the browser; the start
// page's and news articles' points are web points of classes of their own, as the
// application's are (so not native to the browser). With it a test
// (or a benchmark) puts the tab's timeline behind the browser as the application does, and
// compares the timeline with the web view's own list in one text form.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "browser/model/content_browser_history.h"
#include "browser/webview/web_view_with_js.h"
#include "sdk/foundation/value.h"

namespace zarvo_test {

// The start page's point and a news article's, as the content host makes them.
class TabStartPagePoint : public zarvo::WebViewHistoryPoint {
 public:
  bool isStartPage() const override { return true; }
};
class TabNewsPoint : public zarvo::WebViewHistoryPoint {
 public:
  bool isNuvex() const override { return true; }
};

class TabHistoryHost : public zarvo::ContentBrowserHistoryDelegate {
 public:
  explicit TabHistoryHost(std::weak_ptr<zarvo::WebViewWithJS> browser) : browser_(std::move(browser)) {}

  // Makes the timeline the browser's navigation delegate, with this host behind it.
  void attach(const std::shared_ptr<zarvo::ContentBrowserHistory>& timeline,
              const std::shared_ptr<TabHistoryHost>& self);

  std::optional<sdk::URLRequest> browserWillLoadRequest(zarvo::WebBrowserBase*,
                                                        const sdk::URLRequest& request) override {
    return request;
  }
  void historyNotification(zarvo::HistoryNotificationType, const std::optional<sdk::Error>&) override {}
  std::shared_ptr<zarvo::HistoryPoint> historyLoadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point,
                                                        bool* loaded) override;
  void historySavePoint(const std::shared_ptr<zarvo::HistoryPoint>& point, zarvo::HistorySaveReason reason) override;
  std::shared_ptr<zarvo::HistoryPoint> historyCreatePoint(const sdk::URL& url, const std::string& title) override;

 private:
  std::weak_ptr<zarvo::WebViewWithJS> browser_;
};

// "url url [url] url": a timeline's points, the present one in brackets.
std::string TimelineText(const zarvo::History& history);
// The same form for a web view's back/forward list (backForwardState).
std::string BackForwardListText(const sdk::Value& list);

}  // namespace zarvo_test
