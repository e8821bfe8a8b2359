// Colours written as packed 0xRRGGBB numbers, as the views of this folder give them.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/uikit/color.h"

// The opaque colour of 0xRRGGBB; each 8-bit channel c is the component c / 255.
inline std::shared_ptr<sdk::Color> OpaqueColorFromRGB(uint32_t rgb) {
  return sdk::Color::colorWithRedGreenBlueAlpha(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                                (rgb & 0xFF) / 255.0, 1);
}
