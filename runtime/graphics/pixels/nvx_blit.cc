/*
 * Fills pixel areas with a solid or translucent colour, and copies, composites or expands palette
 * indices from one pixel format to another. A solid fill converts its colour once to the format's
 * native value and repeats it, while a translucent one mixes it into each pixel. Copies first
 * choose a row function, and palette drawing a pixel writer, for the formats, copy flag and tint.
 * The choice fills an NvxBlitParams, which must then go along with every call of the chosen
 * function. Areas without gaps between rows are handled as one long row where possible.
 */
#include "runtime/graphics/pixels/nvx_blit.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_row_inline.h"

using namespace nvx_pixel;

namespace {

// Stores a 16-byte pattern over a row from its start, then the last partial pattern from
// `tail` (the pattern cut at any pixel boundary is still the pattern for 2- and 4-byte
// pixels).
inline void StorePattern(uint8_t* row, size_t bytes, uint32_t v, int b) {
  // The byte offset i runs through all the loops. For 45 two-byte pixels, 90 bytes, one pass
  // stores 64, one more store reaches 80, and five single pixels finish the row.
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i pattern = b == 2 ? _mm_set1_epi16(int16_t(v)) : _mm_set1_epi32(int32_t(v));
  for (; i + 64 <= bytes; i += 64) {
    // Unaligned stores are needed because a row may start at any address.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 16), pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 32), pattern);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i + 48), pattern);
  }
  for (; i + 16 <= bytes; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), pattern);
#endif
  // Without SSE2 this loop writes the whole row.
  for (; i < bytes; i += size_t(b)) {
    if (b == 2) {
      Store16(row + i, v);
    } else {
      Store32(row + i, v);
    }
  }
}

// Fills one row of n pixels of b bytes with the native value v. Rows whose bytes all
// repeat one byte are byte fills.
void FillRow(uint8_t* row, int32_t n, int32_t b, uint32_t v) {
  const size_t bytes = size_t(n) * size_t(b);
  switch (b) {
    case 1: std::memset(row, int(v & 0xFF), bytes); break;
    case 2:
      // Equal halves, as in 0x0000 or 0xFFFF, make every byte of the row the same.
      if ((v & 0xFF) == ((v >> 8) & 0xFF)) {
        std::memset(row, int(v & 0xFF), bytes);
      } else {
        StorePattern(row, bytes, v, 2);
      }
      break;
    case 3: {
      const uint8_t b0 = uint8_t(v >> 16), b1 = uint8_t(v >> 8), b2 = uint8_t(v);
      if (b0 == b1 && b1 == b2) {
        std::memset(row, b0, bytes);
        break;
      }
      // Sixteen pixels (48 bytes, a whole number of 16-byte blocks) by hand, then that
      // block repeated.
      uint8_t block[48];
      for (int i = 0; i < 48; i += 3) {
        block[i] = b0;
        block[i + 1] = b1;
        block[i + 2] = b2;
      }
      size_t i = 0;
      for (; i + 48 <= bytes; i += 48) std::memcpy(row + i, block, 48);
      // The rest is shorter than a block and starts on a pixel boundary, as 48 is a multiple of 3.
      // Twenty pixels take one block and then its first 12 bytes.
      std::memcpy(row + i, block, bytes - i);
      break;
    }
    case 4: StorePattern(row, bytes, v, 4); break;
    default: break;
  }
}

// Whether an area of rows of `bytes` bytes with this stride is one contiguous block; if
// so, moves pixels to its lowest row in memory.
inline bool MergeRows(uint8_t** pixels, int32_t stride, int32_t width, int32_t height, int32_t bytes) {
  // The products are 64-bit so that a wide row or the negated stride cannot overflow. A single row
  // gains nothing from merging and is left to the caller's loop.
  if (height <= 1 || int64_t(stride) * (stride < 0 ? -1 : 1) != int64_t(width) * bytes) return false;
  // With height 3 and stride -40 the pointer moves back 80 bytes, to the last row, which is lowest
  // in memory. Filling upward from there covers the same pixels, and their order does not matter
  // for one colour.
  if (stride < 0) *pixels += int64_t(height - 1) * stride;
  return true;
}

