// Text laid out in a box: the generic drawer that wraps, aligns and spreads lines and
// draws highlighted ranges behind them, for fonts that have no layout of their own (it
// has the form of a font's drawLayout slot), and the helpers of the painters: fitting a
// UTF-8 prefix into a width, and the right-to-left character tests.
//
// Drawing goes through a drawing-context object (a canvas, nvx_canvas.h): its clip
// bounds the lines drawn, value 1 (the fill colour) paints highlights, and the font's
// own draw slot puts each line's glyphs down. Nothing is kept between calls: any thread
// that owns the context and the font.
#pragma once

#include <cstdint>

#include "runtime/graphics/canvas/nvx_rect.h"

struct NvxGraphicsContext;
struct NvxPlatformOps;
struct NvxFont;

// A highlighted range, as a highlight iterator hands it out: byte offsets into the text
// being drawn and the colour (0xAARRGGBB) painted behind it.
struct NvxTextHighlight {
  int32_t start;
  int32_t length;
  int32_t colour;
};

// A highlight iterator is an object of the runtime's object model with these slots.
enum NvxTextHighlightSlot : int32_t {
  NVX_TEXT_HIGHLIGHT_SLOT_CURRENT = 2,  // (iterator, NvxTextHighlight* out) bool: there is a current range
  NVX_TEXT_HIGHLIGHT_SLOT_NEXT = 3,     // (iterator) bool: moved to another range
};

// Draws one line, or a whole text, in a box: a font's drawLayout slot has this form,
// and so do NvxText_drawInBox and NvxText_drawHighlighted. `value` is the text colour.
typedef int (*NvxTextLineDraw)(void* font, int32_t flags, void* context, void* paint, const char* text, int32_t length,
                               const NvxRect* box, int32_t value, void* highlights);

// Splits the requested flags between the font's own layout (*fontShare, always with
// 0x1000) and the generic drawer (*genericShare), and returns the function that draws
// each line: NvxText_drawHighlighted when highlighting or right anchoring is left to the
// generic drawer, else the font's drawLayout slot.
NvxTextLineDraw NvxText_resolveFlags(void* font, int32_t flags, int32_t* genericShare, int32_t* fontShare);

// The rectangle of one line in the box: moved for centring (0x008) or right alignment
// (0x010) by the line's measured width; a centred line wider than its box starts at the
// box's left edge. 0; the measure's status when it fails; 1 when the line measures 0.
int NvxText_alignLine(void* font, int32_t flags, const char* text, int32_t length, const NvxRect* box, NvxRect* out);

// Draws a text laid out in the box (length -1: up to the NUL). A negative box height is
// unbounded below. Lines above and below the context's clip are not drawn; an empty
// line is drawn as nothing. Highlighting asked for without an iterator is dropped. 0, the
// font's failing status, or 1 when the font has no line height.
int NvxText_drawInBox(void* font, int32_t flags, void* context, void* paint, const char* text, int32_t length,
                      const NvxRect* box, int32_t value, void* highlights);

// Draws one line with its highlighted ranges painted behind it and, with 0x400, anchored
// at the box's right edge (a box width of -1 becomes the text's own width).
int NvxText_drawHighlighted(void* font, int32_t flags, void* context, void* paint, const char* text, int32_t length,
                            const NvxRect* box, int32_t value, void* highlights);

// The byte length of the longest prefix of the text (whole characters) that the graphics
// context's platform table measures within `limit` pixels, and its width (the content
// painter's fitting). A first character wider than the limit gives 0.
int32_t NvxText_fitWidth(NvxGraphicsContext* context, NvxFont* font, const char* text, int32_t length, int32_t limit,
                         int32_t* width);
// The same with the platform table given.
int32_t NvxText_fitWidthWithOps(const NvxPlatformOps* ops, NvxGraphicsContext* owner, NvxFont* font, const char* text,
                                int32_t length, int32_t limit, int32_t* width);

// Whether the UTF-8 character at `text` belongs to the Hebrew or Arabic blocks (with the
// Arabic presentation forms).
bool NvxText_isRtlCodePoint(const char* text);
// The same, counting each script only when the platform reports it supported.
bool NvxText_isRtlChar(const NvxPlatformOps* ops, const char* text);
