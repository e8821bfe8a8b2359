/*
 * Checks VarkDocument as bytes in memory and as a file: placeholder pages, serial ids, section
 * queries, checked reads, compaction, loading and saving. Pages are assembled from the fixture's
 * node and record writers, then read back through a VarkNodeReader, and the resulting boxes are
 * compared with known absolute rectangles. Tests run a reader over a document before asking where
 * its sections lie, because those answers appear as the reader passes the frame. The file tests
 * write and inspect real files under a temporary home, while the document calls name the same
 * files through "~/Documents/".
 */
#include "vesk/vark/vark_document.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_buffer.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "vesk/vark/testing/vark_test_fixture.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_node_reader.h"

namespace {

using namespace vark_test;

// Gives an empty result when there is no pointer at offset 0, so a document without bytes can
// still be compared.
Bytes Contents(const VarkDocument* d) {
  const uint8_t* p = VarkDocument_pointerAt(d, 0);
  return p ? Bytes(p, p + VarkDocument_getLength(d)) : Bytes{};
}

// Absolute rectangles of the box-part nodes, read with position resolution.
struct Box {
  int32_t position, x, y, width, height;
  // Compares the position too, so boxes from differently framed copies of a page must go through
  // WithoutPositions first.
  bool operator==(const Box&) const = default;
};

// Reads until the reader returns something other than NVX_OK and expects that status to be `end`;
// a document cut short passes NVX_MORE_INPUT. Nodes for which VarkNode_getRect fails, such as the
// header, add no box.
std::vector<Box> Boxes(VarkDocument* d, int end = VARK_END_OF_NODES) {
  std::vector<Box> boxes;
  VarkNodeReader* reader = nullptr;
  EXPECT_EQ(VarkNodeReader_create(&reader, d), NVX_OK);
  VarkNode* node = nullptr;
  int status;
  while ((status = VarkNodeReader_next(reader, &node, true, nullptr)) == NVX_OK) {
    Box b{node->position, 0, 0, 0, 0};
    if (VarkNode_getRect(node, &b.x, &b.y, &b.width, &b.height) == NVX_OK) boxes.push_back(b);
  }
  EXPECT_EQ(status, end);
  // The same pointer is passed to each VarkNodeReader_next call, so one free after the loop is
  // enough.
  VarkNode_free(node);
  VarkNodeReader_release(reader);
  return boxes;
}

// A received page: progress nodes, records, and box-part nodes stored as differences.
Bytes ReceivedPage(int version = 16) {
  Header h;
  h.version = version;
  h.stamp = 9;
  Bytes nodes = Join({HeaderNode(h), B(10, 20, 30, 40), T(version, 5, 100, "text"), S({1, 2, 3}),
                      I(version, -15, 60, 0), B(0, -30, 1, 1)});
  return Document(Join({Record('K', Writer().u8(0).text("c").bytes()), Record('C', {1})}), nodes,
                  Join({Progress(5), Progress(50)}));
}

// The sums come from the differences in ReceivedPage: 10 + 5 = 15 and 20 + 100 = 120 for the text,
// then 15 - 15 = 0 and 120 + 60 = 180, then 180 - 30 = 150. The S node between them has no box and
// leaves the running position alone.
const std::vector<Box> kReceivedBoxes = {
    // x and y accumulate: (10, 20), (15, 120), (0, 180), (0, 150).
    {0, 10, 20, 30, 40},
    {0, 15, 120, 32, 16},
    {0, 0, 180, 50, 40},
    {0, 0, 150, 1, 1}};

std::vector<Box> WithoutPositions(std::vector<Box> boxes) {
  for (Box& b : boxes) b.position = 0;
  return boxes;
}

class VarkDocumentTest : public RuntimeTest<> {};

TEST_F(VarkDocumentTest, PlaceholderForAUrl) {
  VarkDocument* d = nullptr;
  // The first length, 0x26 = 38, counts what follows its own 3 bytes, 41 in all. The records
  // length is 0, and the nodes length, 0x20 = 32, is 22 fixed header bytes plus the 10 of the URL.
  ASSERT_EQ(VarkDocument_createPlaceholder(&d, "zarvo://em", 10), NVX_OK);
  Keep(d);
  Bytes expected = {0,  0, 0x26, 0, 0, 0, 0,    0,    0x20,
                    16, 0, 1,    0, 0, 1, 0xFF, 0xFF,  // version, width, height, maximum age
                    0,  0, 0,    0, 0, 0, 0,    10};   // three empty texts, the URL's length
  for (char c : std::string("zarvo://em")) expected.push_back(uint8_t(c));
  for (uint8_t b : {3, 0, 0, 0, 0, 0}) expected.push_back(b);  // flags, stamp, data base
  EXPECT_EQ(Contents(d), expected);
  ASSERT_EQ(expected.size(), 41u);

  // It reads like any document.
  std::vector<Box> boxes = Boxes(d);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(VarkDocument_isComplete(d));
  EXPECT_EQ(VarkDocument_getVersion(d), 16);
  // Three 3-byte lengths (document, records, nodes) come before the nodes when there are no
  // progress nodes and no records.
  EXPECT_EQ(VarkDocument_getNodesStart(d), 9);
}

TEST_F(VarkDocumentTest, PlaceholderWithoutUrlAndTheHeaderWritersSize) {
  VarkDocument* d = nullptr;
  ASSERT_EQ(VarkDocument_createPlaceholder(&d, nullptr, 0), NVX_OK);
  Keep(d);
  Bytes bytes = Contents(d);
  ASSERT_EQ(bytes.size(), 31u);
  // This is the low byte of the nodes length: 31 bytes less the 9 of the frame.
  EXPECT_EQ(bytes[8], 22);
  // With no URL bytes the flags stand 16 into the header: 8 bytes up to the maximum age, then four
  // 2-byte text lengths. They are 0 here but 3 when a URL is given.
  EXPECT_EQ(bytes[9 + 16], 0) << "flags";

  uint8_t out[64];
  memset(out, 0xEE, sizeof(out));
  uint32_t size = 0;
  // The header needs 22 + 5 = 27 bytes, so 26 is one too few. The needed size is reported even
  // then, which lets a caller retry with enough room.
  EXPECT_EQ(VarkDocument_writePlaceholderHeader(out, 26, "abcde", 5, &size), NVX_OVERFLOW);
  EXPECT_EQ(size, 27u);
  EXPECT_EQ(out[0], 0xEE) << "nothing written into a short buffer";
  EXPECT_EQ(VarkDocument_writePlaceholderHeader(out, 27, "abcde", 5, &size), NVX_OK);
  EXPECT_EQ(out[0], 16);
}

TEST_F(VarkDocumentTest, SerialIdsCountUpAndWrap) {
  Bytes none;
  VarkDocument* a = Doc(none);
  VarkDocument* b = Doc(none);
  EXPECT_EQ(VarkDocument_getSerialId(b), VarkDocument_getSerialId(a) + 1);
  // Moves the shared counter to its last usable value. The next document takes 0x7FFFFFFE and the
  // one after it 1, so neither 0x7FFFFFFF nor 0 is given out.
  NvxGlobals_get()->nextObjectId = 0x7FFFFFFE;
  VarkDocument* c = Doc(none);
  VarkDocument* e = Doc(none);
  EXPECT_EQ(VarkDocument_getSerialId(c), 0x7FFFFFFEu);
  EXPECT_EQ(VarkDocument_getSerialId(e), 1u);
}

TEST_F(VarkDocumentTest, SectionQueriesWhileTheDocumentArrives) {
  Bytes page = ReceivedPage();
  VarkDocument* whole = Doc(page);
  // Run for its effect on the document: the reader passes the frame, and the section positions
  // asked for next become known.
  Boxes(whole);
  const int32_t nodesStart = VarkDocument_getNodesStart(whole);
  const int32_t n = VarkDocument_getNodesLength(whole);
  ASSERT_EQ(nodesStart + n, int32_t(page.size()));
  // The two progress nodes take 4 bytes and the length field itself 3; the declared length counts
  // neither.
  EXPECT_EQ(VarkDocument_getDeclaredLength(whole), int32_t(page.size()) - 4 - 3);

  VarkDocument* d = Doc({});
  VarkNodeReader* reader = nullptr;
  ASSERT_EQ(VarkNodeReader_create(&reader, d), NVX_OK);
  VarkNode* node = nullptr;
  for (size_t i = 0; i < page.size(); i++) {
    ASSERT_EQ(VarkDocument_append(d, &page[i], 1), NVX_OK);
    // Drains the reader after every byte. It stops without losing its place when a node is still
    // incomplete, and goes on from there once more bytes are in.
    while (VarkNodeReader_next(reader, &node, true, nullptr) == NVX_OK) {
    }
    int32_t length = int32_t(i + 1);
    // The nodes start becomes known with the very byte that completes the nodes length, not when
    // the first node arrives.
    bool nodesKnown = length >= nodesStart;
    EXPECT_EQ(VarkDocument_getNodesStart(d), nodesKnown ? nodesStart : -1) << length;
    EXPECT_EQ(VarkDocument_getNodesReceived(d), nodesKnown ? length - nodesStart : 0);
    // Missing bytes also read as 0 before the nodes start is known, so 0 here does not mean
    // complete; VarkDocument_isComplete tells the two apart.
    EXPECT_EQ(VarkDocument_getNodesMissing(d), nodesKnown ? nodesStart + n - length : 0);
    EXPECT_EQ(VarkDocument_isComplete(d), length == int32_t(page.size()));
  }
  VarkNode_free(node);
  VarkNodeReader_release(reader);
}

TEST_F(VarkDocumentTest, CheckedReadersRefuseBytesNotYetReceived) {
  // 13 bytes: a text length at 0, "abc" at 2, and big-endian integers at 5 and 9. Reading 3 bytes
  // at 5 therefore gives the upper three, 0x010203.
  Bytes bytes = Writer().u16(3).raw(std::string("abc")).u32(0x01020304).u32(5).bytes();
  VarkDocument* d = Doc(bytes);
  int error = NVX_OK;
  uint16_t length = 0;
  const uint8_t* text = VarkDocument_readText(d, 0, &length, &error);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), length), "abc");
  EXPECT_EQ(VarkDocument_readUInt(d, 5, 4, &error), 0x01020304u);
  EXPECT_EQ(VarkDocument_readUInt(d, 5, 3, &error), 0x010203u);
  EXPECT_EQ(VarkDocument_readU64(d, 5, &error), 0x0102030400000005ull);
  EXPECT_EQ(error, NVX_OK);

  struct Row {
    const char* name;
    // Each row starts from its own fresh error variable, so a status left by one read cannot pass
    // for that of the next.
    int (*read)(VarkDocument*);
  } rows[] = {
      {"text whose bytes run out",
       [](VarkDocument* d) {
         int e = NVX_OK;
         // The two bytes at 11 are 0 and 5, a text of 5 bytes that would end at 18, past the 13
         // present.
         VarkDocument_readText(d, 11, nullptr, &e);
         return e;
       }},
      {"integer past the end",
       [](VarkDocument* d) {
         int e = NVX_OK;
         VarkDocument_readUInt(d, 12, 2, &e);
         return e;
       }},
      {"negative position",
       [](VarkDocument* d) {
         int e = NVX_OK;
         VarkDocument_readUInt(d, -1, 1, &e);
         return e;
       }},
      {"node offset before the nodes start is known",
       [](VarkDocument* d) {
         int e = NVX_OK;
         VarkDocument_readNodeUInt(d, 0, 1, &e);
         return e;
       }},
  };
  for (const Row& row : rows) EXPECT_EQ(row.read(d), NVX_MORE_INPUT) << row.name;
}

