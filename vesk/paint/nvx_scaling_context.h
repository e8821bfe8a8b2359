// NvxScalingContext: a graphics context that draws into another one while mapping every
// coordinate: an own coordinate c lands at offset + c * numerator / denominator (signed
// integer division, toward zero). The content painter draws a page laid out at one width
// through it to show the page at another.
//
// Built in caller memory for the length of one paint and released at its end, which
// drops its reference to the inner context. Used by the thread that owns the inner
// context.
#pragma once

#include <cstdint>

#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"

struct NvxScalingContext {
  NvxGraphicsContext base;
  NvxGraphicsContext* inner;  // counted reference
  // The inner context's platform table with the font metrics and string width slots
  // forwarded to the inner context as owner: measuring is done at the layout's sizes.
  NvxPlatformOps ownPlatformOps;
  int32_t offsetX, offsetY;  // where own 0,0 falls in the inner context
  int32_t numerator, denominator;
  int32_t scalingMode;  // handed to image drawing: 4 reducing, 1 equal, 5 enlarging
  // The inner clip when the context was made: no clip set through this context reaches
  // beyond it.
  int32_t innerClipX, innerClipY, innerClipWidth, innerClipHeight;
};

// Builds a scaling context over `inner` (a reference is taken) whose clip covers the
// inner clip once mapped and whose size is the inner size mapped back. A numerator or
// denominator of 0 or less gives a context that draws nothing (empty clip and size).
void NvxScalingContext_init(NvxScalingContext* record, NvxGraphicsContext* inner, int32_t offsetX, int32_t offsetY,
                            int32_t numerator, int32_t denominator);

// Maps an own x (or y) to the inner context. Taken in 64 bits, so that an edge (a
// coordinate plus a size) may be passed as it is.
inline int32_t NvxScalingContext_mapX(const NvxScalingContext* s, int64_t x) {
  return int32_t(s->offsetX + x * s->numerator / s->denominator);
}
inline int32_t NvxScalingContext_mapY(const NvxScalingContext* s, int64_t y) {
  return int32_t(s->offsetY + y * s->numerator / s->denominator);
}
