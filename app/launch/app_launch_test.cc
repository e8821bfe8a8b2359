// The launch installs every table the runtime is started with: before it, the runtime
// has its stand-ins; after it, the page client's and the native interface's tables. It
// also hands the shell's areas' parts to the process-wide objects below the shell.
#include "app/launch/app_launch.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/vm_native_request.h"
#include "browser/links/special_link_handlers.h"
#include "browser/model/browser_manager.h"
#include "browser/model/history.h"
#include "browser/vark/ios_native_text_box.h"
#include "browser/vark/ios_native_utils.h"
#include "browser/vark/vark_history_point.h"
#include "browser/webview/web_view_history_point.h"
#include "net/cache/zarvo_url_cache.h"
#include "net/kesto/kesto_url_protocol.h"
#include "net/protocols/standard_url_protocol.h"
#include "net/protocols/zarvo_url_protocol.h"
#include "net/raw/raw_requests.h"
#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_platform_services.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/host/nvx_vm_instance.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/keyed_archive.h"
#include "sdk/foundation/url_cache.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/testing/scene.h"
#include "services/shell/first_startup.h"
#include "services/shell/settings.h"
#include "startpage/pager/start_page_point.h"
#include "stores/history_db/dovra_history_program.h"
#include "tabs/content_host.h"
#include "tabs/gallery/tab_gallery.h"
#include "tabs/session/cookie_storage_manager.h"
#include "tabs/strip/tab_strip.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/root/root_view.h"
#include "toolkit/root/testing/fake_root_view.h"
#include "vesk/connection/quor_request.h"
#include "vesk/engine/nvx_private_contexts.h"
#include "vesk/vark/vark_node.h"

