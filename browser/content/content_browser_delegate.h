// ContentBrowserDelegate: what a tab's content host tells its owner, the root view
// controller. The host is always the first argument. The optional methods are answered
// only by a delegate whose respondsTo names them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "browser/content/content_view_type.h"
#include "browser/model/history.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/url.h"
#include "sdk/graphics/geometry.h"

namespace sdk {
class ScrollView;
class View;
}  // namespace sdk

namespace zarvo {

class ContentBrowserView;

class ContentBrowserDelegate {
 public:
  enum class Method { didFinishPrint, selectedSearch, didFinishLoadTheme, scrollViewDidScroll, requestToRefresh };
  virtual ~ContentBrowserDelegate() = default;
  virtual bool respondsTo(Method /*method*/) const { return false; }

  // A page load (false) or a downloaded package (true) started.
  virtual void browserDidStartLoad(ContentBrowserView* host, const sdk::URL& url, bool isResource) = 0;
  virtual void browserDidStopLoad(ContentBrowserView* host, const sdk::URL& url) = 0;
  // `error` null on success.
  virtual void browserDidFinishLoad(ContentBrowserView* host, bool success, const std::optional<sdk::Error>& error,
                                    bool isResource) = 0;
  // The page asks to open a window: after a click or not, the window's name, the
  // element's rectangle.
  virtual void browserPopup(ContentBrowserView* host, const sdk::URL& url, bool onClick, const std::string& jsTarget,
                            sdk::CGRect fromRect) = 0;
  // The present point moved or was replaced.
  virtual void browserHistoryChanged(ContentBrowserView* host, const std::shared_ptr<History>& history) = 0;
  virtual void browserDidReceiveContent(ContentBrowserView* host, const sdk::URL& url) = 0;
  // The view on screen is about to change.
  virtual void browserWillChangeViewTo(ContentBrowserView* host, const std::shared_ptr<sdk::View>& view,
                                       const std::shared_ptr<sdk::View>& from) = 0;

  virtual void browserDidFinishPrint(ContentBrowserView* /*host*/, bool /*completed*/,
                                     const std::optional<sdk::Error>& /*error*/) {}
  virtual void browserSelectedSearch(ContentBrowserView* /*host*/, const std::string& /*text*/) {}
  virtual void browserDidFinishLoadTheme(ContentBrowserView* /*host*/, const sdk::URL& /*file*/) {}
  // The browser scrolled by (dx, dy) since the last event.
  virtual void browserScrollViewDidScroll(ContentBrowserView* /*host*/, sdk::ScrollView* /*scrollView*/,
                                          sdk::CGPoint /*delta*/) {}
  // The present point changed or was modified.
  virtual void browserRequestToRefresh(ContentBrowserView* /*host*/, const sdk::URL& /*url*/) {}
};

}  // namespace zarvo
