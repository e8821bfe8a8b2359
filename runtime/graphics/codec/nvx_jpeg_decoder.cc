#include "runtime/graphics/codec/nvx_jpeg_decoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/codec/nvx_jpeg_format.h"
#include "runtime/graphics/pixels/nvx_image.h"

// Code compiled for AVX2 beside the baseline code, chosen at run time where the
// processor has it.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__)
#define NVX_JPEG_WIDE 1
#else
#define NVX_JPEG_WIDE 0
#endif

namespace {

// Bits the first Huffman table look-up reads: codes up to this long decode with one
// access, longer ones length by length from here on.
constexpr int kLookaheadBits = 11;
// Dequantised coefficients are held to this magnitude. Real images stay below 2^20 (a
// coefficient is at most 1024 in magnitude, plus half a quantiser, times an AAN factor
// below 2 in 8.8 fixed point); the two IDCT passes grow a value at most 130-fold, so
// damaged data can never overflow 32 bits.
constexpr int32_t kCoefficientLimit = (1 << 23) - 1;
// Bits that a coefficient's code and extra bits can take together.
constexpr int kMaxCoefficientBits = 32;
constexpr int kMaxBlocksPerMcu = NVX_JPEG_MAX_SAMPLING * NVX_JPEG_MAX_SAMPLING * NVX_JPEG_MAX_COMPONENTS;
// Bits ran out in the middle of a block (an internal result: the block is retried).
constexpr int kNeedData = -2;
// ReadSegment's answer when decoding goes on with the next state.
constexpr int kContinue = -1000;

enum State : uint8_t {
  kStart = 0,
  kBeforeFrame = 1,
  kBetweenSegments = 2,
  kComponents = 3,
  kEntropy = 4,
  kRestart = 5,
  kDone = 6,
};

struct HuffmanTable {
  // Per code length: the largest code (-1 when the length has none) and the index of its
  // symbols in `symbols` minus the first code of that length.
  int32_t maxCode[NVX_JPEG_MAX_CODE_LENGTH + 1];
  int32_t symbolOffset[NVX_JPEG_MAX_CODE_LENGTH + 1];
  // By the next kLookaheadBits bits: (code length << 8) | symbol, or 0 when the code is
  // longer (or the bits start no code).
  uint16_t lookahead[1 << kLookaheadBits];
  // AC tables only, by the same bits: a code and its extra bits that fit them together,
  // as (total length << 24) | (run << 16) | the 16-bit coefficient; 0 when they do not.
  uint32_t fastAc[1 << kLookaheadBits];
  uint8_t* symbols;
};

struct Component {
  uint8_t id, horizontal, vertical, quantTable;
  uint8_t dcSlot, acSlot;
  uint32_t blocksAcross;
  uint32_t rowStride;  // samples per buffer row: blocksAcross x 8
  // One MCU row (8 x vertical rows) while every scan holds all the components; the whole
  // padded plane once a scan holds only some of them (planar).
  uint8_t* rows;
  uint32_t rowStep;  // buffer rows per output row, 11-bit fixed point
};

struct BlockSlot {
  uint8_t component, x, y;  // the block's place in the MCU, in blocks of its component
};

}  // namespace

struct NvxJpegDecoder {
  const NvxJpegTables* tables;
  // The window of the current call.
  const uint8_t* data;
  size_t position, end;
  uint8_t state;
  uint32_t skip;  // bytes of the current segment still to skip

  bool frameSeen;
  uint8_t componentCount;
  Component components[NVX_JPEG_MAX_COMPONENTS];
  uint8_t maxHorizontal, maxVertical;
  uint32_t paddedWidth, paddedHeight;
  uint32_t frameMcuRows;    // MCU rows of a scan of all the components
  uint32_t frameRemaining;  // segment bytes after the frame header
  // A scan of only some components makes every component keep its whole plane; the
  // pixels are converted once each component has been decoded by a complete scan.
  bool planar;
  bool scanSeen;
  uint8_t decodedComponents;  // bit per component whose scan is complete

  HuffmanTable huffman[2 * NVX_JPEG_HUFFMAN_TABLES];  // DC 0-3, AC 0-3
  int32_t quant[NVX_JPEG_QUANT_TABLES][64];           // row-major, times the AAN factors

  uint16_t restartInterval, mcusSinceRestart;
  int16_t dcPredictor[NVX_JPEG_MAX_COMPONENTS];
  uint64_t bitBuffer;  // bits left-aligned
  int32_t bitCount;

  uint8_t blocksPerMcu, blockInMcu;
  BlockSlot blocks[kMaxBlocksPerMcu];
  uint32_t mcusPerRow, mcuX, mcuRows, mcuRow;
  bool singleComponentScan;  // one block per MCU, placed by the component's own grid
  uint8_t scanComponents;    // bit per component of the current scan

  uint32_t* pixels;
  int32_t width, height;
  int32_t rowsWritten;    // image rows converted so far, from the top
  bool unwrittenCleared;  // the rows below them were cleared when the pixels were taken
  bool wide;              // AVX2 code is used (chosen when the decoder is made)
};

namespace {

void FillTables(NvxJpegTables* t) {
  for (int i = 0; i < 768; ++i) t->rangeLimit[i] = uint8_t(i < 256 ? 0 : i < 512 ? i - 256 : 255);
  for (int c = 0; c < 256; ++c) {
    // Integer division truncates toward zero, as the tables want.
    t->crToRed[c] = int16_t(14024 * (c - 128) / 10000);
    t->cbToBlue[c] = int16_t(1772 * (c - 128) / 1000);
  }
  for (int n = 0; n < 64; ++n) {
    t->naturalToZigzag[n] = kNvxJpegNaturalToZigzag[n];
    t->zigzagToNatural[kNvxJpegNaturalToZigzag[n]] = uint8_t(n);
  }
  auto s = [](int k) { return k == 0 ? 1.0 : std::sqrt(2.0) * std::cos(k * std::numbers::pi / 16); };
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) t->aanScale[u * 8 + v] = uint16_t(std::lround(16384.0 * s(u) * s(v)) >> 6);
  }
}

const NvxJpegTables* ProcessTables() {
  static const NvxJpegTables tables = [] {
    NvxJpegTables t;
    FillTables(&t);
    return t;
  }();
  return &tables;
}

int InitGlobalTables(NvxGlobals* globals) {
  NvxJpegTables* tables = nullptr;
  int status = NvxJpegTables_create(&tables);
  globals->jpegTables = tables;
  return status;
}

void ShutdownGlobalTables(NvxGlobals* globals) {
  NvxJpegTables_destroy(static_cast<NvxJpegTables*>(globals->jpegTables));
  globals->jpegTables = nullptr;
}

std::atomic<bool> gWideCodeEnabled{true};

bool UseWideCode() {
#if NVX_JPEG_WIDE
  static const bool has = __builtin_cpu_supports("avx2");
  return has && gWideCodeEnabled.load(std::memory_order_relaxed);
#else
  return false;
#endif
}

