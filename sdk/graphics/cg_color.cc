/*
 * Creates, counts and compares colour spaces and colours. Both kinds of object start with one
 * reference, which belongs to the caller, and are deleted by the release that drops the last one.
 * A colour keeps no hold on the space it was made with, which is only checked for null.
 */
#include "sdk/graphics/cg_color.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>

#include "sdk/graphics/cg_internal.h"

namespace sdk {

struct CGColorSpace {
  std::atomic<int32_t> refCount{1};
};

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return new (std::nothrow) CGColorSpace; }

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space) space->refCount.fetch_add(1, std::memory_order_relaxed);
  return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  // fetch_sub answers the count before the subtraction, so 1 marks the last holder. The
  // acquire-release order makes other threads' earlier uses finish before the delete.
  if (space && space->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete space;
}

CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components) {
  if (!space || !components) return nullptr;
  auto* color = new (std::nothrow) CGColor;
  if (!color) return nullptr;
  for (int i = 0; i < 4; i++) {
    CGFloat c = components[i];
    // NaN is caught first because clamp compares, and would let it through.
    color->components[i] = std::isnan(c) ? 0 : std::clamp<CGFloat>(c, 0, 1);
  }
  return color;
}

CGColorRef CGColorRetain(CGColorRef color) {
  if (color) color->refCount.fetch_add(1, std::memory_order_relaxed);
  return color;
}

void CGColorRelease(CGColorRef color) {
  if (color && color->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete color;
}

const CGFloat* CGColorGetComponents(CGColorRef color) { return color ? color->components : nullptr; }

bool CGColorEqualToColor(CGColorRef a, CGColorRef b) {
  if (a == b) return true;
  if (!a || !b) return false;
  for (int i = 0; i < 4; i++)
    if (a->components[i] != b->components[i]) return false;
  return true;
}

}  // namespace sdk
