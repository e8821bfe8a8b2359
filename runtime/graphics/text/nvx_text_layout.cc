/*
 * Lays text out in a box and draws it, leaving to the font the layout it reports it can do itself.
 * The flags are first split into a generic and a font share; without a generic share the text goes
 * on in one call, otherwise its lines are counted, then walked again, aligned and drawn one at a
 * time. Highlighted text passes from the box drawer to the highlighted one, which fills the ranges
 * and hands the text back without them, so the exchange ends. Separate helpers find how much text
 * fits a width and recognise right-to-left characters.
 */
#include "runtime/graphics/text/nvx_text_layout.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/canvas/nvx_canvas.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_text_run.h"

namespace {

// Marks steer how the work is shared and request no layout themselves, so they are masked out
// wherever the code asks whether anything is left to do.
constexpr int32_t kMarks = NVX_TEXT_ONE_GROUP_TO_FONT | NVX_TEXT_HANDED_ON;
constexpr int32_t kAlignGroup = 0x07C;
constexpr int32_t kLineGroup = NVX_TEXT_WRAP | NVX_TEXT_LINE_ENDS;
constexpr int32_t kHighlightGroup = NVX_TEXT_HIGHLIGHTS | NVX_TEXT_RIGHT_ANCHORED;

// The cast is unchecked: F has to be the exact signature stored in that slot, and the object must
// not be null.
template <typename F>
F Slot(void* object, int32_t slot) {
  return reinterpret_cast<F>(NvxObject_class(object)[slot]);
}

typedef int (*FontDraw)(void* font, void* context, void* paint, const char* text, int32_t length, const NvxRect* box,
                        int32_t value);

int DrawOneLine(void* font, void* context, void* paint, const char* text, int32_t length, const NvxRect* box,
                int32_t value) {
  return Slot<FontDraw>(font, NVX_FONT_SLOT_DRAW)(font, context, paint, text, length, box, value);
}

int32_t LineHeight(void* font) { return int32_t(NvxFontObject_info(font) & NVX_FONT_INFO_LINE_HEIGHT); }

int MeasureWhole(void* font, const char* text, int32_t length, int32_t* width) {
  int32_t fitting = 0;
  *width = 0;
  return NvxFontObject_measure(font, text, length, -1, &fitting, width);
}

bool Current(void* iterator, NvxTextHighlight* out) {
  return Slot<bool (*)(void*, NvxTextHighlight*)>(iterator, NVX_TEXT_HIGHLIGHT_SLOT_CURRENT)(iterator, out);
}
bool Next(void* iterator) { return Slot<bool (*)(void*)>(iterator, NVX_TEXT_HIGHLIGHT_SLOT_NEXT)(iterator); }

// Hands the caller's ranges to the drawer of one line with offsets from that line's
// start. Ranges that end before the line were used up by earlier lines (or belong to
// lines above the clip) and are passed over, so that they never stop the line's own.
struct LineHighlights {
  void* ranges;
  int32_t lineStart;
};

// Clips a range at the line's start but not at its end, which the line drawer does. With the line
// at 10, a range of 5 from 8 becomes start 0, length 3; one of 2 from 8 ends at 10 and is passed
// over.
bool LineCurrent(void* object, NvxTextHighlight* out) {
  auto* line = static_cast<LineHighlights*>(object);
  NvxTextHighlight r;
  for (;;) {
    if (!Current(line->ranges, &r)) return false;
    // An empty range is not passed over: it goes out with length 0, at which the line drawer
    // stops.
    if (r.length <= 0 || int64_t(r.start) + r.length > line->lineStart) break;
    if (!Next(line->ranges)) return false;
  }
  int64_t end = int64_t(r.start) + std::max(r.length, 0);
  int64_t start = std::max<int64_t>(r.start, line->lineStart);
  out->start = int32_t(start - line->lineStart);
  out->length = int32_t(std::max<int64_t>(end - start, 0));
  out->colour = r.colour;
  return true;
}

bool LineNext(void* object) { return Next(static_cast<LineHighlights*>(object)->ranges); }

// The table is built once, on first use, and shared, as the per-line state lives in the object.
// The two own entries are written last so that the defaults and the base initialisation cannot
// replace them.
NvxClassSlot* LineHighlightsClass(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[4];
    NvxClass_fillDefaults(slots, 4);
    NvxObject_classInit(nullptr, slots);
    slots[NVX_TEXT_HIGHLIGHT_SLOT_CURRENT] = reinterpret_cast<NvxClassSlot>(LineCurrent);
    slots[NVX_TEXT_HIGHLIGHT_SLOT_NEXT] = reinterpret_cast<NvxClassSlot>(LineNext);
    return slots;
  }();
  return table;
}

