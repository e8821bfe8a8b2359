/*
 * Lays out a label's styled runs as lines, then measures or draws them. Lay is the common path: it
 * flattens the runs to UTF-16, settles the scale, breaks paragraphs with Wrap, shapes the pieces
 * with Shape, cuts the last line if needed and places the result. Measuring, layoutInRect and
 * drawRect all go through it, so they agree for equal rectangles. The setters just store a value
 * and ask for a redraw; no layout is kept between calls. Kerning is not part of the shaped lines,
 * so each step that measures or places glyphs adds it itself.
 */
#include "sdk/uikit/label.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/graphics/cairo_on_demand.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/text/ct_line.h"
#include "sdk/text/string_tokenizer.h"
#include "sdk/uikit/graphics_context.h"

namespace sdk {
namespace {

constexpr char16_t kEllipsis = u'\u2026';

// The label's text as UTF-16 with, per unit, the run it comes from.
struct Flat {
  std::u16string text;
  // As long as `text`, and indexed in parallel with it.
  std::vector<uint32_t> run;
};

Flat Flatten(const std::vector<TextRun>& runs) {
  Flat flat;
  for (size_t i = 0; i < runs.size(); i++) {
    std::u16string part = base::UTF8ToUTF16(runs[i].text);
    flat.text += part;
    // Counts UTF-16 units, not bytes: runs "ab" and "c" give the text "abc" and the indices 0, 0,
    // 1.
    flat.run.insert(flat.run.end(), part.size(), uint32_t(i));
  }
  return flat;
}

// The run of the unit at the index, the last unit's past the end; 0 for no text.
uint32_t RunAt(const Flat& flat, size_t index) {
  return flat.run.empty() ? 0 : flat.run[std::min(index, flat.run.size() - 1)];
}

// Spaces that may hang at a line's end: Wrap leaves them out when it tests a width, and Lay drops
// them before "…".
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\u00A0' || c == u'\u3000'; }

// What lays the text out: the label's looks at one scale.
struct Style {
  // Borrowed: the vector must outlive the style and whatever holds it.
  const std::vector<TextRun>* runs;
  std::shared_ptr<Font> font;  // the label's, scaled
  CGFloat scale;

