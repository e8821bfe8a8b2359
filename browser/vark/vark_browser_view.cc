#include "browser/vark/vark_browser_view.h"

#include <set>

#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "browser/model/browser_manager.h"
#include "browser/model/history_point.h"
#include "browser/vark/vark_browser_listener.h"
#include "browser/vark/vark_history_point.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_localization.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/uikit/color.h"
#include "sdk/uikit/keyboard.h"
#include "services/shell/notification.h"
#include "services/url/url_zarvo.h"
#include "toolkit/popups/toast.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/engine/nvx_document_lite.h"

namespace ini = nvx_settings_format;

namespace zarvo {

namespace {

// The address that toggles the page server's forced HTTP.
constexpr char kVarkHttpToggle[] = "zarvo:varkhttp";
// The page-load reason of an address typed or chosen in the address field.
constexpr PageLoadReason kPageLoadReasonTyped = 10;
constexpr PageLoadReason kPageLoadReasonReload = 2;
// Bit of the program's cache information: the page stays out of the history.
constexpr int32_t kCacheInfoNoHistory = 4;
// Wrapped internal URLs carry this host.
constexpr char kWrappedHost[] = "empty";

}  // namespace

std::shared_ptr<VarkBrowserView> VarkBrowserView::initWithFrame(const sdk::CGRect& frame, bool incognito) {
  auto view = CommonWebBrowser::create<VarkBrowserView>(frame, incognito);
  if (!view->makeParts()) {
    view->shutdown();
    return nullptr;
  }
  return view;
}

VarkBrowserView::VarkBrowserView(const sdk::CGRect& frame, bool incognito) : CommonWebBrowser(frame, incognito) {}

VarkBrowserView::~VarkBrowserView() { Notification::removeObserver(this); }

bool VarkBrowserView::makeParts() {
  setBackgroundColor(sdk::Color::darkGrayColor());
  setClipsToBounds(true);
  auto self = std::static_pointer_cast<VarkBrowserView>(shared_from_this());
  _browserListener = VarkBrowserListener::initWithBrowserView(self);
  setIncognito(incognito());
  const sdk::CGRect frame = bounds();
  _varkView = VarkView::initWithFrame(frame, std::weak_ptr<VarkViewHost>(self), _browserListener);
  if (!_varkView) return false;
  _varkScrollView = std::make_shared<sdk::ScrollView>(frame);
  _varkScrollView->setAlwaysBounceVertical(true);
  _varkScrollView->setDirectionalLockEnabled(true);
  _scrollingSurface = VarkScrollingSurface::initWithFrame(_varkScrollView->bounds());
  _scrollingSurface->setVarkBrowserView(std::weak_ptr<VarkScrollingSurfaceHost>(self));
  _varkScrollView->addSubview(_scrollingSurface);
  _varkView->setScrollSurface(_scrollingSurface);
  _varkView->setScrollView(_varkScrollView);
  _textSelectionView = VarkTextSelectionView::initWithFrame(frame, self);
  addSubview(_varkView);
  addSubview(_varkScrollView);
  return true;
}

void VarkBrowserView::shutdown() {
  CommonWebBrowser::shutdown();
  closeTextBox();
  setForeground(false);
  if (_browserListener) _browserListener->setVarkBrowserView({});
  _browserListener.reset();
  if (_varkView) _varkView->setScrollView(nullptr);
}

void VarkBrowserView::setForeground(bool foreground) {
  if (_varkView) _varkView->setForeground(foreground);
  // Only the tab on screen follows the keyboard.
  Notification::removeObserver(this);
  if (!foreground) return;
  std::weak_ptr<VarkBrowserView> weak = std::static_pointer_cast<VarkBrowserView>(shared_from_this());
  Notification::addObserver(
      this,
      [weak](const sdk::Notification& notification) {
        if (auto self = weak.lock()) self->keyboardWillShow(notification);
      },
      sdk::kKeyboardWillShowNotification);
}

void VarkBrowserView::didMoveToSuperview() { setActive(superview() != nullptr); }

void VarkBrowserView::didMoveToWindow() {
  CommonWebBrowser::didMoveToWindow();
  if (!window() || !(suspended() || restoring()) || !_varkView) return;
  // The first showing of a restored entry that kept its page loads it from its file, as a
  // move to it would; a page that cannot be written there loads by its URL.
  std::shared_ptr<VarkHistoryPoint> restored = _initHistoryIndex >= 0 ? std::move(_restoredPresent) : nullptr;
  bool byURL = false;
  _varkView->withDovraBrowser([&](dovra_ref_t* browser) {
    if (!VMEntry::nativeui_api_NativeUIBrowser_canMoveInHistory(0, *browser)) return;
    if (restored && !restored->prepareForLoading()) {
      byURL = true;
    } else {
      VMEntry::nativeui_api_NativeUIBrowser_reload(*browser);
    }
    if (restored) restored->afterLoading();
  });
  if (byURL) loadURL(restored->url(), kPageLoadReasonLink);
}

// ---- Loading ----

void VarkBrowserView::loadURL(const sdk::URL& url, PageLoadReason reason) {
  if (!url.isNull() && url.absoluteString() == kVarkHttpToggle) {
    // Only the user's own typing flips the setting; a page that links here changes nothing.
    if (reason != kPageLoadReasonTyped) return;
    bool flag = !isHttpForced();
    bool ok = forceHttp(flag);
    Toast::toast(ok ? std::string("Socket connection will now be ") + (flag ? "DISABLED" : "ENABLED") +
                          " when using VARK mode."
                    : "Cannot toggle forced HTTP mode due to an error.");
    return;
  }
  _url = url;
  if (_varkView && !_varkView->openURLReason(this->url(), reason)) {
    // The program could not start the load (page-server settings it cannot use, for one):
    // the load fails at once and the person is told, instead of nothing happening.
    sdk::Value info = sdk::Value::emptyDictionary();
    info.set(sdk::kLocalizedDescriptionKey, sdk::Value(std::string("the page could not be asked of the page server")));
    delegateDidStartLoading(this->url(), reason);
    delegateDidFinishLoading(false, sdk::Error(VarkBrowserListener::kPageServerErrorDomain, 0, std::move(info)));
    Toast::toast(NvxLocalization_getString("IDS_DIALOG_MESSAGE_CONNECTION_FAILED", -1));
  }
}

void VarkBrowserView::stop() {
  if (_varkView)
    _varkView->withDovraBrowser([](dovra_ref_t* browser) { VMEntry::nativeui_api_NativeUIBrowser_stop(*browser); });
}

void VarkBrowserView::cancelLoad() {
  if (_varkView)
    _varkView->withDovraBrowser(
        [](dovra_ref_t* browser) { VMEntry::nativeui_api_NativeUIBrowser_moveInHistory(-1, *browser); });
  // A load given up after the page server failed keeps the failure's server and reason.
  delegateDidFinishLoading(false, _browserListener ? _browserListener->connectionError() : std::nullopt);
}

bool VarkBrowserView::loading() { return _browserListener && _browserListener->isLoading(); }

bool VarkBrowserView::isContentPending() {
  if (!_varkView) return false;
  // A paint that filled part of the page without tiles shows a quick picture, not the
  // finished one; the tiles' arrival brings the paint that clears it. The renderer works
  // only for the view in the foreground: a view behind it waits for no tiles.
  return loading() || !_varkView->didHaveDocument() || _varkView->layer()->needsLayout() ||
         _varkView->needsAdditionalLayout() || (_varkView->foreground() && _varkView->paintLeftTilesMissing());
}

sdk::URL VarkBrowserView::url() {
  if (isZarvoSchemeWithHost(_url, kWrappedHost)) return decodeFromZarvoSchemeWithHost(_url, kWrappedHost);
  return _url;
}

int32_t VarkBrowserView::loadReasonForOrigin(int32_t origin) {
  // By request origin, from 'b' (98) to 'x' (120).
  static constexpr int32_t kReasons[] = {1, 1, 1, 1, 6, 1, 4, 0, 6, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 1};
  if (origin < 'b' || origin > 'x') return 0;
  return kReasons[origin - 'b'];
}

int32_t VarkBrowserView::loadReason() {
  int32_t code = 0;
  if (_varkView)
    _varkView->withDocument([&](NvxDocumentLite* document) { code = NvxDocumentLite_getLoadReason(document); });
  return loadReasonForOrigin(code);
}

bool VarkBrowserView::internalURL(const sdk::URL& url) {
  static const std::set<std::string> kSchemes = {"b", "config", "debug", "dyncontent", "myzarvo", "zarvo", "server"};
  std::optional<std::string> scheme = url.scheme();
  return scheme && kSchemes.count(*scheme) > 0;
}

bool VarkBrowserView::isAllowedInHistory() {
  int32_t flags = 0;
  if (_varkView)
    _varkView->withDovraBrowser(
        [&](dovra_ref_t* browser) { flags = VMEntry::nativeui_api_NativeUIBrowser_getCacheInfo(*browser); });
  if (flags & kCacheInfoNoHistory) return false;
  return CommonWebBrowser::isAllowedInHistory();
}

// ---- The program's events ----

void VarkBrowserView::urlChanged(const std::string& url) {
  setURLFromString(url);
  if (!_browserListener || !_browserListener->navigated()) delegateDidStartLoading(this->url(), loadReason());
}

void VarkBrowserView::setURLFromString(const std::string& url) { _url = URLWithNeededEscapes(url); }

void VarkBrowserView::titleChanged(const std::string& title) {
  _title = title;
  delegateTitleChanged(title);
}

void VarkBrowserView::progressChanged(float progress) {
  _progress = progress;
  if (auto delegate = progressDelegate()) delegate->progressChanged(progress);
}

bool VarkBrowserView::navigatedInHistoryToIndex(int32_t index, const std::string& url, const std::string& title,
                                                bool newEntry) {
  if (index == _currentHistoryIndex) return false;
  _initHistoryIndex = -1;
  _restoredPresent.reset();
  setURLFromString(url);
  _title = title;
  _currentHistoryIndex = index;
  if (newEntry) {
    delegateDidAddToHistory(this->url(), _title, uint32_t(index));
  } else {
    auto point = std::make_shared<VarkHistoryPoint>();
    point->initWithTitle(_title, this->url());
    point->setInternalIdx(uint32_t(index));
    delegateDidNavigateInHistory(point);
    if (_varkView) _varkView->setNewPageScrollPosition(_newPageScrollPosition, _newPageZoom);
  }
  return true;
}

void VarkBrowserView::collectDovraHistoryEntries() {
  if (_varkView)
    _varkView->withDovraBrowser(
        [](dovra_ref_t* browser) { VMEntry::nativeui_api_NativeUIBrowser_getNavigationHistoryEntries(*browser); });
}

void VarkBrowserView::browserScrollViewDidScroll(sdk::ScrollView* scrollView) {
  std::shared_ptr<WebBrowserDelegate> d = delegate();
  if (d && d->respondsTo(WebBrowserDelegate::Method::browserScrollViewDidScroll))
    d->browserScrollViewDidScroll(scrollView);
}

// ---- Class services ----

bool VarkBrowserView::isHttpForced() {
  if (PellixRuntime::setup() != NVX_OK) return false;
  bool sockets = true;
  if (NvxSettings_getBool(NvxSettings_get(), ini::kVeskServerSection, ini::kEnableSocketsKey, &sockets) != NVX_OK)
    sockets = true;
  return !sockets;
}

bool VarkBrowserView::forceHttp(bool flag) {
  if (PellixRuntime::setup() != NVX_OK) return false;
  if (NvxSettings_setBool(NvxSettings_get(), ini::kVeskServerSection, ini::kEnableSocketsKey, !flag) != NVX_OK)
    return false;
  if (QuorConnection* connection = QuorConnection_retainShared()) {
    if (QuorConnection_startNetworkTest(connection) != NVX_OK) QuorConnection_requestNetworkTest(connection, false);
    QuorConnection_release(connection);
  }
  return true;
}

void VarkBrowserView::clearCookiesAndSensitiveData() { VarkView::clearCookiesAndSensitiveData(); }

void VarkBrowserView::getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) {
  *compressed = VMEntry::nativeui_api_getTotalReceivedDataSize();
  *uncompressed = VMEntry::nativeui_api_getTotalOriginalDataSize();
}

void VarkBrowserView::clearDataUsage() { VMEntry::nativeui_api_resetDataUsage(); }

void VarkBrowserViewBrowserManagerHandler::install() {
  // The modes hold their observers weakly: the one handler lives as long as the process.
  static const std::shared_ptr<VarkBrowserViewBrowserManagerHandler> handler = [] {
    auto made = std::make_shared<VarkBrowserViewBrowserManagerHandler>();
    BrowserManager::shared()->browsingModes()->addObserver(made);
    return made;
  }();
  (void)handler;
}

void VarkBrowserViewBrowserManagerHandler::browserManagerRequestsToClearAllData(BrowsingModes&) {
  VarkBrowserView::clearCookiesAndSensitiveData();
}

}  // namespace zarvo