// The character at text when it takes two or three bytes; four-byte characters lie
// outside every right-to-left block.
bool DecodeBmp(const char* text, uint32_t* c) {
  if (!text) return false;
  auto b = reinterpret_cast<const uint8_t*>(text);
  // Bytes are tested in order, so a NUL ends the test before anything behind it is read. D7 90
  // gives 0x17 << 6 | 0x10, which is U+05D0.
  if ((b[0] & 0xE0) == 0xC0 && (b[1] & 0xC0) == 0x80) {
    *c = ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
    return true;
  }
  if ((b[0] & 0xF0) == 0xE0 && (b[1] & 0xC0) == 0x80 && (b[2] & 0xC0) == 0x80) {
    *c = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    return true;
  }
  return false;
}

bool IsHebrew(uint32_t c) { return c >= 0x0590 && c <= 0x05FF; }
// The last range stops at U+FEFE because U+FEFF is the byte order mark, not a letter.
bool IsArabic(uint32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE);
}

// The line's rectangle; *empty when alignment measured it 0 wide.
int Align(void* font, int32_t flags, const char* text, int32_t length, const NvxRect* box, NvxRect* out, bool* empty) {
  *out = *box;
  *empty = false;
  if (!(flags & (NVX_TEXT_CENTER | NVX_TEXT_RIGHT))) return NVX_OK;
  int32_t width = 0;
  int status = MeasureWhole(font, text, length, &width);
  if (status != NVX_OK) return status;
  if (width == 0) {
    *empty = true;
    return NVX_OK;
  }
  // Negative when the text is wider than the box. Centred text then starts at the box's left edge,
  // while right-aligned text sticks out on the left: in a box of 100, a width of 140 gives 0 or
  // -40, a width of 60 gives 20 or 40.
  int64_t free = int64_t(box->width) - width;
  int64_t dx = (flags & NVX_TEXT_CENTER) ? std::max<int64_t>(free / 2, 0) : free;
  out->x = int32_t(std::clamp<int64_t>(int64_t(box->x) + dx, INT32_MIN, INT32_MAX));
  return NVX_OK;
}

// Rounds down where C++ division rounds towards zero: -1 over 256 gives -1, not 0. b must not be
// 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Asks the font which of the wanted flags it handles and returns the drawer for its share. A font
// without an answer gets none of them. Either share pointer may be null.
NvxTextLineDraw NvxText_resolveFlags(void* font, int32_t flags, int32_t* genericShare, int32_t* fontShare) {
  int32_t taken = flags;
  if (!NvxFontObject_getProperty(font, NVX_FONT_PROPERTY_TEXT_FLAGS, &taken)) taken = 0;
  taken &= flags & ~kMarks;
  // With a mark set, splitting into lines is not left to the font and falls to the generic share.
  if (flags & kMarks) taken &= ~kLineGroup;
  if (flags & NVX_TEXT_ONE_GROUP_TO_FONT) {
    // Takes back the first group, in this order, that the font would have handled, and just that
    // one; it joins the generic share.
    for (int32_t group : {kAlignGroup, kLineGroup, int32_t(NVX_TEXT_RIGHT_ANCHORED), int32_t(NVX_TEXT_HIGHLIGHTS)}) {
      if (taken & group) {
        taken &= ~group;
        break;
      }
    }
  }
  int32_t notTaken = flags & ~taken;
  int32_t fontFlags = taken | NVX_TEXT_ONE_GROUP_TO_FONT;
  if (genericShare) *genericShare = notTaken & ~(kHighlightGroup | kMarks);
  NvxTextLineDraw draw;
  if (notTaken & kHighlightGroup) {
    // These flags are added although the font did not take them, because the highlighted drawer
    // returned here reads them from its own flags. For the same reason the generic share leaves
    // them out.
    fontFlags |= notTaken & kHighlightGroup;
    draw = NvxText_drawHighlighted;
  } else {
    draw = font ? Slot<NvxTextLineDraw>(font, NVX_FONT_SLOT_DRAW_LAYOUT) : nullptr;
  }
  if (fontShare) *fontShare = fontFlags;
  return draw;
}

