// The content painter: draws a run of content blocks of a laid-out Vark page (its box,
// text, form-control and image nodes) into a graphics context, with the text selection,
// caret and link or find-in-page highlights, reading everything it knows of the page
// from a page-view surface (a VarkRenderSource, vark_render_source.h).
//
// NvxContentLayout_paint (nvx_content_layout.h) makes one painter state per paint and
// calls NvxContentPainter_paintAreas for each group of shown blocks that reaches the
// clip; the state carries the selection and link rectangles from one group to the next.
#pragma once

#include <cstdint>

#include "vesk/page/vark_block_map.h"

struct NvxGraphicsContext;
struct NvxPaintParameters;
struct NvxScalingContext;
struct VarkRenderSource;

struct NvxContentPainter {
  // The context drawn into at layout coordinates: the paint's target, or the scaling
  // context over it when the page is shown at another width.
  NvxGraphicsContext* target;
  NvxScalingContext* scaling;  // null when painting at the layout width
  VarkRenderSource* surface;
  const NvxPaintParameters* parameters;
  bool enlarged;  // the layout width is smaller than the width painted at
  // A selection that ran to the end of the last selected text drawn, and that text's
  // rectangle: the gap to the next selected text is filled too.
  bool selectionOpen;
  VarkRect lastSelection;
  // The same for a link or highlight that continues into the next text.
  bool linkOpen;
  VarkRect lastLink;
};

// Paints the nodes of areas firstArea..lastArea of the parameters' area list (nothing
// when lastArea < firstArea), with the first area's top at view y `y` plus its break
// position and the layout's left edge at x. The target's clip is narrowed to the areas
// for the paint and restored afterwards.
void NvxContentPainter_paintAreas(NvxContentPainter* state, int32_t x, int32_t y, int32_t firstArea, int32_t lastArea);

// Where a node that starts at `p` ends, by its kind letter and the document's format
// version, or -1 when the kind has no known length or the bytes needed to tell run past
// `end`.
int32_t VarkRecord_findEnd(const uint8_t* p, const uint8_t* end, int32_t version);
