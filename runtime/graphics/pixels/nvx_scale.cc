// The scaler of NvxBlit_scaled: equal sizes, vertical gradients, nearest neighbour and
// bilinear sampling. Fixed-point steps are 20.12; bilinear weights are the top 8 bits of
// the 12-bit fractions plus one (1-256), so every sample takes at least 1/256 of its right
// and lower neighbours.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_row_inline.h"

using namespace nvx_pixel;

namespace {

// A scratch block on the stack when small, else from the runtime allocator.
class Scratch {
 public:
  explicit Scratch(size_t bytes)
      : data_(bytes <= sizeof(local_) ? local_ : static_cast<uint8_t*>(NvxMemory_alloc(bytes))) {}
  ~Scratch() {
    if (data_ != local_) NvxMemory_free(data_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  uint8_t* get() const { return data_; }

 private:
  alignas(16) uint8_t local_[4096];
  uint8_t* data_;
};

struct Area {
  const uint8_t* source;
  int32_t sourceStride, sourceFormat, sourceWidth, sourceHeight;
  uint8_t* destination;
  int32_t destinationStride, destinationFormat, destinationWidth, destinationHeight;
  int32_t clipX, clipY, clipWidth, clipHeight;
  int32_t copy;
  uint32_t colour;
};

// Chooses the reader and writer of the generic path such that the values between them
// hold their channels in whole bytes, which interpolation needs: raw values of four-byte
// formats and of three-byte RGB qualify; any other pair goes through the working colour.
NvxPixelWriter SelectInterpolating(const Area& a, NvxBlitParams* p) {
  NvxPixelWriter w = NvxBlit_selectPixelWriter(a.sourceFormat, a.destinationFormat, a.copy, a.colour, p);
  if (!w || p->reader == NvxPixel_workingReader(a.sourceFormat)) return w;
  if (p->sourceBytes == 4 || a.sourceFormat == NVX_PIXEL_RGB) return w;
  p->reader = NvxPixel_workingReader(a.sourceFormat);
  p->writer = NvxPixel_workingWriter();
  return p->writer;
}

// ---- vertical gradients ----

// Dither thresholds (16-bit fractions) by (row & 3) * 4 + (column & 3).
constexpr uint32_t kGradientDither[16] = {
    0x0F0F, 0x8788, 0x2D2D, 0xA5A6, 0xC3C4, 0x4B4B, 0xE1E2, 0x6969,
    0x3C3C, 0xB4B5, 0x1E1E, 0x9697, 0xF0F1, 0x7878, 0xD2D3, 0x5A5A,
};

// Start and 16.16 step of one channel over the destination's height.
struct Ramp {
  int64_t start, step;
  Ramp(int32_t first, int32_t second, int32_t height)
      : start(int64_t(first) << 16), step(height > 1 ? (int64_t(second - first) << 16) / (height - 1) : 0) {}
  int64_t at(int32_t y) const { return start + int64_t(y) * step; }
};

void Gradient565(const Area& a) {
  const uint8_t* top = a.source + int64_t(a.clipX) * 2;
  const uint8_t* bottom = top + a.sourceStride;
  for (int32_t i = 0; i < a.clipWidth; ++i) {
    uint32_t p0 = Load16(top + 2 * i), p1 = Load16(bottom + 2 * i);
    Ramp r(int32_t(p0 >> 11), int32_t(p1 >> 11), a.destinationHeight);
    Ramp g(int32_t((p0 >> 5) & 0x3F), int32_t((p1 >> 5) & 0x3F), a.destinationHeight);
    Ramp b(int32_t(p0 & 0x1F), int32_t(p1 & 0x1F), a.destinationHeight);
    for (int32_t j = 0; j < a.clipHeight; ++j) {
      const int32_t y = a.clipY + j;
      const int64_t t = kGradientDither[(j & 3) * 4 + (i & 3)];
      auto field = [t, y](const Ramp& ramp, int64_t max) {
        int64_t v = (ramp.at(y) + t) >> 16;
        return uint32_t(v < 0 ? 0 : v > max ? max : v);
      };
      Store16(a.destination + int64_t(j) * a.destinationStride + 2 * i,
              field(r, 31) << 11 | field(g, 63) << 5 | field(b, 31));
    }
  }
}

void GradientGeneric(const Area& a) {
  NvxBlitParams p;
  NvxPixelWriter write = SelectInterpolating(a, &p);
  if (!write) return;
  const NvxPixelReader read = p.reader;
  const int32_t sb = p.sourceBytes, db = p.destinationBytes;
  const uint8_t* top = a.source + int64_t(a.clipX) * sb;
  const uint8_t* bottom = top + a.sourceStride;
  for (int32_t i = 0; i < a.clipWidth; ++i) {
    uint32_t c0 = read(top + int64_t(i) * sb, &p), c1 = read(bottom + int64_t(i) * sb, &p);
    Ramp ramps[4] = {
        Ramp(int32_t(c0 & 0xFF), int32_t(c1 & 0xFF), a.destinationHeight),
        Ramp(int32_t((c0 >> 8) & 0xFF), int32_t((c1 >> 8) & 0xFF), a.destinationHeight),
        Ramp(int32_t((c0 >> 16) & 0xFF), int32_t((c1 >> 16) & 0xFF), a.destinationHeight),
        Ramp(int32_t(c0 >> 24), int32_t(c1 >> 24), a.destinationHeight),
    };
    for (int32_t j = 0; j < a.clipHeight; ++j) {
      const int32_t y = a.clipY + j;
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v |= uint32_t((ramps[k].at(y) >> 16) & 0xFF) << (8 * k);
      p.row = j;
      write(a.destination + int64_t(j) * a.destinationStride + int64_t(i) * db, v, &p);
    }
  }
}

// ---- nearest neighbour ----

// The row function that does to a row of sampled source pixels what the pixel writer
// chosen for the pair does to each.
NvxRowFunction RowFor(const Area& a, NvxBlitParams* p) {
  NvxPixelWriter w = NvxBlit_selectPixelWriter(a.sourceFormat, a.destinationFormat, a.copy, a.colour, p);
  if (!w) return nullptr;
  if (w == NvxPixel_convertWriter()) {
    NvxRowFunction f = NvxRow_findConverter(a.sourceFormat, a.destinationFormat);
    return f ? f : NvxRow_convert;
  }
  if (w == NvxPixel_rawWriter(a.destinationFormat)) return NvxRow_findConverter(a.sourceFormat, a.sourceFormat);
  if (w == NvxPixel_findCompositor(a.sourceFormat, a.destinationFormat))
    return NvxRow_findCompositor(a.sourceFormat, a.destinationFormat);
  return NvxRow_generic;
}

template <int B>
void Gather(const uint8_t* row, const int32_t* columns, int32_t n, uint8_t* out) {
  for (int32_t i = 0; i < n; ++i) std::memcpy(out + B * i, row + int64_t(columns[i]) * B, B);
}

void Nearest(const Area& a) {
  const int32_t sb = NvxPixelFormat_bytesPerPixel(a.sourceFormat);
  if (a.sourceWidth == a.destinationWidth) {
    NvxBlitParams p;
    NvxRowFunction row = NvxBlit_selectRowFunction(a.sourceFormat, a.destinationFormat, a.copy, a.colour, &p);
    if (!row) return;
    for (int32_t j = 0; j < a.clipHeight; ++j) {
      int64_t sy = int64_t(a.sourceHeight) * (a.clipY + j) / a.destinationHeight;
      p.row = j;
      row(a.source + sy * a.sourceStride + int64_t(a.clipX) * sb, a.destination + int64_t(j) * a.destinationStride,
          a.clipWidth, &p);
    }
    return;
  }
  NvxBlitParams p;
  NvxRowFunction row = RowFor(a, &p);
  if (!row) return;
  const int64_t xStep = (int64_t(a.sourceWidth) << 12) / a.destinationWidth;
  const int64_t yStep = (int64_t(a.sourceHeight) << 12) / a.destinationHeight;
  const int64_t x0 = int64_t(a.clipX) * a.sourceWidth / a.destinationWidth;
  Scratch columns(size_t(a.clipWidth) * 4);
  Scratch sampled(size_t(a.clipWidth) * size_t(sb));
  int32_t* xs = reinterpret_cast<int32_t*>(columns.get());
  if (!xs || !sampled.get()) return;
  for (int32_t i = 0; i < a.clipWidth; ++i) xs[i] = int32_t(x0 + ((int64_t(i) * xStep) >> 12));
  int64_t lastRow = -1;
  for (int32_t j = 0; j < a.clipHeight; ++j) {
    const int64_t sy = ((int64_t(a.clipY) + j) * yStep) >> 12;
    if (sy != lastRow) {
      const uint8_t* in = a.source + sy * a.sourceStride;
      switch (sb) {
        case 1: Gather<1>(in, xs, a.clipWidth, sampled.get()); break;
        case 2: Gather<2>(in, xs, a.clipWidth, sampled.get()); break;
        case 3: Gather<3>(in, xs, a.clipWidth, sampled.get()); break;
        default: Gather<4>(in, xs, a.clipWidth, sampled.get()); break;
      }
      lastRow = sy;
    }
    p.row = j;
    row(sampled.get(), a.destination + int64_t(j) * a.destinationStride, a.clipWidth, &p);
  }
}

// ---- bilinear ----

// The four corner weights of one sample; they sum to 65536.
struct Weights {
  uint32_t w00, w10, w01, w11;
  Weights(uint32_t fx, uint32_t fy)
      : w00((256 - fx) * (256 - fy)), w10(fx * (256 - fy)), w01((256 - fx) * fy), w11(fx * fy) {}
};

// Four byte channels of four pixels mixed, two channels per 64-bit word.
inline uint32_t Mix4(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const Weights& w) {
  auto even = [](uint32_t v) { return uint64_t(v & 0xFF) | (uint64_t(v & 0xFF0000) << 16); };
  auto odd = [](uint32_t v) { return uint64_t((v >> 8) & 0xFF) | (uint64_t(v >> 24) << 32); };
  uint64_t e = even(tl) * w.w00 + even(tr) * w.w10 + even(bl) * w.w01 + even(br) * w.w11;
  uint64_t o = odd(tl) * w.w00 + odd(tr) * w.w10 + odd(bl) * w.w01 + odd(br) * w.w11;
  return uint32_t((e >> 16) & 0xFF) | uint32_t((e >> 48) & 0xFF) << 16 | uint32_t((o >> 16) & 0xFF) << 8 |
         uint32_t((o >> 48) & 0xFF) << 24;
}

inline uint32_t MixField(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const Weights& w) {
  return (tl * w.w00 + tr * w.w10 + bl * w.w01 + br * w.w11) >> 16;
}

// Fields of RGB565 (shifts 11, 5, 0) or 5-5-5 (11, 6, 1) mixed field by field.
template <int GShift, int BShift, uint32_t GMask>
inline uint32_t MixFields(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const Weights& w) {
  auto f = [&](int shift, uint32_t mask) {
    return MixField((tl >> shift) & mask, (tr >> shift) & mask, (bl >> shift) & mask, (br >> shift) & mask, w) << shift;
  };
  return f(11, 0x1F) | f(GShift, GMask) | f(BShift, 0x1F);
}

// Per destination column: the source column, the byte offset to its right neighbour and
// the horizontal weight.
struct Column {
  int32_t x, right;
  uint32_t fx;
  int32_t mixed;        // where the column's values start in a vertically mixed row
  uint16_t weights[8];  // 256 - fx four times, then fx four times, for the vector stage
};

// The direct paths; kGeneric reads and writes through the pixel reader and writer.
enum class Path {
  kCopy4,
  kCopy12,
  k12To2,
  k10Over2,
  k10Over12,
  k4Over26,
  kCopy26,
  kTint26,
  kCopy30,
  kCopy14,
  k14Over30,
  kGeneric,
};

Path ChoosePath(const Area& a) {
  const int32_t s = a.sourceFormat, d = a.destinationFormat;
  const bool plain = a.colour == NVX_BLIT_NO_COLOUR;
  const bool copy = a.copy || NvxPixelFormat_isOpaque(s);
  if (s == d && plain && copy) {
    if (NvxPixelFormat_bytesPerPixel(s) == 4 && !NvxPixelFormat_isOpaque(s)) return Path::kCopy4;
    if (s == NVX_PIXEL_RGB) return Path::kCopy12;
    if (s == NVX_PIXEL_RGB565_LE) return Path::kCopy26;
    if (s == NVX_PIXEL_RGBX5551_LE) return Path::kCopy30;
    if (s == NVX_PIXEL_A_RGB5551_PRE) return Path::kCopy14;
  }
  if (s == NVX_PIXEL_RGB565_LE && d == NVX_PIXEL_RGB565_LE) return Path::kTint26;
  if (!plain) return Path::kGeneric;
  if (s == NVX_PIXEL_RGB && d == NVX_PIXEL_XRGB) return Path::k12To2;
  if (copy) return Path::kGeneric;
  if (s == NVX_PIXEL_BGRA_PRE && d == NVX_PIXEL_XRGB) return Path::k10Over2;
  if (s == NVX_PIXEL_BGRA_PRE && d == NVX_PIXEL_RGB) return Path::k10Over12;
  if (s == NVX_PIXEL_RGBA_PRE && d == NVX_PIXEL_RGB565_LE) return Path::k4Over26;
  if (s == NVX_PIXEL_A_RGB5551_PRE && d == NVX_PIXEL_RGBX5551_LE) return Path::k14Over30;
  return Path::kGeneric;
}

template <int SB, int DB, typename Load, typename Mix, typename Put>
void BilinearLoop(const Area& a, const Column* cols, int64_t yStep, Load load, Mix mix, Put put) {
  for (int32_t j = 0; j < a.clipHeight; ++j) {
    const int64_t Y = (int64_t(a.clipY) + j) * yStep;
    const int64_t y0 = Y >> 12;
    const int64_t down = y0 + 1 < a.sourceHeight ? a.sourceStride : 0;
    const uint32_t fy = uint32_t((Y >> 4) & 0xFF) + 1;
    const uint8_t* top = a.source + y0 * a.sourceStride;
    uint8_t* out = a.destination + int64_t(j) * a.destinationStride;
    const int64_t db = DB ? DB : NvxPixelFormat_bytesPerPixel(a.destinationFormat);
    int32_t lastX = -1;
    uint32_t tl = 0, tr = 0, bl = 0, br = 0;
    for (int32_t i = 0; i < a.clipWidth; ++i) {
      const Column& c = cols[i];
      // Enlarging: neighbouring destination pixels share their 2 x 2 source block.
      if (c.x != lastX) {
        const uint8_t* p = top + int64_t(c.x) * SB;
        tl = load(p);
        tr = load(p + c.right);
        bl = load(p + down);
        br = load(p + down + c.right);
        lastX = c.x;
      }
      put(out + i * db, mix(tl, tr, bl, br, Weights(c.fx, fy)), j);
    }
  }
}

// Byte-channel paths in two stages. The sum of the four weighted corners is exact in
// integers, so mixing the two source rows first (per byte, t * (256 - fy) + b * fy, at most
// 65280) and the two columns afterwards gives the same result as columns first, and each
// source column is mixed vertically only once per row however many destination pixels
// sample it.
void MixRowsVertically(const uint8_t* top, const uint8_t* bottom, int32_t bytes, uint32_t fy, uint16_t* out) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i wTop = _mm_set1_epi16(int16_t(256 - fy)), wBottom = _mm_set1_epi16(int16_t(fy));
  for (; i + 16 <= bytes; i += 16) {
    __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), wTop),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wBottom));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), wTop),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wBottom));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), hi);
  }
