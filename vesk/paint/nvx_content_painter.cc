/*
 * Paints stretches of a laid-out page from its packed node records into a graphics context.
 * NvxContentPainter_paintAreas collects the runs named by the areas' anchors, sorts and joins
 * them, sets the clip and hands them to PaintRun, which measures records with VarkRecord_findEnd
 * and passes decoded nodes to PaintNode. From there boxes, texts, form controls and images take
 * their own paths, with fonts, form state and pictures coming from callbacks of the
 * VarkRenderSource. The painter's selectionOpen and linkOpen, with their last rectangles, carry
 * over from one text to the next, so nodes have to be visited in document order.
 */
#include "vesk/paint/nvx_content_painter.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/image/nvx_image_info.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_text_layout.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/paint/nvx_content_layout.h"
#include "vesk/paint/nvx_scaling_context.h"

namespace {

// Fills of a box or an image are kept in a blocks-only paint when larger than this many
// square pixels: the quick fallback shows the page's large areas, not its detail.
constexpr int64_t kBlockMinArea = 4000;

// Default control fonts (Helvetica 12 points, plain and bold): controls of documents
// older than version 16 carry no font, and select lists always use these.
constexpr int32_t kControlFont = 0;
constexpr int32_t kControlFontBold = 1;

// Backgrounds chosen in PaintHighlights. The first pair serves find hits and also links in dark
// texts; the second pair serves links in light texts.
constexpr uint32_t kHitColour = 0xFFFFEE66u;
constexpr uint32_t kCurrentHitColour = 0xFF00EE66u;
constexpr uint32_t kDarkLinkColour = 0xFF001199u;
constexpr uint32_t kDarkFocusedLinkColour = 0xFF007F7Fu;
constexpr uint32_t kUnchosenOptionColour = 0xFF999999u;
// Texts whose colour is at most this (RGB) are dark and get light highlights.
constexpr uint32_t kDarkTextLimit = 0xC0C0C0u;

// A password's mask on the stack up to this many bytes.
constexpr int32_t kMaskStackBytes = 128;

// The first two are bits of a control's flags byte; kImageTiled is a bit of byte 17 in image
// records of versions 14 and 15.
constexpr uint8_t kFieldDefaultChecked = 0x02;
constexpr uint8_t kFieldMultiple = 0x04;
constexpr uint8_t kImageTiled = 0x10;
// These two are combined into the flags argument of the surface's getImage and do not occur in
// records.
constexpr int32_t kImageQuick = 0x01;
constexpr int32_t kImageWantsTiling = 0x02;

// Big-endian, at most 4 bytes: 01 02 gives 258. There is no bounds check here, so callers compare
// with the record's end first.
uint32_t Read(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
  return v;
}
// Shifting the three bytes to the top and back copies their sign bit down: FF FF FE becomes
// 0xFFFFFE00 and then -2.
int32_t ReadS24(const uint8_t* p) { return int32_t(Read(p, 3) << 8) >> 8; }

// Points into the record or the form state without owning or terminating the bytes, so it must not
// outlive them.
struct Text {
  const char* bytes;
  int32_t length;
};

// A u16-length text at p, when it lies before end.
bool ReadText(const uint8_t* p, const uint8_t* end, Text* out) {
  // Remaining bytes are compared by subtraction, so no pointer past the end is formed from an
  // untrusted length.
  if (end - p < 2) return false;
  int32_t n = int32_t(Read(p, 2));
  if (end - p - 2 < n) return false;
  *out = Text{reinterpret_cast<const char*>(p + 2), n};
  return true;
}

// ---- One node, read ----

struct Node {
  // Identifies the node to the surface's selection, highlight, form and image callbacks.
  int32_t position;  // in the document
  const uint8_t* p;
  // Set from VarkRecord_findEnd, so the record readers can check their fields against it without
  // knowing about the records that follow.
  const uint8_t* end;  // its last byte + 1
  uint8_t kind;
  VarkRect rect;  // in the target's layout coordinates
  uint32_t colour;
};

// A context that draws with its clip narrowed for the length of a scope.
class ClipScope {
 public:
  ClipScope(NvxGraphicsContext* context, int32_t x, int32_t y, int32_t width, int32_t height) : context_(context) {
    // The state is taken before narrowing, because the destructor puts back exactly what was saved
    // here. The context must outlive the scope.
    context->getState(context, &saved_);
    context->clipTo(context, x, y, width, height);
  }
  ~ClipScope() { context_->setState(context_, &saved_); }
  bool empty() const { return context_->clipWidth <= 0 || context_->clipHeight <= 0; }

