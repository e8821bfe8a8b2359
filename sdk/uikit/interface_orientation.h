// The orientations of the interface, with the platform's numbers (they travel as numbers
// in notifications). Landscape-left has the home button on the left: the device turned
// clockwise, the interface turned a quarter turn back to stay upright.
#pragma once

namespace sdk {

enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

inline bool InterfaceOrientationIsLandscape(InterfaceOrientation o) {
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight;
}

// Sets of orientations, as controllers give the ones they support: bit n stands for the
// orientation numbered n.
enum InterfaceOrientationMask : unsigned {
  InterfaceOrientationMaskPortrait = 1u << 1,
  InterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
  InterfaceOrientationMaskLandscapeRight = 1u << 3,
  InterfaceOrientationMaskLandscapeLeft = 1u << 4,
  InterfaceOrientationMaskLandscape = InterfaceOrientationMaskLandscapeLeft | InterfaceOrientationMaskLandscapeRight,
  InterfaceOrientationMaskAll =
      InterfaceOrientationMaskPortrait | InterfaceOrientationMaskPortraitUpsideDown | InterfaceOrientationMaskLandscape,
  InterfaceOrientationMaskAllButUpsideDown = InterfaceOrientationMaskPortrait | InterfaceOrientationMaskLandscape,
};

inline unsigned InterfaceOrientationMaskOf(InterfaceOrientation o) { return 1u << static_cast<int>(o); }

}  // namespace sdk
