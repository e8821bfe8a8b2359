// What starts the system: every table through which the layers above the runtime plug
// into it (the native interface and its application dispatcher, the page client's host
// services, the document engines' message receiver and their answers to the natives, the
// global record's modules of the page client, the platform services the shell serves, the
// program as the history store calls it),
// installed in one place; and every object the shell's areas give the process-wide
// objects below them, with the classes of the history points archived tabs are decoded
// with (installAreas). Every program that runs the runtime calls
// installTables once, before PellixRuntime::setup; the browser calls installAreas once,
// before its application delegate starts, and startURLLoading once the application has
// finished launching, before its root controller is made.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "services/shell/first_startup.h"

class TabContentHostFactory;
class TabRootView;
namespace zarvo {
class CommonWebBrowser;
class RootView;
class SpecialLinkServices;
}  // namespace zarvo

// What the shell's areas give the process-wide objects below them; a part left null
// installs none (and takes away one installed before).
struct LaunchAreas {
  // The tab model's content hosts and the root view it reads (tabs/content_host.h).
  std::shared_ptr<TabContentHostFactory> tabHosts;
  std::shared_ptr<TabRootView> tabRootView;
  // The root view the toolkit's popups, toasts and glass reach (toolkit/root/root_view.h).
  std::shared_ptr<zarvo::RootView> rootView;
  // What the special-link handlers open new tabs and videos with
  // (browser/links/special_link_handlers.h).
  std::shared_ptr<zarvo::SpecialLinkServices> specialLinks;
  // What makes the browser registry's web-view browsers (browser/model/browser_manager.h).
  std::function<std::shared_ptr<zarvo::CommonWebBrowser>(sdk::CGRect frame, bool incognito)> webViewBrowsers;
  // What makes the registry's hidden browsers, which draw pages off screen.
  std::function<std::shared_ptr<zarvo::CommonWebBrowser>(sdk::CGRect frame, bool incognito)> hiddenBrowsers;
  // The user agent the program's raw requests send (net/raw/raw_requests.h); none without.
  std::function<std::string()> rawRequestsUserAgent;
  // What the end of the first-run flow clears (services/shell/first_startup.h); an empty
  // hook clears nothing.
  FirstStartup::CounterHooks firstRunCounters;
};

class AppLaunch {
 public:
  // The shared URL cache's capacities, and its folder in the caches.
  static constexpr uint32_t kCacheMemoryCapacity = 52428800;
  static constexpr uint32_t kCacheDiskCapacity = 52428800;
  static constexpr char kCacheDiskPath[] = "cache";
  static constexpr uint32_t kPrivateCacheMemoryCapacity = 10485760;
  static constexpr uint32_t kPrivateCacheDiskCapacity = 0;

  AppLaunch() = delete;

  // Installs every table. 0, or the status of the global record's registration that
  // failed (1 once the runtime is running or its module slots are full).
  static int installTables();
  // Installs the areas' parts, the tab model's containers of each idiom (the phone's card
  // gallery, the tablet's strip), the Vesk mode's handler of the registry's data deletion
  // and the bookmark browser's importer of the older program's bookmarks, and registers
  // the history-point classes a tab's archived history holds (the start page's, the web
  // pages', the Vesk mode's): a tab is read before any view of its kind is made. Again
  // replaces the parts (tests give the parts they need); the classes stay registered.
  static void installAreas(const LaunchAreas& areas);
  // What every page loads through, set up before anything loads: normal and private cookies
  // and web storage kept apart, the URL protocols (the proxy asked first, then the direct
  // loader, the internal pages last) and the shared URL cache in the home's caches, both
  // following the browser registry's browsing modes. After installAreas and after the
  // application's folders were cleaned at launch, which the cache's files live in. Again
  // leaves the protocols registered once and the cache made once.
  static void startURLLoading();
};
