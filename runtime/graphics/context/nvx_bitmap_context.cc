/*
 * Draws into a plain bitmap by cutting every request to what exists and handing the rest to the
 * blitters. A context is set up by the shared base initialiser, then its operations are replaced
 * by the ones here, and setTarget gives it pixels, a size and a clip. A drawing of a plain or
 * indexed bitmap first cuts the source to the image, then the destination to the clip and target,
 * and only then computes pixel addresses. The context holds one counted reference to its target,
 * which release or finish gives back.
 */
#include "runtime/graphics/context/nvx_bitmap_context.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_row.h"

namespace {

// The cast holds because base is the first member of NvxBitmapContext, so both have the same
// address. It is valid only for contexts made by init or create below.
NvxBitmapContext* AsBitmapContext(NvxGraphicsContext* context) { return reinterpret_cast<NvxBitmapContext*>(context); }
NvxBitmap* TargetOf(NvxGraphicsContext* context) {
  return reinterpret_cast<NvxBitmap*>(AsBitmapContext(context)->target);
}

// One axis of a drawing: a start and a length, in 64 bits so that hostile sizes cannot
// overflow.
struct Span {
  int64_t start, length;
  // A zero or negative length puts the end at or before the start, which the cutting functions
  // below treat as empty.
  int64_t end() const { return start + length; }
};

// Cuts the destination to the clip and to the target; false when nothing is left.
bool ClipToTarget(NvxGraphicsContext* context, const NvxBitmap* target, Span* x, Span* y) {
  // The left edge is the largest of three starts and the right edge the smallest of three ends.
  // Drawing 20 columns from -5 with a clip of 10 columns from 2 on a target 30 wide leaves columns
  // 2 to 11.
  const int64_t left = std::max<int64_t>({x->start, context->clipX, 0});
  const int64_t top = std::max<int64_t>({y->start, context->clipY, 0});
  const int64_t right = std::min<int64_t>({x->end(), int64_t(context->clipX) + context->clipWidth, target->head.width});
  const int64_t bottom =
      std::min<int64_t>({y->end(), int64_t(context->clipY) + context->clipHeight, target->head.height});
  // On false the spans keep their old values; callers return without using them.
  if (left >= right || top >= bottom) return false;
  *x = {left, right - left};
  *y = {top, bottom - top};
  return true;
}

// Cuts a source span to [0, size) and the destination span drawn from it in proportion;
// false when nothing is left.
bool FitSource(Span* source, Span* destination, int64_t size) {
  // A source length of zero or less always gives first >= last, so the divisions by source->length
  // below never see zero.
  const int64_t first = std::max<int64_t>(source->start, 0), last = std::min(source->end(), size);
  if (first >= last) return false;
  if (first == source->start && last == source->end()) return true;
  // Multiplying before dividing keeps the proportion. A source of 8 from -2 in an image of 4,
  // drawn 16 wide at 0, keeps source 0 to 3; from is 2 * 16 / 8 = 4 and to is 6 * 16 / 8 = 12, so
  // the destination becomes 8 wide at 4.
  const int64_t from = destination->start + (first - source->start) * destination->length / source->length;
  const int64_t to = destination->start + (last - source->start) * destination->length / source->length;
  // A strong reduction can round the remaining part away: a source of 10 from -5 in an image of 4,
  // drawn 1 wide, gives 0 for both edges.
  if (from >= to) return false;
  *source = {first, last - first};
  *destination = {from, to - from};
  return true;
}

// Does no bounds check: x and y must already be cut to the bitmap.
uint8_t* PixelAt(const NvxBitmap* b, int64_t x, int64_t y) {
  return b->pixels + y * b->stride + x * NvxPixelFormat_bytesPerPixel(b->format);
}

// A new bitmap of the format, zero-filled: indices beyond a palette draw nothing, and
// must not leave the allocator's bytes behind.
NvxImage* CreateCleared(int32_t width, int32_t height, int32_t format) {
  const int64_t stride = int64_t(width) * NvxPixelFormat_bytesPerPixel(format);
  // The stride is computed in 64 bits and must fit the int32_t that NvxImage_create takes.
  if (stride > INT32_MAX) return nullptr;
  NvxImage* image = NvxImage_create(width, height, int32_t(stride), format);
  if (image) std::memset(reinterpret_cast<NvxBitmap*>(image)->pixels, 0, size_t(stride) * size_t(height));
  return image;
}

// ---- operations ----

void ReleaseAllocated(NvxGraphicsContext* context) {
  // The target must go first, since its pointer is read from the record that is freed next.
  if (--context->refCount != 0) return;
  NvxImage_release(AsBitmapContext(context)->target);
  NvxMemory_free(context);
}

// Clearing the target through setTarget also zeroes the size and clip, so the record that stays
// behind draws nothing.
void ReleaseInCallerMemory(NvxGraphicsContext* context) {
  if (--context->refCount == 0) NvxBitmapContext_setTarget(context, nullptr);
}

// A non-null result carries a reference that the caller must release, whether it is a new bitmap
// or the image itself.
NvxImage* PrepareImage(NvxGraphicsContext* context, NvxImage* image, int32_t copy) {
  if (!image) return nullptr;
  switch (image->kind) {
    case NVX_IMAGE_INDEXED: {
      auto* indexed = reinterpret_cast<NvxIndexedBitmap*>(image);
      // The palette is handed to the chooser as a bitmap one row high: 3 entries of 4 bytes make a
      // row 3 pixels wide with a stride of 12.
      const int32_t format = NvxPixelFormat_choose(
          indexed->format, indexed->palette, indexed->paletteCount * NvxPixelFormat_bytesPerPixel(indexed->format),
          indexed->paletteCount, 1, context->format);
      NvxImage* out = CreateCleared(image->width, image->height, format);
      if (!out) return nullptr;
      NvxBitmapContext temp;
      NvxBitmapContext_init(context->platformOps, &temp, out, format);
      temp.base.drawImage(&temp.base, image, 0, 0, 1);
      // Gives back the reference that temp took on out, leaving the caller's own.
      NvxBitmapContext_finish(&temp);
      return out;
    }
    case NVX_IMAGE_BITMAP: {
      auto* b = reinterpret_cast<NvxBitmap*>(image);
      const int32_t format =
          NvxPixelFormat_choose(b->format, b->pixels, b->stride, image->width, image->height, context->format);
      if (copy || format != b->format)
        return NvxImage_copyConverted(b->pixels, image->width, image->height, b->stride, b->format, format);
      return NvxImage_retain(image);
    }
    case NVX_IMAGE_SUB:
    case NVX_IMAGE_GRID: return NvxImage_retain(image);
    default: return nullptr;
  }
}

// Indexed images are refused although both drawing operations below can read them; PrepareImage
// turns them into plain bitmaps, which are accepted.
bool AcceptsImage(NvxGraphicsContext*, NvxImage* image) {
  return image && (image->kind == NVX_IMAGE_BITMAP || image->kind == NVX_IMAGE_SUB || image->kind == NVX_IMAGE_GRID);
}

void FillRect(NvxGraphicsContext* context, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  NvxBitmap* target = TargetOf(context);
  Span sx{x, width}, sy{y, height};
  if (!target || !ClipToTarget(context, target, &sx, &sy)) return;
  // Both lengths now lie within the target's size, so the casts lose nothing. The two colours are
  // combined before blending.
  NvxBlit_fillBlend(PixelAt(target, sx.start, sy.start), target->stride, target->format, int32_t(sx.length),
                    int32_t(sy.length), NvxColor_modulate(context->colour, colour));
}

// Blits a rectangle of a plain or indexed bitmap, already inside the image, to the target.
void Blit(NvxGraphicsContext* context, NvxBitmap* target, NvxImage* image, int64_t sx, int64_t sy, int64_t dx,
          int64_t dy, int32_t width, int32_t height, int32_t copy) {
  uint8_t* destination = PixelAt(target, dx, dy);
  if (image->kind == NVX_IMAGE_BITMAP) {
    auto* b = reinterpret_cast<NvxBitmap*>(image);
    NvxBlit_copy(PixelAt(b, sx, sy), b->stride, b->format, destination, target->stride, target->format, width, height,
                 copy, context->colour);
  } else {
    auto* b = reinterpret_cast<NvxIndexedBitmap*>(image);
    // The row is reached by pointer but the column is passed as a number, because an index can be
    // smaller than a byte: with 2-bit indices, column 3 starts inside the first byte.
    NvxBlit_palette(b->pixels + sy * b->stride, int32_t(sx), b->stride, b->indexBits, b->palette, b->paletteCount,
                    b->format, destination, target->stride, target->format, width, height, copy, context->colour);
  }
}

void DrawImagePart(NvxGraphicsContext* context, NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                   int32_t sourceHeight, int32_t x, int32_t y, int32_t copy) {
  if (!image) return;
  if (image->kind == NVX_IMAGE_SUB || image->kind == NVX_IMAGE_GRID) {
    NvxGraphicsContext_drawImageScaled(context, image, sourceX, sourceY, sourceWidth, sourceHeight, x, y, sourceWidth,
                                       sourceHeight, copy, NVX_SCALE_PART);
    return;
  }
  NvxBitmap* target = TargetOf(context);
  if (!target || (image->kind != NVX_IMAGE_BITMAP && image->kind != NVX_IMAGE_INDEXED)) return;
  // The source rectangle cut to the image, the destination moved with it, then the
  // destination cut to the clip, the source origin moved by what was cut on the left and
  // top.
  Span srcX{sourceX, sourceWidth}, srcY{sourceY, sourceHeight};
  Span dstX{x, sourceWidth}, dstY{y, sourceHeight};
  // Source and destination lengths are equal, so both move by the same amount. A source of 10 from
  // -3 in an image 6 wide, drawn at 20, becomes source 0 to 5 at 23.
  if (!FitSource(&srcX, &dstX, image->width) || !FitSource(&srcY, &dstY, image->height)) return;
  // ClipToTarget overwrites its spans, so the uncut start is kept to measure the shift. If the
  // clip then begins at 25 instead of 23, reading starts 2 columns further into the source.
  const Span wantedX = dstX, wantedY = dstY;
  if (!ClipToTarget(context, target, &dstX, &dstY)) return;
  Blit(context, target, image, srcX.start + dstX.start - wantedX.start, srcY.start + dstY.start - wantedY.start,
       dstX.start, dstY.start, int32_t(dstX.length), int32_t(dstY.length), copy);
}

void DrawImageScaled(NvxGraphicsContext* context, NvxImage* image, int32_t sourceX, int32_t sourceY,
                     int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t width, int32_t height,
                     int32_t copy, int32_t mode) {
  if (!image) return;
  if (image->kind == NVX_IMAGE_SUB || image->kind == NVX_IMAGE_GRID || mode == NVX_SCALE_REPEAT ||
      mode == NVX_SCALE_PART) {
    NvxGraphicsContext_drawImageScaled(context, image, sourceX, sourceY, sourceWidth, sourceHeight, x, y, width, height,
                                       copy, mode);
    return;
  }
  NvxBitmap* target = TargetOf(context);
  if (!target || (image->kind != NVX_IMAGE_BITMAP && image->kind != NVX_IMAGE_INDEXED)) return;
  if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
  Span srcX{sourceX, sourceWidth}, srcY{sourceY, sourceHeight}, dstX{x, width}, dstY{y, height};
  if (!FitSource(&srcX, &dstX, image->width) || !FitSource(&srcY, &dstY, image->height)) return;
  // The destination sizes the scaler works to must be ints.
  if (dstX.length > INT32_MAX || dstY.length > INT32_MAX) return;
  // dstX and dstY stay uncut because they set the scale; only the copies are clipped. Clipping
  // them directly would squeeze the whole source into the visible part.
  Span clipX = dstX, clipY = dstY;
  if (!ClipToTarget(context, target, &clipX, &clipY)) return;

  NvxImage* expanded = nullptr;
  const NvxBitmap* source;
  int64_t originX = srcX.start, originY = srcY.start;
  if (image->kind == NVX_IMAGE_INDEXED) {
    // The scaler reads pixels: the indices of the source rectangle become them first.
    auto* indexed = reinterpret_cast<NvxIndexedBitmap*>(image);
    // Only the cut source rectangle is expanded, and in the palette's own format; the scaler does
    // the conversion to the target's format.
    expanded = CreateCleared(int32_t(srcX.length), int32_t(srcY.length), indexed->format);
    if (!expanded) return;
    source = reinterpret_cast<NvxBitmap*>(expanded);
    // No colour is applied here, since the scaler below receives the context colour and would
    // otherwise tint a second time.
    NvxBlit_palette(indexed->pixels + srcY.start * indexed->stride, int32_t(srcX.start), indexed->stride,
                    indexed->indexBits, indexed->palette, indexed->paletteCount, indexed->format, source->pixels,
                    source->stride, source->format, int32_t(srcX.length), int32_t(srcY.length), 1, NVX_BLIT_NO_COLOUR);
    // The expanded bitmap begins at the source rectangle's corner, so the old offsets no longer
    // apply.
    originX = originY = 0;
  } else {
    source = reinterpret_cast<NvxBitmap*>(image);
  }
  // The scaler gets the full destination size plus the offset of the visible part. A drawing 16
  // wide at -4, clipped at 0, passes offset 4 and width 12 on a target at least 12 wide.
  NvxBlit_scaled(PixelAt(source, originX, originY), source->stride, source->format, int32_t(srcX.length),
                 int32_t(srcY.length), PixelAt(target, clipX.start, clipY.start), target->stride, target->format,
                 int32_t(dstX.length), int32_t(dstY.length), int32_t(clipX.start - dstX.start),
                 int32_t(clipY.start - dstY.start), int32_t(clipX.length), int32_t(clipY.length), copy, context->colour,
                 mode);
  NvxImage_release(expanded);
}

// Both makers call this after NvxGraphicsContext_init. Release is left to them, as it depends on
// who owns the record.
void InstallOperations(NvxGraphicsContext* context) {
  context->prepareImage = PrepareImage;
  context->acceptsImage = AcceptsImage;
  context->fillRect = FillRect;
  context->drawImagePart = DrawImagePart;
  context->drawImageScaled = DrawImageScaled;
}

}  // namespace

