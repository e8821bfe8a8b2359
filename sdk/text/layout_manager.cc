/*
 * Breaks attributed text into positioned lines in one pass, run by the constructor; the queries
 * then read the result. Each paragraph is first shaped whole to learn its characters' advances and
 * where lines may break. Line ends are found by adding up those advances, and each chosen line is
 * shaped again for its glyphs and real metrics. The container index, the y within it and a flag
 * that ends the layout pass from paragraph to paragraph. Finished lines collect in text order, and
 * the queries filter them by container.
 */
#include "sdk/text/layout_manager.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sdk/foundation/icu_on_demand.h"
#include "sdk/text/hyphenation.h"
#include "sdk/text/string_tokenizer.h"

namespace sdk {
namespace {

// Lines a hair over the room left still fit: heights are sums of scaled font metrics.
constexpr CGFloat kSlack = 1e-6;

bool IsBreak(char16_t c) { return c == u'\n' || c == 0x2029; }

// A carriage return counts as space, so the one in a CR LF pair is neither measured nor drawn at a
// line's end.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000 || c == 0x00A0 || c == u'\r'; }

bool IsLetter(char16_t c) {
  // Setting bit 0x20 folds ASCII capitals onto small letters: 'A' (0x41) becomes 'a' (0x61).
  if (c < 0x80) return (c | 0x20) >= u'a' && (c | 0x20) <= u'z';
  if (c >= 0xD800 && c < 0xE000) return false;
  const int8_t type = u_charType(c);
  // Combining marks count, so a word spelled with separate accents reaches the hyphenator in one
  // piece.
  return (type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER) || type == U_NON_SPACING_MARK;
}

bool IsSurrogateTrail(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// An explicit direction wins; otherwise the first strong character decides, and text with none
// (digits, punctuation, empty) is left-to-right.
bool RightToLeftParagraph(std::u16string_view text, CTWritingDirection direction) {
  if (direction != kCTWritingDirectionNatural) return direction == kCTWritingDirectionRightToLeft;
  for (size_t i = 0; i < text.size(); i++) {
    UChar32 c = text[i];
    // Joins a surrogate pair so that ICU sees the real character: D83A DD00 becomes U+1E900, a
    // right-to-left letter. A lone surrogate is looked up as it is.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && IsSurrogateTrail(text[i + 1]))
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    switch (u_charDirection(c)) {
      case U_LEFT_TO_RIGHT: return false;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC: return true;
      default: break;
    }
  }
  return false;
}

// NaN, infinite and negative values become 0. CGFLOAT_MAX is finite and passes through.
CGFloat Finite(CGFloat v) { return std::isfinite(v) && v > 0 ? v : 0; }

CGRect Union(CGRect a, CGRect b) {
  const CGFloat left = std::min(a.origin.x, b.origin.x), top = std::min(a.origin.y, b.origin.y);
  const CGFloat right = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
  const CGFloat bottom = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
  return {{left, top}, {right - left, bottom - top}};
}

}  // namespace

// What one paragraph's lines are made from.
struct LayoutManager::Paragraph {
  // Borrowed from the constructor's caller; a Paragraph lives only while layParagraph runs.
  const AttributedText* text;
  int64_t start;  // absolute index of the paragraph's first character
  std::u16string_view chars;
  std::shared_ptr<CTFont> font;
  ParagraphStyle style;
  bool rightToLeft;
  // A glyph's advance is booked on the character it maps to: several glyphs of one character add
  // up, and a character without a glyph of its own holds 0.
  std::vector<CGFloat> advances;  // per character
  // Relative to the paragraph and ascending, as the binary search in breakLine needs; in a
  // paragraph with characters the last one is its length.
  std::vector<int64_t> breaks;    // ends of the pieces between break opportunities

  // The width of [from, to) with the white space at its end left out.
  CGFloat width(int64_t from, int64_t to) const {
    while (to > from && IsSpace(chars[to - 1])) to--;
    CGFloat w = 0;
    for (int64_t i = from; i < to; i++) w += advances[i];
    return w;
  }

