/*
 * Turns the notations into colour objects: packed values go through the packed-colour helpers,
 * while white and black are grey levels 1 and 0.
 */
#include "toolkit/themes/skin_colors.h"

#include "toolkit/categories/packed_color.h"

namespace skin_colors {

std::shared_ptr<sdk::Color> rgb(uint32_t rgb) { return PackedRGBColor(rgb); }

std::shared_ptr<sdk::Color> argb(uint32_t argb) { return PackedARGBColor(argb); }

std::shared_ptr<sdk::Color> white(double alpha) { return sdk::Color::colorWithWhiteAlpha(1, alpha); }

std::shared_ptr<sdk::Color> black(double alpha) { return sdk::Color::colorWithWhiteAlpha(0, alpha); }

}  // namespace skin_colors