  // `font` carries the scale already, so a run without a font of its own takes it as it is; a
  // run's own font is still unscaled and is copied at the scaled size.
  std::shared_ptr<CTFont> fontOf(uint32_t run) const {
    const std::shared_ptr<Font>& f = (*runs)[run].font;
    if (!f) return font->ctFont();
    return f->ctFont()->copyWithSize(f->pointSize() * scale);
  }
  CGFloat kernOf(uint32_t run) const { return (*runs)[run].kern * scale; }
};

// A stretch [start, end) of the flat text shaped as one line, "…" appended when asked.
struct Shaped {
  std::unique_ptr<CTLine> line;
  std::u16string text;
  std::vector<uint32_t> run;  // per unit of `text`
  // The shaped advance plus the kerning of each unit, the last one's included.
  CGFloat width = 0;
};

Shaped Shape(const Flat& flat, size_t start, size_t end, bool ellipsis, const Style& style) {
  Shaped s;
  s.text = flat.text.substr(start, end - start);
  s.run.assign(flat.run.begin() + long(start), flat.run.begin() + long(end));
  if (ellipsis) {
    s.text += kEllipsis;
    // The ellipsis belongs to the last unit kept, or to the one at `start` when none is, and so
    // takes that run's font, kerning and colour.
    s.run.push_back(RunAt(flat, end > start ? end - 1 : start));
  }
  CTTextAttributes attributes;
  attributes.font = style.font->ctFont();
  std::vector<CTFontRange> ranges;
  // Gathers neighbouring units of one run into a font range: indices 0, 0, 1 give [0, 2) and [2,
  // 3). A run without its own font gets no range and is shaped in the label's font set above.
  for (size_t i = 0; i < s.text.size();) {
    size_t j = i;
    while (j < s.text.size() && s.run[j] == s.run[i]) j++;
    if ((*style.runs)[s.run[i]].font) ranges.push_back({int64_t(i), int64_t(j - i), style.fontOf(s.run[i])});
    i = j;
  }
  s.line = CTLine::create(s.text, attributes, ranges);
  if (s.line) s.width = s.line->typographicBounds(nullptr, nullptr, nullptr);
  // The shaped line knows nothing of kerning, so it is added to the width here and to the glyph
  // positions in DrawLines.
  for (size_t i = 0; i < s.text.size(); i++) s.width += style.kernOf(s.run[i]);
  return s;
}

// The advance of each unit of a paragraph (a cluster's at its first unit), kerning
// included.
std::vector<CGFloat> Advances(const Flat& flat, size_t start, size_t end, const Style& style) {
  std::vector<CGFloat> advances(end - start, 0);
  // The paragraph is shaped whole, so letters have the advances they take among their neighbours.
  // A piece of it shaped alone may come out a little different, which is why Lay measures its cut
  // line again.
  Shaped whole = Shape(flat, start, end, false, style);
  if (!whole.line) return advances;
  for (const CTRun& run : whole.line->glyphRuns()) {
    for (size_t g = 0; g < run.glyphCount(); g++) {
      int64_t index = run.stringIndices()[g];
      // Several glyphs may come from one unit, so their advances add up.
      if (index >= 0 && size_t(index) < advances.size()) advances[size_t(index)] += run.advances()[g].width;
    }
  }
  for (size_t i = start; i < end; i++) advances[i - start] += style.kernOf(flat.run[i]);
  return advances;
}

struct Piece {
  // Half-open, in units of the flat text; the newline that ends a paragraph belongs to no piece.
  size_t start, end;
};

// Breaks one paragraph [start, end) into lines of at most `width` (unbounded when 0 or
// less): at the last opportunity that fits, or between characters where none does.
std::vector<Piece> Wrap(const Flat& flat, size_t start, size_t end, CGFloat width, bool byCharacter,
                        const Style& style) {
  std::vector<Piece> lines;
  // An empty paragraph still gives one empty line, so "a\n\nb" takes up three.
  if (start == end) return {{start, end}};
  std::vector<CGFloat> advances = Advances(flat, start, end, style);
  // The width of [a, b) without its trailing spaces, so that a space at a break does not push the
  // word before it to the next line.
  auto span = [&](size_t a, size_t b) {
    while (b > a && IsSpace(flat.text[b - 1])) b--;
    CGFloat w = 0;
    for (size_t i = a; i < b; i++) w += advances[i - start];
    return w;
  };
  std::vector<size_t> breaks;
  if (!byCharacter) {
    if (auto tokenizer =
            CFStringTokenizer::create(flat.text.substr(start, end - start), kCFStringTokenizerUnitLineBreak)) {
      while (tokenizer->advanceToNextToken() != kCFStringTokenizerTokenNone) {
        TextRange r = tokenizer->currentTokenRange();
        // Token ranges count from the paragraph's start, the breaks from the start of the flat
        // text.
        breaks.push_back(start + size_t(r.location + r.length));
      }
    }
  }
  // Breaks between characters, when asked for or when the tokenizer gave none. A position before a
  // low surrogate is passed over, so these breaks do not split a pair.
  if (breaks.empty() || byCharacter)
    for (size_t i = start + 1; i <= end; i++)
      if (i == end || !(flat.text[i] >= 0xDC00 && flat.text[i] <= 0xDFFF)) breaks.push_back(i);
  size_t at = start;
  while (at < end) {
    size_t best = 0;
    // The breaks ascend, so the search can stop at the first one too wide: with width 100 and
    // spans of 40, 80 and 110, the second is taken. Zero can stand for "none", as a usable break
    // lies beyond `at`.
    for (size_t b : breaks) {
      if (b <= at) continue;
      if (width > 0 && span(at, b) > width) break;
      best = b;
    }
    if (best == 0) {
      // Nothing fits: as many characters as do, at least one.
      best = at + 1;
      while (best < end && span(at, best + 1) <= width) best++;
    }
    // The next line starts exactly where this one ends, so spaces at the break stay with the line
    // before it.
    lines.push_back({at, best});
    at = best;
  }
  return lines;
}

struct PlacedLine {
  Shaped shaped;
  CGFloat x, baseline;
};

// Draws the glyphs of the lines in one colour each (the run's, else `color`), through
// coverage drawn at the device's pixel size.
void DrawLines(const std::vector<PlacedLine>& lines, const Style& style, const std::vector<TextRun>& runs,
               const std::shared_ptr<Color>& color, bool runColors, CGSize offset, const CGRect& area) {
  CGContextRef context = GraphicsGetCurrentContext();
  cairo_t* cr = CGContextGetCairo(context);
  if (!cr) return;
  // Device pixels per user unit; written as a negated test so that NaN leaves too.
  double s = CairoUserSpaceScale(cr);
  if (!(s > 0)) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Without rotation, skew or flipping the bitmap can lie exactly on the device's pixel grid.
  // Otherwise it is kept in user space multiplied by `s` and turned by the matrix when painted.
  bool aligned = m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0;
  // The coverage bitmap covers the area grown by a line's overhang, in device pixels, as
  // far as it can show: a long line's label may be far wider than a bitmap may be, and
  // only its part within the clip is drawn.
  CGFloat grow = style.font->pointSize();
  double x0 = area.origin.x - grow + offset.width, y0 = area.origin.y - grow + offset.height;
  double x1 = x0 + area.size.width + 2 * grow, y1 = y0 + area.size.height + 2 * grow;
  double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  x0 = std::max(x0, cx0);
  y0 = std::max(y0, cy0);
  x1 = std::min(x1, cx1);
  y1 = std::min(y1, cy1);
  if (!(x1 > x0) || !(y1 > y0)) return;
  double dx0 = x0, dy0 = y0, dx1 = x1, dy1 = y1;
  if (aligned) {
    cairo_user_to_device(cr, &dx0, &dy0);
    cairo_user_to_device(cr, &dx1, &dy1);
    // A whole-pixel origin lets the mask be painted without resampling. Edges at 10.4 and 50.2
    // give an origin of 10 and a width of ceil(40.2) = 41.
    dx0 = std::floor(dx0);
    dy0 = std::floor(dy0);
  } else {
    dx0 *= s;
    dy0 *= s;
    dx1 *= s;
    dy1 *= s;
  }
  int width = int(std::ceil(dx1 - dx0)), height = int(std::ceil(dy1 - dy0));
  if (width < 1 || height < 1 || width > 8192 || height > 8192) return;
  // From user space to the bitmap's own pixels. The offset is added here as well as to the area
  // above, so a shadow's glyphs and its bitmap move together.
  auto toPixels = [&](double x, double y) {
    x += offset.width;
    y += offset.height;
    if (aligned) {
      cairo_user_to_device(cr, &x, &y);
      return CGPoint{x - dx0, y - dy0};
    }
    return CGPoint{x * s - dx0, y * s - dy0};
  };
  // Two of the label's font sizes in device pixels: 17 points at a scale of 2 give 68.
  const double reach = 2 * grow * s;
  // One coverage layer per colour object. The keys are bare pointers, so `keep` holds the colours
  // alive until the layers have been painted.
  std::map<const Color*, cairo_surface_t*> layers;
  std::map<const Color*, std::shared_ptr<Color>> keep;
  for (const PlacedLine& line : lines) {
    if (!line.shaped.line) continue;
    // The kerning of the characters before each one moves it along the line.
    std::vector<CGFloat> kernBefore(line.shaped.run.size() + 1, 0);
    // Running sums: kerning of 2 on three units gives 0, 2, 4, 6, so the first glyph stays put and
    // the third moves by 4.
    for (size_t i = 0; i < line.shaped.run.size(); i++)
      kernBefore[i + 1] = kernBefore[i] + style.kernOf(line.shaped.run[i]);
    CGFloat runX = line.x;
    for (const CTRun& run : line.shaped.line->glyphRuns()) {
      // Glyphs are drawn from a font of the device size, so they are sharp instead of being scaled
      // up as pixels.
      std::shared_ptr<CTFont> big = run.font()->copyWithSize(run.font()->size() * s);
      for (size_t g = 0; g < run.glyphCount(); g++) {
        int64_t index = run.stringIndices()[g];
        if (line.shaped.run.empty()) break;
        // An index outside the line takes the first or last unit. The check above is needed
        // because the upper bound would be -1 for an empty line.
        size_t unit = size_t(std::clamp<int64_t>(index, 0, int64_t(line.shaped.run.size()) - 1));
        uint32_t r = line.shaped.run[unit];
        CGFloat kern = kernBefore[unit];
        const std::shared_ptr<Color>& c = runColors && runs[r].color ? runs[r].color : color;
        if (!c) continue;
        cairo_surface_t*& surface = layers[c.get()];
        keep[c.get()] = c;
        if (!surface) surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        // Each superscript step raises by a third of the label's font size, 6 for a size of 18; a
        // negative one lowers.
        CGFloat rise = runs[r].superscript * style.font->pointSize() / 3;
        // Glyph positions count from their run's start with y upwards, while the view's y goes
        // down, hence the subtractions.
        CGPoint at = toPixels(runX + run.positions()[g].x + kern, line.baseline - run.positions()[g].y - rise);
        // A glyph whose pen stands more than a font size outside the bitmap leaves no ink in it.
        if (at.x < -reach || at.x > width + reach) continue;
        // Cairo needs a flush before its pixels are written directly and mark_dirty afterwards, or
        // it may work from stale contents.
        cairo_surface_flush(surface);
        GrayBitmap bitmap{cairo_image_surface_get_data(surface), width, height,
                          size_t(cairo_image_surface_get_stride(surface))};
        CGGlyph glyph = run.glyphs()[g];
        big->drawGlyphs(&glyph, &at, 1, bitmap);
        cairo_surface_mark_dirty(surface);
      }
      // Without kerning, since kernBefore already counts from the start of the line.
      runX += run.width();
    }
  }
  cairo_save(cr);
  // The origin is in device pixels when aligned, so the matrix is dropped; otherwise 1 / s undoes
  // the scaling and leaves the rotation in place.
  if (aligned) {
    cairo_identity_matrix(cr);
  } else {
    cairo_scale(cr, 1 / s, 1 / s);
  }
  for (auto& [colorKey, surface] : layers) {
    const Color& c = *keep[colorKey];
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha());
    cairo_mask_surface(cr, surface, dx0, dy0);
    // The layers are owned by this function and released here; the early returns above come before
    // any is made.
    cairo_surface_destroy(surface);
  }
  cairo_restore(cr);
  CGContextFlush(context);
}

}  // namespace

