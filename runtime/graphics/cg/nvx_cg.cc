/*
 * Carries images between the library and Core Graphics in both directions. A layout table indexed
 * by pixel format decides whether a bitmap's bytes can be handed over as they lie or must first be
 * converted or drawn into a bottom-up buffer. Data providers own the bytes behind the resulting
 * images: they hold either a reference to the library bitmap or a private buffer, and let go of it
 * in their release callback. In the other direction a CGImageRef is wrapped in a library image
 * whose function pointers lead back here. The colour space and the colour cache are shared by the
 * whole process, and the cache has no lock.
 */
#include "runtime/graphics/cg/nvx_cg.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "sdk/graphics/cg_image_in_place.h"

using namespace sdk;

namespace {

// How Core Graphics should read one pixel format. The bits per pixel include alpha or skipped
// bits, as in 4 x 6 = 24 for formats 15 and 16.
struct CGLayout {
  uint8_t bitsPerComponent;  // 0: none
  uint8_t bitsPerPixel;
  CGBitmapInfo info;
};

// Indexed directly by format code, so the order of the rows matters. Rows of zeros mark formats
// without a Core Graphics layout.
constexpr CGLayout kLayouts[NVX_PIXEL_FORMAT_COUNT] = {
    {8, 32, kCGBitmapByteOrder32Big | kCGImageAlphaFirst},                  // 0
    {8, 32, kCGBitmapByteOrder32Big | kCGImageAlphaPremultipliedFirst},     // 1
    {8, 32, kCGBitmapByteOrder32Big | kCGImageAlphaNoneSkipFirst},          // 2
    {8, 32, kCGBitmapByteOrder32Big | kCGImageAlphaLast},                   // 3
    {8, 32, kCGBitmapByteOrder32Big | kCGImageAlphaPremultipliedLast},      // 4
    {8, 32, kCGBitmapByteOrder32Big | kCGImageAlphaNoneSkipLast},           // 5
    {8, 32, kCGBitmapByteOrder32Little | kCGImageAlphaLast},                // 6
    {8, 32, kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedLast},   // 7
    {8, 32, kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipLast},        // 8
    {8, 32, kCGBitmapByteOrder32Little | kCGImageAlphaFirst},               // 9
    {8, 32, kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst},  // 10
    {8, 32, kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst},       // 11
    {8, 24, kCGBitmapByteOrder32Big | kCGImageAlphaNone},                   // 12
    {0, 0, 0},                                                              // 13
    {0, 0, 0},                                                              // 14
    {6, 24, kCGBitmapByteOrder32Big | kCGImageAlphaFirst},                  // 15
    {6, 24, kCGBitmapByteOrder32Big | kCGImageAlphaNoneSkipFirst},          // 16
    {4, 16, kCGBitmapByteOrder16Big | kCGImageAlphaFirst},                  // 17
    {4, 16, kCGBitmapByteOrder16Big | kCGImageAlphaNoneSkipFirst},          // 18
    {4, 16, kCGBitmapByteOrder16Little | kCGImageAlphaFirst},               // 19
    {4, 16, kCGBitmapByteOrder16Little | kCGImageAlphaNoneSkipFirst},       // 20
    {4, 16, kCGBitmapByteOrder16Big | kCGImageAlphaPremultipliedLast},      // 21
    {4, 16, kCGBitmapByteOrder16Little | kCGImageAlphaPremultipliedLast},   // 22
    {2, 8, kCGBitmapByteOrderDefault | kCGImageAlphaFirst},                 // 23
    {2, 8, kCGBitmapByteOrderDefault | kCGImageAlphaNoneSkipFirst},         // 24
    {0, 0, 0},                                                              // 25
    {0, 0, 0},                                                              // 26
    {5, 16, kCGBitmapByteOrder16Big | kCGImageAlphaLast},                   // 27
    {5, 16, kCGBitmapByteOrder16Little | kCGImageAlphaLast},                // 28
    {5, 16, kCGBitmapByteOrder16Big | kCGImageAlphaNone},                   // 29
    {5, 16, kCGBitmapByteOrder16Little | kCGImageAlphaNone},                // 30
    {8, 8, kCGBitmapByteOrderDefault | kCGImageAlphaOnly},                  // 31
};

// Written once under the guard below and kept for the life of the process, so callers borrow it
// without retaining.
CGColorSpaceRef gColorSpace = nullptr;
std::once_flag gColorSpaceOnce;

// ---- images backed by Core Graphics ----

NvxCGImage* AsCG(NvxImage* image) { return reinterpret_cast<NvxCGImage*>(image); }

// Multiplies in 64 bits and caps the result at INT32_MAX, because the callback can return no more
// than 32 bits.
int32_t CGUsedBytes(NvxImage* image) {
  CGImageRef cg = AsCG(image)->image;
  int64_t bytes = int64_t(CGImageGetBytesPerRow(cg)) * int64_t(CGImageGetHeight(cg));
  return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

// The skipped-alpha layouts fall to the default and count as opaque. An alpha-only image counts as
// straight alpha.
int32_t CGAlphaKind(NvxImage* image) {
  switch (CGImageGetAlphaInfo(AsCG(image)->image)) {
    case kCGImageAlphaPremultipliedLast:
    case kCGImageAlphaPremultipliedFirst: return NVX_ALPHA_PREMULTIPLIED;
    case kCGImageAlphaLast:
    case kCGImageAlphaFirst:
    case kCGImageAlphaOnly: return NVX_ALPHA_STRAIGHT;
    default: return NVX_ALPHA_NONE;
  }
}

// The atomic decrement lets one thread alone see the count reach 0, and that thread frees both the
// CGImageRef and the record.
void CGRelease(NvxImage* image) {
  if (__atomic_sub_fetch(&image->refCount, 1, __ATOMIC_SEQ_CST) != 0) return;
  CGImageRelease(AsCG(image)->image);
  NvxMemory_free(image);
}

bool CGIsUsable(NvxImage*) { return true; }

NvxImage* CGSubImage(NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                     int32_t width, int32_t height, int32_t insetLeft, int32_t insetTop, int32_t insetRight,
                     int32_t insetBottom, int32_t scalingMode, bool keepAlpha) {
  // Core Graphics can crop by itself, but it cannot scale, apply insets or drop alpha here; such
  // requests go to the general sub-image. In an image 100 high, a crop of 20 rows from y = 10
  // becomes Core Graphics row 100 - 10 - 20 = 70.
  bool plainCrop = width == sourceWidth && height == sourceHeight && insetLeft == 0 && insetTop == 0 &&
                   insetRight == 0 && insetBottom == 0 && keepAlpha;
  if (plainCrop) {
    // The image's last row is Core Graphics' first, as when a part of it is drawn.
    CGImageRef part = CGImageCreateWithImageInRect(
        AsCG(image)->image, CGRectMake(sourceX, image->height - sourceY - sourceHeight, sourceWidth, sourceHeight));
    // The wrapper takes over the reference to the cropped part, even when it fails.
    return part ? NvxImage_createFromCGImage(part) : nullptr;
  }
  return NvxImage_createSubImage(image, sourceX, sourceY, sourceWidth, sourceHeight, width, height, insetLeft, insetTop,
                                 insetRight, insetBottom, scalingMode, keepAlpha);
}

// ---- CGImageRefs of bitmaps ----

void ReleaseBitmap(void* info, const void*, size_t) { NvxImage_release(static_cast<NvxImage*>(info)); }
// Release callback for converted buffers, which belong to their provider once it has been created.
void FreeBuffer(void*, const void* data, size_t) { NvxMemory_free(const_cast<void*>(data)); }

// lastRowFirst: the provider's first row is the image's last (not for format 31).
CGImageRef MakeImage(int32_t format, int32_t width, int32_t height, size_t bytesPerRow, CGDataProviderRef provider,
                     bool lastRowFirst = false) {
  // Takes over the caller's provider reference. A null provider yields a null image, so callers
  // can pass on a failed creation.
  if (!provider) return nullptr;
  const CGLayout& layout = kLayouts[format];
  CGImageRef image;
  if (format == NVX_PIXEL_A8) {
    // A mask has neither colour space nor alpha info, so the table row for this format is not
    // used.
    image = CGImageMaskCreate(size_t(width), size_t(height), 8, 8, bytesPerRow, provider, nullptr, false);
  } else if (lastRowFirst) {
    image = CGImageCreateLastRowFirst(size_t(width), size_t(height), layout.bitsPerComponent, layout.bitsPerPixel,
                                      bytesPerRow, NvxCG_colorSpace(), layout.info, provider);
  } else {
    image = CGImageCreate(size_t(width), size_t(height), layout.bitsPerComponent, layout.bitsPerPixel, bytesPerRow,
                          NvxCG_colorSpace(), layout.info, provider, nullptr, false, kCGRenderingIntentDefault);
  }
  // The image holds its own reference to the provider. If no image was made, this is the last
  // reference, and the release callback frees the buffer or drops the bitmap.
  CGDataProviderRelease(provider);
  return image;
}

// The region converted into a new bottom-up buffer of the format.
CGImageRef ConvertedImage(NvxImage* image, int32_t format, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Sizes are computed in 64 bits and checked before anything is allocated or the stride is
  // narrowed to 32 bits.
  const int64_t bytesPerRow = int64_t(width) * NvxPixelFormat_bytesPerPixel(format);
  const int64_t size = bytesPerRow * height;
  if (bytesPerRow > INT32_MAX || size > NVX_IMAGE_MAX_BYTES) return nullptr;
  auto* buffer = static_cast<uint8_t*>(NvxMemory_calloc(size_t(size), 1));
  if (!buffer) return nullptr;
  // Row 0 goes to the end of the buffer and the stride runs backwards. With 3 rows of 40 bytes,
  // the rows start at 80, 40 and 0, so the first row in memory is the image's last.
  uint8_t* row0 = buffer + (height - 1) * bytesPerRow;
  const int32_t stride = -int32_t(bytesPerRow);
  if (image->kind == NVX_IMAGE_BITMAP) {
    auto* b = reinterpret_cast<NvxBitmap*>(image);
    // The pixel pointer addresses row 0, so a negative source stride works with the same formula.
    const uint8_t* source = b->pixels + int64_t(y) * b->stride + int64_t(x) * NvxPixelFormat_bytesPerPixel(b->format);
    NvxBlit_copy(source, b->stride, b->format, row0, stride, format, width, height, 1, NVX_BLIT_NO_COLOUR);
  } else {
    // The caller passes plain or indexed bitmaps here and nothing else, so what is not plain is
    // indexed.
    auto* b = reinterpret_cast<NvxIndexedBitmap*>(image);
    // x is passed on instead of being added to the pointer, because with fewer than 8 index bits a
    // column need not start on a byte.
    NvxBlit_palette(b->pixels + int64_t(y) * b->stride, x, b->stride, b->indexBits, b->palette, b->paletteCount,
                    b->format, row0, stride, format, width, height, 1, NVX_BLIT_NO_COLOUR);
  }
  // Core Graphics masks paint where their samples are 0.
  if (format == NVX_PIXEL_A8)
    for (int64_t i = 0; i < size; i++) buffer[i] = uint8_t(~buffer[i]);
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, buffer, size_t(size), FreeBuffer);
  if (!provider) {
    // Without a provider the callback will not run, so the buffer is freed here.
    NvxMemory_free(buffer);
    return nullptr;
  }
  return MakeImage(format, width, height, size_t(bytesPerRow), provider);
}

}  // namespace

