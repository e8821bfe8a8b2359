// UIColor(Zarvo) and the plain colour functions: colours from packed integers and from
// hex strings, and the hex string of a colour. Packed colours are 0xRRGGBB (the top byte
// ignored) or 0xAARRGGBB; each 8-bit channel c is the component c / 255. Hex strings are
// "#" and six digits (RRGGBB, opaque) or eight (AARRGGBB, alpha first), in either case.
//
// Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sdk/uikit/color.h"

namespace zarvo {

// colorWithRed:green:blue:, alpha 1.
std::shared_ptr<sdk::Color> colorWithRedGreenBlue(sdk::CGFloat red, sdk::CGFloat green, sdk::CGFloat blue);
// colorWithRGB: and colorWithRGB:alpha:.
std::shared_ptr<sdk::Color> colorWithRGB(uint32_t rgb, sdk::CGFloat alpha = 1);
// colorWithARGB:.
std::shared_ptr<sdk::Color> colorWithARGB(uint32_t argb);

// "#aarrggbb" in lower case, each channel the component x 255 rounded to the nearest
// integer, ties to even (0.5 gives 80).
std::string hexString(const sdk::Color& color);

// The colour of "#RRGGBB" (opaque) or "#AARRGGBB"; null for anything else. The digits
// after the "#" are read as a number scanner reads them: leading white space and a "0x"
// prefix are skipped, so "#0xffffff" is a transparent white, and the digits must run to
// the end of the text ("#12345g" and "#12345 " are refused).
std::shared_ptr<sdk::Color> colorFromHexString(std::string_view text);

std::shared_ptr<sdk::Color> ColorFromRGB(uint32_t rgb);
std::shared_ptr<sdk::Color> ColorFromARGB(uint32_t argb);
// White level 1 or 0 with the alpha, taken in single precision.
std::shared_ptr<sdk::Color> WhiteColorWithAlpha(double alpha);
std::shared_ptr<sdk::Color> BlackColorWithAlpha(double alpha);

}  // namespace zarvo
