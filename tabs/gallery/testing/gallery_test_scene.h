// The phone's scene of the gallery tests: a temporary home with the bundle's texts and
// fresh defaults, recording content hosts, a key event window holding a 320 x 568 root
// view with a popup container. Made before a test's own views and gone after them.
#pragma once

#include <memory>
#include <vector>

#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/app_home.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/screen.h"
#include "services/shell/event_window.h"
#include "tabs/testing/recording_hosts.h"
#include "toolkit/mainmenu/zarvo_menu.h"
#include "toolkit/popups/testing/popup_root.h"

struct GalleryTestScene {
  GalleryTestScene() {
    sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
    NvxLocalization_reset();
    sdk::UserDefaults::resetStandard();
    zarvo::ZarvoMenu::resetForTesting();
    hosts = tabs_testing::InstallRecordingHosts();
    window = std::make_shared<EventWindow>(sdk::Screen::mainScreen()->bounds());
    EventWindow::setInstance(window);
    window->makeKeyAndVisible();
    root = std::make_unique<zarvo_test::ScopedPopupRoot>(sdk::CGRectMake(0, 0, 320, 568));
    window->addSubview((*root).view());
  }
  ~GalleryTestScene() {
    zarvo::ZarvoMenu::resetForTesting();
    root.reset();
    window->setHidden(true);
    EventWindow::setInstance(nullptr);
    NvxLocalization_reset();  // the next test reads its texts afresh
    sdk::UserDefaults::resetStandard();
  }

  // The open popups of a kind in the root view's popup container.
  template <typename Popup>
  std::vector<std::shared_ptr<Popup>> openPopups() const {
    std::vector<std::shared_ptr<Popup>> found;
    for (const auto& view : (*root)->popups()->subviews())
      if (auto popup = std::dynamic_pointer_cast<Popup>(view); popup && popup->isOpen()) found.push_back(popup);
    return found;
  }

  tabs_testing::RecordingHosts hosts;
  std::shared_ptr<EventWindow> window;
  std::unique_ptr<zarvo_test::ScopedPopupRoot> root;
};
