/*
 * Puts an application and its key window in place for a test and takes them down again. The clock
 * and device are process-wide, so the constructor sets them before anything is built on them and
 * the destructor restores them after everything else is gone.
 */
#include "sdk/uikit/testing/scene.h"

#include "sdk/foundation/clock.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/testing/time.h"

namespace sdk_test {

TestScene::TestScene(sdk::LaunchOptions options, std::shared_ptr<sdk::ApplicationDelegate> delegate, SceneTime time,
                     const WindowMaker& makeWindow) {
  if (time == SceneTime::Virtual) sdk::Clock::useVirtualTime();
  // Starting from the current device keeps the settings that the options do not cover.
  sdk::DeviceConfiguration device = sdk::Device::current();
  device.idiom = options.idiom;
  device.screenWidth = options.screenSize.width;
  device.screenHeight = options.screenSize.height;
  device.screenScale = options.screenScale;
  // The screen's size has to be configured before the window's frame is read from mainScreen()
  // below.
  sdk::Device::configure(device);
  app_ = std::make_unique<sdk::Application>(std::move(delegate), options);
  const sdk::CGRect frame = sdk::Screen::mainScreen()->bounds();
  window_ = makeWindow ? makeWindow(frame) : std::make_shared<sdk::Window>(frame);
  window_->makeKeyAndVisible();
  runUntilIdle();
}

TestScene::~TestScene() {
  finishAllAnimations();
  window_.reset();
  app_.reset();
  // The stops of animations whose layers went with the window.
  runUntilIdle();
  sdk::Clock::useRealTime();
  sdk::Device::reset();
}

}  // namespace sdk_test