#endif
  for (; i < bytes; ++i) out[i] = uint16_t(top[i] * (256 - fy) + bottom[i] * fy);
}

// The horizontal stage: for each destination pixel the four channels (the first `sb`
// meaningful) of its left and right columns, (l * (256 - fx) + r * fx) >> 16, packed into a
// native word stored at out. v holds the values of the columns used (Column::mixed), and at
// least four readable values past the last one.
void MixRowHorizontally(const uint16_t* v, const Column* cols, int32_t n, uint8_t* out) {
  int32_t i = 0;
#if defined(__SSE2__)
  auto load = [](const uint16_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); };
  for (; i + 2 <= n; i += 2) {
    const Column& c0 = cols[i];
    const Column& c1 = cols[i + 1];
    const uint16_t* p0 = v + c0.mixed;
    const uint16_t* p1 = v + c1.mixed;
    __m128i left = _mm_unpacklo_epi64(load(p0), load(p1));
    __m128i right = _mm_unpacklo_epi64(load(p0 + c0.right), load(p1 + c1.right));
    __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0.weights));
    __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c1.weights));
    __m128i wLeft = _mm_unpacklo_epi64(w0, w1);
    __m128i wRight = _mm_unpackhi_epi64(w0, w1);
    __m128i ll = _mm_mullo_epi16(left, wLeft), lh = _mm_mulhi_epu16(left, wLeft);
    __m128i rl = _mm_mullo_epi16(right, wRight), rh = _mm_mulhi_epu16(right, wRight);
    __m128i s0 = _mm_add_epi32(_mm_unpacklo_epi16(ll, lh), _mm_unpacklo_epi16(rl, rh));
    __m128i s1 = _mm_add_epi32(_mm_unpackhi_epi16(ll, lh), _mm_unpackhi_epi16(rl, rh));
    __m128i packed = _mm_packs_epi32(_mm_srli_epi32(s0, 16), _mm_srli_epi32(s1, 16));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(packed, packed));
  }
