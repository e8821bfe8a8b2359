/*
 * Finds the rectangles of a page that overlap a query box, for the elements of a list node and for
 * the areas of an M node of subtype 'T'. Both use a quad tree of cells with one flat array of
 * 32-bit values, where each cell owns a run. Two passes over the same rectangles build it, first
 * counting and then placing. Lookups walk the cells that touch the query and test values against
 * coordinates read again from the document. Elements are merged into document order, text areas
 * come in cell order. Document and size must be set before a build.
 */
#include "vesk/page/vark_area_index.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_node.h"
#include "vesk/vark/vark_node_ref.h"

namespace {

constexpr int32_t kPageDepth = 4;
constexpr int32_t kMaxValues = 65536;
constexpr int32_t kElementOffsetBits = 24;
// An element value packs the node offset into the low 24 bits and the rectangle's number within
// that element into the high 8: 0x02000130 is rectangle 2 of the element at offset 0x130.
constexpr uint32_t kElementOffsetMask = (1u << kElementOffsetBits) - 1;
constexpr int32_t kFirstSortedRoom = 8;

// Rounds up to a multiple of 2^depth, so that a cell side can be halved depth times without a
// remainder. With depth 4 the step is 16: 100 becomes 112, which halves to 56, 28, 14 and 7, and
// 96 stays 96. NextCell depends on this when it doubles the sides again on the way up.
int32_t RoundUp(int32_t value, int32_t depth) {
  int64_t step = int64_t(1) << depth;
  return int32_t((int64_t(value) + step - 1) / step * step);
}

// Strict overlap of edge boxes: right and bottom are exclusive.
bool BoxesOverlap(int32_t l1, int32_t t1, int32_t r1, int32_t b1, int32_t l2, int32_t t2, int32_t r2, int32_t b2) {
  return l1 < r2 && l2 < r1 && t1 < b2 && t2 < b1;
}

// The sides are halved first, so the halved side is also the distance to the right (2, 4) or lower
// (3, 4) quadrants. The cursor's index is left alone; the caller must set it to the new cell's
// run.
void EnterChild(const NvxQuadTree* tree, VarkSpatialCursor* c, int32_t n, int32_t q) {
  c->width /= 2;
  c->height /= 2;
  if (q == 2 || q == 4) c->x += c->width;
  if (q >= 3) c->y += c->height;
  c->item = NvxQuadTree_getChild(tree, n, q);
}

// Whether quadrant q of the cell touches the query (edges closed).
bool QuadrantTouches(int32_t cx, int32_t cy, int32_t cw, int32_t ch, int32_t q, int32_t qx, int32_t qy, int32_t qw,
                     int32_t qh) {
  // Only the middle lines are compared, which assumes that the cell itself already touches the
  // query. For a cell from 0 to 160, a query from 70 to 80 touches both the left side (70 < 80)
  // and the right (80 >= 80). The closed edge can cost an extra cell visit but no wrong result,
  // since values are tested one by one.
  int32_t midX = cx + cw / 2, midY = cy + ch / 2;
  bool left = qx < midX, right = qx + qw >= midX, top = qy < midY, bottom = qy + qh >= midY;
  switch (q) {
    case 1: return left && top;
    case 2: return right && top;
    case 3: return left && bottom;
    default: return right && bottom;
  }
}

// After placing, a cell's number is the end of its run, and runs lie in item order, so a run
// starts where the previous item's ends. This holds only once the placing pass is complete.
int32_t RunStart(const VarkSpatialIndex* index, int32_t item) {
  return item == 0 ? 0 : NvxQuadTree_getNumber(&index->tree, item - 1);
}

// Moves the cursor to the next cell touching the query, depth first in quadrant order,
// with its index at the start of the cell's run. False after the last cell.
bool NextCell(const VarkSpatialIndex* index, VarkSpatialCursor* c, int32_t qx, int32_t qy, int32_t qw, int32_t qh) {
  const NvxQuadTree* tree = &index->tree;
  int32_t n = c->item;
  // Children come before siblings. The cursor keeps no stack: the way up is found from the tree's
  // parent and quadrant numbers.
  if (NvxQuadTree_hasChildren(tree, n)) {
    for (int32_t q = 1; q <= 4; q++) {
      if (QuadrantTouches(c->x, c->y, c->width, c->height, q, qx, qy, qw, qh)) {
        EnterChild(tree, c, n, q);
        c->index = RunStart(index, c->item);
        return true;
      }
    }
  }
  for (;;) {
    int32_t q = NvxQuadTree_getQuadrant(tree, n);
    if (q == 0) return false;
    int32_t parent = NvxQuadTree_getParent(tree, n);
    // Undoes EnterChild in reverse order: the position goes back by the child's side before the
    // sides are doubled to the parent's.
    if (q == 2 || q == 4) c->x -= c->width;
    if (q >= 3) c->y -= c->height;
    c->width *= 2;
    c->height *= 2;
    c->item = parent;
    // Quadrants up to q were handled earlier, so the search goes on after it. When none of the
    // rest touches the query, the loop climbs one more level, until the root, quadrant 0, ends it.
    for (int32_t next = q + 1; next <= 4; next++) {
      if (QuadrantTouches(c->x, c->y, c->width, c->height, next, qx, qy, qw, qh)) {
        EnterChild(tree, c, parent, next);
        c->index = RunStart(index, c->item);
        return true;
      }
    }
    n = parent;
  }
}

void StartAtRoot(const VarkSpatialIndex* index, VarkSpatialCursor* c) {
  *c = VarkSpatialCursor{0, 0, 0, 0, index->width, index->height};
}

// From the cursor's index, the first value of its cell that passes; the index is left at
// it. False when the run has none left.
bool FindInCell(const VarkSpatialIndex* index, VarkSpatialCursor* c, int32_t qx, int32_t qy, int32_t qw, int32_t qh,
                VarkSpatialTest test, void* userData) {
  // The index stays on the value found, not after it. A caller that wants the following one must
  // step forward first, or it gets the same value again.
  int32_t end = NvxQuadTree_getNumber(&index->tree, c->item);
  for (; c->index < end; c->index++) {
    if (test(userData, qx, qy, qw, qh, index->values[c->index])) return true;
  }
  return false;
}

// The cell a rectangle belongs to: *item -1 for a rectangle outside the index. Counting
// splits cells on the way; otherwise reaching a leaf that should have been split is 1.
int FindCell(VarkSpatialIndex* index, int32_t x, int32_t y, int32_t w, int32_t h, bool split, int32_t* item) {
  *item = -1;
  if (x >= index->width || y >= index->height) return NVX_OK;
  NvxQuadTree* tree = &index->tree;
  int32_t n = 0, cx = 0, cy = 0, cw = index->width, ch = index->height;
  // The far edges are summed in 64 bits, as x + w may not fit in 32.
  int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
  if (x < cx + cw / 2 && cx + cw / 2 <= right) {
    *item = 0;
    return NVX_OK;
  }
  for (int32_t level = 0; level < index->depth; level++) {
    int32_t midY = cy + ch / 2;
    // Goes down only when the rectangle lies wholly on one side of the horizontal middle line. The
    // vertical one was checked before the loop or at the end of the previous round.
    if (!(y >= midY || bottom < midY)) break;
    if (!NvxQuadTree_hasChildren(tree, n)) {
      // The counting pass has split every cell on the way of a counted rectangle, so a missing
      // child means that this rectangle was not counted.
      if (!split) return NVX_FAILED;
      int status = NvxQuadTree_split(tree, n);
      if (status != NVX_OK) return status;
    }
    int32_t midX = cx + cw / 2;
    int32_t q = (x >= midX ? 2 : 1) + (y >= midY ? 2 : 0);
    n = NvxQuadTree_getChild(tree, n, q);
    cw /= 2;
    ch /= 2;
    if (x >= midX) cx += cw;
    if (y >= midY) cy += ch;
    if (x < cx + cw / 2 && cx + cw / 2 <= right) break;
  }
  *item = n;
  return NVX_OK;
}

// The index stores no coordinates, so the rectangle is read from the document again. The document
// must therefore stay the one the index was built from.
bool ElementTest(void* userData, int32_t qx, int32_t qy, int32_t qw, int32_t qh, uint32_t value) {
  auto* areas = static_cast<VarkAreaIndex*>(userData);
  VarkNodeRef ref{areas->document, int32_t(value & kElementOffsetMask)};
  int32_t x, y, w, h;
  VarkNodeRef_getArea(&ref, int32_t(value >> kElementOffsetBits), &x, &y, &w, &h);
  return BoxesOverlap(x, y, x + w, y + h, qx, qy, qx + qw, qy + qh);
}

int ElementCompare(void*, uint32_t a, uint32_t b) {
  // The rectangle number is masked off, so two rectangles of one element compare equal.
  uint32_t oa = a & kElementOffsetMask, ob = b & kElementOffsetMask;
  return oa < ob ? -1 : oa > ob ? 1 : 0;
}

bool TextAreaTest(void* userData, int32_t qx, int32_t qy, int32_t qw, int32_t qh, uint32_t value) {
  auto* areas = static_cast<VarkAreaIndex*>(userData);
  int error = NVX_OK;
  int32_t p = int32_t(value);
  // The value is the document position of an area entry, four 3-byte numbers in the order left,
  // top, right, bottom. A read error makes the area count as no match.
  int32_t left = int32_t(VarkDocument_readUInt(areas->document, p, 3, &error));
  int32_t top = int32_t(VarkDocument_readUInt(areas->document, p + 3, 3, &error));
  int32_t right = int32_t(VarkDocument_readUInt(areas->document, p + 6, 3, &error));
  int32_t bottom = int32_t(VarkDocument_readUInt(areas->document, p + 9, 3, &error));
  return error == NVX_OK && BoxesOverlap(left, top, right, bottom, qx, qy, qx + qw, qy + qh);
}

// Calls visit(x, y, w, h, value) for every rectangle of the element list; stops at the
// first failure.
template <typename Visit>
int ForEachElementRect(const VarkAreaIndex* areas, Visit visit) {
  // Elements lie one after another, and lastElement is the offset of the last one, hence <=. An
  // offset that does not fit in 24 bits would spill into the rectangle number, and a size of 0 or
  // less would keep the loop from advancing; both end the walk with NVX_FAILED.
  for (int32_t offset = areas->firstElement; offset <= areas->lastElement;) {
    if (uint32_t(offset) > kElementOffsetMask) return NVX_FAILED;
    VarkNodeRef ref{areas->document, offset};
    int32_t size = 0;
    int status = VarkNodeRef_getSize(&ref, &size);
    if (status != NVX_OK) return status;
    if (size <= 0) return NVX_FAILED;
    int32_t rects = VarkNodeRef_getAreaCount(&ref);
    for (int32_t r = 0; r < rects; r++) {
      int32_t x, y, w, h;
      VarkNodeRef_getArea(&ref, r, &x, &y, &w, &h);
      status = visit(x, y, w, h, uint32_t(offset) | uint32_t(r) << kElementOffsetBits);
      if (status != NVX_OK) return status;
    }
    offset += size;
  }
  return NVX_OK;
}

// Both passes must present the same rectangles. The counts fix how long each cell's run is, and
// placing fills exactly that room.
int BuildTwoPasses(VarkSpatialIndex* index, int (*pass)(VarkSpatialIndex*, void*, bool), void* context) {
  int status = pass(index, context, true);
  return status == NVX_OK ? pass(index, context, false) : status;
}

int ElementPass(VarkSpatialIndex* index, void* context, bool counting) {
  return ForEachElementRect(
      static_cast<const VarkAreaIndex*>(context), [&](int32_t x, int32_t y, int32_t w, int32_t h, uint32_t value) {
        return counting ? VarkSpatialIndex_count(index, x, y, w, h) : VarkSpatialIndex_place(index, x, y, w, h, value);
      });
}

struct TextAreaPass {
  const VarkNode* node;
};

int TextAreasPass(VarkSpatialIndex* index, void* context, bool counting) {
  const VarkNode* node = static_cast<TextAreaPass*>(context)->node;
  int32_t n = VarkMNode_getAreaCount(node);
  for (int32_t i = 0; i < n; i++) {
    VarkArea a;
    int status = VarkMNode_getArea(node, i, &a);
    if (status != NVX_OK) return status;
    // An area without height is left out, in both passes alike, so the counts still match.
    if (a.top == a.bottom) continue;
    // Stores where the entry stands in the document, which is what TextAreaTest reads back.
    int32_t position = node->position + vark_format::kMetaData + i * vark_format::kAreaSize;
    status = counting
                 ? VarkSpatialIndex_count(index, a.left, a.top, a.right - a.left, a.bottom - a.top)
                 : VarkSpatialIndex_place(index, a.left, a.top, a.right - a.left, a.bottom - a.top, uint32_t(position));
    if (status != NVX_OK) return status;
  }
  return NVX_OK;
}

}  // namespace

