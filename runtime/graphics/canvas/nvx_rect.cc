#include "runtime/graphics/canvas/nvx_rect.h"

#include <algorithm>

#include "runtime/graphics/canvas/nvx_fixed_math.h"

using nvx_canvas::DivideAway;
using nvx_canvas::Narrow;

uint32_t NvxFixed_div(uint32_t a, uint32_t b) {
  if (a == b) return NVX_FIXED_ONE;
  if (b == 0) return 0xFFFFFFFFu;
  return uint32_t((uint64_t(a) << 16) / b);
}

int32_t NvxFixed_divRound(int32_t a, int32_t b) { return b ? Narrow(DivideAway(int64_t(a) << 16, b)) : 0; }

uint32_t NvxFixed_mulUnsigned(uint32_t a, uint32_t b) { return uint32_t((uint64_t(a) * b) >> 16); }

int32_t NvxFixed_mulRound(int32_t a, int32_t b) { return Narrow(DivideAway(int64_t(a) * b, NVX_FIXED_ONE)); }

void NvxRect_intersectWith(NvxRect* rect, int32_t x, int32_t y, int32_t width, int32_t height) {
  int64_t left = std::max(rect->x, x), top = std::max(rect->y, y);
  int64_t right = std::min(int64_t(rect->x) + rect->width, int64_t(x) + width);
  int64_t bottom = std::min(int64_t(rect->y) + rect->height, int64_t(y) + height);
  rect->x = int32_t(left);
  rect->y = int32_t(top);
  rect->width = right > left ? Narrow(right - left) : 0;
  rect->height = bottom > top ? Narrow(bottom - top) : 0;
}

void NvxRect_intersectAligned(NvxRect* rect, int32_t tileWidth, int32_t tileHeight, const NvxRect* other) {
  if (tileWidth <= 0 || tileHeight <= 0) {
    rect->width = rect->height = 0;
    return;
  }
  int64_t originX = rect->x, originY = rect->y;
  NvxRect_intersectWith(rect, other->x, other->y, other->width, other->height);
  if (rect->width == 0 || rect->height == 0) return;
  int64_t dx = (rect->x - originX) % tileWidth, dy = (rect->y - originY) % tileHeight;
  rect->x = int32_t(rect->x - dx);
  rect->y = int32_t(rect->y - dy);
  rect->width = Narrow(rect->width + dx);
  rect->height = Narrow(rect->height + dy);
}

void NvxRect_scaleRound(NvxRect* rect, uint32_t scale) {
  nvx_canvas::Rect64 r = nvx_canvas::FromRect(*rect);
  nvx_canvas::ScaleEdges(&r, scale, nvx_canvas::kRoundHalfAway, nvx_canvas::kRoundHalfAway);
  *rect = nvx_canvas::ToRect(r);
}

void NvxRect_divideRound(NvxRect* rect, uint32_t scale) {
  nvx_canvas::Rect64 r = nvx_canvas::FromRect(*rect);
  nvx_canvas::DivideEdges(&r, scale);
  *rect = nvx_canvas::ToRect(r);
}

void NvxRect_scaleCover(NvxRect* rect, uint32_t scale) {
  nvx_canvas::Rect64 r = nvx_canvas::FromRect(*rect);
  nvx_canvas::ScaleEdges(&r, scale, nvx_canvas::kRoundDown, nvx_canvas::kRoundAway);
  *rect = nvx_canvas::ToRect(r);
}