 private:
  NvxGraphicsContext* context_;
  NvxGraphicsState saved_;
};

// Edges are half-open: with a clip from 0 to 100, a rectangle at x 100 does not touch it. Sums are
// made in 64 bits because node positions can lie near the ends of the int range.
bool Touches(const NvxGraphicsContext* c, const VarkRect& r) {
  return r.width > 0 && r.height > 0 && r.x < int64_t(c->clipX) + c->clipWidth && int64_t(r.x) + r.width > c->clipX &&
         r.y < int64_t(c->clipY) + c->clipHeight && int64_t(r.y) + r.height > c->clipY;
}

// ---- Text measuring and drawing ----

struct Font {
  // Null when the surface has no such font; callers test this before they measure or draw. The
  // line height is then 0.
  NvxFont* font;
  int32_t lineHeight;
};

Font LookUp(NvxContentPainter* s, int32_t id) {
  VarkRenderSource* surface = s->surface;
  auto* font = static_cast<NvxFont*>(surface->getFont ? surface->getFont(surface, id) : nullptr);
  int32_t lineHeight = 0;
  if (font) s->target->platformOps->fontMetrics(s->target, font, nullptr, nullptr, nullptr, &lineHeight);
  return Font{font, lineHeight};
}

// The length test also covers prefixes of no bytes, as OffsetX asks for at the start of a line.
int32_t Width(NvxContentPainter* s, const Font& f, const char* text, int32_t length) {
  if (length <= 0) return 0;
  return s->target->platformOps->stringWidth(s->target, f.font, text, length, 0);
}

void DrawString(NvxContentPainter* s, const Font& f, const char* text, int32_t length, int32_t x, int32_t y,
                uint32_t colour) {
  if (length > 0) s->target->drawText(s->target, text, length, 0, x, y, f.font, colour);
}

// Judged by the first character alone, and by callers for the whole text rather than per line, so
// the lines of one text share a direction.
bool StartsRightToLeft(NvxContentPainter* s, const char* text, int32_t length) {
  return length > 0 && NvxText_isRtlChar(s->target->platformOps, text);
}

// Calls visit(k, n, start, length) for the lines of a text (split at line feeds, at
// most `max` of them), from the last to the first; a carriage return before a line feed
// is not part of its line. Nothing is stored: tall texts have any number of lines.
template <typename Visit>
void ForEachLineBackward(const char* text, int32_t length, int32_t max, Visit visit) {
  // At least one line is visited, even for an empty text, which gives one visit of length 0.
  // PaintSelection needs that to draw a caret in an empty text.
  max = std::max(max, 1);
  int32_t count = 0, end = length;
  for (int32_t begin = 0;;) {
    const void* lf = std::memchr(text + begin, '\n', size_t(length - begin));
    end = lf ? int32_t(static_cast<const char*>(lf) - text) : length;
    // When the maximum is reached, `end` stays at that line's own line feed and the rest of the
    // text is left out: "a\nb\nc" with a maximum of 2 visits "b" and then "a".
    if (++count == max || !lf) break;
    begin = end + 1;
  }
  for (int32_t k = count - 1; k >= 0; k--) {
    // The start is found again by scanning back to the previous line feed, which is what makes
    // storing the line starts unnecessary.
    int32_t start = end;
    while (start > 0 && text[start - 1] != '\n') start--;
    int32_t n = end - start;
    // The carriage return is dropped just for lines that end at a line feed; one that ends the
    // whole text stays.
    if (end < length && n > 0 && text[end - 1] == '\r') n--;
    visit(k, count, start, n);
    // Steps over the line feed before this line. After the first line this is -1, but the loop has
    // ended by then.
    end = start - 1;
  }
}

// Rounds down but gives at least 1, so a node lower than its font still shows a line. A line
// height of 0 also gives 1 and avoids the division.
int32_t MaxLines(int32_t height, int32_t lineHeight) { return lineHeight > 0 ? std::max(1, height / lineHeight) : 1; }

// Lines share the node's height evenly instead of stepping by the font's line height: 3 lines in
// 50 units start at 0, 16 and 33. The product is made in 64 bits before dividing.
int32_t LineY(const VarkRect& r, int32_t k, int32_t n) { return r.y + int32_t(int64_t(k) * r.height / n); }

// Fills the space between a previous rectangle and the next one on its line: as tall as
// the taller of the two, when the two overlap vertically.
void FillGap(NvxGraphicsContext* c, const VarkRect& previous, const VarkRect& next, uint32_t colour) {
  // For a previous rectangle at x 10 with width 30 and a next one at x 45, the strip from 40 to 45
  // is filled. Rectangles that touch, overlap or run backwards leave nothing to fill.
  int64_t left = int64_t(previous.x) + previous.width;
  if (next.x <= left) return;
  if (previous.y >= int64_t(next.y) + next.height || next.y >= int64_t(previous.y) + previous.height) return;
  const VarkRect& tall = previous.height >= next.height ? previous : next;
  c->fillRect(c, int32_t(left), tall.y, int32_t(next.x - left), tall.height, colour);
}

// ---- Records ----

struct TextNode {
  int32_t fontId;
  // A space unless a 't' attribute sets it; 's' makes PaintText skip selection and highlights.
  uint8_t textKind;
  Text text;
};

// The fields common to node records take 15 bytes. From version 16 a two-byte font, an attribute
// count and the attributes follow; older records have a one-byte font. The text comes last in
// both, so the attributes must be walked to find it. False means the record is too short, and the
// node is not painted.
bool ReadTextNode(const Node& n, int32_t version, TextNode* out) {
  const uint8_t* q;
  out->textKind = ' ';
  if (version >= 16) {
    if (n.end - n.p < 18) return false;
    out->fontId = int32_t(Read(n.p + 15, 2));
    int32_t count = n.p[17];
    q = n.p + 18;
    for (int32_t i = 0; i < count; i++) {
      if (n.end - q < 3) return false;
      // The kind ('t') and 'c' attributes have fixed sizes; others give their length.
      int64_t size = q[0] == 't' ? 4 : q[0] == 'c' ? 5 : 3 + int64_t(Read(q + 1, 2));
      // Checked before q[3] is read and before q moves, so q stays within the record for the next
      // round.
      if (n.end - q < size) return false;
      if (q[0] == 't') out->textKind = q[3];
      q += size;
    }
  } else {
    if (n.end - n.p < 16) return false;
    out->fontId = n.p[15];
    q = n.p + 16;
  }
  return q <= n.end && ReadText(q, n.end, &out->text);
}

// The x of a byte offset in a line drawn from lineX with width lineWidth.
int32_t OffsetX(NvxContentPainter* s, const Font& f, const char* line, int32_t upTo, int32_t lineX, int32_t lineWidth,
                bool rtl) {
  // For right-to-left lines the prefix is measured from the right edge: with a line at x 10 of
  // width 50 and a prefix of 20, the offset lies at 40, and at 30 for left-to-right.
  int32_t w = Width(s, f, line, upTo);
  return rtl ? lineX + lineWidth - w : lineX + w;
}

// The x at which line k is drawn.
int32_t LineX(NvxContentPainter* s, const Font& f, const VarkRect& r, const char* line, int32_t length, int32_t lines,
              bool rtl) {
  // Right-to-left lines are aligned to the right edge just when the text has several; a single
  // line starts at the node's left edge, as left-to-right lines do.
  if (lines > 1 && rtl) return r.x + r.width - Width(s, f, line, length);
  return r.x;
}

// Draws the selection's background and the caret under a text, and keeps the painter's record of
// whether the selection runs on into the next text. It also has to run for texts outside the clip,
// with `visible` false: drawing is skipped, but the record stays right for the next visible text.
void PaintSelection(NvxContentPainter* s, const Node& n, const TextNode& t, const Font& f, bool visible) {
  VarkRenderSource* surface = s->surface;
  int32_t start = 0, end = 0, caret = -1;
  // A text that takes no part in the selection also ends the run, so a later selected text is not
  // joined across it.
  if (!surface->selectionQuery || !surface->selectionQuery(surface, n.position, t.text.length, &start, &end, &caret)) {
    s->selectionOpen = false;
    return;
  }
  NvxGraphicsContext* c = s->target;
  uint32_t colour = s->parameters->selectionColour;
  // An empty range means there is a caret at most, with no background.
  bool selected = start < end;
  if (visible) {
    bool rtl = StartsRightToLeft(s, t.text.bytes, t.text.length);
    ForEachLineBackward(t.text.bytes, t.text.length, MaxLines(n.rect.height, f.lineHeight),
                        [&](int32_t k, int32_t count, int32_t ls, int32_t length) {
                          const char* line = t.text.bytes + ls;
                          int32_t le = ls + length;
                          int32_t y = LineY(n.rect, k, count);
                          int32_t lineWidth = Width(s, f, line, length);
                          int32_t lineX = LineX(s, f, n.rect, line, length, count, rtl);
                          // The part of the selection inside this line. For a line at bytes 10 to
                          // 20 and a selection from 5 to 14, the background covers bytes 10 to 14.
                          int32_t a = std::max(start, ls), b = std::min(end, le);
                          if (selected && a < b) {
                            int32_t xa = OffsetX(s, f, line, a - ls, lineX, lineWidth, rtl);
                            int32_t xb = OffsetX(s, f, line, b - ls, lineX, lineWidth, rtl);
                            // In right-to-left lines xb lies left of xa, hence the minimum and the
                            // absolute difference.
                            c->fillRect(c, std::min(xa, xb), y, std::abs(xb - xa), f.lineHeight, colour);
                          }
                          // The caret belongs to the line that holds its offset (the end of a line before a
                          // line feed counts as that line's).
                          if (caret >= ls && caret <= le) {
                            // The caret is a one-unit stem with three-unit bars at top and bottom,
                            // in the text's own colour.
                            int32_t cx = OffsetX(s, f, line, caret - ls, lineX, lineWidth, rtl);
                            int32_t h = std::max(f.lineHeight, 1);
                            c->fillRect(c, cx - 1, y, 3, 1, n.colour);
                            c->fillRect(c, cx, y, 1, h, n.colour);
                            c->fillRect(c, cx - 1, y + h - 1, 3, 1, n.colour);
                            caret = -1;
                          }
                        });
  }
  if (!selected) {
    s->selectionOpen = false;
    return;
  }
  // The gap to the previous text is filled when the selection covered that text's end and this
  // text's start. This has to come before the two assignments below, which replace the previous
  // text's data with this one's.
  if (start == 0 && s->selectionOpen && visible) FillGap(c, s->lastSelection, n.rect, colour);
  // Reaching the end of this text counts as running on; the next text confirms it by being
  // selected from 0.
  s->selectionOpen = end >= t.text.length;
  s->lastSelection = n.rect;
}

void DrawTextLines(NvxContentPainter* s, const Node& n, const TextNode& t, const Font& f) {
  bool rtl = StartsRightToLeft(s, t.text.bytes, t.text.length);
  ForEachLineBackward(t.text.bytes, t.text.length, MaxLines(n.rect.height, f.lineHeight),
                      [&](int32_t k, int32_t count, int32_t start, int32_t length) {
                        const char* line = t.text.bytes + start;
                        int32_t x = LineX(s, f, n.rect, line, length, count, rtl);
                        DrawString(s, f, line, length, x, LineY(n.rect, k, count), n.colour);
                      });
}

// Links or find hits of a text node, as the surface hands them out. Returns whether the
// node's text was drawn here (find highlighting draws it under its hits).
bool PaintHighlights(NvxContentPainter* s, const Node& n, const TextNode& t, const Font& f) {
  VarkRenderSource* surface = s->surface;
  if (!surface->findHighlightBegin) return false;
  VarkRenderNodeBox* box = surface->findHighlightBegin(surface, n.position);
  if (!box) return false;
  NvxGraphicsContext* c = s->target;
  bool overlay = s->parameters->overlay;
  bool find = surface->findHighlighting != 0;
  bool drawn = false;
  // Find hits get an opaque background of their own, so the full text goes down first and the
  // hit's bytes are drawn again on top. For links the function returns false and PaintText draws
  // the text over the backgrounds afterwards.
  if (find && !overlay) {
    DrawTextLines(s, n, t, f);
    drawn = true;
  }
  // The mask removes the alpha byte, which would otherwise make opaque colours exceed the limit.
  bool dark = (n.colour & 0xFFFFFFu) <= kDarkTextLimit;
  VarkRenderSpan span;
  while (surface->findHighlightNext && surface->findHighlightNext(surface, &span)) {
    // Span rectangles are relative to the node, so they are moved by its position.
    VarkRect r{n.rect.x + span.rect.x, n.rect.y + span.rect.y, span.rect.width, span.rect.height};
    // Marks the current hit when finding and the focused link otherwise.
    bool current = span.kind != 0;
    uint32_t background, textColour;
    if (find) {
      background = current ? kCurrentHitColour : kHitColour;
      textColour = current ? 0xFFFFFFFFu : 0xFF000000u;
    } else {
      background =
          current ? (dark ? kCurrentHitColour : kDarkFocusedLinkColour) : (dark ? kHitColour : kDarkLinkColour);
      textColour = n.colour;
    }
    // linkOpen and lastLink may come from the text before this one, so a link that spans several
    // texts on a line gets an unbroken background.
    if (s->linkOpen) FillGap(c, s->lastLink, r, background);
    c->fillRect(c, r.x, r.y, r.width, r.height, background);
    // Start and length are cut to the text as this record holds it: start 8 and length 5 in a text
    // of 10 bytes leave 2.
    int32_t start = std::min<int32_t>(span.start, t.text.length);
    int32_t length = std::min<int32_t>(span.length, t.text.length - start);
    // An overlay pass does not draw the texts themselves, so link spans have to bring their own
    // text there. Otherwise PaintText would draw it a second time.
    if (find || overlay) DrawString(s, f, t.text.bytes + start, length, r.x, r.y, textColour);
    s->linkOpen = !span.last;
    s->lastLink = r;
  }
  // Done after the loop, since the spans are read while the box is held.
  if (surface->release) surface->release(box);
  return drawn;
}

// The order is selection, highlights, text, so the letters end up on top of their backgrounds.
// With `visible` false just the selection's carry-over is updated. In an overlay pass the plain
// text is left out, and what shows is the selection, the caret and the highlighted spans.
void PaintText(NvxContentPainter* s, const Node& n, bool visible) {
  const NvxPaintParameters* p = s->parameters;
  TextNode t;
  if (!ReadTextNode(n, s->surface->version, &t)) return;
  Font f = LookUp(s, t.fontId);
  if (!f.font) return;
  bool interactive = !p->noInteraction && t.textKind != 's';
  if (interactive) PaintSelection(s, n, t, f, visible);
  if (!visible) return;
  bool drawn = interactive && PaintHighlights(s, n, t, f);
  if (!p->overlay && !drawn) DrawTextLines(s, n, t, f);
}

// ---- Form controls ----

struct Field {
  uint8_t type;
  uint8_t flags;
  Text name;
  Text value;
  // Relative to the start of the node bytes, not to this record or the document; ForEachOption
  // passes it to getNodeBytes.
  int32_t options;  // node offset of a select's option list
  int32_t fontId;   // -1 before version 16
};

// Name and value vary in length, so what follows them is found by stepping over them. The layout
// must agree with the 'F' case of VarkRecord_findEnd, which counts the same 3 or 5 closing bytes.
bool ReadField(const Node& n, int32_t version, Field* out) {
  if (n.end - n.p < 17) return false;
  out->type = n.p[15];
  out->flags = n.p[16];
  const uint8_t* q = n.p + 17;
  if (!ReadText(q, n.end, &out->name)) return false;
  q += 2 + out->name.length;
  if (!ReadText(q, n.end, &out->value)) return false;
  q += 2 + out->value.length;
  if (n.end - q < 3) return false;
  out->options = int32_t(Read(q, 3));
  out->fontId = -1;
  if (version >= 16) {
    if (n.end - q < 5) return false;
    out->fontId = int32_t(Read(q + 3, 2));
  }
  return true;
}

Text WithoutTrailingZeros(Text t) {
  while (t.length > 0 && t.bytes[t.length - 1] == 0) t.length--;
  return t;
}

// The length test for 0 keeps memcmp away from empty texts, whose pointer may be unusable.
bool Equal(const Text& a, const Text& b) {
  return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes, b.bytes, size_t(a.length)) == 0);
}

