#include "toolkit/categories/color_zarvo.h"

#include <cmath>
#include <cstdio>

#include "sdk/foundation/url_escape.h"
#include "sdk/foundation/utf8.h"
#include "toolkit/categories/packed_color.h"

namespace zarvo {
namespace {

unsigned long ChannelByte(sdk::CGFloat component) {
  // nearbyint rounds ties to even in the default rounding mode; the colour keeps its
  // components within 0-1, so the byte stays within 0-255.
  return static_cast<unsigned long>(std::nearbyint(component * 255));
}

// The white space and line ends a number scanner skips before a number: Unicode's space
// separators, line and paragraph separators, and the controls U+0009-U+000D and U+0085.
bool IsSkippedSpace(uint32_t c) {
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A code point past ASCII is no digit, whatever its low byte.
int HexDigit(uint32_t c) { return c < 0x80 ? sdk::HexDigitValue(static_cast<unsigned char>(c)) : -1; }

}  // namespace

std::shared_ptr<sdk::Color> colorWithRedGreenBlue(sdk::CGFloat red, sdk::CGFloat green, sdk::CGFloat blue) {
  return sdk::Color::colorWithRedGreenBlueAlpha(red, green, blue, 1);
}

std::shared_ptr<sdk::Color> colorWithRGB(uint32_t rgb, sdk::CGFloat alpha) { return PackedRGBColor(rgb, alpha); }

std::shared_ptr<sdk::Color> colorWithARGB(uint32_t argb) { return PackedARGBColor(argb); }

std::string hexString(const sdk::Color& color) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02lx%02lx%02lx%02lx", ChannelByte(color.alpha()), ChannelByte(color.red()),
                ChannelByte(color.green()), ChannelByte(color.blue()));
  return text;
}

std::shared_ptr<sdk::Color> colorFromHexString(std::string_view text) {
  if (!sdk::IsUtf8(text)) return nullptr;
  // The length rule counts UTF-16 units, as the text's length does on the platform.
  std::u32string chars;
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t c = 0;
    sdk::ReadUtf8CodePoint(text, &i, &c);
    chars.push_back(c);
    units += c > 0xFFFF ? 2 : 1;
    if (units > 9) return nullptr;
  }
  if ((units != 7 && units != 9) || chars[0] != '#') return nullptr;

  size_t i = 1;
  while (i < chars.size() && IsSkippedSpace(chars[i])) ++i;
  if (i + 1 < chars.size() && chars[i] == '0' && (chars[i + 1] == 'x' || chars[i + 1] == 'X') && i + 2 < chars.size() &&
      HexDigit(chars[i + 2]) >= 0)
    i += 2;
  // At most eight digits fit in the text, so the value always fits in 32 bits.
  uint32_t value = 0;
  size_t digits = 0;
  for (; i < chars.size() && HexDigit(chars[i]) >= 0; ++i, ++digits) value = value << 4 | HexDigit(chars[i]);
  if (digits == 0 || i != chars.size()) return nullptr;
  return units == 7 ? colorWithRGB(value) : colorWithARGB(value);
}

std::shared_ptr<sdk::Color> ColorFromRGB(uint32_t rgb) { return colorWithRGB(rgb); }

std::shared_ptr<sdk::Color> ColorFromARGB(uint32_t argb) { return colorWithARGB(argb); }

std::shared_ptr<sdk::Color> WhiteColorWithAlpha(double alpha) {
  return sdk::Color::colorWithWhiteAlpha(1, static_cast<float>(alpha));
}

std::shared_ptr<sdk::Color> BlackColorWithAlpha(double alpha) {
  return sdk::Color::colorWithWhiteAlpha(0, static_cast<float>(alpha));
}

}  // namespace zarvo
