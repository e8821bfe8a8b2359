/*
 * Creates and frees reference-counted pixel images and gives each kind its behaviour through
 * function pointers in a common head. The record initialisers fill that head with a count of 1 and
 * the operations of the kind; a release then goes through the stored pointer, which decides what
 * is freed. Sub-images of indexed images and of other sub-images stay records that hold their
 * source, while those of plain bitmaps are rendered at once into a new bitmap, which needs a
 * renderer installed beforehand. Alpha scanning and dithering work directly on the pixel rows.
 */
#include "runtime/graphics/pixels/nvx_image.h"

#include <atomic>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_row.h"
#include "runtime/graphics/pixels/nvx_row_inline.h"

using namespace nvx_pixel;

namespace {

// Shared by all threads: the release store in the setter pairs with the acquire load in
// NvxBitmap_subImage, so whatever was written before installing is visible to a thread that sees
// the pointer.
std::atomic<NvxSubImageRenderer> gSubImageRenderer{nullptr};

// Pixels that follow their record start on a 16-byte boundary, for the vector loops.
constexpr size_t Aligned(size_t n) { return (n + 15) & ~size_t(15); }

// True only for the caller that takes the count from 1 to 0, so when several threads release at
// once exactly one of them goes on to free.
bool DropReference(NvxImage* image) { return __atomic_sub_fetch(&image->refCount, 1, __ATOMIC_SEQ_CST) == 0; }

struct HeadOps {
  int32_t (*usedBytes)(NvxImage*);
  int32_t (*alphaKind)(NvxImage*);
  bool (*isUsable)(NvxImage*);
  NvxImage* (*subImage)(NvxImage*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                        int32_t, int32_t, bool);
};

// The count is set by a plain store, so the record must not yet be visible to another thread.
void InitHead(NvxImage* head, int32_t kind, int32_t width, int32_t height, const HeadOps& ops,
              void (*release)(NvxImage*)) {
  head->kind = kind;
  head->width = width;
  head->height = height;
  head->refCount = 1;
  head->usedBytes = ops.usedBytes;
  head->alphaKind = ops.alphaKind;
  head->release = release;
  head->isUsable = ops.isUsable;
  head->subImage = ops.subImage;
}

// ---- plain bitmaps ----

int32_t BitmapUsedBytes(NvxImage* image) { return reinterpret_cast<NvxBitmap*>(image)->byteSize; }
int32_t BitmapAlphaKind(NvxImage* image) {
  return NvxPixelFormat_alphaKind(reinterpret_cast<NvxBitmap*>(image)->format);
}
// Frees only the block at the record's address. That covers pixels in the same allocation and
// leaves caller-provided pixels alone, which is why created bitmaps and NvxImage_initBitmap can
// share it.
void FreeAtZero(NvxImage* image) {
  if (DropReference(image)) NvxMemory_free(image);
}
// Does not even lower the count, so such a record stays at its count however often it is released
// and its memory must be ended by its owner.
void ReleaseNothing(NvxImage*) {}
bool AlwaysUsable(NvxImage*) { return true; }

void InitBitmapRecord(NvxBitmap* b, uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t format,
                      void (*release)(NvxImage*)) {
  InitHead(&b->head, NVX_IMAGE_BITMAP, width, height,
           {BitmapUsedBytes, BitmapAlphaKind, AlwaysUsable, NvxBitmap_subImage}, release);
  b->format = format;
  b->stride = stride;
  // The product is formed in 64 bits and then narrowed. NvxImage_create has already capped it at
  // 256 MiB; for caller-provided pixels height * |stride| has to fit an int32_t.
  b->byteSize = int32_t(int64_t(height) * (stride < 0 ? -int64_t(stride) : stride));
  b->pixels = pixels;
}

// ---- indexed bitmaps ----

int32_t IndexedUsedBytes(NvxImage* image) {
  auto* b = reinterpret_cast<NvxIndexedBitmap*>(image);
  int64_t rows = int64_t(b->head.height) * (b->stride < 0 ? -int64_t(b->stride) : b->stride);
  // Counts the palette as well as the rows: 4 rows of 1 byte with 3 palette entries of 2 bytes
  // give 4 + 6 = 10.
  return int32_t(rows + int64_t(b->paletteCount) * NvxPixelFormat_bytesPerPixel(b->format));
}
int32_t IndexedAlphaKind(NvxImage* image) {
  // The indices carry no alpha themselves, so the answer comes from the format of the palette
  // entries.
  return NvxPixelFormat_alphaKind(reinterpret_cast<NvxIndexedBitmap*>(image)->format);
}

// Leaves paletteCount untouched: NvxImage_createIndexed sets it afterwards, and the external
// initialiser relies on the caller's value. IndexedUsedBytes reads it, so it must be set by one of
// them.
void InitIndexedRecord(NvxIndexedBitmap* b, uint8_t* pixels, uint8_t* palette, int32_t width, int32_t height,
                       int32_t stride, int32_t format, int32_t indexBits, void (*release)(NvxImage*)) {
  InitHead(&b->head, NVX_IMAGE_INDEXED, width, height,
           {IndexedUsedBytes, IndexedAlphaKind, AlwaysUsable, NvxImage_createSubImage}, release);
  b->format = format;
  b->indexBits = indexBits;
  b->stride = stride;
  b->pixels = pixels;
  b->palette = palette;
}

// ---- sub-images ----

NvxImage* SourceOf(NvxImage* image) { return reinterpret_cast<NvxSubImage*>(image)->source; }
// Reports the whole source, not the rectangle shown, so two sub-images of one source each report
// its full size.
int32_t SubUsedBytes(NvxImage* image) {
  NvxImage* source = SourceOf(image);
  return source->usedBytes(source);
}
int32_t SubAlphaKind(NvxImage* image) {
  // In a chain of sub-images the first one without keepAlpha ends the walk, whatever the sources
  // below it hold.
  if (!reinterpret_cast<NvxSubImage*>(image)->keepAlpha) return NVX_ALPHA_NONE;
  NvxImage* source = SourceOf(image);
  return source->alphaKind(source);
}
bool SubIsUsable(NvxImage* image) {
  NvxImage* source = SourceOf(image);
  return source->isUsable(source);
}
void SubRelease(NvxImage* image) {
  if (!DropReference(image)) return;
  // The source pointer lies in the record, so it has to be released before the record is freed. If
  // this was the source's last reference, the release runs on down a chain of nested sub-images.
  NvxImage_release(SourceOf(image));
  NvxMemory_free(image);
}

// Stores the source pointer as given and takes no reference. The caller must pair it with the
// right release: a retained source with SubRelease, a borrowed one with ReleaseNothing.
void InitSubRecord(NvxSubImage* s, NvxImage* source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                   int32_t sourceHeight, int32_t width, int32_t height, int32_t insetLeft, int32_t insetTop,
                   int32_t insetRight, int32_t insetBottom, int32_t scalingMode, bool keepAlpha,
                   void (*release)(NvxImage*)) {
  InitHead(&s->head, NVX_IMAGE_SUB, width, height, {SubUsedBytes, SubAlphaKind, SubIsUsable, NvxImage_createSubImage},
           release);
  s->source = source;
  s->scalingMode = scalingMode;
  s->keepAlpha = keepAlpha ? 1 : 0;
  s->sourceX = sourceX;
  s->sourceY = sourceY;
  s->sourceWidth = sourceWidth;
  s->sourceHeight = sourceHeight;
  s->insetLeft = insetLeft;
  s->insetTop = insetTop;
  s->insetRight = insetRight;
  s->insetBottom = insetBottom;
}

// Compares with the size in the head, which for a sub-image is its presented size. Insets and
// scaling mode take no part, so a whole-image request at its own size ignores them.
bool IsWholeImage(const NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth, int32_t sourceHeight,
                  int32_t width, int32_t height) {
  return sourceX == 0 && sourceY == 0 && sourceWidth == width && sourceHeight == height && width == image->width &&
         height == image->height;
}

}  // namespace

