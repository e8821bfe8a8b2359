// NvxImage: the graphics library's reference-counted image. Every image begins with the
// same head (kind, size, count, five operations) followed by what its kind needs: plain
// bitmaps of one pixel format, indexed bitmaps of palette indices, Core Graphics images,
// sub-images that present a rectangle of another image (with nine-patch insets), and grid
// images made of child images.
//
// Images move between the main thread and the tile worker, so reference counts change
// only by atomic increment and decrement with full barriers. Pixels are not locked: an
// image is written only by the thread that made it, before it is shared. An image is born
// with one reference; whoever hands it on adds one and every holder releases once.
#pragma once

#include <cstdint>

#include "runtime/graphics/pixels/nvx_pixel_format.h"

// The platform's image (sdk/graphics/cg_image.h), owned by images of kind 2.
namespace sdk {
struct CGImage;
}
typedef sdk::CGImage* CGImageRef;

enum NvxImageKind : int32_t {
  NVX_IMAGE_BITMAP = 0,
  NVX_IMAGE_CG = 2,
  NVX_IMAGE_SUB = 3,
  NVX_IMAGE_GRID = 4,
  NVX_IMAGE_INDEXED = 5,
};

// The largest pixel or index area an image may hold; sizes beyond it (or that overflow)
// make no image. Four times the pixels of a 4096 x 4096 screen is far above any page
// image or tile.
constexpr int64_t NVX_IMAGE_MAX_BYTES = int64_t(256) << 20;

struct NvxImage {
  int32_t kind;  // NvxImageKind
  int32_t width, height;
  int32_t refCount;
  // Bytes of memory the pixels take.
  int32_t (*usedBytes)(NvxImage* image);
  // NvxAlphaKind.
  int32_t (*alphaKind)(NvxImage* image);
  // Drops one reference; at zero frees what the image owns and the image.
  void (*release)(NvxImage* image);
  // Whether the pixels can still be drawn.
  bool (*isUsable)(NvxImage* image);
  // An image showing the source rectangle at width x height with nine-patch insets; null
  // when it cannot be made.
  NvxImage* (*subImage)(NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                        int32_t width, int32_t height, int32_t insetLeft, int32_t insetTop, int32_t insetRight,
                        int32_t insetBottom, int32_t scalingMode, bool keepAlpha);
};

// Kind 0. When the image owns its pixels they lie in the same allocation, after the record.
struct NvxBitmap {
  NvxImage head;
  int32_t format;    // NvxPixelFormat
  int32_t stride;    // bytes from a row to the next; negative for bottom-up rows
  int32_t byteSize;  // height * |stride|
  uint8_t* pixels;   // row 0 (for a negative stride, the last row of the buffer)
};

// Kind 5. One made by the library is one allocation: record, palette, index rows.
struct NvxIndexedBitmap {
  NvxImage head;
  int32_t format;     // of the palette entries
  int32_t indexBits;  // 1, 2, 4 or 8
  int32_t paletteCount;
  int32_t stride;  // bytes per row of indices
  uint8_t* pixels;
  uint8_t* palette;
};

// Kind 2: owns the CGImageRef. Its operations belong to the Core Graphics backend.
struct NvxCGImage {
  NvxImage head;
  CGImageRef image;
};

// Kind 3. width and height in the head are the size at which it is presented.
struct NvxSubImage {
  NvxImage head;
  NvxImage* source;     // a counted reference
  int32_t scalingMode;  // passed to the drawing of the source
  uint8_t keepAlpha;    // clear: the sub-image reports itself opaque
  int32_t sourceX, sourceY, sourceWidth, sourceHeight;
  int32_t insetLeft, insetTop, insetRight, insetBottom;
};

// Kind 4: a mosaic of equal cells; child index = column + row * columns. The library never
// makes one; drawing only reads it.
struct NvxGridImage {
  NvxImage head;
  int32_t columns;
  int32_t cellWidth, cellHeight;
  NvxImage** children;
};

// One more reference (atomic); returns the image. Null does nothing.
NvxImage* NvxImage_retain(NvxImage* image);
// image->release(image) for a non-null image.
void NvxImage_release(NvxImage* image);