int VarkSpatialIndex_create(VarkSpatialIndex** out, int32_t width, int32_t height) {
  if (!out || width < 0 || height < 0) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* index = static_cast<VarkSpatialIndex*>(NvxMemory_calloc(1, sizeof(VarkSpatialIndex)));
  if (!index) return NVX_NO_MEMORY;
  index->depth = kPageDepth;
  index->width = RoundUp(width, kPageDepth);
  index->height = RoundUp(height, kPageDepth);
  NvxQuadTree_create(&index->tree);
  if (NvxQuadTree_setRoot(&index->tree, 0) != NVX_OK) {
    NvxMemory_free(index);
    return NVX_NO_MEMORY;
  }
  *out = index;
  return NVX_OK;
}

void VarkSpatialIndex_destroy(VarkSpatialIndex* index) {
  if (!index) return;
  NvxQuadTree_destroy(&index->tree);
  NvxMemory_free(index->values);
  NvxMemory_free(index);
}

int VarkSpatialIndex_count(VarkSpatialIndex* index, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!index) return NVX_INVALID_ARGUMENT;
  // Once values exist, the cells' numbers are positions in the array and no longer counts, so
  // counting is closed.
  if (index->values) return NVX_FAILED;
  int32_t item;
  int status = FindCell(index, x, y, width, height, true, &item);
  // A rectangle that starts beyond the right or bottom edge has no cell; it is skipped and
  // reported as success, and placing skips it too.
  if (status != NVX_OK || item < 0) return status;
  NvxQuadTree_setNumber(&index->tree, item, NvxQuadTree_getNumber(&index->tree, item) + 1);
  return NVX_OK;
}

