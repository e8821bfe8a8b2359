/*
 * Turns packed image bytes into an image, choosing the decoder by the first byte and leaving
 * unknown forms to the platform table. The palette and pixel-block decoders both create the image
 * first and inflate straight into its buffers. They then look for alpha, relabel the image as
 * opaque if there is none, make a dithered 32-bit copy if asked, and let the context prepare the
 * result. One reference travels along this path: a step that fails or replaces the image releases
 * it, and the caller owns what is returned.
 */
#include "runtime/graphics/context/nvx_image_decode.h"

#include <cstring>

#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/image/nvx_image_format.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"

namespace {

// The inflater of one decode, closed when the decode ends.
class Inflation {
 public:
  // A null platform table simply leaves the inflater null, so callers see one kind of failure
  // through opened().
  Inflation(const NvxPlatformOps* ops, const uint8_t* bytes, int32_t length)
      : ops_(ops), inflater_(ops ? ops->inflateCreate(bytes, length) : nullptr) {}
  ~Inflation() {
    if (inflater_) ops_->inflateDestroy(inflater_);
  }
  // A copy would make two destructors close the same inflater.
  Inflation(const Inflation&) = delete;
  Inflation& operator=(const Inflation&) = delete;

  // Check this before read(), which uses the table and the inflater without looking.
  bool opened() const { return inflater_ != nullptr; }
  // Exactly n bytes in one step; false when the step fails or gives fewer.
  bool read(uint8_t* out, int64_t n) {
    if (n == 0) return true;
    // got goes in as the room in out and comes back as the number of bytes written, so a short
    // stream shows as a smaller number.
    int32_t got = int32_t(n);
    return ops_->inflateStep(inflater_, out, &got) && got == n;
  }

 private:
  const NvxPlatformOps* ops_;
  NvxInflater* inflater_;
};

// Returning null lets a caller drop its image, set the status and leave in one statement. The
// default drop is null and still goes to NvxImage_release.
NvxImage* Fail(int32_t* status, int32_t code, NvxImage* drop = nullptr) {
  NvxImage_release(drop);
  *status = code;
  return nullptr;
}

// The finished image: the decoded one, or what the context prepares from it.
NvxImage* Finish(NvxGraphicsContext* context, NvxImage* image, int32_t* status) {
  // Without a context the decoded image is the result, and its reference passes to the caller.
  if (!context) return image;
  NvxImage* prepared = context->prepareImage(context, image, 0);
  // prepareImage hands back a reference of its own, even when it returns the same image, so the
  // decoded one is given up here in either case.
  NvxImage_release(image);
  if (!prepared) *status = NVX_DECODE_NO_MEMORY;
  return prepared;
}

// The dithered 32-bit copy of a decoded image; the image is released either way.
NvxImage* CopyTo32(NvxPlatformOps* platformOps, NvxImage* image, bool alpha) {
  const int32_t format = alpha ? NVX_PIXEL_BGRA : NVX_PIXEL_BGRX;
  NvxImage* copy = NvxImage_create(image->width, image->height, image->width * 4, format);
  if (copy) {
    NvxBitmapContext temp;
    // The conversion is done by drawing into a temporary context over the copy, which is finished
    // before dithering changes the pixels.
    NvxBitmapContext_init(platformOps, &temp, copy, format);
    temp.base.drawImage(&temp.base, image, 0, 0, 1);
    NvxBitmapContext_finish(&temp);
    NvxImage_dither(copy);
  }
  // This also runs when no copy could be made, so a caller must not use its old pointer after the
  // call.
  NvxImage_release(image);
  return copy;
}

// Whether any index of the rows reaches past the first n palette entries.
bool UsesIndexFrom(const NvxIndexedBitmap* image, int32_t n) {
  const int32_t bits = image->indexBits;
  const uint32_t mask = (1u << bits) - 1;
  for (int32_t y = 0; y < image->head.height; ++y) {
    const uint8_t* row = image->pixels + int64_t(y) * image->stride;
    int64_t bit = 0;
    for (int32_t x = 0; x < image->head.width; ++x, bit += bits) {
      // Indices are packed from the high bit down: with 2 bits, x = 1 starts at bit 2 and shifts
      // by 8 - 2 - 2 = 4. One byte is read per index, so the width must be one that doesn't
      // straddle bytes.
      if (int32_t((row[bit >> 3] >> (8 - bits - (bit & 7))) & mask) >= n) return true;
    }
  }
  return false;
}

// Palette nibbles ARGB 1-1-1-1, two to a byte with the earlier entry high, widened in
// place to one ARGB 2-2-2-2 byte an entry. From the last entry back, so that no nibble is
// overwritten before it is read.
void WidenNibbles(uint8_t* palette, int32_t n) {
  // The buffer needs n bytes, though the nibbles fill only about half of them.
  for (int32_t i = n - 1; i >= 0; --i) {
    const uint32_t nibble = (palette[i / 2] >> (i % 2 ? 0 : 4)) & 0xF;
    uint32_t wide = 0;
    // Each bit becomes two equal bits, so 1010 turns into 11001100, and full or no strength in a
    // channel stays so.
    for (int bit = 0; bit < 4; ++bit) wide |= ((nibble >> bit) & 1) * 3u << (2 * bit);
    palette[i] = uint8_t(wide);
  }
}

}  // namespace