Label::Label(const CGRect& frame) : View(frame), font_(Font::systemFontOfSize(17)), textColor_(Color::blackColor()) {
  setUserInteractionEnabled(false);
}

std::string Label::text() const {
  std::string joined;
  for (const TextRun& run : runs_) joined += run.text;
  return joined;
}

void Label::setText(const std::string& text) {
  runs_.clear();
  // A run with null font and colour follows the label's own. Empty text leaves no runs at all, and
  // drawRect then returns at once.
  if (!text.empty()) runs_.push_back({text, nullptr, nullptr, 0, 0});
  setNeedsDisplay();
}

void Label::setAttributedText(std::vector<TextRun> runs) {
  runs_ = std::move(runs);
  setNeedsDisplay();
}

void Label::setFont(std::shared_ptr<Font> font) {
  // Null keeps the present font, as the layout uses it without a check.
  if (font) font_ = std::move(font);
  setNeedsDisplay();
}

void Label::setTextColor(std::shared_ptr<Color> color) {
  textColor_ = color ? std::move(color) : Color::blackColor();
  setNeedsDisplay();
}

void Label::setHighlightedTextColor(std::shared_ptr<Color> color) {
  highlightedTextColor_ = std::move(color);
  setNeedsDisplay();
}

void Label::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

void Label::setNumberOfLines(int64_t lines) {
  // Zero, and so any negative number, means as many lines as the height allows.
  numberOfLines_ = std::max<int64_t>(lines, 0);
  setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode mode) {
  lineBreakMode_ = mode;
  setNeedsDisplay();
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
  adjustsFontSizeToFitWidth_ = adjusts;
  setNeedsDisplay();
}

