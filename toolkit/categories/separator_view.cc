/*
 * Fills a band as tall as the line width against the bottom of the view's bounds. The setters only
 * store their value and ask for a redraw, so colour and width are read when the view next draws.
 */
#include "toolkit/categories/separator_view.h"

#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/graphics_context.h"

namespace zarvo {

SeparatorView::SeparatorView(const sdk::CGRect& frame) : SeparatorView(frame, sdk::Color::blackColor()) {}

SeparatorView::SeparatorView(const sdk::CGRect& frame, std::shared_ptr<sdk::Color> color)
    : sdk::View(frame), color_(std::move(color)) {}

void SeparatorView::setColor(std::shared_ptr<sdk::Color> color) {
  color_ = std::move(color);
  setNeedsDisplay();
}

void SeparatorView::setLineWidth(sdk::CGFloat width) {
  lineWidth_ = width;
  setNeedsDisplay();
}

void SeparatorView::drawRect(const sdk::CGRect&) {
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  if (!context || !color_) return;
  // A line of width w stroked along y = H - w/2 with flat ends covers exactly this band.
  const sdk::CGSize size = bounds().size;
  // Drawing owns the reference it creates here and gives it back once the band is filled.
  sdk::CGColorRef cg = color_->createCGColor();
  sdk::CGContextSetFillColorWithColor(context, cg);
  // In a view 6 high, a width of 2 starts the band at y = 4.
  sdk::CGContextFillRect(context, sdk::CGRectMake(0, size.height - lineWidth_, size.width, lineWidth_));
  sdk::CGColorRelease(cg);
}

}  // namespace zarvo