bool NvxPixelFormat_toCG(int32_t format, int32_t* bitsPerComponent, int32_t* bitsPerPixel, CGBitmapInfo* bitmapInfo) {
  // The validity check comes first because the code indexes the table. Outputs may be null, which
  // lets NvxCG_createImage use this as a plain test.
  if (!NvxPixelFormat_isValid(format) || kLayouts[format].bitsPerComponent == 0) return false;
  if (bitsPerComponent) *bitsPerComponent = kLayouts[format].bitsPerComponent;
  if (bitsPerPixel) *bitsPerPixel = kLayouts[format].bitsPerPixel;
  if (bitmapInfo) *bitmapInfo = kLayouts[format].info;
  return true;
}

bool NvxCG_initColorSpace() {
  // The guard counts a null result as done too, so a failed creation is not tried again.
  std::call_once(gColorSpaceOnce, [] { gColorSpace = CGColorSpaceCreateDeviceRGB(); });
  return gColorSpace != nullptr;
}

// Makes the space on first use, so no earlier call to NvxCG_initColorSpace is needed.
CGColorSpaceRef NvxCG_colorSpace() { return NvxCG_initColorSpace() ? gColorSpace : nullptr; }

namespace {

// A null color marks a free entry. The value cannot do that, since 0 is itself a colour, fully
// transparent black.
struct ColourEntry {
  uint32_t value;
  CGColorRef color;
};
constexpr int kColourEntries = 53;
ColourEntry gColourCache[kColourEntries] = {};

}  // namespace