TEST_F(VarkDocumentTest, CompactionRemovesRecordsAndProgressAndKeepsNodes) {
  Bytes page = ReceivedPage();
  VarkDocument* d = Doc(page);
  std::vector<Box> before = Boxes(d);
  int32_t declared = VarkDocument_getDeclaredLength(d);
  uint16_t stamp = VarkDocument_getStamp(d);
  int32_t nodesStart = VarkDocument_getNodesStart(d);
  int32_t n = VarkDocument_getNodesLength(d);
  ASSERT_EQ(VarkDocument_compact(d), NVX_OK);

  // Only the records length becomes 0. The declared length still counts the 11 record bytes
  // removed: it stays at n + 17, where a page built without records would say n + 6.
  Bytes expected = Writer().u24(uint32_t(declared)).u24(0).u24(uint32_t(n)).bytes();
  expected.insert(expected.end(), page.begin() + nodesStart, page.end());
  EXPECT_EQ(Contents(d), expected) << "the document length is kept as it was";
  // The 4 bytes of progress nodes that stood before the length node are gone too.
  EXPECT_EQ(VarkDocument_getLengthNodePosition(d), 0);
  EXPECT_EQ(VarkDocument_getRecordsStart(d), 6);
  EXPECT_EQ(VarkDocument_getRecordsLength(d), 0);
  EXPECT_EQ(VarkDocument_getNodesStart(d), 9);
  EXPECT_EQ(VarkDocument_getNodesLength(d), n);
  EXPECT_EQ(VarkDocument_getStamp(d), stamp);
  EXPECT_EQ(WithoutPositions(Boxes(d)), WithoutPositions(before));

  // Again: the records section is empty now, nothing changes.
  ASSERT_EQ(VarkDocument_compact(d), NVX_OK);
  EXPECT_EQ(Contents(d), expected);
}

