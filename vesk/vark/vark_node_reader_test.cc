/*
 * Checks the reader's walk, its seeks and its running position sum on small hand-built documents.
 * Tests share one reader and one node through the fixture: Reader replaces the reader, Next reads
 * into the same node object, and All reads until a status other than NVX_OK, which it leaves in
 * *end. Tests that seek run All first, so that the frame has been read and the true positions are
 * known.
 */
#include "vesk/vark/vark_node_reader.h"

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "vesk/vark/testing/vark_test_fixture.h"

namespace {

using namespace vark_test;

class VarkNodeReaderTest : public RuntimeTest<> {
 protected:
  // Reads here use reuse, which leaves the node with the fixture even after a failure, so it is
  // freed here.
  void TearDown() override {
    VarkNode_free(node_);
    VarkNodeReader_release(reader_);
    RuntimeTest<>::TearDown();
  }
  VarkNodeReader* Reader(VarkDocument* d, bool raw = false) {
    VarkNodeReader_release(reader_);
    EXPECT_EQ(VarkNodeReader_create(&reader_, d), NVX_OK);
    VarkNodeReader_setRaw(reader_, raw);
    return reader_;
  }
  // The next node as seen; its status through *status.
  Seen Next(int* status) {
    *status = VarkNodeReader_next(reader_, &node_, true, nullptr);
    // After a failure node_ may be null or hold something from another read, so a placeholder of
    // kind 0xFF is returned instead.
    return *status == NVX_OK ? See(node_) : Seen{0, 0xFF, 0, 0};
  }
  std::vector<Seen> All(int* end) {
    std::vector<Seen> seen;
    for (;;) {
      Seen s = Next(end);
      if (*end != NVX_OK) return seen;
      seen.push_back(s);
    }
  }

