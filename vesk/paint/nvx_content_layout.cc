/*
 * Paints the part of a page that meets the context's clip, in two passes: the top band at its own
 * size, then the remaining rows, scaled if the widths differ. Both passes use PaintRows, which
 * turns a range of view rows into runs of shown blocks for the content painter. The surface is
 * locked by refresh before anything is drawn, and each later way out unlocks it.
 */
#include "vesk/paint/nvx_content_layout.h"

#include <algorithm>

#include "runtime/graphics/context/nvx_graphics_context.h"
#include "vesk/page/vark_render_source.h"
#include "vesk/paint/nvx_content_painter.h"
#include "vesk/paint/nvx_scaling_context.h"

namespace {

bool IsBreak(uint32_t word) { return (word & NVX_AREA_BREAK) != 0; }
// The word 0x80000064 gives view y 100; bits 24 to 30 are dropped.
int32_t BreakPosition(uint32_t word) { return int32_t(word & NVX_AREA_POSITION_MASK); }

// Paints the view rows first..last: the shown blocks that reach them, one painter call per
// group of consecutive shown blocks (a folded block splits a group).
void PaintRows(NvxContentPainter* painter, int32_t x, int32_t y, int32_t first, int32_t last) {
  const NvxPaintParameters* p = painter->parameters;
  const uint32_t* words = p->areaWords;
  int32_t count = p->areaCount;
  VarkRenderSource* surface = painter->surface;

  // Finds the last shown block starting at or before the first row, as its content may reach down
  // into it. With blocks at 0, 50 and 120 and first = 60, start is 1. The early stop relies on
  // positions that ascend.
  int32_t start = -1;
  for (int32_t i = 0; i < count; i++) {
    if (!IsBreak(words[i])) continue;
    if (BreakPosition(words[i]) > first) break;
    start = i;
  }
  if (start < 0) return;

  int32_t i = start;
  bool open = true;  // a group begins at `start`
  while (i < count) {
    // The null outputs make this a mere test that the block can be had; if not, the group gathered
    // so far is still painted below.
    if (!surface->getBlock(surface, i, nullptr, nullptr, nullptr, nullptr)) break;
    if (IsBreak(words[i])) {
      if (BreakPosition(words[i]) > last) break;
      i++;
      continue;
    }
    // A folded block ends the group; the next shown block begins another.
    if (open && i > start) NvxContentPainter_paintAreas(painter, x, y, start, i - 1);
    open = false;
    while (i < count && !IsBreak(words[i])) {
      if (!surface->getBlock(surface, i, nullptr, nullptr, nullptr, nullptr)) return;
      i++;
    }
    if (i >= count) return;
    start = i;
    open = true;
  }
  if (open && i > start) NvxContentPainter_paintAreas(painter, x, y, start, i - 1);
}

bool HasRecords(VarkRenderSource* surface) {
  return surface->hasDocument && surface->hasDocument(surface) && surface->contentStart > 0 &&
         surface->nodesReceived > 0;
}

}  // namespace

bool NvxContentLayout_paint(NvxGraphicsContext* context, VarkRenderSource* surface,
                            const NvxPaintParameters* parameters, int32_t x, int32_t y, int32_t width) {
  if (!context || !surface || !parameters) return false;
  int32_t layoutWidth = surface->pageWidth;
  int32_t height = parameters->contentHeight;
  int32_t top = parameters->unscaledTop;
  // Rounds up, so a scaled page does not lose its last partial row: 100 rows without a top band
  // give 100 at equal widths and 201 at double width. The product is 64-bit because width times
  // rows can exceed an int. A layout width of 0 avoids the division, and the paint returns before
  // using the result.
  int32_t pageHeight = layoutWidth != 0 ? int32_t(top + (int64_t(width) * (height - top + 1) - 1) / layoutWidth)
                                        : context->clipY + context->clipHeight - y;

  // Locking comes before clearing, so a failed lock leaves the target untouched.
  if (!surface->refresh || !surface->refresh(surface)) return false;
  if (!parameters->overlay) {
    context->fillRect(context, context->clipX, context->clipY, context->clipWidth, context->clipHeight, 0xFFFFFFFFu);
  }
  auto unlock = [surface] {
    if (surface->finish) surface->finish(surface);
  };
  if (!HasRecords(surface) || layoutWidth == 0) {
    unlock();
    return true;
  }
  if (height == 0) {
    unlock();
    return false;
  }

  NvxGraphicsState saved;
  context->getState(context, &saved);
  context->clipTo(context, x, y, width, pageHeight);
  NvxScalingContext scaling;
  // Records that the scaling context was initialised, the only case in which it is released at the
  // end.
  bool scaled = false;
  if (context->clipWidth > 0 && context->clipHeight > 0) {
    NvxContentPainter painter{};
    painter.target = context;
    painter.surface = surface;
    painter.parameters = parameters;
    if (top > 0) {
      int32_t v = std::min(context->clipY - y, height - 1);
      // With the page at y 0, a band of 50 rows and a clip over rows 30 to 129, this paints rows
      // 30 to 49. A clip starting below the band gives v > end and skips it.
      int32_t end = std::min(v + context->clipHeight, top) - 1;
      if (v <= end) PaintRows(&painter, x, y, v, end);
      y += top;
    }
    NvxGraphicsContext* target = context;
    if (width != layoutWidth) {
      NvxScalingContext_init(&scaling, context, x, y, width, layoutWidth);
      scaled = true;
      target = &scaling.base;
      painter.target = target;
      painter.scaling = &scaling;
      painter.enlarged = layoutWidth < width;
      // The scaling context was given the page's place, so from here on drawing starts at its own
      // origin.
      x = 0;
      y = 0;
    }
    if (target->clipWidth > 0 && target->clipHeight > 0) {
      // Rows above top belong to the band, so first is raised to top. Passing y - top below makes
      // view row top land at y.
      int32_t first = std::min(std::max(target->clipY - (y - top), top), height - 1);
      int32_t last = std::min(first + target->clipHeight - 1, height - 1);
      PaintRows(&painter, x, y - top, first, last);
    }
  }
  context->setState(context, &saved);
  unlock();
  if (scaled) scaling.base.release(&scaling.base);
  return true;
}