NvxImage* NvxImage_retain(NvxImage* image) {
  if (image) __atomic_add_fetch(&image->refCount, 1, __ATOMIC_SEQ_CST);
  return image;
}

void NvxImage_release(NvxImage* image) {
  if (image) image->release(image);
}

NvxImage* NvxImage_create(int32_t width, int32_t height, int32_t stride, int32_t format) {
  const int32_t bytes = NvxPixelFormat_bytesPerPixel(format);
  // A pixel size of 0 marks an invalid format. Zero width or height passes and makes a record with
  // an empty pixel area.
  if (bytes == 0 || width < 0 || height < 0) return nullptr;
  const int64_t rowBytes = stride < 0 ? -int64_t(stride) : stride;
  const int64_t size = rowBytes * height;
  // Both tests run on 64-bit values, so huge sizes cannot wrap into small ones. With 4 bytes per
  // pixel, a width of 11 needs 44 bytes and is refused for a stride of 40 or -40.
  if (rowBytes < int64_t(width) * bytes || size > NVX_IMAGE_MAX_BYTES) return nullptr;
  // Rounding up puts the pixels on a 16-byte boundary relative to the block: a record of 100 bytes
  // would put them at offset 112.
  const size_t header = Aligned(sizeof(NvxBitmap));
  auto* block = static_cast<uint8_t*>(NvxMemory_alloc(header + size_t(size)));
  if (!block) return nullptr;
  uint8_t* pixels = block + header;
  // Row 0 of a bottom-up image is the last row in memory: for 10 rows at stride -40 the pointer
  // moves 9 * 40 = 360 bytes on. With no rows it must stay, or it would point before the area.
  if (stride < 0 && height > 0) pixels += (height - 1) * rowBytes;
  auto* b = reinterpret_cast<NvxBitmap*>(block);
  InitBitmapRecord(b, pixels, width, height, stride, format, FreeAtZero);
  return &b->head;
}

