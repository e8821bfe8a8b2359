// Rectangles and 16.16 fixed-point arithmetic shared by the canvas, the fonts and the page
// model. Every computation goes through 64-bit intermediates, so edges and products of
// 32-bit values never overflow on the way; results are cut back to 32 bits.
#pragma once

#include <cstdint>

struct NvxRect {
  int32_t x, y, width, height;
};

// The smallest rectangle holding both; an empty rectangle (width or height 0) takes the
// other, and an empty other changes nothing.
void NvxRect_unionWith(NvxRect* rect, int32_t x, int32_t y, int32_t width, int32_t height);
void NvxRect_union(NvxRect* rect, const NvxRect* other);
// The overlap; width and height become 0 when nothing overlaps.
void NvxRect_intersectWith(NvxRect* rect, int32_t x, int32_t y, int32_t width, int32_t height);
void NvxRect_intersect(NvxRect* rect, const NvxRect* other);
// The overlap with its left and top edges moved back onto the tile grid anchored at the
// rectangle's origin before the intersection (width and height grow by what the edges
// moved), so that it covers whole tiles from its start. A tile width or height of 0
// empties the rectangle.
void NvxRect_intersectAligned(NvxRect* rect, int32_t tileWidth, int32_t tileHeight, const NvxRect* other);

// Whether two edge boxes (right and bottom exclusive) overlap.
bool NvxBox_intersects(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t left2, int32_t top2,
                       int32_t right2, int32_t bottom2);
bool NvxRect_intersects(const NvxRect* a, const NvxRect* b);
// Inclusive edges; an empty rectangle contains nothing.
bool NvxRect_containsPoint(const NvxRect* rect, int32_t x, int32_t y);

// (a << 16) / b, unsigned; exactly 0x10000 when a equals b. A zero divisor saturates:
// 0xFFFFFFFF, or for the signed forms the largest value of the dividend's sign (0 for 0).
uint32_t NvxFixed_div(uint32_t a, uint32_t b);
// Signed, truncating toward zero.
int32_t NvxFixed_divSigned(int32_t a, int32_t b);
// Signed, rounded half away from zero.
int32_t NvxFixed_divRound(int32_t a, int32_t b);
// (a * b) >> 16, signed: the floor.
int32_t NvxFixed_mul(int32_t a, int32_t b);
uint32_t NvxFixed_mulUnsigned(uint32_t a, uint32_t b);
// Rounded half away from zero.
int32_t NvxFixed_mulRound(int32_t a, int32_t b);
// Rounded away from zero.
int32_t NvxFixed_mulAway(int32_t a, int32_t b);

// Each edge (left, top, right = x + width, bottom = y + height) multiplied or divided by
// the 16.16 scale, rounded half away from zero; width and height are the differences of
// the new edges.
void NvxRect_scaleRound(NvxRect* rect, int32_t scale);
void NvxRect_divideRound(NvxRect* rect, int32_t scale);
// Left and top multiplied with the floor, right and bottom rounded away from zero: the
// result covers every pixel the exact rectangle touches.
void NvxRect_scaleCover(NvxRect* rect, int32_t scale);
