/*
 * Draws on a Core Graphics context through the function slots of a generic graphics context.
 * Creation fills the slots, attaching supplies the CGContextRef and takes its clip box as both the
 * device area and the current clip, and detaching gives it up. Bitmaps become CGImages, which are
 * cropped, tiled or flipped as needed and drawn with a blend mode chosen from the copy argument
 * and the image's alpha. Image drawing pushes a narrower clip for one call and pops it afterwards,
 * while fills trim their rectangle first. Text goes to the platform table's functions with the
 * context colour tinted for the call.
 */
#include <algorithm>
#include <cmath>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/cg/nvx_cg.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"

using namespace sdk;

namespace {

// The cast needs base to be the first member of NvxCGContext: create hands out the address of
// base, and Release frees that same address as the whole allocation.
NvxCGContext* AsCG(NvxGraphicsContext* context) { return reinterpret_cast<NvxCGContext*>(context); }

// Clips the Core Graphics state to the context's clip for one drawing, when it differs
// from the attached context's own.
void ApplyClip(NvxCGContext* c) {
  const NvxGraphicsContext& b = c->base;
  if (b.clipX == c->deviceX && b.clipY == c->deviceY && b.clipWidth == c->deviceWidth &&
      b.clipHeight == c->deviceHeight)
    return;
  // The clip rectangle is in user space, so it must be pushed before a caller moves or flips the
  // coordinate system. clipPushed is a flag and not a depth, so PopClip has to run before the next
  // push.
  CGContextSaveGState(c->cgContext);
  CGContextClipToRect(c->cgContext, CGRectMake(b.clipX, b.clipY, b.clipWidth, b.clipHeight));
  c->clipPushed = 1;
}

void PopClip(NvxCGContext* c) {
  // ApplyClip pushes nothing when the clip equals the device box. Restoring regardless would pop a
  // state saved by whoever owns the Core Graphics context.
  if (!c->clipPushed) return;
  c->clipPushed = 0;
  CGContextRestoreGState(c->cgContext);
}

void Release(NvxGraphicsContext* context) {
  if (--context->refCount > 0) return;
  // CGContextRelease accepts null, so a context that was detached earlier can end here too.
  CGContextRelease(AsCG(context)->cgContext);
  NvxMemory_free(context);
}

int32_t PreferredFormat(NvxGraphicsContext* context, int32_t alphaKind) {
  return NvxCGContext_preferredFormatFor(context->format, alphaKind);
}

// Bottom-up rows, so that images made over the bitmap draw upright in a view.
NvxImage* CreateImage(NvxGraphicsContext*, int32_t width, int32_t height, int32_t format) {
  // The product is taken in 64 bits so that a very wide image is refused instead of wrapping. A
  // width of 4 at 4 bytes a pixel gives a stride of -16.
  const int64_t stride = int64_t(width) * NvxPixelFormat_bytesPerPixel(format);
  if (stride > INT32_MAX) return nullptr;
  return NvxImage_create(width, height, -int32_t(stride), format);
}

NvxImage* PrepareImage(NvxGraphicsContext* context, NvxImage* image, int32_t copy) {
  if (!image) return nullptr;
  // The extra reference lets the caller release the result in the same way whether it is the image
  // passed in or a new one.
  if (NvxImage_isCGBacked(image)) return NvxImage_retain(image);
  // Handing over tries to build the image on the bitmap's own pixels. When that gives null, the
  // copy below is made instead.
  if (copy == NVX_CG_PREPARE_HAND_OVER) {
    if (CGImageRef shared = NvxCG_createImageOverPixels(image)) return NvxImage_createFromCGImage(shared);
  }
  return NvxImage_createFromCGImage(
      NvxCG_createImage(context, image, 0, 0, image->width, image->height, false, nullptr));
}

bool AcceptsImage(NvxGraphicsContext*, NvxImage* image) {
  return image && (image->kind == NVX_IMAGE_BITMAP || image->kind == NVX_IMAGE_CG || image->kind == NVX_IMAGE_SUB ||
                   image->kind == NVX_IMAGE_GRID);
}

void FillRect(NvxGraphicsContext* context, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  NvxCGContext* c = AsCG(context);
  // The rectangle is trimmed in place to the context's clip, so a fill needs no ApplyClip.
  if (!c->cgContext || !NvxGraphicsContext_clipRect(context, &x, &y, &width, &height)) return;
  uint32_t fill = NvxColor_modulate(context->colour, colour);
  CGContextSetFillColorWithColor(c->cgContext, NvxCGColor_get(fill));
  // An opaque colour hides what lies below, so it can simply replace it; anything less has to
  // blend.
  CGContextSetBlendMode(c->cgContext, (fill >> 24) == 0xFF ? kCGBlendModeCopy : kCGBlendModeNormal);
  CGContextFillRect(c->cgContext, CGRectMake(x, y, width, height));
}

bool IsAlphaOnly(NvxImage* image, CGImageRef cg) {
  if (image->kind == NVX_IMAGE_BITMAP) return reinterpret_cast<NvxBitmap*>(image)->format == NVX_PIXEL_A8;
  return cg && CGImageGetAlphaInfo(cg) == kCGImageAlphaOnly;
}

void DrawImageScaled(NvxGraphicsContext* context, NvxImage* image, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                     int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t copy, int32_t mode) {
  NvxCGContext* c = AsCG(context);
  if (!image || dw == 0 || dh == 0) return;
  if (image->kind != NVX_IMAGE_BITMAP && image->kind != NVX_IMAGE_CG) {
    NvxGraphicsContext_drawImageScaled(context, image, sx, sy, sw, sh, dx, dy, dw, dh, copy, mode);
    return;
  }
  if (!c->cgContext || sw <= 0 || sh <= 0) return;
  // Repeating into a destination of the source's own size is one plain draw.
  const bool tile = mode == NVX_SCALE_REPEAT && (dw != sw || dh != sh);

  // The image: bitmaps made into one (shared unless tiled), CG images whole or cropped.
  CGImageRef cg = nullptr;
  bool made = false, flipped = false;
  if (image->kind == NVX_IMAGE_BITMAP) {
    // Tiling asks for an unshared image because the tiled branch below does not look at flipped.
    cg = NvxCG_createImage(context, image, sx, sy, sw, sh, !tile, &flipped);
    made = true;
  } else {
    CGImageRef whole = NvxImage_getCGImage(image);
    if (sx == 0 && sy == 0 && sw == image->width && sh == image->height) {
      cg = whole;
    } else {
      // The CG image holds its rows bottom first, so the crop counts from the other end: with
      // height 3, sy 1 and sh 2 it starts at row 0.
      cg = CGImageCreateWithImageInRect(whole, CGRectMake(sx, image->height - sy - sh, sw, sh));
      made = true;
    }
  }
  if (!cg) return;

  if (copy == 1) {
    CGContextSetBlendMode(c->cgContext, kCGBlendModeCopy);
  } else if (copy == 0) {
    // An alpha-only image has no colour of its own, so the context colour is painted through it.
    if (IsAlphaOnly(image, cg)) {
      CGContextSetFillColorWithColor(c->cgContext, NvxCGColor_get(context->colour));
      CGContextSetBlendMode(c->cgContext, kCGBlendModeCopy);
    } else {
      int32_t alpha = image->alphaKind(image);
      // Alpha kinds 1 to 3 blend with what is below; with other kinds the image replaces it.
      CGContextSetBlendMode(c->cgContext, alpha >= 1 && alpha <= 3 ? kCGBlendModeNormal : kCGBlendModeCopy);
    }
  }
  switch (mode) {
    case NVX_SCALE_NEAREST:
    case NVX_SCALE_NEAREST_EQUAL: CGContextSetInterpolationQuality(c->cgContext, kCGInterpolationLow); break;
    case NVX_SCALE_BILINEAR_ENLARGE: CGContextSetInterpolationQuality(c->cgContext, kCGInterpolationHigh); break;
    case NVX_SCALE_BILINEAR:
    case NVX_SCALE_BILINEAR_REDUCE:
    case NVX_SCALE_PART: CGContextSetInterpolationQuality(c->cgContext, kCGInterpolationMedium); break;
    default: break;
  }

  if (tile) {
    // A tiled draw fills the whole clip, so the clip is first set to the destination. A 2 x 2
    // source in a 5 x 5 destination shows two whole tiles and half of a third each way. The saved
    // state brings the old clip back.
    NvxGraphicsState saved;
    context->getState(context, &saved);
    context->setClip(context, dx, dy, dw, dh);
    ApplyClip(c);
    CGContextDrawTiledImage(c->cgContext, CGRectMake(dx, dy, sw, sh), cg);
    PopClip(c);
    context->setState(context, &saved);
  } else if (flipped) {
    ApplyClip(c);
    CGContextSaveGState(c->cgContext);
    // The origin moves to the destination's far edge and y is reversed. With dy 1 and dh 5, image
    // y 0 lands on 6 and y 5 on 1. The sum is taken in double, so it cannot overflow int32_t.
    CGContextTranslateCTM(c->cgContext, dx, double(dy) + dh);
    CGContextScaleCTM(c->cgContext, 1, -1);
    CGContextDrawImage(c->cgContext, CGRectMake(0, 0, dw, dh), cg);
    CGContextRestoreGState(c->cgContext);
    PopClip(c);
  } else {
    ApplyClip(c);
    CGContextDrawImage(c->cgContext, CGRectMake(dx, dy, dw, dh), cg);
    PopClip(c);
  }
  // A whole CG image still belongs to its NvxImage; an image made or cropped here is ours to
  // release.
  if (made) CGImageRelease(cg);
}

// The text operations: the context colour tinted by the colour, blended normally, for
// the platform table's slot.
struct TextColour {
  TextColour(NvxGraphicsContext* context, uint32_t colour) : context(context), saved(context->colour) {
    context->colour = NvxColor_modulate(saved, colour);
    if (CGContextRef cg = AsCG(context)->cgContext) CGContextSetBlendMode(cg, kCGBlendModeNormal);
  }
  ~TextColour() { context->colour = saved; }
  NvxGraphicsContext* context;
  uint32_t saved;
};

void DrawText(NvxGraphicsContext* context, const char* text, int32_t length, int32_t ignored, int32_t x, int32_t y,
              NvxFont* font, uint32_t colour) {
  if (!text || length == 0 || !context->platformOps->drawText) return;
  // The colour travels in context->colour, and the old one returns when tint goes out of scope,
  // after the platform call.
  TextColour tint(context, colour);
  context->platformOps->drawText(context, text, length, ignored, x, y, font, 0);
}

void DrawTextDirected(NvxGraphicsContext* context, const char* text, int32_t length, int32_t flags, int32_t ignored,
                      int32_t x, int32_t y, NvxFont* font, uint32_t colour) {
  if (!text || length == 0 || !context->platformOps->drawTextDirected) return;
  TextColour tint(context, colour);
  context->platformOps->drawTextDirected(context, text, length, flags, ignored, x, y, font, 0);
}

void DrawTextScaled(NvxGraphicsContext* context, const char* text, int32_t length, int32_t ignored, int32_t x,
                    int32_t y, int32_t denominator, int32_t numerator, NvxFont* font, uint32_t colour) {
  if (!text || length == 0 || !context->platformOps->drawTextScaled) return;
  TextColour tint(context, colour);
  context->platformOps->drawTextScaled(context, text, length, ignored, x, y, denominator, numerator, font, 0);
}

}  // namespace

