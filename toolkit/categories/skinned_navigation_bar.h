// SkinnedNavigationBar: the navigation bar of the application's modal screens, with their
// fonts, colours and shadow: the default style, the "skin/navbar/shadow" image along its
// bottom, a dark grey tint on a light grey bar, the title in bold Open Sans 18; and the
// titles of bar button items in every bar of this class in regular Open Sans 18.
//
// Main thread only.
#pragma once

#include "sdk/graphics/geometry.h"
#include "sdk/uikit/navigation_bar.h"

class SkinnedNavigationBar : public sdk::NavigationBar {
 public:
  explicit SkinnedNavigationBar(const sdk::CGRect& frame = sdk::CGRectZero);

  const char* className() const override { return "SkinnedNavigationBar"; }
};
