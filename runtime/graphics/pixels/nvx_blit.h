// Blitters: solid and translucent fills, converting copies and composites, palette
// expansion and scaled drawing between pixel areas of any two pixel formats. The bitmap
// drawing context draws through these; they choose the row functions of nvx_row.h.
//
// A pixel area is a pointer to its first pixel, a stride in bytes (negative when rows go
// upward in memory), a pixel format, a width and a height. Callers clip: every pixel of
// the areas handed in must lie inside their buffers. Widths or heights of 0 or less draw
// nothing. When both strides are exactly width times bytes per pixel with the same sign,
// an area is processed as one row of width * height pixels.
//
// copy: 1 replaces destination pixels with converted source pixels, 0 composites the
// source over them (a source format without alpha is copied). colour: a tint
// 0xAARRGGBB, where 0xFFFFFFFF (opaque white) means none.
//
// Thread-safe: nothing here keeps state between calls.
#pragma once

#include <cstdint>

#include "runtime/graphics/pixels/nvx_row.h"

constexpr uint32_t NVX_BLIT_NO_COLOUR = 0xFFFFFFFFu;

// Scaling modes of image drawing that reach the scaler: 1 and 3 nearest neighbour, any
// other bilinear.
enum NvxScalingMode : int32_t {
  NVX_SCALE_REPEAT = 0,  // drawing repeats the source instead (never reaches the scaler)
  NVX_SCALE_NEAREST = 1,
  NVX_SCALE_BILINEAR = 2,
  NVX_SCALE_NEAREST_EQUAL = 3,
  NVX_SCALE_BILINEAR_REDUCE = 4,
  NVX_SCALE_BILINEAR_ENLARGE = 5,
  NVX_SCALE_PART = 6,  // an unscaled part (never reaches the scaler)
};

// Every pixel gets the colour converted to the format.
void NvxBlit_fillSolid(uint8_t* pixels, int32_t stride, int32_t format, int32_t width, int32_t height, uint32_t colour);

// Composites a translucent colour of alpha a over the area: alpha 0 does nothing, 255 is
// the solid fill. RGB565 (26) and XRGB (2) destinations mix with weights a + 1 and 256 - a;
// every other format is read as a colour, mixed with weights a + 1 and 254 - a, and
// written back opaque.
void NvxBlit_fillBlend(uint8_t* pixels, int32_t stride, int32_t format, int32_t width, int32_t height, uint32_t colour);

// Converts or composites a same-size area row by row with one row function; returns the
// number of rows processed.
int32_t NvxBlit_copy(const uint8_t* source, int32_t sourceStride, int32_t sourceFormat, uint8_t* destination,
                     int32_t destinationStride, int32_t destinationFormat, int32_t width, int32_t height, int32_t copy,
                     uint32_t colour);

// Draws an indexed bitmap. indexRow points at the first index row; firstColumn selects
// the byte (firstColumn * indexBits / 8) and the pixel within it where each row starts.
// Indices are read most significant bits first; index widths other than 1, 2, 4 and 8
// draw nothing. An index at or beyond paletteCount draws nothing for that pixel.
void NvxBlit_palette(const uint8_t* indexRow, int32_t firstColumn, int32_t indexStride, int32_t indexBits,
                     const uint8_t* palette, int32_t paletteCount, int32_t paletteFormat, uint8_t* destination,
                     int32_t destinationStride, int32_t destinationFormat, int32_t width, int32_t height, int32_t copy,
                     uint32_t colour);

// Draws the clip rectangle (clipX, clipY, clipWidth, clipHeight, relative to the origin of
// the source scaled to destinationWidth x destinationHeight) of the scaled source.
// destination points at the pixel where the clip rectangle's top left lands. The clip is
// first cut to the scaled destination; an empty source or destination draws nothing.
void NvxBlit_scaled(const uint8_t* source, int32_t sourceStride, int32_t sourceFormat, int32_t sourceWidth,
                    int32_t sourceHeight, uint8_t* destination, int32_t destinationStride, int32_t destinationFormat,
                    int32_t destinationWidth, int32_t destinationHeight, int32_t clipX, int32_t clipY,
                    int32_t clipWidth, int32_t clipHeight, int32_t copy, uint32_t colour, int32_t mode);

// The row function for a pair of formats, copy flag and colour; fills params (reader and
// writer too when the generic path is chosen). Null only for a code above 31.
NvxRowFunction NvxBlit_selectRowFunction(int32_t sourceFormat, int32_t destinationFormat, int32_t copy, uint32_t colour,
                                         NvxBlitParams* params);
// The pixel writer for the pair, with the reader whose values it takes in params->reader.
// Null only for a code above 31.
NvxPixelWriter NvxBlit_selectPixelWriter(int32_t sourceFormat, int32_t destinationFormat, int32_t copy, uint32_t colour,
                                         NvxBlitParams* params);
