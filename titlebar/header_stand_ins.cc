/*
 * Makes the placeholder rows, picking height and insets by the device's idiom when a maker is
 * called; a row then keeps them.
 */
#include "titlebar/header_stand_ins.h"

#include "sdk/uikit/device.h"

namespace {
bool IsPhone() { return sdk::Device::current().idiom == sdk::UserInterfaceIdiom::Phone; }
}  // namespace

// Stores the name pointer, not a copy of the text, so the string must outlive the row; both makers
// pass literals.
HeaderStandIn::HeaderStandIn(const char* name, sdk::CGFloat height, const sdk::EdgeInsets& insets)
    : HeaderView(sdk::CGRectMake(0, 0, 0, height)), name_(name), insets_(insets) {}

std::shared_ptr<HeaderStandIn> HeaderStandIn::omniFieldHeader() {
  if (IsPhone()) return std::make_shared<HeaderStandIn>("OmniFieldHeaderStandIn", 28, sdk::EdgeInsets{4, 9, 3, 9});
  return std::make_shared<HeaderStandIn>("OmniFieldHeaderStandIn", 34, sdk::EdgeInsets{9, 9, 9, 9});
}

std::shared_ptr<HeaderStandIn> HeaderStandIn::findInPageHeader() {
  if (IsPhone()) return std::make_shared<HeaderStandIn>("FindInPageHeaderStandIn", 28, sdk::EdgeInsets{4, 9, 3, 9});
  return std::make_shared<HeaderStandIn>("FindInPageHeaderStandIn", 34, sdk::EdgeInsets{9, 9, 9, 9});
}
