// The device's screen, as the device's configuration describes it (sdk/uikit/device.h):
// bounds in points, always portrait (the interface turns inside the window, the screen
// does not), and the number of pixels per point.
//
// Thread-safe reads.
#pragma once

#include "sdk/graphics/geometry.h"

namespace sdk {

class Screen {
 public:
  static Screen* mainScreen();

  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Origin (0, 0), the configured width and height.
  CGRect bounds() const;
  CGFloat scale() const;

 private:
  Screen() = default;
};

}  // namespace sdk