// The control's value in the form state, when the surface has one for it.
bool StateValue(NvxContentPainter* s, const Node& n, const Field& f, int32_t which, Text* out) {
  VarkRenderSource* surface = s->surface;
  // On false, *out is untouched and the callers turn to the default in the record. On true, they
  // finish with the bytes before calling ReleaseStateValue. `which` numbers the values of a
  // control that has several, from 0.
  if (!surface->formValue) return false;
  int32_t length = 0;
  const char* value = surface->formValue(surface, n.position, f.name.bytes, f.name.length, which, &length);
  if (!value) return false;
  *out = Text{value, length};
  return true;
}

void ReleaseStateValue(NvxContentPainter* s) {
  if (s->surface->formNothing) s->surface->formNothing(s->surface);
}

// Centres vertically: a line of 14 in a control of 30 starts 8 down, and one taller than the
// control starts at its top. Horizontally the text starts at the left edge, or ends at the right
// edge when it is right-to-left.
void DrawCentred(NvxContentPainter* s, const Node& n, const Font& f, const char* text, int32_t length) {
  int32_t y = n.rect.y + std::max(0, (n.rect.height - f.lineHeight) / 2);
  int32_t x = n.rect.x;
  if (StartsRightToLeft(s, text, length)) x = n.rect.x + n.rect.width - Width(s, f, text, length);
  DrawString(s, f, text, length, x, y, n.colour);
}

