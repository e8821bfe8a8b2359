#include "runtime/graphics/codec/nvx_png_decoder.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/codec/nvx_png_format.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/io/nvx_inflater.h"

namespace {

enum ChunkState : uint8_t {
  kSignature = 0,
  kChunkHeader = 1,
  kPalette = 3,
  kImageData = 4,
  kTransparency = 5,
  kOther = 6,
  kChecksum = 7,
};

enum Status : int {
  kComplete = 0,
  kMoreData = 1,
  kNoMemory = 2,
  kBadData = 3,
};

// The decompressed data is a window that rows are unfiltered in and converted out of as
// they arrive, rather than a buffer of the whole image: fresh memory costs a page fault on
// its first write, and a small window stays in the cache. It holds at least this much, and
// at least four rows.
constexpr size_t kWindowBytes = 64 << 10;
constexpr uint64_t kWindowRows = 4;

// Deflate makes at most 1,032 bytes of one input byte (a 258-byte match in two bits); an
// inflater that has run out of input holds back less than one more match, counted here
// with room to spare.
constexpr uint64_t kDeflateMostPerByte = 1032;
constexpr uint64_t kDeflateHeldBack = 8 * kDeflateMostPerByte;

// What a row's conversion needs besides the samples.
struct Conversion {
  uint32_t lookup[256];  // palette words, or grey words by sample for depths up to 8
  bool hasKey;
  uint16_t key[3];  // grey, or red, green and blue
};

}  // namespace

struct NvxPngDecoder {
  // Input bytes not parsed yet (a chunk that was not whole), owned.
  uint8_t* pending;
  size_t pendingLength;

  // The window of decompressed image data; [consumed, size) is not handed out yet. Its
  // front row may be one already unfiltered (filter byte 0), kept back as the row above
  // the next one.
  uint8_t* data;
  size_t size, capacity, consumed;
  size_t windowLimit;  // what the window grows to at most
  uint64_t inflated;   // bytes inflated so far
  uint64_t needed;     // bytes of image data the whole image takes

  uint8_t chunkState;
  uint32_t chunkLeft;
  uint8_t pass;
  uint32_t rowsDone;  // of the current pass, or of the image

  uint32_t palette[256];  // opaque black until the palette sets an entry
  int32_t paletteCount;
  bool hasPalette;
  uint8_t transparency[256];
  bool hasTransparency;

  // The palette and transparency as they stand when the image data begins: rows are
  // converted as they arrive, so a later PLTE or tRNS chunk (the format puts both before
  // the image data) cannot change the image, and is skipped.
  Conversion conversion;
  bool imageDataSeen;

  uint32_t* image;    // the de-interlaced image, made by the first interlaced pass
  uint32_t* passRow;  // one converted row of an Adam7 pass, before it is spread out
  // Rows the output block made by this call has room for; 0 while the call has made none.
  uint32_t blockRows;
  size_t callBytes;  // the bytes this call parses

  uint32_t width, height;
  uint8_t depth, colourType, interlace;
  bool headerRead;

  NvxInflater* inflater;
  uint8_t zlibHeader[2];
  uint8_t zlibHeaderBytes;
  bool inflateDone;  // the stream ended, or the image has all its data
  int failure;       // a bad-data or memory status that ends the image
};

