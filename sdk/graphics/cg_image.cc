/*
 * Turns caller-supplied pixel bytes into reference-counted images backed by cairo image surfaces.
 * A creation call checks the size and the bitmap flags, reduces them to a Layout, checks that the
 * provider holds enough bytes, and then fills a new surface row by row. Layouts that already match
 * the surface's words go through CopyRow, the others through ConvertRow and its widening tables.
 * The sharing entry point instead wraps the provider's bytes without a copy when they qualify, and
 * the surface then holds a provider reference. After creation the pixels are only read, so
 * cropping and comparison work on the surface's bytes directly.
 */
#include "sdk/graphics/cg_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sdk/graphics/cg_image_in_place.h"
#include "sdk/graphics/cg_internal.h"

namespace sdk {

// The bytes are borrowed, not copied: they must stay valid until the last reference goes and
// releaseData, if there is one, hands them back.
struct CGDataProvider {
  // Starts at 1, the reference owned by whoever created the provider.
  std::atomic<int32_t> refCount{1};
  void* info;
  const uint8_t* data;
  size_t size;
  CGDataProviderReleaseDataCallback releaseData;
};

namespace {

// How to read one layout: where each field of a pixel's value lies, and how wide it is.
struct Layout {
  size_t bitsPerPixel;
  // Matters only for 16-bit and 32-bit pixels; ReadValue ignores it at other widths.
  bool littleEndian;
  bool coverage;  // an image mask or alpha-only: one sample per pixel, drawn in the fill colour
  bool invert;    // image masks paint where the sample is 0
  bool hasAlpha;
  bool premultiplied;
  // For coverage layouts colourBits is 0 and alphaBits holds the width of the single sample.
  unsigned colourBits, alphaBits;
  // Counted from the low bit of the number ReadValue returns, so byte order is already settled
  // when they are applied.
  unsigned redShift, greenShift, blueShift, alphaShift;
};

// A channel of n bits (1-8) widened to 8 by repeating its top bits.
uint32_t Widen(uint32_t value, unsigned bits) {
  // Five bits 10110 (22) give top = 176, then 176 >> 5 = 5 is merged in for 181, which is
  // 10110101. Zero stays 0 and the largest value becomes 255 at any width. The width must not be
  // 0, because the loop would then never advance; Tables tests for that before calling.
  uint32_t top = value << (8 - bits);
  uint32_t result = top;
  for (unsigned shift = bits; shift < 8; shift += bits) result |= top >> shift;
  return result & 0xFF;
}

// c * a / 255, rounded.
uint32_t MultiplyAlpha(uint32_t c, uint32_t a) {
  // Avoids a division: for c = 200 and a = 128, t is 25728, t >> 8 is 100, and 25828 >> 8 gives
  // 100, the rounded value of 100.39. With a = 255 the result is c itself.
  uint32_t t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// Refusing zero matters as much as the upper limit: the later byte counts use height - 1, which
// would wrap, and divide by a row length that is known to be non-zero only because a row has at
// least one pixel.
bool CheckSize(size_t width, size_t height) {
  return width >= 1 && height >= 1 && width <= kCGMaxDimension && height <= kCGMaxDimension;
}

// Fills in a layout for three colour channels plus optional alpha or spare bits. On false the
// layout may be untouched or half filled, so callers must not use it.
bool DescribeColour(size_t bitsPerComponent, size_t bitsPerPixel, CGBitmapInfo bitmapInfo, Layout* layout) {
  CGBitmapInfo order = bitmapInfo & kCGBitmapByteOrderMask;
  uint32_t alphaInfo = bitmapInfo & kCGBitmapAlphaInfoMask;
  // An unknown flag refuses the image instead of being ignored.
  if (bitmapInfo & ~(kCGBitmapByteOrderMask | kCGBitmapAlphaInfoMask)) return false;
  // Pairs of bits per component and bits per pixel.
  static constexpr size_t kSizes[][2] = {{8, 32}, {8, 24}, {6, 24}, {5, 16}, {4, 16}, {2, 8}};
  if (std::none_of(std::begin(kSizes), std::end(kSizes),
                   [&](const size_t* s) { return s[0] == bitsPerComponent && s[1] == bitsPerPixel; }))
    return false;
  // A little-endian order must name the pixel's own width. The default and both big-endian orders
  // are accepted at any listed width and all read the first byte as the most significant.
  if ((order == kCGBitmapByteOrder16Little && bitsPerPixel != 16) ||
      (order == kCGBitmapByteOrder32Little && bitsPerPixel != 32) ||
      (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder16Big && order != kCGBitmapByteOrder32Big &&
       order != kCGBitmapByteOrder16Little && order != kCGBitmapByteOrder32Little))
    return false;
  unsigned c = unsigned(bitsPerComponent);
  // The bits left beside the three channels: 1 for 5-bit channels in 16, 8 for 8-bit channels in
  // 32, none for 8-bit channels in 24.
  unsigned extra = unsigned(bitsPerPixel) - 3 * c;
  *layout = Layout{};
  layout->bitsPerPixel = bitsPerPixel;
  layout->littleEndian = order == kCGBitmapByteOrder16Little || order == kCGBitmapByteOrder32Little;
  layout->colourBits = c;
  bool first;
  switch (alphaInfo) {
    // "First" puts the alpha or skipped bits at the top of the value, "last" at the bottom.
    case kCGImageAlphaFirst:
    case kCGImageAlphaPremultipliedFirst:
      first = true;
      layout->hasAlpha = true;
      break;
    case kCGImageAlphaLast:
    case kCGImageAlphaPremultipliedLast:
      first = false;
      layout->hasAlpha = true;
      break;
    // Skipped bits still take up room in the value, but hasAlpha stays false, so they are never
    // read as alpha.
    case kCGImageAlphaNoneSkipFirst: first = true; break;
    // With no alpha, spare bits are taken to lie at the bottom, just as for the skip-last case.
    case kCGImageAlphaNone:
    case kCGImageAlphaNoneSkipLast: first = false; break;
    default: return false;
  }
  // Alpha needs bits to live in, so 24-bit pixels with 8-bit channels are refused here. The upper
  // bound keeps an alpha sample within the 256-entry table.
  if (layout->hasAlpha && (extra == 0 || extra > 8)) return false;
  layout->premultiplied = alphaInfo == kCGImageAlphaPremultipliedFirst || alphaInfo == kCGImageAlphaPremultipliedLast;
  layout->alphaBits = layout->hasAlpha ? extra : 0;
  // Channels stack upwards as blue, green, red. Alpha first with 5-bit channels in 16 bits gives
  // blue 0, green 5, red 10 and alpha 15; alpha last with 8-bit channels in 32 bits gives alpha 0,
  // blue 8, green 16 and red 24.
  unsigned colourBase = first ? 0 : extra;
  layout->blueShift = colourBase;
  layout->greenShift = colourBase + c;
  layout->redShift = colourBase + 2 * c;
  layout->alphaShift = first ? 3 * c : 0;
  return true;
}

// The sample fills the whole pixel. Masks may use 1, 2, 4 or 8 bits, alpha-only images just 8.
bool DescribeCoverage(size_t bitsPerComponent, size_t bitsPerPixel, bool mask, Layout* layout) {
  if (bitsPerPixel != bitsPerComponent) return false;
  bool allowed =
      mask ? (bitsPerComponent == 1 || bitsPerComponent == 2 || bitsPerComponent == 4 || bitsPerComponent == 8)
           : bitsPerComponent == 8;
  if (!allowed) return false;
  *layout = Layout{};
  layout->bitsPerPixel = bitsPerPixel;
  layout->coverage = true;
  layout->invert = mask;
  layout->hasAlpha = true;
  // Stored as alpha so that the alpha table widens the sample to 8 bits.
  layout->alphaBits = unsigned(bitsPerComponent);
  return true;
}

// The value of pixel x of a row.
uint32_t ReadValue(const uint8_t* row, size_t x, const Layout& layout) {
  switch (layout.bitsPerPixel) {
    case 1:
    case 2:
    case 4: {
      // Small samples are packed from the high bit of each byte down. For 2-bit pixels, x = 5
      // starts at bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4.
      size_t bit = x * layout.bitsPerPixel;
      unsigned shift = unsigned(8 - layout.bitsPerPixel - bit % 8);
      return (row[bit / 8] >> shift) & ((1u << layout.bitsPerPixel) - 1);
    }
    case 8: return row[x];
    // Wider pixels are put together from single bytes, so source rows need no alignment and the
    // result doesn't depend on the processor's byte order.
    case 16: {
      const uint8_t* p = row + 2 * x;
      return layout.littleEndian ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
    }
    // Big-endian only: DescribeColour lets no little-endian order through at this width.
    case 24: {
      const uint8_t* p = row + 3 * x;
      return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    default: {
      const uint8_t* p = row + 4 * x;
      return layout.littleEndian ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                 : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
  }
}

// Widening tables of one layout: colour channels and alpha.
struct Tables {
  uint8_t colour[256];
  uint8_t alpha[256];
  Tables(const Layout& layout) {
    // Indices wider than the channel are masked first, which keeps Widen's input in range and
    // gives all 256 entries a value. A layout without alpha bits gets 255, opaque.
    for (uint32_t v = 0; v < 256; v++) {
      colour[v] = layout.colourBits ? uint8_t(Widen(v & ((1u << layout.colourBits) - 1), layout.colourBits)) : 0;
      alpha[v] = layout.alphaBits ? uint8_t(Widen(v & ((1u << layout.alphaBits) - 1), layout.alphaBits)) : 255;
    }
  }
};

// Writes one byte per pixel for coverage and one native 32-bit word otherwise, so the destination
// must belong to a surface of the matching format. The tables must have been built from the same
// layout.
void ConvertRow(const uint8_t* source, uint8_t* destination, size_t width, const Layout& layout, const Tables& tables) {
  if (layout.coverage) {
    uint32_t mask = (1u << layout.alphaBits) - 1;
    for (size_t x = 0; x < width; x++) {
      uint8_t a = tables.alpha[ReadValue(source, x, layout) & mask];
      // A 1-bit mask sample of 0 widens to 0 and is stored as 255, full paint; a sample of 1 is
      // stored as 0.
      destination[x] = layout.invert ? uint8_t(255 - a) : a;
    }
    return;
  }
  auto* out = reinterpret_cast<uint32_t*>(destination);
  uint32_t colourMask = (1u << layout.colourBits) - 1;
  uint32_t alphaMask = layout.alphaBits ? (1u << layout.alphaBits) - 1 : 0;
  for (size_t x = 0; x < width; x++) {
    uint32_t v = ReadValue(source, x, layout);
    uint32_t r = tables.colour[(v >> layout.redShift) & colourMask];
    uint32_t g = tables.colour[(v >> layout.greenShift) & colourMask];
    uint32_t b = tables.colour[(v >> layout.blueShift) & colourMask];
    uint32_t a = layout.hasAlpha ? tables.alpha[(v >> layout.alphaShift) & alphaMask] : 255;
    // At full alpha both branches would leave the colours as they are, so opaque pixels skip them.
    if (a != 255) {
      if (layout.premultiplied) {
        // A premultiplied colour can't exceed its alpha, so red 120 under alpha 100 is stored as
        // 100. Straight colours are scaled instead.
        r = std::min(r, a);
        g = std::min(g, a);
        b = std::min(b, a);
      } else {
        r = MultiplyAlpha(r, a);
        g = MultiplyAlpha(g, a);
        b = MultiplyAlpha(b, a);
      }
    }
    out[x] = a << 24 | r << 16 | g << 8 | b;
  }
}

// Whether the layout's rows hold the surface's own pixel words, or words it takes with
// no more than a multiply by alpha: 8-bit samples read as one native 32-bit word of
// alpha, red, green and blue from the top (premultiplied, straight, or with the top byte
// skipped), or 8-bit coverage. The layouts of every bitmap context and of the runtime's
// pictures, so they are worth a path of their own.
bool InSurfaceFormat(const Layout& layout) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Masks store the opposite of what the surface wants, so even 8-bit ones take the converting
  // path.
  if (layout.coverage) return layout.bitsPerPixel == 8 && !layout.invert;
  // Skipped-top-byte layouts pass as well, because DescribeColour sets alphaShift to 24 for them
  // although hasAlpha is false.
  return layout.bitsPerPixel == 32 && layout.littleEndian && layout.colourBits == 8 && layout.alphaShift == 24 &&
         layout.redShift == 16 && layout.greenShift == 8 && layout.blueShift == 0;
#else
  (void)layout;
  // On other byte orders every layout goes through ConvertRow, which builds its words
  // arithmetically.
  return false;
#endif
}

#if defined(__SSE2__)
// Each pixel's alpha byte repeated over its four bytes.
inline __m128i AlphaInEveryByte(__m128i v) {
  // A pixel of 0x80402010 becomes 0x00000080, then 0x00008080, then 0x80808080.
  __m128i a = _mm_srli_epi32(v, 24);
  a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
  return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}
#endif

// ConvertRow for a layout InSurfaceFormat accepts, with the same result: a skipped top
// byte becomes opaque, straight colours are multiplied by their alpha, and a premultiplied
// colour sample above its pixel's alpha is brought down to it. Four pixels at a time where
// the processor has 16-byte vectors: text and pictures arrive here a whole bitmap at a time.
void CopyRow(const uint8_t* source, uint8_t* destination, size_t width, const Layout& layout) {
  if (layout.coverage) {
    std::memcpy(destination, source, width);
    return;
  }
  auto* out = reinterpret_cast<uint32_t*>(destination);
  size_t x = 0;
  if (!layout.hasAlpha) {
#if defined(__SSE2__)
    const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000u));
    for (; x + 4 <= width; x += 4) {
      // Unaligned loads, since the provider's bytes and row length may put a row at any address.
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(v, opaque));
    }
#endif
    // Finishes the pixels left over from the groups of four, or does the whole row when there are
    // no vectors. The loops further down do the same.
    for (; x < width; x++) {
      uint32_t v;
      // Copying the four bytes avoids a misaligned word read from the source.
      std::memcpy(&v, source + 4 * x, 4);
      out[x] = v | 0xFF000000u;
    }
    return;
  }
  if (!layout.premultiplied) {
    for (; x < width; x++) {
      uint32_t v;
      std::memcpy(&v, source + 4 * x, 4);
      uint32_t a = v >> 24;
      if (a != 255) {
        v = a << 24 | MultiplyAlpha((v >> 16) & 0xFF, a) << 16 | MultiplyAlpha((v >> 8) & 0xFF, a) << 8 |
            MultiplyAlpha(v & 0xFF, a);
      }
      out[x] = v;
    }
    return;
  }
#if defined(__SSE2__)
  // Each byte of a word against its alpha byte repeated: colours come down to it and the
  // alpha stays.
  for (; x + 4 <= width; x += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_min_epu8(v, AlphaInEveryByte(v)));
  }
#endif
  for (; x < width; x++) {
    uint32_t v;
    std::memcpy(&v, source + 4 * x, 4);
    uint32_t a = v >> 24;
    if (a != 255) {
      uint32_t r = std::min((v >> 16) & 0xFF, a), g = std::min((v >> 8) & 0xFF, a), b = std::min(v & 0xFF, a);
      v = a << 24 | r << 16 | g << 8 | b;
    }
    out[x] = v;
  }
}