// A line measured 0 wide is reported as NVX_FAILED here, whereas the box drawer uses Align itself
// so that it can skip such a line and go on.
int NvxText_alignLine(void* font, int32_t flags, const char* text, int32_t length, const NvxRect* box, NvxRect* out) {
  bool empty;
  int status = Align(font, flags, text, length, box, out, &empty);
  return status == NVX_OK && empty ? NVX_FAILED : status;
}

int NvxText_drawInBox(void* font, int32_t flags, void* context, void* paint, const char* text, int32_t length,
                      const NvxRect* box, int32_t value, void* highlights) {
  if (!font || !context || !box) return NVX_INVALID_ARGUMENT;
  // Has to precede the strlen: a null text with length -1 becomes empty instead of being read.
  if (!text) length = 0;
  if (length < 0) length = int32_t(std::strlen(text));
  // Highlighting without ranges would hand the line back and forth between this drawer
  // and the highlighted one for ever.
  if (!highlights) flags &= ~NVX_TEXT_HIGHLIGHTS;

  int32_t generic = 0, fontFlags = 0;
  NvxTextLineDraw drawLine = NvxText_resolveFlags(font, flags, &generic, &fontFlags);
  if (((generic | fontFlags) & ~kMarks) == 0) return DrawOneLine(font, context, paint, text, length, box, value);
  if (!drawLine) return NVX_UNSUPPORTED;
  // No generic work remains, so the drawer gets the whole text and box with the caller's own
  // ranges.
  if ((generic & ~fontFlags) == 0)
    return drawLine(font, fontFlags, context, paint, text, length, box, value, highlights);

  int32_t lineHeight = LineHeight(font);
  if (lineHeight == 0) return NVX_FAILED;

  int32_t clipX, clipY, clipWidth, clipHeight;
  int status = NvxCanvas_getClip(context, &clipX, &clipY, &clipWidth, &clipHeight);
  if (status != NVX_OK) return status;
  // The rows that can show are where clip and box overlap; a negative box height means the box has
  // no lower limit.
  int64_t visibleTop = std::max<int64_t>(clipY, box->y);
  int64_t visibleBottom = int64_t(clipY) + clipHeight;
  if (box->height >= 0) visibleBottom = std::min<int64_t>(visibleBottom, int64_t(box->y) + box->height);
  if (visibleBottom <= visibleTop) return NVX_OK;

  bool lineEnds = generic & NVX_TEXT_LINE_ENDS;
  bool wrap = generic & NVX_TEXT_WRAP;
  // A negative width is raised to 0 first, as the unsigned conversion would turn it into a huge
  // one.
  uint32_t boxWidth = uint32_t(std::max(box->width, 0));
  auto measure = reinterpret_cast<NvxTextMeasure>(NvxObject_class(font)[NVX_FONT_SLOT_MEASURE]);
  NvxTextRun run;
  NvxTextRun_initFull(&run, text, length, 0, 0, lineEnds, boxWidth, wrap, font, measure);
  // This pass only counts: spreading, vertical alignment and the clip arithmetic need the total
  // before the first line is placed.
  int64_t lines = 0;
  while (NvxTextRun_next(&run)) lines++;

  // Positions in 1/256 pixel.
  int64_t step = int64_t(lineHeight) * 256;
  // Spreading 3 lines over 50 pixels gives 12800 / 3 = 4266, so the tops fall on rows 0, 16 and
  // 33.
  if ((generic & NVX_TEXT_SPREAD) && lines > 1 && box->height > 0) step = int64_t(box->height) * 256 / lines;
  // Spreading very many lines over a low box can round the step to 0, and it is a divisor below.
  if (step <= 0) return NVX_OK;
  int64_t top = int64_t(box->y) * 256;
  if ((generic & (NVX_TEXT_VCENTER | NVX_TEXT_BOTTOM)) && box->height >= 0) {
    // The room left under the whole block; a block taller than its box stays at the top.
    int64_t free = int64_t(box->height) * 256 - lines * step;
    // Two lines of 20 in a box of 100 leave 60 pixels: centring moves the block down by 30, bottom
    // alignment by 60.
    if (free > 0) top += (generic & NVX_TEXT_VCENTER) ? free / 2 : free;
  }

  int64_t skip = 0;
  // Passes over lines above the visible part. With lines of 20 from row 0 and row 50 the first
  // visible, skip is 2 and top moves to row 40, so the line cut by the edge is still drawn.
  if (visibleTop * 256 - top > int64_t(lineHeight) * 256) {
    skip = std::min((visibleTop * 256 - top) / step, lines);
    top += skip * step;
  }
  // Counts the lines whose top lies above the visible bottom. With step 20, top 0 and bottom 50
  // these are the 3 at 0, 20 and 40; with bottom 40 the line at 40 drops out. A result of 0 or
  // less draws nothing.
  int64_t count = std::min(lines - skip, FloorDiv(step + 256 * visibleBottom - 256 - top, step));

  LineHighlights lineRanges{highlights, 0};
  // The adapter is built in this stack buffer, so it must not be used after the call returns.
  alignas(void*) uint8_t storage[NVX_OBJECT_HEADER_SIZE + sizeof(LineHighlights)];
  void* ranges = highlights;
  if (highlights && lines > 1) {
    auto* adapter = static_cast<LineHighlights*>(NvxObject_createWith(sizeof(LineHighlights), NVX_OBJECT_HEADER_SIZE,
                                                                      storage, sizeof(storage), LineHighlightsClass));
    if (adapter) {
      *adapter = lineRanges;
      ranges = adapter;
    }
  }

  NvxTextRun_initFull(&run, text, length, 0, int32_t(skip), lineEnds, boxWidth, wrap, font, measure);
  status = NVX_OK;
  for (int64_t i = 0; i < count && NvxTextRun_next(&run); i++, top += step) {
    // A blank line draws nothing but keeps its row, since top advances in the loop header.
    if (run.lineLength == 0) continue;
    int32_t lineTop = int32_t(top >> 8);
    // The height is the distance between two rounded tops, so neighbouring lines meet without gap
    // or overlap: a step of 4266 gives 16, 17 and 16 rows.
    NvxRect lineBox{box->x, lineTop, box->width, int32_t((top + step) >> 8) - lineTop};
    NvxRect placed;
    bool empty;
    status = Align(font, generic, run.lineStart, int32_t(run.lineLength), &lineBox, &placed, &empty);
    if (status != NVX_OK) break;
    if (empty) continue;  // nothing to see, and the lines below still are drawn
    // Must be set before the line is drawn, because LineCurrent computes its offsets from it. It
    // grows from line to line, matching ranges that can only be stepped forwards.
    if (ranges != highlights) static_cast<LineHighlights*>(ranges)->lineStart = int32_t(run.lineStart - text);
    status = drawLine(font, fontFlags, context, paint, run.lineStart, int32_t(run.lineLength), &placed, value, ranges);
    if (status != NVX_OK) break;
  }
  if (ranges != highlights) NvxObject_freeMemory(ranges);
  return status;
}

