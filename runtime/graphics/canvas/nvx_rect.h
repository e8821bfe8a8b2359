// Integer rectangles and 16.16 fixed-point arithmetic shared by the canvases, the fonts
// and the text layout. Intermediates are 64-bit; pure functions, any thread.
#pragma once

#include <cstdint>

// (x, y, width, height) in pixels; a canvas's fixed rectangles hold the same values
// times 256.
struct NvxRect {
  int32_t x, y, width, height;
};

// A fixed rectangle of any reach (a canvas's clips, which start unbounded).
struct NvxFixedRect {
  int64_t x, y, width, height;
};

constexpr int32_t NVX_FIXED_ONE = 0x10000;

// (a << 16) / b unsigned; exactly 0x10000 when a equals b; 0xFFFFFFFF for b = 0.
uint32_t NvxFixed_div(uint32_t a, uint32_t b);
// (a << 16) / b signed, rounded half away from zero; 0 for b = 0.
int32_t NvxFixed_divRound(int32_t a, int32_t b);
// (a * b) >> 16, unsigned.
uint32_t NvxFixed_mulUnsigned(uint32_t a, uint32_t b);
// (a * b) / 65536 signed, rounded half away from zero.
int32_t NvxFixed_mulRound(int32_t a, int32_t b);

// (a << 16) / b signed, truncating toward zero; 0 for b = 0.
int32_t NvxFixed_divSigned(int32_t a, int32_t b);
// (a * b) >> 16 signed: the floor.
int32_t NvxFixed_mul(int32_t a, int32_t b);
// (a * b) / 65536 signed, rounded away from zero.
int32_t NvxFixed_mulAway(int32_t a, int32_t b);

// The smallest rectangle holding both; an empty rectangle (width or height 0) takes the
// other, and an empty other changes nothing.
void NvxRect_unionWith(NvxRect* rect, int32_t x, int32_t y, int32_t width, int32_t height);
void NvxRect_union(NvxRect* rect, const NvxRect* other);
// Whether two edge boxes (right and bottom exclusive) overlap.
bool NvxBox_intersects(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t left2, int32_t top2,
                       int32_t right2, int32_t bottom2);
bool NvxRect_intersects(const NvxRect* a, const NvxRect* b);
// Inclusive edges; an empty rectangle contains nothing.
bool NvxRect_containsPoint(const NvxRect* rect, int32_t x, int32_t y);
void NvxRect_intersect(NvxRect* rect, const NvxRect* other);
// The overlap; width and height become 0 when nothing overlaps.
void NvxRect_intersectWith(NvxRect* rect, int32_t x, int32_t y, int32_t width, int32_t height);
// The overlap with `other`, whose left and top edges then move back to the grid of
// tiles anchored at the rectangle's origin (the size grows by what they moved); a tile
// width or height of 0 empties it.
void NvxRect_intersectAligned(NvxRect* rect, int32_t tileWidth, int32_t tileHeight, const NvxRect* other);
// Each edge (left, top, right = x + width, bottom = y + height) multiplied, or divided,
// by the 16.16 scale, rounded half away from zero; the size is the difference of the new
// edges.
void NvxRect_scaleRound(NvxRect* rect, uint32_t scale);
void NvxRect_divideRound(NvxRect* rect, uint32_t scale);
// Left and top multiplied rounding down, right and bottom rounding away from zero: the
// result covers the exact image.
void NvxRect_scaleCover(NvxRect* rect, uint32_t scale);