NvxGraphicsContext* NvxCGContext_create(NvxPlatformOps* platformOps) {
  if (!NvxCG_initColorSpace()) return nullptr;
  // Zeroed memory leaves cgContext null, so fills and image draws return early until a context is
  // attached.
  auto* c = static_cast<NvxCGContext*>(NvxMemory_calloc(1, sizeof(NvxCGContext)));
  if (!c) return nullptr;
  NvxGraphicsContext* b = &c->base;
  NvxGraphicsContext_init(platformOps, b, NVX_CONTEXT_CG, NVX_PIXEL_RGB);
  // These assignments must follow the init call, which sets up the general context that they
  // specialise.
  b->release = Release;
  b->preferredFormat = PreferredFormat;
  b->createImage = CreateImage;
  b->prepareImage = PrepareImage;
  b->acceptsImage = AcceptsImage;
  b->fillRect = FillRect;
  b->drawImageScaled = DrawImageScaled;
  b->drawText = DrawText;
  b->drawTextDirected = DrawTextDirected;
  b->drawTextScaled = DrawTextScaled;
  return b;
}

void NvxCGContext_attach(NvxGraphicsContext* context, CGContextRef cgContext) {
  if (!context) return;
  NvxCGContext* c = AsCG(context);
  // Retaining first keeps the context alive when the one already attached is attached again.
  CGContextRetain(cgContext);
  CGContextRelease(c->cgContext);
  c->cgContext = cgContext;
  CGRect box = CGContextGetClipBoundingBox(cgContext);
  // The casts drop fractions: a box 10.5 wide gives a device width of 10.
  c->deviceX = int32_t(box.origin.x);
  c->deviceY = int32_t(box.origin.y);
  c->deviceWidth = int32_t(box.size.width);
  c->deviceHeight = int32_t(box.size.height);
  context->clipX = c->deviceX;
  context->clipY = c->deviceY;
  context->clipWidth = c->deviceWidth;
  context->clipHeight = c->deviceHeight;
}

void NvxCGContext_detach(NvxGraphicsContext* context) {
  if (!context) return;
  NvxCGContext* c = AsCG(context);
  CGContextRelease(c->cgContext);
  c->cgContext = nullptr;
}
