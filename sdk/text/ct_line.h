// Lines of text laid out by the platform (CTLine, CTRun), over ICU's bidirectional
// algorithm and HarfBuzz shaping.
//
// A line is made from UTF-16 text and its attributes: the font, whether kerning and
// optional ligatures apply, the paragraph's base direction, and stretches of the text
// that use another font. It is split into glyph runs, in visual order (left to right
// on the screen): first into the directional runs of the Unicode bidirectional algorithm
// (embeddings, overrides U+202D/U+202E and isolates honoured), then within each one
// wherever the font changes (a character the font lacks is drawn with the fallback face
// of its Unicode block) or the script changes. Each run is shaped as one piece with the
// text around it as context.
//
// A run's glyphs are in visual order; each glyph carries the UTF-16 index of the first
// character of its cluster, so ligatures, marks and reordered syllables map back to whole
// characters. Its advances are the distances between successive glyph positions (marks
// offsets included), so showing the glyphs with these advances puts each glyph where the
// shaper placed it.
//
// Lines are immutable; making and reading them is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "sdk/text/ct_font.h"

namespace sdk {

enum CTWritingDirection : int8_t {
  kCTWritingDirectionNatural = -1,  // from the first strong character
  kCTWritingDirectionLeftToRight = 0,
  kCTWritingDirectionRightToLeft = 1,
};

struct CTTextAttributes {
  std::shared_ptr<CTFont> font;
  bool kerning = true;
  // False keeps only the ligatures and forms a script requires (Arabic joining, Indic
  // conjuncts), as a ligature setting of 0 does.
  bool ligatures = true;
  CTWritingDirection baseWritingDirection = kCTWritingDirectionNatural;
};

// UTF-16 units [location, location + length) drawn with another font.
struct CTFontRange {
  int64_t location = 0;
  int64_t length = 0;
  std::shared_ptr<CTFont> font;
};

struct CFRange {
  int64_t location = 0;
  int64_t length = 0;
  bool operator==(const CFRange&) const = default;
};

enum CTRunStatus : uint32_t {
  kCTRunStatusNoStatus = 0,
  kCTRunStatusRightToLeft = 1,
};

class CTRun {
 public:
  const std::shared_ptr<CTFont>& font() const { return *font_; }
  size_t glyphCount() const { return count_; }
  const CGGlyph* glyphs() const { return glyphs_; }
  const CGSize* advances() const { return advances_; }
  // Positions from the run's start on the baseline, y up.
  const CGPoint* positions() const { return positions_; }
  const int64_t* stringIndices() const { return indices_; }
  CFRange stringRange() const { return range_; }
  uint32_t status() const { return status_; }
  // The sum of the advances.
  CGFloat width() const { return width_; }

 private:
  friend class CTLine;
  // Room for `count` glyphs: their advances, positions, indices and ids in one block.
  void allocate(size_t count);

  // The font the line keeps for the run (its own, one of its ranges' or one that these
  // keep to fall back to): the run shares the line's hold instead of taking one more.
  const std::shared_ptr<CTFont>* font_ = nullptr;
  std::unique_ptr<std::byte[]> block_;
  size_t count_ = 0;
  CGSize* advances_ = nullptr;
  CGPoint* positions_ = nullptr;
  int64_t* indices_ = nullptr;
  CGGlyph* glyphs_ = nullptr;
  CFRange range_;
  uint32_t status_ = kCTRunStatusNoStatus;
  CGFloat width_ = 0;
};

class CTLine {
 public:
  // Null when the attributes have no font or the text cannot be laid out (ICU refused
  // it, or memory ran out). Font ranges outside the text are cut to it.
  static std::unique_ptr<CTLine> create(std::u16string_view text, const CTTextAttributes& attributes,
                                        const std::vector<CTFontRange>& fontRanges = {});

  const std::vector<CTRun>& glyphRuns() const { return runs_; }
  size_t glyphCount() const;
  // The width; the outs get the largest ascent, descent and leading of the line's fonts.
  CGFloat typographicBounds(CGFloat* ascent, CGFloat* descent, CGFloat* leading) const;
  // Draws every run with its positions, the line's origin on the baseline at `origin`
  // (bitmap pixels, y down).
  void draw(const GrayBitmap& bitmap, CGPoint origin) const;

 private:
  CTLine() = default;
  std::vector<CTRun> runs_;
  std::shared_ptr<CTFont> font_;
  std::vector<std::shared_ptr<CTFont>> rangeFonts_;  // those of the font ranges, in order
};

}  // namespace sdk