#endif
  for (; i < n; ++i) {
    const Column& c = cols[i];
    const uint16_t* l = v + c.mixed;
    const uint16_t* r = l + c.right;
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word |= ((l[k] * (256 - c.fx) + r[k] * c.fx) >> 16) << (8 * k);
    Store32(out + 4 * i, word);
  }
}

// Runs the two stages row by row and hands each row of mixed native words to `put`
// (destination row, mixed words, row index); with Direct the words are mixed straight
// into the destination row and put is not called.
template <bool Direct, typename Put>
bool BilinearBytes(const Area& a, const Column* cols, int64_t yStep, int32_t sb, Put put) {
  const int32_t x0 = cols[0].x;
  const int32_t span = cols[a.clipWidth - 1].x + 1 - x0 + 1;  // columns, with the right neighbour
  Scratch mixed(size_t(span) * size_t(sb) * 2 + 16);
  Scratch words(Direct ? 0 : size_t(a.clipWidth) * 4 + 8);
  uint16_t* v = reinterpret_cast<uint16_t*>(mixed.get());
  if (!v || (!Direct && !words.get())) return false;
  std::memset(v, 0, size_t(span) * size_t(sb) * 2 + 16);
  // The last column has no right neighbour in the source: only its own bytes are read.
  const int32_t readable = cols[a.clipWidth - 1].x + 1 < a.sourceWidth ? span : span - 1;
  for (int32_t j = 0; j < a.clipHeight; ++j) {
    const int64_t Y = (int64_t(a.clipY) + j) * yStep;
    const int64_t y0 = Y >> 12;
    const uint8_t* top = a.source + y0 * a.sourceStride + int64_t(x0) * sb;
    const uint8_t* bottom = y0 + 1 < a.sourceHeight ? top + a.sourceStride : top;
    MixRowsVertically(top, bottom, readable * sb, uint32_t((Y >> 4) & 0xFF) + 1, v);
    uint8_t* row = a.destination + int64_t(j) * a.destinationStride;
    if constexpr (Direct) {
      MixRowHorizontally(v, cols, a.clipWidth, row);
    } else {
      MixRowHorizontally(v, cols, a.clipWidth, words.get());
      put(row, words.get(), j);
    }
  }
  return true;
}

