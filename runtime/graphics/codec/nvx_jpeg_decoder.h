// The runtime's JPEG decoder: a streaming, restartable decoder for sequential
// Huffman-coded JPEG that produces native 0xAARRGGBB words. It decodes the layout the
// page server sends, three YCbCr components whose chroma is halved horizontally (4:2:2
// and 4:2:0), with the AAN fast integer IDCT and chroma replicated, not interpolated.
// The components come in one interleaved scan (pixels are written MCU row by MCU row)
// or in scans of their own (pixels are written when the last component is decoded).
// The byte format and the result codes are in nvx_jpeg_format.h.
//
// Feeding: each call consumes what it can of the window and answers how many bytes at
// its end it did not consume; the caller presents those bytes again, followed by more
// data, on the next call. A decoder serves one image and one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/nvx_globals.h"

// The tables every decoder shares: made once when the runtime starts (the
// NvxJpegTables_globalsModule keeps them in NvxGlobals::jpegTables), read-only after.
struct NvxJpegTables {
  // Index v + 256 clamps v in -256..511 to 0..255.
  uint8_t rangeLimit[768];
  // The integer part (toward zero) of 1.4024 x (c - 128) and of 1.772 x (c - 128).
  int16_t crToRed[256];
  int16_t cbToBlue[256];
  uint8_t naturalToZigzag[64];
  uint8_t zigzagToNatural[64];
  // AAN scale factors in 8.8 fixed point, row-major: round(16384 x s(u) x s(v)) >> 6 with
  // s(0) = 1 and s(k) = sqrt(2) x cos(k x pi / 16).
  uint16_t aanScale[64];
};

// 0; 4 for a null out-parameter; 2 when memory runs out.
int NvxJpegTables_create(NvxJpegTables** out);
void NvxJpegTables_destroy(NvxJpegTables* tables);
extern const NvxGlobalsModule NvxJpegTables_globalsModule;

struct NvxJpegDecoder;

// One row of pixels from its samples: luma `y` (width samples) and chroma `cb`, `cr` (one
// sample per pair of pixels; the last pixel of an odd width takes the last pair's), as
// 0xFF000000 | R << 16 | G << 8 | B with R = y + crToRed[cr], G = y - ((705 cb + 1463 cr -
// 276480) >> 11) and B = y + cbToBlue[cb], each limited to 0-255.
void NvxJpeg_convertRow(const NvxJpegTables* tables, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                        int32_t width, uint32_t* out);

// A decoder over the runtime's shared tables (before the runtime has started, over a
// process-wide copy). 0; 4 for a null out-parameter; 2 when memory runs out.
int NvxJpegDecoder_create(NvxJpegDecoder** out);
// Frees the pixel buffer unless it was taken, the row buffers, the Huffman symbols and
// the record. Null does nothing.
void NvxJpegDecoder_destroy(NvxJpegDecoder* decoder);

// Consumes data[start .. start + count) and answers the number of bytes at the end that it
// did not consume (0 also once the image is complete), or a NvxJpegResult. In header-only
// mode it stops at the frame header and answers (width << 16) | height, with the decoder
// back at its start. Missing data never fails: a segment, block or marker that is not
// whole yet stays unconsumed.
int32_t NvxJpegDecoder_decode(NvxJpegDecoder* decoder, const uint8_t* data, size_t start, size_t count,
                              bool headerOnly);

// Where the processor has AVX2, decoders made from now on run their inverse transforms
// as code compiled for it, with the same samples. Whether that code is chosen: AVX2
// present and not turned off.
bool NvxJpeg_wideCodeAvailable(void);
// On by default; tests turn it off to check the baseline code on any processor. Decoders
// already made keep the code they were made with.
void NvxJpeg_setWideCodeEnabled(bool enabled);

// The frame's size; 0 before the frame header.
int32_t NvxJpegDecoder_width(const NvxJpegDecoder* decoder);
int32_t NvxJpegDecoder_height(const NvxJpegDecoder* decoder);
// The pixel buffer (width x height words, row by row; pixels not decoded yet are 0), or
// null before the frame header. With detach the decoder forgets it and the caller frees
// it with NvxMemory_free.
uint32_t* NvxJpegDecoder_takePixels(NvxJpegDecoder* decoder, bool detach);
