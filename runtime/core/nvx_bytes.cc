/*
 * Builds and splits big-endian integers one byte at a time, so offsets need no alignment and the
 * host's byte order does not matter. Wider readers are made from narrower ones and signed readers
 * convert the unsigned result, while multi-byte writes all end in NvxBytes_writeUIntN. Pointers
 * and offsets are not checked here. The Base64 pair passes its work to the sdk functions.
 */
#include "runtime/core/nvx_bytes.h"

#include "sdk/foundation/base64.h"

uint8_t NvxBytes_readU8(const uint8_t* p, size_t offset) { return p[offset]; }

uint16_t NvxBytes_readU16(const uint8_t* p, size_t offset) { return uint16_t(p[offset] << 8 | p[offset + 1]); }

uint32_t NvxBytes_readU24(const uint8_t* p, size_t offset) {
  return uint32_t(p[offset]) << 16 | uint32_t(p[offset + 1]) << 8 | p[offset + 2];
}

uint32_t NvxBytes_readU32(const uint8_t* p, size_t offset) {
  // The cast comes before the shift because a byte of 0x80 or more, promoted to int, would be
  // shifted into the sign bit.
  return uint32_t(p[offset]) << 24 | NvxBytes_readU24(p, offset + 1);
}

int16_t NvxBytes_readS16(const uint8_t* p, size_t offset) { return int16_t(NvxBytes_readU16(p, offset)); }

int32_t NvxBytes_readS24(const uint8_t* p, size_t offset) {
  uint32_t v = NvxBytes_readU24(p, offset);
  // Flipping bit 23 and subtracting its weight extends the sign: 0xFFFFFF gives 0x7FFFFF -
  // 0x800000 = -1, and 5 gives 0x800005 - 0x800000 = 5.
  return int32_t(v ^ 0x800000u) - 0x800000;
}

int32_t NvxBytes_readS32(const uint8_t* p, size_t offset) { return int32_t(NvxBytes_readU32(p, offset)); }

uint64_t NvxBytes_readU64(const uint8_t* p, size_t offset) {
  return uint64_t(NvxBytes_readU32(p, offset)) << 32 | NvxBytes_readU32(p, offset + 4);
}

uint32_t NvxBytes_readUIntN(const uint8_t* p, size_t offset, int width) {
  if (width < 1 || width > 4) return 0;
  uint32_t v = 0;
  for (int i = 0; i < width; i++) v = v << 8 | p[offset + size_t(i)];
  return v;
}

void NvxBytes_writeU16(uint8_t* p, size_t offset, uint16_t v) { NvxBytes_writeUIntN(p, offset, 2, v); }

void NvxBytes_writeU24(uint8_t* p, size_t offset, uint32_t v) { NvxBytes_writeUIntN(p, offset, 3, v); }

void NvxBytes_writeU32(uint8_t* p, size_t offset, uint32_t v) { NvxBytes_writeUIntN(p, offset, 4, v); }

void NvxBytes_writeS8(uint8_t* p, size_t offset, int8_t v) { p[offset] = uint8_t(v); }

void NvxBytes_writeS16(uint8_t* p, size_t offset, int16_t v) { NvxBytes_writeUIntN(p, offset, 2, uint16_t(v)); }

void NvxBytes_writeS24(uint8_t* p, size_t offset, int32_t v) { NvxBytes_writeUIntN(p, offset, 3, uint32_t(v)); }

void NvxBytes_writeS32(uint8_t* p, size_t offset, int32_t v) { NvxBytes_writeUIntN(p, offset, 4, uint32_t(v)); }

void NvxBytes_writeU64(uint8_t* p, size_t offset, uint32_t low, uint32_t high) {
  NvxBytes_writeU32(p, offset, high);
  NvxBytes_writeU32(p, offset + 4, low);
}

void NvxBytes_writeUIntN(uint8_t* p, size_t offset, int width, uint32_t v) {
  if (width < 1 || width > 4) return;
  // Goes from the last byte back, taking the low byte of v each time: width 2 with 0x1234 stores
  // 0x34 at offset + 1, then 0x12 at offset.
  for (int i = width - 1; i >= 0; i--) {
    p[offset + size_t(i)] = uint8_t(v);
    v >>= 8;
  }
}

size_t NvxBase64_encode(const uint8_t* data, size_t length, char* out, size_t capacity) {
  size_t encoded = sdk::Base64EncodedLength(length);
  // With a null or too small buffer nothing is written but the needed length is still returned, so
  // a caller can measure first.
  if (out && capacity >= encoded) sdk::Base64Encode(data, length, out);
  return encoded;
}

int64_t NvxBase64_decode(const char* text, size_t length, uint8_t* out, size_t capacity) {
  return sdk::Base64Decode(sdk::Base64Rule::kLenient, std::string_view(text, length), out, capacity);
}
