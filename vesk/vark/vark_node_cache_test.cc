/*
 * Checks that nodes fetched through the cache equal the ones a plain reader gives: in order, in
 * random order, from two threads, and around use brackets and clears. A test builds a document
 * with Page, takes the reference from Expected, then asks the cache for the same positions and
 * compares Seen values. Whether a node is given back depends on the variable passed in: one
 * carried from call to call returns the previous node, one set to null before the call leaves it
 * handed out.
 */
#include "vesk/vark/vark_node_cache.h"

#include <algorithm>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "vesk/vark/testing/vark_test_fixture.h"

namespace {

using namespace vark_test;

// A page whose nodes alternate between kept kinds and others.
Bytes Page(int count) {
  Bytes nodes = HeaderNode(Header{});
  for (int i = 0; i < count; i++) {
    switch (i % 4) {
      case 0: nodes = Join({nodes, B(3, 7, 10, 10)}); break;
      case 1: nodes = Join({nodes, S({uint8_t(i)})}); break;
      case 2: nodes = Join({nodes, T(16, -1, 2, "t" + std::to_string(i))}); break;
      default: nodes = Join({nodes, M('u', {0, 0, 0, 1})}); break;
    }
  }
  return Document(Record('C', {1}), nodes);
}

class VarkNodeCacheTest : public RuntimeTest<> {
 protected:
  // The cache is released before the base class tears the runtime down. cache_ is still null in a
  // test that never made one, which release allows.
  void TearDown() override {
    VarkNodeCache_release(cache_);
    RuntimeTest<>::TearDown();
  }
  // Every node of the document read in order by a plain reader.
  std::vector<Seen> Expected(VarkDocument* d) {
    std::vector<Seen> all;
    VarkNodeReader* reader = nullptr;
    EXPECT_EQ(VarkNodeReader_create(&reader, d), NVX_OK);
    // With reuse set, one node object is refilled at each step, and the failing read that ends the
    // loop leaves it with the caller, so it is freed once here.
    VarkNode* node = nullptr;
    while (VarkNodeReader_next(reader, &node, true, nullptr) == NVX_OK) all.push_back(See(node));
    VarkNode_free(node);
    VarkNodeReader_release(reader);
    return all;
  }
  // Overwrites cache_ without releasing it, so a test that wants a second cache must release the
  // first one itself.
  VarkNodeCache* Cache(VarkDocument* d) {
    EXPECT_EQ(VarkNodeCache_create(&cache_, d), NVX_OK);
    return cache_;
  }
  // Has to name the same kinds as the cache's own choice of what to keep; the walk test compares
  // the whole kept list against it.
  static bool Kept(uint8_t kind) {
    return kind == VARK_NODE_BOX || kind == VARK_NODE_TEXT || kind == VARK_NODE_HEADER ||
           kind == VARK_NODE_NODES_LENGTH || kind == VARK_NODE_FIELD || kind == VARK_NODE_IMAGE;
  }