// Whether no colour byte of the native premultiplied words rises above its alpha: the
// words the surface takes as they are.
bool PremultipliedWithin(const uint8_t* data, size_t width, size_t height, size_t bytesPerRow) {
  // Looks at width pixels per row and skips the padding. The caller must already have checked that
  // the rows lie within the data.
  for (size_t y = 0; y < height; y++) {
    const uint8_t* row = data + y * bytesPerRow;
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= width; x += 4) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
      // The minimum equals the original byte exactly where that byte is not above its alpha. The
      // mask has one bit for each of the 16 bytes, so anything but 0xFFFF means some colour is too
      // high.
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, AlphaInEveryByte(v)), v)) != 0xFFFF) return false;
    }
#endif
    for (; x < width; x++) {
      // The fourth byte is alpha because these are little-endian words with alpha on top.
      const uint8_t* p = row + 4 * x;
      if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) return false;
    }
  }
  return true;
}

// A new image record for the surface; null, the surface destroyed, when either failed.
CGImage* NewImage(cairo_surface_t* surface) {
  // Takes charge of the surface only on failure. On success the caller still has to store it in
  // the record, which Describe does.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto* image = new (std::nothrow) CGImage;
  if (!image) cairo_surface_destroy(surface);
  return image;
}

// Records the format of the source bytes, not that of the surface, so the getters report what the
// creator passed in.
void Describe(CGImage* image, cairo_surface_t* surface, size_t width, size_t height, size_t bitsPerComponent,
              size_t bitsPerPixel, size_t bytesPerRow, CGBitmapInfo bitmapInfo) {
  image->surface = surface;
  image->width = width;
  image->height = height;
  image->bitsPerComponent = bitsPerComponent;
  image->bitsPerPixel = bitsPerPixel;
  image->bytesPerRow = bytesPerRow;
  image->bitmapInfo = bitmapInfo;
}

