/*
 * Checks block maps end to end: each test writes a small content-blocks node or starts from the
 * default map, lets the code build blocks from it, and compares offsets, anchors or converted
 * positions with values worked out by hand. The fixture owns the maps and offset arrays it hands
 * out and gives them back at teardown. Building and calculating view offsets are two calls in that
 * order, because the build leaves only the fold flags in the block words. The conversion tests use
 * a folded block between shown ones, since that is where page and view positions drift apart.
 */
#include "vesk/page/vark_block_map.h"

#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "vesk/vark/testing/vark_test_fixture.h"
#include "vesk/vark/vark_node_reader.h"

namespace {

using namespace vark_test;

struct BlockSpec {
  uint32_t height;
  uint8_t flags;
  uint16_t anchors;
};

// The data of a content-blocks node.
Bytes BlocksData(const std::vector<BlockSpec>& blocks, uint8_t gap = 100) {
  // The header's anchor total is the sum over the blocks, so a spec can't disagree with itself;
  // the map's anchor table is sized to match, as the tests on anchorWords check.
  uint32_t anchors = 0;
  for (const BlockSpec& b : blocks) anchors += b.anchors;
  Writer w;
  w.u16(anchors).u8(gap).u16(7).u24(9);
  for (const BlockSpec& b : blocks) w.u24(b.height).u8(b.flags).u16(b.anchors);
  return w.bytes();
}

class VarkBlockMapTest : public RuntimeTest<> {
 protected:
  void TearDown() override {
    // A copy is pushed here as well, so a map and its copy each give up their own reference to the
    // shared list and lock.
    for (VarkBlockMap* m : maps_) VarkBlockMap_release(m);
    for (uint32_t* o : offsets_) NvxMemory_free(o);
    RuntimeTest<>::TearDown();
  }
  VarkBlockMap* Map() {
    VarkBlockMap* m = nullptr;
    EXPECT_EQ(VarkBlockMap_create(&m, nullptr), NVX_OK);
    maps_.push_back(m);
    return m;
  }
  // The node after the header node, read once a reader has walked the frame up to it.
  VarkNode* NodeAfterHeader(VarkDocument* d) {
    VarkNodeReader* reader = nullptr;
    EXPECT_EQ(VarkNodeReader_create(&reader, d), NVX_OK);
    VarkNode* node = nullptr;
    // The loop stops on the header or on the first read that fails; the reader's position after
    // the header is where the node under test begins.
    while (VarkNodeReader_next(reader, &node, true, nullptr) == NVX_OK && node->kind != VARK_NODE_HEADER) {
    }
    VarkNode_free(node);
    int32_t position = VarkNodeReader_getPosition(reader);
    VarkNodeReader_release(reader);
    return NodeAt(d, position);
  }
  // The content-blocks node of a page holding only it.
  VarkNode* BlocksNode(const Bytes& data) {
    return NodeAfterHeader(Doc(Document({}, Join({HeaderNode(Header{}), M('C', data)}))));
  }
  // Builds from the node and calculates the view offsets of the node's fold state.
  uint32_t* Build(VarkBlockMap* m, VarkNode* node, int32_t* count, int32_t* total) {
    uint32_t* offsets = nullptr;
    EXPECT_EQ(VarkBlockMap_build(m, node, &offsets, count, total), NVX_OK);
    // Stored before the offsets are used, so the array is freed at teardown even when a later
    // check ends the test.
    offsets_.push_back(offsets);
    VarkBlockMap_calculateOffsets(m->list, offsets, *count);
    return offsets;
  }

