/*
 * Checks the quad-tree and both index layers against known layouts and a brute-force scan. The
 * tree test fixes the item numbering that the spatial index builds on. The spatial tests count
 * rectangles first, place them second and then query, which is the order the two passes need. The
 * fixture adds a document built from bytes: it is walked into nodes, the nodes are handed to an
 * area index that already has its document and size, and the hits are compared with offsets
 * computed from the lengths of the byte pieces.
 */
#include "vesk/page/vark_area_index.h"

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "vesk/page/nvx_quad_tree.h"
#include "vesk/vark/testing/vark_test_fixture.h"
#include "vesk/vark/vark_node_reader.h"

namespace {

using namespace vark_test;

// Pins the item numbers: a split adds five items at the end, first a record that belongs to no
// quadrant, then the leaves of quadrants 1 to 4. Splitting item 0 gives record 1 and leaves 2 to
// 5; splitting item 3 gives record 6 and leaves 7 to 10, hence 11 items in total.
TEST(NvxQuadTreeTest, SplitsAppendAParentRecordAndFourLeaves) {
  NvxQuadTree tree;
  NvxQuadTree_create(&tree);
  ASSERT_EQ(NvxQuadTree_setRoot(&tree, 7), NVX_OK);
  EXPECT_EQ(NvxQuadTree_setRoot(&tree, 7), NVX_FAILED);
  ASSERT_EQ(NvxQuadTree_split(&tree, 0), NVX_OK);
  ASSERT_EQ(NvxQuadTree_split(&tree, 3), NVX_OK);  // the root's second child
  EXPECT_EQ(NvxQuadTree_split(&tree, 3), NVX_FAILED);
  EXPECT_EQ(NvxQuadTree_getCount(&tree), 11);
  EXPECT_EQ(NvxQuadTree_getNumber(&tree, 0), 7);
  // An item number past the end reads as 0 instead of failing.
  EXPECT_EQ(NvxQuadTree_getNumber(&tree, 99), 0);
  struct Case {
    int32_t item, quadrant, parent;
    bool children;
  };
  // Items 1 and 6 are the records of the two splits, so they report quadrant 0 and no parent,
  // while the leaves next to them name the item that was split.
  for (const Case& c : std::vector<Case>{{0, 0, -1, true},
                                         {1, 0, -1, false},
                                         {2, 1, 0, false},
                                         {3, 2, 0, true},
                                         {5, 4, 0, false},
                                         {6, 0, -1, false},
                                         {7, 1, 3, false},
                                         {10, 4, 3, false}}) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(NvxQuadTree_getQuadrant(&tree, c.item), c.quadrant);
    EXPECT_EQ(NvxQuadTree_getParent(&tree, c.item), c.parent);
    EXPECT_EQ(NvxQuadTree_hasChildren(&tree, c.item), c.children);
  }
  EXPECT_EQ(NvxQuadTree_getChild(&tree, 0, 2), 3);
  EXPECT_EQ(NvxQuadTree_getChild(&tree, 3, 4), 10);
  // Quadrants run from 1 to 4, so a fifth child is refused, and item 2 is a leaf without children.
  EXPECT_EQ(NvxQuadTree_getChild(&tree, 3, 5), -1);
  EXPECT_EQ(NvxQuadTree_getChild(&tree, 2, 1), -1);
  NvxQuadTree_destroy(&tree);
}

struct R {
  int32_t x, y, w, h;
};

// Edges are half-open: rectangles that merely touch do not overlap. A rectangle of width 0 still
// counts when it lies strictly inside the query, for example x 5 in a query from 0 to 10, but not
// when it sits on the query's left edge.
bool Overlap(const R& a, int32_t qx, int32_t qy, int32_t qw, int32_t qh) {
  return a.x < qx + qw && qx < a.x + a.w && a.y < qy + qh && qy < a.y + a.h;
}

// The placed value is the rectangle's position in the vector passed as user data, so the vector
// must stay unchanged while the index is queried.
bool RectTest(void* userData, int32_t qx, int32_t qy, int32_t qw, int32_t qh, uint32_t value) {
  return Overlap((*static_cast<std::vector<R>*>(userData))[value], qx, qy, qw, qh);
}