int VarkSpatialIndex_place(VarkSpatialIndex* index, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t value) {
  if (!index) return NVX_INVALID_ARGUMENT;
  NvxQuadTree* tree = &index->tree;
  // The first placement turns counts into run starts. Counts 2, 0, 3 become 0, 2, 2; each
  // placement then moves its cell's number on, and at the end they read 2, 2, 5, the run ends that
  // RunStart and FindInCell rely on.
  if (!index->values) {
    int64_t total = 0;
    int32_t n = NvxQuadTree_getCount(tree);
    for (int32_t i = 0; i < n; i++) total += NvxQuadTree_getNumber(tree, i);
    if (total >= kMaxValues) return NVX_FAILED;
    // At least one slot is allocated, because a null array means that placing has not begun.
    index->values = static_cast<uint32_t*>(NvxMemory_calloc(size_t(total > 0 ? total : 1), sizeof(uint32_t)));
    if (!index->values) return NVX_NO_MEMORY;
    index->valueCount = int32_t(total);
    int32_t sum = 0;
    for (int32_t i = 0; i < n; i++) {
      int32_t count = NvxQuadTree_getNumber(tree, i);
      NvxQuadTree_setNumber(tree, i, sum);
      sum += count;
    }
  }
  int32_t item;
  int status = FindCell(index, x, y, width, height, false, &item);
  if (status != NVX_OK || item < 0) return status;
  int32_t at = NvxQuadTree_getNumber(tree, item);
  if (at >= index->valueCount) return NVX_FAILED;
  index->values[at] = value;
  NvxQuadTree_setNumber(tree, item, at + 1);
  return NVX_OK;
}

