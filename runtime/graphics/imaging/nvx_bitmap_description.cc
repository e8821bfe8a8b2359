/*
 * Looks up the depth and pixel format of a bitmap type, and the type for a format, in one constant
 * table.
 */
#include "runtime/graphics/imaging/nvx_bitmap_description.h"

#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

struct TypeInfo {
  int32_t type, bitsPerPixel, format;
};

// A format of -1 marks a type without a pixel format. Formats of 0 or more must be unique here,
// since the reverse lookup returns the first match.
constexpr TypeInfo kTypes[] = {
    {NVX_BITMAP_INDEXED, 0, -1},
    {NVX_BITMAP_ALPHA8, 8, -1},
    {NVX_BITMAP_GREY8, 8, -1},
    {NVX_BITMAP_ARGB4444, 16, NVX_PIXEL_ARGB4444},
    {NVX_BITMAP_RGB444, 16, NVX_PIXEL_XRGB4444},
    {NVX_BITMAP_RGB565, 16, NVX_PIXEL_RGB565_LE},
    {NVX_BITMAP_ARGB24, 24, -1},
    {NVX_BITMAP_ARGB6666, 24, NVX_PIXEL_ARGB6666},
    {NVX_BITMAP_RGB666, 24, NVX_PIXEL_XRGB6666},
    {NVX_BITMAP_RGB888, 24, NVX_PIXEL_RGB},
    {NVX_BITMAP_ARGB8888, 32, NVX_PIXEL_BGRA},
    {NVX_BITMAP_XRGB8888, 32, NVX_PIXEL_BGRX},
};

const TypeInfo* Find(int32_t type) {
  for (const TypeInfo& t : kTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

}  // namespace

int32_t NvxBitmapType_format(int32_t type) {
  const TypeInfo* t = Find(type);
  return t ? t->format : -1;
}

int32_t NvxBitmapType_bitsPerPixel(int32_t type) {
  const TypeInfo* t = Find(type);
  return t ? t->bitsPerPixel : 0;
}

int32_t NvxBitmapType_forFormat(int32_t format) {
  for (const TypeInfo& t : kTypes) {
    // Without the first test, a format of -1 would match the indexed row and return its type 0
    // instead of -1.
    if (t.format >= 0 && t.format == format) return t.type;
  }
  return -1;
}
