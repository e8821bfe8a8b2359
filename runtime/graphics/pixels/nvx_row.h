// Row functions: the copying converters, compositors and coverage fills that move one row
// of pixels between buffers of two pixel formats, and the per-pixel readers and writers of
// the generic path. The blitters (nvx_blit.h) choose among them; a row function touches
// exactly count pixels of each row and may be called from any thread.
//
// Arithmetic used throughout: *over* with a premultiplied source of alpha A computes per
// 8-bit channel src + (dst * (256 - A) >> 8); with a straight source
// (src * (A + 1) + dst * (256 - A)) >> 8. A source pixel of alpha 0 leaves the destination
// untouched. Narrowing to 5 or 6 bits truncates. Destination fields of RGB565 and 5-5-5
// formats are widened for blending by their position (shifted, not repeated).
//
// The working colour of the generic path is a premultiplied 0xAARRGGBB value. The rows
// specialised for formats 9 and 10 (and those onto them) give exactly the generic path's
// bytes, four pixels at a time (for the rows onto 9, eight where the processor has AVX2
// and sixteen where it also has AVX-512).
#pragma once

#include <cstdint>

struct NvxBlitParams;

typedef void (*NvxRowFunction)(const uint8_t* source, uint8_t* destination, int32_t count, const NvxBlitParams* params);
// A pixel reader gives the value of the pixel at source: either its raw value (the value of
// the format's byte-order twin, as a native read gives it) or the working colour, as the
// writer it was chosen with expects.
typedef uint32_t (*NvxPixelReader)(const uint8_t* source, const NvxBlitParams* params);
typedef void (*NvxPixelWriter)(uint8_t* destination, uint32_t value, const NvxBlitParams* params);

// The parameters handed to row functions and pixel writers.
struct NvxBlitParams {
  int32_t sourceFormat;       // as its byte-order twin
  int32_t destinationFormat;  // as its byte-order twin
  int32_t sourceBytes;        // bytes per pixel
  int32_t destinationBytes;
  uint32_t colour;  // 0xFFFFFFFF: none (opaque white tints nothing)
  uint32_t premultipliedColour;
  NvxPixelReader reader;  // the generic path's
  NvxPixelWriter writer;
  int32_t row;   // destination row number, for ordered dithering
  int32_t copy;  // 1 replaces, 0 composites
};

// Fills the parameter record for a pair of formats (actual codes, not twins).
void NvxBlitParams_init(NvxBlitParams* params, int32_t sourceFormat, int32_t destinationFormat, int32_t copy,
                        uint32_t colour);

// The specialised copying converter of a pair (the same format, a 32-bit format and its
// twin, and the listed pairs), or null.
NvxRowFunction NvxRow_findConverter(int32_t sourceFormat, int32_t destinationFormat);
// The specialised compositor of a pair without colour, or null: 9, 10 and 31 over 9 and
// 10; 10 and 31 over 2 and 12; 9, 10, 3, 4, 13 and 31 over 26 (10 with ordered
// dithering); 14, 28 and 31 over 30.
NvxRowFunction NvxRow_findCompositor(int32_t sourceFormat, int32_t destinationFormat);
// The coverage fill of an alpha-only source onto 2, 12, 26 or 30 in an opaque colour
// (its black variant when no bit of the colour survives in the destination), or onto 9
// or 10 (which copies or composites as params->copy says, as the generic path does), or
// null.
NvxRowFunction NvxRow_findCoverageFill(int32_t destinationFormat, uint32_t colour);
// Where the processor has AVX2, the finders above give rows that take eight pixels at a
// time for 9 and 10 over 9 and coverage onto 9, with the same bytes as the four-pixel ones.
// Whether those rows are chosen now: AVX2 present and not turned off.
bool NvxRow_wideRowsAvailable(void);
// On by default; tests turn it off to check the four-pixel rows on any processor. Rows
// already chosen keep running as they were chosen.
void NvxRow_setWideRowsEnabled(bool enabled);
// Where the processor also has AVX-512 (with byte and word operations), the same rows
// take sixteen pixels at a time, again with the same bytes. Whether those are chosen now:
// wide rows chosen, AVX-512 present and these not turned off (tests turn them off to
// check the eight-pixel rows).
bool NvxRow_sixteenPixelRowsAvailable(void);
void NvxRow_setSixteenPixelRowsEnabled(bool enabled);
// RGB565 onto RGB565 tinted by the premultiplied colour and put over with its alpha.
void NvxRow_tintedCopy565(const uint8_t* source, uint8_t* destination, int32_t count, const NvxBlitParams* params);
// The generic converting row: each pixel read raw, converted between the two formats
// (NvxColor_convert) and stored.
void NvxRow_convert(const uint8_t* source, uint8_t* destination, int32_t count, const NvxBlitParams* params);
// The generic row: each pixel through params->reader and params->writer.
void NvxRow_generic(const uint8_t* source, uint8_t* destination, int32_t count, const NvxBlitParams* params);

// Readers and writers. The raw reader of a format gives its twin's value; the working
// reader converts to the working colour. The raw writer stores a value already in the
// destination's twin format; the working writer takes the working colour, tints it by the
// premultiplied params->colour when that is not 0xFFFFFFFF, and stores it (copy 1 in an
// opaque colour) or puts it over the destination pixel (copy 0, or a translucent colour).
NvxPixelReader NvxPixel_rawReader(int32_t format);
NvxPixelReader NvxPixel_workingReader(int32_t format);
NvxPixelWriter NvxPixel_rawWriter(int32_t format);
NvxPixelWriter NvxPixel_workingWriter(void);
// Takes a raw source value and stores it converted to the destination format.
NvxPixelWriter NvxPixel_convertWriter(void);
// The single-pixel compositor of 10 over 2, 10 over 12, 13 over 26 or 14 over 30 (taking
// raw source values), or null.
NvxPixelWriter NvxPixel_findCompositor(int32_t sourceFormat, int32_t destinationFormat);

// Hands a quantisation error to a pixel of a 32-bit premultiplied bitmap: nothing when all
// deltas are 0; else the pixel (alpha A) is divided out as c * 256 / (A + 1) (8 bits), each
// delta added with clamping to 0..255, and premultiplied again as c * (A + 1) >> 8, A kept.
// The pixel is a native word with alpha in bits 31-24; the deltas are those of its colour
// bytes at bits 23-16, 15-8 and 7-0 (red, green, blue for format 10; blue, green, red for
// format 4).
uint32_t NvxPixel_spreadError(uint32_t pixel, int32_t delta2, int32_t delta1, int32_t delta0);

// The format a bitmap context prepares an image's pixels in: a code above 31 gives the
// context's format; a format with alpha whose pixels use it gives 31 for 31 and 10 for any
// other; formats without alpha, and formats with alpha whose pixels are all opaque, give
// 12 below 12 and the context's format otherwise.
int32_t NvxPixelFormat_choose(int32_t format, const uint8_t* pixels, int32_t stride, int32_t width, int32_t height,
                              int32_t contextFormat);
