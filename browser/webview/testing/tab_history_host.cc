/*
 * Links a timeline, a browser and this host in a ring: the browser reports to the timeline, the
 * timeline asks the host, and the host passes loads and saves back to the browser. The browser is
 * held weakly, so each of these steps locks it first and does without it once it is gone. Both
 * text functions build their result through Append, so equal histories give equal strings.
 */
#include "browser/webview/testing/tab_history_host.h"

#include "services/url/url_zarvo.h"

namespace zarvo_test {
namespace {

void Append(std::string& out, std::string item, bool present) {
  if (present) item = "[" + item + "]";
  out += (out.empty() ? "" : " ") + item;
}

}  // namespace

void TabHistoryHost::attach(const std::shared_ptr<zarvo::ContentBrowserHistory>& timeline,
                            const std::shared_ptr<TabHistoryHost>& self) {
  timeline->setDelegate(self);
  auto browser = browser_.lock();
  if (!browser) return;
  timeline->setViewer(browser);
  browser->setNavDelegate(timeline);
}

// Without a browser, loaded is set to false and the point still comes back.
std::shared_ptr<zarvo::HistoryPoint> TabHistoryHost::historyLoadPoint(const std::shared_ptr<zarvo::HistoryPoint>& point,
                                                                      bool* loaded) {
  auto browser = browser_.lock();
  *loaded = browser && browser->loadPoint(point);
  return point;
}

void TabHistoryHost::historySavePoint(const std::shared_ptr<zarvo::HistoryPoint>& point,
                                      zarvo::HistorySaveReason reason) {
  if (auto browser = browser_.lock()) browser->savePoint(point, reason);
}

// Start page and news points need no browser; for other addresses the result is null once it is
// gone.
std::shared_ptr<zarvo::HistoryPoint> TabHistoryHost::historyCreatePoint(const sdk::URL& url, const std::string& title) {
  auto browser = browser_.lock();
  std::shared_ptr<zarvo::HistoryPoint> point;
  if (zarvo::isStartPage(url))
    point = std::make_shared<TabStartPagePoint>();
  else if (zarvo::isNuvex(url))
    point = std::make_shared<TabNewsPoint>();
  else if (browser)
    point = browser->allocHistoryPoint();
  if (point) point->initWithTitle(title, url);
  return point;
}

// The present point is matched by identity, so another point with the same address gets no
// brackets.
std::string TimelineText(const zarvo::History& history) {
  std::string out;
  for (const std::shared_ptr<zarvo::HistoryPoint>& point : history.timeline())
    Append(out, point->url().absoluteString(), point == history.present());
  return out;
}

std::string BackForwardListText(const sdk::Value& list) {
  std::string out;
  for (size_t i = 0; i < list["entries"].size(); ++i)
    Append(out, list["entries"][i][""].string(), int64_t(i) == list["current"].integerValue());
  return out;
}

}  // namespace zarvo_test