void Label::setMinimumScaleFactor(CGFloat factor) {
  // NaN is replaced first because clamp would let it through.
  minimumScaleFactor_ = std::clamp<CGFloat>(std::isnan(factor) ? 0 : factor, 0, 1);
  setNeedsDisplay();
}

void Label::setShadowColor(std::shared_ptr<Color> color) {
  shadowColor_ = std::move(color);
  setNeedsDisplay();
}

void Label::setShadowOffset(CGSize offset) {
  shadowOffset_ = offset;
  setNeedsDisplay();
}

namespace {

// What is told to callers and what is drawn, line for line in the same coordinates. The style
// points into the runs given to Lay, so this must not outlive them.
struct Laid {
  LabelLayout layout;
  std::vector<PlacedLine> lines;
  Style style;
};

Laid Lay(const Label& label, const std::vector<TextRun>& runs, const CGRect& rect) {
  Laid laid;
  Flat flat = Flatten(runs);
  CGFloat width = rect.size.width;
  Style style{&runs, label.font(), 1};
  // A single line shrinks towards the minimum scale before it is cut.
  if (label.adjustsFontSizeToFitWidth() && label.numberOfLines() == 1 && width > 0 && !flat.text.empty()) {
    // For a natural width of 200 in a room of 150 the scale is 0.75. In a room of 80 with a
    // minimum of 0.5 it stops at 0.5, and the line, still 100 wide, is left to the truncation
    // below.
    CGFloat natural = Shape(flat, 0, flat.text.size(), false, style).width;
    if (natural > width) {
      style.scale = std::max(label.minimumScaleFactor(), width / natural);
      style.font = label.font()->fontWithSize(label.font()->pointSize() * style.scale);
    }
  }
  laid.style = style;
  laid.layout.fontScale = style.scale;
  CGFloat lineHeight = style.font->lineHeight();
  CGFloat ascender = style.font->ascender();
  // The tallest font among the runs sets the height and ascender for all lines, so they stay
  // evenly spaced.
  for (const TextRun& run : runs) {
    if (!run.font) continue;
    lineHeight = std::max(lineHeight, run.font->lineHeight() * style.scale);
    ascender = std::max(ascender, run.font->ascender() * style.scale);
  }
  size_t maxLines = SIZE_MAX;
  // With no set number, a height of 50 holds two lines of 20, and at least one is kept. The small
  // addition stops an exact fit from being rounded down by floating-point error.
  if (label.numberOfLines() > 0)
    maxLines = size_t(label.numberOfLines());
  else if (rect.size.height > 0)
    maxLines = std::max<size_t>(1, size_t(std::floor(rect.size.height / lineHeight + 1e-6)));
  LineBreakMode mode = label.lineBreakMode();
  // With room for a single line nothing is wrapped; a paragraph stays whole and is cut to width
  // further down.
  bool wraps = maxLines > 1;
  std::vector<Piece> pieces;
  // The `<=` lets a text that ends in a newline have its last, empty line: "a\n" gives [0, 1) and
  // [2, 2).
  for (size_t start = 0; start <= flat.text.size();) {
    size_t end = flat.text.find(u'\n', start);
    if (end == std::u16string::npos) end = flat.text.size();
    std::vector<Piece> lines = wraps ? Wrap(flat, start, end, width, mode == LineBreakMode::CharWrapping, style)
                                     : std::vector<Piece>{{start, end}};
    pieces.insert(pieces.end(), lines.begin(), lines.end());
    if (end == flat.text.size()) break;
    start = end + 1;
  }
  // The loop gives one empty piece even for no text; dropping it makes the block's height zero.
  if (flat.text.empty()) pieces.clear();
  bool more = pieces.size() > maxLines;
  if (more) pieces.resize(maxLines);
  bool truncates = mode == LineBreakMode::TruncatingTail || mode == LineBreakMode::TruncatingHead ||
                   mode == LineBreakMode::TruncatingMiddle;
  for (size_t i = 0; i < pieces.size(); i++) {
    Piece p = pieces[i];
    bool last = i + 1 == pieces.size();
    Shaped shaped = Shape(flat, p.start, p.end, false, style);
    if (last && truncates && width > 0 && (more || shaped.width > width)) {
      // The rest of the text does not fit: as much of it as leaves room for "…".
      size_t paragraphEnd = flat.text.find(u'\n', p.start);
      if (paragraphEnd == std::u16string::npos) paragraphEnd = flat.text.size();
      paragraphEnd = std::max(paragraphEnd, p.end);
      std::vector<CGFloat> advances = Advances(flat, p.start, paragraphEnd, style);
      // An estimate in the font of the line's first unit. Shape gives "…" the last kept unit's
      // run, and the loop below makes up for a difference.
      CGFloat ellipsis = Shape(Flat{std::u16string(1, kEllipsis), {RunAt(flat, p.start)}}, 0, 1, false, style).width;
      size_t end = p.start;
      CGFloat used = 0;
      // With width 100, an ellipsis of 10 and advances of 30, three units fit exactly: 60 + 30 +
      // 10.
      while (end < paragraphEnd && used + advances[end - p.start] + ellipsis <= width)
        used += advances[end++ - p.start];
      while (end > p.start && IsSpace(flat.text[end - 1])) end--;
      shaped = Shape(flat, p.start, end, true, style);
      // Letters change shape when their neighbours go (joined scripts): cut further
      // while the shaped line is still too wide.
      while (shaped.width > width && end > p.start) {
        // At worst nothing but "…" is left, even where that alone is too wide.
        end--;
        while (end > p.start && IsSpace(flat.text[end - 1])) end--;
        shaped = Shape(flat, p.start, end, true, style);
      }
      laid.layout.truncated = true;
    }
    // Placed later, since centring the block needs the final number of lines.
    laid.lines.push_back({std::move(shaped), 0, 0});
  }
  CGFloat blockHeight = lineHeight * CGFloat(laid.lines.size());
  // Centred in height: a block of 30 in a rectangle of 20 starts 5 above it. Without a height it
  // starts at the origin.
  CGFloat top = rect.origin.y + (rect.size.height > 0 ? (rect.size.height - blockHeight) / 2 : 0);
  CGFloat widest = 0;
  for (size_t i = 0; i < laid.lines.size(); i++) {
    PlacedLine& line = laid.lines[i];
    CGFloat w = line.shaped.width;
    widest = std::max(widest, w);
    // Negative for a line wider than the rectangle, which then overhangs both sides when centred
    // and the left when right-aligned. Without a width, all alignments start at the left.
    CGFloat room = width > 0 ? width - w : 0;
    CGFloat x = rect.origin.x;
    if (label.textAlignment() == TextAlignment::Center) x += room / 2;
    if (label.textAlignment() == TextAlignment::Right) x += room;
    line.x = x;
    // With top 10, line height 20 and ascender 15, the baselines lie at 25 and 45.
    line.baseline = top + lineHeight * CGFloat(i) + ascender;
    laid.layout.lines.push_back({base::UTF16ToUTF8(line.shaped.text), line.x, line.baseline, w});
  }
  laid.layout.size = {widest, blockHeight};
  return laid;
}

}  // namespace