  // Font ranges of [from, to) relative to from, for the characters drawn in another font.
  std::vector<CTFontRange> fontRanges(int64_t from, int64_t to) const {
    std::vector<CTFontRange> ranges;
    for (const TextAttributeRun& run : text->runs) {
      // Clips the run to the piece in absolute indices. With start 10, from 4, to 9 and a run at
      // 12 of length 5, a is 14 and b is 17, which gives the range {0, 3}.
      int64_t a = std::max(run.location, start + from), b = std::min(run.location + run.length, start + to);
      if (a >= b || !run.font || run.font == font) continue;
      ranges.push_back({a - start - from, b - a, run.font});
    }
    return ranges;
  }

  // Where a line from `from` ends in `room`, and whether it ends with a hyphen.
  int64_t breakLine(int64_t from, CGFloat room, const HyphenationVeto& veto, const Hyphenator* hyphenator,
                    bool* hyphenated) const {
    *hyphenated = false;
    const int64_t length = int64_t(chars.size());
    // Stays -1 while not even the first piece fits.
    int64_t fits = -1;
    // The first break strictly after `from`, so a line that starts inside a piece, after a hyphen,
    // measures just the rest of it.
    auto next = std::upper_bound(breaks.begin(), breaks.end(), from);
    for (; next != breaks.end(); ++next) {
      if (width(from, *next) > room + kSlack) break;
      fits = *next;
    }
    // If the loop ran out of breaks, the rest of the paragraph fits and needs no hyphen.
    // Otherwise, with a factor of 0.9 and room 100, a line filled to 80 tries to hyphenate and one
    // filled to 95 does not.
    const bool tryHyphen = style.hyphenationFactor > 0 && hyphenator && next != breaks.end() &&
                           (fits < 0 || width(from, fits) < style.hyphenationFactor * room);
    if (tryHyphen) {
      const int64_t wordStart = fits < 0 ? from : fits;
      // The word ends at the first non-letter. If it starts with one, it is empty and yields no
      // points.
      int64_t wordEnd = wordStart;
      while (wordEnd < length && IsLetter(chars[wordEnd])) wordEnd++;
      const CGGlyph hyphenGlyph = font->glyphForCharacter(u'-');
      const CGFloat hyphen = font->getAdvancesForGlyphs(&hyphenGlyph, nullptr, 1);
      std::vector<size_t> points = hyphenator->hyphenationPoints(chars.substr(wordStart, wordEnd - wordStart));
      // Goes from the last point to the first, so the first that fits puts the most on the line.
      // The veto is asked with an index into the whole text.
      for (auto p = points.rbegin(); p != points.rend(); ++p) {
        const int64_t at = wordStart + int64_t(*p);
        if (at <= from || (veto && !veto(start + at))) continue;
        if (width(from, at) + hyphen <= room + kSlack) {
          *hyphenated = true;
          return at;
        }
      }
    }
    if (fits > from) return fits;
    // Not even the first piece fits: as many characters as fit, at least one.
    int64_t end = from + 1;
    // The first character is taken even when wider than the room, so each call moves forward and
    // the caller's loop ends. With advances 6, 6, 6 and room 13 two characters are taken. Trailing
    // surrogates are taken whatever their width, to keep pairs whole.
    CGFloat w = advances[from];
    while (end < length && (IsSurrogateTrail(chars[end]) || w + advances[end] <= room + kSlack)) w += advances[end++];
    if (end < length && IsSurrogateTrail(chars[end])) end++;
    return std::min(end, length);
  }
};

LayoutManager::LayoutManager(const AttributedText& text, std::vector<CGSize> containers, HyphenationVeto veto,
                       const std::string& locale)
    : text_(text.text), containers_(std::move(containers)) {
  // A size cleaned to 0 makes layParagraph pass the container over.
  for (CGSize& size : containers_) {
    size.width = Finite(size.width);
    size.height = Finite(size.height);
  }
  size_t container = 0;
  CGFloat y = 0;
  bool full = false;
  int64_t start = 0;
  const int64_t length = int64_t(text_.size());
  // An empty text has no line, not even an empty one.
  while (!full && start < length) {
    // "ab\n\ncd" gives the paragraphs [0, 2), [3, 3) and [4, 6); the empty one still gets a line.
    int64_t end = start;
    while (end < length && !IsBreak(text_[end])) end++;
    layParagraph(text, start, end, &container, &y, veto, locale, &full);
    if (full) break;
    // Counts the break as laid out too; the last paragraph may have none, hence the minimum.
    laidOut_ = std::min(end + 1, length);
    start = end + 1;  // a final break starts no empty paragraph
  }
}

// Appends the paragraph's lines to lines_, moving container and y on as it goes. When it sets
// full, the lines already placed stay and the constructor stops.
void LayoutManager::layParagraph(const AttributedText& text, int64_t start, int64_t end, size_t* container, CGFloat* y,
                              const HyphenationVeto& veto, const std::string& locale, bool* full) {
  Paragraph p;
  p.text = &text;
  p.start = start;
  p.chars = std::u16string_view(text_).substr(start, end - start);
  const TextAttributeRun* first = nullptr;
  for (const TextAttributeRun& run : text.runs) {
    // Ends on the last run that starts at or before the paragraph: with runs at 0, 5 and 9, a
    // paragraph at 6 takes the one at 5. If all start later, the first is used.
    if (!first || run.location <= start) first = &run;
    if (run.location > start) break;
  }
  if (!first || !first->font) {
    *full = true;
    return;
  }
  p.font = first->font;
  if (first->paragraphStyle) p.style = *first->paragraphStyle;
  p.rightToLeft = RightToLeftParagraph(p.chars, p.style.baseWritingDirection);
  const CTWritingDirection direction = p.rightToLeft ? kCTWritingDirectionRightToLeft : kCTWritingDirectionLeftToRight;
  const int64_t length = int64_t(p.chars.size());
  p.advances.assign(length, 0);
  CTTextAttributes attributes;
  attributes.font = p.font;
  // The resolved direction, not the natural one, is passed on, so a line that begins with a word
  // of the other direction keeps its paragraph's.
  attributes.baseWritingDirection = direction;
  if (length) {
    if (auto whole = CTLine::create(p.chars, attributes, p.fontRanges(0, length))) {
      for (const CTRun& run : whole->glyphRuns()) {
        for (size_t g = 0; g < run.glyphCount(); g++) {
          // Booking by string index matters because glyphs of right-to-left runs do not follow the
          // order of the characters.
          const int64_t index = run.stringIndices()[g];
          if (index >= 0 && index < length) p.advances[index] += run.advances()[g].width;
        }
      }
    }
    if (auto tokenizer = CFStringTokenizer::create(std::u16string(p.chars), kCFStringTokenizerUnitLineBreak, locale)) {
      while (tokenizer->advanceToNextToken() != kCFStringTokenizerTokenNone) {
        const TextRange range = tokenizer->currentTokenRange();
        p.breaks.push_back(int64_t(range.location + range.length));
      }
    }
    // Guarantees a final break at the end of the paragraph, even when no tokenizer could be made.
    if (p.breaks.empty() || p.breaks.back() != length) p.breaks.push_back(length);
  }
  const Hyphenator* hyphenator = p.style.hyphenationFactor > 0 ? Hyphenator::forLocale(locale) : nullptr;

  int64_t from = 0;
  bool firstLine = true;
  // The first pass runs even for an empty paragraph, which gets a line as high as its font.
  while (firstLine || from < length) {
    if (*container >= containers_.size()) {
      *full = true;
      return;
    }
    const CGSize box = containers_[*container];
    const CGFloat indent = firstLine ? Finite(p.style.firstLineHeadIndent) : 0;
    const CGFloat room = std::max<CGFloat>(0, box.width - indent);
    bool hyphenated = false;
    const int64_t lineEnd = length ? p.breakLine(from, room, veto, hyphenator, &hyphenated) : 0;
    int64_t drawnEnd = lineEnd;
    while (!hyphenated && drawnEnd > from && IsSpace(p.chars[drawnEnd - 1])) drawnEnd--;
    std::shared_ptr<const CTLine> line;
    // These font metrics stand for a line without glyphs; a shaped line replaces them with its
    // own.
    CGFloat ascent = p.font->ascent(), descent = p.font->descent(), leading = p.font->leading(), width = 0;
    if (drawnEnd > from) {
      std::u16string piece(p.chars.substr(from, drawnEnd - from));
      std::vector<CTFontRange> ranges = p.fontRanges(from, drawnEnd);
      if (hyphenated) {
        piece += u'-';
        // When the last font range reaches the end of the text, it is extended over the hyphen:
        // for "exam-" the range {2, 2} ends at 4, the size without the hyphen, and becomes {2, 3}.
        if (!ranges.empty() && ranges.back().location + ranges.back().length == int64_t(piece.size()) - 1)
          ranges.back().length++;
      }
      line = CTLine::create(piece, attributes, ranges);
      if (line) width = line->typographicBounds(&ascent, &descent, &leading);
    }
    CGFloat height = ascent + descent + leading;
    if (p.style.lineHeightMultiple > 0 && std::isfinite(p.style.lineHeightMultiple))
      height *= p.style.lineHeightMultiple;
    // Neither `from` nor `firstLine` has changed here, so the retry keeps the indent. A line too
    // high for all remaining containers uses them up and ends the layout.
    if (!(box.width > 0) || *y + height > box.height + kSlack) {
      // The next container, where the line is broken again at its width.
      ++*container;
      *y = 0;
      continue;
    }
    LineFragment fragment;
    fragment.container = *container;
    fragment.rect = {{0, *y}, {box.width, height}};
    // The indent is taken from the side where reading starts: the right one in a right-to-left
    // paragraph.
    CGFloat left = p.rightToLeft ? 0 : indent;
    CGFloat right = p.rightToLeft ? box.width - indent : box.width;
    NSTextAlignment alignment = p.style.alignment;
    if (alignment == NSTextAlignmentNatural) alignment = p.rightToLeft ? NSTextAlignmentRight : NSTextAlignmentLeft;
    CGFloat x = left;
    if (alignment == NSTextAlignmentRight) x = right - width;
    if (alignment == NSTextAlignmentCenter) x = left + (right - left - width) / 2;
    fragment.usedRect = {{x, *y}, {width, height}};
    // Runs to lineEnd, not drawnEnd, so that the ranges of successive lines leave no gap where
    // white space was dropped.
    fragment.characterRange = {start + from, lineEnd - from};
    const size_t glyphs = line ? line->glyphCount() : 0;
    fragment.glyphRange = {int64_t(glyphs_), int64_t(glyphs)};
    glyphs_ += glyphs;
    // Leading and the extra height of a multiple go above the text: ascent 12, descent 4 and a
    // multiple of 1.5 give height 24 and a baseline 20 below the line's top.
    fragment.baseline = *y + height - descent;
    fragment.hyphenated = hyphenated;
    fragment.line = std::move(line);
    lines_.push_back(std::move(fragment));
    *y += height;
    from = lineEnd;
    firstLine = false;
    // Updated after each line, so the count is right when the containers run out in mid-paragraph.
    laidOut_ = start + from;
  }
  // The paragraph's break belongs to its last line.
  if (end < int64_t(text_.size()) && !lines_.empty()) lines_.back().characterRange.length++;
}

CFRange LayoutManager::rangeForContainer(size_t container, CFRange LineFragment::*range) const {
  CFRange whole;
  bool any = false;
  for (const LineFragment& line : lines_) {
    if (line.container != container) continue;
    const CFRange& part = line.*range;
    if (!any) whole.location = part.location;
    // Relies on lines being in text order: {0, 5} followed by {5, 4} gives {0, 9}.
    whole.length = part.location + part.length - whole.location;
    any = true;
  }
  return whole;
}

CFRange LayoutManager::characterRangeForContainer(size_t container) const {
  return rangeForContainer(container, &LineFragment::characterRange);
}

CFRange LayoutManager::glyphRangeForContainer(size_t container) const {
  return rangeForContainer(container, &LineFragment::glyphRange);
}

CGRect LayoutManager::usedRectForContainer(size_t container) const {
  CGRect used{};
  bool any = false;
  for (const LineFragment& line : lines_) {
    if (line.container != container) continue;
    // The first line replaces the zero rectangle instead of joining it, which would pull the union
    // to the origin.
    used = any ? Union(used, line.usedRect) : line.usedRect;
    any = true;
  }
  return used;
}

void LayoutManager::drawContainer(size_t container, const GrayBitmap& bitmap, CGPoint origin) const {
  for (const LineFragment& line : lines_) {
    if (line.container != container || !line.line) continue;
    // The pen starts at the used rectangle's left edge, where indent and alignment are already
    // applied, and on the baseline.
    line.line->draw(bitmap, {origin.x + line.usedRect.origin.x, origin.y + line.baseline});
  }
}

}  // namespace sdk