// One wrapped line of a text area: the bytes from `begin` that fit `width`, broken after
// the last space that keeps the line within it, or cut where the line fits when a word
// is wider than the control. *next is where the following line begins.
int32_t WrapLine(NvxContentPainter* s, const Font& f, const Text& t, int32_t begin, int32_t width, int32_t* next) {
  const void* lf = std::memchr(t.bytes + begin, '\n', size_t(t.length - begin));
  int32_t end = lf ? int32_t(static_cast<const char*>(lf) - t.bytes) : t.length;
  int32_t used = 0;
  // `fit` is used as a count of bytes from `begin`. When it covers the rest of the line, no break
  // is needed and the line feed is stepped over.
  int32_t fit = NvxText_fitWidth(s->target, f.font, t.bytes + begin, end - begin, width, &used);
  if (fit >= end - begin) {
    *next = lf ? end + 1 : end;
    return end - begin;
  }
  // Starts at `fit` itself, because a space just behind the fitting bytes can be swallowed by the
  // break. In "hello world" with 7 bytes fitting, the space at 5 gives the line "hello" and the
  // next line starts at 6. A space at index 0 is no break, as it would give an empty line.
  for (int32_t i = fit; i > 0; i--) {
    if (t.bytes[begin + i] == ' ') {
      *next = begin + i + 1;
      return i;
    }
  }
  if (fit == 0) {  // not even one character fits: it gets a line of its own
    const char* cursor = t.bytes + begin;
    // Taking at least one byte, plus the UTF-8 continuation bytes after it, keeps the character
    // whole and moves the caller forward; with a length of 0 it would repeat the same position.
    fit = 1;
    while (fit < end - begin && (uint8_t(cursor[fit]) & 0xC0) == 0x80) fit++;
  }
  *next = begin + fit;
  return fit;
}

// Text areas wrap their value to their width and draw the lines that fit their height,
// from the last to the first as texts do. The lines are found first: a few on the stack,
// more in an allocation (when that fails the control is not drawn).
void PaintTextArea(NvxContentPainter* s, const Node& n, const Font& f, const Text& value) {
  int32_t max = MaxLines(n.rect.height, f.lineHeight);
  int32_t count = 0;
  // Run twice with different `take` functions, first to count and then to store. Both runs must
  // break the lines alike, because the array is sized from the first.
  auto wrap = [&](auto take) {
    for (int32_t at = 0, k = 0; k < max; k++) {
      int32_t next = value.length;
      // The start is at the value's end just when the value is empty, which gives a single line of
      // length 0. A line feed at the very end adds no further line.
      int32_t length = at < value.length ? WrapLine(s, f, value, at, n.rect.width, &next) : 0;
      take(k, at, length);
      if (next >= value.length) break;
      at = next;
    }
  };
  wrap([&](int32_t k, int32_t, int32_t) { count = k + 1; });
  constexpr int32_t kStackLines = 32;
  // Pairs of start and length. Up to 32 lines fit here; 33 need an allocation.
  int32_t stack[2 * kStackLines];
  int32_t* lines =
      count <= kStackLines ? stack : static_cast<int32_t*>(NvxMemory_alloc(sizeof(int32_t) * 2 * size_t(count)));
  if (!lines) return;
  wrap([&](int32_t k, int32_t start, int32_t length) {
    lines[2 * k] = start;
    lines[2 * k + 1] = length;
  });
  for (int32_t k = count - 1; k >= 0; k--) {
    int32_t start = lines[2 * k], length = lines[2 * k + 1];
    // WrapLine leaves the carriage return of a CR LF pair in the line, so it is cut here before
    // drawing.
    if (length > 0 && value.bytes[start + length - 1] == '\r') length--;
    DrawString(s, f, value.bytes + start, length, n.rect.x, LineY(n.rect, k, count), n.colour);
  }
  // The stack array must not reach the allocator's free.
  if (lines != stack) NvxMemory_free(lines);
}

