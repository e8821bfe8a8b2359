// What the settings pages' tests share: a scene with a root view holding the menu overlay,
// temporary user defaults with the first-run flow over (so the data counters count),
// counter sources the test sets, tab doubles that note what they open, and browser views
// without an engine that note what they load.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/compression_menu.h"
#include "app/settings/main_menu.h"
#include "browser/model/browser_manager.h"
#include "browser/model/testing/test_browser.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/testing/scene.h"
#include "sdk/uikit/testing/time.h"
#include "services/shell/first_startup.h"
#include "services/shell/settings.h"
#include "tabs/tabs.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/categories/view_zarvo.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/root/testing/fake_root_view.h"

namespace zarvo_test {

// Counts the two sources hold, and what was asked of them, in order.
struct FakeCounters {
  int64_t proxyCompressed = 0, proxyUncompressed = 0;
  int64_t veskCompressed = 0, veskUncompressed = 0;
  std::vector<std::string> calls;

  zarvo::DataCounterSources sources() {
    zarvo::DataCounterSources s;
    s.proxyTotals = [this](int64_t* c, int64_t* u) {
      *c = proxyCompressed;
      *u = proxyUncompressed;
    };
    s.veskTotals = [this](int64_t* c, int64_t* u) {
      *c = veskCompressed;
      *u = veskUncompressed;
    };
    s.clearProxy = [this] {
      calls.push_back("clear proxy");
      proxyCompressed = proxyUncompressed = 0;
    };
    s.clearVesk = [this] {
      calls.push_back("clear vesk");
      veskCompressed = veskUncompressed = 0;
    };
    return s;
  }
};

inline sdk::LaunchOptions TabletOptions() {
  sdk::LaunchOptions options;
  options.idiom = sdk::UserInterfaceIdiom::Pad;
  return options;
}

inline sdk::LaunchOptions LandscapeOptions() {
  sdk::LaunchOptions options;
  options.orientation = sdk::InterfaceOrientation::LandscapeLeft;
  return options;
}

class SettingsPageTest : public ::testing::Test {
 protected:
  explicit SettingsPageTest(sdk::LaunchOptions options = {}) : scene_(options), root_(sdk::CGRectMake(0, 0, 320, 568)) {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    sdk::UserDefaults::resetStandard();
    Settings::setInteger(FirstStartup::kAllSteps, kSettingsFirstStartup);
    FirstStartup::resetForTesting();
    zarvo::ZarvoMenu::resetForTesting();
    scene_.window()->addSubview(root_.view());
    hosts_ = tabs_testing::InstallRecordingHosts();
    zarvo::BrowserManager::setWebViewBrowserFactory([this](sdk::CGRect frame, bool incognito) {
      auto browser = std::make_shared<TestBrowser>(frame, incognito);
      browser->scroll = std::make_shared<sdk::ScrollView>(frame);
      browsers_.push_back(browser);
      return browser;
    });
  }
  ~SettingsPageTest() override {
    sdk_test::finishAllAnimations();
    zarvo::BrowserManager::setWebViewBrowserFactory(nullptr);
    zarvo::ZarvoMenu::resetForTesting();
    Tabs::resetInstance();
    FirstStartup::resetForTesting();
    sdk::UserDefaults::resetStandard();
  }

  // Opens the overlay on the page and lays it out.
  template <typename Page>
  std::shared_ptr<Page> Open(std::shared_ptr<Page> page) {
    EXPECT_TRUE(zarvo::ZarvoMenu::instance()->openWithView(page, nullptr));
    sdk_test::finishAllAnimations();
    zarvo::layoutNow(*page);
    return page;
  }
  static zarvo::StackView* Stack() { return zarvo::ZarvoMenu::instance()->stackView(); }
  static sdk::View* TopPage() { return Stack()->topView(); }
  // The URLs of the tabs opened, with their reasons ("http://a/ 1").
  std::vector<std::string> OpenedTabs() const {
    std::vector<std::string> opened;
    for (const auto& host : hosts_.factory->made)
      for (const std::string& call : host->calls)
        if (call.rfind("loadURL ", 0) == 0) opened.push_back(call.substr(8));
    return opened;
  }

  sdk_test::TestScene scene_;
  ScopedFakeRoot root_;
  FakeCounters counters_;
  tabs_testing::RecordingHosts hosts_;
  std::vector<std::shared_ptr<TestBrowser>> browsers_;
};

}  // namespace zarvo_test
