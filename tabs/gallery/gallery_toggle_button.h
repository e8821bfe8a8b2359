// GalleryToggleButton: the phone's switch between the normal and the private tab gallery,
// a small bordered title that Tabs shows over an open gallery while there are private
// tabs. Selected while the private gallery is shown; its border takes the title's colour.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/uikit/button.h"

class GalleryToggleButton : public sdk::Button {
 public:
  explicit GalleryToggleButton(const sdk::CGRect& frame = sdk::CGRectZero);
  static std::shared_ptr<sdk::Button> create() { return std::make_shared<GalleryToggleButton>(); }

  const char* className() const override { return "GalleryToggleButton"; }

  void setSelected(bool selected) override;
  // The title's size with room on either side.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
  void updateBorderColor();
};
