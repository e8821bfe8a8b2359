#include "toolkit/categories/screen_zarvo.h"

#include <algorithm>

#include "sdk/uikit/application.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/interface_orientation.h"
#include "sdk/uikit/metrics.h"
#include "sdk/uikit/screen.h"
#include "sdk/uikit/view_controller.h"
#include "sdk/uikit/window.h"

namespace {

// The widest application frame, in points, that is still a phone's.
constexpr double kPhoneFrameWidth = 640;
constexpr double kPhonePointsPerInch = 163;
constexpr double kTabletPointsPerInch = 132;

sdk::ViewController* RootController() {
  sdk::Application* application = sdk::Application::shared();
  sdk::Window* window = application ? application->keyWindow() : nullptr;
  return window ? window->rootViewController().get() : nullptr;
}

}  // namespace

double ScreenZarvo::ppi() {
  sdk::Screen* screen = sdk::Screen::mainScreen();
  // The application frame lies in portrait screen coordinates whatever the orientation,
  // so its width is the screen's.
  double perInch = screen->bounds().size.width <= kPhoneFrameWidth ? kPhonePointsPerInch : kTabletPointsPerInch;
  return perInch * screen->scale();
}

sdk::CGFloat ScreenZarvo::pixel() {
  sdk::CGFloat scale = sdk::Screen::mainScreen()->scale();
  return scale > 0 ? 1 / scale : 1;
}

sdk::CGSize ScreenZarvo::resolution() {
  sdk::Screen* screen = sdk::Screen::mainScreen();
  sdk::CGSize size = screen->bounds().size;
  return sdk::CGSize{size.width * screen->scale(), size.height * screen->scale()};
}

sdk::CGPoint ScreenZarvo::center() {
  sdk::CGSize size = sdk::Screen::mainScreen()->bounds().size;
  return sdk::CGPoint{size.width / 2, size.height / 2};
}

bool ScreenZarvo::isPortrait() {
  sdk::ViewController* root = RootController();
  return root && !sdk::InterfaceOrientationIsLandscape(root->interfaceOrientation());
}

bool ScreenZarvo::isLandscape() {
  sdk::ViewController* root = RootController();
  return root && sdk::InterfaceOrientationIsLandscape(root->interfaceOrientation());
}

std::string DeviceZarvo::platform() { return sdk::Device::current().machine; }

bool DeviceZarvo::lowEnd() { return platform().rfind("iPhone3", 0) == 0; }

sdk::CGFloat ApplicationZarvo::statusBarHeight() {
  sdk::Application* application = sdk::Application::shared();
  if (!application || application->isStatusBarHidden()) return 0;
  // The bar spans the screen's short side in portrait and its long side in landscape;
  // its thickness is the smaller of its two sides either way.
  sdk::CGSize screen = sdk::Screen::mainScreen()->bounds().size;
  return std::min<sdk::CGFloat>(sdk::metrics::kStatusBarHeight, std::min(screen.width, screen.height));
}

std::shared_ptr<sdk::View> ApplicationZarvo::rootView() {
  sdk::ViewController* root = RootController();
  return root ? root->view() : nullptr;
}
