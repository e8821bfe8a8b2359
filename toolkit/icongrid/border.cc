#include "toolkit/icongrid/border.h"

#include <algorithm>

#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/graphics_context.h"
#include "toolkit/categories/screen_zarvo.h"

Border::Border(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color)
    : sdk::View(frame), color_(std::move(color)), width_(ScreenZarvo::pixel()) {
  setUserInteractionEnabled(false);
}

void Border::setColor(std::shared_ptr<sdk::Color> color) {
  color_ = std::move(color);
  setNeedsDisplay();
}

void Border::setWidth(sdk::CGFloat width) {
  width_ = width;
  setNeedsDisplay();
}

void Border::drawRect(const sdk::CGRect&) {
  // A clear colour would draw nothing; it is skipped as cheaply as no width.
  if (width_ <= 0 || !color_ || color_->alpha() <= 0) return;
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  if (!context) return;
  // A stroke centred on the bounds' edges: half of it lies outside and is clipped, so the
  // inner half is four bands along the edges.
  const sdk::CGSize size = bounds().size;
  const sdk::CGFloat band = std::min({width_ / 2, size.width / 2, size.height / 2});
  sdk::CGColorRef cg = color_->createCGColor();
  sdk::CGContextSetFillColorWithColor(context, cg);
  sdk::CGContextFillRect(context, sdk::CGRectMake(0, 0, size.width, band));
  sdk::CGContextFillRect(context, sdk::CGRectMake(0, size.height - band, size.width, band));
  sdk::CGContextFillRect(context, sdk::CGRectMake(0, band, band, size.height - 2 * band));
  sdk::CGContextFillRect(context, sdk::CGRectMake(size.width - band, band, band, size.height - 2 * band));
  sdk::CGColorRelease(cg);
}