inline uint32_t ReadU16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline size_t Left(const NvxJpegDecoder* d) { return d->end - d->position; }

// ---- Entropy-coded data ----

// The bit reader of one call, kept in locals while blocks are decoded.
struct Bits {
  const uint8_t* data;
  size_t position, end;
  uint64_t buffer;
  int32_t count;

  // Pulls whole bytes into the buffer until it holds more than 56 bits. A marker (0xFF
  // followed by anything but 0x00) or a 0xFF that ends the window stops it unconsumed.
  inline void refill() {
    if (end - position >= 8) {
      uint64_t word;
      memcpy(&word, data + position, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      word = __builtin_bswap64(word);  // the first byte in the top bits: one load, not eight
#endif
      uint64_t inverted = ~word;  // a 0xFF byte becomes a zero byte
      if (((inverted - 0x0101010101010101ull) & ~inverted & 0x8080808080808080ull) == 0) {
        int bytes = (64 - count) >> 3;
        int kept = count + 8 * bytes;
        uint64_t mask = kept >= 64 ? ~0ull : ~(~0ull >> kept);
        buffer |= (word >> count) & mask;
        count = kept;
        position += size_t(bytes);
        return;
      }
    }
    while (count <= 56 && position < end) {
      uint8_t byte = data[position];
      if (byte == 0xFF) {
        if (position + 1 >= end || data[position + 1] != 0) break;
        position += 2;
      } else {
        position += 1;
      }
      buffer |= uint64_t(byte) << (56 - count);
      count += 8;
    }
  }

  inline uint32_t take(int n) {  // 1 <= n <= 16, n <= count
    uint32_t v = uint32_t(buffer >> (64 - n));
    buffer <<= n;
    count -= n;
    return v;
  }
};

// A value of n extra bits: below 2^(n-1) it is negative.
inline int32_t Extend(uint32_t v, int n) {
  return v < (1u << (n - 1)) ? int32_t(v) - int32_t((1u << n) - 1) : int32_t(v);
}

inline int32_t Dequantise(int32_t value, int32_t quant) {
  int64_t p = int64_t(value) * quant;
  if (p > kCoefficientLimit) return kCoefficientLimit;
  if (p < -kCoefficientLimit) return -kCoefficientLimit;
  return int32_t(p);
}

int DecodeLongCode(Bits& b, const HuffmanTable& t, int firstLength) {
  for (int length = firstLength; length <= NVX_JPEG_MAX_CODE_LENGTH; ++length) {
    if (length > b.count) return kNeedData;
    int32_t code = int32_t(b.buffer >> (64 - length));
    if (code <= t.maxCode[length]) {
      b.buffer <<= length;
      b.count -= length;
      return t.symbols[code + t.symbolOffset[length]];
    }
  }
  return NVX_JPEG_BAD_DATA;
}

inline int DecodeSymbol(Bits& b, const HuffmanTable& t) {
  if (b.count >= kLookaheadBits) {
    uint32_t entry = t.lookahead[b.buffer >> (64 - kLookaheadBits)];
    if (entry) {
      int length = int(entry >> 8);
      b.buffer <<= length;
      b.count -= length;
      return int(entry & 0xFF);
    }
    return DecodeLongCode(b, t, kLookaheadBits + 1);
  }
  return DecodeLongCode(b, t, 1);
}

// Decodes one block's coefficients, dequantised, into coefficients[] (row-major; zero on
// entry). `dc` is the component's predictor, updated in place. Answers a mask of the rows
// that hold coefficients (bit 0 always), kNeedData or BAD_DATA.
//
// Not inlined, and neither is the transform: merged into the scan loop they need more
// registers than x86-64 has, and the bit reader's state went to the stack between
// coefficients (the scan ran 6% slower).
__attribute__((noinline)) int DecodeBlock(Bits& bits, const HuffmanTable& dcTable, const HuffmanTable& acTable,
                                          const int32_t* quant, const uint8_t* zigzagToNatural, int16_t& dc,
                                          int32_t* coefficients) {
  Bits b = bits;  // kept in registers while the block is decoded
  int result = 1;
  auto put = [&](int k, int32_t value) {
    int n = zigzagToNatural[k];
    coefficients[n] = Dequantise(value, quant[n]);
    result |= 1 << (n >> 3);
  };
  if (b.count < kMaxCoefficientBits) b.refill();
  int size = DecodeSymbol(b, dcTable);
  if (size < 0) return size;
  if (size > 15) return NVX_JPEG_BAD_DATA;
  if (size) {
    if (b.count < size) return kNeedData;
    dc = int16_t(dc + Extend(b.take(size), size));
  }
  coefficients[0] = Dequantise(dc, quant[0]);
  for (int k = 1; k < 64;) {
    if (b.count < kMaxCoefficientBits) b.refill();
    if (b.count >= kLookaheadBits) {
      uint32_t fast = acTable.fastAc[b.buffer >> (64 - kLookaheadBits)];
      if (fast) {
        int length = int(fast >> 24);
        b.buffer <<= length;
        b.count -= length;
        k += int(fast >> 16) & 15;
        if (k > 63) k = 63;
        put(k++, int16_t(fast & 0xFFFF));
        continue;
      }
    }
    int symbol = DecodeSymbol(b, acTable);
    if (symbol < 0) {
      result = symbol;
      break;
    }
    int run = symbol >> 4;
    size = symbol & 15;
    if (size == 0) {
      if (run != 15) break;
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) k = 63;
    if (b.count < size) {
      result = kNeedData;
      break;
    }
    put(k++, Extend(b.take(size), size));
  }
  if (result > 0) bits = b;
  return result;
}

// ---- Inverse transform ----

// Four 32-bit lanes; the compiler maps the operators to the target's vector unit.
typedef int32_t I4 __attribute__((vector_size(16)));

// The AAN multipliers in 8.8 fixed point, applied to a value shifted down by 8 first.
template <typename T>
inline T Mul(T x, int32_t c) {
  return (x >> 8) * c;
}
constexpr int32_t kSqrt2 = 362;  // sqrt(2)
constexpr int32_t kC669 = 669;   // 2.613126
constexpr int32_t kC277 = 277;   // 1.082392
constexpr int32_t kC196 = 196;   // 0.765367

// One 8-point pass of the AAN inverse DCT, in place: x[0..7] in, outputs 0..7 out. T is
// one value or a vector of lanes that each go through the same pass.
template <typename T>
inline void Butterfly(T* x) {
  // Even part.
  T t10 = x[0] + x[4], t11 = x[0] - x[4];
  T t13 = x[2] + x[6];
  T t12 = Mul(x[2] - x[6], kSqrt2) - t13;
  T e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
  // Odd part.
  T z13 = x[5] + x[3], z10 = x[5] - x[3], z11 = x[1] + x[7], z12 = x[1] - x[7];
  T o7 = z11 + z13;
  T o11 = Mul(z11 - z13, kSqrt2);
  T w = Mul(z12 - z10, kC196);
  T o12 = Mul(z12, kC277) + w;
  T o10 = -Mul(z10, kC669) - w;
  T o6 = o12 - o7, o5 = o11 - o6, o4 = o10 + o5;
  x[0] = e0 + o7;
  x[7] = e0 - o7;
  x[1] = e1 + o6;
  x[6] = e1 - o6;
  x[2] = e2 + o5;
  x[5] = e2 - o5;
  x[3] = e3 - o4;
  x[4] = e3 + o4;
}

inline uint8_t Sample(int32_t v) {
  int32_t s = ((v + 1024) >> 11) + 128;
  return uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
}

#define NVX_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)

// Transposes the 4 x 4 block held by rows r[0], r[step], r[2 step], r[3 step].
inline void Transpose4(I4& a, I4& b, I4& c, I4& d) {
  I4 t0 = NVX_SHUFFLE(a, b, 0, 4, 1, 5), t1 = NVX_SHUFFLE(a, b, 2, 6, 3, 7);
  I4 t2 = NVX_SHUFFLE(c, d, 0, 4, 1, 5), t3 = NVX_SHUFFLE(c, d, 2, 6, 3, 7);
  a = NVX_SHUFFLE(t0, t2, 0, 1, 4, 5);
  b = NVX_SHUFFLE(t0, t2, 2, 3, 6, 7);
  c = NVX_SHUFFLE(t1, t3, 0, 1, 4, 5);
  d = NVX_SHUFFLE(t1, t3, 2, 3, 6, 7);
}

// An 8 x 8 matrix as eight rows of two halves: lo[r] holds columns 0-3, hi[r] 4-7.
inline void Transpose8(I4* lo, I4* hi) {
  Transpose4(lo[0], lo[1], lo[2], lo[3]);
  Transpose4(hi[4], hi[5], hi[6], hi[7]);
  Transpose4(hi[0], hi[1], hi[2], hi[3]);
  Transpose4(lo[4], lo[5], lo[6], lo[7]);
  for (int r = 0; r < 4; ++r) {
    I4 t = hi[r];
    hi[r] = lo[r + 4];
    lo[r + 4] = t;
  }
}

// Descaled samples, not yet clamped.
inline I4 Descale(I4 v) { return ((v + 1024) >> 11) + 128; }

// Writes the samples of a block after the row pass, where lo[k] holds output column k for
// rows 0-3 and hi[k] for rows 4-7.
inline void StoreColumns(const I4* lo, const I4* hi, uint8_t* out, size_t stride) {
#if defined(__SSE2__)
  // Saturating to 16 bits and then to unsigned bytes clamps as Sample does; the columns
  // are turned into rows as 16-bit words, half the work of turning 32-bit lanes.
  __m128i c[8];
  for (int k = 0; k < 8; ++k) c[k] = _mm_packs_epi32(__m128i(Descale(lo[k])), __m128i(Descale(hi[k])));
  __m128i a[8], b[8];
  for (int k = 0; k < 4; ++k) {
    a[2 * k] = _mm_unpacklo_epi16(c[2 * k], c[2 * k + 1]);
    a[2 * k + 1] = _mm_unpackhi_epi16(c[2 * k], c[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    b[4 * k] = _mm_unpacklo_epi32(a[4 * k], a[4 * k + 2]);
    b[4 * k + 1] = _mm_unpackhi_epi32(a[4 * k], a[4 * k + 2]);
    b[4 * k + 2] = _mm_unpacklo_epi32(a[4 * k + 1], a[4 * k + 3]);
    b[4 * k + 3] = _mm_unpackhi_epi32(a[4 * k + 1], a[4 * k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    __m128i rows = _mm_packus_epi16(_mm_unpacklo_epi64(b[k], b[k + 4]), _mm_unpackhi_epi64(b[k], b[k + 4]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(2 * k) * stride), rows);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + size_t(2 * k + 1) * stride), _mm_srli_si128(rows, 8));
  }
#else
  for (int k = 0; k < 8; ++k) {
    I4 top = Descale(lo[k]), bottom = Descale(hi[k]);
    for (int r = 0; r < 4; ++r) {
      out[size_t(r) * stride + k] = uint8_t(top[r] < 0 ? 0 : top[r] > 255 ? 255 : top[r]);
      out[size_t(r + 4) * stride + k] = uint8_t(bottom[r] < 0 ? 0 : bottom[r] > 255 ? 255 : bottom[r]);
    }
  }
#endif
}

// The two passes over a block with more than its first row of coefficients. With
// kFourRows only rows 0-3 hold any: the others are known zeros the column pass folds away.
template <bool kFourRows>
__attribute__((always_inline)) inline void TransformBlock(const int32_t* c, uint8_t* out, size_t stride) {
  I4 lo[8], hi[8];
  for (int r = 0; r < 8; ++r) {
    if (kFourRows && r >= 4) {
      lo[r] = hi[r] = I4{};
      continue;
    }
    memcpy(&lo[r], c + 8 * r, 16);
    memcpy(&hi[r], c + 8 * r + 4, 16);
  }
  // Columns: the lanes are the columns, the eight vectors the rows.
  Butterfly(lo);
  Butterfly(hi);
  // Rows: transposed, the lanes are the rows.
  Transpose8(lo, hi);
  Butterfly(lo);
  Butterfly(hi);
  StoreColumns(lo, hi, out, stride);
}

// Transforms a block of dequantised coefficients (row-major; rowMask has bit r set when
// row r holds a coefficient other than 0) into 8 x 8 samples, columns first.
__attribute__((always_inline)) inline void InverseTransformBody(const int32_t* c, uint32_t rowMask, uint8_t* out,
                                                                size_t stride) {
  if (rowMask <= 1) {
    // Only the first row: every column is constant, so all rows of samples are the same.
    int32_t x[8];
    memcpy(x, c, sizeof(x));
    uint8_t row[8];
    if ((x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7]) == 0) {
      memset(row, Sample(x[0]), 8);
    } else {
      Butterfly(x);
      for (int i = 0; i < 8; ++i) row[i] = Sample(x[i]);
    }
    for (int y = 0; y < 8; ++y) memcpy(out + size_t(y) * stride, row, 8);
    return;
  }
  if (rowMask < 16) {
    TransformBlock<true>(c, out, stride);
  } else {
    TransformBlock<false>(c, out, stride);
  }
}

__attribute__((noinline)) void InverseTransformBaseline(const int32_t* c, uint32_t rowMask, uint8_t* out,
                                                        size_t stride) {
  InverseTransformBody(c, rowMask, out, stride);
}

#if NVX_JPEG_WIDE
// For AVX2 a lane's 32-bit multiply is one instruction; the baseline processor builds
// each of several. Integer arithmetic: the samples are the baseline code's.
__attribute__((target("avx2"), noinline)) void InverseTransformWide(const int32_t* c, uint32_t rowMask, uint8_t* out,
                                                                    size_t stride) {
  InverseTransformBody(c, rowMask, out, stride);
}
#endif

// ---- Colour conversion ----

// The first buffer row of an MCU row of the component.
const uint8_t* McuRowSamples(const NvxJpegDecoder* d, const Component& c, uint32_t mcuRow) {
  return d->planar ? c.rows + size_t(mcuRow) * 8 * c.vertical * c.rowStride : c.rows;
}

// Writes the image rows of an MCU row whose samples are all decoded.
void ConvertMcuRow(NvxJpegDecoder* d, uint32_t mcuRow) {
  const Component& yc = d->components[0];
  const Component& cbc = d->components[1];
  const Component& crc = d->components[2];
  const uint8_t* yRows = McuRowSamples(d, yc, mcuRow);
  const uint8_t* cbRows = McuRowSamples(d, cbc, mcuRow);
  const uint8_t* crRows = McuRowSamples(d, crc, mcuRow);
  const int rows = 8 * d->maxVertical;
  const int32_t top = int32_t(mcuRow) * rows;
  for (int r = 0; r < rows && top + r < d->height; ++r) {
    NvxJpeg_convertRow(d->tables, yRows + ((uint32_t(r) * yc.rowStep) >> 11) * yc.rowStride,
                       cbRows + ((uint32_t(r) * cbc.rowStep) >> 11) * cbc.rowStride,
                       crRows + ((uint32_t(r) * crc.rowStep) >> 11) * crc.rowStride, d->width,
                       d->pixels + size_t(top + r) * size_t(d->width));
    d->rowsWritten = top + r + 1;
  }
}

void ResetBits(NvxJpegDecoder* d) {
  d->bitBuffer = 0;
  d->bitCount = 0;
}

// A complete scan: with planes, the pixels are written once every component is decoded.
void EndScan(NvxJpegDecoder* d) {
  d->decodedComponents |= d->scanComponents;
  const uint8_t all = uint8_t((1u << d->componentCount) - 1);
  if (!d->planar || d->decodedComponents != all) return;
  for (uint32_t row = 0; row < d->frameMcuRows; ++row) ConvertMcuRow(d, row);
}

// Decodes blocks until the scan ends, a restart interval is complete, or data runs out.
int DecodeScan(NvxJpegDecoder* d) {
  Bits b{d->data, d->position, d->end, d->bitBuffer, d->bitCount};
  alignas(32) int32_t coefficients[64] = {};
  const uint8_t* zigzagToNatural = d->tables->zigzagToNatural;
  for (;;) {
    const BlockSlot slot = d->blocks[d->blockInMcu];
    Component& c = d->components[slot.component];
    const size_t savedPosition = b.position;
    const uint64_t savedBuffer = b.buffer;
    const int32_t savedCount = b.count;
    int16_t dc = d->dcPredictor[slot.component];
    int rows = DecodeBlock(b, d->huffman[c.dcSlot], d->huffman[c.acSlot], d->quant[c.quantTable], zigzagToNatural, dc,
                           coefficients);
    if (rows > 0) {
      uint32_t blockX = d->mcuX * c.horizontal + slot.x, blockY = slot.y;
      if (d->singleComponentScan) {
        blockX = d->mcuX;
        blockY = d->mcuRow;
      } else if (d->planar) {
        blockY += d->mcuRow * c.vertical;
      }
      uint8_t* out = c.rows + size_t(blockX) * 8 + size_t(blockY) * 8 * c.rowStride;
#if NVX_JPEG_WIDE
      if (d->wide) {
        InverseTransformWide(coefficients, uint32_t(rows), out, c.rowStride);
      } else {
        InverseTransformBaseline(coefficients, uint32_t(rows), out, c.rowStride);
      }
#else
      InverseTransformBaseline(coefficients, uint32_t(rows), out, c.rowStride);
#endif
    }
    // Back to zeros: only the rows that hold coefficients, or all after a failed block.
    if (rows > 0) {
      for (uint32_t mask = uint32_t(rows); mask; mask &= mask - 1) {
        memset(coefficients + 8 * __builtin_ctz(mask), 0, 8 * sizeof(int32_t));
      }
    } else {
      memset(coefficients, 0, sizeof(coefficients));
    }
    if (rows < 0) {
      d->position = savedPosition;
      d->bitBuffer = savedBuffer;
      d->bitCount = savedCount;
      return rows;
    }
    d->dcPredictor[slot.component] = dc;

    if (++d->blockInMcu < d->blocksPerMcu) continue;
    d->blockInMcu = 0;
    ++d->mcusSinceRestart;
    if (++d->mcuX == d->mcusPerRow) {
      if (!d->planar) ConvertMcuRow(d, d->mcuRow);
      d->mcuX = 0;
      if (++d->mcuRow == d->mcuRows) {
        d->position = b.position;
        ResetBits(d);
        d->state = kBetweenSegments;
        EndScan(d);
        return NVX_OK;
      }
    }
    if (d->restartInterval && d->mcusSinceRestart == d->restartInterval) {
      d->position = b.position;
      ResetBits(d);
      d->state = kRestart;
      return NVX_OK;
    }
  }
}

// After a complete restart interval: finds the next marker; a restart marker starts the
// next interval, any other is left for the segment reader.
int FindRestart(NvxJpegDecoder* d) {
  for (;;) {
    const uint8_t* at = static_cast<const uint8_t*>(memchr(d->data + d->position, 0xFF, Left(d)));
    if (!at) {
      d->position = d->end;
      return kNeedData;
    }
    d->position = size_t(at - d->data);
    if (Left(d) < 2) return kNeedData;
    uint8_t code = at[1];
    if (code == 0x00) {
      d->position += 2;
    } else if (code == 0xFF) {
      d->position += 1;  // fill
    } else if (code >= NVX_JPEG_RST0 && code <= NVX_JPEG_RST7) {
      d->position += 2;
      ResetBits(d);
      memset(d->dcPredictor, 0, sizeof(d->dcPredictor));
      d->mcusSinceRestart = 0;
      d->state = kEntropy;
      return NVX_OK;
    } else {
      d->state = kBetweenSegments;
      return NVX_OK;
    }
  }
}

// ---- Segments ----

void FreeHuffman(HuffmanTable& t) {
  NvxMemory_free(t.symbols);
  t.symbols = nullptr;
}

// Builds one table from its 16 code counts and symbols (canonical codes by length).
int BuildHuffman(HuffmanTable& t, const uint8_t* counts, const uint8_t* symbols, int total, bool ac) {
  uint8_t* copy = static_cast<uint8_t*>(NvxMemory_alloc(size_t(total > 0 ? total : 1)));
  if (!copy) return NVX_JPEG_NO_MEMORY;
  memcpy(copy, symbols, size_t(total));
  FreeHuffman(t);
  t.symbols = copy;
  // Every image builds its tables, so they are filled range by range (runs of equal
  // entries the compiler turns into wide stores), not entry by entry: for a small image
  // entry-by-entry building took a twentieth of the decoding.
  memset(t.lookahead, 0, sizeof(t.lookahead));
  memset(t.fastAc, 0, sizeof(t.fastAc));
  int32_t code = 0;
  int index = 0;
  t.maxCode[0] = -1;
  for (int length = 1; length <= NVX_JPEG_MAX_CODE_LENGTH; ++length) {
    int n = counts[length - 1];
    t.symbolOffset[length] = index - code;
    for (int i = 0; i < n; ++i, ++code, ++index) {
      if (length > kLookaheadBits) continue;
      const int shift = kLookaheadBits - length;
      const uint8_t symbol = copy[index];
      std::fill_n(t.lookahead + (code << shift), 1 << shift, uint16_t(length << 8 | symbol));
      // An AC code whose extra bits fit the same look-up: one run per value of them.
      const int size = symbol & 15, run = symbol >> 4;
      if (!ac || !size || length + size > kLookaheadBits) continue;
      const int rest = shift - size;
      for (uint32_t extra = 0; extra < (1u << size); ++extra) {
        const uint32_t entry = uint32_t(length + size) << 24 | uint32_t(run) << 16 | uint16_t(Extend(extra, size));
        std::fill_n(t.fastAc + ((uint32_t(code) << shift) | extra << rest), 1u << rest, entry);
      }
    }
    t.maxCode[length] = n ? code - 1 : -1;
    code <<= 1;
  }
  return NVX_OK;
}

// Checks that the counts fit their lengths before anything is built from them.
bool HuffmanCountsFit(const uint8_t* counts) {
  int64_t code = 0;
  for (int length = 1; length <= NVX_JPEG_MAX_CODE_LENGTH; ++length) {
    code += counts[length - 1];
    if (code > (int64_t(1) << length)) return false;
    code <<= 1;
  }
  return true;
}

int ReadHuffmanTables(NvxJpegDecoder* d, const uint8_t* p, uint32_t length) {
  while (length > 0) {
    if (length < 17) return NVX_JPEG_BAD_DATA;
    uint8_t selector = p[0];
    int number = selector & 0x0F;
    if (number >= NVX_JPEG_HUFFMAN_TABLES) return NVX_JPEG_BAD_DATA;
    int slot = number + ((selector & 0x10) ? NVX_JPEG_HUFFMAN_TABLES : 0);
    const uint8_t* counts = p + 1;
    int total = 0;
    for (int i = 0; i < NVX_JPEG_MAX_CODE_LENGTH; ++i) total += counts[i];
    if (total >= NVX_JPEG_MAX_HUFFMAN_CODES || !HuffmanCountsFit(counts)) return NVX_JPEG_BAD_DATA;
    if (uint32_t(17 + total) > length) return NVX_JPEG_BAD_DATA;
    int status = BuildHuffman(d->huffman[slot], counts, p + 17, total, slot >= NVX_JPEG_HUFFMAN_TABLES);
    if (status != NVX_OK) return status;
    p += 17 + total;
    length -= uint32_t(17 + total);
  }
  return NVX_OK;
}

int ReadQuantTables(NvxJpegDecoder* d, const uint8_t* p, uint32_t length) {
  while (length > 0) {
    int wide = p[0] >> 4;
    int number = p[0] & 0x0F;
    uint32_t size = 1 + 64 * (wide ? 2 : 1);
    if (length < size) return NVX_JPEG_BAD_DATA;
    const uint8_t* values = p + 1;
    for (int n = 0; n < 64; ++n) {
      int z = d->tables->naturalToZigzag[n];
      int32_t q = wide ? int32_t(ReadU16(values + 2 * z)) : values[z];
      d->quant[number][n] = q * d->tables->aanScale[n];
    }
    p += size;
    length -= size;
  }
  return NVX_OK;
}

int FindComponent(const NvxJpegDecoder* d, uint8_t id) {
  for (int i = 0; i < d->componentCount; ++i) {
    if (d->components[i].id == id) return i;
  }
  return -1;
}

// Gives every component a buffer for its whole padded plane, for scans that hold only
// some of the components: each waits there until the others are decoded.
int MakePlanes(NvxJpegDecoder* d) {
  for (int i = 0; i < d->componentCount; ++i) {
    Component& c = d->components[i];
    size_t bytes = size_t(c.rowStride) * 8 * c.vertical * d->frameMcuRows;
    uint8_t* plane = static_cast<uint8_t*>(NvxMemory_calloc(bytes, 1));
    if (!plane) return NVX_JPEG_NO_MEMORY;
    NvxMemory_free(c.rows);
    c.rows = plane;
  }
  d->planar = true;
  return NVX_OK;
}

int ReadScanHeader(NvxJpegDecoder* d, const uint8_t* p, uint32_t length) {
  if (!d->frameSeen) return NVX_JPEG_BAD_DATA;
  int n = length >= 1 ? p[0] : 0;
  if (n < 1 || n > d->componentCount || length < uint32_t(1 + 2 * n + 3)) return NVX_JPEG_BAD_DATA;
  bool used[NVX_JPEG_MAX_COMPONENTS] = {};
  int order[NVX_JPEG_MAX_COMPONENTS];
  for (int i = 0; i < n; ++i) {
    int c = FindComponent(d, p[1 + 2 * i]);
    if (c < 0 || used[c]) return NVX_JPEG_BAD_DATA;
    int dc = p[2 + 2 * i] >> 4, ac = p[2 + 2 * i] & 0x0F;
    if (dc >= NVX_JPEG_HUFFMAN_TABLES || ac >= NVX_JPEG_HUFFMAN_TABLES) return NVX_JPEG_BAD_DATA;
    used[c] = true;
    order[i] = c;
    d->components[c].dcSlot = uint8_t(dc);
    d->components[c].acSlot = uint8_t(ac + NVX_JPEG_HUFFMAN_TABLES);
  }
  if (n < d->componentCount && !d->planar) {
    // The MCU-row buffers of an earlier scan of all the components were converted and
    // reused row by row: nothing of them is left to complete.
    if (d->scanSeen) return NVX_JPEG_BAD_DATA;
    int status = MakePlanes(d);
    if (status != NVX_OK) return status;
  }
  d->scanSeen = true;
  d->scanComponents = 0;
  for (int i = 0; i < n; ++i) d->scanComponents = uint8_t(d->scanComponents | 1u << order[i]);
  d->singleComponentScan = n == 1;
  if (n == 1) {
    // One block per MCU, over the blocks that the component's own size needs, which can
    // be fewer than its share of the padded frame.
    const Component& c = d->components[order[0]];
    const uint32_t samplesAcross = (uint32_t(d->width) * c.horizontal + d->maxHorizontal - 1) / d->maxHorizontal;
    const uint32_t samplesDown = (uint32_t(d->height) * c.vertical + d->maxVertical - 1) / d->maxVertical;
    d->blocks[0] = {uint8_t(order[0]), 0, 0};
    d->blocksPerMcu = 1;
    d->mcusPerRow = (samplesAcross + 7) / 8;
    d->mcuRows = (samplesDown + 7) / 8;
  } else {
    int blocks = 0;
    for (int i = 0; i < n; ++i) {
      const Component& c = d->components[order[i]];
      for (int y = 0; y < c.vertical; ++y) {
        for (int x = 0; x < c.horizontal; ++x) d->blocks[blocks++] = {uint8_t(order[i]), uint8_t(x), uint8_t(y)};
      }
    }
    d->blocksPerMcu = uint8_t(blocks);
    d->mcusPerRow = d->paddedWidth / (8u * d->maxHorizontal);
    d->mcuRows = d->frameMcuRows;
  }
  d->blockInMcu = 0;
  d->mcuX = 0;
  d->mcuRow = 0;
  d->mcusSinceRestart = 0;
  memset(d->dcPredictor, 0, sizeof(d->dcPredictor));
  ResetBits(d);
  return NVX_OK;
}

// The frame header's 10 bytes at the position. Header-only mode answers the size.
int ReadFrameHeader(NvxJpegDecoder* d, bool headerOnly) {
  const uint8_t* p = d->data + d->position;
  uint32_t length = ReadU16(p + 2);
  int32_t height = int32_t(ReadU16(p + 5));
  int32_t width = int32_t(ReadU16(p + 7));
  int count = p[9];
  if (d->frameSeen || length < NVX_JPEG_FRAME_HEADER_BYTES - 2 || width == 0 || height == 0 ||
      width > NVX_JPEG_MAX_WIDTH) {
    return NVX_JPEG_BAD_DATA;
  }
  if (headerOnly) {
    d->state = kStart;
    return width << 16 | height;
  }
  if (count != NVX_JPEG_MAX_COMPONENTS) return NVX_JPEG_BAD_DATA;
  if (int64_t(width) * height * 4 > NVX_IMAGE_MAX_BYTES) return NVX_JPEG_NO_MEMORY;
  // Not cleared: every row is written by the colour conversion, and rows not written yet
  // are cleared when the buffer is handed out.
  d->pixels = static_cast<uint32_t*>(NvxMemory_alloc(size_t(width) * size_t(height) * 4));
  if (!d->pixels) return NVX_JPEG_NO_MEMORY;
  d->frameSeen = true;
  d->width = width;
  d->height = height;
  d->componentCount = uint8_t(count);
  d->frameRemaining = length - (NVX_JPEG_FRAME_HEADER_BYTES - 2);
  ResetBits(d);
  d->position += NVX_JPEG_FRAME_HEADER_BYTES;
  d->state = kComponents;
  return kContinue;
}

int ReadComponents(NvxJpegDecoder* d) {
  const uint32_t need = uint32_t(d->componentCount) * NVX_JPEG_COMPONENT_SPEC_BYTES;
  if (d->frameRemaining < need) return NVX_JPEG_BAD_DATA;
  if (Left(d) < need) return kNeedData;
  const uint8_t* p = d->data + d->position;
  d->maxHorizontal = d->maxVertical = 1;
  for (int i = 0; i < d->componentCount; ++i) {
    Component& c = d->components[i];
    c.id = p[3 * i];
    c.horizontal = p[3 * i + 1] >> 4;
    c.vertical = p[3 * i + 1] & 0x0F;
    c.quantTable = p[3 * i + 2];
    if (c.horizontal == 0 || c.horizontal > NVX_JPEG_MAX_SAMPLING || c.vertical == 0 ||
        c.vertical > NVX_JPEG_MAX_SAMPLING || c.quantTable >= NVX_JPEG_QUANT_TABLES || FindComponent(d, c.id) != i) {
      return NVX_JPEG_BAD_DATA;
    }
    if (c.horizontal > d->maxHorizontal) d->maxHorizontal = c.horizontal;
    if (c.vertical > d->maxVertical) d->maxVertical = c.vertical;
  }
  // The one layout converted: luma at twice the horizontal sampling of both chroma parts.
  if (d->components[0].horizontal != 2 || d->components[1].horizontal != 1 || d->components[2].horizontal != 1) {
    return NVX_JPEG_BAD_DATA;
  }
  const uint32_t mcuWidth = 8u * d->maxHorizontal, mcuHeight = 8u * d->maxVertical;
  d->paddedWidth = (uint32_t(d->width) + mcuWidth - 1) / mcuWidth * mcuWidth;
  d->paddedHeight = (uint32_t(d->height) + mcuHeight - 1) / mcuHeight * mcuHeight;
  d->frameMcuRows = d->paddedHeight / mcuHeight;
  for (int i = 0; i < d->componentCount; ++i) {
    Component& c = d->components[i];
    c.blocksAcross = d->paddedWidth * c.horizontal / mcuWidth;
    c.rowStride = c.blocksAcross * 8;
    c.rows = static_cast<uint8_t*>(NvxMemory_calloc(size_t(c.rowStride) * 8 * c.vertical, 1));
    if (!c.rows) return NVX_JPEG_NO_MEMORY;
    c.rowStep = (uint32_t(c.vertical) << 11) / d->maxVertical;
    c.dcSlot = 0;
    c.acSlot = NVX_JPEG_HUFFMAN_TABLES;
  }
  d->position += need;
  d->skip = d->frameRemaining - need;
  d->state = kBetweenSegments;
  return NVX_OK;
}

bool StandsAlone(uint8_t code) { return code == NVX_JPEG_TEM || (code >= NVX_JPEG_RST0 && code <= NVX_JPEG_SOI); }

// Reads the next segment (states 1 and 2). Answers kContinue to go on, or what the call
// returns: a count of unconsumed bytes or an error.
int ReadSegment(NvxJpegDecoder* d, bool headerOnly) {
  if (d->skip) {
    size_t n = Left(d) < d->skip ? Left(d) : d->skip;
    d->position += n;
    d->skip -= uint32_t(n);
    if (d->skip) return int(Left(d));
  }
  for (;;) {
    if (Left(d) < 2) return int(Left(d));
    const uint8_t* at = static_cast<const uint8_t*>(memchr(d->data + d->position, 0xFF, Left(d)));
    if (!at) {
      d->position = d->end;
      return 0;
    }
    d->position = size_t(at - d->data);
    if (Left(d) < 2) return int(Left(d));
    if (at[1] == 0x00) {
      d->position += 2;
    } else if (at[1] == 0xFF) {
      d->position += 1;  // fill before a marker
    } else {
      break;
    }
  }
  const uint8_t* p = d->data + d->position;
  const uint8_t code = p[1];
  if (code == NVX_JPEG_EOI) {
    d->position += 2;
    d->state = kDone;
    return kContinue;
  }
  if (StandsAlone(code)) {
    d->position += 2;
    return kContinue;
  }
  if (Left(d) < 4) return int(Left(d));
  const uint32_t length = ReadU16(p + 2);
  if (length < 2) return NVX_JPEG_BAD_DATA;
  if (code == NVX_JPEG_SOF0 || code == NVX_JPEG_SOF1) {
    if (Left(d) < size_t(NVX_JPEG_FRAME_HEADER_BYTES)) return int(Left(d));
    return ReadFrameHeader(d, headerOnly);
  }
  if (Left(d) < 2 + size_t(length)) return int(Left(d));
  const uint8_t* body = p + 4;
  const uint32_t bodyLength = length - 2;
  int status = NVX_OK;
  switch (code) {
    case NVX_JPEG_DHT: status = ReadHuffmanTables(d, body, bodyLength); break;
    case NVX_JPEG_DQT: status = ReadQuantTables(d, body, bodyLength); break;
    case NVX_JPEG_DRI:
      if (bodyLength < 2) return NVX_JPEG_BAD_DATA;
      d->restartInterval = uint16_t(ReadU16(body));
      d->mcusSinceRestart = 0;
      break;
    case NVX_JPEG_SOS:
      status = ReadScanHeader(d, body, bodyLength);
      if (status == NVX_OK) d->state = kEntropy;
      break;
    default: break;  // other processes, application data, comments: skipped
  }
  if (status != NVX_OK) return status;
  d->position += 2 + size_t(length);
  return kContinue;
}

}  // namespace

const NvxGlobalsModule NvxJpegTables_globalsModule = {"JPEG tables", NVX_STAGE_JPEG_TABLES, InitGlobalTables,
                                                      ShutdownGlobalTables};

int NvxJpegTables_create(NvxJpegTables** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* tables = static_cast<NvxJpegTables*>(NvxMemory_alloc(sizeof(NvxJpegTables)));
  if (!tables) return NVX_NO_MEMORY;
  FillTables(tables);
  *out = tables;
  return NVX_OK;
}

void NvxJpegTables_destroy(NvxJpegTables* tables) { NvxMemory_free(tables); }

int NvxJpegDecoder_create(NvxJpegDecoder** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* d = static_cast<NvxJpegDecoder*>(NvxMemory_calloc(1, sizeof(NvxJpegDecoder)));
  if (!d) return NVX_NO_MEMORY;
  const NvxJpegTables* shared = static_cast<const NvxJpegTables*>(NvxGlobals_get()->jpegTables);
  d->tables = shared ? shared : ProcessTables();
  d->wide = UseWideCode();
  for (int i = 0; i < NVX_JPEG_MAX_COMPONENTS; ++i) d->components[i].acSlot = NVX_JPEG_HUFFMAN_TABLES;
  // A table the data never defines matches no code.
  for (HuffmanTable& t : d->huffman) {
    for (int32_t& max : t.maxCode) max = -1;
  }
  *out = d;
  return NVX_OK;
}

void NvxJpegDecoder_destroy(NvxJpegDecoder* d) {
  if (!d) return;
  NvxMemory_free(d->pixels);
  for (Component& c : d->components) NvxMemory_free(c.rows);
  for (HuffmanTable& t : d->huffman) FreeHuffman(t);
  NvxMemory_free(d);
}

int32_t NvxJpegDecoder_decode(NvxJpegDecoder* d, const uint8_t* data, size_t start, size_t count, bool headerOnly) {
  if (!d || (!data && count) || count > size_t(INT32_MAX)) return NVX_JPEG_BAD_DATA;
  d->data = data;
  d->position = start;
  d->end = start + count;
  for (;;) {
    int result = kContinue;
    switch (d->state) {
      case kStart:
        if (Left(d) < 2) return int32_t(Left(d));
        if (data[d->position] != NVX_JPEG_MARKER_PREFIX || data[d->position + 1] != NVX_JPEG_SOI) {
          return NVX_JPEG_NOT_JPEG;
        }
        d->position += 2;
        d->state = kBeforeFrame;
        break;
      case kBeforeFrame:
      case kBetweenSegments: result = ReadSegment(d, headerOnly); break;
      case kComponents:
        result = ReadComponents(d);
        if (result == kNeedData) return int32_t(Left(d));
        if (result == NVX_OK) result = kContinue;
        break;
      case kEntropy:
      case kRestart:
        result = d->state == kEntropy ? DecodeScan(d) : FindRestart(d);
        if (result == kNeedData) return int32_t(Left(d));
        if (result == NVX_OK) result = kContinue;
        break;
      default: return 0;
    }
    if (result != kContinue) return result;
  }
}

#if NVX_JPEG_WIDE
namespace {

#define NVX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// The red or blue part of sixteen centred chroma values, as the baseline code makes it.
NVX_AVX2_INLINE __m256i SignedPart8(__m256i centred, __m256i factor) {
  __m256i sign = _mm256_srai_epi16(centred, 15);
  __m256i magnitude = _mm256_sub_epi16(_mm256_xor_si256(centred, sign), sign);
  __m256i part = _mm256_mulhi_epu16(_mm256_slli_epi16(magnitude, 1), factor);
  return _mm256_sub_epi16(_mm256_xor_si256(part, sign), sign);
}

// One channel's bytes for 32 pixels from their luma and the chroma part of their pairs.
// Each part serves two pixels: with the pairs ordered 0-3, 8-11 | 4-7, 12-15, unpacking it
// with itself gives pixels 0-15 low and 16-31 high, as yLo and yHi hold them.
NVX_AVX2_INLINE __m256i Channel8(__m256i yLo, __m256i yHi, __m256i part, bool subtract) {
  part = _mm256_permute4x64_epi64(part, 0xD8);
  __m256i lo = _mm256_unpacklo_epi16(part, part), hi = _mm256_unpackhi_epi16(part, part);
  return subtract ? _mm256_packus_epi16(_mm256_sub_epi16(yLo, lo), _mm256_sub_epi16(yHi, hi))
                  : _mm256_packus_epi16(_mm256_add_epi16(yLo, lo), _mm256_add_epi16(yHi, hi));
}

// NvxJpeg_convertRow's arithmetic on sixteen chroma pairs (32 pixels) at a time, for
// AVX2; the same operations, so the same pixels. Answers the pairs converted.
__attribute__((target("avx2"))) int32_t ConvertPairsWide(const uint8_t* ys, const uint8_t* cbs, const uint8_t* crs,
                                                         int32_t pairs, uint32_t* out) {
  const __m256i bias = _mm256_set1_epi16(128);
  const __m256i redFactor = _mm256_set1_epi16(int16_t(45953)), blueFactor = _mm256_set1_epi16(int16_t(58066));
  const __m256i greenFactors = _mm256_set1_epi32(1463 << 16 | 705);
  const __m256i greenBias = _mm256_set1_epi32(276480), alpha = _mm256_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    __m256i cb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cbs + i)));
    __m256i cr = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(crs + i)));
    __m256i red = SignedPart8(_mm256_sub_epi16(cr, bias), redFactor);
    __m256i blue = SignedPart8(_mm256_sub_epi16(cb, bias), blueFactor);
    // Unpacking and packing work within each 128-bit half: pairs 0-3 and 8-11 go through
    // the first product, 4-7 and 12-15 through the second, and the pack restores the order.
    __m256i greenLo = _mm256_srai_epi32(
        _mm256_sub_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cb, cr), greenFactors), greenBias), 11);
    __m256i greenHi = _mm256_srai_epi32(
        _mm256_sub_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(cb, cr), greenFactors), greenBias), 11);
    __m256i green = _mm256_packs_epi32(greenLo, greenHi);
    __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ys + 2 * i));
    __m256i yLo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(y));       // pixels 0-15
    __m256i yHi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(y, 1));  // pixels 16-31
    // Bytes of pixels 0-7, 16-23 | 8-15, 24-31.
    __m256i r = Channel8(yLo, yHi, red, false), g = Channel8(yLo, yHi, green, true);
    __m256i b = Channel8(yLo, yHi, blue, false);
    __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    __m256i raLo = _mm256_unpacklo_epi8(r, alpha), raHi = _mm256_unpackhi_epi8(r, alpha);
    __m256i p0 = _mm256_unpacklo_epi16(bgLo, raLo);  // pixels 0-3 | 8-11
    __m256i p1 = _mm256_unpackhi_epi16(bgLo, raLo);  // 4-7 | 12-15
    __m256i p2 = _mm256_unpacklo_epi16(bgHi, raHi);  // 16-19 | 24-27
    __m256i p3 = _mm256_unpackhi_epi16(bgHi, raHi);  // 20-23 | 28-31
    __m256i* to = reinterpret_cast<__m256i*>(out + 2 * i);
    _mm256_storeu_si256(to, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256(to + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256(to + 2, _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256(to + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
  }
  return i;
}

}  // namespace
#endif

void NvxJpeg_convertRow(const NvxJpegTables* t, const uint8_t* ys, const uint8_t* cbs, const uint8_t* crs,
                        int32_t width, uint32_t* out) {
  const uint8_t* range = t->rangeLimit + 256;
  const int32_t pairs = width / 2;
  int32_t i = 0;
#if NVX_JPEG_WIDE
  if (UseWideCode()) i = ConvertPairsWide(ys, cbs, crs, pairs, out);
#endif
#if defined(__SSE2__)
  // Sixteen pixels from eight chroma pairs in 16-bit lanes. Red and blue are the tables'
  // integer parts, as |c - 128| x 2 times 45953 and 58066, high halves, with the sign put
  // back: exact for all 256 values (the tables are tested against this). Green is the
  // same sum of products, in 32 bits. Adding to luma and packing with unsigned saturation
  // clamps as the range table does.
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi16(128);
  const __m128i redFactor = _mm_set1_epi16(int16_t(45953)), blueFactor = _mm_set1_epi16(int16_t(58066));
  const __m128i greenFactors = _mm_set_epi16(1463, 705, 1463, 705, 1463, 705, 1463, 705);
  const __m128i greenBias = _mm_set1_epi32(276480), alpha = _mm_set1_epi8(-1);
  auto signedPart = [](__m128i centred, __m128i factor) {
    __m128i sign = _mm_srai_epi16(centred, 15);
    __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(centred, sign), sign);
    __m128i part = _mm_mulhi_epu16(_mm_slli_epi16(magnitude, 1), factor);
    return _mm_sub_epi16(_mm_xor_si128(part, sign), sign);
  };
  for (; i + 8 <= pairs; i += 8) {
    __m128i cb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbs + i)), zero);
    __m128i cr = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(crs + i)), zero);
    __m128i red = signedPart(_mm_sub_epi16(cr, bias), redFactor);
    __m128i blue = signedPart(_mm_sub_epi16(cb, bias), blueFactor);
    __m128i greenLo =
        _mm_srai_epi32(_mm_sub_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), greenFactors), greenBias), 11);
    __m128i greenHi =
        _mm_srai_epi32(_mm_sub_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), greenFactors), greenBias), 11);
    __m128i green = _mm_packs_epi32(greenLo, greenHi);
    __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + 2 * i));
    __m128i yLo = _mm_unpacklo_epi8(y, zero), yHi = _mm_unpackhi_epi8(y, zero);
    // Each chroma value serves two pixels.
    auto channel = [&](__m128i part, bool subtract) {
      __m128i lo = _mm_unpacklo_epi16(part, part), hi = _mm_unpackhi_epi16(part, part);
      return subtract ? _mm_packus_epi16(_mm_sub_epi16(yLo, lo), _mm_sub_epi16(yHi, hi))
                      : _mm_packus_epi16(_mm_add_epi16(yLo, lo), _mm_add_epi16(yHi, hi));
    };
    __m128i r = channel(red, false), g = channel(green, true), b = channel(blue, false);
    // Bytes B, G, R, A per pixel: the native 0xAARRGGBB words.
    __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
    __m128i raLo = _mm_unpacklo_epi8(r, alpha), raHi = _mm_unpackhi_epi8(r, alpha);
    __m128i* to = reinterpret_cast<__m128i*>(out + 2 * i);
    _mm_storeu_si128(to, _mm_unpacklo_epi16(bgLo, raLo));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(bgLo, raLo));
    _mm_storeu_si128(to + 2, _mm_unpacklo_epi16(bgHi, raHi));
    _mm_storeu_si128(to + 3, _mm_unpackhi_epi16(bgHi, raHi));
  }
