// The graphics library on Core Graphics (sdk/graphics): how its pixel formats read as
// Core Graphics layouts, the shared device RGB colour space and the colour cache, images
// backed by a CGImageRef (image kind 2), and CGImageRefs made from library images.
//
// Bitmaps meant for Core Graphics keep their rows bottom-up (a negative stride): an image
// made over them puts their row 0 at the top of a view, whose space runs y down. An image
// made over top-down rows must be drawn flipped to come out upright.
//
// Threads: CG-backed images are reference-counted atomically and may be released on any
// thread; the colour space is made once under a once-guard. The colour cache is for the
// main thread only.
#pragma once

#include <cstdint>

struct NvxPlatformOps;

#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/graphics/cg_image.h"

// The Core Graphics layout of a pixel format; false (outputs untouched) for the formats
// it cannot read: 13, 14, 25, 26 and codes outside 0-31.
bool NvxPixelFormat_toCG(int32_t format, int32_t* bitsPerComponent, int32_t* bitsPerPixel,
                         sdk::CGBitmapInfo* bitmapInfo);

// Makes the shared device RGB colour space once; true when it exists.
bool NvxCG_initColorSpace();
// The shared colour space (borrowed), null until NvxCG_initColorSpace succeeded.
sdk::CGColorSpaceRef NvxCG_colorSpace();

// A CGColorRef of the 0xAARRGGBB colour from a cache of 53 entries; on a miss a random
// entry is replaced. The caller does not own it: it stays valid until the next call. Null
// when the colour space or the colour cannot be made. Main thread only.
sdk::CGColorRef NvxCGColor_get(uint32_t colour);
// Empties the cache, releasing its colours (tests: the cache is the process's, and which
// entry a miss replaces once it is full is left to chance).
void NvxCGColor_resetCache();

// The format a Core Graphics context prefers for images of an alpha kind, given the
// context's own format: formats it draws directly for opaque images and the context's
// own, premultiplied ARGB (1) otherwise.
int32_t NvxCGContext_preferredFormatFor(int32_t contextFormat, int32_t alphaKind);

// Wraps the image in a library image of kind 2, taking over the caller's reference; null
// (the reference released) for a null image or when memory runs out.
NvxImage* NvxImage_createFromCGImage(CGImageRef image);
// Whether the image is backed by Core Graphics: kind 2, a sub-image of such an image, or
// a grid with a cell that is.
bool NvxImage_isCGBacked(const NvxImage* image);

// A CGImageRef of the region (x, y, width, height) of an image that is not backed by Core
// Graphics, one reference for the caller. The layout is a plain bitmap's own format when
// Core Graphics can read it, else what the context prefers for the image's alpha. Plain
// bitmaps in a layout Core Graphics reads (alpha-only ones aside) are read in place: rows
// bottom-up as they lie, top-down ones as they lie when `share` is asked and else from the
// last up (the image a bottom-up copy of them makes); other plain and indexed bitmaps are
// converted into a bottom-up copy (alpha-only ones into an image mask, whose samples are
// inverted); sub-images and grids are drawn into one through a bitmap context over the
// context's platform table. The bytes are read before this returns. *flipped: the image
// must be drawn flipped (a top-down bitmap shared). Null for a CG-backed image, a region
// outside the image, or no memory.
CGImageRef NvxCG_createImage(NvxGraphicsContext* context, NvxImage* image, int32_t x, int32_t y, int32_t width,
                             int32_t height, bool share, bool* flipped);

// prepareImage's copy argument from a caller that hands the bitmap over: it drops its
// reference after the call and never draws into the bitmap again, and the library's own
// drawing made its pixels (no colour above its alpha). A Core Graphics context then makes
// its image over a bottom-up premultiplied bitmap's own pixels (format 10, holding the
// bitmap) instead of copying them; other contexts copy, as for any copy set.
constexpr int32_t NVX_CG_PREPARE_HAND_OVER = 2;

// An image over the pixels of a bottom-up plain bitmap in format 10, holding a reference
// to the bitmap, for a bitmap handed over as above. Null for any other image, or when
// memory runs out.
CGImageRef NvxCG_createImageOverPixels(NvxImage* image);

// The Core Graphics graphics context (kind 2, format 12, NvxGraphicsContext first): it
// draws into the CGContextRef attached to it for one drawing. Fills blend normally, or
// copy when opaque; images are drawn as CGImageRefs (bitmaps made into them, CG-backed
// images directly, cropped when a part is drawn), tiled in scaling mode 0, with the
// interpolation the mode asks for; text goes through the platform table's slots.
struct NvxCGContext {
  NvxGraphicsContext base;
  sdk::CGContextRef cgContext;                          // retained while attached
  uint8_t clipPushed;                                   // a Core Graphics state was saved to clip the current drawing
  int32_t deviceX, deviceY, deviceWidth, deviceHeight;  // the attached context's clip box
};

// Null when the colour space or the record cannot be made.
NvxGraphicsContext* NvxCGContext_create(NvxPlatformOps* platformOps);
// Attaches the CGContextRef (retained): its clip bounding box becomes the device
// rectangle and the context's clip.
void NvxCGContext_attach(NvxGraphicsContext* context, sdk::CGContextRef cgContext);
void NvxCGContext_detach(NvxGraphicsContext* context);
