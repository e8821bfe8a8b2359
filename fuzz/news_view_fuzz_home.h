// The one news view of a fuzz target that needs the real host of the news engine: a
// temporary application home with an English bundle, no route (the engine fetches
// nothing), and a view made once whose engine has read its (empty) cache. Its article
// renderer records the page reports that reach it. The log is silent unless
// ZARVO_FUZZ_LOG is set.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "news/article/testing/recording_article_renderer.h"
#include "news/view/news_flow_host.h"
#include "news/view/news_view.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/locale.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/testing/test_url_protocol.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/value.h"
#include "sdk/network/reachability.h"

namespace news_fuzz {

// The page file (in the cache folder) the view's renderer has loaded.
inline constexpr char kFuzzPageFile[] = "article-page.html";

struct ViewHome {
  std::string home;
  // The news cache folder, ending with "/".
  std::string folder;
  std::shared_ptr<NewsView> view;
  std::shared_ptr<RecordingArticleRenderer> renderer = std::make_shared<RecordingArticleRenderer>();

  // Made on the first call; aborts when the view cannot be made, as no input could then
  // reach the code under test.
  static ViewHome& shared() {
    static ViewHome* home = [] {
      auto* made = new ViewHome;
      made->setUp();
      return made;
    }();
    return *home;
  }

  // Lets the view's start-up removals on its cache queue finish: the queue is serial, so
  // once a removal asked for now is done, every earlier one is too. The marker has the name
  // of one of the engine's entries, as the cache removes nothing else.
  void drainCacheQueue() {
    static constexpr char kMarker[] = "thumb_drained";
    const std::string marker = folder + kMarker;
    std::ofstream(marker) << "";
    view->platform()->removeCache(view->platform()->userdata, kMarker);
    // The removal runs on the queue's own thread; the main loop has no part in it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::filesystem::exists(marker)) {
      if (std::chrono::steady_clock::now() > deadline) std::abort();
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  }

 private:
  void setUp() {
    home = sdk::AppHome::setupTemporary();
    if (home.empty()) std::abort();
    const std::string bundle = home + "/tmp/Zarvo.app";
    std::filesystem::create_directories(bundle + "/en.lproj");
    sdk::Value table = sdk::Value::emptyDictionary();
    table.set("IDS_INTERNAL_LOCALE", "en");
    if (!sdk::PropertyList::writeFile(bundle + "/en.lproj/Localizable.strings", table,
                                      sdk::PropertyList::Format::kXml) ||
        !sdk::AppHome::setup(home, bundle))
      std::abort();
    // The engine logs each entry it refuses; a fuzzer gives it thousands a second.
    if (!std::getenv("ZARVO_FUZZ_LOG")) sdk::Log::setSink([](const std::string&) {});
    sdk::UserDefaults::resetStandard();
    sdk::ReachabilityMonitor::setAccessType(0);
    sdk::Locale::setPreferredLanguages({"en"});
    NvxLocalization_reset();
    folder = sdk::AppHome::caches() + "/" + sdk::AppHome::bundleIdentifier() + "/news/";
    std::filesystem::create_directories(folder);
    view = NewsView::make();
    if (!sdk_test::RunMainLoopUntil([&] { return view->isLoaded(); }, 60) || view->cacheRoot() != folder) std::abort();
    // The renderer shows one page file: reports from that page reach it.
    renderer->pageFile = folder + kFuzzPageFile;
    view->setRenderer(renderer);
    drainCacheQueue();
  }
};

}  // namespace news_fuzz