TEST_F(VarkDocumentTest, CompactionNeedsTheNodesStart) {
  Bytes page = ReceivedPage();
  // The records start at 10 (4 bytes of progress nodes and two 3-byte lengths), so 12 bytes end
  // inside the first record and the nodes length has not arrived.
  VarkDocument* d = Doc(Bytes(page.begin(), page.begin() + 12));  // into the records
  Boxes(d, NVX_MORE_INPUT);
  EXPECT_EQ(VarkDocument_compact(d), NVX_FAILED);
  EXPECT_EQ(Contents(d), Bytes(page.begin(), page.begin() + 12));
}

class VarkDocumentFileTest : public RuntimeTest<nvx_test::TempHomeTest> {
 protected:
  std::string Path(const std::string& name) { return documents() + "/" + name; }
  // The names in a folder of the documents, sorted.
  std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path(folder)))
      names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before being compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Returns null when loading fails; the status is passed out separately so that a test can check
  // which failure it was.
  VarkDocument* Load(const std::string& name, int* status = nullptr) {
    VarkDocument* d = nullptr;
    int s = VarkDocument_createFromFile(&d, ("~/Documents/" + name).c_str());
    if (status) *status = s;
    return d ? Keep(d) : nullptr;
  }
  void Write(const std::string& name, const Bytes& bytes) {
    WriteFile(Path(name), std::string(bytes.begin(), bytes.end()));
  }
  Bytes Read(const std::string& name) {
    std::string s = ReadFile(Path(name));
    return Bytes(s.begin(), s.end());
  }
};

