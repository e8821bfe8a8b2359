// Test helpers for what the interface draws: a view or layer rendered to an image as
// the renderer draws windows, its pixels read back, PNG files to look at, and
// comparison with golden pictures kept in tests/golden/.
//
// Goldens are rewritten only when the environment has ZARVO_UPDATE_GOLDENS=1; a missing
// golden fails the comparison (and says how to make it).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/uikit/image.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/view.h"

namespace sdk_test {

// The view (its bounds, from the top-left corner) over transparency, at `scale`
// pixels per point, its pending layout done first. A hidden view draws all the same. Null for a view of no area.
std::shared_ptr<sdk::Image> renderImage(sdk::View* view, double scale = 1);
// The layer's bounds, at `scale` pixels per point.
std::shared_ptr<sdk::Image> renderImage(sdk::CALayer* layer, double scale = 1);

// The pixel at column x of row y (row 0 at the top) as straight 0xAARRGGBB, colours
// divided out of the alpha and rounded; 0 outside the image or where alpha is 0.
uint32_t pixelAt(const sdk::Image* image, int x, int y);

// The largest difference between two 0xAARRGGBB pixels in any one channel (0-255).
int channelDifference(uint32_t p, uint32_t q);

// Writes the image as PNG: an empty string on success, else what went wrong (naming the
// file).
std::string writePNG(const sdk::Image* image, const std::string& path);

// Compares the image with tests/golden/<name>.png: sizes must agree and every channel
// of every pixel may differ by at most `tolerance` (0-255). Empty when it matches, else
// a description of the first difference and the number of pixels that differ. With
// ZARVO_UPDATE_GOLDENS=1 the golden is written from the image instead.
std::string compareWithGolden(const sdk::Image* image, const std::string& name, int tolerance);

}  // namespace sdk_test

// Fails the current test with the comparison's description.
#define EXPECT_MATCHES_GOLDEN(image, name, tolerance)                                     \
  do {                                                                                    \
    std::string golden_difference_ = sdk_test::compareWithGolden(image, name, tolerance); \
    EXPECT_EQ(golden_difference_, "") << golden_difference_;                              \
  } while (0)
