// Colours of the interface (UIColor): red, green, blue and alpha in device RGB, each 0-1,
// straight alpha, or a pattern: an image repeated from the origin of what it fills, at the
// image's scale. Immutable; shared by the views and layers that show them.
//
// Any thread may read a colour.
#pragma once

#include <memory>

#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/geometry.h"

namespace sdk {

class Image;

class Color {
 public:
  // Components are limited to 0-1 (NaN reads as 0).
  static std::shared_ptr<Color> colorWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
  static std::shared_ptr<Color> colorWithWhiteAlpha(CGFloat white, CGFloat alpha);
  // Hue, saturation and brightness in 0-1 (hue 1 is red again).
  static std::shared_ptr<Color> colorWithHueSaturationBrightnessAlpha(CGFloat hue, CGFloat saturation,
                                                                      CGFloat brightness, CGFloat alpha);
  static std::shared_ptr<Color> blackColor();
  static std::shared_ptr<Color> whiteColor();
  static std::shared_ptr<Color> clearColor();
  static std::shared_ptr<Color> grayColor();       // 0.5 white
  static std::shared_ptr<Color> lightGrayColor();  // 2/3 white
  static std::shared_ptr<Color> darkGrayColor();   // 1/3 white
  static std::shared_ptr<Color> redColor();
  static std::shared_ptr<Color> greenColor();
  static std::shared_ptr<Color> blueColor();
  // The image repeated; null without an image. Its components read as opaque black.
  static std::shared_ptr<Color> colorWithPatternImage(std::shared_ptr<Image> image);

  Color(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);

  // The same colour (or pattern) with another alpha.
  std::shared_ptr<Color> colorWithAlphaComponent(CGFloat alpha) const;

  CGFloat red() const { return rgba_[0]; }
  CGFloat green() const { return rgba_[1]; }
  CGFloat blue() const { return rgba_[2]; }
  CGFloat alpha() const { return rgba_[3]; }
  const CGFloat* components() const { return rgba_; }
  // The image of a pattern colour; null for a plain one.
  const std::shared_ptr<Image>& patternImage() const { return pattern_; }
  // A new Core Graphics colour of the same components (a pattern's are opaque black); the
  // caller releases it.
  CGColorRef createCGColor() const;

  // Plain colours by their components; patterns by the same image and alpha.
  bool isEqual(const Color& other) const;

 private:
  CGFloat rgba_[4];
  std::shared_ptr<Image> pattern_;
};

}  // namespace sdk