TEST_F(VarkDocumentFileTest, ASavedPageReloadsWithEveryPosition) {
  VarkDocument* received = Doc(ReceivedPage());
  ASSERT_EQ(WithoutPositions(Boxes(received)), kReceivedBoxes);
  ASSERT_EQ(VarkDocument_compact(received), NVX_OK);
  ASSERT_EQ(VarkDocument_save(received, "~/Documents/pages/a.vark"), NVX_OK);
  Bytes saved = Read("pages/a.vark");
  // Contents is taken after the save, so this also shows that the document in memory carries the
  // same flag as the file.
  EXPECT_EQ(saved, Contents(received));
  EXPECT_EQ(Entries("pages"), std::vector<std::string>{"a.vark"}) << "no temporary file is left";

  int status = 0;
  VarkDocument* loaded = Load("pages/a.vark", &status);
  ASSERT_EQ(status, NVX_OK);
  EXPECT_EQ(Contents(loaded), saved) << "a marked copy loads byte for byte";
  EXPECT_EQ(VarkDocument_getFileLength(loaded), saved.size());
  EXPECT_EQ(WithoutPositions(Boxes(loaded)), kReceivedBoxes);
  // The header's saved-copy flag is set.
  uint8_t flags = 0;
  VarkNodeReader* reader = nullptr;
  ASSERT_EQ(VarkNodeReader_create(&reader, loaded), NVX_OK);
  VarkNode* node = nullptr;
  // Stops with the header still held in `node`; its flags are read next, so the node is freed only
  // after that.
  while (VarkNodeReader_next(reader, &node, true, nullptr) == NVX_OK && node->kind != VARK_NODE_HEADER) {
  }
  ASSERT_EQ(VarkHeaderNode_getFlags(node, &flags), NVX_OK);
  EXPECT_EQ(flags & vark_format::kFlagSavedCopy, vark_format::kFlagSavedCopy);
  VarkNode_free(node);
  VarkNodeReader_release(reader);

  // Saving the reloaded copy again and loading it once more changes nothing.
  ASSERT_EQ(VarkDocument_save(loaded, "~/Documents/pages/b.vark"), NVX_OK);
  EXPECT_EQ(Read("pages/b.vark"), saved);
  EXPECT_EQ(WithoutPositions(Boxes(Load("pages/b.vark"))), kReceivedBoxes);
}

