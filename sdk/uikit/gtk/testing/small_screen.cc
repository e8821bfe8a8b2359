/*
 * Starts from the current device configuration, overrides only its screen size and scale, and
 * repeats those values in the launch options so both agree.
 */
#include "sdk/uikit/gtk/testing/small_screen.h"

#include "sdk/uikit/device.h"

namespace sdk_test {

sdk::LaunchOptions SmallScreen(int width, int height) {
  sdk::DeviceConfiguration device = sdk::Device::current();
  device.screenWidth = width;
  device.screenHeight = height;
  device.screenScale = 1;
  sdk::Device::configure(device);
  sdk::LaunchOptions options;
  options.screenSize = {double(width), double(height)};
  options.screenScale = 1;
  return options;
}

}  // namespace sdk_test
