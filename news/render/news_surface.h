// Surface: what a tile program measures and draws on. This base class draws nothing and
// measures every text as 0 high; the measuring surface adds fonts and text measurement, the
// bitmap surface really draws into a tile image. Tile programs reach a surface only through
// the bridge of news_surface_bridge.h.
//
// Coordinates are the surface's units (bitmap pixels on a bitmap surface), origin at the top
// left, y growing downwards. Colours are ARGB with alpha in the top byte. Alignment codes: 0
// natural, 1 opposite the writing direction, 2 centred. Font options: bit 0 is italic.
//
// One surface is used by one thread at a time.
#pragma once

#include <stdint.h>

#include <memory>
#include <string_view>

#include "sdk/graphics/geometry.h"

namespace sdk {
struct CGImage;
}

class Surface {
 public:
  explicit Surface(float dpi) : dpi_(dpi) {}
  virtual ~Surface() = default;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // A new drawing surface of the size that shares what this one has loaded (null here).
  virtual std::shared_ptr<Surface> bitmap(sdk::CGSize size);
  virtual void createContext() {}
  // The finished picture, released by the caller with CGImageRelease (null here).
  virtual sdk::CGImage* newImage();

  // Save and restore the text attributes (and, when drawing, the graphics state); a pop with
  // nothing saved does nothing.
  virtual void push() {}
  virtual void pop() {}
  virtual void setColor(uint32_t /*argb*/) {}
  // family: a comma-separated list of family names tried in order.
  virtual void setFont(std::string_view family, float size, unsigned weight, unsigned options);
  virtual void setLineheight(float /*height*/) {}

  virtual void fillRect(sdk::CGRect /*rect*/) {}
  virtual void drawRect(sdk::CGRect rect, sdk::CGFloat thickness);
  virtual void drawLineFrom(sdk::CGPoint from, sdk::CGPoint to, sdk::CGFloat thickness);
  // Draw text wrapped at width from point; answers the height it takes (here: measureText).
  virtual sdk::CGFloat drawText(std::string_view text, int alignment, sdk::CGPoint atPoint, sdk::CGFloat width);
  // Draw what fits of text in rect, cut with an ellipsis; answers the height it takes (here:
  // measureTextFit of the rectangle's size).
  virtual sdk::CGFloat drawTextFit(std::string_view text, int alignment, sdk::CGRect inRect);
  virtual sdk::CGFloat measureText(std::string_view text, int alignment, sdk::CGFloat width);
  virtual sdk::CGFloat measureTextFit(std::string_view text, int alignment, sdk::CGSize size);
  // Draws the image read from source (a data URL or a file path; empty for none) at width and
  // answers the height it occupies: 0 when imageSize has no area, imageSize's height when the
  // widths are equal, else width x image height / image width. A source that cannot be read
  // still occupies its height.
  virtual sdk::CGFloat drawImage(std::string_view source, sdk::CGPoint atPoint, sdk::CGFloat width,
                                 sdk::CGSize imageSize);

  // The current font's size in points (0 without a font).
  virtual float fontsize() { return 0; }
  float dpi() const { return dpi_; }

 private:
  float dpi_;
};