void Bilinear(const Area& a) {
  const int32_t sb = NvxPixelFormat_bytesPerPixel(a.sourceFormat);
  const int64_t xStep = a.destinationWidth > 1 ? (int64_t(a.sourceWidth - 1) << 12) / (a.destinationWidth - 1) : 0;
  const int64_t yStep = a.destinationHeight > 1 ? (int64_t(a.sourceHeight - 1) << 12) / (a.destinationHeight - 1) : 0;
  Scratch columns(size_t(a.clipWidth) * sizeof(Column));
  Column* cols = reinterpret_cast<Column*>(columns.get());
  if (!cols) return;
  for (int32_t i = 0; i < a.clipWidth; ++i) {
    const int64_t X = (int64_t(a.clipX) + i) * xStep;
    cols[i].x = int32_t(X >> 12);
    cols[i].right = cols[i].x + 1 < a.sourceWidth ? sb : 0;
    cols[i].fx = uint32_t((X >> 4) & 0xFF) + 1;
    cols[i].mixed = (cols[i].x - cols[0].x) * sb;
    for (int k = 0; k < 4; ++k) {
      cols[i].weights[k] = uint16_t(256 - cols[i].fx);
      cols[i].weights[4 + k] = uint16_t(cols[i].fx);
    }
  }
  auto load24 = [](const uint8_t* p) { return Load<3>(p); };
  auto load16 = [](const uint8_t* p) { return Load16(p); };
  auto mix4 = [](uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const Weights& w) {
    return Mix4(tl, tr, bl, br, w);
  };
  auto mix565 = [](uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const Weights& w) {
    return MixFields<5, 0, 0x3F>(tl, tr, bl, br, w);
  };
  auto mix555 = [](uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const Weights& w) {
    return MixFields<6, 1, 0x1F>(tl, tr, bl, br, w);
  };
  // An alpha byte above 5-5-5-1 fields.
  auto mix14 = [](uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, const Weights& w) {
    return MixField(tl >> 16, tr >> 16, bl >> 16, br >> 16, w) << 16 | MixFields<6, 1, 0x1F>(tl, tr, bl, br, w);
  };
  switch (ChoosePath(a)) {
    case Path::kCopy4: BilinearBytes<true>(a, cols, yStep, 4, [](uint8_t*, const uint8_t*, int32_t) {}); return;
    case Path::kCopy12:
      BilinearBytes<false>(a, cols, yStep, 3, [&a](uint8_t* d, const uint8_t* w, int32_t) {
        // Mixed bytes R, G, B (and one spare) in memory order.
        for (int32_t i = 0; i < a.clipWidth; ++i) std::memcpy(d + 3 * i, w + 4 * i, 3);
      });
      return;
    case Path::k12To2:
      BilinearBytes<false>(a, cols, yStep, 3, [&a](uint8_t* d, const uint8_t* w, int32_t) {
        for (int32_t i = 0; i < a.clipWidth; ++i) Store32(d + 4 * i, (Load32(w + 4 * i) & 0x00FFFFFFu) << 8);
      });
      return;
    case Path::k10Over2:
      BilinearBytes<false>(a, cols, yStep, 4, [&a](uint8_t* d, const uint8_t* w, int32_t) {
        for (int32_t i = 0; i < a.clipWidth; ++i) Over10To2Pixel(d + 4 * i, Load32(w + 4 * i));
      });
      return;
    case Path::k10Over12:
      BilinearBytes<false>(a, cols, yStep, 4, [&a](uint8_t* d, const uint8_t* w, int32_t) {
        for (int32_t i = 0; i < a.clipWidth; ++i) {
          const uint32_t v = Load32(w + 4 * i), alpha = v >> 24;
          if (alpha == 255) {
            StoreRgb(d + 3 * i, v);
          } else if (alpha != 0) {
            Over10To12Pixel(d + 3 * i, v);
          }
        }
      });
      return;
    case Path::k4Over26:
      BilinearBytes<false>(a, cols, yStep, 4, [&a](uint8_t* d, const uint8_t* w, int32_t) {
        for (int32_t i = 0; i < a.clipWidth; ++i) PremultipliedOver565(d + 2 * i, SwapRedBlue(Load32(w + 4 * i)));
      });
      return;
    case Path::kCopy26:
      BilinearLoop<2, 2>(a, cols, yStep, load16, mix565, [](uint8_t* d, uint32_t v, int32_t) { Store16(d, v); });
      return;
    case Path::kTint26: {
      const Tint565 tint(NvxColor_premultiply(a.colour));
      BilinearLoop<2, 2>(a, cols, yStep, load16, mix565,
                         [&tint](uint8_t* d, uint32_t v, int32_t) { tint.apply(d, v); });
      return;
    }
    case Path::kCopy30:
      BilinearLoop<2, 2>(a, cols, yStep, load16, mix555, [](uint8_t* d, uint32_t v, int32_t) { Store16(d, v | 1); });
      return;
    case Path::kCopy14:
      BilinearLoop<3, 3>(a, cols, yStep, load24, mix14, [](uint8_t* d, uint32_t v, int32_t) { Store<3>(d, v | 1); });
      return;
    case Path::k14Over30:
      BilinearLoop<3, 2>(a, cols, yStep, load24, mix14, [](uint8_t* d, uint32_t v, int32_t) { Over14To30Pixel(d, v); });
      return;
    case Path::kGeneric: break;
  }
  NvxBlitParams p;
  NvxPixelWriter write = SelectInterpolating(a, &p);
  if (!write) return;
  const NvxPixelReader read = p.reader;
  auto load = [read, &p](const uint8_t* px) { return read(px, &p); };
  auto put = [write, &p](uint8_t* d, uint32_t v, int32_t row) {
    p.row = row;
    write(d, v, &p);
  };
  switch (sb) {
    case 1: BilinearLoop<1, 0>(a, cols, yStep, load, mix4, put); break;
    case 2: BilinearLoop<2, 0>(a, cols, yStep, load, mix4, put); break;
    case 3: BilinearLoop<3, 0>(a, cols, yStep, load, mix4, put); break;
    default: BilinearLoop<4, 0>(a, cols, yStep, load, mix4, put); break;
  }
}

}  // namespace