int NvxText_drawHighlighted(void* font, int32_t flags, void* context, void* paint, const char* text, int32_t length,
                            const NvxRect* box, int32_t value, void* highlights) {
  if (!font || !context || !box) return NVX_INVALID_ARGUMENT;
  if (!text) length = 0;
  if (length < 0) length = int32_t(std::strlen(text));
  int32_t handed = (flags & ~NVX_TEXT_RIGHT_ANCHORED) | NVX_TEXT_HANDED_ON;
  // When nothing but marks and anchoring was asked for, no flags go on and the text is drawn as a
  // plain line, unless anchoring adds right alignment below.
  if ((flags & ~(kMarks | NVX_TEXT_RIGHT_ANCHORED)) == 0) handed = 0;
  bool anchored = flags & NVX_TEXT_RIGHT_ANCHORED;
  NvxRect target = *box;

  if ((flags & NVX_TEXT_HIGHLIGHTS) && highlights) {
    handed &= ~kHighlightGroup;
    int32_t saved = NvxCanvas_getValue(context, NVX_CANVAS_VALUE_FILL_COLOUR);
    int32_t lineHeight = LineHeight(font);
    int status = NVX_OK;
    NvxTextHighlight range;
    while (Current(highlights, &range)) {
      // A range starting behind this text ends the loop without being consumed, so it is still
      // current when a later line is drawn.
      if (range.length <= 0 || range.start < 0 || range.start >= length) break;
      int32_t end = int32_t(std::min<int64_t>(int64_t(range.start) + range.length, length));
      int32_t startWidth = 0, endWidth = 0;
      if ((status = MeasureWhole(font, text, range.start, &startWidth)) != NVX_OK) break;
      if ((status = MeasureWhole(font, text, end, &endWidth)) != NVX_OK) break;
      // Both widths are measured from the text's start. With 12 and 30 the fill begins 12 right of
      // the box's left edge and is 18 wide; anchored, it begins 30 left of the right edge.
      int32_t left = anchored ? target.x + target.width - endWidth : target.x + startWidth;
      NvxCanvas_setValue(context, NVX_CANVAS_VALUE_FILL_COLOUR, range.colour);
      NvxCanvas_fillRect(context, left, target.y, endWidth - startWidth, lineHeight);
      if (anchored) {
        int32_t textWidth = 0;
        if ((status = MeasureWhole(font, text, length, &textWidth)) != NVX_OK) break;
        // Narrows the target to the text but keeps its right edge, so the ranges that follow are
        // placed from the same edge.
        target = {target.x + target.width - textWidth, target.y, textWidth, lineHeight};
      }
      // A range reaching the end of this text is not stepped past, since it may continue on the
      // next line.
      if (end >= length || !Next(highlights)) break;
    }
    // Reached after a failed measurement too, so the caller's fill colour is back before any
    // return.
    NvxCanvas_setValue(context, NVX_CANVAS_VALUE_FILL_COLOUR, saved);
    if (status != NVX_OK) return status;
  }

  if (anchored) {
    // A width of -1 stands for an unknown one: the text's own width is used and x stays. Otherwise
    // the box drawer is asked to align right.
    if (target.width == -1) {
      int status = MeasureWhole(font, text, length, &target.width);
      if (status != NVX_OK) return status;
    } else {
      handed |= NVX_TEXT_RIGHT;
    }
  }
  return NvxText_drawInBox(font, handed, context, paint, text, length, &target, value, nullptr);
}

