/*
 * Supplies the default operations of a drawing target, with the helpers that cut rectangles and
 * texture spans to its clip. NvxGraphicsContext_init fills the operation table, and the image
 * defaults call one another through that table, so an operation that a kind replaces also serves
 * the defaults left in place. Image drawings lead to drawImageScaled, which narrows the clip,
 * splits the work by image kind and puts the clip back. Grids and sub-images re-enter the table as
 * drawings of their children or source, while a plain image ends as tiles sent to drawImagePart.
 * Text is handed to the platform table under a temporary tint.
 */
#include "runtime/graphics/context/nvx_graphics_context.h"

#include <algorithm>
#include <cmath>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_image_decode.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"

namespace {

// Saturates instead of wrapping, so a coordinate summed in 64 bits keeps its sign when narrowed:
// 3000000000 becomes 2147483647, not a negative number.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// ---- state ----

void DefaultRelease(NvxGraphicsContext* context) {
  // The count is decremented without synchronisation, so references must be dropped on the thread
  // that uses the context. Only the record itself is freed here; a kind that owns buffers or other
  // objects has to install its own release. The record must come from the allocator that
  // NvxMemory_free belongs to.
  if (--context->refCount == 0) NvxMemory_free(context);
}

int32_t DefaultPreferredFormat(NvxGraphicsContext* context, int32_t alphaKind) {
  const int32_t format = context->format;
  switch (alphaKind) {
    // An A8 context holds no colour channels, so an image without alpha falls back to RGB there;
    // with any other format it takes the context's own.
    case NVX_ALPHA_NONE: return format == NVX_PIXEL_A8 ? NVX_PIXEL_RGB : format;
    // An opaque format has nowhere to keep even one bit of alpha, so it is swapped for BGRA_PRE; a
    // format with alpha is kept as it is.
    case NVX_ALPHA_ONE_BIT: return NvxPixelFormat_isOpaque(format) ? NVX_PIXEL_BGRA_PRE : format;
    case NVX_ALPHA_STRAIGHT:
    case NVX_ALPHA_PREMULTIPLIED:
      // For real alpha the 16-bit formats keep their own colour depth: the 5551 group goes to
      // A_RGB5551_PRE and the 565 group to A_RGB565_PRE, so A_RGB565_PRE maps to itself.
      switch (format) {
        case NVX_PIXEL_RGBA5551:
        case NVX_PIXEL_RGBA5551_LE:
        case NVX_PIXEL_RGBX5551:
        case NVX_PIXEL_RGBX5551_LE: return NVX_PIXEL_A_RGB5551_PRE;
        case NVX_PIXEL_A_RGB565_PRE:
        case NVX_PIXEL_RGB565:
        case NVX_PIXEL_RGB565_LE: return NVX_PIXEL_A_RGB565_PRE;
        default: return NVX_PIXEL_BGRA_PRE;
      }
    default: return NVX_PIXEL_BGRA_PRE;
  }
}

NvxImage* DefaultCreateImage(NvxGraphicsContext*, int32_t width, int32_t height, int32_t format) {
  // The product is taken in 64 bits so that the range test sees the true value: at 4 bytes per
  // pixel a width of 600000000 needs 2400000000 bytes, above INT32_MAX, and gives null instead of
  // a wrapped stride.
  const int64_t stride = int64_t(width) * NvxPixelFormat_bytesPerPixel(format);
  if (stride > INT32_MAX) return nullptr;
  return NvxImage_create(width, height, int32_t(stride), format);
}

NvxImage* DefaultPrepareImage(NvxGraphicsContext*, NvxImage* image, int32_t copy) {
  if (!image) return nullptr;
  // Without copy the caller gets the same image with a reference of its own, so both paths return
  // something the caller must release.
  if (!copy) return NvxImage_retain(image);
  // The cast below is valid only for this kind, as other images do not have the NvxBitmap layout.
  // Passing the bitmap's format as both source and target makes the conversion a plain duplicate.
  if (image->kind != NVX_IMAGE_BITMAP) return nullptr;
  const auto* b = reinterpret_cast<const NvxBitmap*>(image);
  return NvxImage_copyConverted(b->pixels, image->width, image->height, b->stride, b->format, b->format);
}

void DoNothing(NvxGraphicsContext*) {}
int32_t NoMemory(NvxGraphicsContext*) { return 0; }
void NoFill(NvxGraphicsContext*, int32_t, int32_t, int32_t, int32_t, uint32_t) {}

void DefaultGetState(NvxGraphicsContext* context, NvxGraphicsState* state) {
  state->clipX = context->clipX;
  state->clipY = context->clipY;
  state->clipWidth = context->clipWidth;
  state->clipHeight = context->clipHeight;
  state->colour = context->colour;
}

void DefaultSetState(NvxGraphicsContext* context, const NvxGraphicsState* state) {
  // Restores through the table rather than by writing the fields, so a kind that mirrors the clip
  // or colour elsewhere is told of the change. The clip is therefore cut to the context again.
  context->setClip(context, state->clipX, state->clipY, state->clipWidth, state->clipHeight);
  context->setColor(context, state->colour);
}

void DefaultSetClip(NvxGraphicsContext* context, int32_t x, int32_t y, int32_t width, int32_t height) {
  // The origin is moved to 0 at the least, and the far edge is worked out from the original x, so
  // the part cut off on the left is not added back on the right. With x = -10 and width 50 in a
  // context 100 wide, the clip is 0 with width 40. A rectangle wholly outside leaves a width or
  // height of 0 or less, which counts as empty.
  const int64_t left = std::max(x, 0), top = std::max(y, 0);
  context->clipX = int32_t(left);
  context->clipY = int32_t(top);
  context->clipWidth = Clamp32(std::min<int64_t>(int64_t(x) + width, context->width) - left);
  context->clipHeight = Clamp32(std::min<int64_t>(int64_t(y) + height, context->height) - top);
}

void DefaultClipTo(NvxGraphicsContext* context, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t cx = x, cy = y, cw = width, ch = height;
  // clipRect works on copies, and a miss sets an explicitly empty clip. Leaving the old clip in
  // place would let the next drawing appear outside the requested rectangle.
  if (NvxGraphicsContext_clipRect(context, &cx, &cy, &cw, &ch)) {
    context->setClip(context, cx, cy, cw, ch);
  } else {
    context->setClip(context, 0, 0, 0, 0);
  }
}

void DefaultSetColor(NvxGraphicsContext* context, uint32_t colour) { context->colour = colour; }

void DefaultModulateColor(NvxGraphicsContext* context, uint32_t colour) {
  context->setColor(context, NvxColor_modulate(context->colour, colour));
}

// ---- images ----

void DefaultDrawImage(NvxGraphicsContext* context, NvxImage* image, int32_t x, int32_t y, int32_t copy) {
  // The size is read from the image before the call is passed on, so null has to be stopped here
  // and not further down.
  if (!image) return;
  context->drawImagePart(context, image, 0, 0, image->width, image->height, x, y, copy);
}

void DefaultDrawImageStretched(NvxGraphicsContext* context, NvxImage* image, int32_t x, int32_t y, int32_t width,
                               int32_t height, int32_t copy, int32_t mode) {
  if (!image) return;
  context->drawImageScaled(context, image, 0, 0, image->width, image->height, x, y, width, height, copy, mode);
}

void DefaultDrawImagePart(NvxGraphicsContext* context, NvxImage* image, int32_t sourceX, int32_t sourceY,
                          int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t copy) {
  // The default drawImageScaled sends plain images back to drawImagePart by way of DrawTiles. A
  // kind that draws plain images must therefore replace at least one of the two operations, or the
  // calls would never end.
  context->drawImageScaled(context, image, sourceX, sourceY, sourceWidth, sourceHeight, x, y, sourceWidth, sourceHeight,
                           copy, NVX_SCALE_PART);
}

// Each cell of a grid image that the source rectangle touches, its part inside the
// rectangle drawn into the destination scaled in proportion.
void DrawGrid(NvxGraphicsContext* context, const NvxGridImage* grid, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
              int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t copy, int32_t mode) {
  const int32_t cellWidth = grid->cellWidth, cellHeight = grid->cellHeight, columns = grid->columns;
  if (cellWidth <= 0 || cellHeight <= 0 || columns <= 0 || !grid->children) return;
  // Rounded up so that a partly filled last row counts: a height of 100 with cells of 32 gives
  // (100 + 31) / 32 = 4 rows.
  const int32_t rows = int32_t((int64_t(grid->head.height) + cellHeight - 1) / cellHeight);
  // Only cells that exist: the rectangle may reach beyond the grid.
  const int64_t firstColumn = std::max<int64_t>(int64_t(sx) / cellWidth, 0);
  // The last pixel, not the far edge, picks the last cell: with cells of 64, a source from 50 to
  // 150 ends at pixel 149, in column 2. A source from 28 to 128 ends at 127 and stops at column 1.
  const int64_t lastColumn = std::min<int64_t>((int64_t(sx) + sw - 1) / cellWidth, columns - 1);
  const int64_t firstRow = std::max<int64_t>(int64_t(sy) / cellHeight, 0);
  const int64_t lastRow = std::min<int64_t>((int64_t(sy) + sh - 1) / cellHeight, rows - 1);
  for (int64_t row = firstRow; row <= lastRow; ++row) {
    const int64_t cellTop = row * cellHeight;
    const int64_t top = std::max<int64_t>(sy, cellTop);
    for (int64_t column = firstColumn; column <= lastColumn; ++column) {
      // Children are stored row by row: with 4 columns, column 2 of row 1 is entry 6. A null entry
      // is a cell without an image and leaves the destination as it was.
      NvxImage* child = grid->children[column + row * columns];
      if (!child) continue;
      // A child may be smaller than its cell (the last column and row of a grid).
      const int64_t bottom =
          std::min<int64_t>(int64_t(sy) + sh, cellTop + std::min<int64_t>(cellHeight, child->height));
      const int64_t cellLeft = column * cellWidth;
      const int64_t left = std::max<int64_t>(sx, cellLeft);
      const int64_t right = std::min<int64_t>(int64_t(sx) + sw, cellLeft + std::min<int64_t>(cellWidth, child->width));
      // Drops cells whose child ends before the source rectangle starts. It also covers a
      // rectangle lying wholly at negative coordinates, since division toward zero can still
      // assign it to cell 0.
      if (right <= left || bottom <= top) continue;
      // Edges relative to the source rectangle, scaled to the destination.
      const int64_t x0 = dx + (left - sx) * dw / sw, x1 = dx + (right - sx) * dw / sw;
      // Both edges are scaled and the size is their difference, so neighbouring cells meet without
      // gaps or overlaps despite the rounding. With a source from 50 to 150 drawn 50 wide, the
      // border at 64 becomes 14 * 50 / 100 = 7 for the cell that ends there and for the one that
      // starts there. The divisors are positive because drawImageScaled turns away empty sources.
      const int64_t y0 = dy + (top - sy) * dh / sh, y1 = dy + (bottom - sy) * dh / sh;
      // The source rectangle is made relative to the child. Going through the table lets the child
      // be of any kind the context draws, and the nested call restores the clip it found.
      context->drawImageScaled(context, child, int32_t(left - cellLeft), int32_t(top - cellTop), int32_t(right - left),
                               int32_t(bottom - top), Clamp32(x0), Clamp32(y0), Clamp32(x1 - x0), Clamp32(y1 - y0),
                               copy, mode);
    }
  }
}

// A sub-image's whole source as a nine-patch placed so that the sub-image's rectangle
// lands on the destination; the clip (already the destination) hides the margins.
void DrawSubImage(NvxGraphicsContext* context, const NvxSubImage* sub, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                  int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t copy) {
  NvxImage* source = sub->source;
  // The parts of the source right of and below the sub-image's rectangle. They are added to the
  // insets, so the nine-patch stretches only what lies inside the sub-image's own insets.
  const int64_t rightMargin = int64_t(source->width) - sub->sourceX - sub->sourceWidth;
  const int64_t bottomMargin = int64_t(source->height) - sub->sourceY - sub->sourceHeight;
  // Take a source 100 wide with a sub-image of width 60 at 10, drawn whole and unscaled at 200.
  // The right margin is 30, so the source goes to 190 with width 60 + 10 + 30 = 100, and the
  // sub-image covers 200 to 260. The centre colour of 0 keeps the centre drawn from the image, and
  // the scaling mode is the sub-image's own.
  context->drawImageNinePatch(
      context, source, Clamp32(int64_t(dx) - sx - sub->sourceX), Clamp32(int64_t(dy) - sy - sub->sourceY),
      Clamp32(int64_t(dw) + sub->sourceX + rightMargin + sub->head.width - sw),
      Clamp32(int64_t(dh) + sub->sourceY + bottomMargin + sub->head.height - sh),
      Clamp32(int64_t(sub->sourceX) + sub->insetLeft), Clamp32(int64_t(sub->sourceY) + sub->insetTop),
      Clamp32(sub->insetRight + rightMargin), Clamp32(sub->insetBottom + bottomMargin), 0, copy, sub->scalingMode);
}

// The source rectangle repeated over the clipped destination, from the tile that holds the
// clip's top left corner.
void DrawTiles(NvxGraphicsContext* context, NvxImage* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx,
               int32_t dy, int32_t dw, int32_t dh, int32_t copy) {
  // An empty clip must stop here: with the clip at 0 and dx = -5, the loops could still start at
  // -5 and issue tiles that show nothing.
  if (context->clipWidth <= 0 || context->clipHeight <= 0) return;
  const int64_t clipX = context->clipX, clipY = context->clipY;
  const int64_t right = std::min<int64_t>(int64_t(dx) + dw, clipX + context->clipWidth);
  const int64_t bottom = std::min<int64_t>(int64_t(dy) + dh, clipY + context->clipHeight);
  // Steps back from the clip's edge to the start of the tile that covers it, keeping the pattern
  // anchored at the destination's origin. With dx = 10, tiles of 16 and the clip at 50, the
  // remainder is 8 and the first tile starts at 42, which is 10 + 2 * 16. Tiles wholly before the
  // clip are never issued.
  const int64_t startX = clipX - (clipX - dx) % sw, startY = clipY - (clipY - dy) % sh;
  for (int64_t ty = startY; ty < bottom; ty += sh)
    for (int64_t tx = startX; tx < right; tx += sw)
      context->drawImagePart(context, image, sx, sy, sw, sh, int32_t(tx), int32_t(ty), copy);
}

// Text: the context colour tinted by the text colour while the platform draws it.
class TintedText {
 public:
  // The colour is saved before the body tints it. The object must stay in scope until the platform
  // call returns, since the destructor puts the colour back, and the context must outlive it.
  TintedText(NvxGraphicsContext* context, uint32_t colour) : context_(context), saved_(context->colour) {
    context->modulateColor(context, colour);
  }
  ~TintedText() { context_->setColor(context_, saved_); }
  TintedText(const TintedText&) = delete;
  TintedText& operator=(const TintedText&) = delete;

