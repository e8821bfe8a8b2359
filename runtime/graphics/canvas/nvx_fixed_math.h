// 64-bit rectangles and rounded divisions behind the rectangle helpers and the canvas.
// Values are kept within +-2^48 so that a fixed coordinate times a 16.16 scale never
// overflows, however far an unbounded clip reaches. Internal to the canvas library.
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/graphics/canvas/nvx_rect.h"

namespace nvx_canvas {

using Rect64 = NvxFixedRect;

enum Rounding {
  kRoundHalfAway,  // to nearest, halves away from zero
  kRoundDown,      // toward minus infinity
  kRoundAway,      // away from zero
};

constexpr int64_t kLimit = int64_t(1) << 48;

inline int64_t Clamp(__int128 v) { return int64_t(std::clamp<__int128>(v, -kLimit, kLimit)); }
inline int32_t Narrow(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

inline int64_t Divide(__int128 n, __int128 d, Rounding rounding) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  __int128 q = n / d, r = n % d;
  __int128 away = n < 0 ? -1 : 1;
  switch (rounding) {
    case kRoundHalfAway:
      if (2 * (r < 0 ? -r : r) >= d) q += away;
      break;
    case kRoundDown:
      if (r < 0) q -= 1;
      break;
    case kRoundAway:
      if (r != 0) q += away;
      break;
  }
  return Clamp(q);
}

inline int64_t DivideAway(int64_t n, int64_t d) { return Divide(n, d, kRoundHalfAway); }

inline Rect64 FromRect(const NvxRect& r) { return {r.x, r.y, r.width, r.height}; }
inline NvxRect ToRect(const Rect64& r) { return {Narrow(r.x), Narrow(r.y), Narrow(r.width), Narrow(r.height)}; }

// Each edge times the 16.16 scale; left and top, right and bottom rounded as asked.
inline void ScaleEdges(Rect64* r, uint32_t scale, Rounding leftTop, Rounding rightBottom) {
  int64_t left = Divide(__int128(r->x) * scale, 0x10000, leftTop);
  int64_t top = Divide(__int128(r->y) * scale, 0x10000, leftTop);
  int64_t right = Divide((__int128(r->x) + r->width) * scale, 0x10000, rightBottom);
  int64_t bottom = Divide((__int128(r->y) + r->height) * scale, 0x10000, rightBottom);
  *r = {left, top, right - left, bottom - top};
}

// Each edge divided by the 16.16 scale, rounded half away from zero; a zero scale
// leaves the rectangle.
inline void DivideEdges(Rect64* r, uint32_t scale) {
  if (scale == 0) return;
  int64_t left = Divide(__int128(r->x) << 16, scale, kRoundHalfAway);
  int64_t top = Divide(__int128(r->y) << 16, scale, kRoundHalfAway);
  int64_t right = Divide((__int128(r->x) + r->width) << 16, scale, kRoundHalfAway);
  int64_t bottom = Divide((__int128(r->y) + r->height) << 16, scale, kRoundHalfAway);
  *r = {left, top, right - left, bottom - top};
}

}  // namespace nvx_canvas