namespace {

// Takes away what installTables put in place that the tests do not take away themselves:
// the implementing classes' class methods and the history store's program, so that the next
// test starts from the stand-ins again.
void RestoreStandIns() {
  VMNativeRequest::restoreClassMethodsForTesting();
  zarvo::IOSNativeTextBox::Binding::restoreClassMethodsForTesting();
  zarvo::IOSNativeUtils::Binding::restoreClassMethodsForTesting();
  zarvo::IOSNativeUI::Binding::restoreClassMethodsForTesting();
  DovraHistoryProgram::install(nullptr);
}

TEST(AppLaunchTest, EveryTableIsInstalledBeforeTheRuntimeStarts) {
  EXPECT_EQ(NvxNativeInterface_get(), nullptr);
  EXPECT_NE(QuorConnectionServices_get()->createRequest, &QuorRequest_create);
  EXPECT_NE(VMNativeRequest::classMethods().createRequest, &zarvo::RawRequest::createRequest);

  ASSERT_EQ(AppLaunch::installTables(), NVX_OK);

  EXPECT_NE(NvxNativeInterface_get(), nullptr);
  EXPECT_EQ(QuorConnectionServices_get()->createRequest, &QuorRequest_create);
  EXPECT_EQ(VMNativeRequest::classMethods().createRequest, &zarvo::RawRequest::createRequest);
  // Both modules were registered: each can be taken out once.
  EXPECT_EQ(NvxGlobals_unregisterModule(&VarkNode_globalsModule), NVX_OK);
  EXPECT_EQ(NvxGlobals_unregisterModule(&NvxPrivateContexts_globalsModule), NVX_OK);
  NvxNativeInterface_install(nullptr);
  QuorConnectionServices_install(nullptr);
  NvxPlatformServices_install(nullptr);
  RestoreStandIns();
}

// The shell measures text in Open Sans for the localization's longest-strings mode; the
// pages' new tabs, questions and alerts are served too.
TEST(AppLaunchTest, ThePlatformServicesMeasureOpenSansText) {
  ASSERT_EQ(AppLaunch::installTables(), NVX_OK);
  NvxPlatformServices services = NvxPlatformServices_get();
  ASSERT_NE(services.openSansTextWidth, nullptr);
  auto width = [&](const char* text, double size) { return services.openSansTextWidth(services.context, text, size); };
  EXPECT_GT(width("ii", 12), 0);
  EXPECT_GT(width("WW", 12), width("ii", 12));
  EXPECT_NEAR(width("Zarvo", 24), 2 * width("Zarvo", 12), 1.0);
  EXPECT_EQ(width("", 12), 0);
  EXPECT_EQ(width("\xff\xfe", 12), 0) << "not UTF-8";
  EXPECT_NE(services.openInTab, nullptr);
  EXPECT_NE(services.confirmOpenURL, nullptr);
  EXPECT_NE(services.showAlert, nullptr);
  EXPECT_NE(services.saveImageFromURL, nullptr);
  NvxGlobals_unregisterModule(&VarkNode_globalsModule);
  NvxGlobals_unregisterModule(&NvxPrivateContexts_globalsModule);
  NvxNativeInterface_install(nullptr);
  QuorConnectionServices_install(nullptr);
  NvxPlatformServices_install(nullptr);
  RestoreStandIns();
}

// The runtime repairs the URLs the program opens through the launch's service.
TEST(AppLaunchTest, ThePlatformServicesRepairURLs) {
  ASSERT_EQ(AppLaunch::installTables(), NVX_OK);
  NvxPlatformServices services = NvxPlatformServices_get();
  ASSERT_NE(services.urlWithNeededEscapes, nullptr);
  struct Case {
    const char* text;
    const char* url;
  };
  const Case cases[] = {
      {"a.com/a b", "http://a.com/a%20b"},
      {"http://a.com/x%", "http://a.com/x%25"},
      {"mailto:x@y.com", "mailto:x@y.com"},
  };
  for (const Case& c : cases) {
    char* url = services.urlWithNeededEscapes(services.context, c.text);
    ASSERT_NE(url, nullptr) << c.text;
    EXPECT_EQ(std::string(url), c.url) << c.text;
    NvxMemory_free(url);
  }
  EXPECT_EQ(services.urlWithNeededEscapes(services.context, nullptr), nullptr);

  NvxPlatformServices_install(nullptr);
  EXPECT_EQ(NvxGlobals_unregisterModule(&VarkNode_globalsModule), NVX_OK);
  EXPECT_EQ(NvxGlobals_unregisterModule(&NvxPrivateContexts_globalsModule), NVX_OK);
  NvxNativeInterface_install(nullptr);
  QuorConnectionServices_install(nullptr);
  RestoreStandIns();
}

// What the special links open, never asked here.
class IdleLinkServices : public zarvo::SpecialLinkServices {
 public:
  std::shared_ptr<zarvo::ContentHostServices> contentHostServices() override { return nullptr; }
  void addNewTabWithBrowser(const std::shared_ptr<zarvo::ContentBrowserView>&, bool) override {}
  bool showYouTubeURL(const sdk::URL&) override { return false; }
};

TEST(AppLaunchTest, TheAreasPartsReachTheObjectsBelowTheShell) {
  LaunchAreas areas;
  areas.tabHosts = std::make_shared<tabs_testing::RecordingHostFactory>();
  areas.tabRootView = std::make_shared<tabs_testing::RecordingRootView>();
  areas.rootView = std::make_shared<zarvo_test::FakeRootView>(sdk::CGRectMake(0, 0, 320, 480));
  areas.specialLinks = std::make_shared<IdleLinkServices>();
  std::vector<bool> browsersAsked;
  areas.webViewBrowsers = [&browsersAsked](sdk::CGRect, bool incognito) -> std::shared_ptr<zarvo::CommonWebBrowser> {
    browsersAsked.push_back(incognito);
    return nullptr;
  };
  areas.rawRequestsUserAgent = [] { return std::string("Agent/1 (Launch)"); };
  AppLaunch::installAreas(areas);
  EXPECT_EQ(zarvo::RawRequests::userAgent(), "Agent/1 (Launch)");
  EXPECT_EQ(TabHosts::factory(), areas.tabHosts.get());
  EXPECT_EQ(TabHosts::rootView(), areas.tabRootView.get());
  EXPECT_EQ(zarvo::RootView::instance(), areas.rootView.get());
  EXPECT_EQ(zarvo::SpecialLinkServices::installed(), areas.specialLinks);
  EXPECT_EQ(zarvo::BrowserManager::shared()->newWebViewBrowser(), nullptr);
  EXPECT_EQ(browsersAsked.size(), 1u) << "the registry asked the given factory";

  // Each idiom's tab model is made of its own kind of containers.
  for (sdk::UserInterfaceIdiom idiom : {sdk::UserInterfaceIdiom::Phone, sdk::UserInterfaceIdiom::Pad}) {
    sdk::LaunchOptions options;
    options.idiom = idiom;
    sdk_test::TestScene device(options);
    Tabs::resetInstance();
    const std::shared_ptr<TabContainer>& tabs = Tabs::instance()->normalTabs();
    if (idiom == sdk::UserInterfaceIdiom::Phone)
      EXPECT_NE(std::dynamic_pointer_cast<TabGallery>(tabs), nullptr) << "the phone's card gallery";
    else
      EXPECT_NE(std::dynamic_pointer_cast<TabStrip>(tabs), nullptr) << "the tablet's strip";
    Tabs::resetInstance();
  }

  // Given again without parts, none is left.
  AppLaunch::installAreas({});
  EXPECT_EQ(TabHosts::factory(), nullptr);
  EXPECT_EQ(TabHosts::rootView(), nullptr);
  EXPECT_EQ(zarvo::RootView::instance(), nullptr);
  EXPECT_EQ(zarvo::SpecialLinkServices::installed(), nullptr);
  EXPECT_EQ(zarvo::BrowserManager::shared()->newWebViewBrowser(), nullptr);
  EXPECT_EQ(browsersAsked.size(), 1u);
  EXPECT_EQ(zarvo::RawRequests::userAgent(), "");
}

// The end of the first-run flow clears the counters through the hooks the launch was
// given; given again without them, it clears nothing.
TEST(AppLaunchTest, TheFirstRunFlowClearsTheCountersTheLaunchGave) {
  sdk::AppHome::setupTemporary();
  sdk::UserDefaults::resetStandard();
  std::vector<std::string> cleared;
  LaunchAreas areas;
  areas.firstRunCounters = {[&cleared] { cleared.push_back("proxy"); }, [&cleared] { cleared.push_back("vesk"); }};
  AppLaunch::installAreas(areas);
  FirstStartup::resetForTesting();
  ASSERT_NE(FirstStartup::instance(), nullptr);
  FirstStartup::instance()->done(FirstStartup::kAllSteps);
  EXPECT_EQ(cleared, (std::vector<std::string>{"proxy", "vesk"}));

  AppLaunch::installAreas({});
  Settings::setInteger(0, kSettingsFirstStartup);
  FirstStartup::resetForTesting();
  ASSERT_NE(FirstStartup::instance(), nullptr);
  FirstStartup::instance()->done(FirstStartup::kAllSteps);
  EXPECT_EQ(cleared.size(), 2u) << "no hooks left to call";
  FirstStartup::resetForTesting();
  sdk::UserDefaults::resetStandard();
}

// A tab's archived history decodes each kind of entry as its own class once the launch
// has run: the start page's, a web page's and a Vesk page's.
TEST(AppLaunchTest, ArchivedHistoryPointsDecodeAsTheirClasses) {
  sdk_test::TestScene scene;
  AppLaunch::installAreas({});
  auto start = std::make_shared<StartPagePoint>();
  auto web = std::make_shared<zarvo::WebViewHistoryPoint>();
  auto vark = std::make_shared<zarvo::VarkHistoryPoint>();
  const std::shared_ptr<zarvo::HistoryPoint> points[] = {start, web, vark};
  zarvo::History history;
  for (const std::shared_ptr<zarvo::HistoryPoint>& point : points) {
    point->initWithTitle(point->className(), sdk::URL::URLWithString("http://a.example/" + point->className()));
    history.add(point);
  }
  sdk::KeyedArchiver archiver;
  archiver.encodeObject(history, "history");
  std::string bytes;
  ASSERT_TRUE(archiver.finishEncoding(&bytes));
  std::optional<sdk::KeyedUnarchiver> coder = sdk::KeyedUnarchiver::forReadingWithData(bytes);
  ASSERT_TRUE(coder);
  std::shared_ptr<zarvo::History> back = coder->decodeObjectOfClass<zarvo::History>("history");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->timeline().size(), 3u);
  EXPECT_NE(std::dynamic_pointer_cast<StartPagePoint>(back->timeline()[0]), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<zarvo::WebViewHistoryPoint>(back->timeline()[1]), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<zarvo::VarkHistoryPoint>(back->timeline()[2]), nullptr);
}

