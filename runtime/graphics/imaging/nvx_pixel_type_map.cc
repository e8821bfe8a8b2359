/*
 * Looks pixel types up in one small constant table, by type or by format, so both directions of
 * the mapping come from the same rows and cannot disagree.
 */
#include "runtime/graphics/imaging/nvx_pixel_type_map.h"

#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

struct TypeInfo {
  int32_t type, bitsPerPixel, format;
};

// A format of -1 marks a type without one. Formats must not repeat, or the reverse lookup would
// stop at the first row and lose the round trip.
constexpr TypeInfo kTypes[] = {
    {NVX_PIXEL_TYPE_INDEXED, 0, -1},
    {NVX_PIXEL_TYPE_8_ALPHA, 8, -1},
    {NVX_PIXEL_TYPE_8, 8, -1},
    {NVX_PIXEL_TYPE_ARGB4444, 16, NVX_PIXEL_ARGB4444},
    {NVX_PIXEL_TYPE_XRGB4444, 16, NVX_PIXEL_XRGB4444},
    {NVX_PIXEL_TYPE_RGB565, 16, NVX_PIXEL_RGB565_LE},
    {NVX_PIXEL_TYPE_24_ALPHA, 24, -1},
    {NVX_PIXEL_TYPE_ARGB6666, 24, NVX_PIXEL_ARGB6666},
    {NVX_PIXEL_TYPE_XRGB6666, 24, NVX_PIXEL_XRGB6666},
    {NVX_PIXEL_TYPE_RGB, 24, NVX_PIXEL_RGB},
    {NVX_PIXEL_TYPE_ARGB, 32, NVX_PIXEL_BGRA},
    {NVX_PIXEL_TYPE_XRGB, 32, NVX_PIXEL_BGRX},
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
  // An indexed type also gives 0 here, the same as an unknown code.
  const TypeInfo* t = Find(type);
  return t ? t->bitsPerPixel : 0;
}

int32_t NvxBitmapType_forFormat(int32_t format) {
  for (const TypeInfo& t : kTypes) {
    // Without the sign test, asking for format -1 would match the indexed row.
    if (t.format >= 0 && t.format == format) return t.type;
  }
  return -1;
}