  VarkNodeCache* cache_ = nullptr;
};

TEST_F(VarkNodeCacheTest, AWalkGivesTheReadersNodesAndKeepsTheResolvedOnes) {
  VarkDocument* d = Doc(Page(40));
  std::vector<Seen> expected = Expected(d);
  Cache(d);
  for (int pass = 0; pass < 2; pass++) {  // the second walk runs over kept nodes
    SCOPED_TRACE(pass);
    VarkNodeCache_use(cache_, true);
    // Null again for each pass: the last pass closed its bracket, so its node may no longer be
    // handed back.
    VarkNode* node = nullptr;
    int32_t hint = -1;
    for (const Seen& s : expected) {
      ASSERT_EQ(VarkNodeCache_getNode(cache_, s.position, &hint, &node), NVX_OK);
      EXPECT_EQ(See(node), s);
      if (Kept(s.kind)) {
        EXPECT_EQ(VarkNodeCache_getKept(cache_, hint), node) << "the hint points at the node";
      }
    }
    VarkNodeCache_use(cache_, false);
  }
  std::vector<int32_t> kept;
  for (const Seen& s : expected) {
    if (Kept(s.kind)) kept.push_back(s.position);
  }
  // Equal counts after two passes also show that the second walk added no duplicates.
  ASSERT_EQ(VarkNodeCache_getKeptCount(cache_), int32_t(kept.size()));
  for (size_t i = 0; i < kept.size(); i++) EXPECT_EQ(VarkNodeCache_getKept(cache_, int32_t(i))->position, kept[i]);
}

TEST_F(VarkNodeCacheTest, RandomAccessGivesTheSameNodesAsAWalk) {
  VarkDocument* d = Doc(Page(200));
  std::vector<Seen> expected = Expected(d);
  // The fixed seed makes a failing order repeat from run to run.
  std::mt19937 random{7};
  for (bool warm : {false, true}) {
    SCOPED_TRACE(warm);
    // Cache would overwrite the pointer from the cold round; in the first round it is null.
    VarkNodeCache_release(cache_);
    Cache(d);
    VarkNode* node = nullptr;
    if (warm) {
      // Fills the kept list first, so the shuffled reads below search a full list, where the cold
      // round inserts nodes out of order.
      for (const Seen& s : expected) ASSERT_EQ(VarkNodeCache_get(cache_, s.position, &node), NVX_OK);
    }
    std::vector<Seen> order = expected;
    std::shuffle(order.begin(), order.end(), random);
    for (const Seen& s : order) {
      ASSERT_EQ(VarkNodeCache_get(cache_, s.position, &node), NVX_OK);
      EXPECT_EQ(See(node), s);
    }
  }
}

TEST_F(VarkNodeCacheTest, AtMostEightRecycledNodesOutliveAWalk) {
  VarkDocument* d = Doc(Page(100));
  std::vector<Seen> expected = Expected(d);
  Cache(d);
  VarkNodeCache_use(cache_, true);
  // Callers that hold on to their nodes: nothing is given back during the walk.
  std::vector<VarkNode*> held;
  for (const Seen& s : expected) {
    // Null at every call, so the cache is never told that a node is free and may not reuse one.
    VarkNode* node = nullptr;
    ASSERT_EQ(VarkNodeCache_get(cache_, s.position, &node), NVX_OK);
    held.push_back(node);
  }
  // Every node handed out inside the bracket is still the one asked for.
  for (size_t i = 0; i < held.size(); i++) EXPECT_EQ(held[i]->position, expected[i].position);
  // Page(100) has 25 S and 25 M nodes, which are not of kept kinds; with none given back, the list
  // must grow well past 8.
  EXPECT_GT(cache_->recycle.count, 8u);
  // The use count drops to 0 here, so the pointers in held must not be read after this line.
  VarkNodeCache_use(cache_, false);
  EXPECT_LE(cache_->recycle.count, 8u);
  // A cursor of 0 means that all the entries left in the list are free.
  EXPECT_EQ(cache_->cursor, 0u);
}

TEST_F(VarkNodeCacheTest, RecycledMemoryIsReusedDuringAWalk) {
  VarkDocument* d = Doc(Page(400));
  std::vector<Seen> expected = Expected(d);
  Cache(d);
  VarkNodeCache_use(cache_, true);
  VarkNode* node = nullptr;
  for (const Seen& s : expected) ASSERT_EQ(VarkNodeCache_get(cache_, s.position, &node), NVX_OK);
  // A walk that gives its nodes back needs only a handful of recycled objects.
  EXPECT_LE(cache_->recycle.count, 8u);
  VarkNodeCache_use(cache_, false);
}

TEST_F(VarkNodeCacheTest, ClearingWhileInUseDoesNothing) {
  VarkDocument* d = Doc(Page(20));
  std::vector<Seen> expected = Expected(d);
  Cache(d);
  VarkNodeCache_use(cache_, true);
  VarkNode* node = nullptr;
  for (const Seen& s : expected) ASSERT_EQ(VarkNodeCache_get(cache_, s.position, &node), NVX_OK);
  int32_t kept = VarkNodeCache_getKeptCount(cache_);
  ASSERT_GT(kept, 0);
  VarkNodeCache_clear(cache_);
  EXPECT_EQ(VarkNodeCache_getKeptCount(cache_), kept);
  EXPECT_EQ(See(node), expected.back()) << "the node in hand is still valid";
  VarkNodeCache_use(cache_, false);
  // With the bracket closed this frees the node that `node` still points at. The pointer is set to
  // null before the next get, which would otherwise be given a freed node.
  VarkNodeCache_clear(cache_);
  EXPECT_EQ(VarkNodeCache_getKeptCount(cache_), 0);
  // And it works on as before.
  node = nullptr;
  ASSERT_EQ(VarkNodeCache_get(cache_, expected.back().position, &node), NVX_OK);
  EXPECT_EQ(See(node), expected.back());
}

TEST_F(VarkNodeCacheTest, PositionsThatAreNotNodes) {
  Bytes page = Page(8);
  VarkDocument* d = Doc(page);
  Cache(d);
  VarkNode* node = nullptr;
  // Before anything was read, a position past the start cannot be the document-length
  // node, and does not make the document take it for one.
  EXPECT_EQ(VarkNodeCache_get(cache_, 5, &node), NVX_FAILED);
  // 8 page nodes, the header, the 'C' record and 3 nodes that Document adds itself make 13. The
  // read also settles the frame, so the end of the nodes is known to the checks below.
  EXPECT_EQ(Expected(d).size(), size_t(8 + 5));
  EXPECT_EQ(VarkNodeCache_get(cache_, int32_t(page.size()) + 5, &node), NVX_FAILED) << "past the buffer";
  EXPECT_EQ(node, nullptr);
  // The end of the nodes section is a position the reader may seek to; reading there reports the
  // end, not a failure.
  EXPECT_EQ(VarkNodeCache_get(cache_, int32_t(page.size()), &node), VARK_END_OF_NODES);
  EXPECT_EQ(VarkNodeCache_get(cache_, 1, &node), NVX_FAILED) << "inside the frame";
}

TEST_F(VarkNodeCacheTest, TwoThreadsWalkingAtOnceSeeTheSameNodes) {
  VarkDocument* d = Doc(Page(400));
  std::vector<Seen> expected = Expected(d);
  Cache(d);
  // Each thread has its own generator and its own counter, so the cache and its document are all
  // that the two walks share.
  auto walk = [&](int seed, int* mismatches) {
    std::mt19937 random{uint32_t(seed)};
    for (int round = 0; round < 20; round++) {
      VarkNodeCache_use(cache_, true);
      VarkNode* node = nullptr;
      // The other thread may insert kept nodes between two calls and shift the indices, so a hint
      // can be out of date; the node returned must be right all the same.
      int32_t hint = -1;
      size_t start = random() % expected.size();
      for (size_t i = start; i < expected.size(); i++) {
        if (VarkNodeCache_getNode(cache_, expected[i].position, &hint, &node) != NVX_OK ||
            !(See(node) == expected[i])) {
          (*mismatches)++;
        }
      }
      VarkNodeCache_use(cache_, false);
      // Runs in rounds 4, 9, 14 and 19, after this thread's own bracket is closed. If the other
      // thread is inside its bracket, the clear does nothing and that thread's nodes stay valid.
      if (round % 5 == 4) VarkNodeCache_clear(cache_);
    }
  };
  int mismatchesA = 0, mismatchesB = 0;
  std::thread other(walk, 1, &mismatchesB);
  walk(2, &mismatchesA);
  // The counters are plain ints, so mismatchesB may be read only after the join.
  other.join();
  EXPECT_EQ(mismatchesA, 0);
  EXPECT_EQ(mismatchesB, 0);
}

}  // namespace
