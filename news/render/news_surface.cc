/*
 * Gives the base surface's answers: nothing is painted, but the text and image calls still tell
 * how much height their content takes. Text drawing goes through the virtual measuring methods, so
 * a subclass that overrides only measurement also changes what drawing answers.
 */
#include "news/render/news_surface.h"

std::shared_ptr<Surface> Surface::bitmap(sdk::CGSize /*size*/) { return nullptr; }

sdk::CGImage* Surface::newImage() { return nullptr; }

void Surface::setFont(std::string_view /*family*/, float /*size*/, unsigned /*weight*/, unsigned /*options*/) {}

void Surface::drawRect(sdk::CGRect /*rect*/, sdk::CGFloat /*thickness*/) {}

void Surface::drawLineFrom(sdk::CGPoint /*from*/, sdk::CGPoint /*to*/, sdk::CGFloat /*thickness*/) {}

sdk::CGFloat Surface::drawText(std::string_view text, int alignment, sdk::CGPoint /*atPoint*/, sdk::CGFloat width) {
  return measureText(text, alignment, width);
}

sdk::CGFloat Surface::drawTextFit(std::string_view text, int alignment, sdk::CGRect inRect) {
  return measureTextFit(text, alignment, inRect.size);
}

sdk::CGFloat Surface::measureText(std::string_view /*text*/, int /*alignment*/, sdk::CGFloat /*width*/) { return 0; }

sdk::CGFloat Surface::measureTextFit(std::string_view /*text*/, int /*alignment*/, sdk::CGSize /*size*/) { return 0; }

sdk::CGFloat Surface::drawImage(std::string_view /*source*/, sdk::CGPoint /*atPoint*/, sdk::CGFloat width,
                                sdk::CGSize imageSize) {
  // The negated comparisons also catch a NaN side, for which > is false, so it answers 0 just as a
  // zero or negative side does.
  if (!(imageSize.width > 0) || !(imageSize.height > 0)) return 0;
  if (imageSize.width == width) return imageSize.height;
  // Width 50 with a 100 x 50 picture gives 50 * 50 / 100 = 25.
  return width * imageSize.height / imageSize.width;
}
