// Test helper: a small screen for tests that show the application in the desktop window.
#pragma once

#include "sdk/uikit/application.h"

namespace sdk_test {

// Configures the device for a screen of width x height points at scale 1, and gives the
// launch options for it.
sdk::LaunchOptions SmallScreen(int width, int height);

}  // namespace sdk_test