NvxImage* NvxPaletteImage_decode(NvxPlatformOps* platformOps, NvxGraphicsContext* context, const uint8_t* bytes,
                                 int32_t length, int32_t flags, int32_t* status) {
  int32_t ignored;
  // A caller may pass null for the status; pointing it at a local spares every later write a
  // check.
  if (!status) status = &ignored;
  *status = NVX_DECODE_OK;
  // At least one compressed byte must follow the header.
  if (!bytes || length < NVX_IMAGE_P_HEADER + 1) return Fail(status, NVX_DECODE_BAD_DATA);
  const int32_t width = NvxImageFormat_u16(bytes + 1), height = NvxImageFormat_u16(bytes + 3);
  const int32_t entrySize = bytes[5], entries = bytes[6];
  int32_t format, opaqueFormat;
  switch (entrySize) {
    case NVX_PALETTE_ENTRY_ARGB8888: format = NVX_PIXEL_ARGB, opaqueFormat = NVX_PIXEL_XRGB; break;
    case NVX_PALETTE_ENTRY_ARGB4444: format = NVX_PIXEL_ARGB4444, opaqueFormat = NVX_PIXEL_XRGB4444; break;
    // The 1-1-1-1 entries have no pixel format of their own here, so they are held as 2-2-2-2 and
    // widened after inflating.
    case NVX_PALETTE_ENTRY_ARGB1111: format = NVX_PIXEL_ARGB2222, opaqueFormat = NVX_PIXEL_XRGB2222; break;
    default: return Fail(status, NVX_DECODE_BAD_DATA);
  }
  const int32_t bits = NvxPaletteImage_indexBits(entries);
  const int32_t stride = NvxPaletteImage_rowBytes(width, bits);
  // Room for every entry an index can address, so that no index reads past the palette.
  const int32_t held = 1 << bits;
  NvxImage* image = NvxImage_createIndexed(width, height, stride, format, bits, held);
  if (!image) return Fail(status, NVX_DECODE_NO_MEMORY);
  auto* indexed = reinterpret_cast<NvxIndexedBitmap*>(image);
  const int32_t entryBytes = NvxPixelFormat_bytesPerPixel(format);
  // Entries the stream doesn't supply keep this value, so an index to one of them gives a
  // transparent pixel.
  std::memset(indexed->palette, 0, size_t(held * entryBytes));  // transparent black
  {
    Inflation inflation(platformOps, bytes + NVX_IMAGE_P_HEADER, length - NVX_IMAGE_P_HEADER);
    if (!inflation.opened()) return Fail(status, NVX_DECODE_NO_MEMORY, image);
    // Palette and rows come from one stream, so they must be read in this order.
    if (!inflation.read(indexed->palette, NvxPaletteImage_paletteBytes(entries, entrySize)) ||
        !inflation.read(indexed->pixels, int64_t(height) * stride))
      return Fail(status, NVX_DECODE_BAD_DATA, image);
  }
  // This has to come before the alpha scan, which reads the palette as 2-2-2-2 bytes.
  if (entrySize == NVX_PALETTE_ENTRY_ARGB1111) WidenNibbles(indexed->palette, entries);
  // The palette is scanned as a single row of pixels. With 10 entries in a palette of 16, an index
  // of 12 lands on a zeroed entry, so the image has alpha even if all 10 are opaque. The rows are
  // walked only when the palette itself shows no alpha.
  const bool alpha = NvxImage_scanAlpha(indexed->palette, entries * entryBytes, format, entries, 1) != 0 ||
                     (entries < held && UsesIndexFrom(indexed, entries));
  // Only the label changes; the palette bytes stay as they are.
  if (!alpha) indexed->format = opaqueFormat;
  if (flags) {
    image = CopyTo32(platformOps, image, alpha);
    // CopyTo32 has already released the decoded image, so there is nothing left to drop.
    if (!image) return Fail(status, NVX_DECODE_NO_MEMORY);
  }
  return Finish(context, image, status);
}