// What pages load through: the proxy asked first, then the direct loader, the internal
// pages last (the last two made with what they are given, so known by their names), and
// the shared URL cache with its capacities. Set up again, each is still there once.
TEST(AppLaunchTest, PagesLoadThroughTheProtocolsAndTheCacheTheLaunchSetsUp) {
  sdk::AppHome::setupTemporary();
  zarvo::ZarvoURLCache::resetInstanceForTesting();
  AppLaunch::startURLLoading();
  std::shared_ptr<zarvo::ZarvoURLCache> cache = zarvo::ZarvoURLCache::cache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->memoryCapacity(), 52428800u);
  EXPECT_EQ(cache->diskCapacity(), 52428800u);
  AppLaunch::startURLLoading();
  EXPECT_EQ(zarvo::ZarvoURLCache::cache(), cache);

  std::vector<std::shared_ptr<sdk::URLProtocolClass>> classes = sdk::URLProtocol::registeredClasses();
  ASSERT_GE(classes.size(), 3u);
  EXPECT_EQ(classes[0], zarvo::KestoURLProtocol::protocolClass());
  EXPECT_EQ(classes[1]->name(), zarvo::StandardURLProtocol::protocolClass()->name());
  EXPECT_EQ(classes[2]->name(), zarvo::ZarvoURLProtocol::protocolClass()->name());
  for (const std::shared_ptr<sdk::URLProtocolClass>& registered : classes) {
    EXPECT_EQ(std::count_if(classes.begin(), classes.end(),
                            [&registered](const auto& c) { return c->name() == registered->name(); }),
              1)
        << registered->name();
  }

  for (const std::shared_ptr<sdk::URLProtocolClass>& registered : classes) sdk::URLProtocol::unregisterClass(registered);
  zarvo::ZarvoURLCache::resetInstanceForTesting();
  sdk::URLCache::setSharedURLCache(nullptr);
  CookieStorageManager::resetShared();
}

}  // namespace