// The weights add up to 257, but a 5- or 6-bit channel widened with zero low bits is at most 248
// or 252, so no sum passes 65535 and no clamp is needed. Colour 0x80FF0000 over white 0xFFFF gives
// red 252, green 126 and blue 124, stored as 0xFBEF.
void BlendRow26(uint8_t* row, int32_t n, uint32_t colour, uint32_t a) {
  const uint32_t ca = a + 1, inv = 256 - a;
  const uint32_t cr = ((colour >> 16) & 0xFF) * ca, cg = ((colour >> 8) & 0xFF) * ca, cb = (colour & 0xFF) * ca;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t v = Load16(row + 2 * i);
    uint32_t r = (cr + ((v >> 8) & 0xF8) * inv) >> 8;
    uint32_t g = (cg + ((v >> 3) & 0xFC) * inv) >> 8;
    uint32_t b = (cb + ((v << 3) & 0xF8) * inv) >> 8;
    Store16(row + 2 * i, ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
  }
}

// Weighted mix of the colour bytes of each pixel, (c * (a + 1) + d * w) >> 8 per byte, on
// rows of B-byte pixels whose red, green and blue bytes lie at offsets off[0..2]. For
// four-byte pixels the fourth byte (at 6 - the others) is written as `fourth` when that
// is not -1.
template <int B>
void BlendBytes(uint8_t* row, int32_t n, const uint32_t (&c)[3], const int (&off)[3], uint32_t w, int fourth) {
  // The four offsets 0 to 3 add up to 6: for {1, 2, 3} the fourth byte is at 0, for {2, 1, 0} at
  // 3. With three-byte pixels the value is not used.
  const int fourthOffset = 6 - off[0] - off[1] - off[2];
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* px = row + B * i;
    // The sum must stay below 65536 to fit a byte after the shift. With w = 256 - a its maximum is
    // 255 * 257 = 65535, and with 254 - a it is 255 * 255 = 65025, which gives 254.
    for (int k = 0; k < 3; ++k) px[off[k]] = uint8_t((c[k] + px[off[k]] * w) >> 8);
    if (B == 4 && fourth >= 0) px[fourthOffset] = uint8_t(fourth);
  }
}

// Each pixel is loaded as a native value of the twin format, converted to ARGB, mixed and
// converted back. The destination's own alpha takes no part in the mix, and the result goes back
// with alpha 255.
void BlendRowGeneric(uint8_t* row, int32_t n, int32_t format, uint32_t colour, uint32_t a) {
  const int32_t twin = NvxPixelFormat_twin(format);
  const int32_t bytes = NvxPixelFormat_bytesPerPixel(format);
  const uint32_t ca = a + 1, w = 254 - a;
  const uint32_t cr = ((colour >> 16) & 0xFF) * ca, cg = ((colour >> 8) & 0xFF) * ca, cb = (colour & 0xFF) * ca;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* px = row + bytes * i;
    uint32_t d = NvxColor_convert(LoadNativeBytes(px, bytes), twin, NVX_PIXEL_ARGB);
    uint32_t r = (cr + ((d >> 16) & 0xFF) * w) >> 8;
    uint32_t g = (cg + ((d >> 8) & 0xFF) * w) >> 8;
    uint32_t b = (cb + (d & 0xFF) * w) >> 8;
    StoreNativeBytes(px, bytes, NvxColor_convert(0xFF000000u | r << 16 | g << 8 | b, NVX_PIXEL_ARGB, twin));
  }
}

void BlendRow(uint8_t* row, int32_t n, int32_t format, uint32_t colour, uint32_t a) {
  const uint32_t ca = a + 1;
  // The colour channels are multiplied by their weight once per row, in the order red, green, blue
  // that the offset lists below follow.
  const uint32_t c[3] = {((colour >> 16) & 0xFF) * ca, ((colour >> 8) & 0xFF) * ca, (colour & 0xFF) * ca};
  switch (format) {
    case NVX_PIXEL_RGB565_LE: BlendRow26(row, n, colour, a); break;
    // The -1 leaves the unused byte of each pixel as it was, unlike the BGRA and BGRX cases, which
    // set theirs to 255 and 0.
    case NVX_PIXEL_XRGB: BlendBytes<4>(row, n, c, {1, 2, 3}, 256 - a, -1); break;
    // Straight and opaque byte formats: reading and writing back are exact, so the mix
    // runs on the bytes themselves.
    case NVX_PIXEL_RGB: BlendBytes<3>(row, n, c, {0, 1, 2}, 254 - a, -1); break;
    case NVX_PIXEL_BGRA: BlendBytes<4>(row, n, c, {2, 1, 0}, 254 - a, 255); break;
    case NVX_PIXEL_BGRX: BlendBytes<4>(row, n, c, {2, 1, 0}, 254 - a, 0); break;
    default: BlendRowGeneric(row, n, format, colour, a); break;
  }
}

}  // namespace

