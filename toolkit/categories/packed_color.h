// Colours written as packed numbers: 0xRRGGBB with a separate alpha, or 0xAARRGGBB with the
// alpha byte first. The one place that unpacks them, for every area that writes its colours
// this way (skins, toolkit views, the small controls).
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/uikit/color.h"

// Each 8-bit channel c is the component c / 255.
inline sdk::CGFloat PackedColorChannel(uint32_t packed, int shift) {
  return static_cast<sdk::CGFloat>((packed >> shift) & 0xFF) / 255;
}

// The colour of 0xRRGGBB with the alpha given (opaque by default).
inline std::shared_ptr<sdk::Color> PackedRGBColor(uint32_t rgb, sdk::CGFloat alpha = 1) {
  return sdk::Color::colorWithRedGreenBlueAlpha(PackedColorChannel(rgb, 16), PackedColorChannel(rgb, 8),
                                                PackedColorChannel(rgb, 0), alpha);
}

// The colour of 0xAARRGGBB.
inline std::shared_ptr<sdk::Color> PackedARGBColor(uint32_t argb) {
  return PackedRGBColor(argb, PackedColorChannel(argb, 24));
}