// Copies the pixels and takes no reference on the provider, which may be released as soon as this
// returns.
CGImageRef MakeImage(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                     CGBitmapInfo bitmapInfo, CGDataProviderRef provider, bool mask, bool shouldInterpolate,
                     const Layout& layout, bool lastRowFirst = false) {
  // Rounded up to whole bytes: 10 one-bit pixels need 2.
  size_t rowBytes = (width * bitsPerPixel + 7) / 8;
  // Also makes bytesPerRow at least 1 for the division below. The last row needs only its pixels,
  // not its padding: 100 bytes with rows of 40 and 30 used allow (100 - 30) / 40 = 1 row before
  // the last, so a height of 2.
  if (!provider || rowBytes > bytesPerRow) return nullptr;
  // Checked without overflow: (height - 1) rows of bytesPerRow and one row of rowBytes.
  if (bytesPerRow > provider->size || (height - 1) > (provider->size - rowBytes) / bytesPerRow) return nullptr;
  // Images without alpha get the format whose top byte cairo ignores, so they draw as opaque.
  cairo_format_t format = layout.coverage   ? CAIRO_FORMAT_A8
                          : layout.hasAlpha ? CAIRO_FORMAT_ARGB32
                                            : CAIRO_FORMAT_RGB24;
  cairo_surface_t* surface = cairo_image_surface_create(format, int(width), int(height));
  CGImage* image = NewImage(surface);
  if (!image) return nullptr;
  // Cairo asks for a flush before its pixels are touched directly and for mark_dirty afterwards.
  cairo_surface_flush(surface);
  uint8_t* pixels = cairo_image_surface_get_data(surface);
  size_t stride = size_t(cairo_image_surface_get_stride(surface));
  if (InSurfaceFormat(layout)) {
    // With lastRowFirst and a height of 3, surface rows 0, 1 and 2 come from source rows 2, 1 and
    // 0.
    for (size_t y = 0; y < height; y++)
      CopyRow(provider->data + (lastRowFirst ? height - 1 - y : y) * bytesPerRow, pixels + y * stride, width, layout);
  } else {
    // Built once for the whole image, and only when a conversion needs it.
    Tables tables(layout);
    for (size_t y = 0; y < height; y++)
      ConvertRow(provider->data + (lastRowFirst ? height - 1 - y : y) * bytesPerRow, pixels + y * stride, width, layout,
                 tables);
  }
  cairo_surface_mark_dirty(surface);
  Describe(image, surface, width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, bitmapInfo);
  image->mask = mask;
  image->shouldInterpolate = shouldInterpolate;
  return image;
}

}  // namespace

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData) {
  // When creation fails, here or for lack of memory, releaseData is not called and the bytes
  // remain the caller's to free.
  if (!data) return nullptr;
  auto* provider = new (std::nothrow) CGDataProvider;
  if (!provider) return nullptr;
  provider->info = info;
  provider->data = static_cast<const uint8_t*>(data);
  provider->size = size;
  provider->releaseData = releaseData;
  return provider;
}

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
  // Relaxed order is enough, since the caller already holds a reference that keeps the provider
  // alive.
  if (provider) provider->refCount.fetch_add(1, std::memory_order_relaxed);
  return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider) {
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes other threads' use of the bytes finish before they are handed
  // back.
  if (!provider || provider->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (provider->releaseData) provider->releaseData(provider->info, provider->data, provider->size);
  delete provider;
}

namespace {

CGImageRef CreateImage(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                       CGColorSpaceRef space, CGBitmapInfo bitmapInfo, CGDataProviderRef provider,
                       const CGFloat* decode, bool shouldInterpolate, bool lastRowFirst) {
  // Decode arrays are not supported: passing one fails the call rather than being ignored.
  if (decode || !CheckSize(width, height)) return nullptr;
  Layout layout;
  // Alpha-only images must come without a colour space and without byte-order flags; colour images
  // must have a space. The space is only tested for presence and doesn't affect the conversion.
  if ((bitmapInfo & kCGBitmapAlphaInfoMask) == kCGImageAlphaOnly) {
    if (space || (bitmapInfo & ~kCGBitmapAlphaInfoMask) ||
        !DescribeCoverage(bitsPerComponent, bitsPerPixel, false, &layout))
      return nullptr;
  } else if (!space || !DescribeColour(bitsPerComponent, bitsPerPixel, bitmapInfo, &layout)) {
    return nullptr;
  }
  return MakeImage(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, bitmapInfo, provider, false,
                   shouldInterpolate, layout, lastRowFirst);
}

}  // namespace

// The rendering intent is accepted and ignored.
CGImageRef CGImageCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel, size_t bytesPerRow,
                         CGColorSpaceRef space, CGBitmapInfo bitmapInfo, CGDataProviderRef provider,
                         const CGFloat* decode, bool shouldInterpolate, CGColorRenderingIntent) {
  return CreateImage(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space, bitmapInfo, provider, decode,
                     shouldInterpolate, false);
}