// Builds a string with one mask character per character of the value and draws that in its place.
void PaintPassword(NvxContentPainter* s, const Node& n, const Font& f, const Text& value) {
  int32_t mask = s->surface->maskCharacter;
  // Values outside the Unicode range, and 0, fall back to an asterisk.
  if (mask <= 0 || mask >= 0x110000) mask = '*';
  // The mask as UTF-8, in one to four bytes. For example, 0x2022 takes the third branch and
  // becomes E2 80 A2.
  char encoded[4];
  int32_t size;
  if (mask < 0x80) {
    encoded[0] = char(mask);
    size = 1;
  } else if (mask < 0x800) {
    encoded[0] = char(0xC0 | mask >> 6);
    encoded[1] = char(0x80 | (mask & 0x3F));
    size = 2;
  } else if (mask < 0x10000) {
    encoded[0] = char(0xE0 | mask >> 12);
    encoded[1] = char(0x80 | (mask >> 6 & 0x3F));
    encoded[2] = char(0x80 | (mask & 0x3F));
    size = 3;
  } else {
    encoded[0] = char(0xF0 | mask >> 18);
    encoded[1] = char(0x80 | (mask >> 12 & 0x3F));
    encoded[2] = char(0x80 | (mask >> 6 & 0x3F));
    encoded[3] = char(0x80 | (mask & 0x3F));
    size = 4;
  }
  int32_t characters = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the three bytes
  // 61 C3 A9 count as 2 characters.
  for (int32_t i = 0; i < value.length; i++) characters += (uint8_t(value.bytes[i]) & 0xC0) != 0x80;
  int64_t bytes = int64_t(characters) * size;
  char stack[kMaskStackBytes];
  // The stack is used for fewer than 128 bytes: with a three-byte mask, 42 characters take 126 and
  // fit, while 43 take 129 and are allocated.
  char* masked = bytes < kMaskStackBytes ? stack : static_cast<char*>(NvxMemory_alloc(size_t(bytes)));
  if (!masked) return;
  for (int32_t i = 0; i < characters; i++) std::memcpy(masked + i * size, encoded, size_t(size));
  DrawCentred(s, n, f, masked, int32_t(bytes));
  if (masked != stack) NvxMemory_free(masked);
}

// Walks a select's option list: calls visit(value, label) per option until it answers
// false.
template <typename Visit>
void ForEachOption(NvxContentPainter* s, const Field& f, Visit visit) {
  VarkRenderSource* surface = s->surface;
  const uint8_t* p = surface->getNodeBytes ? surface->getNodeBytes(surface, f.options) : nullptr;
  const uint8_t* start = surface->getNodeBytes ? surface->getNodeBytes(surface, 0) : nullptr;
  // Nodes may have arrived only in part, so the three-byte count must lie within the received
  // bytes before it is read.
  if (!p || !start || f.options + 3 > surface->nodesReceived) return;
  // The bounds below hold because both pointers are taken as lying in one contiguous block of node
  // bytes.
  const uint8_t* end = start + surface->nodesReceived;
  int32_t count = int32_t(Read(p, 3));
  p += 3;
  for (int32_t i = 0; i < count; i++) {
    Text value, label;
    // A list cut off in the middle of an option ends the walk there; the options before it have
    // been visited.
    if (!ReadText(p, end, &value)) return;
    p += 2 + value.length;
    if (!ReadText(p, end, &label)) return;
    p += 2 + label.length;
    if (!visit(value, label)) return;
  }
}

// A single select shows the label of its chosen option, and a multiple one lists its options with
// the chosen ones in bold. Colours and positions come from the node, while the fonts are the fixed
// control fonts.
void PaintSelect(NvxContentPainter* s, const Node& n, const Field& f) {
  Font plain = LookUp(s, kControlFont);
  if (!plain.font) return;
  if (!(f.flags & kFieldMultiple)) {
    Text current;
    bool fromState = StateValue(s, n, f, 0, &current);
    if (!fromState) current = WithoutTrailingZeros(f.value);
    // With an empty current value nothing is drawn, not even an option whose value is empty.
    if (current.length > 0) {
      ForEachOption(s, f, [&](const Text& value, const Text& label) {
        // Answering true goes on to the next option; the first match is drawn and ends the walk.
        if (!Equal(value, current)) return true;
        DrawString(s, plain, label.bytes, label.length, n.rect.x, n.rect.y, n.colour);
        return false;
      });
    }
    // Comes after the walk, because `current` points at the state's bytes until then.
    if (fromState) ReleaseStateValue(s);
    return;
  }
  Font bold = LookUp(s, kControlFontBold);
  if (!bold.font) bold = plain;
  // The chosen values: the state's, or the default's zero-separated strings.
  int32_t which = 0;
  bool fromState = s->surface->formValue != nullptr;
  Text defaults = f.value;
  int32_t defaultAt = 0;
  // Hands out the chosen values one at a time. It captures fromState by reference, so clearing
  // that flag below switches it to the defaults.
  auto nextChosen = [&](Text* out) {
    if (fromState) {
      if (!StateValue(s, n, f, which, out)) return false;
      which++;
      return true;
    }
    if (defaultAt >= defaults.length) return false;
    // For the defaults "a", 0, "c", 0 the first call gives "a" and moves to 2, the second gives
    // "c" and moves to 4, and the third finds the end.
    const void* zero = std::memchr(defaults.bytes + defaultAt, 0, size_t(defaults.length - defaultAt));
    int32_t end = zero ? int32_t(static_cast<const char*>(zero) - defaults.bytes) : defaults.length;
    if (end == defaultAt) return false;  // the first empty value ends the list
    *out = Text{defaults.bytes + defaultAt, end - defaultAt};
    defaultAt = end + 1;
    return true;
  };
  // A state without a value for the control gives way to the defaults.
  Text chosen;
  bool have = nextChosen(&chosen);
  if (fromState && !have) {
    fromState = false;
    have = nextChosen(&chosen);
  }
  // Noted before the walk, because `have` turns false once the chosen values run out, while the
  // state still has to be released.
  bool stateUsed = fromState && have;
  int32_t y = n.rect.y;
  ForEachOption(s, f, [&](const Text& value, const Text& label) {
    // Only the next chosen value is compared, so chosen values must come in the order of the
    // options. With "a" and "c" chosen, options a, b and c match on the first and third, and "c"
    // waits while b passes.
    bool match = have && Equal(value, chosen);
    if (match) have = nextChosen(&chosen);
    const Font& font = match ? bold : plain;
    DrawString(s, font, label.bytes, label.length, n.rect.x, y, match ? n.colour : kUnchosenOptionColour);
    // Rows step by the plain font's height even when bold was used, which keeps the spacing even.
    y += plain.lineHeight;
    return true;
  });
  if (stateUsed) ReleaseStateValue(s);
}