namespace {

inline uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint64_t RowBytes(uint64_t width, int bitsPerPixel) { return (width * uint64_t(bitsPerPixel) + 7) / 8; }

int BitsPerPixel(const NvxPngDecoder* s) { return s->depth * NvxPng_channels(s->colourType); }

// Pixels across and rows of an Adam7 pass; 0 when the image does not reach its start.
uint32_t PassSize(uint32_t size, uint8_t start, uint8_t step) {
  return size > start ? (size - start + step - 1) / step : 0;
}

uint64_t NeededImageData(const NvxPngDecoder* s) {
  const int bits = BitsPerPixel(s);
  if (!s->interlace) return uint64_t(s->height) * (RowBytes(s->width, bits) + 1);
  uint64_t total = 0;
  for (const NvxPngPass& p : kNvxPngAdam7) {
    uint32_t w = PassSize(s->width, p.columnStart, p.columnStep), h = PassSize(s->height, p.rowStart, p.rowStep);
    if (w && h) total += uint64_t(h) * (RowBytes(w, bits) + 1);
  }
  return total;
}

void FreeOwned(NvxPngOutput* out) {
  if (!out->notOwned) NvxMemory_free(out->pixels);
  out->pixels = nullptr;
  out->notOwned = false;
}

// ---- Header and chunks ----

int ReadHeader(NvxPngDecoder* s, const uint8_t* p) {
  if (memcmp(p, kNvxPngSignature, 8) != 0 || ReadU32(p + 8) != NVX_PNG_IHDR_LENGTH || ReadU32(p + 12) != NVX_PNG_IHDR) {
    return kBadData;
  }
  s->width = ReadU32(p + NVX_PNG_WIDTH_OFFSET);
  s->height = ReadU32(p + NVX_PNG_HEIGHT_OFFSET);
  s->depth = p[NVX_PNG_DEPTH_OFFSET];
  s->colourType = p[NVX_PNG_COLOUR_TYPE_OFFSET];
  s->interlace = p[NVX_PNG_INTERLACE_OFFSET];
  if (s->width == 0 || s->height == 0 || s->width > NVX_PNG_MAX_LENGTH || s->height > NVX_PNG_MAX_LENGTH ||
      !NvxPng_isValidDepth(s->colourType, s->depth) || s->interlace > 1) {
    return kBadData;
  }
  if (uint64_t(s->width) * s->height * 4 > uint64_t(NVX_IMAGE_MAX_BYTES)) return kNoMemory;
  s->needed = NeededImageData(s);
  s->headerRead = true;
  return kComplete;
}

// ---- Rows ----

inline uint8_t Paeth(uint8_t a, uint8_t b, uint8_t c) {
  int pa = b - c, pb = a - c, pc = pa + pb;
  pa = pa < 0 ? -pa : pa;
  pb = pb < 0 ? -pb : pb;
  pc = pc < 0 ? -pc : pc;
  // Ties prefer a, then b; written as selects so that no branch depends on the data.
  int best = a, distance = pa;
  best = pb < distance ? b : best;
  distance = pb < distance ? pb : distance;
  return uint8_t(pc < distance ? c : best);
}

#if defined(__SSE2__)
// Filters that look to the left form a chain from byte to byte; with 3 or 4 bytes per pixel
// the bytes of one pixel are independent, so a pixel is undone at a time, one 16-bit lane
// per byte.
//
// Three-byte pixels go through registers whole: a copy of three bytes would pass through
// the stack, and the next pixel would wait for it.
template <int kBpp>
inline __m128i LoadPixel(const uint8_t* p) {
  uint32_t v;
  if constexpr (kBpp == 4) {
    memcpy(&v, p, 4);
  } else {
    uint16_t low;
    memcpy(&low, p, 2);
    v = uint32_t(low) | uint32_t(p[2]) << 16;
  }
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

template <int kBpp>
inline void StorePixel(uint8_t* p, __m128i lanes) {
  const uint32_t v = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
  if constexpr (kBpp == 4) {
    memcpy(p, &v, 4);
  } else {
    const uint16_t low = uint16_t(v);
    memcpy(p, &low, 2);
    p[2] = uint8_t(v >> 16);
  }
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Sub, Average or Paeth over a row of rowBytes (a multiple of kBpp); b is the row above,
// or null for the first row.
template <int kBpp, int kFilter>
void UnfilterPixels(uint8_t* x, const uint8_t* b, size_t rowBytes) {
  const __m128i low = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (size_t i = 0; i < rowBytes; i += kBpp) {
    const __m128i above = b ? LoadPixel<kBpp>(b + i) : _mm_setzero_si128();
    __m128i predictor;
    if (kFilter == NVX_PNG_FILTER_SUB) {
      predictor = a;
    } else if (kFilter == NVX_PNG_FILTER_AVERAGE) {
      predictor = _mm_srli_epi16(_mm_add_epi16(a, above), 1);
    } else {
      const __m128i towardA = _mm_sub_epi16(above, c), towardB = _mm_sub_epi16(a, c);
      const __m128i pc = Abs16(_mm_add_epi16(towardA, towardB));
      const __m128i pa = Abs16(towardA), pb = Abs16(towardB);
      predictor = Select(_mm_cmplt_epi16(pb, pa), above, a);
      predictor = Select(_mm_cmplt_epi16(pc, _mm_min_epi16(pa, pb)), c, predictor);
    }
    a = _mm_and_si128(_mm_add_epi16(LoadPixel<kBpp>(x + i), predictor), low);
    StorePixel<kBpp>(x + i, a);
    c = above;
  }
}
#endif

// Undoes a filter byte by byte: x is the row's samples, b the row above or null.
template <int kBpp>
void UnfilterBytes(uint8_t filter, uint8_t* x, const uint8_t* b, size_t rowBytes) {
  switch (filter) {
    case NVX_PNG_FILTER_SUB:
      for (size_t i = kBpp; i < rowBytes; ++i) x[i] = uint8_t(x[i] + x[i - kBpp]);
      break;
    case NVX_PNG_FILTER_UP:
      if (b) {
        for (size_t i = 0; i < rowBytes; ++i) x[i] = uint8_t(x[i] + b[i]);
      }
      break;
    case NVX_PNG_FILTER_AVERAGE:
      if (b) {
        for (size_t i = 0; i < rowBytes && i < size_t(kBpp); ++i) x[i] = uint8_t(x[i] + (b[i] >> 1));
        for (size_t i = kBpp; i < rowBytes; ++i) x[i] = uint8_t(x[i] + ((x[i - kBpp] + b[i]) >> 1));
      } else {
        for (size_t i = kBpp; i < rowBytes; ++i) x[i] = uint8_t(x[i] + (x[i - kBpp] >> 1));
      }
      break;
    case NVX_PNG_FILTER_PAETH:
      if (b) {
        for (size_t i = 0; i < rowBytes && i < size_t(kBpp); ++i) x[i] = uint8_t(x[i] + b[i]);
        for (size_t i = kBpp; i < rowBytes; ++i) x[i] = uint8_t(x[i] + Paeth(x[i - kBpp], b[i], b[i - kBpp]));
      } else {  // above and upper-left are 0: the predictor is always the left byte
        for (size_t i = kBpp; i < rowBytes; ++i) x[i] = uint8_t(x[i] + x[i - kBpp]);
      }
      break;
    default: break;  // None, and types the format does not have: left as they are
  }
}

// Undoes one row's filter in place (row[0] is the filter byte; above is the previous row's
// filter byte, or null for the first row), then marks the row unfiltered.
template <int kBpp>
void UnfilterWith(uint8_t* row, const uint8_t* above, size_t rowBytes) {
  uint8_t* x = row + 1;
  const uint8_t* b = above ? above + 1 : nullptr;
  const uint8_t filter = row[0];
  row[0] = NVX_PNG_FILTER_NONE;
#if defined(__SSE2__)
  if constexpr (kBpp == 3 || kBpp == 4) {
    switch (filter) {
      case NVX_PNG_FILTER_SUB: UnfilterPixels<kBpp, NVX_PNG_FILTER_SUB>(x, nullptr, rowBytes); return;
      case NVX_PNG_FILTER_AVERAGE: UnfilterPixels<kBpp, NVX_PNG_FILTER_AVERAGE>(x, b, rowBytes); return;
      case NVX_PNG_FILTER_PAETH: UnfilterPixels<kBpp, NVX_PNG_FILTER_PAETH>(x, b, rowBytes); return;
      default: break;
    }
  }
#endif
  UnfilterBytes<kBpp>(filter, x, b, rowBytes);
}

void Unfilter(uint8_t* row, const uint8_t* above, size_t rowBytes, int bpp) {
  switch (bpp) {
    case 1: UnfilterWith<1>(row, above, rowBytes); break;
    case 2: UnfilterWith<2>(row, above, rowBytes); break;
    case 3: UnfilterWith<3>(row, above, rowBytes); break;
    case 4: UnfilterWith<4>(row, above, rowBytes); break;
    case 6: UnfilterWith<6>(row, above, rowBytes); break;
    default: UnfilterWith<8>(row, above, rowBytes); break;
  }
}

inline uint32_t Grey(uint32_t g, uint32_t alpha) { return alpha << 24 | g * 0x010101u; }

void PrepareConversion(const NvxPngDecoder* s, Conversion* c) {
  c->hasKey = s->hasTransparency && (s->colourType == NVX_PNG_GREY || s->colourType == NVX_PNG_RGB);
  for (int i = 0; i < 3; ++i) c->key[i] = uint16_t(s->transparency[2 * i] << 8 | s->transparency[2 * i + 1]);
  if (s->colourType == NVX_PNG_PALETTE) {
    memcpy(c->lookup, s->palette, sizeof(c->lookup));
    if (s->hasTransparency) {
      for (int32_t i = 0; i < s->paletteCount; ++i) {
        c->lookup[i] = (c->lookup[i] & 0x00FFFFFFu) | uint32_t(s->transparency[i]) << 24;
      }
    }
  } else if (s->colourType == NVX_PNG_GREY && s->depth <= 8) {
    const uint32_t max = (1u << s->depth) - 1;
    for (uint32_t v = 0; v <= max; ++v) c->lookup[v] = Grey(v * 255 / max, c->hasKey && v == c->key[0] ? 0 : 0xFF);
  }
}

// Converts one unfiltered row (the samples after the filter byte) into words.
void ConvertRow(const NvxPngDecoder* s, const Conversion& c, const uint8_t* p, uint32_t* out, uint32_t width) {
  const int depth = s->depth;
  switch (s->colourType) {
    case NVX_PNG_PALETTE:
    case NVX_PNG_GREY:
      if (depth == 16) {  // grey only
        for (uint32_t i = 0; i < width; ++i, p += 2) {
          bool clear = c.hasKey && uint16_t(p[0] << 8 | p[1]) == c.key[0];
          out[i] = Grey(p[0], clear ? 0 : 0xFF);
        }
      } else if (depth == 8) {
        for (uint32_t i = 0; i < width; ++i) out[i] = c.lookup[p[i]];
      } else {  // samples packed from the most significant bits
        const uint32_t perByte = 8u / uint32_t(depth), mask = (1u << depth) - 1;
        for (uint32_t i = 0; i < width; ++i) {
          uint32_t shift = 8 - uint32_t(depth) * (i % perByte + 1);
          out[i] = c.lookup[(p[i / perByte] >> shift) & mask];
        }
      }
      break;
    case NVX_PNG_RGB:
      if (depth == 8) {
        for (uint32_t i = 0; i < width; ++i, p += 3) {
          bool clear = c.hasKey && p[0] == c.key[0] && p[1] == c.key[1] && p[2] == c.key[2];
          out[i] = (clear ? 0u : 0xFF000000u) | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
      } else {
        for (uint32_t i = 0; i < width; ++i, p += 6) {
          bool clear = c.hasKey && uint16_t(p[0] << 8 | p[1]) == c.key[0] && uint16_t(p[2] << 8 | p[3]) == c.key[1] &&
                       uint16_t(p[4] << 8 | p[5]) == c.key[2];
          out[i] = (clear ? 0u : 0xFF000000u) | uint32_t(p[0]) << 16 | uint32_t(p[2]) << 8 | p[4];
        }
      }
      break;
    case NVX_PNG_GREY_ALPHA: {
      const int step = depth / 4, alpha = depth / 8;  // bytes per pixel, offset of the alpha
      for (uint32_t i = 0; i < width; ++i, p += step) out[i] = Grey(p[0], p[alpha]);
      break;
    }
    default: {  // RGBA
      const int step = depth / 2, field = depth / 8;
      for (uint32_t i = 0; i < width; ++i, p += step) {
        out[i] = uint32_t(p[3 * field]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[field]) << 8 | p[2 * field];
      }
      break;
    }
  }
}

// ---- Taking rows out of the window ----

// How a row of `width` pixels lies in the data: its sample bytes, its bytes with the filter
// byte, and the bytes per pixel that the filters step by.
struct RowLayout {
  uint32_t width;
  size_t rowBytes, stride;
  int bpp;
};

RowLayout LayoutOf(const NvxPngDecoder* s, uint32_t width) {
  const int bits = BitsPerPixel(s);
  const size_t rowBytes = size_t(RowBytes(width, bits));
  return {width, rowBytes, rowBytes + 1, (bits + 7) / 8};
}

// Of `wanted` rows, how many the window can hand out, and (in *unfilter) how many of its
// rows to unfilter: while fewer than wanted are whole, the last whole one is unfiltered but
// kept back, as the row above the next.
uint32_t RowsReady(const NvxPngDecoder* s, const RowLayout& l, uint32_t wanted, uint32_t* unfilter) {
  *unfilter = 0;
  const uint64_t available = s->size - s->consumed;
  if (wanted == 0 || available < (wanted < 2 ? wanted : 2) * uint64_t(l.stride)) return 0;
  const uint64_t whole = available / l.stride;
  if (whole < wanted) {
    *unfilter = uint32_t(whole);
    return uint32_t(whole) - 1;
  }
  *unfilter = wanted;
  return wanted;
}

// Unfilters `unfilter` rows at the window's front in place and passes the samples of the
// first `give` to put(row index, samples); the rows given leave the window.
template <typename Put>
void TakeRows(NvxPngDecoder* s, const RowLayout& l, uint32_t unfilter, uint32_t give, Put put) {
  uint8_t* first = s->data + s->consumed;
  for (uint32_t r = 0; r < unfilter; ++r) {
    uint8_t* row = first + size_t(r) * l.stride;
    // The front row is the first of the image or pass, or one kept back already unfiltered.
    Unfilter(row, r ? row - l.stride : nullptr, l.rowBytes, l.bpp);
    if (r < give) put(r, row + 1);
  }
  s->consumed += size_t(give) * l.stride;
}

int32_t AlphaKindOf(const NvxPngDecoder* s) {
  return s->colourType == NVX_PNG_GREY_ALPHA || s->colourType == NVX_PNG_RGBA || s->hasTransparency;
}

// Room for `give` more rows in the output block of this call. The call's first block holds
// as many rows as the call's bytes can make at most (all that are left, for a whole file),
// so that each small piece of a large image does not take a block of the whole image; the
// block grows should more rows come.
int ReserveRows(NvxPngDecoder* s, NvxPngOutput* out, const RowLayout& l, uint32_t give) {
  const uint32_t made = s->blockRows ? uint32_t(out->rowCount) : 0;
  if (s->blockRows && made + give <= s->blockRows) return kComplete;
  uint64_t rows;
  if (s->blockRows) {
    rows = uint64_t(s->blockRows) * 2;
  } else {
    const uint64_t bytes = (s->size - s->consumed) + kDeflateMostPerByte * s->callBytes + kDeflateHeldBack;
    rows = bytes / l.stride + 1;
  }
  const uint32_t left = s->height - s->rowsDone + made;
  if (rows < made + give) rows = made + give;
  if (rows > left) rows = left;
  auto* block =
      static_cast<uint32_t*>(NvxMemory_realloc(s->blockRows ? out->pixels : nullptr, size_t(rows) * l.width * 4));
  if (!block) return kNoMemory;
  if (!s->blockRows) {
    FreeOwned(out);
    out->alphaKind = AlphaKindOf(s);
    out->width = int32_t(l.width);
    out->firstRow = int32_t(s->rowsDone);
    out->rowCount = 0;
  }
  out->pixels = block;
  s->blockRows = uint32_t(rows);
  return kComplete;
}

// Rows of a non-interlaced image into the output block of this call.
int TakeImageRows(NvxPngDecoder* s, NvxPngOutput* out) {
  const RowLayout l = LayoutOf(s, s->width);
  uint32_t unfilter;
  const uint32_t give = RowsReady(s, l, s->height - s->rowsDone, &unfilter);
  if (give > 0) {
    int status = ReserveRows(s, out, l, give);
    if (status != kComplete) return status;
  }
  uint32_t* to = give ? out->pixels + size_t(out->rowCount) * s->width : nullptr;
  TakeRows(s, l, unfilter, give,
           [&](uint32_t r, const uint8_t* p) { ConvertRow(s, s->conversion, p, to + size_t(r) * s->width, s->width); });
  out->rowCount += int32_t(give);
  s->rowsDone += give;
  return kComplete;
}

// Rows of the Adam7 passes, from the current one, straight into the de-interlaced image.
// kComplete once the last pass is.
int TakePassRows(NvxPngDecoder* s) {
  if (s->pass == NVX_PNG_ADAM7_PASSES) return kComplete;  // handed out already
  if (!s->image) {
    s->image = static_cast<uint32_t*>(NvxMemory_calloc(size_t(s->width) * s->height, 4));
    if (!s->image) return kNoMemory;
  }
  if (!s->passRow) {
    s->passRow = static_cast<uint32_t*>(NvxMemory_alloc(size_t(s->width) * 4));
    if (!s->passRow) return kNoMemory;
  }
  for (; s->pass < NVX_PNG_ADAM7_PASSES; ++s->pass, s->rowsDone = 0) {
    const NvxPngPass& p = kNvxPngAdam7[s->pass];
    const uint32_t w = PassSize(s->width, p.columnStart, p.columnStep);
    const uint32_t h = PassSize(s->height, p.rowStart, p.rowStep);
    if (w == 0 || h == 0) continue;
    const RowLayout l = LayoutOf(s, w);
    uint32_t unfilter;
    const uint32_t give = RowsReady(s, l, h - s->rowsDone, &unfilter);
    TakeRows(s, l, unfilter, give, [&](uint32_t r, const uint8_t* samples) {
      uint32_t* to = s->image + size_t(p.rowStart + (s->rowsDone + r) * p.rowStep) * s->width + p.columnStart;
      if (p.columnStep == 1) {
        ConvertRow(s, s->conversion, samples, to, w);
        return;
      }
      ConvertRow(s, s->conversion, samples, s->passRow, w);
      for (uint32_t i = 0; i < w; ++i) to[size_t(i) * p.columnStep] = s->passRow[i];
    });
    s->rowsDone += give;
    if (s->rowsDone < h) return kMoreData;
  }
  return kComplete;
}

// Hands out what the window holds of the image; kComplete once the image is whole.
int TakeWindowRows(NvxPngDecoder* s, NvxPngOutput* out) {
  if (s->colourType == NVX_PNG_PALETTE && !s->hasPalette) {
    // No palette came before the image data: the image cannot be made, and its data is
    // only inflated, so that damage in it is still told.
    s->consumed = s->size;
    return kMoreData;
  }
  if (s->interlace) return TakePassRows(s);
  int status = TakeImageRows(s, out);
  if (status != kComplete) return status;
  return s->rowsDone == s->height ? kComplete : kMoreData;
}

// Moves what is left in the window to its front.
void Compact(NvxPngDecoder* s) {
  if (s->consumed == 0) return;
  memmove(s->data, s->data + s->consumed, s->size - s->consumed);
  s->size -= s->consumed;
  s->consumed = 0;
}

// Makes the window larger once rows are taken and it is still full. It grows to four of
// the widest rows, at least kWindowBytes and never more than the image data: what is left
// after rows are taken (under two rows) then leaves room. It starts at kWindowBytes and
// grows only as data comes, so that a header announcing huge rows takes no memory until
// their data arrives.
bool GrowWindow(NvxPngDecoder* s) {
  if (!s->data) {
    const uint64_t widest = RowBytes(s->width, BitsPerPixel(s)) + 1;
    uint64_t limit = widest * kWindowRows > kWindowBytes ? widest * kWindowRows : kWindowBytes;
    if (limit > s->needed) limit = s->needed;
    s->windowLimit = size_t(limit);
  }
  size_t capacity = s->capacity ? s->capacity * 2 : kWindowBytes;
  if (capacity > s->windowLimit) capacity = s->windowLimit;
  auto* data = static_cast<uint8_t*>(NvxMemory_realloc(s->data, capacity));
  if (!data) return false;
  s->data = data;
  s->capacity = capacity;
  return true;
}

// ---- Image data ----

// Inflates image data into the window, up to what the image needs, taking rows out of the
// window whenever it is full.
int Inflate(NvxPngDecoder* s, NvxPngOutput* out, const uint8_t* bytes, size_t n) {
  while (s->zlibHeaderBytes < 2 && n > 0) {
    s->zlibHeader[s->zlibHeaderBytes++] = *bytes++;
    --n;
    if (s->zlibHeaderBytes == 2) {
      // The header's rules are the inflater's; the trailer is not needed to check them.
      uint8_t check[6] = {s->zlibHeader[0], s->zlibHeader[1]};
      const uint8_t* cursor = check;
      int32_t length = sizeof(check);
      if (NvxInflater_checkZlibHeader(&cursor, &length) != NVX_OK) return kBadData;
    }
  }
  if (n == 0 || s->inflateDone) return kComplete;
  if (!s->data && !GrowWindow(s)) return kNoMemory;
  NvxInflater_setInput(s->inflater, bytes, int32_t(n));
  while (s->inflated < s->needed) {
    if (s->size == s->capacity) {
      int status = TakeWindowRows(s, out);
      if (status == kNoMemory || status == kBadData) return status;
      Compact(s);
      if (s->size == s->capacity && !GrowWindow(s)) return kNoMemory;
    }
    size_t room = s->capacity - s->size;
    // Once every row is in, what follows in the stream is not looked at: the image is the
    // same however the data was cut into calls.
    if (room > s->needed - s->inflated) room = size_t(s->needed - s->inflated);
    if (room > size_t(INT32_MAX)) room = size_t(INT32_MAX);
    int32_t produced = 0;
    int status = NvxInflater_inflate(s->inflater, s->data + s->size, int32_t(room), &produced);
    s->size += size_t(produced);
    s->inflated += uint64_t(produced);
    if (s->inflated >= s->needed) {
      s->inflateDone = true;
      break;
    }
    if (status == NVX_MORE_INPUT) break;
    if (status == NVX_NO_MEMORY) return kNoMemory;
    if (status != NVX_OK) return kBadData;
    if (NvxInflater_isFinished(s->inflater)) {
      s->inflateDone = true;
      break;
    }
    if (produced == 0) break;
  }
  return kComplete;
}

// Parses what it can of the window; *used gets the bytes parsed, *sawData whether image
// data came.
int ParseChunks(NvxPngDecoder* s, NvxPngOutput* out, const uint8_t* p, size_t n, size_t* used, bool* sawData) {
  size_t at = 0;
  int status = kComplete;
  while (at < n && status == kComplete) {
    // Nothing after the image data changes the image: the rest of the file is not read,
    // so that damage there counts the same however the bytes arrive.
    if (s->inflateDone && s->chunkState == kChunkHeader) {
      at = n;
      break;
    }
    const size_t left = n - at;
    const uint8_t* c = p + at;
    switch (s->chunkState) {
      case kSignature:
        if (left < size_t(NVX_PNG_HEADER_NEEDED)) {
          status = kMoreData;
          break;
        }
        status = ReadHeader(s, c);
        if (status != kComplete) break;
        at += NVX_PNG_HEADER_BYTES;
        s->chunkState = kChunkHeader;
        break;
      case kChunkHeader: {
        if (left < size_t(NVX_PNG_CHUNK_HEADER_BYTES)) goto done;
        s->chunkLeft = ReadU32(c);
        const uint32_t type = ReadU32(c + 4);
        if (s->chunkLeft > NVX_PNG_MAX_LENGTH) {
          status = kBadData;
          break;
        }
        at += NVX_PNG_CHUNK_HEADER_BYTES;
        if (type == NVX_PNG_IDAT) {
          if (!s->imageDataSeen) PrepareConversion(s, &s->conversion);
          s->imageDataSeen = true;
          s->chunkState = kImageData;
        } else if (type == NVX_PNG_TRNS && !s->imageDataSeen) {
          s->chunkState = kTransparency;
        } else if (type == NVX_PNG_PLTE && s->colourType == NVX_PNG_PALETTE && !s->hasPalette && !s->imageDataSeen) {
          s->chunkState = kPalette;
        } else {
          s->chunkState = kOther;
        }
        break;
      }
      case kPalette:
        if (left < s->chunkLeft) goto done;
        s->paletteCount = int32_t(s->chunkLeft / 3 > 256 ? 256 : s->chunkLeft / 3);
        for (int32_t i = 0; i < s->paletteCount; ++i) {
          s->palette[i] = 0xFF000000u | uint32_t(c[3 * i]) << 16 | uint32_t(c[3 * i + 1]) << 8 | c[3 * i + 2];
        }
        s->hasPalette = true;
        at += s->chunkLeft;
        s->chunkState = kChecksum;
        break;
      case kTransparency: {
        if (left < s->chunkLeft) goto done;
        size_t count = s->chunkLeft > 256 ? 256 : s->chunkLeft;
        memcpy(s->transparency, c, count);
        memset(s->transparency + count, 0xFF, 256 - count);
        s->hasTransparency = true;
        at += s->chunkLeft;
        s->chunkState = kChecksum;
        break;
      }
      case kImageData:
      case kOther: {
        size_t take = left < s->chunkLeft ? left : s->chunkLeft;
        if (s->chunkState == kImageData && take > 0) {
          *sawData = true;
          status = Inflate(s, out, c, take);
        }
        at += take;
        s->chunkLeft -= uint32_t(take);
        if (s->chunkLeft == 0) s->chunkState = kChecksum;
        break;
      }
      case kChecksum:  // not verified
        if (left < size_t(NVX_PNG_CRC_BYTES)) goto done;
        at += NVX_PNG_CRC_BYTES;
        s->chunkState = kChunkHeader;
        break;
    }
  }
done:
  *used = at;
  return status;
}

// The public row decoder: rows of `width` pixels from the window into a new block.
int DecodeRows(NvxPngDecoder* s, NvxPngOutput* out, uint32_t width, uint32_t rows, uint32_t* produced) {
  *produced = 0;
  if (!NvxPng_channels(s->colourType) || !NvxPng_isValidDepth(s->colourType, s->depth)) {
    out->alphaKind = -1;
    return kBadData;
  }
  out->alphaKind = AlphaKindOf(s);
  const RowLayout l = LayoutOf(s, width);
  uint32_t unfilter;
  const uint32_t give = RowsReady(s, l, rows, &unfilter);
  if (unfilter == 0) return kComplete;
  uint32_t* block = nullptr;
  if (give > 0) {
    block = static_cast<uint32_t*>(NvxMemory_alloc(size_t(give) * width * 4));
    if (!block) return kNoMemory;
  }
  TakeRows(s, l, unfilter, give,
           [&](uint32_t r, const uint8_t* p) { ConvertRow(s, s->conversion, p, block + size_t(r) * width, width); });
  FreeOwned(out);
  out->pixels = block;
  out->width = int32_t(width);
  out->firstRow = int32_t(s->rowsDone);
  out->rowCount = int32_t(give);
  s->rowsDone += give;
  *produced = give;
  return kComplete;
}

// The rows left in the window after this call's image data; an interlaced image is handed
// out once its last pass is complete.
int DecodeImage(NvxPngDecoder* s, NvxPngOutput* out) {
  out->alphaKind = AlphaKindOf(s);
  out->height = int32_t(s->height);
  int status = TakeWindowRows(s, out);
  if (status != kComplete || !s->interlace || !s->image) return status;
  FreeOwned(out);
  out->pixels = s->image;
  s->image = nullptr;
  out->width = int32_t(s->width);
  out->firstRow = 0;
  out->rowCount = int32_t(s->height);
  return kComplete;
}

// Gives back the room of this call's output block that no row came for.
void FinishBlock(NvxPngDecoder* s, NvxPngOutput* out) {
  if (s->blockRows > uint32_t(out->rowCount)) {
    void* smaller = NvxMemory_realloc(out->pixels, size_t(out->rowCount) * s->width * 4);
    if (smaller) out->pixels = static_cast<uint32_t*>(smaller);
  }
  s->blockRows = 0;
}

// Keeps the window's unparsed tail for the next call.
bool KeepPending(NvxPngDecoder* s, const uint8_t* tail, size_t n) {
  uint8_t* kept = nullptr;
  if (n > 0) {
    kept = static_cast<uint8_t*>(NvxMemory_alloc(n));
    if (!kept) return false;
    memcpy(kept, tail, n);
  }
  NvxMemory_free(s->pending);
  s->pending = kept;
  s->pendingLength = n;
  return true;
}

int CreateState(NvxPngDecoder** out) {
  auto* s = static_cast<NvxPngDecoder*>(NvxMemory_calloc(1, sizeof(NvxPngDecoder)));
  if (!s) return kNoMemory;
  for (uint32_t& entry : s->palette) entry = 0xFF000000u;
  memset(s->transparency, 0xFF, sizeof(s->transparency));
  int status = NvxInflater_create(&s->inflater, false);
  if (status != NVX_OK) {
    NvxMemory_free(s);
    return kNoMemory;
  }
  *out = s;
  return kComplete;
}

}  // namespace

int NvxPngDecoder_decode(NvxPngInput* input, NvxPngOutput* output) {
  if (!input || !output || input->length < 0 || (!input->bytes && input->length)) return NVX_INVALID_ARGUMENT;
  if (!input->state && CreateState(&input->state) != kComplete) return kNoMemory;
  NvxPngDecoder* s = input->state;
  if (s->failure) return s->failure;

  const uint8_t* window = input->bytes;
  size_t length = size_t(input->length);
  uint8_t* joined = nullptr;
  if (s->pendingLength > 0) {
    joined = static_cast<uint8_t*>(NvxMemory_alloc(s->pendingLength + length));
    if (!joined) return kNoMemory;
    memcpy(joined, s->pending, s->pendingLength);
    if (length) memcpy(joined + s->pendingLength, input->bytes, length);
    window = joined;
    length += s->pendingLength;
  }
  size_t used = 0;
  bool sawData = false;
  s->blockRows = 0;
  s->callBytes = length;
  int status = ParseChunks(s, output, window, length, &used, &sawData);
  bool kept = KeepPending(s, window + used, length - used);
  NvxMemory_free(joined);
  if (!kept && status == kComplete) status = kNoMemory;
  if (status == kBadData || status == kNoMemory) s->failure = status;
  if (s->headerRead) {
    output->width = int32_t(s->width);
    output->height = int32_t(s->height);
  }
  if (status == kComplete && !sawData) status = kMoreData;
  if (status == kComplete && s->colourType == NVX_PNG_PALETTE && !s->hasPalette) status = kMoreData;
  if (status == kComplete) {
    status = DecodeImage(s, output);
    if (status == kBadData || status == kNoMemory) s->failure = status;
  }
  FinishBlock(s, output);
  return status;
}

int32_t NvxPngDecoder_decodeRows(NvxPngDecoder* state, NvxPngOutput* output, int32_t width, int32_t rows) {
  if (!state || !output || width <= 0 || rows <= 0) return 0;
  uint32_t produced = 0;
  DecodeRows(state, output, uint32_t(width), uint32_t(rows), &produced);
  return int32_t(produced);
}

void NvxPngDecoder_free(NvxPngDecoder** state) {
  if (!state || !*state) return;
  NvxPngDecoder* s = *state;
  NvxMemory_free(s->pending);
  NvxMemory_free(s->data);
  NvxMemory_free(s->image);
  NvxMemory_free(s->passRow);
  NvxInflater_destroy(s->inflater);
  NvxMemory_free(s);
  *state = nullptr;
}

void NvxPngOutput_init(NvxPngOutput* output) {
  if (output) memset(output, 0, sizeof(*output));
}

void NvxPngOutput_reset(NvxPngOutput* output) {
  if (!output) return;
  FreeOwned(output);
  NvxPngOutput_init(output);
}
