// The runtime's own image formats, byte by byte, and the codes of the format sniffer.
// Shared by the decoders, the 'R' encoder, the size reader, the tests and the fuzz target;
// no other file restates a number of these layouts.
//
// Every multi-byte number is big-endian. The compressed blocks are raw deflate streams
// (no zlib header or trailer).
//
// 'P' palette image
//   0  'P'
//   1  u16 width
//   3  u16 height
//   5  u8  entry size: 8 (ARGB 8-8-8-8, 4 bytes an entry), 4 (ARGB 4-4-4-4, 2 bytes),
//          1 (ARGB 1-1-1-1, a nibble: bits 3, 2, 1, 0 alpha, red, green, blue)
//   6  u8  number of palette entries N (0-255)
//   7  raw deflate of, back to back:
//        the palette, (N * entry size + 1) / 2 bytes (nibbles two to a byte, the earlier
//          entry in the high nibble);
//        height rows of (width * B + 7) / 8 bytes of indices, packed from the most
//          significant bits, where the index width B is 1 bit for N up to 2, 2 up to 4,
//          4 up to 16 and 8 above.
//   The entries are pixel format 0 (entry size 8), 17 (4) or 23 (1, each bit widened to
//   two by repeating it).
//
// 'C' image
//   0  'C'
//   1  u8 width
//   2  u8 height
//   3  raw deflate: height rows of width pixels of pixel format 17 (2 bytes: AR, GB)
//
// 'X' image
//   0  'X'
//   1  width (11 bits: byte 1, then the top 3 bits of byte 2) and height (11 bits: the low
//      5 bits of byte 2, then the top 6 bits of byte 3); the low 2 bits of byte 3 are unused
//   4  raw deflate: height rows of width pixels of pixel format 15 (3 bytes, ARGB 6-6-6-6)
//
// 'R' raw bitmap (the runtime also writes it, for page thumbnails)
//   0  'R'
//   1  u16 width
//   3  u16 height
//   5  u8  flags: NVX_RAW_FLAG_ALPHA, NVX_RAW_FLAG_FOUR_BYTES
//   6  rows top to bottom without padding: three-byte pixels R, G, B (pixel format 12), or
//      four-byte pixels B, G, R, A, the memory form of a native 0xAARRGGBB word (pixel
//      format 9, or 11 without the alpha flag)
//   The file is exactly 6 + width * height * bytes per pixel long.
#pragma once

#include <cstdint>

// What the sniffer makes of the first bytes of an image.
enum NvxImageFormatCode : int32_t {
  NVX_IMAGE_FORMAT_C = 0,
  NVX_IMAGE_FORMAT_X = 1,
  NVX_IMAGE_FORMAT_R = 2,
  NVX_IMAGE_FORMAT_JPEG = 3,
  NVX_IMAGE_FORMAT_PNG = 4,
  NVX_IMAGE_FORMAT_P = 5,
  NVX_IMAGE_FORMAT_WEBP = 6,
  NVX_IMAGE_FORMAT_UNKNOWN = 7,
};

constexpr uint8_t NVX_IMAGE_TAG_P = 'P';
constexpr uint8_t NVX_IMAGE_TAG_C = 'C';
constexpr uint8_t NVX_IMAGE_TAG_X = 'X';
constexpr uint8_t NVX_IMAGE_TAG_R = 'R';
constexpr uint8_t NVX_PNG_FIRST_BYTE = 0x89;
constexpr uint8_t NVX_JPEG_FIRST_BYTE = 0xFF;

// Offsets of the compressed blocks, the ends of the fixed headers.
constexpr int32_t NVX_IMAGE_P_HEADER = 7;
constexpr int32_t NVX_IMAGE_C_HEADER = 3;
constexpr int32_t NVX_IMAGE_X_HEADER = 4;
constexpr int32_t NVX_IMAGE_R_HEADER = 6;

// 'P' entry sizes.
enum NvxPaletteEntrySize : int32_t {
  NVX_PALETTE_ENTRY_ARGB8888 = 8,
  NVX_PALETTE_ENTRY_ARGB4444 = 4,
  NVX_PALETTE_ENTRY_ARGB1111 = 1,
};

// 'R' flag bits.
enum NvxRawImageFlags : uint8_t {
  NVX_RAW_FLAG_ALPHA = 1,       // the pixels carry straight alpha
  NVX_RAW_FLAG_FOUR_BYTES = 2,  // four bytes a pixel (else three)
};

inline int32_t NvxImageFormat_u16(const uint8_t* p) { return int32_t(p[0]) << 8 | p[1]; }
inline uint32_t NvxImageFormat_u32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The index width of a 'P' image with n palette entries.
inline int32_t NvxPaletteImage_indexBits(int32_t n) { return n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8; }
// Bytes of the inflated palette.
inline int32_t NvxPaletteImage_paletteBytes(int32_t n, int32_t entrySize) { return (n * entrySize + 1) / 2; }
// Bytes of one row of indices.
inline int32_t NvxPaletteImage_rowBytes(int32_t width, int32_t indexBits) { return (width * indexBits + 7) / 8; }

// The two 11-bit sizes of an 'X' header (at least 4 bytes).
inline void NvxImageX_sizes(const uint8_t* header, int32_t* width, int32_t* height) {
  *width = int32_t(header[1]) << 3 | header[2] >> 5;
  *height = int32_t(header[2] & 0x1F) << 6 | header[3] >> 2;
}

inline int32_t NvxRawImage_bytesPerPixel(uint8_t flags) { return flags & NVX_RAW_FLAG_FOUR_BYTES ? 4 : 3; }

// Whether the bytes are a whole 'R' file: the tag, a full header and exactly the length
// its sizes and flags call for. Fills the outputs (each may be null) only when they are.
inline bool NvxRawImage_check(const uint8_t* bytes, int32_t length, int32_t* width, int32_t* height, uint8_t* flags) {
  if (!bytes || length < NVX_IMAGE_R_HEADER || bytes[0] != NVX_IMAGE_TAG_R) return false;
  const int32_t w = NvxImageFormat_u16(bytes + 1), h = NvxImageFormat_u16(bytes + 3);
  const uint8_t f = bytes[5];
  if (int64_t(length) != NVX_IMAGE_R_HEADER + int64_t(w) * h * NvxRawImage_bytesPerPixel(f)) return false;
  if (width) *width = w;
  if (height) *height = h;
  if (flags) *flags = f;
  return true;
}
