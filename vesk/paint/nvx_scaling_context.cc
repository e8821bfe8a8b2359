/*
 * Wraps one graphics context in another so that callers draw in their own coordinates while the
 * output lands scaled and shifted on the inner context. The init function fills a table of
 * function pointers; each drawing call then maps its position and edges to inner pixels and
 * forwards to the inner context, while measuring, image creation and paint bracketing pass through
 * unmapped. The clip is held twice, in own coordinates on the base and in mapped pixels on the
 * inner context, and both clip functions update the two together. The wrapper holds a reference on
 * the inner context from init until its last release, so no call may follow that release.
 */
#include "vesk/paint/nvx_scaling_context.h"

#include <algorithm>

#include "runtime/graphics/pixels/nvx_color.h"

namespace {

// The cast holds only while the base context is the first member of NvxScalingContext.
NvxScalingContext* Self(NvxGraphicsContext* context) { return reinterpret_cast<NvxScalingContext*>(context); }

// Coordinates are 64-bit so that callers can pass x + width without overflow. Sizes are taken as
// the difference of two mapped edges, never by scaling a width, so rectangles that touch in own
// coordinates still share an edge once mapped.
int32_t MapX(NvxGraphicsContext* c, int64_t x) { return NvxScalingContext_mapX(Self(c), x); }
int32_t MapY(NvxGraphicsContext* c, int64_t y) { return NvxScalingContext_mapY(Self(c), y); }

// Measuring goes to the inner context at the layout's sizes: the painter positions text
// in layout coordinates and lets the mapping place it.
void FontMetrics(NvxGraphicsContext* owner, NvxFont* font, int32_t* ascent, int32_t* descent, int32_t* height,
                 int32_t* lineHeight) {
  NvxGraphicsContext* inner = Self(owner)->inner;
  inner->platformOps->fontMetrics(inner, font, ascent, descent, height, lineHeight);
}

int32_t StringWidth(NvxGraphicsContext* owner, NvxFont* font, const char* text, int32_t byteLength, int32_t ignored) {
  NvxGraphicsContext* inner = Self(owner)->inner;
  return inner->platformOps->stringWidth(inner, font, text, byteLength, ignored);
}

// The last release gives back the reference taken in init and clears the pointer. The record
// itself is not freed here; its storage belongs to whoever called init.
void Release(NvxGraphicsContext* context) {
  if (--context->refCount > 0) return;
  NvxGraphicsContext* inner = Self(context)->inner;
  Self(context)->inner = nullptr;
  if (inner) inner->release(inner);
}

int32_t PreferredFormat(NvxGraphicsContext* c, int32_t alphaKind) {
  NvxGraphicsContext* inner = Self(c)->inner;
  return inner->preferredFormat(inner, alphaKind);
}

NvxImage* CreateImage(NvxGraphicsContext* c, int32_t width, int32_t height, int32_t format) {
  NvxGraphicsContext* inner = Self(c)->inner;
  return inner->createImage(inner, width, height, format);
}

NvxImage* PrepareImage(NvxGraphicsContext* c, NvxImage* image, int32_t copy) {
  NvxGraphicsContext* inner = Self(c)->inner;
  return inner->prepareImage(inner, image, copy);
}

bool AcceptsImage(NvxGraphicsContext* c, NvxImage* image) {
  NvxGraphicsContext* inner = Self(c)->inner;
  return inner->acceptsImage(inner, image);
}

void BeginPaint(NvxGraphicsContext* c) {
  NvxGraphicsContext* inner = Self(c)->inner;
  inner->beginPaint(inner);
}

void EndPaint(NvxGraphicsContext* c) {
  NvxGraphicsContext* inner = Self(c)->inner;
  inner->endPaint(inner);
}

// The colour is kept here too, so that getState and modulateColor see it.
void SetColor(NvxGraphicsContext* c, uint32_t colour) {
  c->colour = colour;
  NvxGraphicsContext* inner = Self(c)->inner;
  inner->setColor(inner, colour);
}

// The inner clip for an own rectangle: mapped, and never beyond the clip the inner context
// had when the scaling context was made (the rounding up of the own clip must not let a
// restored state draw a row outside it).
void SetInnerClip(NvxGraphicsContext* c, int32_t x, int32_t y, int32_t width, int32_t height) {
  NvxScalingContext* s = Self(c);
  int32_t left = MapX(c, x), top = MapY(c, y);
  int32_t right = MapX(c, int64_t(x) + width), bottom = MapY(c, int64_t(y) + height);
  // The limit is the clip saved in init, not the inner context's present one, so a clip narrowed
  // by ClipTo can be widened again. For example, at 2/1 with offset 0 an inner clip of 3 to 5
  // becomes 1 to 3 in own units, which maps back to 2 to 6 and is cut to 3 to 5 here.
  left = std::max(left, s->innerClipX);
  top = std::max(top, s->innerClipY);
  right = std::min(right, s->innerClipX + s->innerClipWidth);
  bottom = std::min(bottom, s->innerClipY + s->innerClipHeight);
  s->inner->setClip(s->inner, left, top, right - left, bottom - top);
}

// Replaces the clip instead of intersecting with it. The right edge is computed from the x passed
// in, so cutting a negative start also shortens the width: x -10 with width 50 gives clipX 0 and
// clipWidth 40.
void SetClip(NvxGraphicsContext* c, int32_t x, int32_t y, int32_t width, int32_t height) {
  c->clipX = std::max(x, 0);
  c->clipY = std::max(y, 0);
  c->clipWidth = int32_t(std::min<int64_t>(int64_t(x) + width, c->width) - c->clipX);
  c->clipHeight = int32_t(std::min<int64_t>(int64_t(y) + height, c->height) - c->clipY);
  SetInnerClip(c, c->clipX, c->clipY, c->clipWidth, c->clipHeight);
}

void ClipTo(NvxGraphicsContext* c, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t left = std::max(x, c->clipX), top = std::max(y, c->clipY);
  int32_t right = int32_t(std::min<int64_t>(int64_t(x) + width, c->clipX + c->clipWidth));
  int32_t bottom = int32_t(std::min<int64_t>(int64_t(y) + height, c->clipY + c->clipHeight));
  // A rectangle with an area in own units can still map to no inner pixel when shrinking, and that
  // counts as empty too.
  bool empty =
      right <= left || bottom <= top || MapX(c, right) - MapX(c, left) <= 0 || MapY(c, bottom) - MapY(c, top) <= 0;
  if (empty) {
    // Going through setClip empties the own clip and passes the change on to the inner context as
    // well.
    c->setClip(c, 0, 0, 0, 0);
    return;
  }
  c->clipX = std::max(left, 0);
  c->clipY = std::max(top, 0);
  c->clipWidth = std::min(right, c->width) - c->clipX;
  c->clipHeight = std::min(bottom, c->height) - c->clipY;
  // No limit to the saved inner clip is applied here, unlike in SetInnerClip: this relies on the
  // inner clipTo narrowing the clip already in force.
  NvxGraphicsContext* inner = Self(c)->inner;
  int32_t l = MapX(c, c->clipX), t = MapY(c, c->clipY);
  inner->clipTo(inner, l, t, MapX(c, int64_t(c->clipX) + c->clipWidth) - l,
                MapY(c, int64_t(c->clipY) + c->clipHeight) - t);
}

// A fill that maps to less than two pixels across is drawn one pixel wide with its alpha
// reduced by the ratio, so that hairlines fade rather than vanish or thicken.
void FillRect(NvxGraphicsContext* c, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  if (width == 0 || height == 0) return;
  NvxScalingContext* s = Self(c);
  int32_t left = MapX(c, x), top = MapY(c, y);
  int32_t w = MapX(c, int64_t(x) + width) - left, h = MapY(c, int64_t(y) + height) - top;
  if (w < 2 || h < 2) {
    // At 1/4, t is 63 and the colour is modulated with 0x3FFFFFFF; at 1/1 or larger it is left
    // alone. The reduction is applied once, even when both sides are thin.
    int64_t t = int64_t(s->numerator) * 255 / s->denominator;
    if (t < 255) colour = NvxColor_modulate(colour, uint32_t(t) << 24 | 0xFFFFFFu);
    if (w < 2) w = 1;
    if (h < 2) h = 1;
  }
  s->inner->fillRect(s->inner, left, top, w, h, colour);
}

void DrawImageScaled(NvxGraphicsContext* c, NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                     int32_t sourceHeight, int32_t x, int32_t y, int32_t width, int32_t height, int32_t copy,
                     int32_t mode) {
  // Mode 0 hands the shared routine this context rather than the inner one, so the coordinates
  // must stay unmapped.
  if (mode == 0) {
    NvxGraphicsContext_drawImageScaled(c, image, sourceX, sourceY, sourceWidth, sourceHeight, x, y, width, height, copy,
                                       mode);
    return;
  }
  // Only the destination is mapped; the source rectangle is in the image's own pixels.
  NvxGraphicsContext* inner = Self(c)->inner;
  int32_t left = MapX(c, x), top = MapY(c, y);
  inner->drawImageScaled(inner, image, sourceX, sourceY, sourceWidth, sourceHeight, left, top,
                         MapX(c, int64_t(x) + width) - left, MapY(c, int64_t(y) + height) - top, copy, mode);
}

// An unscaled copy becomes a scaled draw whose own size equals the source size. The mode chosen in
// init is 1, 4 or 5, so this never enters the mode 0 branch above.
void DrawImagePart(NvxGraphicsContext* c, NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                   int32_t sourceHeight, int32_t x, int32_t y, int32_t copy) {
  c->drawImageScaled(c, image, sourceX, sourceY, sourceWidth, sourceHeight, x, y, sourceWidth, sourceHeight, copy,
                     Self(c)->scalingMode);
}

void DrawImageNinePatch(NvxGraphicsContext* c, NvxImage* image, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t insetLeft, int32_t insetTop, int32_t insetRight, int32_t insetBottom,
                        uint32_t centreColour, int32_t copy, int32_t mode) {
  // Only the outer rectangle is scaled; the insets are passed on as given.
  NvxGraphicsContext* inner = Self(c)->inner;
  int32_t left = MapX(c, x), top = MapY(c, y);
  inner->drawImageNinePatch(inner, image, left, top, MapX(c, int64_t(x) + width) - left,
                            MapY(c, int64_t(y) + height) - top, insetLeft, insetTop, insetRight, insetBottom,
                            centreColour, copy, mode);
}

void DrawText(NvxGraphicsContext* c, const char* text, int32_t byteLength, int32_t ignored, int32_t x, int32_t y,
              NvxFont* font, uint32_t colour) {
  // The ratio goes over with the denominator first; swapping the two would invert the text scale.
  NvxScalingContext* s = Self(c);
  s->inner->drawTextScaled(s->inner, text, byteLength, ignored, MapX(c, x), MapY(c, y), s->denominator, s->numerator,
                           font, colour);
}

void DrawTextScaled(NvxGraphicsContext* c, const char* text, int32_t byteLength, int32_t ignored, int32_t x, int32_t y,
                    int32_t denominator, int32_t numerator, NvxFont* font, uint32_t colour) {
  // Only the position is mapped; the caller's ratio is not combined with this context's own.
  NvxGraphicsContext* inner = Self(c)->inner;
  inner->drawTextScaled(inner, text, byteLength, ignored, MapX(c, x), MapY(c, y), denominator, numerator, font, colour);
}

// Own coordinate of an inner one, rounded so that the own span covers the inner span once
// mapped: the start rounded down, the end up.
int32_t UnmapStart(int64_t inner, int64_t offset, int64_t n, int64_t d) {
  // When enlarging, the division first rounds up, and the check below steps back if that start
  // would map past the inner one. At 2/1 with offset 0, inner 3 gives 2, which maps to 4, so the
  // result is 1; inner 4 gives 2 and stays.
  int64_t r = d < n ? n - 1 : 0;
  int64_t own = ((inner - offset) * d + r) / n;
  if (inner < offset + n * own / d) own--;
  return int32_t(own);
}

int32_t UnmapEnd(int64_t inner, int64_t offset, int64_t n, int64_t d) {
  // Adding n - 1 rounds up: at 2/1 with offset 0, inner 5 gives 3, which maps to 6 and so covers
  // it.
  return int32_t(((inner - offset) * d + n - 1) / n);
}

}  // namespace

