/*
 * Makes colours whose components all pass through one limiter in the constructor, so the grey, hue
 * and named factories need no range check of the result. Grey and hue inputs are turned into red,
 * green and blue first. A pattern is an opaque black colour with an image attached afterwards, so
 * code that derives one colour from another has to carry the image over itself.
 */
#include "sdk/uikit/color.h"

#include <algorithm>
#include <cmath>

#include "sdk/uikit/image.h"

namespace sdk {
namespace {

// std::clamp would let NaN through, since comparisons with NaN are false, so NaN is caught first.
CGFloat Limit(CGFloat v) { return std::isnan(v) ? 0 : std::clamp<CGFloat>(v, 0, 1); }

}  // namespace

Color::Color(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
    : rgba_{Limit(red), Limit(green), Limit(blue), Limit(alpha)} {}

std::shared_ptr<Color> Color::colorWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  return std::make_shared<Color>(red, green, blue, alpha);
}

std::shared_ptr<Color> Color::colorWithWhiteAlpha(CGFloat white, CGFloat alpha) {
  return std::make_shared<Color>(white, white, white, alpha);
}

std::shared_ptr<Color> Color::colorWithHueSaturationBrightnessAlpha(CGFloat hue, CGFloat saturation, CGFloat brightness,
                                                                    CGFloat alpha) {
  CGFloat h = Limit(hue) * 6, s = Limit(saturation), v = Limit(brightness);
  // Hue 1 gives h = 6, which the default case would turn into (v, p, v), a magenta; back at 0 it
  // is red.
  if (h >= 6) h = 0;
  int sector = int(h);
  CGFloat f = h - sector;
  // p is the lowest component; q falls and t rises across a sector. Hue 0.25 at full saturation
  // and brightness: h = 1.5, sector 1, f = 0.5, q = 0.5, giving (0.5, 1, 0).
  CGFloat p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  switch (sector) {
    case 0: return colorWithRedGreenBlueAlpha(v, t, p, alpha);
    case 1: return colorWithRedGreenBlueAlpha(q, v, p, alpha);
    case 2: return colorWithRedGreenBlueAlpha(p, v, t, alpha);
    case 3: return colorWithRedGreenBlueAlpha(p, q, v, alpha);
    case 4: return colorWithRedGreenBlueAlpha(t, p, v, alpha);
    default: return colorWithRedGreenBlueAlpha(v, p, q, alpha);
  }
}

std::shared_ptr<Color> Color::blackColor() { return colorWithWhiteAlpha(0, 1); }
std::shared_ptr<Color> Color::whiteColor() { return colorWithWhiteAlpha(1, 1); }
std::shared_ptr<Color> Color::clearColor() { return colorWithWhiteAlpha(0, 0); }
std::shared_ptr<Color> Color::grayColor() { return colorWithWhiteAlpha(0.5, 1); }
std::shared_ptr<Color> Color::lightGrayColor() { return colorWithWhiteAlpha(2.0 / 3, 1); }
std::shared_ptr<Color> Color::darkGrayColor() { return colorWithWhiteAlpha(1.0 / 3, 1); }
std::shared_ptr<Color> Color::redColor() { return colorWithRedGreenBlueAlpha(1, 0, 0, 1); }
std::shared_ptr<Color> Color::greenColor() { return colorWithRedGreenBlueAlpha(0, 1, 0, 1); }
std::shared_ptr<Color> Color::blueColor() { return colorWithRedGreenBlueAlpha(0, 0, 1, 1); }

std::shared_ptr<Color> Color::colorWithPatternImage(std::shared_ptr<Image> image) {
  if (!image) return nullptr;
  auto color = std::make_shared<Color>(0, 0, 0, 1);
  color->pattern_ = std::move(image);
  return color;
}

std::shared_ptr<Color> Color::colorWithAlphaComponent(CGFloat alpha) const {
  auto color = colorWithRedGreenBlueAlpha(rgba_[0], rgba_[1], rgba_[2], alpha);
  color->pattern_ = pattern_;
  return color;
}

CGColorRef Color::createCGColor() const {
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGColorRef color = CGColorCreate(space, rgba_);
  // CGColorSpaceCreateDeviceRGB hands over a reference, so it is released here or a call would
  // leak it.
  CGColorSpaceRelease(space);
  return color;
}

bool Color::isEqual(const Color& other) const {
  // Images compare by pointer: two with the same pixels make unequal patterns. Components must
  // match exactly.
  return pattern_ == other.pattern_ && std::equal(rgba_, rgba_ + 4, other.rgba_);
}

}  // namespace sdk
