// Where the Vesk mode's screens outside the tabs (the test container, the video player)
// are shown: over the application's root view controller, the key window's, or over the
// controller it presents at the top of its chain, so that a screen already up stays.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "sdk/uikit/view_controller.h"

namespace zarvo {

// Null without a key window or a root controller.
sdk::ViewController* VarkPresentingController();
// Presents the controller full screen over the interface, animated; false when there is
// nothing to present it over.
bool VarkPresent(std::shared_ptr<sdk::ViewController> controller);
// Presents the controller inside a new navigation controller (its root), animated. A
// controller still in the stack of an earlier navigation controller leaves it first.
bool VarkPresentInNavigation(std::shared_ptr<sdk::ViewController> controller);

}  // namespace zarvo
