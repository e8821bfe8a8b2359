// The JPEG byte format as the runtime's decoder reads it: sequential Huffman-coded frames
// (baseline and extended), markers, the segment layouts, the zigzag order and the decode
// results. Shared by the decoder, its tests, the fuzz target and the benchmark.
//
// A file is a sequence of markers (0xFF, code). SOI, EOI, RST0-RST7 and TEM stand alone;
// every other marker is followed by a big-endian u16 length that counts itself and the
// segment's bytes. Entropy-coded data follows a scan header; inside it a data byte 0xFF
// is written 0xFF 0x00, and 0xFF bytes before a marker are fill.
//
// Segments the decoder reads (offsets from the marker's 0xFF):
//   SOF0/SOF1  0 FF C0|C1, 2 length, 4 precision, 5 height, 7 width, 9 component count N,
//              10 N x {id, horizontal factor << 4 | vertical factor, quantisation table}
//   DHT        0 FF C4, 2 length, then tables: {class << 4 | number, 16 code counts by
//              length 1-16, the symbols}
//   DQT        0 FF DB, 2 length, then tables: {precision << 4 | number, 64 values in zigzag
//              order, one byte each, or two big-endian bytes when precision is not 0}
//   DRI        0 FF DD, 2 length, 4 restart interval in MCUs
//   SOS        0 FF DA, 2 length, 4 component count N, 5 N x {id, DC table << 4 | AC table},
//              then spectral start, end and approximation (not used)
#pragma once

#include <cstdint>

enum NvxJpegMarkerCode : uint8_t {
  NVX_JPEG_TEM = 0x01,
  NVX_JPEG_SOF0 = 0xC0,  // baseline
  NVX_JPEG_SOF1 = 0xC1,  // extended sequential, Huffman
  NVX_JPEG_DHT = 0xC4,
  NVX_JPEG_RST0 = 0xD0,
  NVX_JPEG_RST7 = 0xD7,
  NVX_JPEG_SOI = 0xD8,
  NVX_JPEG_EOI = 0xD9,
  NVX_JPEG_SOS = 0xDA,
  NVX_JPEG_DQT = 0xDB,
  NVX_JPEG_DRI = 0xDD,
};

constexpr uint8_t NVX_JPEG_MARKER_PREFIX = 0xFF;
// Marker, length, precision, height, width and component count of a frame header.
constexpr int NVX_JPEG_FRAME_HEADER_BYTES = 10;
constexpr int NVX_JPEG_COMPONENT_SPEC_BYTES = 3;
constexpr int NVX_JPEG_MAX_COMPONENTS = 3;
constexpr int NVX_JPEG_MAX_SAMPLING = 4;
constexpr int NVX_JPEG_HUFFMAN_TABLES = 4;  // per class: DC 0-3, AC 0-3
constexpr int NVX_JPEG_QUANT_TABLES = 16;   // the four-bit table number of DQT
// A Huffman table holds fewer codes than this.
constexpr int NVX_JPEG_MAX_HUFFMAN_CODES = 256;
constexpr int NVX_JPEG_MAX_CODE_LENGTH = 16;
// The widest frame: its width must fit the top half of the header-only result.
constexpr int32_t NVX_JPEG_MAX_WIDTH = 0x7FFF;

// For each coefficient position in row-major order, its index in the zigzag sequence.
// clang-format off
inline constexpr uint8_t kNvxJpegNaturalToZigzag[64] = {
     0,  1,  5,  6, 14, 15, 27, 28,
     2,  4,  7, 13, 16, 26, 29, 42,
     3,  8, 12, 17, 25, 30, 41, 43,
     9, 11, 18, 24, 31, 40, 44, 53,
    10, 19, 23, 32, 39, 45, 52, 54,
    20, 22, 33, 38, 46, 51, 55, 60,
    21, 34, 37, 47, 50, 56, 59, 61,
    35, 36, 48, 49, 57, 58, 62, 63,
};
// clang-format on

// What NvxJpegDecoder_decode answers besides a count of unconsumed bytes (>= 0) and,
// in header-only mode, (width << 16) | height.
enum NvxJpegResult : int32_t {
  // The data is damaged or holds what the decoder does not decode: a scan before a
  // frame, a second frame, component counts other than 3, sampling factors of 0 or above
  // 4, a layout other than one luma component at twice the horizontal sampling of two
  // chroma components, unknown component ids or table numbers, a scan of some components
  // after one of all of them, a size of 0 or a width above NVX_JPEG_MAX_WIDTH, an invalid
  // Huffman table (256 or more codes, more codes of a length than the length allows, a
  // table number above 3), a Huffman code that matches no symbol, a segment whose content
  // runs past its length.
  NVX_JPEG_BAD_DATA = -5,
  NVX_JPEG_NOT_JPEG = -4,  // the data does not begin with SOI
  // Memory ran out or the image exceeds the pixel budget. Callers may free memory and
  // try again, so damaged data never answers this.
  NVX_JPEG_NO_MEMORY = -3,
};
