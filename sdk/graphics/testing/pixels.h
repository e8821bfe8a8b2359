// Test helpers for drawings: bitmap contexts as views get them, their pixels read back,
// and any bitmap context written to a PNG file to look at.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/graphics/cg_context.h"

namespace sdk_test {

// A transparent ARGB bitmap context with the flip a view's drawing has: user space runs
// y down from the top-left corner, one unit per pixel. Null for a size the contexts
// refuse.
sdk::CGContextRef createViewContext(int width, int height);

// The pixel at column x of row y of the bitmap (row 0 first in memory, the top of a view
// context) as straight 0xAARRGGBB (colour channels divided out of the alpha, rounded;
// 0 where alpha is 0); an alpha-only bitmap reads as white with its alpha. 0 outside the
// bitmap.
uint32_t pixelAt(sdk::CGContextRef context, int x, int y);

// Writes the bitmap as a PNG file. An empty string on success, else what went wrong
// (naming the file).
std::string writePNG(sdk::CGContextRef context, const std::string& path);

}  // namespace sdk_test