// A plain bitmap owning uninitialised pixels of height * |stride| bytes; a negative stride
// makes it bottom-up. Null for an invalid format, a negative size, |stride| below width
// times bytes per pixel, sizes beyond NVX_IMAGE_MAX_BYTES, or no memory.
NvxImage* NvxImage_create(int32_t width, int32_t height, int32_t stride, int32_t format);
// A plain bitmap of stride width * bytes per pixel whose bytes are all 0xFF.
NvxImage* NvxImage_createFilled(int32_t width, int32_t height, int32_t format);
// Makes caller-provided record memory (from the runtime allocator) a plain bitmap over
// caller-provided pixels, with one reference; its release frees the record at zero (never
// the pixels).
void NvxImage_initBitmap(NvxBitmap* record, uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                         int32_t format);
// The same for records on the stack or inside other objects: release does nothing.
void NvxImage_initBitmapExternal(NvxBitmap* record, uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                 int32_t format);
// An indexed bitmap in one allocation (palette and index rows uninitialised). Null for a
// palette format outside 0-31, index bits other than 1, 2, 4 or 8, a palette count outside
// 0-256, a stride too small for width indices, sizes beyond NVX_IMAGE_MAX_BYTES, or no
// memory.
NvxImage* NvxImage_createIndexed(int32_t width, int32_t height, int32_t stride, int32_t format, int32_t indexBits,
                                 int32_t paletteCount);
// An indexed bitmap over caller buffers; release does nothing; paletteCount is left as the
// caller set it.
void NvxImage_initIndexedExternal(NvxIndexedBitmap* record, uint8_t* pixels, uint8_t* palette, int32_t width,
                                  int32_t height, int32_t stride, int32_t format, int32_t indexBits);
// A new plain bitmap of stride width * bytes per pixel of the target format, filled by the
// converting blit from the pixels (copy, no colour). Null as NvxImage_create.
NvxImage* NvxImage_copyConverted(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                 int32_t fromFormat, int32_t toFormat);
// The CGImageRef of a kind-2 image, else null.
CGImageRef NvxImage_getCGImage(NvxImage* image);

// The general sub-image (the subImage operation of kinds 2, 3 and 5): the image itself
// with one more reference when the rectangle is the whole image at its own size and
// keepAlpha is set, else a kind-3 image over it.
NvxImage* NvxImage_createSubImage(NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                                  int32_t sourceHeight, int32_t width, int32_t height, int32_t insetLeft,
                                  int32_t insetTop, int32_t insetRight, int32_t insetBottom, int32_t scalingMode,
                                  bool keepAlpha);
// The subImage operation of plain bitmaps: the bitmap itself for the whole image at its
// own size (keepAlpha not needed when the format is opaque), else a new bitmap of the
// requested size and format with the sub-image rendered into it (nine-patch stretching
// applied) by the installed renderer.
NvxImage* NvxBitmap_subImage(NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                             int32_t sourceHeight, int32_t width, int32_t height, int32_t insetLeft, int32_t insetTop,
                             int32_t insetRight, int32_t insetBottom, int32_t scalingMode, bool keepAlpha);

// Draws an image (a sub-image record) into a plain bitmap at 0,0, replacing its pixels;
// 0 on success. The drawing contexts install it at start-up, before any thread draws;
// until then a bitmap's rendered sub-images cannot be made (null).
typedef int (*NvxSubImageRenderer)(NvxImage* target, NvxImage* image);
void NvxImage_setSubImageRenderer(NvxSubImageRenderer renderer);

// Which alpha the pixels need: 0 all opaque, 1 only fully opaque and fully transparent
// pixels, 2 partial alpha. A format without alpha bits gives 0 at once.
int32_t NvxImage_scanAlpha(const uint8_t* pixels, int32_t stride, int32_t format, int32_t width, int32_t height);

// Reduces a 32-bit plain bitmap (formats 3, 4, 5, 9, 10, 11) to the precision of a 5-6-5
// screen by error diffusion, keeping its format; any other image is left alone.
void NvxImage_dither(NvxImage* image);
