// LayoutManager: text laid out in containers (NSLayoutManager with NSTextStorage and
// NSTextContainer, made and laid out at once; the views' plain text is sdk/uikit/text_layout.h):
// an attributed text broken into lines that fill one container after the other.
//
// The text is UTF-16 with runs of attributes: a font and a paragraph style each. Paragraphs
// end at U+000A and U+2029 and take their style from their first character. Lines break at
// the line-break opportunities of the platform's tokenizer (CFStringTokenizer), and a word
// that is wider than a whole line at any character. A paragraph with a hyphenation factor
// above 0 hyphenates (patterns of sdk/text/hyphenation.h) the word after a line that would
// fill less than that fraction of the line's width, at the last point where the part and a
// hyphen still fit, unless the veto refuses the index (the layout manager delegate's
// shouldBreakLineByHyphenatingBeforeCharacterAtIndex).
//
// A line is as high as the largest ascent, descent and leading of its fonts, times the
// paragraph's line-height multiple when one is set; the first line of a paragraph starts
// after the first-line head indent. Alignment: left, right, centred, or natural (left in a
// left-to-right paragraph, right in a right-to-left one); a paragraph's direction is its
// style's, else that of its first strong character. Each line is shaped in that direction
// (CTLine: bidirectional order, fallback fonts).
//
// An empty text has no lines, and a break at the end of a text starts no empty line.
//
// Containers are filled in order, from their top: a line goes where it fits below the lines
// before it, else to the top of the next container; text left when no container has room is
// not laid out. Coordinates are each container's own, y down from its top.
//
// A layout is made once and read afterwards; it may be read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/graphics/geometry.h"
#include "sdk/text/ct_line.h"

namespace sdk {

enum NSTextAlignment : int {
  NSTextAlignmentLeft = 0,
  NSTextAlignmentCenter = 1,
  NSTextAlignmentRight = 2,
  NSTextAlignmentNatural = 4,
};

struct ParagraphStyle {
  NSTextAlignment alignment = NSTextAlignmentNatural;
  CGFloat lineHeightMultiple = 0;  // 0: the natural height
  CGFloat firstLineHeadIndent = 0;
  float hyphenationFactor = 0;  // 0: no hyphenation
  CTWritingDirection baseWritingDirection = kCTWritingDirectionNatural;
};

// Attributes of text[location, location + length).
struct TextAttributeRun {
  int64_t location = 0;
  int64_t length = 0;
  std::shared_ptr<CTFont> font;
  std::shared_ptr<const ParagraphStyle> paragraphStyle;  // null: the default style
};

// Text with runs in order; where no run covers a character, the run before it holds (the
// first run before the first one). A text without a font lays nothing out.
struct AttributedText {
  std::u16string text;
  std::vector<TextAttributeRun> runs;
};

struct LineFragment {
  size_t container = 0;
  CGRect rect;      // the whole width of the container, the line's height
  CGRect usedRect;  // from the line's start to its end, indent and alignment applied
  CFRange characterRange;  // the characters of the line with trailing white space and its break
  CFRange glyphRange;      // the line's glyphs, counted from the first line's
  CGFloat baseline = 0;    // y of the baseline in the container
  bool hyphenated = false;
  std::shared_ptr<const CTLine> line;  // null for an empty line
};

class LayoutManager {
 public:
  // Answers false where the line must not break with a hyphen before that index.
  using HyphenationVeto = std::function<bool(int64_t index)>;

  // Lays the text out at once. Containers with a width or height that is not above 0 (or
  // not finite) take no line; a height of CGFLOAT_MAX is unlimited. `locale` chooses the
  // hyphenation patterns and line-breaking rules.
  LayoutManager(const AttributedText& text, std::vector<CGSize> containers, HyphenationVeto veto = {},
             const std::string& locale = "en_US");

  const std::vector<LineFragment>& lineFragments() const { return lines_; }
  const std::vector<CGSize>& containers() const { return containers_; }
  // The characters and glyphs laid out in a container (location 0, length 0 when none).
  CFRange characterRangeForContainer(size_t container) const;
  CFRange glyphRangeForContainer(size_t container) const;
  // The union of the used rectangles of a container's lines (its line rectangles' height).
  CGRect usedRectForContainer(size_t container) const;
  // The characters laid out in all containers, from the start of the text.
  int64_t laidOutCharacters() const { return laidOut_; }
  int64_t length() const { return int64_t(text_.size()); }
  const std::u16string& text() const { return text_; }

  // Draws a container's lines into the bitmap with the container's top-left corner at
  // `origin` (bitmap pixels, y down).
  void drawContainer(size_t container, const GrayBitmap& bitmap, CGPoint origin) const;

 private:
  struct Paragraph;
  // The span of one of the ranges of a container's lines.
  CFRange rangeForContainer(size_t container, CFRange LineFragment::*range) const;
  void layParagraph(const AttributedText& text, int64_t start, int64_t end, size_t* container, CGFloat* y,
                    const HyphenationVeto& veto, const std::string& locale, bool* full);

  std::u16string text_;
  std::vector<CGSize> containers_;
  std::vector<LineFragment> lines_;
  int64_t laidOut_ = 0;
  size_t glyphs_ = 0;
};

}  // namespace sdk