  VarkNodeReader* reader_ = nullptr;
  VarkNode* node_ = nullptr;
};

// Box parts at (10, 20), then +5/+100, a data node, -15/+60, and a text.
Bytes Page() {
  return Document(Record('C', {1}),
                  Join({HeaderNode(Header{}), B(10, 20, 1, 1), T(16, 5, 100, "t"), S({1, 2}), Progress(9),
                        I(16, -15, 60, 0), T(16, 1, 1, "end")}),
                  Progress(1));
}

TEST_F(VarkNodeReaderTest, AWalkResolvesPositionsAndEndsAtTheNodesSection) {
  Bytes page = Page();
  // Bytes of a following document do not belong to this one.
  VarkDocument* d = Doc(Join({page, Page()}));
  Reader(d);
  int end = 0;
  std::vector<Seen> seen = All(&end);
  EXPECT_EQ(end, VARK_END_OF_NODES);
  std::vector<std::pair<int32_t, int32_t>> boxes;
  for (const Seen& s : seen) {
    if (s.kind == VARK_NODE_BOX || s.kind == VARK_NODE_TEXT || s.kind == VARK_NODE_IMAGE) boxes.push_back({s.x, s.y});
  }
  // 10 + 5 and 20 + 100 give (15, 120), 15 - 15 and 120 + 60 give (0, 180), and the last text adds
  // (1, 1). The S and Progress nodes in between change nothing.
  EXPECT_EQ(boxes, (std::vector<std::pair<int32_t, int32_t>>{{10, 20}, {15, 120}, {0, 180}, {1, 181}}));
  // The 7 nodes joined in Page, its 'C' record, its other Progress node and 3 that Document adds.
  EXPECT_EQ(seen.size(), 12u);
  // The walk stops at the end of the first document although the buffer goes on with a second one.
  EXPECT_EQ(VarkNodeReader_getPosition(reader_), int32_t(page.size()));
  // And again at the end.
  Next(&end);
  EXPECT_EQ(end, VARK_END_OF_NODES);
}

TEST_F(VarkNodeReaderTest, ANodeThatEndsPastTheBytesWaitsForThem) {
  Bytes page = Page();
  // The two missing bytes belong to the closing text: its start is in the buffer, its end is not.
  VarkDocument* d = Doc(Bytes(page.begin(), page.end() - 2));
  Reader(d);
  int end = 0;
  std::vector<Seen> before = All(&end);
  EXPECT_EQ(end, NVX_MORE_INPUT);
  int32_t waiting = VarkNodeReader_getPosition(reader_);
  Next(&end);
  EXPECT_EQ(end, NVX_MORE_INPUT);
  EXPECT_EQ(VarkNodeReader_getPosition(reader_), waiting) << "a failed read does not move";
  ASSERT_EQ(VarkDocument_append(d, &page[page.size() - 2], 2), NVX_OK);
  Seen last = Next(&end);
  ASSERT_EQ(end, NVX_OK);
  EXPECT_EQ(last.position, waiting);
  // The text's (1, 1) is added to (0, 180) exactly once: the two reads that failed must not have
  // changed the sum.
  EXPECT_EQ(last.x, 1);
  EXPECT_EQ(last.y, 181);
  Next(&end);
  EXPECT_EQ(end, VARK_END_OF_NODES);
}

TEST_F(VarkNodeReaderTest, ASeekElsewhereReplaysToTheSamePositions) {
  VarkDocument* d = Doc(Page());
  Reader(d);
  int end = 0;
  std::vector<Seen> all = All(&end);
  for (size_t i = 0; i < all.size(); i++) {
    // Coming from the first node, the target lies ahead; coming from the last, it lies behind, and
    // the sum cannot be run backwards.
    for (size_t from : {size_t(0), all.size() - 1}) {
      // Read some other node first, so that the state is elsewhere.
      ASSERT_TRUE(VarkNodeReader_seek(reader_, all[from].position));
      Next(&end);
      ASSERT_TRUE(VarkNodeReader_seek(reader_, all[i].position));
      Seen again = Next(&end);
      ASSERT_EQ(end, NVX_OK);
      EXPECT_EQ(again, all[i]) << i << " after " << from;
      // After a box part the state is where the reader is: the next node is one step on.
      bool box = again.kind == VARK_NODE_BOX || again.kind == VARK_NODE_TEXT || again.kind == VARK_NODE_IMAGE;
      // Only box parts are checked: another kind read after a seek does not need the sum and may
      // leave it invalid.
      if (box) {
        EXPECT_TRUE(reader_->stateValid);
        EXPECT_EQ(reader_->statePosition, VarkNodeReader_getPosition(reader_));
      }
      if (i + 1 < all.size()) {
        EXPECT_EQ(Next(&end), all[i + 1]);
      }
    }
  }
}

// The same page as in the walk test, but the values come back as stored, so the last text is at
// (1, 1) and not at (1, 181).
TEST_F(VarkNodeReaderTest, ARawReaderReturnsStoredPositions) {
  VarkDocument* d = Doc(Page());
  Reader(d, true);
  int end = 0;
  std::vector<Seen> seen = All(&end);
  std::vector<std::pair<int32_t, int32_t>> stored;
  for (const Seen& s : seen) {
    if (s.kind == VARK_NODE_BOX || s.kind == VARK_NODE_TEXT || s.kind == VARK_NODE_IMAGE) stored.push_back({s.x, s.y});
  }
  EXPECT_EQ(stored, (std::vector<std::pair<int32_t, int32_t>>{{10, 20}, {5, 100}, {-15, 60}, {1, 1}}));
}

TEST_F(VarkNodeReaderTest, SeekAcceptsOnlyBufferPositionsAndTheSectionEnd) {
  Bytes page = Page();
  // Four bytes short, so the buffer length is page.size() - 4 while the nodes still end at
  // page.size().
  VarkDocument* d = Doc(Bytes(page.begin(), page.end() - 4));
  Reader(d);
  int end = 0;
  All(&end);
  int32_t nodesEnd = int32_t(page.size());
  int32_t length = VarkDocument_getLength(d);
  EXPECT_TRUE(VarkNodeReader_seek(reader_, 0));
  EXPECT_TRUE(VarkNodeReader_seek(reader_, length - 1));
  EXPECT_TRUE(VarkNodeReader_seek(reader_, length));
  EXPECT_TRUE(VarkNodeReader_seek(reader_, nodesEnd));
  Next(&end);
  EXPECT_EQ(end, VARK_END_OF_NODES);
  // One past the buffer but still 3 short of the nodes' end, so neither rule accepts it.
  EXPECT_FALSE(VarkNodeReader_seek(reader_, length + 1));
  EXPECT_FALSE(VarkNodeReader_seek(reader_, -1));
  EXPECT_EQ(VarkNodeReader_getPosition(reader_), nodesEnd) << "a refused seek changes nothing";
}

TEST_F(VarkNodeReaderTest, APositionInsideANodeIsNotANode) {
  // The colour of the first box holds the bytes of a complete 'B' node's first byte: a
  // seek into it looks like a box, but the page's nodes do not start there.
  Header h;
  Bytes header = HeaderNode(h);
  // 0x42 is 'B'. The two boxes after it supply enough bytes for the false box to be complete, so
  // the read cannot stop early for want of input.
  Bytes nodes = Join({header, B(1, 1, 1, 1, 0x42000000), B(2, 2, 2, 2), B(3, 3, 3, 3)});
  VarkDocument* d = Doc(Document({}, nodes));
  Reader(d);
  int end = 0;
  All(&end);
  int32_t inside = VarkDocument_getNodesStart(d) + int32_t(header.size()) + 11;  // the colour
  // Accepted, because a seek checks only the range and not whether a node starts there.
  ASSERT_TRUE(VarkNodeReader_seek(reader_, inside));
  Next(&end);
  // The false box needs a position, so the reader replays from the nodes start. It steps over the
  // header and the whole first box, lands past the target and so finds that no node starts there.
  EXPECT_EQ(end, NVX_FAILED);
}

TEST_F(VarkNodeReaderTest, SettingADocumentStartsOver) {
  VarkDocument* a = Doc(Page());
  VarkDocument* b = Doc(Document({}, Join({HeaderNode(Header{}), B(7, 8, 1, 1)})));
  Reader(a);
  int end = 0;
  All(&end);
  VarkNodeReader_setDocument(reader_, b);
  EXPECT_EQ(VarkNodeReader_getPosition(reader_), 0);
  std::vector<Seen> seen = All(&end);
  // The header, the box and 3 nodes that Document adds.
  ASSERT_EQ(seen.size(), 5u);
  // The old page's sum ended at x = 1; had it been carried over, this would be 8.
  EXPECT_EQ(seen.back().x, 7);
  // One reference is the test's own, the other the reader's.
  EXPECT_EQ(b->refCount, 2) << "the reader holds the new document";
  EXPECT_EQ(a->refCount, 1) << "and let go of the old one";
}

}  // namespace