void NvxScalingContext_init(NvxScalingContext* record, NvxGraphicsContext* inner, int32_t offsetX, int32_t offsetY,
                            int32_t numerator, int32_t denominator) {
  *record = NvxScalingContext{};
  // The whole table is copied first, so the entries not replaced below remain the inner context's
  // functions.
  record->ownPlatformOps = *inner->platformOps;
  record->ownPlatformOps.fontMetrics = FontMetrics;
  record->ownPlatformOps.stringWidth = StringWidth;
  NvxGraphicsContext* c = &record->base;
  // The base gets the table inside this record, so the record must not be copied or moved while in
  // use. This runs before the function pointers are set, so that the ones below are those that
  // stay.
  NvxGraphicsContext_init(&record->ownPlatformOps, c, inner->kind, inner->format);
  c->colour = inner->colour;
  inner->refCount++;
  record->inner = inner;
  record->offsetX = offsetX;
  record->offsetY = offsetY;
  record->innerClipX = inner->clipX;
  record->innerClipY = inner->clipY;
  record->innerClipWidth = inner->clipWidth;
  record->innerClipHeight = inner->clipHeight;
  // An unusable ratio is stored as 1/1, which keeps the later divisions by the denominator valid.
  bool usable = numerator > 0 && denominator > 0;
  record->numerator = usable ? numerator : 1;
  record->denominator = usable ? denominator : 1;
  // Shrinking selects 4, equal size 1 and enlarging 5.
  record->scalingMode = numerator < denominator ? 4 : numerator == denominator ? 1 : 5;

  c->release = Release;
  c->preferredFormat = PreferredFormat;
  c->createImage = CreateImage;
  c->prepareImage = PrepareImage;
  c->acceptsImage = AcceptsImage;
  c->beginPaint = BeginPaint;
  c->endPaint = EndPaint;
  c->setColor = SetColor;
  c->setClip = SetClip;
  c->clipTo = ClipTo;
  c->fillRect = FillRect;
  c->drawImagePart = DrawImagePart;
  c->drawImageScaled = DrawImageScaled;
  c->drawImageNinePatch = DrawImageNinePatch;
  c->drawText = DrawText;
  c->drawTextScaled = DrawTextScaled;
  // Returning only after the function pointers are set means that such a context can still be
  // released normally.
  if (!usable) return;  // nothing can be drawn: empty size and clip

  int64_t n = numerator, d = denominator;
  c->clipX = UnmapStart(inner->clipX, offsetX, n, d);
  c->clipY = UnmapStart(inner->clipY, offsetY, n, d);
  c->clipWidth = UnmapEnd(int64_t(inner->clipX) + inner->clipWidth, offsetX, n, d) - c->clipX;
  c->clipHeight = UnmapEnd(int64_t(inner->clipY) + inner->clipHeight, offsetY, n, d) - c->clipY;
  // The size is the own coordinate of the inner far edge, not a scaled width, because own
  // coordinates start at the offset: an inner width of 320 with offset 20 at 2/1 gives 150.
  c->width = UnmapEnd(inner->width, offsetX, n, d);
  c->height = UnmapEnd(inner->height, offsetY, n, d);
}
