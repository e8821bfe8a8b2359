// How the pixel types of bitmap descriptions map to the pixel formats their pixels are
// read as, both ways.
#pragma once

#include <cstdint>

#include "runtime/graphics/image/nvx_bitmap_description.h"

// The pixel format a description of the type is read as (NvxPixelFormat), or -1 for
// types that have none (indexed, 8-bit and 17).
int32_t NvxBitmapType_format(int32_t type);
// Bits per pixel of the type; 0 for a code that is not a type.
int32_t NvxBitmapType_bitsPerPixel(int32_t type);
// The type whose pixels are read as the format: the inverse of NvxBitmapType_format, or
// -1 when no type reads as it.
int32_t NvxBitmapType_forFormat(int32_t format);
