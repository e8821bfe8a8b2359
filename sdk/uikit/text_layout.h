// Plain text in one font laid out in lines, with where every UTF-16 position falls: what
// the text boxes (sdk/uikit/text_field.h, text_view.h) place their carets and measure
// their ranges with. The lines are the ones a label of the same font, width and
// alignment draws (sdk/uikit/label.h): wrapped at the line-break opportunities, a new
// line at every "\n".
//
// Immutable once made; main thread only, like the views that use it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/text/font.h"
#include "sdk/uikit/label.h"

namespace sdk {

class TextLayout {
 public:
  struct Line {
    size_t start = 0, end = 0;  // the units of the line, "\n" excluded
    CGFloat left = 0;           // where the line starts, after alignment
    CGFloat top = 0;
    // The offset from `left` of each position of the line (end - start + 1 of them).
    std::vector<CGFloat> x;
    CGFloat width() const { return x.empty() ? 0 : x.back(); }
  };

  // `width` 0 or less: no wrapping (and the alignment places lines in no width).
  TextLayout(const std::u16string& text, std::shared_ptr<Font> font, CGFloat width, TextAlignment alignment);

  const std::vector<Line>& lines() const { return lines_; }
  CGFloat lineHeight() const { return lineHeight_; }
  // The lines' extent; the height is at least one line's.
  CGSize size() const;

  // The line of the position: the first that holds it (a position at a wrap stands at
  // the start of the next line).
  size_t lineOf(size_t index) const;
  // A caret 2 points wide before the unit, as high as a line.
  CGRect caretRect(size_t index) const;
  // The part of [start, end) on the line of `start`.
  CGRect firstRect(size_t start, size_t end) const;
  // The position nearest the point: on the nearest line, the nearest caret place.
  size_t closestIndex(CGPoint point) const;

 private:
  std::vector<Line> lines_;
  CGFloat lineHeight_ = 0;
};

}  // namespace sdk