void NvxBlit_fillSolid(uint8_t* pixels, int32_t stride, int32_t format, int32_t width, int32_t height,
                       uint32_t colour) {
  const int32_t bytes = NvxPixelFormat_bytesPerPixel(format);
  if (!pixels || bytes == 0 || width <= 0 || height <= 0) return;
  // One conversion serves the whole area. The twin is used because the fill stores native values.
  const uint32_t v = NvxColor_convert(colour, NVX_PIXEL_ARGB, NvxPixelFormat_twin(format));
  // The three-byte formats are their own twins and stored most significant byte first,
  // which FillRow does for them.
  if (MergeRows(&pixels, stride, width, height, bytes)) {
    FillRow(pixels, width * height, bytes, v);
    return;
  }
  for (int32_t y = 0; y < height; ++y) FillRow(pixels + int64_t(y) * stride, width, bytes, v);
}

void NvxBlit_fillBlend(uint8_t* pixels, int32_t stride, int32_t format, int32_t width, int32_t height,
                       uint32_t colour) {
  const uint32_t a = colour >> 24;
  const int32_t bytes = NvxPixelFormat_bytesPerPixel(format);
  if (a == 0 || !pixels || bytes == 0 || width <= 0 || height <= 0) return;
  // Besides being faster, this keeps alpha 255 away from the row blenders, where the unsigned
  // weight 254 - a would wrap round. They see only 1 to 254.
  if (a == 255) {
    NvxBlit_fillSolid(pixels, stride, format, width, height, colour);
    return;
  }
  if (MergeRows(&pixels, stride, width, height, bytes)) {
    BlendRow(pixels, width * height, format, colour, a);
    return;
  }
  for (int32_t y = 0; y < height; ++y) BlendRow(pixels + int64_t(y) * stride, width, format, colour, a);
}

namespace {

// Fills the parameters for a choice; false for a code above 31. A source without alpha is
// always copied.
bool PrepareChoice(int32_t sourceFormat, int32_t destinationFormat, int32_t copy, uint32_t colour, NvxBlitParams* p) {
  if (!NvxPixelFormat_isValid(sourceFormat) || !NvxPixelFormat_isValid(destinationFormat)) return false;
  // Compositing a source without alpha would replace every pixel anyway, so the flag is forced to
  // 1 here. Both selectors read it back from p->copy before they choose.
  NvxBlitParams_init(p, sourceFormat, destinationFormat, NvxPixelFormat_isOpaque(sourceFormat) ? 1 : copy, colour);
  return true;
}

}  // namespace

// Specialised functions are tried first and the generic one is the fallback. Without a tint a copy
// always ends in a converter, so the generic path serves only composites that have no function of
// their own. With a tint it serves all but the two special cases.
NvxRowFunction NvxBlit_selectRowFunction(int32_t sourceFormat, int32_t destinationFormat, int32_t copy, uint32_t colour,
                                         NvxBlitParams* p) {
  if (!PrepareChoice(sourceFormat, destinationFormat, copy, colour, p)) return nullptr;
  copy = p->copy;
  if (colour == NVX_BLIT_NO_COLOUR) {
    NvxRowFunction f = copy ? NvxRow_findConverter(sourceFormat, destinationFormat)
                            : NvxRow_findCompositor(sourceFormat, destinationFormat);
    if (f) return f;
    if (copy) return NvxRow_convert;
  } else if (sourceFormat == NVX_PIXEL_RGB565_LE && destinationFormat == NVX_PIXEL_RGB565_LE) {
    // This pair is chosen whatever the tint's alpha or the copy flag, so the function has to take
    // both from the params.
    return NvxRow_tintedCopy565;
  } else if (sourceFormat == NVX_PIXEL_A8 && (colour >> 24) == 255) {
    // A destination without a coverage fill gives null and falls through to the generic path.
    if (NvxRowFunction f = NvxRow_findCoverageFill(destinationFormat, colour)) return f;
  }
  // Only the generic row function is given its reader and writer here; the earlier returns leave
  // both as PrepareChoice set them.
  p->reader = NvxPixel_workingReader(sourceFormat);
  p->writer = NvxPixel_workingWriter();
  return NvxRow_generic;
}

NvxPixelWriter NvxBlit_selectPixelWriter(int32_t sourceFormat, int32_t destinationFormat, int32_t copy, uint32_t colour,
                                         NvxBlitParams* p) {
  if (!PrepareChoice(sourceFormat, destinationFormat, copy, colour, p)) return nullptr;
  copy = p->copy;
  if (colour == NVX_BLIT_NO_COLOUR) {
    NvxPixelWriter w = nullptr;
    if (copy) {
      // Equal formats need no conversion, so the raw value is written straight back.
      w = p->sourceFormat == p->destinationFormat ? NvxPixel_rawWriter(destinationFormat) : NvxPixel_convertWriter();
    } else {
      w = NvxPixel_findCompositor(sourceFormat, destinationFormat);
    }
    if (w) {
      // Reader and writer must be set as a pair: these writers take raw source values, while the
      // working writer below takes what the working reader yields.
      p->reader = NvxPixel_rawReader(sourceFormat);
      p->writer = w;
      return w;
    }
  }
  p->reader = NvxPixel_workingReader(sourceFormat);
  p->writer = NvxPixel_workingWriter();
  return p->writer;
}

