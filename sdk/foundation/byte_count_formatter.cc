#include "sdk/foundation/byte_count_formatter.h"

#include <cmath>
#include <cstdio>

namespace sdk {

namespace {

struct Unit {
  const char* name;
  int decimals;  // the most digits written after the point
};

constexpr Unit kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};

// The value rounded to `decimals` places, trailing zeros and a bare point dropped.
std::string Trimmed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  return out;
}

}  // namespace

std::string ByteCountFormatter::stringFromByteCount(int64_t byteCount, ByteCountFormatterCountStyle countStyle) {
  if (byteCount == 0) return "Zero KB";
  const bool binary =
      countStyle == ByteCountFormatterCountStyle::Memory || countStyle == ByteCountFormatterCountStyle::Binary;
  const double base = binary ? 1024.0 : 1000.0;
  const std::string sign = byteCount < 0 ? "-" : "";
  // Negated in double: the most negative count has no positive int64_t.
  const double magnitude = std::fabs(static_cast<double>(byteCount));
  if (magnitude < base) {
    const int64_t whole = static_cast<int64_t>(magnitude);
    return sign + std::to_string(whole) + (whole == 1 ? " byte" : " bytes");
  }
  double value = magnitude / base;
  size_t unit = 0;
  const size_t last = sizeof kUnits / sizeof kUnits[0] - 1;
  while (unit < last) {
    const double scale = std::pow(10.0, kUnits[unit].decimals);
    if (std::round(value * scale) / scale < base) break;
    value /= base;
    ++unit;
  }
  return sign + Trimmed(value, kUnits[unit].decimals) + " " + kUnits[unit].name;
}

}  // namespace sdk