NvxImage* NvxImage_createFilled(int32_t width, int32_t height, int32_t format) {
  const int64_t stride = int64_t(width) * NvxPixelFormat_bytesPerPixel(format);
  // Checked before narrowing: a width of 2^30 at 4 bytes per pixel gives 2^32, which would become
  // a stride of 0.
  if (stride > INT32_MAX) return nullptr;
  NvxImage* image = NvxImage_create(width, height, int32_t(stride), format);
  if (image) {
    auto* b = reinterpret_cast<NvxBitmap*>(image);
    // The stride is never negative here, so pixels is also the lowest address of the area and one
    // fill covers it.
    std::memset(b->pixels, 0xFF, size_t(b->byteSize));
  }
  return image;
}

void NvxImage_initBitmap(NvxBitmap* record, uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                         int32_t format) {
  InitBitmapRecord(record, pixels, width, height, stride, format, FreeAtZero);
}

void NvxImage_initBitmapExternal(NvxBitmap* record, uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                 int32_t format) {
  InitBitmapRecord(record, pixels, width, height, stride, format, ReleaseNothing);
}

NvxImage* NvxImage_createIndexed(int32_t width, int32_t height, int32_t stride, int32_t format, int32_t indexBits,
                                 int32_t paletteCount) {
  const int32_t entryBytes = NvxPixelFormat_bytesPerPixel(format);
  if (entryBytes == 0 || width < 0 || height < 0 || paletteCount < 0 || paletteCount > 256) return nullptr;
  if (indexBits != 1 && indexBits != 2 && indexBits != 4 && indexBits != 8) return nullptr;
  // Compares bits, so partly filled bytes count: 5 indices of 2 bits take 10 bits and need a
  // stride of 2. A negative stride always fails here, so index rows are top-down.
  if (int64_t(stride) * 8 < int64_t(width) * indexBits) return nullptr;
  const int64_t paletteBytes = int64_t(paletteCount) * entryBytes;
  const int64_t rows = int64_t(stride) * height;
  if (rows + paletteBytes > NVX_IMAGE_MAX_BYTES) return nullptr;
  const size_t header = Aligned(sizeof(NvxIndexedBitmap));
  auto* block = static_cast<uint8_t*>(NvxMemory_alloc(header + size_t(paletteBytes + rows)));
  if (!block) return nullptr;
  auto* b = reinterpret_cast<NvxIndexedBitmap*>(block);
  uint8_t* palette = block + header;
  // The palette comes first, on the aligned offset, and the rows follow it without padding; 3
  // entries of 2 bytes put the first row 6 bytes after the palette.
  InitIndexedRecord(b, palette + paletteBytes, palette, width, height, stride, format, indexBits, FreeAtZero);
  b->paletteCount = paletteCount;
  return &b->head;
}

void NvxImage_initIndexedExternal(NvxIndexedBitmap* record, uint8_t* pixels, uint8_t* palette, int32_t width,
                                  int32_t height, int32_t stride, int32_t format, int32_t indexBits) {
  InitIndexedRecord(record, pixels, palette, width, height, stride, format, indexBits, ReleaseNothing);
}

NvxImage* NvxImage_copyConverted(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                                 int32_t fromFormat, int32_t toFormat) {
  if (!pixels || !NvxPixelFormat_isValid(fromFormat)) return nullptr;
  // An invalid target format gives 0 bytes per pixel here and is then refused by NvxImage_create.
  const int64_t rowBytes = int64_t(width) * NvxPixelFormat_bytesPerPixel(toFormat);
  if (rowBytes > INT32_MAX) return nullptr;
  NvxImage* image = NvxImage_create(width, height, int32_t(rowBytes), toFormat);
  if (!image) return nullptr;
  auto* b = reinterpret_cast<NvxBitmap*>(image);
  NvxBlit_copy(pixels, stride, fromFormat, b->pixels, b->stride, toFormat, width, height, 1, NVX_BLIT_NO_COLOUR);
  return image;
}

