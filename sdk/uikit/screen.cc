#include "sdk/uikit/screen.h"

#include "sdk/uikit/device.h"

namespace sdk {

Screen* Screen::mainScreen() {
  static Screen* screen = new Screen;  // never destroyed: read by exiting threads
  return screen;
}

CGRect Screen::bounds() const {
  DeviceConfiguration d = Device::current();
  return CGRectMake(0, 0, d.screenWidth, d.screenHeight);
}

CGFloat Screen::scale() const { return Device::current().screenScale; }

}  // namespace sdk
