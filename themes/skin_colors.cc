/*
 * Makes colours from packed integers and from white or black with a given alpha. rgb fills the top
 * byte with 0xFF and passes the result to argb, so its colours are opaque whatever that byte held.
 */
#include "themes/skin_colors.h"

namespace skin_colors {

std::shared_ptr<sdk::Color> rgb(uint32_t rgb) { return argb(0xFF000000u | rgb); }

std::shared_ptr<sdk::Color> argb(uint32_t argb) {
  // For 0x80FF0000 this gives alpha 128/255, about 0.5, red 1, and green and blue 0.
  auto channel = [argb](int shift) { return sdk::CGFloat((argb >> shift) & 0xFF) / 255; };
  return sdk::Color::colorWithRedGreenBlueAlpha(channel(16), channel(8), channel(0), channel(24));
}

std::shared_ptr<sdk::Color> white(double alpha) { return sdk::Color::colorWithWhiteAlpha(1, alpha); }

std::shared_ptr<sdk::Color> black(double alpha) { return sdk::Color::colorWithWhiteAlpha(0, alpha); }

}  // namespace skin_colors