// Check boxes, radio buttons and selects finish in the first switch. The text-like types leave it
// with `break` and share the font and value lookup below; unknown types draw nothing.
void PaintField(NvxContentPainter* s, const Node& n) {
  Field f;
  int32_t version = s->surface->version;
  if (!ReadField(n, version, &f)) return;
  // Holds until the function returns, so long values and option lists are cut at the control's
  // edge.
  ClipScope clip(s->target, n.rect.x, n.rect.y, n.rect.width, n.rect.height);
  if (clip.empty()) return;
  VarkRenderSource* surface = s->surface;
  switch (f.type) {
    case 'c': {
      bool checked = (f.flags & kFieldDefaultChecked) != 0;
      // The toggle is relative to the default: a box that is checked by default and toggled is
      // drawn unchecked.
      if (surface->formToggle && surface->formToggle(surface, n.position, f.name.bytes, f.name.length)) {
        checked = !checked;
      }
      if (surface->drawFirstKind) {
        surface->drawFirstKind(s->target, n.rect.x, n.rect.y, n.rect.width, n.rect.height, checked);
      }
      return;
    }
    case 'r': {
      bool checked = (f.flags & kFieldDefaultChecked) != 0;
      // When toggled, the group's value in the state decides, and this button is checked if that
      // value equals its own. Without a state value the default stands.
      if (surface->formToggle && surface->formToggle(surface, n.position, f.name.bytes, f.name.length)) {
        Text group;
        if (StateValue(s, n, f, 0, &group)) {
          checked = Equal(group, f.value);
          ReleaseStateValue(s);
        }
      }
      if (surface->drawSecondKind) {
        surface->drawSecondKind(s->target, n.rect.x, n.rect.y, n.rect.width, n.rect.height, checked);
      }
      return;
    }
    case 's': PaintSelect(s, n, f); return;
    case 'x':
    case 'S':
    case 'U':
    case 'a':
    case 'f':
    case 'p': break;
    default: return;
  }
  // The font is looked up before the state value, so the early return below has nothing to
  // release.
  Font font = LookUp(s, version < 16 ? kControlFont : f.fontId);
  if (!font.font) return;
  Text value;
  bool fromState = StateValue(s, n, f, 0, &value);
  // Trailing zero bytes are removed just from an 'f' default; state values are taken as they are.
  if (!fromState) value = f.type == 'f' ? WithoutTrailingZeros(f.value) : f.value;
  switch (f.type) {
    case 'a': PaintTextArea(s, n, font, value); break;
    case 'p': PaintPassword(s, n, font, value); break;
    case 'f': DrawString(s, font, value.bytes, value.length, n.rect.x, n.rect.y, n.colour); break;
    default: DrawCentred(s, n, font, value.bytes, value.length); break;
  }
  // Must follow the drawing, which reads the value's bytes.
  if (fromState) ReleaseStateValue(s);
}

// ---- Images ----

struct ImageNode {
  int32_t dataOffset;
  uint32_t key;
  // How far the node's rectangle lies inside the whole picture, from the picture's left and top
  // edges.
  int32_t offsetX, offsetY;
  int32_t laidWidth, laidHeight;  // 0 when not given
  bool tiled;
};

// There are three layouts. From version 16 the data offset is at 15 and the attribute count at 18.
// Versions 14 and 15 have picture offsets and flags at 15 to 17, the data offset at 18 and the
// count at 21. Older records have the data offset at 18 and no attributes.
bool ReadImageNode(const Node& n, int32_t version, ImageNode* out) {
  *out = ImageNode{};
  const uint8_t* q;
  int32_t count = 0;
  if (version >= 16) {
    if (n.end - n.p < 19) return false;
    out->dataOffset = int32_t(Read(n.p + 15, 3));
    count = n.p[18];
    q = n.p + 19;
  } else {
    if (n.end - n.p < 21) return false;
    out->dataOffset = int32_t(Read(n.p + 18, 3));
    if (version >= 14) {
      out->offsetX = n.p[15];
      out->offsetY = n.p[16];
      out->tiled = (n.p[17] & kImageTiled) != 0;
      if (n.end - n.p < 22) return false;
      count = n.p[21];
      q = n.p + 22;
    } else {
      q = n.p + 21;
    }
  }
  for (int32_t i = 0; i < count; i++) {
    if (n.end - q < 3) return false;
    uint8_t key = q[0];
    int32_t length = int32_t(Read(q + 1, 2));
    const uint8_t* v = q + 3;
    // Also bounds the values read below, whose cases need length >= 4 before they read 4 bytes.
    // Shorter values of 'o' and 'z' are ignored, and unknown keys are skipped by their length.
    if (n.end - v < length) return false;
    switch (key) {
      case 'c': out->key = length >= 4 ? Read(v, 4) : 0; break;
      case 'o':
        if (length >= 4) {
          out->offsetX = int32_t(Read(v, 2));
          out->offsetY = int32_t(Read(v + 2, 2));
        }
        break;
      case 't': out->tiled = true; break;
      case 'z':
        if (length >= 4) {
          out->laidWidth = int32_t(Read(v, 2));
          out->laidHeight = int32_t(Read(v + 2, 2));
        }
        break;
      default: break;
    }
    q = v + length;
  }
  return true;
}