CGImageRef NvxImage_getCGImage(NvxImage* image) {
  if (!image || image->kind != NVX_IMAGE_CG) return nullptr;
  // Hands out the stored pointer without adding a reference, so it must not be used beyond the
  // life of the image unless the caller retains it.
  return reinterpret_cast<NvxCGImage*>(image)->image;
}

NvxImage* NvxImage_createSubImage(NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                                  int32_t sourceHeight, int32_t width, int32_t height, int32_t insetLeft,
                                  int32_t insetTop, int32_t insetRight, int32_t insetBottom, int32_t scalingMode,
                                  bool keepAlpha) {
  if (!image || width < 0 || height < 0) return nullptr;
  // Without keepAlpha even the whole image needs a record of its own, since the flag that makes it
  // report itself opaque lives there.
  if (keepAlpha && IsWholeImage(image, sourceX, sourceY, sourceWidth, sourceHeight, width, height))
    return NvxImage_retain(image);
  auto* s = static_cast<NvxSubImage*>(NvxMemory_alloc(sizeof(NvxSubImage)));
  if (!s) return nullptr;
  // The reference taken here is the one SubRelease gives back, so the caller may release its own
  // reference to the source straight away.
  InitSubRecord(s, NvxImage_retain(image), sourceX, sourceY, sourceWidth, sourceHeight, width, height, insetLeft,
                insetTop, insetRight, insetBottom, scalingMode, keepAlpha, SubRelease);
  return &s->head;
}

NvxImage* NvxBitmap_subImage(NvxImage* image, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                             int32_t sourceHeight, int32_t width, int32_t height, int32_t insetLeft, int32_t insetTop,
                             int32_t insetRight, int32_t insetBottom, int32_t scalingMode, bool keepAlpha) {
  if (!image || image->kind != NVX_IMAGE_BITMAP || width < 0 || height < 0) return nullptr;
  const int32_t format = reinterpret_cast<NvxBitmap*>(image)->format;
  // An opaque format has no alpha to drop, so keepAlpha makes no difference and the bitmap itself
  // can serve.
  if ((keepAlpha || NvxPixelFormat_isOpaque(format)) &&
      IsWholeImage(image, sourceX, sourceY, sourceWidth, sourceHeight, width, height))
    return NvxImage_retain(image);
  // Loaded once, so the pointer that is tested is the one that is called even if another is
  // installed meanwhile.
  NvxSubImageRenderer render = gSubImageRenderer.load(std::memory_order_acquire);
  if (!render) return nullptr;
  const int64_t stride = int64_t(width) * NvxPixelFormat_bytesPerPixel(format);
  if (stride > INT32_MAX) return nullptr;
  NvxImage* target = NvxImage_create(width, height, int32_t(stride), format);
  if (!target) return nullptr;
  // The sub-image exists only while it is drawn: a record on the stack that holds no
  // reference to the bitmap.
  NvxSubImage sub;
  InitSubRecord(&sub, image, sourceX, sourceY, sourceWidth, sourceHeight, width, height, insetLeft, insetTop,
                insetRight, insetBottom, scalingMode, keepAlpha, ReleaseNothing);
  // The renderer must be finished with the record when it returns, since it goes out of scope with
  // this call. The caller's own reference keeps the bitmap alive during the drawing.
  if (render(target, &sub.head) != 0) {
    NvxImage_release(target);
    return nullptr;
  }
  return target;
}

// Passing null uninstalls the renderer, after which only whole-image requests on plain bitmaps
// succeed.
void NvxImage_setSubImageRenderer(NvxSubImageRenderer renderer) {
  gSubImageRenderer.store(renderer, std::memory_order_release);
}

int32_t NvxImage_scanAlpha(const uint8_t* pixels, int32_t stride, int32_t format, int32_t width, int32_t height) {
  const int32_t twin = NvxPixelFormat_twin(format);
  // Finds the alpha bits of a pixel word by converting opaque and transparent black: bits set only
  // in the opaque one belong to alpha. A format without alpha gives the same word twice and leaves
  // no bits.
  const uint32_t bits =
      NvxColor_convert(0xFF000000u, NVX_PIXEL_ARGB, twin) & ~NvxColor_convert(0, NVX_PIXEL_ARGB, twin);
  const int32_t bytes = NvxPixelFormat_bytesPerPixel(format);
  if (bits == 0 || !pixels || bytes == 0 || width <= 0 || height <= 0) return 0;
  int32_t result = 0;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + int64_t(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t alpha = LoadNativeBytes(row + x * bytes, bytes) & bits;
      if (alpha == bits) continue;
      // Partial alpha is the strongest answer, so the scan can stop. With a single alpha bit the
      // masked value is either 0 or all of bits, so this is never reached.
      if (alpha != 0) return 2;
      result = 1;
    }
  }
  return result;
}