// Returns one match per call, in cell order, and keeps its place in the cursor. An index in which
// nothing was ever placed has no array and gives 0 at once.
int VarkSpatialIndex_next(const VarkSpatialIndex* index, VarkSpatialCursor* cursor, int32_t x, int32_t y, int32_t width,
                          int32_t height, VarkSpatialTest test, void* userData, uint32_t* value) {
  if (!index || !cursor || !test || cursor->item < 0 || !index->values) return 0;
  // A zeroed cursor starts at the root as well.
  if (cursor->index < 0 || (cursor->item == 0 && cursor->width == 0)) StartAtRoot(index, cursor);
  for (;;) {
    if (FindInCell(index, cursor, x, y, width, height, test, userData)) {
      if (value) *value = index->values[cursor->index];
      // Steps past the value just returned, so that the next call resumes behind it in the same
      // cell.
      cursor->index++;
      return 1;
    }
    if (!NextCell(index, cursor, x, y, width, height)) {
      *cursor = VarkSpatialCursor{-1, -1, 0, 0, 0, 0};
      return 0;
    }
  }
}

// Prepares a merge: one cursor for each cell that has a match, standing on its first match. The
// query's cursor array is kept and reused by later calls, so the query must be zeroed before its
// first use and freed with VarkSortedQuery_free at the end.
int VarkSpatialIndex_collect(const VarkSpatialIndex* index, VarkSortedQuery* query, int32_t x, int32_t y, int32_t width,
                             int32_t height, VarkSpatialTest test, VarkSpatialCompare compare, void* userData) {
  if (!index || !query || !test || !compare) return NVX_INVALID_ARGUMENT;
  query->count = 0;
  query->x = x;
  query->y = y;
  query->width = width;
  query->height = height;
  query->test = test;
  query->compare = compare;
  query->userData = userData;
  if (!index->values) return NVX_OK;
  VarkSpatialCursor c;
  StartAtRoot(index, &c);
  do {
    // In a do-while loop, continue jumps to the condition, so NextCell still moves the cursor on.
    if (!FindInCell(index, &c, x, y, width, height, test, userData)) continue;
    if (query->count == query->room) {
      int32_t room = query->room ? query->room * 2 : kFirstSortedRoom;
      auto* grown =
          static_cast<VarkSpatialCursor*>(NvxMemory_realloc(query->cursors, size_t(room) * sizeof(VarkSpatialCursor)));
      if (!grown) {
        query->count = 0;
        return NVX_NO_MEMORY;
      }
      query->cursors = grown;
      query->room = room;
    }
    query->cursors[query->count++] = c;
  } while (NextCell(index, &c, x, y, width, height));
  return NVX_OK;
}