int Ascending(void*, uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Both query forms against a scan of every rectangle, over random pages and queries.
TEST(VarkSpatialIndexTest, QueriesFindWhatAScanOfEveryRectangleFinds) {
  // The fixed seed gives the same pages on each run, so a failure can be repeated.
  std::mt19937 random(28);
  for (int page = 0; page < 20; page++) {
    const int32_t width = 320, height = 100 + int32_t(random() % 4000);
    std::vector<R> rects(1 + random() % 400);
    for (R& r : rects) {
      // x reaches 339 on a page 320 wide and y can pass the height, so some rectangles start
      // outside the index. Counting and placing must both accept those without storing them.
      r = R{int32_t(random() % 340), int32_t(random() % (height + 20)), int32_t(random() % 120),
            int32_t(random() % 60)};
      if (random() % 8 == 0) r.w = 0;
    }
    VarkSpatialIndex* index = nullptr;
    ASSERT_EQ(VarkSpatialIndex_create(&index, width, height), NVX_OK);
    // All rectangles are counted before the first one is placed, because the first placement turns
    // the counts into runs.
    for (const R& r : rects) ASSERT_EQ(VarkSpatialIndex_count(index, r.x, r.y, r.w, r.h), NVX_OK);
    for (uint32_t i = 0; i < rects.size(); i++) {
      ASSERT_EQ(VarkSpatialIndex_place(index, rects[i].x, rects[i].y, rects[i].w, rects[i].h, i), NVX_OK);
    }
    // Counting is closed once placing has begun.
    EXPECT_EQ(VarkSpatialIndex_count(index, 0, 0, 1, 1), NVX_FAILED);
    // One query object serves all 50 queries of a page, which also tests that collect starts
    // afresh on an array it has used before.
    VarkSortedQuery sorted{};
    for (int q = 0; q < 50; q++) {
      int32_t qx = int32_t(random() % 340) - 10, qy = int32_t(random() % height) - 10;
      int32_t qw = 1 + int32_t(random() % 200), qh = 1 + int32_t(random() % 300);
      std::vector<uint32_t> expected;
      for (uint32_t i = 0; i < rects.size(); i++) {
        const R& r = rects[i];
        // The limits are those of the index after rounding, not the page's own size, since a
        // rectangle that starts between the two is still stored.
        if (r.x < index->width && r.y < index->height && Overlap(r, qx, qy, qw, qh)) expected.push_back(i);
      }
      std::vector<uint32_t> found;
      VarkSpatialCursor cursor = VARK_SPATIAL_CURSOR_START;
      uint32_t value;
      while (VarkSpatialIndex_next(index, &cursor, qx, qy, qw, qh, RectTest, &rects, &value)) found.push_back(value);
      EXPECT_EQ(cursor.item, -1);
      // The plain query returns values cell by cell, so they are sorted before the comparison;
      // equal neighbours after sorting would mean a value was returned twice.
      std::vector<uint32_t> once = found;
      std::sort(once.begin(), once.end());
      EXPECT_EQ(std::adjacent_find(once.begin(), once.end()), once.end());
      EXPECT_EQ(once, expected);

      ASSERT_EQ(VarkSpatialIndex_collect(index, &sorted, qx, qy, qw, qh, RectTest, Ascending, &rects), NVX_OK);
      std::vector<uint32_t> inOrder;
      while (VarkSpatialIndex_nextSorted(index, &sorted, &value)) inOrder.push_back(value);
      // The expected list was filled in rising order, so the sorted query has to match it without
      // any sorting here.
      EXPECT_EQ(inOrder, expected);
    }
    VarkSortedQuery_free(&sorted);
    VarkSpatialIndex_destroy(index);
  }
}

TEST(VarkSpatialIndexTest, CellsOfRectanglesAtTheEdgesOfThePage) {
  VarkSpatialIndex* index = nullptr;
  // Both sizes are rounded up to a multiple of 16, so 310 becomes 320 and 300 becomes 304. The
  // rectangle at y 320 is therefore outside as well.
  ASSERT_EQ(VarkSpatialIndex_create(&index, 310, 300), NVX_OK);
  EXPECT_EQ(index->width, 320);                                    // rounded to 16 pixels
  ASSERT_EQ(VarkSpatialIndex_count(index, 320, 0, 5, 5), NVX_OK);  // past the width: not counted
  ASSERT_EQ(VarkSpatialIndex_count(index, 0, 320, 5, 5), NVX_OK);
  EXPECT_EQ(NvxQuadTree_getCount(&index->tree), 1);
  // The midline is at 320 / 2 = 160, and this rectangle ends at 150 + 10 = 160.
  ASSERT_EQ(VarkSpatialIndex_count(index, 150, 100, 10, 5), NVX_OK);  // ends on the middle: stays at the root
  EXPECT_EQ(NvxQuadTree_getNumber(&index->tree, 0), 1);
  EXPECT_EQ(NvxQuadTree_getCount(&index->tree), 1);
  ASSERT_EQ(VarkSpatialIndex_count(index, 1, 1, 2, 2), NVX_OK);  // four levels down
  // Each of the four levels costs one split of five items, giving 21 with the root.
  EXPECT_EQ(NvxQuadTree_getCount(&index->tree), 1 + 4 * 5);
  // A rectangle placed without having been counted has no cell.
  EXPECT_EQ(VarkSpatialIndex_place(index, 300, 290, 2, 2, 9), NVX_FAILED);
  VarkSpatialIndex_destroy(index);

  // 65536 values are refused and the counts stay as they were.
  ASSERT_EQ(VarkSpatialIndex_create(&index, 320, 320), NVX_OK);
  // The rectangle runs from x 100 to 300 and crosses the midline at 160, so all the counts gather
  // in the root and its number can be checked directly below.
  for (int i = 0; i < 65536; i++) ASSERT_EQ(VarkSpatialIndex_count(index, 100, 0, 200, 5), NVX_OK);
  EXPECT_EQ(VarkSpatialIndex_place(index, 100, 0, 200, 5, 1), NVX_FAILED);
  EXPECT_EQ(index->values, nullptr);
  EXPECT_EQ(NvxQuadTree_getNumber(&index->tree, 0), 65536);
  VarkSpatialIndex_destroy(index);
}

class VarkAreaIndexTest : public RuntimeTest<> {
 protected:
  // The index holds a reference to the document, so it is let go before the base fixture tears
  // down.
  void TearDown() override {
    VarkAreaIndex_destroy(areas_);
    RuntimeTest<>::TearDown();
  }
  // The content nodes of the document after its header node, freed with the test.
  std::vector<VarkNode*> Walk(VarkDocument* d) {
    VarkNodeReader* reader = nullptr;
    EXPECT_EQ(VarkNodeReader_create(&reader, d), NVX_OK);
    std::vector<VarkNode*> all;
    VarkNode* node = nullptr;
    while (VarkNodeReader_next(reader, &node, false, nullptr) == NVX_OK) {
      // The length nodes are left out of the result so that tests can address content nodes by
      // position, but they are stored for freeing like the others.
      if (node->kind != VARK_NODE_DOCUMENT_LENGTH && node->kind != VARK_NODE_RECORDS_LENGTH &&
          node->kind != VARK_NODE_NODES_LENGTH) {
        all.push_back(node);
      }
      nodes_.push_back(node);
      // The stored node must not be handed to the next read, which would otherwise get a pointer
      // the fixture already keeps.
      node = nullptr;
    }
    VarkNodeReader_release(reader);
    return all;
  }

  VarkAreaIndex* areas_ = nullptr;
};

TEST_F(VarkAreaIndexTest, ElementRectanglesComeOutInElementOrderAndFlatTextAreasAreLeftOut) {
  Bytes header = HeaderNode(Header{});  // 320 x 2000
  Bytes anchor = Element(16, 'A', {{200, 900, 40, 20}}, "#a");
  Bytes link = Element(16, 'L', {{10, 10, 20, 10}, {250, 1500, 30, 10}, {100, 600, 200, 15}}, "http://x/");
  // This rectangle lies inside the first rectangle of the link before it, so an order by position
  // on the page would mix the two elements.
  Bytes late = Element(16, 'L', {{12, 12, 5, 5}}, "http://y/");
  // Offsets count from the start of the node bytes: the elements follow one another, the first one
  // 4 bytes into the node that holds them.
  int32_t first = int32_t(header.size()) + 4;
  int32_t second = first + int32_t(anchor.size());
  int32_t third = second + int32_t(link.size());
  // Two entries of four 3-byte numbers: left, top, right, bottom. The first has top and bottom
  // both 40 and so no height; the second spans 50 to 70.
  Bytes areas = Writer().u24(5).u24(40).u24(60).u24(40).u24(5).u24(50).u24(60).u24(70).bytes();
  Bytes nodes = Join({header, S(Join({anchor, link, late})), L(uint32_t(first), uint32_t(third)), M('T', areas)});
  VarkDocument* d = Doc(Document({}, nodes));
  std::vector<VarkNode*> walked = Walk(d);
  ASSERT_EQ(walked.size(), 4u);

  ASSERT_EQ(VarkAreaIndex_create(&areas_), NVX_OK);
  // The failed attempts leave no index behind, which is why the same call can succeed once
  // document and size are set.
  EXPECT_EQ(VarkAreaIndex_buildElements(areas_, walked[2]), NVX_FAILED);  // no document yet
  ASSERT_EQ(VarkAreaIndex_setDocument(areas_, d), NVX_OK);
  EXPECT_EQ(VarkAreaIndex_setDocument(areas_, d), NVX_FAILED);
  EXPECT_EQ(VarkAreaIndex_buildElements(areas_, walked[2]), NVX_FAILED);  // no size yet
  VarkAreaIndex_setSize(areas_, 320, 2000);
  ASSERT_EQ(VarkAreaIndex_buildElements(areas_, walked[2]), NVX_OK);
  EXPECT_EQ(VarkAreaIndex_buildElements(areas_, walked[2]), NVX_FAILED);
  ASSERT_EQ(VarkAreaIndex_buildTextAreas(areas_, walked[3]), NVX_OK);

  struct Hit {
    int32_t offset, rect;
    bool operator==(const Hit&) const = default;
  };
  auto Find = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    VarkSortedQuery query{};
    EXPECT_EQ(VarkAreaIndex_findElements(areas_, x, y, w, h, &query), NVX_OK);
    std::vector<Hit> hits;
    Hit hit;
    while (VarkAreaIndex_nextElement(areas_, &query, &hit.offset, &hit.rect)) hits.push_back(hit);
    VarkSortedQuery_free(&query);
    return hits;
  };
  // Each rectangle once, those of one element together (in the order of their cells),
  // the elements in document order.
  std::vector<Hit> all = Find(0, 0, 320, 2000);
  ASSERT_EQ(all.size(), 5u);
  std::vector<int32_t> offsets, linkRects;
  for (const Hit& h : all) offsets.push_back(h.offset);
  // Hits 1 to 3 belong to the link. Their rectangle numbers are sorted because their order within
  // one element depends on the cells they fell into.
  for (int i = 1; i < 4; i++) linkRects.push_back(all[size_t(i)].rect);
  std::sort(linkRects.begin(), linkRects.end());
  EXPECT_EQ(offsets, (std::vector<int32_t>{first, second, second, second, third}));
  EXPECT_EQ(linkRects, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(Find(260, 1505, 1, 1), (std::vector<Hit>{{second, 1}}));
  EXPECT_EQ(Find(30, 10, 10, 10), (std::vector<Hit>{}));  // touches the link's right edge only

  std::vector<int32_t> found;
  VarkSpatialCursor cursor = VARK_SPATIAL_CURSOR_START;
  int32_t position;
  while (VarkAreaIndex_findTextAreas(areas_, 0, 0, 320, 2000, &cursor, &position)) found.push_back(position);
  ASSERT_EQ(found.size(), 1u);
  // The top is the second 3-byte number of an entry, so 50 shows that the entry with a height was
  // the one found.
  EXPECT_EQ(VarkDocument_readUInt(d, found[0] + 3, 3, nullptr), 50u);

  VarkAreaIndex_clear(areas_);
  EXPECT_FALSE(VarkAreaIndex_hasElements(areas_));
  // With the index dropped, a new query reports a missing item rather than an empty result.
  VarkSortedQuery query{};
  EXPECT_EQ(VarkAreaIndex_findElements(areas_, 0, 0, 9, 9, &query), NVX_NO_SUCH_ITEM);
}

TEST_F(VarkAreaIndexTest, AListWhoseLastElementHasNotArrivedIsNotIndexed) {
  Bytes header = HeaderNode(Header{});
  Bytes link = Element(16, 'L', {{10, 10, 20, 10}}, "http://x/");
  // The element itself is complete; the missing piece is the last element named below, 4000 bytes
  // further on.
  int32_t first = int32_t(header.size()) + 4;
  // The list names a last element past the bytes that arrived.
  Bytes nodes = Join({header, S(link), L(uint32_t(first), uint32_t(first + 4000))});
  VarkDocument* d = Doc(Document({}, nodes));
  std::vector<VarkNode*> all = Walk(d);
  ASSERT_EQ(all.size(), 3u);
  ASSERT_EQ(VarkAreaIndex_create(&areas_), NVX_OK);
  ASSERT_EQ(VarkAreaIndex_setDocument(areas_, d), NVX_OK);
  VarkAreaIndex_setSize(areas_, 320, 2000);
  // The status differs from a plain failure so that a caller can try again when more bytes are
  // there, and no half-built index may remain.
  EXPECT_EQ(VarkAreaIndex_buildElements(areas_, all[2]), NVX_MORE_INPUT);
  EXPECT_FALSE(VarkAreaIndex_hasElements(areas_));
}

}  // namespace
