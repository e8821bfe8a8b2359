// Hit tests and searches over a page: which link is under a finger, which links or text
// areas lie in a rectangle.
//
// VarkSpatialIndex places rectangles in the cells of a quad-tree over the page, in two
// passes into one value array: a counting pass (which splits cells on the way) and a
// placing pass. A rectangle that crosses a cell's vertical midline stays in that cell; one
// that lies on one side of the horizontal midline descends (at most `depth` levels) into
// the quadrant of its top-left corner. Each tree item's number is first its count, then
// the start of its run in the value array, and after the build the end of its run; the
// run of item i starts at the number of item i - 1 (0 for the root).
//
// VarkAreaIndex is a page's pair of indexes: one over the rectangles of the element
// records of its element list (values: element offset | rectangle index << 24), one over
// the 12-byte text-area entries of its text-area node (values: entry positions).
#pragma once

#include <cstdint>

#include "vesk/page/nvx_quad_tree.h"

struct VarkDocument;
struct VarkNode;

// True when the value belongs to the query rectangle.
typedef bool (*VarkSpatialTest)(void* userData, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value);
// Negative, 0 or positive as a sorts before, with or after b.
typedef int (*VarkSpatialCompare)(void* userData, uint32_t a, uint32_t b);

struct VarkSpatialIndex {
  NvxQuadTree tree;
  int32_t width;  // rounded up to a multiple of 2^depth
  int32_t height;
  uint32_t* values;  // null until the placing pass
  int32_t valueCount;
  int32_t depth;
};

// Where a query stands: item 0 with index -1 (or a zeroed cursor) before the first value,
// -1/-1 at the end.
struct VarkSpatialCursor {
  int32_t item;
  int32_t index;
  int32_t x, y, width, height;  // the current cell
};

struct VarkSortedQuery {
  VarkSpatialCursor* cursors;
  int32_t count;
  int32_t room;
  int32_t x, y, width, height;
  VarkSpatialTest test;
  VarkSpatialCompare compare;
  void* userData;
};

inline constexpr VarkSpatialCursor VARK_SPATIAL_CURSOR_START = {0, -1, 0, 0, 0, 0};

// 0; 4 for a null out or a negative size; 2 without memory.
int VarkSpatialIndex_create(VarkSpatialIndex** out, int32_t width, int32_t height);
// Null is allowed.
void VarkSpatialIndex_destroy(VarkSpatialIndex* index);
// Counting pass. 0 (also for a rectangle outside the index, which is not counted); 1 once
// the placing pass began; 2 without memory.
int VarkSpatialIndex_count(VarkSpatialIndex* index, int32_t x, int32_t y, int32_t width, int32_t height);
// Placing pass. The first call turns the counts into runs: 1 when they total 65536 or
// more (the counts are restored). 1 for a rectangle whose cell was not counted.
int VarkSpatialIndex_place(VarkSpatialIndex* index, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t value);
// The next value of a cell touching the query for which the test holds: 1 with *value, 0
// at the end (the cursor becomes -1, -1).
int VarkSpatialIndex_next(const VarkSpatialIndex* index, VarkSpatialCursor* cursor, int32_t x, int32_t y, int32_t width,
                          int32_t height, VarkSpatialTest test, void* userData, uint32_t* value);
// Keeps, for each cell touching the query with a passing value, a cursor at its first such
// value; the query's cursor array is reused. 0; 2 without memory.
int VarkSpatialIndex_collect(const VarkSpatialIndex* index, VarkSortedQuery* query, int32_t x, int32_t y, int32_t width,
                             int32_t height, VarkSpatialTest test, VarkSpatialCompare compare, void* userData);
// The smallest current value among the query's cursors (the earlier cursor on ties): 1
// with *value; 0 when none is left.
int VarkSpatialIndex_nextSorted(const VarkSpatialIndex* index, VarkSortedQuery* query, uint32_t* value);
void VarkSortedQuery_free(VarkSortedQuery* query);

struct VarkAreaIndex {
  VarkDocument* document;
  int32_t firstElement;  // node offsets from the element-list node
  int32_t lastElement;
  int32_t width;
  int32_t height;
  VarkSpatialIndex* elements;
  VarkSpatialIndex* textAreas;
};

// 0; 4; 2.
int VarkAreaIndex_create(VarkAreaIndex** out);
// Null is allowed.
void VarkAreaIndex_destroy(VarkAreaIndex* index);
// Releases the document, drops both indexes and forgets the element offsets and the size.
void VarkAreaIndex_clear(VarkAreaIndex* index);
// Retains the document; 1 when one is already set.
int VarkAreaIndex_setDocument(VarkAreaIndex* index, VarkDocument* document);
void VarkAreaIndex_setSize(VarkAreaIndex* index, int32_t width, int32_t height);
bool VarkAreaIndex_hasElements(const VarkAreaIndex* index);
bool VarkAreaIndex_hasTextAreas(const VarkAreaIndex* index);
// 0; 1 without a document or size, when the index exists, or for an element that cannot
// be indexed (size 0, an offset past 24 bits, too many rectangles); 11 while the list's
// last element has not arrived; a reader's status otherwise. No index is left on failure.
int VarkAreaIndex_buildElements(VarkAreaIndex* index, const VarkNode* listNode);
// 0; 1 for a node that is no text-area node, an existing index, no document or no size,
// or too many areas; 11 while entries are missing.
int VarkAreaIndex_buildTextAreas(VarkAreaIndex* index, const VarkNode* node);
// Starts a query of the element rectangles that overlap the rectangle. 0; 531 without an
// element index; 2 without memory.
int VarkAreaIndex_findElements(VarkAreaIndex* index, int32_t x, int32_t y, int32_t width, int32_t height,
                               VarkSortedQuery* query);
// 1 with the next element rectangle in element order (the rectangles of one element
// together); 0 at the end or without an index.
int VarkAreaIndex_nextElement(VarkAreaIndex* index, VarkSortedQuery* query, int32_t* elementOffset,
                              int32_t* rectangleIndex);
// 1 with the position of the next text-area entry that overlaps the rectangle; 0 at the
// end or without an index. Start with VARK_SPATIAL_CURSOR_START.
int VarkAreaIndex_findTextAreas(VarkAreaIndex* index, int32_t x, int32_t y, int32_t width, int32_t height,
                                VarkSpatialCursor* cursor, int32_t* position);
