// NvxRegion: a set of pixels made of rectangles, kept as horizontal bands of sorted x
// spans, so that union, subtraction and intersection work band by band. The tile renderer
// keeps the parts of a page already painted, still to paint and visible as regions and
// walks them rectangle by rectangle.
//
// values holds the bands top to bottom, each as
//   top       the band's first row; it reaches down to the next band's top (exclusive)
//   n         the number of spans
//   n pairs   start, end: x spans [start, end), sorted, neither touching nor overlapping
// The last band of a non-empty region has n = 0; its top is the region's bottom edge
// (exclusive). A band with n = 0 inside the region is a gap. The empty region has count 0.
// Every operation leaves the canonical form: no leading empty band, and no two neighbouring
// bands with the same spans. The rectangle x 10-29, y 5-14 is 5, 1, 10, 30, 15, 0.
//
// An operation that runs out of memory answers false and leaves the region as it was.
// One thread at a time per region.
#pragma once

#include <cstdint>

struct NvxGraphicsContext;

struct NvxRegion {
  int32_t* values;
  int32_t count;     // values in use
  int32_t capacity;  // values allocated: 64 at creation, grown to the larger of double and the need
};

// An empty region; null when memory runs out.
NvxRegion* NvxRegion_create(void);
// Frees the values and the record. Null is allowed.
void NvxRegion_destroy(NvxRegion* region);

// destination becomes equal to source.
bool NvxRegion_copy(NvxRegion* destination, const NvxRegion* source);
// destination becomes the union of both.
bool NvxRegion_union(NvxRegion* destination, const NvxRegion* source);
// Union with the rectangle; a width or height below 1 changes nothing (and answers true).
bool NvxRegion_addRect(NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height);
// The same with edges, right and bottom exclusive.
bool NvxRegion_addBox(NvxRegion* region, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Takes the rectangle out of the region.
bool NvxRegion_subtractRect(NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height);
// Cuts the region to the rectangle; an empty rectangle empties it.
bool NvxRegion_intersectRect(NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height);

// Whether some pixel of the region lies in the rectangle (false for an empty rectangle).
bool NvxRegion_intersectsRect(const NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height);
// Whether the rectangle lies wholly inside. An empty rectangle answers true; otherwise an
// empty region answers false.
bool NvxRegion_containsRect(const NvxRegion* region, int32_t x, int32_t y, int32_t width, int32_t height);
// The bounding box; an empty region sets width and height to 0 and leaves x and y alone.
void NvxRegion_getBounds(const NvxRegion* region, int32_t* x, int32_t* y, int32_t* width, int32_t* height);

typedef void (*NvxRegionRectCallback)(void* userData, int32_t x, int32_t y, int32_t width, int32_t height);
// Calls the callback once for each span of each band, top to bottom and left to right,
// with the band's height.
void NvxRegion_forEachRect(const NvxRegion* region, NvxRegionRectCallback callback, void* userData);

// Fills the rectangles (x, y, width, height each, relative to (x, y)) in the fill colour
// with the context's fillRect. When the outline colour is not fully transparent the
// rectangles are enlarged (3 pixels left and up, 1 right and down) and their union is
// filled and outlined: a band sweep over their edges draws the fill of each covered
// interval and 2-pixel outlines where coverage begins or ends, horizontally and
// vertically. Edges within 1 pixel of each other are taken as one.
void NvxGraphicsContext_fillRectsOutlined(NvxGraphicsContext* context, int32_t x, int32_t y, const int32_t* rectangles,
                                          int32_t count, uint32_t fillColour, uint32_t outlineColour);