TEST_F(VarkDocumentFileTest, AnUnmarkedCopyHasItsAbsolutePositionsRewrittenOnce) {
  // Saved without the mark: the box parts hold absolute positions.
  Header h;
  // The same boxes as ReceivedPage, with absolute numbers in place of differences. Loading must
  // turn (15, 120) into (5, 100), its distance from (10, 20), for the reader's sums to come out
  // right.
  Bytes absolute = Document(
      {}, Join({HeaderNode(h), B(10, 20, 30, 40), T(16, 15, 120, "text"), S({1}), I(16, 0, 180, 0), B(0, 150, 1, 1)}));
  Write("old.vark", absolute);
  int status = 0;
  VarkDocument* loaded = Load("old.vark", &status);
  ASSERT_EQ(status, NVX_OK);
  EXPECT_EQ(WithoutPositions(Boxes(loaded)), kReceivedBoxes);
  EXPECT_NE(Contents(loaded), absolute);
  EXPECT_EQ(Read("old.vark"), absolute) << "the file itself is not touched";

  // Saved by the client, it is marked, and loads without a second rewrite.
  ASSERT_EQ(VarkDocument_save(loaded, "~/Documents/new.vark"), NVX_OK);
  // A second rewrite would show here: the stored (5, 100) would become (-5, 80), and the text
  // would land at (5, 100) instead of (15, 120).
  EXPECT_EQ(WithoutPositions(Boxes(Load("new.vark"))), kReceivedBoxes);
}

TEST_F(VarkDocumentFileTest, FilesThatCannotBeLoaded) {
  Bytes page = ReceivedPage();
  // Absolute positions 30,000 apart in x do not fit a 16-bit difference.
  Bytes far = Document({}, Join({HeaderNode(Header{}), B(-30000, 0, 1, 1), B(30000, 0, 1, 1)}));
  struct Row {
    const char* name;
    Bytes bytes;
    // Tells a missing file from an empty one, since both rows have no bytes.
    bool create;
    int status;
  } rows[] = {
      {"missing file", {}, false, NVX_NOT_FOUND},
      {"empty file", {}, true, NVX_SHORT_READ},
      {"cut in the nodes", Bytes(page.begin(), page.end() - 5), true, NVX_MORE_INPUT},
      {"an unknown tag", Document({}, Join({HeaderNode(Header{}), Bytes{'Z'}})), true, NVX_FAILED},
      {"differences too large", far, true, NVX_OVERFLOW},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's index makes the name, so no row finds a file written by another. This needs the
    // loop to bind `row` by reference, as the subtraction uses its address in the array.
    std::string name = std::string("bad-") + std::to_string(&row - rows);
    if (row.create) Write(name, row.bytes);
    int status = 0;
    EXPECT_EQ(Load(name, &status), nullptr);
    EXPECT_EQ(status, row.status);
    if (row.create) {
      EXPECT_EQ(Read(name), row.bytes) << "the file stays as it was";
    }
  }
}

TEST_F(VarkDocumentFileTest, ADocumentThatCannotCarryTheMarkIsNotSaved) {
  Header v3;
  v3.version = 3;  // no flags byte
  VarkDocument* d = Doc(Document({}, Join({HeaderNode(v3), B(1, 2, 3, 4)})));
  EXPECT_EQ(VarkDocument_save(d, "~/Documents/v3.vark"), NVX_FAILED);
  EXPECT_FALSE(Exists(Path("v3.vark")));
  // Nor is an incomplete one.
  Bytes page = ReceivedPage();
  // One byte short is enough to refuse the save, with a status of its own rather than NVX_FAILED.
  VarkDocument* partial = Doc(Bytes(page.begin(), page.end() - 1));
  EXPECT_EQ(VarkDocument_save(partial, "~/Documents/partial.vark"), NVX_MORE_INPUT);
  EXPECT_FALSE(Exists(Path("partial.vark")));
}

TEST_F(VarkDocumentFileTest, AFailedSaveKeepsTheOldCopy) {
  VarkDocument* d = Doc(ReceivedPage());
  ASSERT_EQ(VarkDocument_save(d, "~/Documents/keep.vark"), NVX_OK);
  Bytes old = Read("keep.vark");
  // The copy must be longer than the 4-byte limit set below, or the second save would not run into
  // it.
  ASSERT_GT(old.size(), 4u);
  // The new copy cannot be written whole: no file of this process may grow past 4 bytes
  // (the write fails with EFBIG instead of raising SIGXFSZ).
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered; with the hard limit untouched, the process may raise it again
  // afterwards.
  small.rlim_cur = 4;
  void (*savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The status is kept and checked only after the limit and the signal handler are restored, so
  // the checks run under normal conditions.
  int status = VarkDocument_save(d, "~/Documents/keep.vark");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(status, NVX_WRITE_FAILED);
  EXPECT_EQ(Read("keep.vark"), old);
  EXPECT_EQ(Entries(""), std::vector<std::string>{"keep.vark"}) << "no temporary file is left";
}

}  // namespace