 private:
  NvxGraphicsContext* context_;
  uint32_t saved_;
};

void DefaultDrawText(NvxGraphicsContext* context, const char* text, int32_t byteLength, int32_t ignored, int32_t x,
                     int32_t y, NvxFont* font, uint32_t colour) {
  if (!text || !context->platformOps) return;
  TintedText tint(context, colour);
  // The text colour is already part of the context colour at this point, so the platform's own
  // colour argument is passed as 0.
  context->platformOps->drawText(context, text, byteLength, ignored, x, y, font, 0);
}

void DefaultDrawTextDirected(NvxGraphicsContext* context, const char* text, int32_t byteLength, int32_t flags,
                             int32_t ignored, int32_t x, int32_t y, NvxFont* font, uint32_t colour) {
  if (!text || !context->platformOps) return;
  TintedText tint(context, colour);
  context->platformOps->drawTextDirected(context, text, byteLength, flags, ignored, x, y, font, 0);
}

void DefaultDrawTextScaled(NvxGraphicsContext* context, const char* text, int32_t byteLength, int32_t ignored,
                           int32_t x, int32_t y, int32_t denominator, int32_t numerator, NvxFont* font,
                           uint32_t colour) {
  if (!text || !context->platformOps) return;
  TintedText tint(context, colour);
  context->platformOps->drawTextScaled(context, text, byteLength, ignored, x, y, denominator, numerator, font, 0);
}

// Toward zero, with NaN as 0 and the ends of the range for what lies beyond.
int32_t FloatEdge(float v) {
  // NaN fails every comparison, so without this test it would reach the cast, which is undefined
  // for NaN and for values out of range. The upper test uses >= because 2147483647 has no exact
  // float and the literal rounds to 2147483648.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

NvxGraphicsContext* NvxGraphicsContext_getGlobal(void) {
  return static_cast<NvxGraphicsContext*>(NvxGlobals_get()->textureBridge);
}

void NvxGraphicsContext_init(NvxPlatformOps* platformOps, NvxGraphicsContext* context, int32_t kind, int32_t format) {
  NvxImage_setSubImageRenderer(NvxBitmapContext_renderSubImage);
  context->kind = kind;
  context->clipX = context->clipY = context->clipWidth = context->clipHeight = 0;
  context->refCount = 1;
  context->format = format;
  // The size starts at 0, so a kind has to set width and height before it calls setClip; with the
  // default setClip, any rectangle set earlier would come out empty.
  context->width = context->height = 0;
  context->colour = 0xFFFFFFFFu;
  context->platformOps = platformOps;
  context->release = DefaultRelease;
  context->preferredFormat = DefaultPreferredFormat;
  context->createImage = DefaultCreateImage;
  context->decodeImage = NvxGraphicsContext_decodeImage;
  context->prepareImage = DefaultPrepareImage;
  context->acceptsImage = NvxGraphicsContext_acceptsImage;
  context->beginPaint = DoNothing;
  context->endPaint = DoNothing;
  context->reservedHook = DoNothing;
  context->contentChanged = DoNothing;
  context->usedMemory = NoMemory;
  context->getState = DefaultGetState;
  context->setState = DefaultSetState;
  context->setClip = DefaultSetClip;
  context->clipTo = DefaultClipTo;
  context->setColor = DefaultSetColor;
  context->modulateColor = DefaultModulateColor;
  context->fillRect = NoFill;
  context->drawImage = DefaultDrawImage;
  context->drawImageStretched = DefaultDrawImageStretched;
  context->drawImagePart = DefaultDrawImagePart;
  context->drawImageScaled = NvxGraphicsContext_drawImageScaled;
  context->drawImageScaledF = NvxGraphicsContext_drawImageScaledF;
  context->drawImageNinePatch = NvxGraphicsContext_drawImageNinePatch;
  context->drawText = DefaultDrawText;
  context->drawTextDirected = DefaultDrawTextDirected;
  context->drawTextScaled = DefaultDrawTextScaled;
}

bool NvxGraphicsContext_clipRect(const NvxGraphicsContext* context, int32_t* x, int32_t* y, int32_t* width,
                                 int32_t* height) {
  const int64_t left = std::max<int64_t>(*x, context->clipX);
  const int64_t top = std::max<int64_t>(*y, context->clipY);
  // Far edges are added in 64 bits, so a rectangle reaching past the int32 range is cut correctly
  // instead of wrapping to a negative edge.
  const int64_t right = std::min<int64_t>(int64_t(*x) + *width, int64_t(context->clipX) + context->clipWidth);
  const int64_t bottom = std::min<int64_t>(int64_t(*y) + *height, int64_t(context->clipY) + context->clipHeight);
  // On a miss the four arguments keep their values, so callers must go by the result. Rectangles
  // that only touch count as a miss.
  if (left >= right || top >= bottom) return false;
  *x = int32_t(left);
  *y = int32_t(top);
  *width = int32_t(right - left);
  *height = int32_t(bottom - top);
  return true;
}

bool NvxGraphicsContext_clipRectF(const NvxGraphicsContext* context, float* left, float* top, float* right,
                                  float* bottom) {
  *left = std::max(*left, float(context->clipX));
  *top = std::max(*top, float(context->clipY));
  *right = std::min(*right, float(int64_t(context->clipX) + context->clipWidth));
  *bottom = std::min(*bottom, float(int64_t(context->clipY) + context->clipHeight));
  // Unlike the integer version, the edges have been overwritten even when this is false. A NaN
  // edge passes through the cuts above and makes the result false.
  return *left < *right && *top < *bottom;
}

void NvxTexCoords_clip(float* outFirst, float* outLast, float first, float last, float x0, float x1, float clipStart,
                       float clipLength) {
  // For texture coordinates 0 to 1 over 0 to 100 and a clip of 25 with length 50, the slope is
  // 0.01 and the result 0.25 to 0.75. The spans must overlap for the result to be usable, as
  // nothing here clamps the coordinates.
  const float slope = x1 == x0 ? 0.0f : (last - first) / (x1 - x0);
  *outFirst = first + slope * (std::max(x0, clipStart) - x0);
  *outLast = last - slope * (x1 - std::min(x1, clipStart + clipLength));
}

bool NvxGraphicsContext_acceptsImage(NvxGraphicsContext*, NvxImage* image) {
  // These are the two kinds that the default drawImageScaled breaks down into drawings of other
  // images.
  return image && (image->kind == NVX_IMAGE_SUB || image->kind == NVX_IMAGE_GRID);
}

void NvxGraphicsContext_drawImageScaled(NvxGraphicsContext* context, NvxImage* image, int32_t sourceX, int32_t sourceY,
                                        int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t width,
                                        int32_t height, int32_t copy, int32_t mode) {
  // An empty source has nothing to repeat or scale.
  if (!image || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  // The colour is saved along with the clip, but only the clip is put back at the end, as this
  // function does not set the colour.
  NvxGraphicsState saved;
  context->getState(context, &saved);
  context->clipTo(context, x, y, width, height);
  // Mode 0 at equal size needs no repeating, so grids and sub-images take their own path. This
  // also ends the recursion for a tiled one: DrawTiles sends it to drawImagePart, whose default
  // returns here with equal sizes.
  const bool sameSize = sourceWidth == width && sourceHeight == height;
  if ((mode != NVX_SCALE_REPEAT || sameSize) && image->kind == NVX_IMAGE_GRID) {
    DrawGrid(context, reinterpret_cast<NvxGridImage*>(image), sourceX, sourceY, sourceWidth, sourceHeight, x, y, width,
             height, copy, mode);
  } else if ((mode != NVX_SCALE_REPEAT || sameSize) && image->kind == NVX_IMAGE_SUB) {
    DrawSubImage(context, reinterpret_cast<NvxSubImage*>(image), sourceX, sourceY, sourceWidth, sourceHeight, x, y,
                 width, height, copy);
  } else {
    DrawTiles(context, image, sourceX, sourceY, sourceWidth, sourceHeight, x, y, width, height, copy);
  }
  context->setClip(context, saved.clipX, saved.clipY, saved.clipWidth, saved.clipHeight);
}

void NvxGraphicsContext_drawImageScaledF(NvxGraphicsContext* context, NvxImage* image, float sourceLeft,
                                         float sourceTop, float sourceRight, float sourceBottom, float left, float top,
                                         float right, float bottom, int32_t copy, int32_t mode) {
  const int32_t sl = FloatEdge(sourceLeft), st = FloatEdge(sourceTop);
  const int32_t sr = FloatEdge(sourceRight), sb = FloatEdge(sourceBottom);
  const int32_t l = FloatEdge(left), t = FloatEdge(top), r = FloatEdge(right), b = FloatEdge(bottom);
  // Sizes come from the converted edges, so rectangles that share a float edge still share it as
  // integers. Edges 10.7 and 20.2 become 10 and 20, a width of 10. The difference of two extreme
  // edges can exceed int32 and is clamped.
  context->drawImageScaled(context, image, sl, st, Clamp32(int64_t(sr) - sl), Clamp32(int64_t(sb) - st), l, t,
                           Clamp32(int64_t(r) - l), Clamp32(int64_t(b) - t), copy, mode);
}

void NvxGraphicsContext_drawImageNinePatch(NvxGraphicsContext* context, NvxImage* image, int32_t x, int32_t y,
                                           int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                                           int32_t bottom, uint32_t centreColour, int32_t copy, int32_t mode) {
  if (!image) return;
  if (image->kind == NVX_IMAGE_SUB) {
    const auto* sub = reinterpret_cast<const NvxSubImage*>(image);
    // With matching insets drawImageScaled can stretch the sub-image directly through its source,
    // instead of drawing every piece of it as a nine-patch of its own.
    if (sub->insetLeft == left && sub->insetTop == top && sub->insetRight == right && sub->insetBottom == bottom) {
      context->drawImageScaled(context, image, 0, 0, image->width, image->height, x, y, width, height, copy, mode);
      return;
    }
  }
  // Sums in 64 bits, narrowed at the calls: hostile insets must not overflow.
  const int64_t W = image->width, H = image->height, X = x, Y = y, w = width, h = height;
  // The corner strips reach past their insets into the middle, as far as there is room. For W =
  // 30, insets of 10 and w = 100, both are 20 wide and leave 60 for the stretched edge. For w =
  // 15, cl is 5 and cr is 10, leaving 0. As cr is at most w - cl, the strips never overlap.
  const int64_t cl = std::min(W - right, w - right);
  const int64_t cr = std::min(W - left, w - cl);
  const int64_t middleH = H - top - bottom, middleW = W - left - right;
  const int64_t innerH = h - top - bottom;
  auto part = [&](int64_t sx, int64_t sy, int64_t sw, int64_t sh, int64_t dx, int64_t dy) {
    context->drawImagePart(context, image, Clamp32(sx), Clamp32(sy), Clamp32(sw), Clamp32(sh), Clamp32(dx), Clamp32(dy),
                           copy);
  };
  auto scaled = [&](int64_t sx, int64_t sy, int64_t sw, int64_t sh, int64_t dx, int64_t dy, int64_t dw, int64_t dh) {
    context->drawImageScaled(context, image, Clamp32(sx), Clamp32(sy), Clamp32(sw), Clamp32(sh), Clamp32(dx),
                             Clamp32(dy), Clamp32(dw), Clamp32(dh), copy, mode);
  };
  // Pieces with a zero or negative size are passed on without a test here; the default
  // drawImageScaled ignores them, so an inset of 0 simply drops its strips.
  part(0, 0, cl, top, X, Y);
  part(W - cr, 0, cr, top, X + w - cr, Y);
  part(0, H - bottom, cl, bottom, X, Y + h - bottom);
  part(W - cr, H - bottom, cr, bottom, X + w - cr, Y + h - bottom);
  scaled(0, top, left, middleH, X, Y + top, left, innerH);
  // The top and bottom edges fill the gap between cl and cr, while the side edges and the centre
  // use the insets themselves. The source is still the middle between the insets.
  scaled(left, 0, middleW, top, X + cl, Y, w - cl - cr, top);
  scaled(W - right, top, right, middleH, X + w - right, Y + top, right, innerH);
  scaled(left, H - bottom, middleW, bottom, X + cl, Y + h - bottom, w - cl - cr, bottom);
  // A colour of 0 means that no fill was asked for, so a fully transparent black centre cannot be
  // requested this way; the image's own centre is stretched instead.
  if (centreColour != 0) {
    context->fillRect(context, Clamp32(X + left), Clamp32(Y + top), Clamp32(w - left - right), Clamp32(innerH),
                      centreColour);
  } else {
    scaled(left, top, middleW, middleH, X + left, Y + top, w - left - right, innerH);
  }
}
