// The colour notations skins are written in: packed #RRGGBB and #AARRGGBB values, and
// grey levels with an alpha ("white 0.3", "black 0.7").
//
// Any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/uikit/color.h"

namespace skin_colors {

// 0xRRGGBB, opaque.
std::shared_ptr<sdk::Color> rgb(uint32_t rgb);
// 0xAARRGGBB, alpha byte first.
std::shared_ptr<sdk::Color> argb(uint32_t argb);
// Grey level 1 or 0 with the alpha.
std::shared_ptr<sdk::Color> white(double alpha);
std::shared_ptr<sdk::Color> black(double alpha);

}  // namespace skin_colors
