// The orientations of the interface, with the platform's numbers (they travel as numbers
// in notifications). Landscape-left has the home button on the left: the device turned
// clockwise, the interface turned a quarter turn back to stay upright.
#pragma once

namespace sdk {

enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

inline bool InterfaceOrientationIsLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

}  // namespace sdk