void NvxBitmapContext_init(NvxPlatformOps* platformOps, NvxBitmapContext* context, NvxImage* target, int32_t format) {
  NvxGraphicsContext_init(platformOps, &context->base, NVX_CONTEXT_BITMAP, format);
  InstallOperations(&context->base);
  context->base.release = ReleaseInCallerMemory;
  // Caller memory may hold anything, and setTarget releases the old target, so the pointer must be
  // null before that call.
  context->target = nullptr;
  NvxBitmapContext_setTarget(&context->base, target);
}

NvxGraphicsContext* NvxBitmapContext_create(NvxPlatformOps* platformOps, int32_t format) {
  auto* context = static_cast<NvxBitmapContext*>(NvxMemory_calloc(1, sizeof(NvxBitmapContext)));
  if (!context) return nullptr;
  NvxGraphicsContext_init(platformOps, &context->base, NVX_CONTEXT_BITMAP, format);
  InstallOperations(&context->base);
  context->base.release = ReleaseAllocated;
  return &context->base;
}

NvxGraphicsContext* NvxBitmapContext_createForImage(NvxPlatformOps* platformOps, NvxImage* image) {
  if (!image || image->kind != NVX_IMAGE_BITMAP) return nullptr;
  NvxGraphicsContext* context = NvxBitmapContext_create(platformOps, reinterpret_cast<NvxBitmap*>(image)->format);
  // The context takes its own reference; the caller still owns the one it came with.
  if (context) NvxBitmapContext_setTarget(context, image);
  return context;
}

