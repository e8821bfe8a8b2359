/*
 * Implements 16.16 arithmetic and integer rectangle operations on top of the 64-bit helpers. Sums
 * and products are formed in 64 bits or more, and results that may leave the 32-bit range are
 * mostly clamped to it on the way back. Rectangles are worked on as edges, and sizes are derived
 * again at the end. The functions share no state and change just the rectangle passed to them.
 */
#include "runtime/graphics/canvas/nvx_rect.h"

#include <algorithm>

#include "runtime/graphics/canvas/nvx_fixed_math.h"

using nvx_canvas::DivideAway;
using nvx_canvas::Narrow;

uint32_t NvxFixed_div(uint32_t a, uint32_t b) {
  // Tested before the zero divisor, so 0 over 0 counts as 1.0.
  if (a == b) return NVX_FIXED_ONE;
  if (b == 0) return 0xFFFFFFFFu;
  return uint32_t((uint64_t(a) << 16) / b);
}

// Saturates when the quotient does not fit: 40000 over 1 would be 40000 << 16, so the result is
// INT32_MAX.
int32_t NvxFixed_divRound(int32_t a, int32_t b) { return b ? Narrow(DivideAway(int64_t(a) << 16, b)) : 0; }

uint32_t NvxFixed_mulUnsigned(uint32_t a, uint32_t b) { return uint32_t((uint64_t(a) * b) >> 16); }

int32_t NvxFixed_mulRound(int32_t a, int32_t b) { return Narrow(DivideAway(int64_t(a) * b, NVX_FIXED_ONE)); }

int32_t NvxFixed_divSigned(int32_t a, int32_t b) { return b ? Narrow((int64_t(a) * NVX_FIXED_ONE) / b) : 0; }

// The shift rounds down: -3 times 0x8000 gives -2, and 3 times 0x8000 gives 1.
int32_t NvxFixed_mul(int32_t a, int32_t b) { return Narrow((int64_t(a) * b) >> 16); }

// A remainder of any size moves the result outward: 1 times 0x4000 is a quarter and gives 1, and
// -1 gives -1.
int32_t NvxFixed_mulAway(int32_t a, int32_t b) {
  return Narrow(nvx_canvas::Divide(int64_t(a) * b, NVX_FIXED_ONE, nvx_canvas::kRoundAway));
}

void NvxRect_unionWith(NvxRect* rect, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Checked before the rectangle's own emptiness, so joining two empty rectangles leaves the first
  // untouched, position included.
  if (width == 0 || height == 0) return;
  if (rect->width == 0 || rect->height == 0) {
    *rect = {x, y, width, height};
    return;
  }
  int64_t left = std::min(rect->x, x), top = std::min(rect->y, y);
  int64_t right = std::max(int64_t(rect->x) + rect->width, int64_t(x) + width);
  int64_t bottom = std::max(int64_t(rect->y) + rect->height, int64_t(y) + height);
  *rect = {int32_t(left), int32_t(top), Narrow(right - left), Narrow(bottom - top)};
}

void NvxRect_union(NvxRect* rect, const NvxRect* other) {
  NvxRect_unionWith(rect, other->x, other->y, other->width, other->height);
}

bool NvxBox_intersects(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t left2, int32_t top2,
                       int32_t right2, int32_t bottom2) {
  // Strict comparisons: boxes that merely share an edge do not overlap.
  return left < right2 && left2 < right && top < bottom2 && top2 < bottom;
}

bool NvxRect_intersects(const NvxRect* a, const NvxRect* b) {
  return int64_t(a->x) < int64_t(b->x) + b->width && int64_t(b->x) < int64_t(a->x) + a->width &&
         int64_t(a->y) < int64_t(b->y) + b->height && int64_t(b->y) < int64_t(a->y) + a->height;
}

bool NvxRect_containsPoint(const NvxRect* rect, int32_t x, int32_t y) {
  // Needed because the edges below are inclusive: without it an empty rectangle would contain its
  // own corner.
  if (rect->width == 0 || rect->height == 0) return false;
  return x >= rect->x && int64_t(x) <= int64_t(rect->x) + rect->width && y >= rect->y &&
         int64_t(y) <= int64_t(rect->y) + rect->height;
}

void NvxRect_intersect(NvxRect* rect, const NvxRect* other) {
  NvxRect_intersectWith(rect, other->x, other->y, other->width, other->height);
}

void NvxRect_intersectWith(NvxRect* rect, int32_t x, int32_t y, int32_t width, int32_t height) {
  int64_t left = std::max(rect->x, x), top = std::max(rect->y, y);
  int64_t right = std::min(int64_t(rect->x) + rect->width, int64_t(x) + width);
  int64_t bottom = std::min(int64_t(rect->y) + rect->height, int64_t(y) + height);
  rect->x = int32_t(left);
  rect->y = int32_t(top);
  // Without an overlap x and y have still moved to the larger left and top, so callers must judge
  // emptiness by the size.
  const bool overlap = right > left && bottom > top;
  rect->width = overlap ? Narrow(right - left) : 0;
  rect->height = overlap ? Narrow(bottom - top) : 0;
}

void NvxRect_intersectAligned(NvxRect* rect, int32_t tileWidth, int32_t tileHeight, const NvxRect* other) {
  if (tileWidth <= 0 || tileHeight <= 0) {
    rect->width = rect->height = 0;
    return;
  }
  // The grid origin has to be kept before the intersection overwrites x and y. The offsets cannot
  // be negative, since intersecting never moves the left or top edge back.
  int64_t originX = rect->x, originY = rect->y;
  NvxRect_intersectWith(rect, other->x, other->y, other->width, other->height);
  if (rect->width == 0 || rect->height == 0) return;
  int64_t dx = (rect->x - originX) % tileWidth, dy = (rect->y - originY) % tileHeight;
  rect->x = int32_t(rect->x - dx);
  rect->y = int32_t(rect->y - dy);
  // Growing by the same amount keeps the right and bottom edges where the overlap put them.
  rect->width = Narrow(rect->width + dx);
  rect->height = Narrow(rect->height + dy);
}

// Scaling edges and not sizes keeps neighbours joined: at 1.5x, pixels 0 and 1 have edges 0, 2 and
// 3, so their widths become 2 and 1 with no gap.
void NvxRect_scaleRound(NvxRect* rect, uint32_t scale) {
  nvx_canvas::Rect64 r = nvx_canvas::FromRect(*rect);
  nvx_canvas::ScaleEdges(&r, scale, nvx_canvas::kRoundHalfAway, nvx_canvas::kRoundHalfAway);
  *rect = nvx_canvas::ToRect(r);
}

void NvxRect_divideRound(NvxRect* rect, uint32_t scale) {
  nvx_canvas::Rect64 r = nvx_canvas::FromRect(*rect);
  // A zero scale leaves the rectangle as it was.
  nvx_canvas::DivideEdges(&r, scale);
  *rect = nvx_canvas::ToRect(r);
}

void NvxRect_scaleCover(NvxRect* rect, uint32_t scale) {
  nvx_canvas::Rect64 r = nvx_canvas::FromRect(*rect);
  // At 1.5x a left edge of 1 falls from 1.5 to 1, and a right edge of 3 rises from 4.5 to 5, so
  // the partly touched pixels at both ends are kept.
  nvx_canvas::ScaleEdges(&r, scale, nvx_canvas::kRoundDown, nvx_canvas::kRoundAway);
  *rect = nvx_canvas::ToRect(r);
}
