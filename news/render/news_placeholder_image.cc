#include "news/render/news_placeholder_image.h"

#include <cstdlib>
#include <cstring>

#include "sdk/foundation/byte_sink.h"
#include "news/render/news_template.h"

namespace {

struct CachedImage {
  unsigned width;
  unsigned height;
  char* url;
};

constexpr int kCacheSize = 10;

// Most recently used first.
CachedImage gCache[kCacheSize];
int gCacheCount = 0;

void WriteU32(ByteSink* sink, uint32_t v) {
  const uint8_t bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  ByteSink_write(sink, bytes, 4);
}

// Fills bytes from their least significant bit, as deflate streams are packed, and
// passes them on in blocks.
class BitWriter {
 public:
  explicit BitWriter(ByteSink* sink) : sink_(sink) {}
  ~BitWriter() { flush(); }

  // The low `count` bits of value, lowest first (extra bits, block header).
  void bits(uint32_t value, int count) {
    bits_ |= uint64_t(value) << count_;
    count_ += count;
    while (count_ >= 8) {
      block_[blockLength_++] = uint8_t(bits_);
      bits_ >>= 8;
      count_ -= 8;
      if (blockLength_ == sizeof block_) writeBlock();
    }
  }
  // A Huffman code of `length` bits, its most significant bit first.
  void code(uint32_t code, int length) {
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
    bits(reversed, length);
  }
  // Zero bits up to the next byte boundary, then everything written out.
  void flush() {
    if (count_ > 0) bits(0, 8 - count_);
    writeBlock();
  }

 private:
  void writeBlock() {
    if (blockLength_) ByteSink_write(sink_, block_, blockLength_);
    blockLength_ = 0;
  }

  ByteSink* sink_;
  uint64_t bits_ = 0;
  int count_ = 0;
  uint8_t block_[4096];
  size_t blockLength_ = 0;
};

// The fixed Huffman code of a literal or length symbol (0-287).
void WriteSymbol(BitWriter& out, unsigned symbol) {
  if (symbol <= 143) out.code(0x30 + symbol, 8);
  else if (symbol <= 255) out.code(0x190 + symbol - 144, 9);
  else if (symbol <= 279) out.code(symbol - 256, 7);
  else out.code(0xC0 + symbol - 280, 8);
}

// A back-reference of length 3-258 at distance 1.
void WriteRepeat(BitWriter& out, unsigned length) {
  static const uint16_t kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  int i = 28;
  while (kBase[i] > length) --i;
  WriteSymbol(out, 257 + unsigned(i));
  if (kExtra[i]) out.bits(length - kBase[i], kExtra[i]);
  out.code(0, 5);  // distance code 0: distance 1
}

// A zlib stream of n zero bytes: one fixed-Huffman block of a literal 0 and copies of it.
void WriteZeroStream(ByteSink* sink, uint64_t n) {
  const uint8_t header[2] = {0x78, 0x9C};
  ByteSink_write(sink, header, 2);
  {
    BitWriter out(sink);
    out.bits(1, 1);  // the final block
    out.bits(1, 2);  // fixed Huffman codes
    WriteSymbol(out, 0);
    uint64_t left = n - 1;
    for (; left >= 258; left -= 258) WriteRepeat(out, 258);
    if (left >= 3) WriteRepeat(out, unsigned(left));
    else
      for (; left > 0; --left) WriteSymbol(out, 0);
    WriteSymbol(out, 256);
  }
  // Adler-32 of zeros: the first sum stays 1, the second adds 1 per byte.
  WriteU32(sink, uint32_t(n % 65521) << 16 | 1);
}

// The chunk so far (its type and data in `chunk`, their CRC in `crc`) written to the
// encoder with its length and CRC, and both restarted.
void EndChunk(ByteSink* encoder, ByteSink* chunk, ByteSink* crc) {
  size_t length = 0;
  void* data = ByteSink_getBuffer(chunk, &length, nullptr);
  WriteU32(encoder, uint32_t(length - 4));
  ByteSink_write(encoder, data, length);
  WriteU32(encoder, ByteSink_getCrc32(crc));
  ByteSink_resetBuffer(chunk);
  ByteSink_resetCrc32(crc);
}

char* BuildURL(unsigned width, unsigned height) {
  static const char kPrefix[] = "data:image/png;base64,";
  static const uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  ByteSink* url = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* encoder = ByteSink_newBase64Encoder(url);
  ByteSink* chunk = ByteSink_newBuffer(nullptr, 0, 0);
  ByteSink* crc = ByteSink_newCrc32(chunk);
  ByteSink_write(url, kPrefix, sizeof kPrefix - 1);
  ByteSink_write(encoder, kSignature, sizeof kSignature);

  ByteSink_write(crc, "IHDR", 4);
  WriteU32(crc, width);
  WriteU32(crc, height);
  // Bit depth 8, colour type 4 (grey with alpha), compression 0, filter 0, no interlace.
  const uint8_t form[5] = {8, 4, 0, 0, 0};
  ByteSink_write(crc, form, sizeof form);
  EndChunk(encoder, chunk, crc);

  // Each row: filter byte 0, then two zero bytes (grey, alpha) per pixel.
  ByteSink_write(crc, "IDAT", 4);
  WriteZeroStream(crc, uint64_t(height) * (2 * uint64_t(width) + 1));
  EndChunk(encoder, chunk, crc);

  ByteSink_write(crc, "IEND", 4);
  EndChunk(encoder, chunk, crc);

  ByteSink_free(encoder);
  ByteSink_write(url, "", 1);
  char* text = static_cast<char*>(ByteSink_getBuffer(url, nullptr, nullptr));
  ByteSink_free(url);
  ByteSink_free(crc);
  free(ByteSink_getBuffer(chunk, nullptr, nullptr));
  ByteSink_free(chunk);
  return text;
}

}  // namespace

bool NewsPlaceholderImage_isCached(unsigned width, unsigned height) {
  for (int i = 0; i < gCacheCount; ++i)
    if (gCache[i].width == width && gCache[i].height == height) return true;
  return false;
}

void NewsPlaceholderImage_dataURL(NewsTemplateValue* out, unsigned width, unsigned height) {
  memset(static_cast<void*>(out), 0, sizeof *out);
  if (width == 0 || height == 0 || uint64_t(width) * height > kNewsPlaceholderImageMaxPixels) return;
  int found = 0;
  while (found < gCacheCount && !(gCache[found].width == width && gCache[found].height == height)) ++found;
  CachedImage entry;
  if (found < gCacheCount) {
    entry = gCache[found];
  } else {
    entry = {width, height, BuildURL(width, height)};
    if (gCacheCount == kCacheSize) free(gCache[--gCacheCount].url);
    found = gCacheCount++;
  }
  memmove(&gCache[1], &gCache[0], sizeof(CachedImage) * size_t(found));
  gCache[0] = entry;
  out->type = NewsTemplateValue_string;
  out->string = entry.url;
}