LabelLayout Label::layoutInRect(const CGRect& rect) const { return Lay(*this, runs_, rect).layout; }

CGSize Label::sizeThatFits(CGSize size) const {
  // A single line is never wrapped, so its size is its whole text's whatever the width:
  // sizeToFit gives back the room a narrowed label no longer shows.
  CGFloat width = numberOfLines_ == 1 || !(size.width > 0) ? 0 : size.width;
  // A width of 0 turns off wrapping, shrinking and cutting; a height of 0 lifts the limit that the
  // rectangle would set on the lines.
  CGSize s = Lay(*this, runs_, CGRectMake(0, 0, width, size.height > 0 ? size.height : 0)).layout.size;
  // Rounded up, so that a label given this size is not a fraction too small for its own text.
  return {std::ceil(s.width), std::ceil(s.height)};
}

void Label::drawRect(const CGRect& rect) {
  if (runs_.empty()) return;
  Laid laid = Lay(*this, runs_, rect);
  // Without a highlighted colour a highlighted label keeps its normal colours.
  bool highlight = highlighted_ && highlightedTextColor_;
  const std::shared_ptr<Color>& color = highlight ? highlightedTextColor_ : textColor_;
  // Drawn first to lie beneath the text, in the one shadow colour whatever colours the runs have.
  if (shadowColor_) DrawLines(laid.lines, laid.style, runs_, shadowColor_, false, shadowOffset_, rect);
  // While highlighted, one colour covers all runs; otherwise a run's own colour comes before the
  // label's.
  DrawLines(laid.lines, laid.style, runs_, color, !highlight, CGSizeZero, rect);
}

}  // namespace sdk