CGImageRef CGImageCreateLastRowFirst(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                     size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                     CGDataProviderRef provider) {
  return CreateImage(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space, bitmapInfo, provider, nullptr,
                     false, true);
}

CGImageRef CGImageCreateSharingBytes(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                                     size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo,
                                     CGDataProviderRef provider, bool premultiplied) {
  Layout layout;
  // The order of the tests matters. The provider and size come first, because later tests read the
  // provider and use height - 1, and the row must hold width * 4 bytes before the subtraction and
  // division. The scan of all the pixels comes last, and is skipped when the caller states through
  // premultiplied that no colour exceeds its alpha.
  const bool shareable = space && provider && CheckSize(width, height) && bitsPerComponent == 8 && bitsPerPixel == 32 &&
                         bitmapInfo == (kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst) &&
                         DescribeColour(bitsPerComponent, bitsPerPixel, bitmapInfo, &layout) &&
                         InSurfaceFormat(layout) && bytesPerRow % 4 == 0 && bytesPerRow <= size_t(INT32_MAX) &&
                         width * 4 <= bytesPerRow && bytesPerRow <= provider->size &&
                         (height - 1) <= (provider->size - width * 4) / bytesPerRow &&
                         reinterpret_cast<uintptr_t>(provider->data) % 4 == 0 &&
                         (premultiplied || PremultipliedWithin(provider->data, width, height, bytesPerRow));
  // Anything that doesn't qualify is copied instead, and the copy brings down colours that exceed
  // their alpha.
  if (!shareable)
    return CGImageCreate(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, space, bitmapInfo, provider,
                         nullptr, false, kCGRenderingIntentDefault);
  // The surface only reads the bytes: nothing draws into an image.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      const_cast<uint8_t*>(provider->data), CAIRO_FORMAT_ARGB32, int(width), int(height), int(bytesPerRow));
  // The bytes live as long as the surface, which whoever draws the image may hold on to
  // after the image is gone.
  static const cairo_user_data_key_t kSharedBytes{};
  // The surface owns the reference taken here, and cairo runs the callback when the surface is
  // destroyed. If attaching fails the callback is not registered, so the reference is given back
  // by hand. A surface already in error skips all this and is destroyed by NewImage.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_set_user_data(surface, &kSharedBytes, CGDataProviderRetain(provider), [](void* bytes) {
        CGDataProviderRelease(static_cast<CGDataProviderRef>(bytes));
      }) != CAIRO_STATUS_SUCCESS) {
    CGDataProviderRelease(provider);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  CGImage* image = NewImage(surface);
  // NewImage has destroyed the surface by now, which also gave back the provider reference
  // attached to it.
  if (!image) return nullptr;
  Describe(image, surface, width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, bitmapInfo);
  return image;
}