// Takes the smallest of the cursors' current values. Each run must already be in order by itself;
// element runs are, because they were placed in rising offset. Cells with matches at offsets 10,
// 40 and at 20 give 10, 20, 40. On a tie the earlier cursor wins.
int VarkSpatialIndex_nextSorted(const VarkSpatialIndex* index, VarkSortedQuery* query, uint32_t* value) {
  if (!index || !query || query->count == 0) return 0;
  int32_t best = 0;
  for (int32_t i = 1; i < query->count; i++) {
    uint32_t a = index->values[query->cursors[i].index];
    uint32_t b = index->values[query->cursors[best].index];
    if (query->compare(query->userData, a, b) < 0) best = i;
  }
  VarkSpatialCursor* c = &query->cursors[best];
  if (value) *value = index->values[c->index];
  c->index++;
  if (!FindInCell(index, c, query->x, query->y, query->width, query->height, query->test, query->userData)) {
    // The cell has no match left, so its cursor is removed and the later ones move down in order.
    // At a count of 0 the query is finished.
    std::memmove(c, c + 1, size_t(query->count - best - 1) * sizeof(VarkSpatialCursor));
    query->count--;
  }
  return 1;
}

// Frees the cursor array but not the query itself, which can be collected into again.
void VarkSortedQuery_free(VarkSortedQuery* query) {
  if (!query) return;
  NvxMemory_free(query->cursors);
  query->cursors = nullptr;
  query->count = query->room = 0;
}

int VarkAreaIndex_create(VarkAreaIndex** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = static_cast<VarkAreaIndex*>(NvxMemory_calloc(1, sizeof(VarkAreaIndex)));
  return *out ? NVX_OK : NVX_NO_MEMORY;
}

void VarkAreaIndex_destroy(VarkAreaIndex* index) {
  if (!index) return;
  VarkAreaIndex_clear(index);
  NvxMemory_free(index);
}

// Also resets the size and the element range, so document and size must both be set again before
// the next build.
void VarkAreaIndex_clear(VarkAreaIndex* index) {
  if (!index) return;
  VarkDocument_release(index->document);
  VarkSpatialIndex_destroy(index->elements);
  VarkSpatialIndex_destroy(index->textAreas);
  *index = VarkAreaIndex{};
}

int VarkAreaIndex_setDocument(VarkAreaIndex* index, VarkDocument* document) {
  if (!index) return NVX_INVALID_ARGUMENT;
  // A second document is refused until the index is cleared, since values built from the first
  // would be read against the wrong bytes.
  if (index->document) return NVX_FAILED;
  if (document) VarkDocument_retain(document);
  index->document = document;
  return NVX_OK;
}

