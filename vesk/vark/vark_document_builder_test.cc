#include "vesk/vark/vark_document_builder.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "vesk/vark/testing/vark_test_fixture.h"

namespace {

using namespace vark_test;

Bytes Contents(const VarkDocument* d) {
  const uint8_t* p = VarkDocument_pointerAt(d, 0);
  return p ? Bytes(p, p + VarkDocument_getLength(d)) : Bytes{};
}

Bytes Nodes(int count, int seed = 0) {
  Bytes nodes;
  for (int i = 0; i < count; i++) {
    nodes = Join({nodes, i % 3 == 0 ? B(i, seed + 1, 10, 10) : T(16, 1, 2, "node " + std::to_string(i + seed))});
  }
  return nodes;
}

Bytes Page(int count = 20) {
  Header h;
  h.stamp = 0x0102;
  return Document(Join({Record('K', Writer().u8(0).text("cookie").bytes()), Record('C', {3}, true)}),
                  Join({HeaderNode(h), Nodes(count)}), Join({Progress(3), Progress(40)}));
}

class VarkDocumentBuilderTest : public RuntimeTest<> {
 protected:
  void SetUp() override {
    RuntimeTest<>::SetUp();
    ASSERT_EQ(VarkDocumentBuilder_create(&builder_), NVX_OK);
  }
  void TearDown() override {
    VarkDocumentBuilder_release(builder_);
    RuntimeTest<>::TearDown();
  }
  VarkDocument* Built() { return VarkDocumentBuilder_getDocument(builder_); }

  // A document received whole by a builder of its own: its frame and stamp are known,
  // as for an older page kept by the request.
  VarkDocument* Received(const Bytes& bytes) {
    VarkDocumentBuilder* b = nullptr;
    EXPECT_EQ(VarkDocumentBuilder_create(&b), NVX_OK);
    uint32_t consumed = 0;
    EXPECT_EQ(VarkDocumentBuilder_append(b, bytes.data(), uint32_t(bytes.size()), &consumed), NVX_OK);
    VarkDocument* d = VarkDocumentBuilder_getDocument(b);
    VarkDocument_retain(d);
    VarkDocumentBuilder_release(b);
    return Keep(d);
  }

  // Gives the bytes in pieces of the sizes `split` returns until all are consumed or a
  // call consumes nothing; returns the last status and how many bytes went in.
  template <typename Split>
  int Feed(const Bytes& bytes, Split split, uint32_t* total) {
    *total = 0;
    int status = NVX_OK;
    while (*total < bytes.size()) {
      uint32_t n = std::min<uint32_t>(uint32_t(bytes.size()) - *total, std::max<uint32_t>(1, split()));
      uint32_t consumed = 0;
      status = VarkDocumentBuilder_append(builder_, bytes.data() + *total, n, &consumed);
      *total += consumed;
      if (consumed == 0) return status;
    }
    return status;
  }
  int FeedAll(const Bytes& bytes, uint32_t piece = 1 << 30) {
    uint32_t total = 0;
    return Feed(
        bytes, [piece] { return piece; }, &total);
  }