CGImageRef CGImageMaskCreate(size_t width, size_t height, size_t bitsPerComponent, size_t bitsPerPixel,
                             size_t bytesPerRow, CGDataProviderRef provider, const CGFloat* decode,
                             bool shouldInterpolate) {
  Layout layout;
  if (decode || !CheckSize(width, height) || !DescribeCoverage(bitsPerComponent, bitsPerPixel, true, &layout))
    return nullptr;
  // No bitmap flags are passed in for a mask, so it is recorded as alpha-only.
  return MakeImage(width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, kCGImageAlphaOnly, provider, true,
                   shouldInterpolate, layout);
}

CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect) {
  if (!image || CGRectIsNull(rect)) return nullptr;
  CGRect r = CGRectStandardize(rect);
  // Infinite or NaN edges are refused before the arithmetic below, which ends in conversions to
  // int.
  if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
      !std::isfinite(r.size.height))
    return nullptr;
  // Rounds outwards to whole pixels and clips to the image: x = 1.2 with width 2.5 runs from 1 to
  // 4, three pixels. A rectangle that misses the image gives null.
  double left = std::max(std::floor(r.origin.x), 0.0);
  double top = std::max(std::floor(r.origin.y), 0.0);
  double right = std::min(std::ceil(r.origin.x + r.size.width), double(image->width));
  double bottom = std::min(std::ceil(r.origin.y + r.size.height), double(image->height));
  if (right <= left || bottom <= top) return nullptr;
  int x = int(left), y = int(top), width = int(right - left), height = int(bottom - top);

  cairo_format_t format = cairo_image_surface_get_format(image->surface);
  // The part gets its own copy of the pixels, so it doesn't keep the source image alive or depend
  // on it.
  cairo_surface_t* surface = cairo_image_surface_create(format, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  auto* part = new (std::nothrow) CGImage;
  if (!part) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  size_t pixelBytes = format == CAIRO_FORMAT_A8 ? 1 : 4;
  const uint8_t* from = cairo_image_surface_get_data(image->surface);
  int fromStride = cairo_image_surface_get_stride(image->surface);
  uint8_t* to = cairo_image_surface_get_data(surface);
  int toStride = cairo_image_surface_get_stride(surface);
  // Row by row, because the narrower surface usually has a shorter stride than the source.
  for (int row = 0; row < height; row++)
    std::memcpy(to + size_t(row) * toStride, from + size_t(y + row) * fromStride + x * pixelBytes,
                size_t(width) * pixelBytes);
  cairo_surface_mark_dirty(surface);
  part->surface = surface;
  part->width = size_t(width);
  part->height = size_t(height);
  // The source description is carried over unchanged, so a part reports the row length of the
  // whole image's source bytes.
  part->bitsPerComponent = image->bitsPerComponent;
  part->bitsPerPixel = image->bitsPerPixel;
  part->bytesPerRow = image->bytesPerRow;
  part->bitmapInfo = image->bitmapInfo;
  part->mask = image->mask;
  part->shouldInterpolate = image->shouldInterpolate;
  return part;
}