int32_t NvxText_fitWidth(NvxGraphicsContext* context, NvxFont* font, const char* text, int32_t length, int32_t limit,
                         int32_t* width) {
  if (!context) {
    if (width) *width = 0;
    return 0;
  }
  return NvxText_fitWidthWithOps(context->platformOps, context, font, text, length, limit, width);
}

// Returns the bytes of the leading whole characters that fit the limit, found by bisection; this
// relies on a longer prefix not being narrower. With four letters of 10 and a limit of 25, the
// prefix of 2 fits at 20, that of 3 does not at 30, and the result is 2 bytes, width 20.
int32_t NvxText_fitWidthWithOps(const NvxPlatformOps* ops, NvxGraphicsContext* owner, NvxFont* font, const char* text,
                                int32_t length, int32_t limit, int32_t* width) {
  if (width) *width = 0;
  if (!ops || !ops->stringWidth || !text || length <= 0) return 0;
  auto measure = [&](int32_t bytes) { return ops->stringWidth(owner, font, text, bytes, 0); };
  int32_t whole = measure(length);
  if (whole <= limit) {
    if (width) *width = whole;
    return length;
  }
  auto isLead = [&](int32_t i) { return (uint8_t(text[i]) & 0xC0) != 0x80; };
  auto charEnd = [&](int32_t i) {
    i++;
    while (i < length && !isLead(i)) i++;
    return i;
  };
  // Both ends stay on character starts. Text before `low` fits, and text through the character at
  // `high` is too wide, which the measurement of the whole has shown for the last character.
  int32_t low = 0, high = length - 1;
  while (high > 0 && !isLead(high)) high--;
  int32_t best = 0, bestWidth = 0;
  while (low < high) {
    // The middle may fall inside a character and is moved back to its start, so no prefix is cut
    // within a character.
    int32_t probe = low + (high - low) / 2;
    while (probe > low && !isLead(probe)) probe--;
    int32_t end = charEnd(probe);
    int32_t w = measure(end);
    if (w == limit) {
      best = end;
      bestWidth = w;
      break;
    }
    if (w < limit) {
      best = end;
      bestWidth = w;
      low = end;
    } else {
      high = probe;
    }
  }
  if (width) *width = bestWidth;
  return best;
}

bool NvxText_isRtlCodePoint(const char* text) {
  uint32_t c;
  return DecodeBmp(text, &c) && (IsHebrew(c) || IsArabic(c));
}

// Also needs the platform to support the script; a missing support function counts as no support.
bool NvxText_isRtlChar(const NvxPlatformOps* ops, const char* text) {
  uint32_t c;
  if (!ops || !DecodeBmp(text, &c)) return false;
  if (IsHebrew(c)) return ops->supportsHebrew && ops->supportsHebrew();
  if (IsArabic(c)) return ops->supportsArabic && ops->supportsArabic();
  return false;
}
