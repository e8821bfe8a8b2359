#include "browser/vark/vark_browser_listener.h"

#include "browser/model/history.h"
#include "browser/model/history_point.h"
#include "browser/vark/vark_browser_view.h"
#include "browser/vark/vark_view.h"
#include "net/loading/zv_connections_monitor.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

std::shared_ptr<VarkBrowserListener> VarkBrowserListener::initWithBrowserView(
    std::weak_ptr<VarkBrowserView> browserView) {
  std::shared_ptr<VarkBrowserListener> listener(new VarkBrowserListener);
  listener->_varkBrowserView = std::move(browserView);
  listener->clearDovraHistory();
  return listener;
}

std::shared_ptr<VarkView> VarkBrowserListener::varkView() const {
  auto bv = varkBrowserView();
  return bv ? bv->varkView() : nullptr;
}

void VarkBrowserListener::clearDovraHistory() { _dovraHistory = std::make_shared<History>(); }

void VarkBrowserListener::addToNavigationHistory(int32_t id, const VMString& title, const VMString& url,
                                                 const VMByteArray&) {
  auto point = std::make_shared<HistoryPoint>();
  point->initWithTitle(title.value_or(""), URLWithNeededEscapes(url.value_or("")));
  _dovraHistory->setPresent(point);
  if (const auto& present = _dovraHistory->present()) present->setInternalIdx(uint32_t(id));
}

void VarkBrowserListener::visibleUrlChanged(const VMString& url, const VMString&) {
  if (auto bv = varkBrowserView()) bv->urlChanged(url.value_or(""));
}

void VarkBrowserListener::navigated(int32_t id, int32_t index, const VMString& url, const VMString&, const VMString&,
                                    const VMString& title) {
  bool wasLoading = _loading;
  _navigated = true;
  // Without an entry at the index its id counts as 0.
  uint32_t known = 0;
  if (index >= 0 && uint32_t(index) < _dovraHistory->length())
    known = _dovraHistory->timeline()[size_t(index)]->internalIdx();
  bool newEntry = known != uint32_t(id);
  auto bv = varkBrowserView();
  if (!bv) return;
  bv->navigatedInHistoryToIndex(index, url.value_or(""), title.value_or(""), newEntry);
  if (!wasLoading) bv->delegateDidFinishLoading(true, std::nullopt);
}

void VarkBrowserListener::loadingProgressChanged(int32_t done, int32_t total) {
  auto bv = varkBrowserView();
  if (_loading && bv) bv->progressChanged(total < 1 ? 1.0f : float(done) / float(total));
  if (auto vv = varkView()) vv->setNeedsUpdateDocumentSize();
  if (bv) bv->setNeedsLayout();
}

void VarkBrowserListener::loadingStateChanged(bool loading) {
  _loading = loading;
  auto bv = varkBrowserView();
  if (loading) {
    ZVConnectionsMonitor::shared().increaseConnectionsCounter();
    if (bv) bv->delegateDidStartLoading(bv->url(), kPageLoadReasonLink);
  } else {
    ZVConnectionsMonitor::shared().decreaseConnectionsCounter();
    if (bv) {
      bv->progressChanged(1.0f);
      bv->delegateDidFinishLoading(_navigated, std::nullopt);
    }
  }
  clearDovraHistory();
  if (bv) bv->collectDovraHistoryEntries();
  if (auto vv = varkView()) vv->setNeedsUpdateDocumentSize();
  if (bv) bv->setNeedsLayout();
}

void VarkBrowserListener::scrollTo(int32_t x, int32_t y, bool animated) {
  if (auto vv = varkView()) vv->scrollToPixel({double(x), double(y)}, animated);
}

void VarkBrowserListener::zoomTo(int32_t zoom, int32_t x, int32_t y, bool animated) {
  if (auto vv = varkView()) vv->zoomTo(uint32_t(zoom), {double(x), double(y)}, animated);
}

void VarkBrowserListener::setZoomRange(int32_t smallest, int32_t largest) {
  if (auto vv = varkView()) vv->setMinZoom(uint32_t(smallest), uint32_t(largest));
}

void VarkBrowserListener::repaint() {
  if (auto vv = varkView()) vv->setNeedsUpdateDocumentSize();
  if (auto bv = varkBrowserView()) bv->setNeedsLayout();
}

void VarkBrowserListener::newDocument() {
  if (auto vv = varkView()) vv->newPage();
  if (auto bv = varkBrowserView()) bv->delegateDidReceiveContent();
}

void VarkBrowserListener::contentResized() { repaint(); }

}  // namespace zarvo