void NvxBlit_scaled(const uint8_t* source, int32_t sourceStride, int32_t sourceFormat, int32_t sourceWidth,
                    int32_t sourceHeight, uint8_t* destination, int32_t destinationStride, int32_t destinationFormat,
                    int32_t destinationWidth, int32_t destinationHeight, int32_t clipX, int32_t clipY,
                    int32_t clipWidth, int32_t clipHeight, int32_t copy, uint32_t colour, int32_t mode) {
  const int32_t sb = NvxPixelFormat_bytesPerPixel(sourceFormat);
  const int32_t db = NvxPixelFormat_bytesPerPixel(destinationFormat);
  if (!source || !destination || sb == 0 || db == 0 || sourceWidth <= 0 || sourceHeight <= 0 || destinationWidth <= 0 ||
      destinationHeight <= 0 || clipWidth <= 0 || clipHeight <= 0)
    return;
  // Cut the clip to the scaled destination, moving the destination pointer along.
  int64_t left = clipX < 0 ? 0 : clipX, top = clipY < 0 ? 0 : clipY;
  int64_t right = int64_t(clipX) + clipWidth, bottom = int64_t(clipY) + clipHeight;
  if (right > destinationWidth) right = destinationWidth;
  if (bottom > destinationHeight) bottom = destinationHeight;
  if (left >= right || top >= bottom) return;
  destination += (top - clipY) * destinationStride + (left - clipX) * db;
  Area a{source,        sourceStride,      sourceFormat,          sourceWidth,           sourceHeight,
         destination,   destinationStride, destinationFormat,     destinationWidth,      destinationHeight,
         int32_t(left), int32_t(top),      int32_t(right - left), int32_t(bottom - top), copy,
         colour};
  if (sourceWidth == destinationWidth && sourceHeight == destinationHeight) {
    NvxBlit_copy(source + top * sourceStride + left * sb, sourceStride, sourceFormat, destination, destinationStride,
                 destinationFormat, a.clipWidth, a.clipHeight, copy, colour);
    return;
  }
  const bool nearest = mode == NVX_SCALE_NEAREST || mode == NVX_SCALE_NEAREST_EQUAL;
  if (sourceHeight == 2 && sourceWidth == destinationWidth && !nearest) {
    if (sourceFormat == NVX_PIXEL_RGB565_LE && destinationFormat == NVX_PIXEL_RGB565_LE &&
        colour == NVX_BLIT_NO_COLOUR) {
      Gradient565(a);
    } else {
      GradientGeneric(a);
    }
    return;
  }
  if (nearest) {
    Nearest(a);
  } else {
    Bilinear(a);
  }
}
