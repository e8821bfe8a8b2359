// Devices the tests configure `sdk::Device` with, so that every test of a tablet means the
// same one.
#pragma once

#include "sdk/uikit/device.h"

namespace sdk_test {

// A full-size tablet in portrait, 768 x 1024 points.
sdk::DeviceConfiguration TabletDevice();

}  // namespace sdk_test