namespace {

// One colour byte cut to 5 or 6 bits and widened back by repeating its top bits.
inline int32_t Quantise(int32_t c, int bits) {
  // Repeating the top bits keeps both ends exact, 0 to 0 and 255 to 255. In between the result may
  // be higher or lower: 200 at 5 bits becomes 25, then 200 | 6 = 206, an error of -6.
  uint32_t q = uint32_t(c) >> (8 - bits);
  return int32_t(bits == 5 ? (q << 3) | (q >> 2) : (q << 2) | (q >> 4));
}

inline int32_t Clamp255(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Adds the deltas of the colour bytes at bits 23-16, 15-8 and 7-0 to a pixel.
inline uint32_t AddError(uint32_t pixel, const int32_t (&e)[3], bool premultiplied) {
  if (premultiplied) return NvxPixel_spreadError(pixel, e[0], e[1], e[2]);
  if (e[0] == 0 && e[1] == 0 && e[2] == 0) return pixel;
  uint32_t out = pixel & 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const int shift = 16 - 8 * k;
    // Clamping each channel keeps a sum from carrying into its neighbour: 250 + 10 stays 255 and
    // does not spill into the next byte.
    out |= uint32_t(Clamp255(int32_t((pixel >> shift) & 0xFF) + e[k])) << shift;
  }
  return out;
}

}  // namespace

// Works in place in one pass from top to bottom and left to right. A pixel is read only after the
// pixels to its left and above have added their errors to it, so the order of the loops is part of
// the result.
void NvxImage_dither(NvxImage* image) {
  if (!image || image->kind != NVX_IMAGE_BITMAP) return;
  auto* b = reinterpret_cast<NvxBitmap*>(image);
  bool premultiplied;
  switch (b->format) {
    case NVX_PIXEL_RGBA:
    case NVX_PIXEL_RGBX:
    case NVX_PIXEL_BGRA:
    case NVX_PIXEL_BGRX: premultiplied = false; break;
    case NVX_PIXEL_RGBA_PRE:
    case NVX_PIXEL_BGRA_PRE: premultiplied = true; break;
    default: return;
  }
  // The middle byte is green in all the accepted formats, so the same table serves both channel
  // orders; red and blue each get 5 bits.
  constexpr int kBits[3] = {5, 6, 5};
  const int32_t width = b->head.width, height = b->head.height;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = b->pixels + int64_t(y) * b->stride;
    // Null on the last row, so no error is written past the image. Adding the signed stride also
    // finds the next row of a bottom-up bitmap.
    uint8_t* below = y + 1 < height ? row + b->stride : nullptr;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = Load32(row + 4 * x);
      const uint32_t a = v >> 24;
      uint32_t out = v & 0xFF000000u;
      int32_t error[3], half[3], rest[3];
      for (int k = 0; k < 3; ++k) {
        const int shift = 16 - 8 * k;
        int32_t c = int32_t((v >> shift) & 0xFF);
        // Undoes the multiplication by alpha, so that rounding happens on the straight colour: 64
        // at alpha 127 becomes 64 * 256 / 128 = 128. Line by line the inverse below multiplies by
        // a + 1 again.
        if (premultiplied) c = int32_t((uint32_t(c) * 256 / (a + 1)) & 0xFF);
        const int32_t q = Quantise(c, kBits[k]);
        error[k] = c - q;
        // Division truncates toward zero and the remainder goes right, so nothing is lost: an
        // error of 7 sends 3 down and 4 right, -7 sends -3 and -4.
        half[k] = error[k] / 2;
        rest[k] = error[k] - half[k];
        out |= (premultiplied ? (uint32_t(q) * (a + 1)) >> 8 : uint32_t(q)) << shift;
      }
      Store32(row + 4 * x, out);
      if (x + 1 < width) Store32(row + 4 * (x + 1), AddError(Load32(row + 4 * (x + 1)), rest, premultiplied));
      if (below) Store32(below + 4 * x, AddError(Load32(below + 4 * x), half, premultiplied));
    }
  }
}