NvxImage* NvxPixelBlock_decode(NvxPlatformOps* platformOps, NvxGraphicsContext* context, const uint8_t* bytes,
                               int32_t length, int32_t width, int32_t height, int32_t alphaFormat, int32_t opaqueFormat,
                               bool want32, int32_t* status) {
  int32_t ignored;
  if (!status) status = &ignored;
  *status = NVX_DECODE_OK;
  const int64_t stride = int64_t(width) * NvxPixelFormat_bytesPerPixel(alphaFormat);
  // The row size is worked out in 64 bits and checked before it is narrowed. A row too long for
  // int32 is reported as lack of memory, like a failed allocation.
  NvxImage* image = stride <= INT32_MAX ? NvxImage_create(width, height, int32_t(stride), alphaFormat) : nullptr;
  if (!image) return Fail(status, NVX_DECODE_NO_MEMORY);
  auto* bitmap = reinterpret_cast<NvxBitmap*>(image);
  {
    Inflation inflation(platformOps, bytes, length);
    if (!inflation.opened()) return Fail(status, NVX_DECODE_NO_MEMORY, image);
    if (!inflation.read(bitmap->pixels, int64_t(height) * stride)) return Fail(status, NVX_DECODE_BAD_DATA, image);
  }
  const bool alpha = NvxImage_scanAlpha(bitmap->pixels, bitmap->stride, alphaFormat, width, height) != 0;
  if (!alpha) bitmap->format = opaqueFormat;
  if (want32) {
    // The conversion reads bitmap->format, so the opaque relabelling has to be done first.
    NvxImage* copy = NvxImage_copyConverted(bitmap->pixels, width, height, bitmap->stride, bitmap->format,
                                            alpha ? NVX_PIXEL_BGRA : NVX_PIXEL_BGRX);
    // bitmap points into this image and must not be used from here on.
    NvxImage_release(image);
    if (!copy) return Fail(status, NVX_DECODE_NO_MEMORY);
    NvxImage_dither(copy);
    image = copy;
  }
  return Finish(context, image, status);
}

NvxImage* NvxGraphicsContext_decodeImage(NvxGraphicsContext* context, const uint8_t* bytes, int32_t length,
                                         int32_t flags, int32_t* status) {
  int32_t ignored;
  if (!status) status = &ignored;
  NvxPlatformOps* ops = context->platformOps;
  if (bytes && length > 0) {
    switch (bytes[0]) {
      case NVX_IMAGE_TAG_P: return NvxPaletteImage_decode(ops, context, bytes, length, flags, status);
      case NVX_IMAGE_TAG_C:
        if (length < NVX_IMAGE_C_HEADER + 1) return Fail(status, NVX_DECODE_BAD_DATA);
        // Width and height are single bytes in this form, so neither can exceed 255.
        return NvxPixelBlock_decode(ops, context, bytes + NVX_IMAGE_C_HEADER, length - NVX_IMAGE_C_HEADER, bytes[1],
                                    bytes[2], NVX_PIXEL_ARGB4444, NVX_PIXEL_XRGB4444, flags != 0, status);
      case NVX_IMAGE_TAG_X: {
        if (length < NVX_IMAGE_X_HEADER + 1) return Fail(status, NVX_DECODE_BAD_DATA);
        int32_t width, height;
        NvxImageX_sizes(bytes, &width, &height);
        return NvxPixelBlock_decode(ops, context, bytes + NVX_IMAGE_X_HEADER, length - NVX_IMAGE_X_HEADER, width,
                                    height, NVX_PIXEL_ARGB6666, NVX_PIXEL_XRGB6666, flags != 0, status);
      }
      default: break;
    }
  }
  // A context without a platform table has no decoder for other formats.
  if (!ops) return Fail(status, NVX_DECODE_BAD_DATA);
  // Null or empty input also arrives here when there is a table, and the status is then up to the
  // platform's decoder.
  return ops->decodeImage(context, bytes, length, flags, status);
}
