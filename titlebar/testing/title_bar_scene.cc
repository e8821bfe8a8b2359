/*
 * Starts the simulated application first, then gives it a temporary home and fresh layouts. The
 * destructor lets animations finish, clears the shared layouts and tabs, and then ends the
 * application. Between the two, makeBar puts bars into its window.
 */
#include "titlebar/testing/title_bar_scene.h"

#include "sdk/foundation/app_home.h"
#include "sdk/uikit/testing/time.h"
#include "tabs/tabs.h"

namespace titlebar_test {

namespace {
sdk::LaunchOptions Options(bool tablet) {
  sdk::LaunchOptions options;
  if (tablet) {
    options.idiom = sdk::UserInterfaceIdiom::Pad;
    options.screenSize = sdk::CGSizeMake(768, 1024);
  }
  return options;
}
}  // namespace

TitleBarScene::TitleBarScene(bool tablet)
    : scene_(std::make_unique<sdk_test::TestScene>(Options(tablet))), hosts_(tabs_testing::InstallRecordingHosts()) {
  sdk::AppHome::setupTemporary(ZARVO_BUNDLE_DIR);
  ResetTitleBarLayoutsForTesting();
  if (tablet) Tabs::instance()->setFrame(sdk::CGRectMake(0, 0, 768, kTabStripHeight));
}

TitleBarScene::~TitleBarScene() {
  sdk_test::finishAllAnimations();
  root_->bar = nullptr;
  ResetTitleBarLayoutsForTesting();
  Tabs::resetInstance();
  // Reset by hand: as the first member declared, it would otherwise be destroyed last, after
  // hosts_ and root_.
  scene_.reset();
}

std::shared_ptr<TitleBar> TitleBarScene::makeBar() {
  auto bar = TitleBar::create(sdk::CGRectMake(0, 0, window()->bounds().size.width, 0), root_);
  window()->addSubview(bar);
  root_->bar = bar;
  return bar;
}

}  // namespace titlebar_test