  VarkDocumentBuilder* builder_ = nullptr;
};

TEST_F(VarkDocumentBuilderTest, AnySplitBuildsTheSameDocumentWithItsExactSize) {
  for (int count : {3, 300}) {  // within and past the first 1024 bytes of room
    Bytes page = Page(count);
    std::mt19937 random{uint32_t(count)};
    for (int round = 0; round < 40; round++) {
      SCOPED_TRACE(round);
      ASSERT_EQ(VarkDocumentBuilder_reset(builder_), NVX_OK);
      uint32_t total = 0;
      int piece = round < 8 ? round + 1 : 0;
      int status = Feed(
          page, [&] { return piece ? uint32_t(piece) : random() % 200; }, &total);
      EXPECT_EQ(status, NVX_OK);
      EXPECT_EQ(total, page.size());
      VarkDocument* d = Built();
      ASSERT_EQ(Contents(d), page);
      EXPECT_TRUE(VarkDocument_isComplete(d));
      EXPECT_EQ(VarkDocument_getVersion(d), 16);
      EXPECT_EQ(VarkDocument_getStamp(d), 0x0102);
      EXPECT_EQ(VarkDocument_getCapacity(d), int32_t(page.size())) << "one exact reservation";
    }
  }
}

TEST_F(VarkDocumentBuilderTest, ACompleteDocumentTakesNoMoreBytes) {
  Bytes first = Page(4);
  Bytes second = Page(6);
  Bytes stream = Join({first, second});
  uint32_t consumed = 0;
  ASSERT_EQ(VarkDocumentBuilder_append(builder_, stream.data(), uint32_t(stream.size()), &consumed), NVX_OK);
  EXPECT_EQ(consumed, first.size());
  EXPECT_EQ(Contents(Built()), first);
  EXPECT_EQ(VarkDocumentBuilder_append(builder_, stream.data() + consumed, 10, &consumed), VARK_END_OF_NODES);
  EXPECT_EQ(consumed, 0u);
  // The next document of the stream goes into a fresh one.
  ASSERT_EQ(VarkDocumentBuilder_reset(builder_), NVX_OK);
  ASSERT_EQ(FeedAll(second), NVX_OK);
  EXPECT_EQ(Contents(Built()), second);
}

TEST_F(VarkDocumentBuilderTest, MalformedFramesFailAndStayFailed) {
  Bytes recordPastItsSection = Document(Bytes{'K', 0, 9, 0}, HeaderNode(Header{}));
  EXPECT_EQ(FeedAll(recordPastItsSection, 2), NVX_FAILED);
  uint32_t consumed = 1;
  EXPECT_EQ(VarkDocumentBuilder_append(builder_, recordPastItsSection.data(), 1, &consumed), NVX_FAILED);
  EXPECT_EQ(consumed, 0u);
  ASSERT_EQ(VarkDocumentBuilder_reset(builder_), NVX_OK);
  EXPECT_EQ(FeedAll(Page()), NVX_OK);
}

TEST_F(VarkDocumentBuilderTest, CompactingAfterTheFrameKeepsBuilding) {
  Bytes page = Page(10);
  // Everything up to and including the nodes-length node.
  size_t frame = 4 + 3 + 3 + 12 + 6 + 3;
  ASSERT_EQ(FeedAll(Bytes(page.begin(), page.begin() + ptrdiff_t(frame))), NVX_OK);
  ASSERT_EQ(VarkDocument_getNodesStart(Built()), int32_t(frame));
  ASSERT_EQ(VarkDocumentBuilder_compact(builder_, nullptr), NVX_OK);
  // The room kept for the records is given back.
  ASSERT_EQ(VarkDocumentBuilder_reserveNodes(builder_), NVX_OK);
  VarkDocument* d = Built();
  EXPECT_EQ(VarkDocument_getCapacity(d), 9 + VarkDocument_getNodesLength(d));
  ASSERT_EQ(FeedAll(Bytes(page.begin() + ptrdiff_t(frame), page.end()), 7), NVX_OK);
  EXPECT_TRUE(VarkDocument_isComplete(d));
  EXPECT_EQ(VarkDocument_getVersion(d), 16);
  Bytes nodes(page.begin() + ptrdiff_t(frame), page.end());
  Bytes got = Contents(d);
  EXPECT_EQ(Bytes(got.begin() + 9, got.end()), nodes);
}

// A base page and a patched version of it: `patched` is the full new document,
// `sent` what the server sends (the patched document without the copied bytes).
struct Patch {
  Bytes base, patched, sent;
};

Patch MakePatch(uint16_t baseStamp, uint16_t recordStamp) {
  Header h;
  h.stamp = baseStamp;
  Bytes baseHeader = HeaderNode(h);
  Bytes kept = Nodes(5, 100);  // copied from the base
  Bytes tail = Nodes(3, 200);  // copied from the base, at the end
  Bytes base = Document({}, Join({baseHeader, kept, Nodes(2, 300), tail}));

  Bytes fresh = Nodes(4, 400);  // new in the patched page
  // New nodes: the base's header and first nodes, fresh nodes, the base's tail.
  Bytes nodes = Join({baseHeader, kept, fresh, tail});
  uint32_t keptLength = uint32_t(baseHeader.size() + kept.size());
  uint32_t tailSource = uint32_t(base.size() - 9 - tail.size());
  uint32_t tailDestination = uint32_t(keptLength + fresh.size());
  Writer o;
  o.u16(recordStamp);
  o.u24(0).u24(0).u24(keptLength);
  o.u24(tailSource).u24(tailDestination).u24(uint32_t(tail.size()));
  Bytes records = Record('O', Join({Bytes{0x00}, o.bytes()}));  // a 3-byte stamp: 0, then the 16 bits
  Patch p;
  p.base = base;
  p.patched = Document(records, nodes);
  // The server leaves the copied bytes out of the nodes it sends.
  size_t frameEnd = p.patched.size() - nodes.size();
  p.sent = Bytes(p.patched.begin(), p.patched.begin() + ptrdiff_t(frameEnd));
  p.sent.insert(p.sent.end(), fresh.begin(), fresh.end());
  return p;
}

TEST_F(VarkDocumentBuilderTest, APatchSplicesInTheOlderPageInAnySplit) {
  Patch p = MakePatch(0x0A0B, 0x0A0B);
  VarkDocument* base = Received(p.base);
  ASSERT_EQ(VarkDocument_getStamp(base), 0x0A0B);
  for (uint32_t piece : {1u, 2u, 5u, 64u, 100000u}) {
    SCOPED_TRACE(piece);
    ASSERT_EQ(VarkDocumentBuilder_reset(builder_), NVX_OK);
    VarkDocumentBuilder_setBaseDocument(builder_, base);
    uint32_t total = 0;
    EXPECT_EQ(Feed(
                  p.sent, [piece] { return piece; }, &total),
              NVX_OK);
    EXPECT_EQ(total, p.sent.size());
    EXPECT_EQ(Contents(Built()), p.patched);
    EXPECT_TRUE(VarkDocument_isComplete(Built()));
    EXPECT_EQ(VarkDocument_getBaseStamp(Built()), 0x0A0B);
    EXPECT_EQ(VarkDocument_getStamp(Built()), 0x0A0B);
  }
}

TEST_F(VarkDocumentBuilderTest, PatchesThatDoNotFitTheirBaseFail) {
  Patch good = MakePatch(7, 7);
  VarkDocument* base = Received(good.base);
  uint32_t consumed = 0;

  Patch wrongStamp = MakePatch(7, 8);
  Bytes shortBase(good.base.begin(), good.base.end() - 1);

  struct Row {
    const char* name;
    Bytes sent;
    bool withBase;
    int status;
  } rows[] = {
      {"the stamp differs from the base's", wrongStamp.sent, true, NVX_FAILED},
      {"a stamp without a base", good.sent, false, NVX_FAILED},
      {"entries without a base", MakePatch(0, 0).sent, false, NVX_FAILED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(VarkDocumentBuilder_reset(builder_), NVX_OK);
    if (row.withBase) VarkDocumentBuilder_setBaseDocument(builder_, base);
    EXPECT_EQ(FeedAll(row.sent, 3), row.status);
    // It stays failed.
    EXPECT_EQ(VarkDocumentBuilder_append(builder_, row.sent.data(), 1, &consumed), row.status);
    EXPECT_EQ(consumed, 0u);
  }

  // Source bytes the base does not hold: a base cut short of its tail.
  ASSERT_EQ(VarkDocumentBuilder_reset(builder_), NVX_OK);
  VarkDocumentBuilder_setBaseDocument(builder_, Received(shortBase));
  EXPECT_EQ(FeedAll(good.sent), NVX_OK) << "bytes before the failing entry are taken";
  EXPECT_EQ(VarkDocumentBuilder_append(builder_, good.sent.data(), 1, &consumed), NVX_FAILED);
  EXPECT_FALSE(VarkDocument_isComplete(Built()));
}

TEST_F(VarkDocumentBuilderTest, AnEntryWhoseDestinationHasPassedFails) {
  Header h;
  h.stamp = 5;
  VarkDocument* base = Received(Document({}, Join({HeaderNode(h), Nodes(4)})));
  uint32_t consumed = 0;

  // 10 bytes to destination 0, then 5 bytes to destination 5, inside what the first
  // entry already filled.
  Writer o;
  o.u8(5).u24(0).u24(0).u24(10).u24(0).u24(5).u24(5);
  Bytes frame = Document(Record('O', o.bytes()), Bytes(60, 'x'));
  frame.resize(frame.size() - 60);
  VarkDocumentBuilder_setBaseDocument(builder_, base);
  EXPECT_EQ(FeedAll(frame), NVX_OK) << "the frame is taken";
  Bytes more(10, 'y');
  EXPECT_EQ(VarkDocumentBuilder_append(builder_, more.data(), uint32_t(more.size()), &consumed), NVX_FAILED);
  EXPECT_EQ(consumed, 0u);
}

TEST_F(VarkDocumentBuilderTest, PatchEntryAtZeroCopiesBeforeAnyInput) {
  Header h;
  h.stamp = 0x33;
  VarkDocument* base = Received(Document({}, Join({HeaderNode(h), Nodes(3)})));
  int32_t baseNodes = VarkDocument_getNodesLength(base);

  Writer o;
  o.u8(0x33).u24(0).u24(0).u24(uint32_t(baseNodes));
  Bytes frame = Document(Record('O', o.bytes()), Bytes(size_t(baseNodes), 0));
  frame.resize(frame.size() - size_t(baseNodes));  // only the frame is sent
  VarkDocumentBuilder_setBaseDocument(builder_, base);
  ASSERT_EQ(FeedAll(frame), NVX_OK);
  VarkDocument* d = Built();
  EXPECT_TRUE(VarkDocument_isComplete(d)) << "the whole nodes section came from the base";
  EXPECT_EQ(VarkDocument_getVersion(d), 16);
  EXPECT_EQ(VarkDocument_getStamp(d), 0x33);
}

}  // namespace
