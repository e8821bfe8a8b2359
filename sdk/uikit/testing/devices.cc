/*
 * Builds a fixed tablet configuration by value, so a test can alter its copy without affecting
 * others.
 */
#include "sdk/uikit/testing/devices.h"

namespace sdk_test {

sdk::DeviceConfiguration TabletDevice() {
  sdk::DeviceConfiguration device;
  device.model = "iPad";
  device.machine = "iPad3,1";
  device.idiom = sdk::UserInterfaceIdiom::Pad;
  device.screenWidth = 768;
  device.screenHeight = 1024;
  return device;
}

}  // namespace sdk_test
