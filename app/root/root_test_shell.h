// The shell the root tests start from: fresh tabs in the Normal mode, the launch's parts
// installed without any of the areas' (the tab model's kinds of containers only), and
// fake content services for the hosts the test makes; in a temporary home with fresh
// user defaults unless the test has set up its own. LaunchedTabModel adds the tab model's
// part of the launch.
#pragma once

#include <memory>
#include <utility>

#include "app/launch/app_launch.h"
#include "app/tabs/tab_model_area.h"
#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "tabs/tabs.h"

inline std::shared_ptr<zarvo_test::FakeContentServices> InstallFreshShell() {
  Tabs::resetInstance();
  AppLaunch::installAreas({});
  zarvo::BrowserManager::shared()->setVarkMode(false);
  return std::make_shared<zarvo_test::FakeContentServices>();
}

inline std::shared_ptr<zarvo_test::FakeContentServices> InstallFreshShellInTemporaryHome() {
  sdk::AppHome::setupTemporary();
  sdk::UserDefaults::resetStandard();
  return InstallFreshShell();
}

// The tab model over the services, its part of the launch installed.
class LaunchedTabModel : public TabModelArea {
 public:
  explicit LaunchedTabModel(std::shared_ptr<zarvo::ContentHostServices> services) : TabModelArea(std::move(services)) {
    AppLaunch::installAreas(launchAreas());
  }
};