#endif
  auto pixel = [&](int32_t y, int32_t red, int32_t green, int32_t blue) {
    return 0xFF000000u | uint32_t(range[y + red]) << 16 | uint32_t(range[y - green]) << 8 | range[y + blue];
  };
  for (; i < pairs; ++i) {
    int32_t cb = cbs[i], cr = crs[i];
    int32_t red = t->crToRed[cr], blue = t->cbToBlue[cb];
    int32_t green = (705 * cb + 1463 * cr - 276480) >> 11;
    out[2 * i] = pixel(ys[2 * i], red, green, blue);
    out[2 * i + 1] = pixel(ys[2 * i + 1], red, green, blue);
  }
  if (width & 1) {
    int32_t cb = cbs[pairs], cr = crs[pairs];
    int32_t green = (705 * cb + 1463 * cr - 276480) >> 11;
    out[width - 1] = pixel(ys[width - 1], t->crToRed[cr], green, t->cbToBlue[cb]);
  }
}

bool NvxJpeg_wideCodeAvailable(void) { return UseWideCode(); }

void NvxJpeg_setWideCodeEnabled(bool enabled) { gWideCodeEnabled.store(enabled, std::memory_order_relaxed); }

int32_t NvxJpegDecoder_width(const NvxJpegDecoder* d) { return d ? d->width : 0; }
int32_t NvxJpegDecoder_height(const NvxJpegDecoder* d) { return d ? d->height : 0; }

uint32_t* NvxJpegDecoder_takePixels(NvxJpegDecoder* d, bool detach) {
  if (!d) return nullptr;
  uint32_t* pixels = d->pixels;
  // Rows below the last converted one read as 0 from now on: they are cleared once, and
  // later conversions only write rows below the converted ones.
  if (pixels && !d->unwrittenCleared) {
    size_t written = size_t(d->rowsWritten) * size_t(d->width);
    memset(pixels + written, 0, (size_t(d->height) * size_t(d->width) - written) * 4);
    d->unwrittenCleared = true;
  }
  if (detach) d->pixels = nullptr;
  return pixels;
}
