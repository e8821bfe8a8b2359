// The PNG byte format as the runtime's decoder reads it. Shared by the decoder, its tests,
// the fuzz target and the benchmark.
//
// A file is the 8-byte signature and a sequence of chunks: length (big-endian u32, the
// data bytes only), type (4 ASCII letters), data, CRC-32 of type and data. The first chunk
// is IHDR (13 bytes): width (u32), height (u32), bit depth, colour type, compression
// method, filter method, interlace method. The image data is the concatenation of every
// IDAT chunk's data: one zlib stream (2-byte header, deflate data, Adler-32) of filtered
// rows, each a filter-type byte and the row's packed samples, pass after pass for Adam7.
#pragma once

#include <cstdint>

inline constexpr uint8_t kNvxPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

constexpr uint32_t NVX_PNG_IHDR_LENGTH = 13;
// Signature, IHDR's length, type, data and CRC: the bytes the header takes.
constexpr int NVX_PNG_HEADER_BYTES = 8 + 8 + 13 + 4;
// The decoder starts once the header and the next chunk's length and type are there.
constexpr int NVX_PNG_HEADER_NEEDED = NVX_PNG_HEADER_BYTES + 8;
// Offsets of IHDR's fields from the start of the file.
constexpr int NVX_PNG_WIDTH_OFFSET = 16;
constexpr int NVX_PNG_HEIGHT_OFFSET = 20;
constexpr int NVX_PNG_DEPTH_OFFSET = 24;
constexpr int NVX_PNG_COLOUR_TYPE_OFFSET = 25;
constexpr int NVX_PNG_INTERLACE_OFFSET = 28;
constexpr int NVX_PNG_CHUNK_HEADER_BYTES = 8;
constexpr int NVX_PNG_CRC_BYTES = 4;
// Lengths and sizes of the format are below 2^31.
constexpr uint32_t NVX_PNG_MAX_LENGTH = 0x7FFFFFFF;

// Chunk types as big-endian u32 of their four letters.
constexpr uint32_t NvxPngChunkType(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint8_t(name[3]);
}
constexpr uint32_t NVX_PNG_IHDR = NvxPngChunkType("IHDR");
constexpr uint32_t NVX_PNG_PLTE = NvxPngChunkType("PLTE");
constexpr uint32_t NVX_PNG_IDAT = NvxPngChunkType("IDAT");
constexpr uint32_t NVX_PNG_TRNS = NvxPngChunkType("tRNS");
constexpr uint32_t NVX_PNG_IEND = NvxPngChunkType("IEND");

enum NvxPngColourType : uint8_t {
  NVX_PNG_GREY = 0,
  NVX_PNG_RGB = 2,
  NVX_PNG_PALETTE = 3,
  NVX_PNG_GREY_ALPHA = 4,
  NVX_PNG_RGBA = 6,
};

// Samples per pixel of a colour type; 0 for a type the format does not have.
constexpr int NvxPng_channels(int colourType) {
  switch (colourType) {
    case NVX_PNG_GREY:
    case NVX_PNG_PALETTE: return 1;
    case NVX_PNG_GREY_ALPHA: return 2;
    case NVX_PNG_RGB: return 3;
    case NVX_PNG_RGBA: return 4;
    default: return 0;
  }
}

// The bit depths the format allows with each colour type.
constexpr bool NvxPng_isValidDepth(int colourType, int depth) {
  switch (colourType) {
    case NVX_PNG_GREY: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case NVX_PNG_PALETTE: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case NVX_PNG_RGB:
    case NVX_PNG_GREY_ALPHA:
    case NVX_PNG_RGBA: return depth == 8 || depth == 16;
    default: return false;
  }
}

enum NvxPngFilter : uint8_t {
  NVX_PNG_FILTER_NONE = 0,
  NVX_PNG_FILTER_SUB = 1,
  NVX_PNG_FILTER_UP = 2,
  NVX_PNG_FILTER_AVERAGE = 3,
  NVX_PNG_FILTER_PAETH = 4,
};

constexpr int NVX_PNG_ADAM7_PASSES = 7;
struct NvxPngPass {
  uint8_t rowStart, rowStep, columnStart, columnStep;
};
inline constexpr NvxPngPass kNvxPngAdam7[NVX_PNG_ADAM7_PASSES] = {
    {0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4}, {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1},
};