// A node whose data or picture is not at hand is filled with its colour instead. Otherwise the
// picture is drawn either at device size straight into the inner context, or through the target
// with scaling.
void PaintImage(NvxContentPainter* s, const Node& n) {
  if (n.rect.width == 0 || n.rect.height == 0) return;
  ImageNode image;
  VarkRenderSource* surface = s->surface;
  NvxGraphicsContext* c = s->target;
  if (!ReadImageNode(n, surface->version, &image)) return;
  int32_t length = 0;
  const uint8_t* data = surface->getData ? surface->getData(surface, image.dataOffset, &length) : nullptr;
  if (!data) {
    c->fillRect(c, n.rect.x, n.rect.y, n.rect.width, n.rect.height, n.colour);
    return;
  }
  int32_t laidWidth = 0, laidHeight = 0;
  NvxImage_readHeaderSize(data, length, &laidWidth, &laidHeight);
  // A size given in the record replaces the one from the image's header, but just when both of its
  // sides are positive.
  if (image.laidWidth > 0 && image.laidHeight > 0) {
    laidWidth = image.laidWidth;
    laidHeight = image.laidHeight;
  }
  // Where the whole picture lies: its visible part is the node's rectangle.
  VarkRect whole{n.rect.x - image.offsetX, n.rect.y - image.offsetY, n.rect.width + image.offsetX,
                 n.rect.height + image.offsetY};
  int32_t deviceWidth = -1, deviceHeight = -1;
  NvxScalingContext* sc = s->scaling;
  if (sc) {
    // The size is the difference of the mapped edges, not a mapped width, so its rounding agrees
    // with the mapped positions used for drawing. Without a scaling context both sizes stay -1.
    deviceWidth = NvxScalingContext_mapX(sc, int64_t(whole.x) + whole.width) - NvxScalingContext_mapX(sc, whole.x);
    deviceHeight = NvxScalingContext_mapY(sc, int64_t(whole.y) + whole.height) - NvxScalingContext_mapY(sc, whole.y);
  }
  int32_t flags = (s->parameters->quick ? kImageQuick : 0) | (image.tiled ? kImageWantsTiling : 0);
  int32_t viaWanted = 0;
  NvxImage* picture = surface->getImage ? surface->getImage(c, surface, n.position, image.key, laidWidth, laidHeight,
                                                            deviceWidth, deviceHeight, flags, &viaWanted)
                                        : nullptr;
  if (!picture) {
    c->fillRect(c, n.rect.x, n.rect.y, n.rect.width, n.rect.height, n.colour);
    return;
  }
  // The picture already has its final pixels, so it bypasses the scaling context and is not scaled
  // a second time. Positions and clip have to be mapped by hand here, because the inner context
  // works in device coordinates.
  if (sc && picture->width == deviceWidth && picture->height == deviceHeight) {
    NvxGraphicsContext* inner = sc->inner;
    int32_t left = NvxScalingContext_mapX(sc, n.rect.x), top = NvxScalingContext_mapY(sc, n.rect.y);
    ClipScope clip(inner, left, top, NvxScalingContext_mapX(sc, int64_t(n.rect.x) + n.rect.width) - left,
                   NvxScalingContext_mapY(sc, int64_t(n.rect.y) + n.rect.height) - top);
    if (!clip.empty()) {
      inner->drawImageStretched(inner, picture, NvxScalingContext_mapX(sc, whole.x),
                                NvxScalingContext_mapY(sc, whole.y), deviceWidth, deviceHeight, 0, NVX_SCALE_PART);
    }
  } else {
    NvxImage* drawn = picture;
    bool laidOut = laidWidth > 0 && laidHeight > 0;
    // Brings the picture to its laid-out size first. If that gives nothing, the original is
    // stretched directly.
    if (laidOut && (picture->width != laidWidth || picture->height != laidHeight) && picture->subImage) {
      NvxImage* sub = picture->subImage(picture, 0, 0, picture->width, picture->height, laidWidth, laidHeight, 0, 0, 0,
                                        0, NVX_SCALE_BILINEAR, true);
      if (sub) drawn = sub;
    }
    ClipScope clip(c, n.rect.x, n.rect.y, n.rect.width, n.rect.height);
    if (!clip.empty()) {
      int32_t mode = sc ? sc->scalingMode : NVX_SCALE_BILINEAR;
      // The whole picture is drawn and the clip cuts it to the node. A node at x 100 of width 30
      // with offset 10 draws from 90 with width 40 and shows 100 to 130.
      c->drawImageStretched(c, drawn, whole.x, whole.y, whole.width, whole.height, 0, mode);
    }
    // The scaled copy is released apart from the picture; when no copy was made, both names mean
    // one image, which is released once below.
    if (drawn != picture) NvxImage_release(drawn);
  }
  NvxImage_release(picture);
}

// ---- Runs ----

struct Run {
  // Document positions; `end` is exclusive. x and y are the origin from which the first node's
  // differences count.
  int32_t start, end;
  int32_t x, y;
};

void PaintNode(NvxContentPainter* s, const Node& n) {
  const NvxPaintParameters* p = s->parameters;
  bool isText = n.kind == 'T';
  // An overlay pass is limited to texts, and a blocks-only pass to boxes and images.
  if (p->overlay && !isText) return;
  if (p->blocksOnly && n.kind != 'B' && n.kind != 'I') return;
  NvxGraphicsContext* c = s->target;
  bool visible = Touches(c, n.rect);
  if (!visible) {
    // Texts outside the clip still update the selection's carry-over, see PaintSelection.
    if (isText && !p->noInteraction) PaintText(s, n, false);
    return;
  }
  if (p->blocksOnly) {
    // The product is made in 64 bits. A block of 80 by 50 is exactly 4000 and is left out; 81 by
    // 50 is filled.
    if (int64_t(n.rect.width) * n.rect.height > kBlockMinArea) {
      c->fillRect(c, n.rect.x, n.rect.y, n.rect.width, n.rect.height, n.colour);
    }
    return;
  }
  switch (n.kind) {
    case 'B': c->fillRect(c, n.rect.x, n.rect.y, n.rect.width, n.rect.height, n.colour); break;
    case 'T': PaintText(s, n, true); break;
    case 'F': PaintField(s, n); break;
    case 'I': PaintImage(s, n); break;
    default: break;
  }
}

// Paints the nodes from run.start to `end` (document positions), the first placed
// relative to the run's origin, all offset by (ox, oy).
void PaintRun(NvxContentPainter* s, const Run& run, int32_t end, int32_t recordsEnd, int32_t ox, int32_t oy) {
  VarkRenderSource* surface = s->surface;
  const uint8_t* base = surface->getBytes(surface, run.start);
  if (!base) return;
  end = std::min(end, recordsEnd);
  // Measured from the end of the received records, not the run's end, so a record that starts
  // inside the run may reach beyond it.
  const uint8_t* limit = base + (recordsEnd - run.start);
  int32_t version = surface->version;
  uint16_t x = uint16_t(run.x);
  int32_t y = run.y;
  for (int32_t position = run.start; position < end;) {
    const uint8_t* p = base + (position - run.start);
    int32_t length = VarkRecord_findEnd(p, limit, version);
    // A record that is cut short or of unknown kind has no usable length, so the place of the next
    // one is unknown and the run stops here.
    if (length <= 0) return;
    uint8_t kind = p[0];
    if (kind == 'B' || kind == 'T' || kind == 'F' || kind == 'I') {
      // Positions are differences from the previous node, so a node must add its own even when it
      // will not be painted. Arithmetic is modulo 65536: from 100, a difference of 0xFFF6 gives
      // 90.
      x = uint16_t(x + Read(p + 1, 2));
      y = int32_t(uint32_t(y) + uint32_t(ReadS24(p + 3)));
      Node n{position, p, p + length, kind,
             // Hostile documents can sum differences past the int range: positions wrap.
             VarkRect{ox + int16_t(x), int32_t(uint32_t(oy) + uint32_t(y)), int32_t(Read(p + 6, 2)),
                      int32_t(Read(p + 8, 3))},
             Read(p + 11, 4)};
      PaintNode(s, n);
    }
    // Other record kinds are stepped over and leave the running position unchanged.
    position += length;
  }
}

}  // namespace

