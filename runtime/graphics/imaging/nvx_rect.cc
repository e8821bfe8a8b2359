/*
 * Computes rectangle and 16.16 fixed-point results in 64 bits and narrows them at the end.
 * Rectangles are turned into left, top, right and bottom edges, the edges are combined or scaled,
 * and SetEdges converts them back to an origin and a size. The functions change the rectangle in
 * place, so values needed from the old one are read first.
 */
#include "runtime/graphics/imaging/nvx_rect.h"

namespace {

// Tests for zero only; a negative size does not count as empty.
inline bool IsEmpty(int32_t width, int32_t height) { return width == 0 || height == 0; }

inline int64_t Min(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max(int64_t a, int64_t b) { return a > b ? a : b; }

void SetEdges(NvxRect* rect, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  rect->x = int32_t(left);
  rect->y = int32_t(top);
  rect->width = int32_t(right - left);
  rect->height = int32_t(bottom - top);
}

// a / b rounded half away from zero; b > 0.
inline int64_t DivideRounded(int64_t a, int64_t b) { return a < 0 ? -((-a + b / 2) / b) : (a + b / 2) / b; }

// Stands in for a division by zero: only the sign of the dividend matters.
int32_t Saturated(int64_t sign) { return sign > 0 ? INT32_MAX : sign < 0 ? INT32_MIN : 0; }

// Floor of a / b for b > 0.
inline int64_t FloorDivide(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void NvxRect_unionWith(NvxRect* rect, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (IsEmpty(width, height)) return;
  if (IsEmpty(rect->width, rect->height)) {
    *rect = {x, y, width, height};
    return;
  }
  // For example, {0, 0, 2, 2} joined with {5, 1, 3, 4} has its right edge at 8 and its bottom at
  // 5, giving {0, 0, 8, 5}.
  SetEdges(rect, Min(rect->x, x), Min(rect->y, y), Max(int64_t(rect->x) + rect->width, int64_t(x) + width),
           Max(int64_t(rect->y) + rect->height, int64_t(y) + height));
}

void NvxRect_union(NvxRect* rect, const NvxRect* other) {
  NvxRect_unionWith(rect, other->x, other->y, other->width, other->height);
}

void NvxRect_intersectWith(NvxRect* rect, int32_t x, int32_t y, int32_t width, int32_t height) {
  const int64_t left = Max(rect->x, x), top = Max(rect->y, y);
  const int64_t right = Min(int64_t(rect->x) + rect->width, int64_t(x) + width);
  const int64_t bottom = Min(int64_t(rect->y) + rect->height, int64_t(y) + height);
  if (right <= left || bottom <= top) {
    // The origin still moves to the larger left and top when nothing overlaps; callers should look
    // at the size alone.
    rect->x = int32_t(left);
    rect->y = int32_t(top);
    rect->width = rect->height = 0;
    return;
  }
  SetEdges(rect, left, top, right, bottom);
}

void NvxRect_intersect(NvxRect* rect, const NvxRect* other) {
  NvxRect_intersectWith(rect, other->x, other->y, other->width, other->height);
}

void NvxRect_intersectAligned(NvxRect* rect, int32_t tileWidth, int32_t tileHeight, const NvxRect* other) {
  if (tileWidth <= 0 || tileHeight <= 0) {
    rect->width = rect->height = 0;
    return;
  }
  // The grid is anchored at the old origin, which the intersection overwrites.
  const int64_t originX = rect->x, originY = rect->y;
  NvxRect_intersect(rect, other);
  if (IsEmpty(rect->width, rect->height)) return;
  // With an origin of 10, tiles 4 wide and an overlap starting at 17, the offset 7 floors to one
  // tile and the left edge goes back to 14. The right edge stays, so the width grows by 3.
  const int64_t left = originX + FloorDivide(rect->x - originX, tileWidth) * tileWidth;
  const int64_t top = originY + FloorDivide(rect->y - originY, tileHeight) * tileHeight;
  SetEdges(rect, left, top, int64_t(rect->x) + rect->width, int64_t(rect->y) + rect->height);
}

bool NvxBox_intersects(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t left2, int32_t top2,
                       int32_t right2, int32_t bottom2) {
  // The comparisons are strict, so boxes that merely share an edge do not overlap.
  return left < right2 && left2 < right && top < bottom2 && top2 < bottom;
}

bool NvxRect_intersects(const NvxRect* a, const NvxRect* b) {
  return int64_t(a->x) < int64_t(b->x) + b->width && int64_t(b->x) < int64_t(a->x) + a->width &&
         int64_t(a->y) < int64_t(b->y) + b->height && int64_t(b->y) < int64_t(a->y) + a->height;
}

bool NvxRect_containsPoint(const NvxRect* rect, int32_t x, int32_t y) {
  // Needed because the edges are inclusive: an empty rectangle would otherwise contain its own
  // corner.
  if (IsEmpty(rect->width, rect->height)) return false;
  return x >= rect->x && int64_t(x) <= int64_t(rect->x) + rect->width && y >= rect->y &&
         int64_t(y) <= int64_t(rect->y) + rect->height;
}

uint32_t NvxFixed_div(uint32_t a, uint32_t b) {
  if (b == 0) return UINT32_MAX;
  return uint32_t((uint64_t(a) << 16) / b);
}

int32_t NvxFixed_divSigned(int32_t a, int32_t b) {
  if (b == 0) return Saturated(a);
  // The shift is done unsigned because shifting a negative value left is undefined before C++20.
  return int32_t(int64_t(uint64_t(int64_t(a)) << 16) / b);
}

int32_t NvxFixed_divRound(int32_t a, int32_t b) {
  if (b == 0) return Saturated(a);
  const int64_t n = int64_t(uint64_t(int64_t(a)) << 16);
  // DivideRounded needs a positive divisor, so both signs are flipped for a negative one. The
  // divisor is widened before it is negated, as INT32_MIN has no positive 32-bit counterpart.
  return int32_t(b < 0 ? DivideRounded(-n, -int64_t(b)) : DivideRounded(n, b));
}

int32_t NvxFixed_mul(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 16); }

uint32_t NvxFixed_mulUnsigned(uint32_t a, uint32_t b) { return uint32_t((uint64_t(a) * b) >> 16); }

int32_t NvxFixed_mulRound(int32_t a, int32_t b) { return int32_t(DivideRounded(int64_t(a) * b, 0x10000)); }

// The smallest non-zero product already gives 1 or -1: for 1 times 1, (1 + 0xFFFF) >> 16 is 1,
// where rounding to nearest gives 0.
int32_t NvxFixed_mulAway(int32_t a, int32_t b) {
  const int64_t p = int64_t(a) * b;
  return int32_t(p < 0 ? -((-p + 0xFFFF) >> 16) : (p + 0xFFFF) >> 16);
}

// Scaling edges instead of sizes keeps neighbours joined. At 1.5 (0x18000), x 1 and width 1 become
// edges 2 and 3, so the width stays 1. The far edges can need 33 bits and therefore skip the
// 32-bit multiply.
void NvxRect_scaleRound(NvxRect* rect, int32_t scale) {
  const int64_t right = int64_t(rect->x) + rect->width, bottom = int64_t(rect->y) + rect->height;
  SetEdges(rect, NvxFixed_mulRound(rect->x, scale), NvxFixed_mulRound(rect->y, scale),
           DivideRounded(right * scale, 0x10000), DivideRounded(bottom * scale, 0x10000));
}

void NvxRect_divideRound(NvxRect* rect, int32_t scale) {
  const int64_t right = int64_t(rect->x) + rect->width, bottom = int64_t(rect->y) + rect->height;
  if (scale == 0) {
    // Each edge saturates by its own sign, so a rectangle from 0 to a positive edge becomes as
    // wide as 32 bits allow, and one with both edges positive gets width 0.
    SetEdges(rect, Saturated(rect->x), Saturated(rect->y), Saturated(right), Saturated(bottom));
    return;
  }
  auto divide = [scale](int64_t edge) {
    const int64_t n = edge * 0x10000;
    return scale < 0 ? DivideRounded(-n, -int64_t(scale)) : DivideRounded(n, scale);
  };
  SetEdges(rect, divide(rect->x), divide(rect->y), divide(right), divide(bottom));
}

// At 0.5 (0x8000), x 1 and width 2 have exact edges 0.5 and 1.5, which become 0 and 2.
void NvxRect_scaleCover(NvxRect* rect, int32_t scale) {
  const int64_t right = int64_t(rect->x) + rect->width, bottom = int64_t(rect->y) + rect->height;
  auto away = [scale](int64_t edge) {
    const int64_t p = edge * scale;
    return p < 0 ? -((-p + 0xFFFF) >> 16) : (p + 0xFFFF) >> 16;
  };
  SetEdges(rect, (int64_t(rect->x) * scale) >> 16, (int64_t(rect->y) * scale) >> 16, away(right), away(bottom));
}