bool NvxBitmapContext_setTarget(NvxGraphicsContext* context, NvxImage* image) {
  if (!context) return false;
  const bool accepted = !image || image->kind == NVX_IMAGE_BITMAP;
  // The new image is retained before the old one is released, so setting the same image again
  // cannot free it in between.
  NvxImage* next = accepted ? NvxImage_retain(image) : nullptr;
  NvxBitmapContext* bitmapContext = AsBitmapContext(context);
  NvxImage_release(bitmapContext->target);
  bitmapContext->target = next;
  // A clip set for the previous target is lost here, so callers set theirs after the target.
  context->clipX = context->clipY = 0;
  context->width = context->clipWidth = next ? next->width : 0;
  context->height = context->clipHeight = next ? next->height : 0;
  return accepted;
}

// Leaves refCount alone and drops only the target, so the record can be given another one later.
void NvxBitmapContext_finish(NvxBitmapContext* context) {
  if (context) NvxBitmapContext_setTarget(&context->base, nullptr);
}

int NvxBitmapContext_renderSubImage(NvxImage* target, NvxImage* image) {
  if (!target || target->kind != NVX_IMAGE_BITMAP || !image) return -1;
  NvxBitmapContext temp;
  // Using the target's own format makes the context match the pixels it writes. The result -1 is
  // returned only for arguments refused before any drawing.
  NvxBitmapContext_init(nullptr, &temp, target, reinterpret_cast<NvxBitmap*>(target)->format);
  temp.base.drawImage(&temp.base, image, 0, 0, 1);
  NvxBitmapContext_finish(&temp);
  return 0;
}
