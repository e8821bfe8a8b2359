// BitmapSurface: the surface that really draws one news tile, into a bitmap of premultiplied
// ARGB pixels (32-bit native words, alpha first), and yields it as an image. It measures and
// matches fonts as the measuring surface that made it does, over the same font cache.
//
// Coordinates are the bitmap's pixels, origin at the top left, y down, for shapes, text and
// images alike; images appear upright. Shapes and text with a coordinate or size that is not
// finite draw nothing.
//
// Fitted text that does not fit is cut: the last line that fits is laid out again narrower
// by the width of "…", without hyphenation, and everything after what fits there (and the
// white space before it) becomes "…".
//
// Images come from data URLs ("data:image/png;base64,...") or from files inside the image
// folders the measuring surface was given; PNG, else JPEG; larger than kMaxImagePixels they
// are not decoded. An image that cannot be read draws nothing and still takes its height.
//
// Made on the main thread, drawn on by one thread at a time (the render queue).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "news/render/news_measure_surface.h"
#include "sdk/graphics/cg_context.h"

// The layout manager delegate that refuses hyphenation inside a range of characters.
class NoHyphenation {
 public:
  explicit NoHyphenation(sdk::CFRange range) : range_(range) {}
  // False for an index inside the range, true outside it.
  bool shouldBreakLineByHyphenatingBeforeCharacterAtIndex(int64_t index) const {
    return index < range_.location || index >= range_.location + range_.length;
  }

 private:
  sdk::CFRange range_;
};

// Text fitted into a rectangle's size: the layout to draw (one container when everything
// fitted, else two: the lines above the last one that fits, then that last line cut with an
// ellipsis) and the height it takes.
struct NewsFittedText {
  std::unique_ptr<sdk::LayoutManager> layout;
  bool cut = false;
  sdk::CGFloat height = 0;
};
NewsFittedText NewsFitText(const sdk::AttributedText& text, sdk::CGSize size);

class BitmapSurface : public MeasureSurface {
 public:
  static constexpr uint64_t kMaxImagePixels = 4096 * 4096;

  BitmapSurface(sdk::CGSize size, float dpi, std::shared_ptr<FontCache> fontCache,
                std::vector<std::string> imageRoots = {});
  ~BitmapSurface() override;

  void createContext() override;
  // The pixels drawn so far; the caller releases the image. Null without a context.
  sdk::CGImage* newImage() override;
  // The picture of a source, or null (the caller releases it).
  sdk::CGImage* newImage(std::string_view source);

  void push() override;
  void pop() override;
  void setColor(uint32_t argb) override;
  void fillRect(sdk::CGRect rect) override;
  void drawRect(sdk::CGRect rect, sdk::CGFloat thickness) override;
  void drawLineFrom(sdk::CGPoint from, sdk::CGPoint to, sdk::CGFloat thickness) override;
  sdk::CGFloat drawText(std::string_view text, int alignment, sdk::CGPoint atPoint, sdk::CGFloat width) override;
  sdk::CGFloat drawTextFit(std::string_view text, int alignment, sdk::CGRect inRect) override;
  sdk::CGFloat drawImage(std::string_view source, sdk::CGPoint atPoint, sdk::CGFloat width,
                         sdk::CGSize imageSize) override;

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  sdk::CGContextRef context() const { return context_; }

 private:
  // The rectangle in the context's space (y up from the bottom row).
  sdk::CGRect toContext(sdk::CGRect rect) const;
  // Draws the containers of a layout one under the other from `origin` in the text colour.
  void drawLayout(const sdk::LayoutManager& layout, sdk::CGPoint origin);

  uint32_t width_;
  uint32_t height_;
  sdk::CGContextRef context_ = nullptr;
  int stack_ = 0;
  std::vector<std::string> imageRoots_;
};
