// StretchableButton: a button drawn over skin pictures that stretch to its size. The
// stretchable part of each picture is given as a rectangle in unit coordinates (x, y,
// width, height between 0 and 1); what lies outside it keeps its size, as the caps of a
// resizable picture.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/button.h"

namespace zarvo {

class StretchableButton : public sdk::Button {
 public:
  // A custom-type button with the named pictures as its background for the normal,
  // selected and highlighted states; an empty name leaves that state without a picture
  // (a missing picture too).
  static std::shared_ptr<StretchableButton> buttonWithSkins(const std::string& normalSkin,
                                                            const std::string& selectedSkin,
                                                            const std::string& highlightedSkin,
                                                            const sdk::CGRect& contentStretch);
  StretchableButton() : sdk::Button(sdk::CGRectZero, sdk::ButtonType::Custom) {}

  const char* className() const override { return "StretchableButton"; }

  // The picture's caps for a stretch rectangle in unit coordinates.
  static sdk::EdgeInsets capInsetsFor(sdk::CGSize imageSize, const sdk::CGRect& contentStretch);
};

}  // namespace zarvo
