// The shell the root tests start from: fresh tabs in the Normal mode and fake content
// services for the hosts the test makes; in a temporary home with fresh user defaults
// unless the test has set up its own.
#pragma once

#include <memory>

#include "browser/content/testing/fake_content_services.h"
#include "browser/model/browser_manager.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "tabs/tabs.h"

inline std::shared_ptr<zarvo_test::FakeContentServices> InstallFreshShell() {
  Tabs::resetInstance();
  zarvo::BrowserManager::shared()->setVarkMode(false);
  return std::make_shared<zarvo_test::FakeContentServices>();
}

inline std::shared_ptr<zarvo_test::FakeContentServices> InstallFreshShellInTemporaryHome() {
  sdk::AppHome::setupTemporary();
  sdk::UserDefaults::resetStandard();
  return InstallFreshShell();
}
