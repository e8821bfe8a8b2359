// The runtime's PNG decoder: parses the chunk stream, inflates the image data, undoes the
// row filters in place, de-interlaces Adam7 images and converts every colour type and
// depth to native 0xAARRGGBB words (16-bit samples keep their high byte), with a flag that
// tells whether the image can have transparency. The byte format is in nvx_png_format.h.
//
// Feeding: each call takes the bytes that follow the previous call's; chunks that are not
// whole yet wait for the next call, the image data is inflated as one stream across
// calls, and the rows that are complete are handed out. Rows are unfiltered and converted
// as the data is inflated, in a window of a few rows, so the palette and transparency
// chunks count only ahead of the image data, where the format puts them. A decoder state
// serves one image and one thread at a time.
#pragma once

#include <cstdint>

struct NvxPngDecoder;

// One call's input; `state` is null before the first call, which makes it.
struct NvxPngInput {
  NvxPngDecoder* state;
  const uint8_t* bytes;
  int32_t length;
};

// Decoded rows. The record owns `pixels` (from the runtime allocator) unless notOwned is
// set; a caller keeps them by taking the pointer and clearing it.
struct NvxPngOutput {
  uint32_t* pixels;   // rowCount rows of width words
  int32_t alphaKind;  // 1 the pixels may be transparent, 0 opaque, -1 unsupported colour type
  int32_t width;
  int32_t height;
  int32_t firstRow;
  int32_t rowCount;
  bool notOwned;
};

// 0 when the image is complete; 1 when more data is needed (or the data lacks what the
// image requires: image data, a palette); 2 when memory runs out or the image exceeds the
// pixel budget; 3 for data that is not a PNG, unsupported or damaged (a bad signature or
// header, an invalid depth or colour type, a bad zlib stream). The width and height are
// reported as soon as the header is read. Rows of a non-interlaced image are handed out as
// they complete (replacing the record's earlier pixels); an interlaced image is handed out
// whole, once its last pass is complete.
int NvxPngDecoder_decode(NvxPngInput* input, NvxPngOutput* output);
// Unfilters and converts up to `rows` rows of `width` pixels from the decompressed data,
// keeping back the last row while more rows are wanted than the data holds whole, since
// the next row is unfiltered against it. Answers the number of rows handed out.
int32_t NvxPngDecoder_decodeRows(NvxPngDecoder* state, NvxPngOutput* output, int32_t width, int32_t rows);
// Frees the state and clears the pointer; null does nothing.
void NvxPngDecoder_free(NvxPngDecoder** state);

// Clears the record.
void NvxPngOutput_init(NvxPngOutput* output);
// Frees the pixels unless they are not owned, then clears the record.
void NvxPngOutput_reset(NvxPngOutput* output);
