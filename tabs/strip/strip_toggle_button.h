// StripToggleButton: the tablet's switch between the normal and the private strip, a
// picture for each (the private one while selected). It is at least as large as its
// picture.
//
// Main thread only.
#pragma once

#include "sdk/uikit/button.h"

class StripToggleButton : public sdk::Button {
 public:
  explicit StripToggleButton(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "StripToggleButton"; }
  // Each side the larger of the size given and the normal picture's; without a picture,
  // the size given, at least 0.
  sdk::CGSize sizeThatFits(sdk::CGSize size) const override;
};
