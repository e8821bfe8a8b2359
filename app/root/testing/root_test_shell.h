// The shell the root tests start from: fresh tabs in the Normal mode, the launch's parts
// installed without any of the areas' (the tab model's kinds of containers only), and
// fake content services for the hosts the test makes; in a temporary home with fresh
// user defaults unless the test has set up its own. LaunchedTabModel adds the tab model's
// part of the launch, whose root view is the one of the controller a TestRootController
// names.
#pragma once

#include <memory>
#include <utility>

#include "app/launch/app_launch.h"
#include "app/root/main_view.h"
#include "app/root/main_view_controller.h"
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

// The controller a test made, as the root views reach it (held weakly).
class TestRootController : public RootControllerSource {
 public:
  MainViewController* rootController() const override { return controller.lock().get(); }
  std::weak_ptr<MainViewController> controller;
};

// The tab model over the services, its part of the launch installed; the root view it reads
// is the one of the root's controller.
class LaunchedTabModel : public TabModelArea {
 public:
  LaunchedTabModel(std::shared_ptr<zarvo::ContentHostServices> services, std::weak_ptr<const RootControllerSource> root)
      : TabModelArea(std::move(services), std::move(root)) {
    AppLaunch::installAreas(launchAreas());
  }
};
