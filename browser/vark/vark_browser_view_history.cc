// The history members of VarkBrowserView: the tab's VarkHistoryPoints and moves in the
// program's history.
#include <typeinfo>

#include "bindings/vm_entry.h"
#include "browser/links/special_link_handlers.h"
#include "browser/model/history.h"
#include "browser/vark/vark_browser_listener.h"
#include "browser/vark/vark_browser_view.h"
#include "browser/vark/vark_history_point.h"
#include "services/url/url_zarvo.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/vark/vark_document.h"

namespace zarvo {
namespace {

// Internal pages travel to the program wrapped in a URL of this host.
constexpr char kWrappedHost[] = "empty";

// Gives null for an empty pointer and for a point of another kind. Classes derived from
// VarkHistoryPoint pass here, though nativeHistoryPoint refuses them.
VarkHistoryPoint* AsVark(const std::shared_ptr<HistoryPoint>& point) {
  return dynamic_cast<VarkHistoryPoint*>(point.get());
}

}  // namespace

std::shared_ptr<HistoryPoint> VarkBrowserView::allocHistoryPoint() { return std::make_shared<VarkHistoryPoint>(); }

// Compares the exact dynamic type, so a point of a class derived from VarkHistoryPoint is not
// native and is left to convertHistoryPoint.
bool VarkBrowserView::nativeHistoryPoint(const std::shared_ptr<HistoryPoint>& point) {
  if (!point) return false;
  const HistoryPoint& p = *point;
  return typeid(p) == typeid(VarkHistoryPoint);
}

std::shared_ptr<HistoryPoint> VarkBrowserView::convertHistoryPoint(const std::shared_ptr<HistoryPoint>& point) {
  std::shared_ptr<HistoryPoint> converted = CommonWebBrowser::convertHistoryPoint(point);
  // A different pointer means the base class built a new point. Clearing the external flag lets
  // loadPoint try a move by its index before it falls back to the URL.
  if (converted != point)
    if (VarkHistoryPoint* vark = AsVark(converted)) vark->setExternal(false);
  return converted;
}

void VarkBrowserView::savePoint(const std::shared_ptr<HistoryPoint>& point, HistorySaveReason) {
  if (!point) return;
  if (VarkHistoryPoint* vark = AsVark(point)) {
    vark->setVarkData(nullptr);
    vark->setExternal(false);
    // These zeros are stored when there is no view, replacing whatever position and zoom the point
    // held before.
    sdk::CGPoint position = {0, 0};
    uint32_t zoom = 0;
    if (_varkView) _varkView->saveCurrentScrollPosition(&position, &zoom);
    vark->setScrollPosition(position);
    vark->setZoom(zoom);
  }
  // Before the first navigation the index is -1, and the cast would turn it into 4294967295, so
  // the point keeps the index it has.
  if (_currentHistoryIndex >= 0) point->setInternalIdx(uint32_t(_currentHistoryIndex));
}

bool VarkBrowserView::loadPoint(const std::shared_ptr<HistoryPoint>& point) {
  if (!point) return false;
  // After a restore the current index is -1 until the program navigates, so the distance is
  // counted from the restored present entry. With 3 on screen and a point at 1, the delta is -2.
  int32_t here = _currentHistoryIndex >= 0 ? _currentHistoryIndex : _initHistoryIndex;
  // Wide: a point in no program history has the largest index (and is never moved to).
  int32_t delta = int32_t(int64_t(point->internalIdx()) - here);
  bool byURL = false;
  if (VarkHistoryPoint* vark = AsVark(point)) {
    // Kept on the view before anything loads, because the page is opened later, when the program
    // reports the navigation.
    _newPageScrollPosition = vark->scrollPosition();
    _newPageZoom = vark->zoom();
    // An external point's index says nothing about the program's history, so no move is tried. The
    // flag is spent by this one load.
    if (vark->external()) {
      vark->setExternal(false);
      byURL = true;
    } else {
      byURL = !moveByDelta(delta, point);
    }
  } else if (point->isInternal()) {
    byURL = !moveByDelta(delta, point);
  }
  if (byURL) loadURL(point->url(), kPageLoadReasonLink);
  return false;
}

// False asks loadPoint to load the URL instead. Without a view or a point the answer is true, so
// no such load follows.
bool VarkBrowserView::moveByDelta(int32_t delta, const std::shared_ptr<HistoryPoint>& point) {
  bool moved = true;
  if (!_varkView || !point) return moved;
  VarkHistoryPoint* vark = AsVark(point);
  _varkView->withDovraBrowser([&](dovra_ref_t* browser) {
    // A page whose bytes did not reach their file is loaded by its URL instead.
    if (vark && !vark->prepareForLoading()) {
      vark->afterLoading();
      moved = false;
      return;
    }
    if (_browserListener) _browserListener->setNavigated(false);
    // The index test comes first because the delta of such a point is meaningless: from entry 0 it
    // wraps to -1 and would pass for one step back.
    if (point->internalIdx() == kHistoryIndexNone ||
        !VMEntry::nativeui_api_NativeUIBrowser_canMoveInHistory(delta, *browser)) {
      moved = false;
      return;
    }
    VMEntry::nativeui_api_NativeUIBrowser_moveInHistory(delta, *browser);
    // This must be tested before the zero delta, since the restored present entry also has delta 0
    // but still needs a real reload. Resetting the index makes that reload happen once.
    if (_initHistoryIndex >= 0 && uint32_t(_initHistoryIndex) == point->internalIdx()) {
      // The first showing of the present entry of a restored history.
      VMEntry::nativeui_api_NativeUIBrowser_reload(*browser);
      _initHistoryIndex = -1;
      _restoredPresent.reset();
    } else if (delta == 0) {
      // The page is already on screen, so the view itself tells the delegate of a start, a
      // navigation and a finish.
      delegateDidStartLoading(point->url(), kPageLoadReasonReload);
      delegateDidNavigateInHistory(point);
      delegateDidFinishLoading(true, std::nullopt);
    }
    // Comes after both the move and the reload, as the page's file has to exist while the program
    // handles them.
    if (vark) vark->afterLoading();
  });
  return moved;
}

void VarkBrowserView::setNavigationHistory(const std::shared_ptr<History>& history) {
  CommonWebBrowser::setNavigationHistory(history);
  if (!_varkView || !history) return;
  _varkView->withDovraBrowser([&](dovra_ref_t* browser) {
    std::vector<std::string> entries;
    // Cleared first, so a present entry that is not a Vark point does not inherit the zoom of an
    // earlier page.
    _newPageZoom = 0;
    _restoredPresent.reset();
    uint32_t i = 0;
    for (const std::shared_ptr<HistoryPoint>& point : history->timeline()) {
      sdk::URL url = point->url();
      if (VarkHistoryPoint* vark = AsVark(point)) {
        sdk::URL local = vark->prepareURLForLoading();
        if (!local.isNull()) {
          url = local;
          // The program numbers entries by their place in the list sent below, so the index the
          // point had before is replaced by that place.
          vark->setInternalIdx(i);
          vark->setExternal(false);
        }
        if (point == history->present()) {
          _newPageScrollPosition = vark->scrollPosition();
          _newPageZoom = vark->zoom();
          // Remembered only when its page goes through a local file, which has to be written
          // before the entry is shown.
          if (!vark->localVark().isNull()) _restoredPresent = std::static_pointer_cast<VarkHistoryPoint>(point);
        }
      } else if (isInternal(url)) {
        url = encodeWithZarvoSchemeAndHost(url, kWrappedHost);
      }
      // Two strings go out for each point, title then URL, even when the URL is null. Skipping one
      // would shift the later pairs: entry 1 must stay at positions 2 and 3.
      entries.push_back(point->title());
      entries.push_back(url.isNull() ? std::string() : url.absoluteString());
      i++;
    }
    _initHistoryIndex = history->position() == kHistoryIndexNone ? -1 : int32_t(history->position());
    // Makes loadPoint measure from the restored index until the program reports a navigation.
    _currentHistoryIndex = -1;
    if (_initHistoryIndex >= 0)
      VMEntry::nativeui_api_NativeUIBrowser_setNavigationHistoryEntries(_initHistoryIndex, entries, 0, *browser);
  });
}

void VarkBrowserView::encodeState(const std::shared_ptr<History>& history) {
  VarkHistoryPoint* vark = history ? AsVark(history->present()) : nullptr;
  if (!vark || !_varkView) return;
  // Dropped before the document is read, so a missing or empty page leaves no bytes of an earlier
  // one.
  vark->setVarkData(nullptr);
  _varkView->withDocument([&](NvxDocumentLite* document) {
    VarkDocument* page = NvxDocumentLite_getDocument(document);
    if (!page) return;
    const uint8_t* bytes = VarkDocument_pointerAt(page, 0);
    int32_t length = VarkDocument_getLength(page);
    if (!bytes || length <= 0) return;
    // Copies the bytes, so the point does not depend on the document's memory afterwards.
    vark->setVarkData(std::make_shared<const VarkHistoryPoint::Bytes>(bytes, bytes + length));
  });
}

// A new point starts out external, so loadPoint opens it by its URL rather than by a move.
std::shared_ptr<VarkHistoryPoint> VarkBrowserView::createHistoryPointFromURL(const sdk::URL& url) {
  auto point = std::make_shared<VarkHistoryPoint>();
  point->initWithTitle(std::string(), url);
  return point;
}

std::shared_ptr<SpecialLinkDispatcher> VarkBrowserView::sharedSpecialLinkDispatcher() {
  return VarkSpecialLinkDispatcher();
}

}  // namespace zarvo