void VarkAreaIndex_setSize(VarkAreaIndex* index, int32_t width, int32_t height) {
  if (!index) return;
  index->width = width;
  index->height = height;
}

bool VarkAreaIndex_hasElements(const VarkAreaIndex* index) { return index && index->elements; }
bool VarkAreaIndex_hasTextAreas(const VarkAreaIndex* index) { return index && index->textAreas; }

int VarkAreaIndex_buildElements(VarkAreaIndex* index, const VarkNode* listNode) {
  if (!index || !listNode || listNode->kind != VARK_NODE_LIST) return NVX_INVALID_ARGUMENT;
  if (!index->document || index->elements) return NVX_FAILED;
  // Nothing has been changed at this point, so the caller can try again once the list is ready.
  if (!VarkLNode_isReady(listNode)) return NVX_MORE_INPUT;
  if (index->width <= 0 || index->height <= 0) return NVX_FAILED;
  int status = VarkSpatialIndex_create(&index->elements, index->width, index->height);
  if (status != NVX_OK) return status;
  // The range must be stored before the passes run, as ForEachElementRect takes it from the index.
  index->firstElement = VarkLNode_getFirst(listNode);
  index->lastElement = VarkLNode_getLast(listNode);
  status = BuildTwoPasses(index->elements, ElementPass, index);
  // A half-built index is dropped again, so that VarkAreaIndex_hasElements stays false and another
  // build is possible.
  if (status != NVX_OK) {
    VarkSpatialIndex_destroy(index->elements);
    index->elements = nullptr;
    index->firstElement = index->lastElement = 0;
  }
  return status;
}

int VarkAreaIndex_buildTextAreas(VarkAreaIndex* index, const VarkNode* node) {
  if (!index || !node) return NVX_INVALID_ARGUMENT;
  if (VarkMNode_getSubtype(node) != 'T' || index->textAreas || !index->document || index->width <= 0 ||
      index->height <= 0) {
    return NVX_FAILED;
  }
  int status = VarkSpatialIndex_create(&index->textAreas, index->width, index->height);
  if (status != NVX_OK) return status;
  // The pass can live on the stack: the values refer to document positions, so the node is not
  // needed after the build.
  TextAreaPass pass{node};
  status = BuildTwoPasses(index->textAreas, TextAreasPass, &pass);
  if (status != NVX_OK) {
    VarkSpatialIndex_destroy(index->textAreas);
    index->textAreas = nullptr;
  }
  return status;
}

int VarkAreaIndex_findElements(VarkAreaIndex* index, int32_t x, int32_t y, int32_t width, int32_t height,
                               VarkSortedQuery* query) {
  if (!index || !query) return NVX_INVALID_ARGUMENT;
  if (!index->elements) return NVX_NO_SUCH_ITEM;
  // The area index becomes the query's userData, so it must stay alive and unchanged until the
  // last VarkAreaIndex_nextElement.
  return VarkSpatialIndex_collect(index->elements, query, x, y, width, height, ElementTest, ElementCompare, index);
}

// Elements come in document order, and one with several overlapping rectangles is returned once
// for each of them.
int VarkAreaIndex_nextElement(VarkAreaIndex* index, VarkSortedQuery* query, int32_t* elementOffset,
                              int32_t* rectangleIndex) {
  if (!index || !index->elements) return 0;
  uint32_t value;
  if (!VarkSpatialIndex_nextSorted(index->elements, query, &value)) return 0;
  if (elementOffset) *elementOffset = int32_t(value & kElementOffsetMask);
  if (rectangleIndex) *rectangleIndex = int32_t(value >> kElementOffsetBits);
  return 1;
}

// The cursor starts zeroed and must be given the same query box on each call, since it holds a
// place in that walk and not the box. After the last match it is marked as ended and further calls
// return 0.
int VarkAreaIndex_findTextAreas(VarkAreaIndex* index, int32_t x, int32_t y, int32_t width, int32_t height,
                                VarkSpatialCursor* cursor, int32_t* position) {
  if (!index || !index->textAreas) return 0;
  uint32_t value;
  if (!VarkSpatialIndex_next(index->textAreas, cursor, x, y, width, height, TextAreaTest, index, &value)) return 0;
  if (position) *position = int32_t(value);
  return 1;
}