// Returns the record's length in bytes, not a position, or -1 when the kind is unknown or the
// record does not fit before `end`. Each length field is checked to be available before it is
// read. The layouts must stay in step with ReadTextNode, ReadField and ReadImageNode.
int32_t VarkRecord_findEnd(const uint8_t* p, const uint8_t* end, int32_t version) {
  int64_t available = end - p;
  if (available < 1) return -1;
  auto need = [&](int64_t n) { return n <= available ? int32_t(n) : -1; };
  auto textAfter = [&](int64_t at) -> int32_t {  // a u16-length text at `at`
    if (at + 2 > available) return -1;
    // The result counts from the record's start: a text of 5 bytes whose length field is at 16
    // ends at 23.
    return need(at + 2 + Read(p + at, 2));
  };
  auto attributesAfter = [&](int64_t at) -> int64_t {  // count byte at `at`, then attributes
    if (at + 1 > available) return -1;
    int32_t count = p[at];
    int64_t q = at + 1;
    for (int32_t i = 0; i < count; i++) {
      if (q + 3 > available) return -1;
      // q may pass the end here; the check at the top of the loop, or the one after it, catches
      // that before anything is read there.
      q += 3 + Read(p + q + 1, 2);
    }
    return q <= available ? q : -1;
  };
  switch (p[0]) {
    case 'B': return need(15);
    case 'L': return need(10);
    case 'N': return need(7);
    case 0xFF: return need(2);
    case 'M':
      if (available < 5) return -1;
      return need(5 + int64_t(Read(p + 2, 3)));
    case 'S':
      if (available < 4) return -1;
      return need(4 + int64_t(Read(p + 1, 3)));
    case 'T': {
      if (version < 16) return textAfter(16);
      if (available < 18) return -1;
      int32_t count = p[17];
      int64_t q = 18;
      for (int32_t i = 0; i < count; i++) {
        if (q + 3 > available) return -1;
        q += 3 + Read(p + q + 1, 2);
      }
      return textAfter(q);
    }
    case 'I': {
      if (version >= 16) return int32_t(attributesAfter(18));
      if (version >= 14) return int32_t(attributesAfter(21));
      return need(21);
    }
    case 'F': {
      // The end of the name is also where the value's length field begins.
      int32_t name = textAfter(17);
      if (name < 0) return -1;
      int32_t value = textAfter(name);
      if (value < 0) return -1;
      return need(int64_t(value) + (version >= 16 ? 5 : 3));
    }
    default: return -1;
  }
}

void NvxContentPainter_paintAreas(NvxContentPainter* state, int32_t x, int32_t y, int32_t firstArea, int32_t lastArea) {
  if (!state || lastArea < firstArea) return;
  VarkRenderSource* surface = state->surface;
  const NvxPaintParameters* p = state->parameters;
  const uint32_t* words = p->areaWords;
  int32_t firstTop = 0, lastTop = 0, lastHeight = 0;
  if (!surface->getBlock(surface, firstArea, &firstTop, nullptr, nullptr, nullptr)) return;
  if (!surface->getBlock(surface, lastArea, &lastTop, &lastHeight, nullptr, nullptr)) return;
  int32_t firstBreak = int32_t(words[firstArea] & NVX_AREA_POSITION_MASK);
  int32_t lastBreak = int32_t(words[lastArea] & NVX_AREA_POSITION_MASK);
  // One shift serves the whole range, so the areas must keep their laid-out distances to each
  // other. With y 0, a laid-out top of 1000 and a break position of 1020, the shift is 20.
  int32_t originY = y + firstBreak - firstTop;

  // The runs of every area, in document order.
  int32_t count = 0;
  // A first pass counts the anchors to size the array, and a second fills it. The tests of n
  // against count in the second keep it within the array.
  for (int32_t a = firstArea; a <= lastArea; a++) {
    int32_t anchor = 0;
    if (!surface->getBlock(surface, a, nullptr, nullptr, &anchor, nullptr)) continue;
    uint32_t slot[VARK_ANCHOR_WORDS];
    for (int32_t w = anchor; surface->getAnchor(surface, w, slot); w += VARK_ANCHOR_WORDS) count++;
  }
  if (count == 0) return;
  auto* runs = static_cast<Run*>(NvxMemory_alloc(sizeof(Run) * size_t(count)));
  if (!runs) return;
  int32_t n = 0;
  for (int32_t a = firstArea; a <= lastArea && n < count; a++) {
    int32_t anchor = 0;
    if (!surface->getBlock(surface, a, nullptr, nullptr, &anchor, nullptr)) continue;
    uint32_t slot[VARK_ANCHOR_WORDS];
    for (int32_t w = anchor; n < count && surface->getAnchor(surface, w, slot); w += VARK_ANCHOR_WORDS) {
      runs[n++] = Run{int32_t(slot[0]), int32_t(slot[1]), int32_t(slot[2]), int32_t(slot[3])};
    }
  }
  // Anchors come area by area, which need not be document order. Joining runs, and carrying
  // selections and links from text to text, depend on ascending starts.
  std::stable_sort(runs, runs + n, [](const Run& a, const Run& b) { return a.start < b.start; });

  NvxGraphicsContext* c = state->target;
  NvxGraphicsState saved;
  c->getState(c, &saved);
  // From the first area's break position to the last one's bottom: positions 1020 and 1500 with a
  // last height of 200 give a clip 680 high.
  c->clipTo(c, x, y + firstBreak, surface->pageWidth, lastBreak + lastHeight - firstBreak);
  const uint8_t* nodes = surface->getNodeBytes ? surface->getNodeBytes(surface, 0) : nullptr;
  const uint8_t* atContent = surface->getBytes(surface, surface->contentStart);
  // The end of the nodes received, as a document position.
  int32_t recordsEnd =
      nodes && atContent ? int32_t(surface->contentStart - (atContent - nodes)) + surface->nodesReceived : 0;
  int32_t gap = std::max(surface->anchorGap, 0);
  if (c->clipWidth > 0 && c->clipHeight > 0) {
    int32_t painted = -1;
    for (int32_t i = 0; i < n; i++) {
      // Already painted as part of an earlier joined run; painting it again would draw its nodes
      // twice.
      if (runs[i].start <= painted) continue;
      int32_t end = runs[i].end;
      // Runs that overlap or start within the gap are read as one: 100 to 200 and 210 to 300 with
      // a gap of 16 become 100 to 300. Just the first run's origin is used, as the differences in
      // the records between lead on to the later nodes.
      for (int32_t j = i + 1; j < n && runs[j].start <= int64_t(end) + gap; j++) end = std::max(end, runs[j].end);
      PaintRun(state, runs[i], end, recordsEnd, x, originY);
      // The maximum covers a run whose end is not beyond its start, so that another run with the
      // same start is still skipped.
      painted = std::max(end - 1, runs[i].start);
    }
  }
  c->setState(c, &saved);
  NvxMemory_free(runs);
}