  std::vector<VarkBlockMap*> maps_;
  std::vector<uint32_t*> offsets_;
};

TEST_F(VarkBlockMapTest, ANodeWithoutBlocksGivesNone) {
  VarkBlockMap* m = Map();
  // The counts start at -1 so that the expected zeros prove the build wrote them.
  int32_t count = -1, total = -1;
  uint32_t* offsets = Build(m, BlocksNode(BlocksData({})), &count, &total);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(offsets[0], 0u);
  EXPECT_EQ(VarkBlockList_findBlock(m->list, 0), -1);
  EXPECT_EQ(VarkBlockMap_documentToView(m->list, offsets, count, 0), -1);
  EXPECT_EQ(VarkBlockMap_viewToDocument(m->list, offsets, count, 0), -1);
}

TEST_F(VarkBlockMapTest, AFoldedBlockLeavesTheViewAndTheConversionsSkipIt) {
  VarkBlockMap* m = Map();
  int32_t count = 0, total = 0;
  // The page tops are 0, 100 and 150. The page total of 350 counts the folded 50, while the view
  // height in word 0 is 100 + 200 = 300. The folded block and the one after it share view y 100,
  // because a folded block adds nothing to the running offset.
  uint32_t* offsets = Build(m, BlocksNode(BlocksData({{100, 1, 0}, {50, 2, 0}, {200, 3, 0}})), &count, &total);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(total, 350);
  EXPECT_EQ(offsets[0], 300u);  // total view height
  EXPECT_EQ(offsets[1], 0u);
  EXPECT_EQ(offsets[2], VARK_BLOCK_SHOWN | 0u);
  EXPECT_EQ(offsets[3], VARK_BLOCK_FOLD2 | 100u);
  EXPECT_EQ(offsets[4], VARK_BLOCK_SHOWN | VARK_BLOCK_FOLD2 | 100u);

  struct Case {
    int32_t in, toView, toPage;
  };
  // page y -> view y, and view y -> page y
  for (const Case& c :
       std::vector<Case>{{0, 0, 0}, {99, 99, 99}, {120, 120, 170}, {150, 100, 200}, {349, 299, 399}, {-1, -1, -1}}) {
    // Page 120 lies 20 into the folded block and gives 100 + 20 = 120. View 120 skips that block
    // and gives 150 + 20 = 170. View 349 is past the view's end of 300 and runs on in the last
    // shown block, to 150 + 249 = 399.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(VarkBlockMap_documentToView(m->list, offsets, count, c.in), c.toView);
    EXPECT_EQ(VarkBlockMap_viewToDocument(m->list, offsets, count, c.in), c.toPage);
  }
  EXPECT_EQ(VarkBlockList_findBlock(m->list, 120), 1);
  EXPECT_EQ(VarkBlockList_findBlock(m->list, 150), 2);

  // Unfolding the middle block puts it back into the view.
  offsets[3] |= VARK_BLOCK_SHOWN;
  VarkBlockMap_calculateOffsets(m->list, offsets, 99);  // cut to the three blocks
  EXPECT_EQ(offsets[0], 350u);
  EXPECT_EQ(VarkBlockMap_viewToDocument(m->list, offsets, count, 120), 120);
}

TEST_F(VarkBlockMapTest, AShownBlockOfNoHeightHoldsNoViewPosition) {
  VarkBlockMap* m = Map();
  int32_t count = 0, total = 0;
  // All three blocks get view y 0. View 10 must not settle on the empty first block or the folded
  // second one, but on the third, whose page top is 50, hence 60.
  uint32_t* offsets = Build(m, BlocksNode(BlocksData({{0, 1, 0}, {50, 0, 0}, {100, 1, 0}})), &count, &total);
  EXPECT_EQ(VarkBlockMap_viewToDocument(m->list, offsets, count, 10), 60);
  EXPECT_EQ(VarkBlockMap_documentToView(m->list, offsets, count, 60), 10);
}

TEST_F(VarkBlockMapTest, ViewRectanglesAreCutWhereAFoldedBlockInterruptsThem) {
  VarkBlockMap* m = Map();
  int32_t count = 0, total = 0;
  uint32_t* offsets =
      Build(m, BlocksNode(BlocksData({{100, 1, 0}, {50, 0, 0}, {200, 1, 0}, {30, 0, 0}})), &count, &total);
  struct Case {
    VarkRect view;
    std::vector<std::pair<int32_t, int32_t>> page;  // top, height
  };
  // In the view the shown blocks cover 0 to 100 and 100 to 300. A rectangle from 90 to 110 is
  // therefore cut at 100, and its other 10 units continue at page 150. The one from 290 keeps only
  // the 10 units up to 300, as no shown block follows.
  for (const Case& c : std::vector<Case>{
           {{5, 90, 10, 20}, {{90, 10}, {150, 10}}},
           {{5, 10, 10, 20}, {{10, 20}}},
           {{5, 100, 10, 5}, {{150, 5}}},
           {{5, 290, 10, 40}, {{340, 10}}},  // runs past the last shown block
           {{5, 10, 10, 0}, {}},
           {{5, 400, 10, 10}, {}},
       }) {
    SCOPED_TRACE(c.view.y);
    // Allocated through NvxMemory with room for one entry, so the case that is cut in two has to
    // grow the array.
    auto* rects = static_cast<VarkRect*>(NvxMemory_alloc(sizeof(VarkRect)));
    rects[0] = c.view;
    int32_t n = 1, room = 1;
    ASSERT_EQ(VarkBlockMap_viewRectsToPage(m->list, offsets, count, &rects, &n, &room), NVX_OK);
    ASSERT_EQ(n, int32_t(c.page.size()));
    EXPECT_GE(room, n);
    for (int32_t i = 0; i < n; i++) {
      EXPECT_EQ(rects[i].x, 5);
      EXPECT_EQ(rects[i].width, 10);
      EXPECT_EQ(rects[i].y, c.page[i].first);
      EXPECT_EQ(rects[i].height, c.page[i].second);
    }
    NvxMemory_free(rects);
  }
}

TEST_F(VarkBlockMapTest, TheDefaultBlockTakesExactlyOneAnchor) {
  VarkBlockMap* m = Map();
  // Four words for the single slot and one more that closes the block's slots, which stays 0
  // below.
  ASSERT_EQ(m->anchorWords, 5);
  VarkPositionState state{3, 4};
  VarkRect rect{0, 10, 5, 5};
  VarkBlockMap_addAnchor(m, 20, 30, &state, &rect);
  // Far past the gap: a second slot would be opened, but the block has none.
  VarkPositionState later{7, 8};
  rect.y = 400;
  VarkBlockMap_addAnchor(m, 200000, 200010, &later, &rect);
  EXPECT_EQ(std::vector<uint32_t>(m->anchors, m->anchors + 5), (std::vector<uint32_t>{20, 30, 3, 4, 0}));
  // The bottom follows the second node, 400 + 5, even though that node found no slot to be
  // anchored in.
  EXPECT_EQ(m->bottom, 405);

  // Without a node the first block becomes as tall as the lowest node.
  int32_t count = 0, total = 0;
  ASSERT_EQ(VarkBlockMap_build(m, nullptr, nullptr, &count, &total), NVX_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(total, 405);
}

TEST_F(VarkBlockMapTest, AnchorsGrowWithinTheGapOpenBeyondItAndSpanTheBlocksANodeCrosses) {
  VarkBlockMap* m = Map();
  int32_t count = 0, total = 0;
  Build(m, BlocksNode(BlocksData({{100, 1, 2}, {100, 1, 1}}, 10)), &count, &total);
  // Each block has one closing word besides its slots: block 0 uses words 0 to 8 with two slots,
  // so block 1 starts at 9 and ends with word 13.
  ASSERT_EQ(m->anchorWords, 2 + 4 * 3);
  EXPECT_EQ(VarkBlockList_getAnchorStart(m->list, 1), 9);
  VarkPositionState s{1, 2};
  VarkRect r{0, 10, 10, 10};
  VarkBlockMap_addAnchor(m, 50, 60, &s, &r);  // opens slot 0 of block 0
  // The gap counts from the end of the last node, not from the slot's start: 65 - 60 = 5 is within
  // 10, while the next node at 90 is 20 past the new end of 70. Growing moves only the end word;
  // the position state stays that of the first node.
  VarkBlockMap_addAnchor(m, 65, 70, &s, &r);  // within the gap: slot 0 grows
  s = {5, 6};
  VarkBlockMap_addAnchor(m, 90, 95, &s, &r);    // past the gap: slot 1
  r = {0, 95, 10, 20};                          // crosses into block 1
  VarkBlockMap_addAnchor(m, 200, 210, &s, &r);  // block 0 has no third slot; block 1 opens one
  EXPECT_EQ(std::vector<uint32_t>(m->anchors, m->anchors + 14),
            (std::vector<uint32_t>{50, 70, 1, 2, 90, 95, 5, 6, 0, 200, 210, 5, 6, 0}));

  // A copy changes its own anchors and blocks, never the original's.
  VarkBlockMap* copy = nullptr;
  ASSERT_EQ(VarkBlockMap_copy(m, &copy), NVX_OK);
  maps_.push_back(copy);
  EXPECT_EQ(copy->list, m->list);
  // 215 is 5 past the end of 210, so the copy's slot grows to 310. Word 10 is the end word of
  // block 1's slot and must still read 210 in the original.
  VarkBlockMap_addAnchor(copy, 215, 310, &s, &r);  // within block 1's gap
  ASSERT_EQ(VarkBlockMap_build(copy, nullptr, nullptr, &count, &total), NVX_OK);
  EXPECT_NE(copy->list, m->list);
  // The lowest node bottom is 95 + 20 = 115. Writing it into the first block is what makes the
  // copy take its own list, so the original keeps 100.
  EXPECT_EQ(copy->list->blocks[0].height, 115);
  EXPECT_EQ(m->list->blocks[0].height, 100);
  EXPECT_EQ(m->anchors[10], 210u);
  EXPECT_EQ(copy->anchors[10], 310u);
}

TEST_F(VarkBlockMapTest, ANodeOfAnotherKindLeavesTheMapAsItWas) {
  VarkNode* node = NodeAfterHeader(Doc(Document({}, Join({HeaderNode(Header{}), M('V', {0, 1, 0, 2, 0, 3, 4})}))));
  ASSERT_NE(node, nullptr);
  VarkBlockMap* m = Map();
  int32_t count = 0, total = 0;
  EXPECT_EQ(VarkBlockMap_build(m, node, nullptr, &count, &total), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(VarkBlockList_getCount(m->list), 1);
  // The height of the default block shows that the refused node replaced nothing.
  EXPECT_EQ(m->list->blocks[0].height, 65535);
}

}  // namespace
