#include "app/launch/app_launch.h"

#include "app/launch/app_platform_services.h"
#include "bindings/vm_invoke.h"
#include "bookmarks/bookmarks_manager.h"
#include "browser/links/special_link_handlers.h"
#include "browser/model/browser_manager.h"
#include "browser/vark/ios_native_text_box.h"
#include "browser/vark/ios_native_utils.h"
#include "browser/vark/vark_container.h"
#include "browser/vark/vark_browser_view.h"
#include "browser/vark/vark_history_point.h"
#include "browser/webview/web_view_history_point.h"
#include "net/cache/zarvo_url_cache.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/protocols/standard_url_protocol.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "net/raw/raw_requests.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "startpage/pager/start_page_point.h"
#include "stores/favorites_db/legacy_favorites_migration.h"
#include "stores/history_db/dovra_history_program_impl.h"
#include "tabs/content_host.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/session/cookie_storage_manager.h"
#include "tabs/strip/tab_strip.h"
#include "tabs/tabs.h"
#include "toolkit/root/root_view.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/nvx_private_contexts.h"
#include "vesk/natives/nvx_page_natives.h"
#include "vesk/vark/vark_node.h"

int AppLaunch::installTables() {
  VMInvoke::install();
  zarvo::RawRequest::load();
  zarvo::IOSNativeTextBox::load();
  zarvo::IOSNativeUtils::load();
  zarvo::IOSNativeUI::load();
  QuorConnection_installHostServices();
  NvxDocumentLite_installMessageReceiver();
  NvxPageNatives_install();
  NvxPlatformServices services = AppPlatformServices::table();
  NvxPlatformServices_install(&services);
  // The history store reaches the program through it: it registers its suggestions and
  // moves the program's older history. A new one for each runtime, whose sources it owns.
  DovraHistoryProgram::install(std::make_shared<DovraHistoryProgramImpl>());
  int status = NvxGlobals_registerModule(&VarkNode_globalsModule);
  if (status == NVX_OK) status = NvxGlobals_registerModule(&NvxPrivateContexts_globalsModule);
  return status;
}

void AppLaunch::installAreas(const LaunchAreas& areas) {
  TabHosts::install(areas.tabHosts, areas.tabRootView);
  // The phone shows its tabs as the card gallery, the tablet as the strip.
  Tabs::installContainerKind(sdk::UserInterfaceIdiom::Phone, TabGallery::containerKind());
  Tabs::installContainerKind(sdk::UserInterfaceIdiom::Pad, TabStrip::containerKind());
  zarvo::RootView::install(areas.rootView);
  zarvo::SpecialLinkServices::install(areas.specialLinks);
  zarvo::BrowserManager::setWebViewBrowserFactory(areas.webViewBrowsers);
  zarvo::BrowserManager::setHiddenBrowserFactory(areas.hiddenBrowsers);
  zarvo::RawRequests::setUserAgentSource(areas.rawRequestsUserAgent);
  FirstStartup::setCounterHooks(areas.firstRunCounters);
  // Clearing the browsers' data clears the Vesk mode's too.
  zarvo::VarkBrowserViewBrowserManagerHandler::install();
  // The favorites' one-time migration copies the older program's bookmarks through the
  // bookmark browser's manager.
  LegacyFavoritesMigration::SetDovraBookmarksImporter(BookmarksManager::importer());
  StartPagePoint::registerArchiveClass();
  zarvo::WebViewHistoryPoint::registerArchiveClass();
  zarvo::VarkHistoryPoint::registerClass();
}

void AppLaunch::startURLLoading() {
  // The registry comes first: the proxy protocol and the URL cache observe its browsing
  // modes.
  const std::shared_ptr<zarvo::BrowsingModes>& modes = zarvo::BrowserManager::shared()->browsingModes();
  // Normal and private cookies and web storage are kept apart from the first page on.
  CookieStorageManager::shared();
  // The proxy is asked before the direct loader, the internal pages last; the direct
  // loader leaves the proxy what it takes, and "zarvo:vark" opens the Vesk mode's test
  // container.
  zarvo::ZarvoURLProtocol::registerInApplication(zarvo::VARKContainer::modeSwitches());
  zarvo::StandardURLProtocol::registerInApplication(zarvo::KestoURLProtocol::protocolClass());
  zarvo::KestoURLProtocol::registerInApplication(modes);
  zarvo::ZarvoURLCache::instantiate(kCacheMemoryCapacity, kCacheDiskCapacity, kCacheDiskPath,
                                    kPrivateCacheMemoryCapacity, kPrivateCacheDiskCapacity, std::nullopt, modes);
}
