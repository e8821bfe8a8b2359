// A finger on the Speed Dial: it picks an icon up (held past the long press), carries it to
// a point of the screen in even steps, one per frame, rests there and lets go, on the
// scene's virtual clock (sdk/uikit/testing).
//
// Main thread only.
#pragma once

#include "sdk/uikit/testing/time.h"
#include "sdk/uikit/testing/touches.h"
#include "sdk/uikit/view.h"
#include "toolkit/icongrid/icon_grid.h"

namespace speeddial_test {

// The view's centre on the screen.
inline sdk::CGPoint ScreenCentre(const sdk::View& view) {
  return view.superview()->convertPointToView(view.center(), nullptr);
}

inline void DragTo(const sdk::View& icon, sdk::CGPoint to) {
  sdk::CGPoint at = ScreenCentre(icon);
  sdk_test::touchDown(0, at);
  sdk_test::advance(IconGrid::kLongPressDuration + 0.05);
  const sdk::CGPoint from = at;
  for (int i = 1; i <= 8; i++) {
    at = sdk::CGPointMake(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
    sdk_test::touchMove(0, at);
    sdk_test::advance(sdk_test::kFrameTick);
  }
  sdk_test::advance(0.5);
  sdk_test::touchUp(0, at);
  sdk_test::advance(0.5);
}

}  // namespace speeddial_test