int32_t NvxBlit_copy(const uint8_t* source, int32_t sourceStride, int32_t sourceFormat, uint8_t* destination,
                     int32_t destinationStride, int32_t destinationFormat, int32_t width, int32_t height, int32_t copy,
                     uint32_t colour) {
  if (!source || !destination || width <= 0 || height <= 0) return 0;
  NvxBlitParams params;
  NvxRowFunction row = NvxBlit_selectRowFunction(sourceFormat, destinationFormat, copy, colour, &params);
  if (!row) return 0;
  const int32_t sb = params.sourceBytes, db = params.destinationBytes;
  // Merging needs both areas free of gaps and running in the same direction, or source and
  // destination rows would be paired wrongly. The pixel count must also fit the 32-bit argument of
  // the row function.
  if ((sourceStride < 0) == (destinationStride < 0) &&
      int64_t(sourceStride < 0 ? -sourceStride : sourceStride) == int64_t(width) * sb &&
      int64_t(destinationStride < 0 ? -destinationStride : destinationStride) == int64_t(width) * db &&
      int64_t(width) * height <= INT32_MAX) {
    // Both pointers go to their last row, the lowest in memory. Since both areas are reversed
    // alike, each source pixel still meets its own destination pixel.
    if (sourceStride < 0) {
      source += int64_t(height - 1) * sourceStride;
      destination += int64_t(height - 1) * destinationStride;
    }
    row(source, destination, width * height, &params);
    return height;
  }
  for (int32_t y = 0; y < height; ++y) {
    // The row function can learn its row number only through the params, so it is set before each
    // call.
    params.row = y;
    row(source + int64_t(y) * sourceStride, destination + int64_t(y) * destinationStride, width, &params);
  }
  return height;
}

void NvxBlit_palette(const uint8_t* indexRow, int32_t firstColumn, int32_t indexStride, int32_t indexBits,
                     const uint8_t* palette, int32_t paletteCount, int32_t paletteFormat, uint8_t* destination,
                     int32_t destinationStride, int32_t destinationFormat, int32_t width, int32_t height, int32_t copy,
                     uint32_t colour) {
  // These widths divide 8, so an index never straddles two bytes.
  if (indexBits != 1 && indexBits != 2 && indexBits != 4 && indexBits != 8) return;
  if (!indexRow || !palette || !destination || width <= 0 || height <= 0 || firstColumn < 0) return;
  NvxBlitParams params;
  NvxPixelWriter write = NvxBlit_selectPixelWriter(paletteFormat, destinationFormat, copy, colour, &params);
  if (!write) return;
  // The reader must come from the same selection as the writer, since it decides the form of the
  // values passed between them.
  const NvxPixelReader read = params.reader;
  const int32_t entryBytes = params.sourceBytes, db = params.destinationBytes;
  const int32_t perByte = 8 / indexBits;
  const uint32_t mask = (1u << indexBits) - 1;
  const uint8_t* rowStart = indexRow + int64_t(firstColumn) * indexBits / 8;
  // The shift brings the first pixel's bits to the bottom. For firstColumn 5 with 2-bit indices,
  // rowStart is byte 10 / 8 = 1 and the shift is 8 - 2 * 2 = 4, the second pixel of that byte.
  // Every row starts with the same shift.
  const int32_t firstShift = 8 - indexBits * (1 + firstColumn % perByte);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = rowStart + int64_t(y) * indexStride;
    uint8_t* out = destination + int64_t(y) * destinationStride;
    int32_t shift = firstShift;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t index = (*in >> shift) & mask;
      shift -= indexBits;
      // The lowest bits were just used, so reading goes on at the top of the next byte. With 8-bit
      // indices this happens after every pixel.
      if (shift < 0) {
        shift = 8 - indexBits;
        ++in;
      }
      // A skipped index leaves the destination pixel untouched, and the following ones keep their
      // place because the position comes from x. A paletteCount of 0 or less draws nothing.
      if (int32_t(index) < paletteCount)
        write(out + x * db, read(palette + index * uint32_t(entryBytes), &params), &params);
    }
  }
}