void NvxCGColor_resetCache() {
  for (ColourEntry& entry : gColourCache) {
    // Releasing null does nothing, so free entries need no check. Colours handed out earlier may
    // be gone after this.
    CGColorRelease(entry.color);
    entry = {};
  }
}

CGColorRef NvxCGColor_get(uint32_t colour) {
  for (const ColourEntry& entry : gColourCache)
    if (entry.color && entry.value == colour) return entry.color;
  CGColorSpaceRef space = NvxCG_colorSpace();
  if (!space) return nullptr;
  // Core Graphics wants red, green, blue, alpha, each from 0 to 1, while the value has alpha on
  // top: 0x80FF0000 becomes 1, 0, 0 and 128 / 255, about 0.5.
  const CGFloat components[4] = {((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                                 (colour & 0xFF) / 255.0, (colour >> 24) / 255.0};
  CGColorRef color = CGColorCreate(space, components);
  // Failing before an entry is chosen leaves the cache as it was.
  if (!color) return nullptr;
  // A free entry first; once all are taken, a random one makes way.
  ColourEntry* victim = nullptr;
  for (ColourEntry& entry : gColourCache)
    if (!entry.color && !victim) victim = &entry;
  if (!victim) victim = &gColourCache[std::rand() % kColourEntries];
  // This may end the life of a colour returned by an earlier call, which is why callers must not
  // hold on to one without retaining it.
  CGColorRelease(victim->color);
  *victim = {colour, color};
  return color;
}

int32_t NvxCGContext_preferredFormatFor(int32_t contextFormat, int32_t alphaKind) {
  if (alphaKind < 0 || alphaKind > NVX_ALPHA_ONE_BIT) return NVX_PIXEL_ARGB_PRE;
  // One-bit alpha cannot be kept in a format without alpha. Past this check the result depends on
  // the context's format alone.
  if (alphaKind == NVX_ALPHA_ONE_BIT && NvxPixelFormat_alphaKind(contextFormat) == NVX_ALPHA_NONE)
    return NVX_PIXEL_ARGB_PRE;
  // An alpha-only context would lose the image's colours, so it is treated as RGB.
  int32_t format = contextFormat == NVX_PIXEL_A8 ? NVX_PIXEL_RGB : contextFormat;
  switch (format) {
    case NVX_PIXEL_ARGB_PRE:
    case NVX_PIXEL_XRGB:
    case NVX_PIXEL_RGBA_PRE:
    case NVX_PIXEL_RGBX:
    case NVX_PIXEL_RGB: return format;
    default:
      return NvxPixelFormat_isOpaque(format) || !NvxPixelFormat_isValid(format) ? NVX_PIXEL_RGB : NVX_PIXEL_ARGB_PRE;
  }
}

NvxImage* NvxImage_createFromCGImage(CGImageRef cg) {
  if (!cg) return nullptr;
  // Cleared memory leaves the header fields not set below at zero.
  auto* record = static_cast<NvxCGImage*>(NvxMemory_calloc(1, sizeof(NvxCGImage)));
  if (!record) {
    CGImageRelease(cg);
    return nullptr;
  }
  NvxImage& head = record->head;
  head.kind = NVX_IMAGE_CG;
  head.width = int32_t(CGImageGetWidth(cg));
  head.height = int32_t(CGImageGetHeight(cg));
  head.refCount = 1;
  head.usedBytes = CGUsedBytes;
  head.alphaKind = CGAlphaKind;
  head.release = CGRelease;
  head.isUsable = CGIsUsable;
  head.subImage = CGSubImage;
  record->image = cg;
  // The callbacks cast this pointer back to NvxCGImage and CGRelease frees it, so head must remain
  // the first member.
  return &head;
}

bool NvxImage_isCGBacked(const NvxImage* image) {
  if (!image) return false;
  switch (image->kind) {
    case NVX_IMAGE_CG: return true;
    // Looks through nested sub-images and grids until it reaches an image that is neither.
    case NVX_IMAGE_SUB: return NvxImage_isCGBacked(reinterpret_cast<const NvxSubImage*>(image)->source);
    case NVX_IMAGE_GRID: {
      auto* grid = reinterpret_cast<const NvxGridImage*>(image);
      // Also keeps the division below from dividing by zero.
      if (grid->columns <= 0 || grid->cellHeight <= 0 || !grid->children) return false;
      // A last row that is cut off still has its cells, so the row count rounds up: height 100
      // with cells 30 high gives 4 rows, and 3 columns make 12 cells.
      const int64_t cells =
          int64_t(grid->columns) * ((int64_t(image->height) + grid->cellHeight - 1) / grid->cellHeight);
      for (int64_t i = 0; i < cells; i++)
        if (NvxImage_isCGBacked(grid->children[i])) return true;
      return false;
    }
    default: return false;
  }
}

CGImageRef NvxCG_createImageOverPixels(NvxImage* image) {
  if (!image || image->kind != NVX_IMAGE_BITMAP || !NvxCG_initColorSpace()) return nullptr;
  auto* b = reinterpret_cast<NvxBitmap*>(image);
  // The negative stride is required because the bytes are handed over without any flip, and the
  // layout is fixed to this one format.
  if (b->format != NVX_PIXEL_BGRA_PRE || b->stride >= 0 || image->width <= 0 || image->height <= 0) return nullptr;
  const CGLayout& layout = kLayouts[NVX_PIXEL_BGRA_PRE];
  const size_t rowBytes = size_t(-int64_t(b->stride));
  // The lowest row in memory, the last of the image, is Core Graphics' first.
  const uint8_t* start = b->pixels + int64_t(image->height - 1) * b->stride;
  const size_t size = rowBytes * size_t(image->height);
  // The provider's reference keeps the bitmap alive as long as Core Graphics may read its bytes;
  // ReleaseBitmap gives it back.
  CGDataProviderRef provider = CGDataProviderCreateWithData(NvxImage_retain(image), start, size, ReleaseBitmap);
  if (!provider) {
    // No provider means no callback, so the reference just taken is dropped here.
    NvxImage_release(image);
    return nullptr;
  }
  CGImageRef result =
      CGImageCreateSharingBytes(size_t(image->width), size_t(image->height), layout.bitsPerComponent,
                                layout.bitsPerPixel, rowBytes, NvxCG_colorSpace(), layout.info, provider, true);
  // The result keeps the provider alive. If it is null, this release also drops the bitmap.
  CGDataProviderRelease(provider);
  return result;
}

CGImageRef NvxCG_createImage(NvxGraphicsContext* context, NvxImage* image, int32_t x, int32_t y, int32_t width,
                             int32_t height, bool share, bool* flipped) {
  if (flipped) *flipped = false;
  if (!context || !image || image->kind == NVX_IMAGE_CG) return nullptr;
  // The sums are widened so that a large x or y cannot wrap around and pass as inside.
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || int64_t(x) + width > image->width ||
      int64_t(y) + height > image->height)
    return nullptr;
  if (!NvxCG_initColorSpace()) return nullptr;

  // A plain bitmap starts from its own format; other kinds have no pixels to read directly and use
  // what the context prefers.
  int32_t format = image->kind == NVX_IMAGE_BITMAP
                       ? reinterpret_cast<NvxBitmap*>(image)->format
                       : NvxCGContext_preferredFormatFor(context->format, image->alphaKind(image));
  bool readable = NvxPixelFormat_toCG(format, nullptr, nullptr, nullptr);
  // The replacement format sends the bitmap to ConvertedImage, since readable stays false.
  if (!readable) format = NvxCGContext_preferredFormatFor(context->format, NvxPixelFormat_alphaKind(format));

  // Alpha-only bitmaps are kept out because a mask needs inverted samples, and inverting them in
  // place would change the caller's bitmap.
  if (image->kind == NVX_IMAGE_BITMAP && readable && format != NVX_PIXEL_A8) {
    auto* b = reinterpret_cast<NvxBitmap*>(image);
    const int64_t bytesPerPixel = NvxPixelFormat_bytesPerPixel(format);
    const int64_t rowBytes = b->stride < 0 ? -int64_t(b->stride) : b->stride;
    // The lowest row in memory comes first: the region's last row for bottom-up rows.
    const int64_t firstRow = b->stride < 0 ? int64_t(y) + height - 1 : y;
    // For a bottom-up bitmap with y = 10 and height 20, the first row is 29: the negative stride
    // makes it the lowest address of the region.
    const uint8_t* start = b->pixels + firstRow * b->stride + x * bytesPerPixel;
    // The last row counts only up to the region's right edge, so the range does not run past the
    // bitmap. Three rows of 400 bytes with 10 pixels of 4 bytes give 2 x 400 + 40 = 840.
    const size_t size = size_t((height - 1) * rowBytes + width * bytesPerPixel);
    CGDataProviderRef provider = CGDataProviderCreateWithData(NvxImage_retain(image), start, size, ReleaseBitmap);
    if (!provider) {
      NvxImage_release(image);
      return nullptr;
    }
    if (flipped) *flipped = b->stride > 0 && share;
    // Top-down rows that are not to be drawn flipped are read from the last up: the image
    // a bottom-up copy of them would make, without the copy.
    return MakeImage(format, width, height, size_t(rowBytes), provider, b->stride > 0 && !share);
  }
  // Plain bitmaps that come this far are alpha-only or in a format Core Graphics cannot read.
  if (image->kind == NVX_IMAGE_BITMAP || image->kind == NVX_IMAGE_INDEXED)
    return ConvertedImage(image, format, x, y, width, height);

  // Sub-images and grids: drawn into a bottom-up bitmap, which is then read in place.
  const int32_t bytesPerRow = width * NvxPixelFormat_bytesPerPixel(format);
  NvxImage* rendered = NvxImage_create(width, height, -bytesPerRow, format);
  if (!rendered) return nullptr;
  auto* pixels = reinterpret_cast<NvxBitmap*>(rendered);
  // With a negative stride the block begins at the last row, not at the pixel pointer. It is
  // cleared so that places the drawing leaves out or blends onto start from zero.
  std::memset(pixels->pixels + int64_t(height - 1) * pixels->stride, 0, size_t(pixels->byteSize));
  NvxBitmapContext drawer;
  NvxBitmapContext_init(context->platformOps, &drawer, rendered, format);
  drawer.base.drawImagePart(&drawer.base, image, x, y, width, height, 0, 0, 1);
  NvxBitmapContext_finish(&drawer);
  // The rendered image is a plain bitmap, so this call does not come back to this branch. Its rows
  // are bottom-up, so it needs no flip and the flag set at the top stays false.
  CGImageRef result = NvxCG_createImage(context, rendered, 0, 0, width, height, false, nullptr);
  // An image that reads the bitmap in place holds its own reference, so this one can go.
  NvxImage_release(rendered);
  return result;
}