CGImageRef CGImageRetain(CGImageRef image) {
  if (image) image->refCount.fetch_add(1, std::memory_order_relaxed);
  return image;
}

void CGImageRelease(CGImageRef image) {
  if (!image || image->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Drops the image's hold on the surface. For shared bytes the provider reference goes only when
  // the surface's last holder lets go, which may be later.
  cairo_surface_destroy(image->surface);
  delete image;
}

size_t CGImageGetWidth(CGImageRef image) { return image ? image->width : 0; }
size_t CGImageGetHeight(CGImageRef image) { return image ? image->height : 0; }
size_t CGImageGetBytesPerRow(CGImageRef image) { return image ? image->bytesPerRow : 0; }

CGImageAlphaInfo CGImageGetAlphaInfo(CGImageRef image) {
  if (!image) return kCGImageAlphaNone;
  // A mask answers alpha-only whatever its recorded flags say.
  if (image->mask) return kCGImageAlphaOnly;
  return CGImageAlphaInfo(image->bitmapInfo & kCGBitmapAlphaInfoMask);
}

// Compares the converted pixels, not the source bytes, so images made from different layouts can
// be equal. Interpolation and the recorded source format play no part, and a null image equals
// nothing, not even another null.
bool CGImageEqualToImage(CGImageRef a, CGImageRef b) {
  if (!a || !b) return false;
  if (a == b) return true;
  // The surface format counts too: an opaque image with an alpha channel differs from one without,
  // even when the words are the same.
  if (a->width != b->width || a->height != b->height || a->mask != b->mask || !a->surface || !b->surface ||
      cairo_image_surface_get_format(a->surface) != cairo_image_surface_get_format(b->surface))
    return false;
  // Images' surfaces are finished when the images are made and never drawn into: no flush,
  // which would not be safe beside other threads reading them.
  const unsigned char* pa = cairo_image_surface_get_data(a->surface);
  const unsigned char* pb = cairo_image_surface_get_data(b->surface);
  if (!pa || !pb) return false;
  const size_t strideA = size_t(cairo_image_surface_get_stride(a->surface));
  const size_t strideB = size_t(cairo_image_surface_get_stride(b->surface));
  // The bytes of a row's pixels; what lies past them in the row is padding.
  const size_t bytes = a->width * (cairo_image_surface_get_format(a->surface) == CAIRO_FORMAT_A8 ? 1 : 4);
  // The two strides can differ, for example when one surface shares bytes with the caller's own
  // row length. Formats without alpha compare reliably because both row converters fill the unused
  // top byte with 255.
  for (size_t y = 0; y < a->height; y++)
    if (std::memcmp(pa + y * strideA, pb + y * strideB, bytes) != 0) return false;
  return true;
}

}  // namespace sdk
