/*
 * Builds small Vark documents from byte pieces and reads them back through the node factory, the
 * node readers, element references and the node cache. The usual path is that the fixture's
 * builders lay out a header and nodes, Walk makes the nodes in order from position 0, and the test
 * picks the node it needs by its index in that list. The walk has a second use: identifying nodes
 * records the frame positions and header values in the document, and readers that work from node
 * offsets depend on them. Several tests cut the bytes short, to tell input still on its way from
 * input that is malformed.
 */
#include "vesk/vark/vark_node.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "vesk/vark/testing/vark_test_fixture.h"
#include "vesk/vark/vark_format.h"
#include "vesk/vark/vark_node_cache.h"
#include "vesk/vark/vark_node_ref.h"
#include "vesk/vark/vark_node_shape.h"

namespace {

using namespace vark_test;

// Copies by length, so the text needs no terminator and may hold zero bytes. Null bytes give ""
// because a std::string must not be built from a null pointer; a comparison with "" therefore
// cannot tell an absent text from an empty one.
std::string Str(const VarkText& t) {
  return t.bytes ? std::string(reinterpret_cast<const char*>(t.bytes), t.length) : "";
}

// Adds two ways to reach nodes: Walk for a whole document, Content for a single node behind a
// header. Tests that need a node built in a special way call VarkNode_create themselves and free
// the result.
class VarkNodeTest : public RuntimeTest<> {
 protected:
  // Makes every node from position 0 with the factory alone; returns the nodes made and
  // the status that stopped the walk (11 at the end of the bytes).
  std::vector<VarkNode*> Walk(VarkDocument* d, int* stop = nullptr) {
    std::vector<VarkNode*> nodes;
    int32_t p = 0;
    for (;;) {
      int status = 0;
      VarkNode* node = NodeAt(d, p, &status);
      if (status != NVX_OK) {
        // With a null stop the reason for ending is lost, so a test that cares whether the bytes
        // ran out or a node was refused must pass it.
        if (stop) *stop = status;
        return nodes;
      }
      nodes.push_back(node);
      // Nodes lie back to back, so a node's length leads to the next tag. A wrong length therefore
      // shows up one step later, as an unexpected class or a failing status.
      p += VarkNode_getLength(node);
    }
  }

  // The first content node of a one-node document of the version.
  VarkNode* Content(int version, const Bytes& node, int* status = nullptr) {
    Header h;
    h.version = version;
    VarkDocument* d = Doc(Document({}, Join({HeaderNode(h), node})));
    Walk(d);  // learns the frame
    // The nodes start is known only after the walk above. The header's size is taken from a
    // rebuilt copy because it varies with the version, and the node under test begins right behind
    // it.
    return NodeAt(d, int32_t(VarkDocument_getNodesStart(d) + HeaderNode(h).size()), status);
  }
};

TEST_F(VarkNodeTest, ContentNodesHaveTheLengthAndClassOfTheirTagAndVersion) {
  // Lengths are written as fixed part plus variable part. An attribute costs 3 bytes plus its
  // value: the version 16 image has 19 fixed bytes, 3 + 4 for "abcd" and 3 for the empty one, 29
  // in all. The version 13 image is one byte shorter than a bare version 14 one, so a 'B' right
  // behind it must be left to the next node and not be read as part of the image.
  struct Row {
    const char* name;
    int version;
    Bytes node;
    int32_t length;
    int classId;
    bool positionFree;
  } rows[] = {
      {"box", 16, B(1, 2, 3, 4), 15, 2, false},
      {"field v15", 15, F(15, 0, 0, 't', 0, "nm", "val"), 24 + 5, 3, false},
      {"field v16", 16, F(16, 0, 0, 't', 0, "nm", "val"), 26 + 5, 3, false},
      {"image v13, whatever follows", 13, Join({I(13, 0, 0, 0), Bytes{'B'}}), 21, 4, false},
      {"image v14 without attributes", 14, I(14, 0, 0, 0), 22, 4, false},
      {"image v15 with an attribute", 15, I(15, 0, 0, 0, {{'c', "abcd"}}), 22 + 3 + 4, 4, false},
      {"image v16", 16, I(16, 0, 0, 0, {{'c', "abcd"}, {'x', ""}}), 19 + 7 + 3, 4, false},
      {"element list", 16, L(0, 0), 10, 5, true},
      {"metadata", 16, M('V', Bytes(7, 1)), 12, 6, true},
      {"N", 16, N(), 7, 7, true},
      {"data", 16, S(Bytes(10, 0)), 14, 8, true},
      {"text v15", 15, T(15, 0, 0, "hello"), 18 + 5, 9, false},
      {"text v16 without attributes", 16, T(16, 0, 0, "hello"), 20 + 5, 9, false},
      {"text v16 with attributes", 16, T(16, 0, 0, "hello", 3, {{'t', "s"}}), 20 + 4 + 5, 9, false},
      {"progress among the nodes", 16, Progress(50), 2, 42, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int status = -1;
    // A box follows each node, so the length has to come from the node's own bytes and not from
    // the end of the section.
    VarkNode* node = Content(row.version, Join({row.node, B(0, 0, 1, 1)}), &status);
    ASSERT_EQ(status, NVX_OK);
    EXPECT_EQ(VarkNode_getLength(node), row.length);
    EXPECT_EQ(VarkNode_getClassId(node), row.classId);
    EXPECT_EQ(VarkNode_isPositionFree(node), row.positionFree);
  }
}

TEST_F(VarkNodeTest, FrameNodesAndRecordsAreFoundFromTheirPositions) {
  // One record in each length form: 'K' takes 3 + 3 bytes and 'C' takes 5 + 1, so the records
  // section is 12 bytes long.
  Bytes records = Join({Record('K', {0, 0, 0}), Record('C', {7}, true)});
  VarkDocument* d = Doc(Document(records, HeaderNode(Header{}), Join({Progress(10), Progress(20)})));
  std::vector<VarkNode*> nodes = Walk(d);
  std::vector<int> classes;
  for (VarkNode* n : nodes) classes.push_back(VarkNode_getClassId(n));
  // The order is two progress nodes, two frame nodes, the two records, one more frame node and the
  // header. The two progress nodes take 2 bytes each, which puts the length node at 4; the next
  // two frame nodes fill 4 to 10, where the records start. With 12 bytes of records and a 3-byte
  // frame node behind them, the nodes start at 25.
  EXPECT_EQ(classes, (std::vector<int>{42, 42, 43, 44, 11, 16, 45, 1}));
  EXPECT_EQ(VarkDocument_getLengthNodePosition(d), 4);
  EXPECT_EQ(VarkDocument_getRecordsStart(d), 10);
  EXPECT_EQ(VarkDocument_getRecordsLength(d), int32_t(records.size()));
  EXPECT_EQ(VarkDocument_getNodesStart(d), int32_t(10 + records.size() + 3));
  EXPECT_EQ(VarkNode_getLength(nodes[4]), 6);  // short form: 3 + 3 data bytes
  EXPECT_EQ(VarkNode_getLength(nodes[5]), 6);  // long form: 5 + 1
}

TEST_F(VarkNodeTest, HeaderLayoutFollowsTheVersion) {
  // The versions sit on both sides of each layout change. The tail gains a flags byte at version
  // 4, then a one-byte stamp and a 3-byte data base offset at 12, and the stamp grows to two bytes
  // at 16: 1 + 2 + 3 = 6.
  struct Row {
    int version;
    int32_t tail;  // bytes after the page URL
  } rows[] = {{16, 6}, {15, 5}, {12, 5}, {11, 1}, {4, 1}, {3, 0}, {0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    Header h;
    h.version = row.version;
    h.kind = 'S';
    h.width = 480;
    h.height = 0x123456;
    h.maxAge = 0xBEEF;
    h.flags = 0x55;
    // Below version 16 the stamp has one byte, so the test value must fit in it to be read back
    // unchanged.
    h.stamp = row.version == 16 ? 0x1234 : 0x56;
    h.dataBase = 0x010203;
    VarkDocument* d = Doc(Document({}, HeaderNode(h)));
    std::vector<VarkNode*> nodes = Walk(d);
    // Without records or progress nodes the walk yields three frame nodes and then the header,
    // which is why the header is at index 3 here and in the other tests.
    ASSERT_EQ(nodes.size(), 4u);
    VarkNode* header = nodes[3];
    // The 8 is four texts with a two-byte length each.
    int32_t texts = int32_t(8 + h.title.size() + h.second.size() + h.urlBase.size() + h.pageURL.size());
    EXPECT_EQ(VarkNode_getLength(header), (row.version < 16 ? 11 : 8) + texts + row.tail);
    EXPECT_EQ(VarkHeaderNode_getWidth(header), 480);
    EXPECT_EQ(VarkHeaderNode_getHeight(header), 0x123456);
    EXPECT_EQ(VarkHeaderNode_getMaxAge(header), 0xBEEF);
    EXPECT_EQ(Str(VarkHeaderNode_getTitle(header)), h.title);
    EXPECT_EQ(Str(VarkHeaderNode_getSecondText(header)), h.second);
    EXPECT_EQ(Str(VarkHeaderNode_getURLBase(header)), h.urlBase);
    EXPECT_EQ(Str(VarkHeaderNode_getPageURL(header)), h.pageURL);
    uint8_t flags = 0;
    uint16_t stamp = 0;
    int32_t base = 0;
    ASSERT_EQ(VarkHeaderNode_getFlags(header, &flags), NVX_OK);
    ASSERT_EQ(VarkHeaderNode_getStamp(header, &stamp), NVX_OK);
    ASSERT_EQ(VarkHeaderNode_getDataBaseOffset(header, &base), NVX_OK);
    // For versions without these fields the getters still succeed and give 0; the header does not
    // fail for being old.
    bool stamped = row.version >= 12;
    EXPECT_EQ(flags, row.version >= 4 ? 0x55 : 0);
    EXPECT_EQ(stamp, stamped ? h.stamp : 0);
    EXPECT_EQ(base, stamped ? 0x010203 : 0);
    EXPECT_EQ(VarkDocument_getVersion(d), row.version);
    // The document's own copies were filled in when the walk identified the header, so they must
    // agree with what the header node reads from its bytes.
    EXPECT_EQ(VarkDocument_getStamp(d), stamp);
    EXPECT_EQ(VarkDocument_getDataBaseOffset(d), base);
  }
}

// The two statuses must not be mixed up: NVX_MORE_INPUT tells a caller to try again when more
// bytes are there, while NVX_FAILED is final. The 'S' row shows the difference: 60 extra bytes
// follow the document so that the 50 claimed ones are in the buffer, and the node still fails
// because it passes the end of its section.
TEST_F(VarkNodeTest, StructurallyWrongNodesAreInvalidAndMissingBytesAreNot) {
  Header v17;
  v17.version = 17;
  Header kindX;
  kindX.version = 15;
  kindX.kind = 'X';
  Header v15;
  v15.version = 15;
  struct Row {
    const char* name;
    Bytes document;
    size_t dropped;  // bytes cut from the end: not yet received
    int status;      // that stops the walk
  } rows[] = {
      {"version 17", Document({}, HeaderNode(v17)), 0, NVX_FAILED},
      {"version 15 with kind X", Document({}, HeaderNode(kindX)), 0, NVX_FAILED},
      {"unknown tag", Document({}, Join({HeaderNode(Header{}), Bytes{'Z', 0, 0}})), 0, NVX_FAILED},
      // An 'S' node that claims more bytes than its section holds.
      {"node past the nodes section",
       Join({Document({}, Join({HeaderNode(Header{}), Bytes{'S', 0, 0, 50}})), Bytes(60, 0)}), 0, NVX_FAILED},
      {"record past the records section", Document(Bytes{'K', 0, 9, 0}, HeaderNode(Header{})), 0, NVX_FAILED},
      {"header cut before its kind letter", Document({}, HeaderNode(v15)), HeaderNode(v15).size() - 6, NVX_MORE_INPUT},
      {"text cut short", Document({}, Join({HeaderNode(Header{}), T(16, 0, 0, "abc")})), 3, NVX_MORE_INPUT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Cutting from the end leaves the lengths stored in the frame as they were, so the document
    // still announces the bytes that are gone.
    Bytes bytes(row.document.begin(), row.document.end() - ptrdiff_t(row.dropped));
    int stop = 0;
    Walk(Doc(bytes), &stop);
    EXPECT_EQ(stop, row.status);
  }
}

// A page with every kind of node (version 16): the pieces tests read back.
struct Page {
  Bytes bytes;
  int32_t elements = 0;        // node offset of the first element record
  int32_t imageData = 0;       // node offset of the image data text
  int32_t options = 0;         // node offset of the option list
  std::vector<int32_t> sizes;  // element record sizes
};

// Walk gives this page a fixed order that the tests index into: 0 to 2 frame, 3 header, 4 'S', 5
// 'F', 6 'I', 7 'L', 8 to 13 the 'M' nodes C, T, V, S, u and Q, 14 'N', 15 'T'. Adding or moving a
// node here means changing those indexes. Offsets in the page count from the start of the nodes
// section, not of the document.
Page RichPage(int version = 16, bool withImageData = true) {
  Page page;
  Header h;
  h.version = version;
  Bytes header = HeaderNode(h);
  Bytes a = Element(version, 'L', {{10, 20, 30, 40}, {-5, 70000, 8, 9}}, "http://a/", "link text",
                    {{'t', "link text"}, {'o', "http://orig/"}, {'B', ""}, {'z', ""}, {'y', ""}, {'s', ""}});
  Writer target;
  // The three zero bytes hold the place of the target's node offset, which is not known until the
  // size of everything before the field node is.
  target.u24(0).raw(std::string("rest"));
  Bytes input = Element(version, 'I', {}, std::string(target.bytes().begin(), target.bytes().end()));
  Writer anchor;
  // A named anchor's data is a signed 16-bit x, a 24-bit y and then the name; the -3 checks that x
  // is sign-extended.
  anchor.u16(uint32_t(-3)).u24(1234).text("name");
  Bytes named = Element(version, 'N', {{1, 2, 3, 4}}, std::string(anchor.bytes().begin(), anchor.bytes().end()));
  Writer options;
  // The list is a 24-bit count followed by that many pairs of texts.
  options.u24(2).text("one").text("1").text("two").text("2");
  Bytes image = Writer().text(withImageData ? "PNGDATA" : "").bytes();
  // The first three pieces are the element records, which must stay adjacent because a record is
  // found by adding the sizes of those before it.
  Bytes data = Join({a, input, named, options.bytes(), image});
  // An 'S' node has 4 bytes before its data: the tag and a 24-bit length.
  int32_t dataStart = int32_t(header.size()) + 4;
  page.elements = dataStart;
  page.sizes = {int32_t(a.size()), int32_t(input.size()), int32_t(named.size())};
  page.options = dataStart + int32_t(a.size() + input.size() + named.size());
  page.imageData = page.options + int32_t(options.bytes().size());
  Bytes nodes = Join({header, S(data)});
  // The field node is appended directly behind these bytes, so their size now is its node offset.
  int32_t fieldOffset = int32_t(nodes.size());
  // The 'I' element targets the field node.
  nodes[size_t(dataStart + a.size() + 2 + (version <= 12 ? 2 : 0) + 2)] = uint8_t(fieldOffset >> 16);
  // The way to the patched bytes inside the 'I' record is the tag and the area count (2), up to
  // version 12 an empty first text (2), and the length of the data text (2). At version 16 the
  // offset thus starts 4 bytes into the record, at version 12 it starts 6 bytes in, high byte
  // first.
  nodes[size_t(dataStart + a.size() + 2 + (version <= 12 ? 2 : 0) + 3)] = uint8_t(fieldOffset >> 8);
  nodes[size_t(dataStart + a.size() + 2 + (version <= 12 ? 2 : 0) + 4)] = uint8_t(fieldOffset);
  Writer blocks;
  // An 8-byte header (anchor count, gap, scroll x, scroll y) and then 6 bytes for each block:
  // height, flags, anchor count. No block count is stored, so the 20 bytes have to yield (20 - 8)
  // / 6 = 2.
  blocks.u16(12).u8(40).u16(5).u24(600).u24(300).u8(1).u16(4).u24(200).u8(2).u16(8);
  Writer areas;
  // An area is four 24-bit numbers, 12 bytes, so these 24 bytes make two.
  areas.u24(1).u24(2).u24(3).u24(4).u24(5).u24(6).u24(7).u24(8);
  Writer viewport;
  viewport.u16(320).u16(480).u16(100).u8(1);
  Writer stexts;
  for (int i = 0; i < 7; i++) stexts.text("s" + std::to_string(i));
  // The select value needs its explicit length of 6, since it contains zero bytes: "a", "b", an
  // empty value and then "c". The image's 'c' attribute has 5 bytes although the cache key uses
  // just the first four, high byte first, giving 0x01020304.
  nodes = Join({nodes, F(version, 5, 6, 's', 0x21, "sel", std::string("a\0b\0\0c", 6), uint32_t(page.options)),
                I(version, 1, 2, uint32_t(page.imageData), {{'c', std::string("\x01\x02\x03\x04\x05", 5)}}),
                L(uint32_t(page.elements), uint32_t(page.elements + page.sizes[0] + page.sizes[1])),
                M('C', blocks.bytes()), M('T', areas.bytes()), M('V', viewport.bytes()), M('S', stexts.bytes()),
                M('u', Writer().u32(uint32_t(-7)).bytes()), M('Q', {1, 2}), N(),
                T(version, 3, 4, "words", 0x0102, {{'t', "s"}, {'e', "\x09"}})});
  page.bytes = Document({}, nodes);
  return page;
}

TEST_F(VarkNodeTest, FieldReadersFindValuesOptionsAndFont) {
  Page page = RichPage();
  VarkDocument* d = Doc(page.bytes);
  std::vector<VarkNode*> nodes = Walk(d);
  VarkNode* field = nodes[5];
  ASSERT_EQ(field->kind, VARK_NODE_FIELD);
  EXPECT_EQ(VarkFNode_getInputType(field), 's');
  EXPECT_EQ(VarkFNode_getFlags(field), 0x21);
  EXPECT_EQ(Str(VarkFNode_getName(field)), "sel");
  // Values until the first empty one: "c" after it is not a value.
  std::vector<std::string> values;
  VarkText value;
  // The cursor starts at 0 and is moved on by each call; the loop ends at the first status that is
  // not NVX_OK.
  for (int32_t cursor = 0; VarkFNode_nextValue(field, &cursor, &value) == NVX_OK;) values.push_back(Str(value));
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
  int32_t count = 0;
  ASSERT_EQ(VarkFNode_getOptionCount(field, &count), NVX_OK);
  ASSERT_EQ(count, 2);
  VarkText first, second;
  // A new cursor at 0 starts the option list from its first pair; the count has to be asked for
  // separately.
  int32_t cursor = 0;
  ASSERT_EQ(VarkFNode_nextOption(field, &cursor, &first, &second), NVX_OK);
  EXPECT_EQ(Str(first) + Str(second), "one1");
  ASSERT_EQ(VarkFNode_nextOption(field, &cursor, &first, &second), NVX_OK);
  EXPECT_EQ(Str(first) + Str(second), "two2");
  uint16_t font = 0;
  ASSERT_EQ(VarkFNode_getFontId(field, &font), NVX_OK);
  EXPECT_EQ(font, 7);

  VarkDocument* old = Doc(RichPage(15).bytes);
  VarkNode* oldField = Walk(old)[5];
  // Fields carry a font id from version 16 on, which is the 2 bytes by which they are longer than
  // in version 15 (26 against 24). Asking an older field is a failure, not a font of 0.
  EXPECT_EQ(VarkFNode_getFontId(oldField, &font), NVX_FAILED);
  EXPECT_EQ(Str(VarkFNode_getName(oldField)), "sel");
}

TEST_F(VarkNodeTest, ImageReadersUseTheDataBaseOffsetAndTheCacheKey) {
  for (int version : {16, 14}) {
    SCOPED_TRACE(version);
    Page page = RichPage(version);
    VarkNode* image = Walk(Doc(page.bytes))[6];
    ASSERT_EQ(image->kind, VARK_NODE_IMAGE);
    EXPECT_EQ(VarkINode_getCacheKey(image), 0x01020304u);
    EXPECT_EQ(VarkINode_getDataOffset(image), page.imageData);
    VarkText data;
    ASSERT_EQ(VarkINode_getData(image, &data), NVX_OK);
    EXPECT_EQ(Str(data), "PNGDATA");
    VarkText missing;
    EXPECT_EQ(VarkINode_getAttribute(image, 'q', &missing), NVX_NO_SUCH_ITEM);
  }
  // The data base offset moves every data offset.
  Header h;
  // The image stores header size + 4, where the four filler bytes of the 'S' data begin. With the
  // base of 4 added, the offset becomes header size + 8, exactly the start of the text "img".
  h.dataBase = 4;
  Bytes header = HeaderNode(h);
  Bytes nodes = Join(
      {header, S(Join({Bytes{9, 9, 9, 9}, Writer().text("img").bytes()})), I(16, 0, 0, uint32_t(header.size() + 4))});
  VarkNode* image = Walk(Doc(Document({}, nodes))).back();
  EXPECT_EQ(VarkINode_getDataOffset(image), int32_t(header.size() + 8));
  EXPECT_TRUE(VarkINode_hasData(image));
  // Below version 14 there are no attributes, so no cache key.
  VarkNode* v13 = Content(13, I(13, 0, 0, 0));
  EXPECT_EQ(VarkINode_getCacheKey(v13), 0u);
}

TEST_F(VarkNodeTest, ImageDataIsPresentOnlyOnceItHasArrived) {
  Page page = RichPage();
  VarkDocument* whole = Doc(page.bytes);
  VarkNode* image = Walk(whole)[6];
  // The image data is a text, so 2 length bytes and the 7 of "PNGDATA" follow its offset. Adding
  // the nodes start turns the node offset into a buffer position.
  int32_t dataEnd = VarkDocument_getNodesStart(whole) + page.imageData + 2 + 7;
  // The same document cut just before the last byte of the image data.
  Bytes cut(page.bytes.begin(), page.bytes.begin() + dataEnd - 1);
  VarkDocument* partial = Doc(cut);
  // The partial document must learn its own nodes start before a node offset can be turned into a
  // position in it.
  Walk(partial);
  VarkNode* copy = nullptr;
  // The 'I' node itself lies after the data; make it from the whole document's bytes
  // but read its data through the partial one.
  ASSERT_EQ(VarkNode_create(whole, image->position, &copy, false, nullptr), NVX_OK);
  copy->document = partial;
  EXPECT_FALSE(VarkINode_hasData(copy));
  copy->document = whole;
  EXPECT_TRUE(VarkINode_hasData(copy));
  VarkNode_free(copy);
}

TEST_F(VarkNodeTest, MetadataReadersFollowTheSubtype) {
  // The indexes below follow RichPage: 8 is 'C', 9 'T', 10 'V', 11 'S', 12 'u' and 13 'Q'.
  std::vector<VarkNode*> nodes = Walk(Doc(RichPage().bytes));
  VarkNode* blocks = nodes[8];
  ASSERT_EQ(VarkMNode_getSubtype(blocks), 'C');
  VarkBlocksHeader header;
  ASSERT_EQ(VarkMNode_getBlocksHeader(blocks, &header), NVX_OK);
  EXPECT_EQ(header.anchorCount, 12);
  EXPECT_EQ(header.anchorGap, 40);
  EXPECT_EQ(header.scrollX, 5);
  EXPECT_EQ(header.scrollY, 600);
  ASSERT_EQ(VarkMNode_getBlockCount(blocks), 2);
  VarkBlock block;
  ASSERT_EQ(VarkMNode_getBlock(blocks, 1, &block), NVX_OK);
  EXPECT_EQ(block.height, 200);
  EXPECT_EQ(block.flags, 2);
  EXPECT_EQ(block.anchorCount, 8);
  // With two blocks the valid indexes are 0 and 1. An index past the end is the caller's error and
  // has its own status, apart from the one for malformed bytes.
  EXPECT_EQ(VarkMNode_getBlock(blocks, 2, &block), NVX_INVALID_ARGUMENT);

  VarkNode* areas = nodes[9];
  ASSERT_EQ(VarkMNode_getAreaCount(areas), 2);
  VarkArea area;
  ASSERT_EQ(VarkMNode_getArea(areas, 1, &area), NVX_OK);
  EXPECT_EQ(area.left + area.top + area.right + area.bottom, 5 + 6 + 7 + 8);

  VarkViewport viewport;
  ASSERT_EQ(VarkMNode_getViewport(nodes[10], &viewport), NVX_OK);
  EXPECT_EQ(viewport.values[0], 320);
  EXPECT_EQ(viewport.values[2], 100);
  EXPECT_EQ(viewport.last, 1);

  VarkText text;
  ASSERT_EQ(VarkMNode_getSText(nodes[11], 6, &text), NVX_OK);
  EXPECT_EQ(Str(text), "s6");

  int32_t mark = 0;
  ASSERT_EQ(VarkMNode_getMarkValue(nodes[12], &mark), NVX_OK);
  EXPECT_EQ(mark, -7);

  // An unrecognized subtype reads as 0, and no subtype reader accepts it.
  EXPECT_EQ(VarkMNode_getSubtype(nodes[13]), 0);
  EXPECT_EQ(VarkMNode_getViewport(nodes[13], &viewport), NVX_INVALID_ARGUMENT);
  // A viewport node too short for its values is malformed, not waiting for bytes.
  VarkNode* shortViewport = Content(16, M('V', {0, 1, 0, 2}));
  EXPECT_EQ(VarkMNode_getViewport(shortViewport, &viewport), NVX_FAILED);
}

TEST_F(VarkNodeTest, TextReadersByVersion) {
  VarkNode* text = Walk(Doc(RichPage().bytes))[15];
  ASSERT_EQ(text->kind, VARK_NODE_TEXT);
  uint16_t font = 0;
  ASSERT_EQ(VarkTNode_getFontId(text, &font), NVX_OK);
  EXPECT_EQ(font, 0x0102);
  VarkText string;
  ASSERT_EQ(VarkTNode_getString(text, &string), NVX_OK);
  EXPECT_EQ(Str(string), "words");
  EXPECT_EQ(VarkTNode_getAttributeCount(text), 2);
  EXPECT_EQ(VarkTNode_getAttributeByte(text, 't'), 's');
  EXPECT_EQ(VarkTNode_getAttributeByte(text, 'e'), 9);
  EXPECT_EQ(VarkTNode_getAttributeByte(text, 'i'), 0);  // missing

  VarkNode* old = Walk(Doc(RichPage(15).bytes))[15];
  ASSERT_EQ(VarkTNode_getFontId(old, &font), NVX_OK);
  // The same font 0x0102 was asked for, but version 15 stores just its low byte.
  EXPECT_EQ(font, 0x02);  // one byte below version 16
  ASSERT_EQ(VarkTNode_getString(old, &string), NVX_OK);
  EXPECT_EQ(Str(string), "words");
  // Text nodes of version 15 have no attributes, so even the 't' passed to the builder reads as
  // missing, which is 0.
  EXPECT_EQ(VarkTNode_getAttributeByte(old, 't'), 0);
}

TEST_F(VarkNodeTest, ElementRecordsByVersion) {
  // Versions 12 and 13 are the two sides of the element layout change: up to 12 the link text is a
  // text of its own in the record, from 13 on it is attribute 't'.
  for (int version : {16, 13, 12}) {
    SCOPED_TRACE(version);
    Page page = RichPage(version);
    VarkDocument* d = Doc(page.bytes);
    std::vector<VarkNode*> nodes = Walk(d);
    VarkNode* list = nodes[7];
    EXPECT_EQ(VarkLNode_getFirst(list), page.elements);
    EXPECT_TRUE(VarkLNode_isReady(list));

    VarkNodeRef link{d, page.elements};
    EXPECT_EQ(VarkNodeRef_getTag(&link), 'L');
    EXPECT_EQ(VarkNodeRef_getAreaCount(&link), 2);
    int32_t x, y, w, h;
    VarkNodeRef_getArea(&link, 1, &x, &y, &w, &h);
    // The second rectangle has a negative x and a y too large for 16 bits, so a reader that drops
    // the sign or uses too narrow a type fails here.
    EXPECT_EQ(x, -5);
    EXPECT_EQ(y, 70000);
    EXPECT_EQ(w + h, 17);
    VarkNodeRef_getArea(&link, 2, &x, &y, &w, &h);  // past the count
    EXPECT_EQ(x, -1);
    EXPECT_EQ(w, 0);
    VarkText text;
    ASSERT_EQ(VarkNodeRef_getData(&link, &text), NVX_OK);
    EXPECT_EQ(Str(text), "http://a/");
    ASSERT_EQ(VarkNodeRef_getLinkText(&link, &text), NVX_OK);
    EXPECT_EQ(Str(text), "link text");
    int32_t size = 0;
    ASSERT_EQ(VarkNodeRef_getSize(&link, &size), NVX_OK);
    EXPECT_EQ(size, page.sizes[0]);
    uint8_t keys[8] = {};
    if (version >= 13) {
      ASSERT_EQ(VarkNodeRef_getOriginalURL(&link, &text), NVX_OK);
      EXPECT_EQ(Str(text), "http://orig/");
      // 't', 'o' (the first other key, as 'p'), 'B', 'z' and 'y' dropped, 's'.
      ASSERT_EQ(VarkNodeRef_getFoldingCapabilities(&link, keys, 8), 4);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(keys), 4), "tpBs");
      EXPECT_TRUE(VarkNodeRef_hasAttribute(&link, 'B'));
    } else {
      EXPECT_EQ(VarkNodeRef_getOriginalURL(&link, &text), NVX_NO_SUCH_ITEM);
      EXPECT_EQ(VarkNodeRef_getFoldingCapabilities(&link, keys, 8), 0);
    }

    // This is the step a walk of the list takes: the next record begins where the size of the last
    // one ends.
    VarkNodeRef input{d, page.elements + page.sizes[0]};
    int32_t target = 0;
    ASSERT_EQ(VarkNodeRef_getTargetOffset(&input, &target), NVX_OK);
    VarkNodeCache* cache = nullptr;
    ASSERT_EQ(VarkNodeCache_create(&cache, d), NVX_OK);
    // Must start as null, because the cache is given back whatever node the pointer holds before
    // it is replaced.
    VarkNode* node = nullptr;
    ASSERT_EQ(VarkNodeRef_getTargetNode(&input, cache, &node), NVX_OK);
    EXPECT_EQ(node->kind, VARK_NODE_FIELD);
    EXPECT_EQ(VarkNodeRef_getTargetNode(&link, cache, &node), NVX_FAILED);  // not 'I' or 'A'
    VarkNodeCache_release(cache);

    // The third record follows the first two without a gap, which also makes it the last element
    // of the list.
    VarkNodeRef named{d, page.elements + page.sizes[0] + page.sizes[1]};
    VarkText name;
    ASSERT_EQ(VarkNodeRef_getNamedTarget(&named, &x, &y, &name), NVX_OK);
    EXPECT_EQ(x, -3);
    EXPECT_EQ(y, 1234);
    EXPECT_EQ(Str(name), "name");
  }
}

TEST_F(VarkNodeTest, AnElementWithAnUnknownTagHasNoSize) {
  Header h;
  Bytes header = HeaderNode(h);
  Bytes good = Element(16, 'A', {}, "x");
  Bytes bad = Element(16, 'X', {}, "y");
  // Both records share one 'S' node. The data of that node is not checked when the node is made,
  // so the unknown tag does not stop the walk; it is noticed when the record's size is asked for.
  VarkDocument* d = Doc(Document({}, Join({header, S(Join({good, bad}))})));
  Walk(d);
  int32_t first = int32_t(header.size()) + 4;
  int32_t size = 0;
  VarkNodeRef a{d, first};
  ASSERT_EQ(VarkNodeRef_getSize(&a, &size), NVX_OK);
  // The size of the good record leads exactly to the bad one. Since the bad one has no size,
  // nothing behind it could be found.
  VarkNodeRef x{d, first + size};
  EXPECT_EQ(VarkNodeRef_getTag(&x), 'X');
  EXPECT_EQ(VarkNodeRef_getSize(&x, &size), NVX_FAILED);
  // Past the bytes of the document the tag reads as 'D'.
  VarkNodeRef outside{d, 100000};
  EXPECT_EQ(VarkNodeRef_getTag(&outside), 'D');
  int32_t ax, ay, aw, ah;
  VarkNodeRef_getArea(&outside, 0, &ax, &ay, &aw, &ah);
  EXPECT_EQ(ax, -1);
  EXPECT_EQ(ah, 0);
}

TEST_F(VarkNodeTest, AnElementListIsReadyOnlyWhenItsLastElementHasArrived) {
  Page page = RichPage();
  VarkDocument* whole = Doc(page.bytes);
  VarkNode* list = Walk(whole)[7];
  // VarkLNode_getLast gives where the last record starts, so its size is added to find the byte by
  // which the list is complete.
  int32_t lastEnd = VarkDocument_getNodesStart(whole) + VarkLNode_getLast(list) + page.sizes[2];
  VarkNode* copy = nullptr;
  ASSERT_EQ(VarkNode_create(whole, list->position, &copy, false, nullptr), NVX_OK);
  // The cuts lose the last byte, lose the last six bytes, and keep just the first three bytes of
  // the last record. Having the record's tag in the buffer is not enough to be ready.
  for (int32_t cut : {lastEnd - 1, lastEnd - 6, lastEnd - page.sizes[2] + 3}) {
    VarkDocument* partial = Doc(Bytes(page.bytes.begin(), page.bytes.begin() + cut));
    Walk(partial);
    copy->document = partial;
    EXPECT_FALSE(VarkLNode_isReady(copy)) << cut;
  }
  copy->document = whole;
  EXPECT_TRUE(VarkLNode_isReady(copy));
  VarkNode_free(copy);
}

TEST_F(VarkNodeTest, EveryPrefixReadsTheSameNodesOrWaits) {
  Page page = RichPage();
  VarkDocument* whole = Doc(page.bytes);
  std::vector<VarkNode*> all = Walk(whole);
  // The cut at 0 is the empty document, which must wait as well.
  for (size_t cut = 0; cut < page.bytes.size(); cut++) {
    VarkDocument* d = nullptr;
    ASSERT_EQ(VarkDocument_create(&d, page.bytes.data(), uint32_t(cut), uint32_t(cut)), NVX_OK);
    int stop = 0;
    std::vector<VarkNode*> nodes = Walk(d, &stop);
    // A prefix of a valid page must not be called malformed, whatever byte it ends at: a node that
    // seems to pass the end has merely not arrived.
    ASSERT_EQ(stop, NVX_MORE_INPUT) << cut;
    // Guards the indexing of the full list in the loop below.
    ASSERT_LE(nodes.size(), all.size());
    for (size_t i = 0; i < nodes.size(); i++) {
      EXPECT_EQ(nodes[i]->position, all[i]->position);
      EXPECT_EQ(nodes[i]->kind, all[i]->kind);
      EXPECT_EQ(VarkNode_getLength(nodes[i]), VarkNode_getLength(all[i]));
    }
    VarkDocument_release(d);
  }
}

// Once the frame's lengths are known, content positions are identified first, apart from
// the frame and the records: at every position of whole and cut pages, that gives what
// the full search gives (which runs while the records' length is not known yet).
TEST_F(VarkNodeTest, TheContentShortCutIdentifiesAsTheFullSearch) {
  Page page = RichPage();
  // The whole page, a page lacking its last byte, and one that ends about two thirds of the way
  // through.
  for (size_t cut : {page.bytes.size(), page.bytes.size() - 1, page.bytes.size() * 2 / 3}) {
    VarkDocument* d = nullptr;
    ASSERT_EQ(VarkDocument_create(&d, page.bytes.data(), uint32_t(cut), uint32_t(cut)), NVX_OK);
    Walk(d);  // learns the frame
    const int32_t recordsStart = VarkDocument_getRecordsStart(d);
    // Even the shortest cut has to reach past the frame, or there would be no content positions to
    // compare.
    ASSERT_GT(VarkDocument_getNodesStart(d), 0);
    // Runs one position beyond each end, so that -1 and positions at or past the last byte are
    // compared too, as are the many positions in the middle of a node.
    for (int32_t p = -1; p <= int32_t(cut) + 1; p++) {
      VarkDocument_setRecordsStart(d, recordsStart);  // forgets the records' length
      VarkNodeShape full{}, shortCut{};
      const int fullStatus = VarkNode_identify(d, p, &full);
      // These two calls are made for their effect: they learn the lengths again, so the next
      // identification can take the short cut. The reset has to be repeated for each position
      // because of them.
      VarkDocument_getRecordsLength(d);
      VarkDocument_getNodesLength(d);
      const int shortCutStatus = VarkNode_identify(d, p, &shortCut);
      ASSERT_EQ(shortCutStatus, fullStatus) << "cut " << cut << " at " << p;
      // After any other status the shape is not compared, since it need not have been filled in.
      if (fullStatus == NVX_OK) {
        EXPECT_EQ(shortCut.kind, full.kind) << p;
        EXPECT_EQ(shortCut.length, full.length) << p;
      }
    }
    VarkDocument_release(d);
  }
}

TEST_F(VarkNodeTest, ReuseKeepsALargeEnoughNodeAndReplacesASmallerOne) {
  VarkDocument* d = Doc(RichPage().bytes);
  std::vector<VarkNode*> nodes = Walk(d);
  int32_t dataNode = nodes[4]->position;  // 'S': the smallest kind of object
  int32_t boxNode = nodes[5]->position;   // 'F': a box-part object

  VarkNode* node = nullptr;
  // The fourth argument allows reuse of the object already in node. Here node is null, so the
  // first call has nothing to reuse and makes a new object.
  ASSERT_EQ(VarkNode_create(d, boxNode, &node, true, nullptr), NVX_OK);
  VarkNode* box = node;
  ASSERT_EQ(VarkNode_create(d, dataNode, &node, true, nullptr), NVX_OK);
  EXPECT_EQ(node, box) << "a larger object is reused for a smaller kind";
  EXPECT_EQ(node->kind, VARK_NODE_DATA);
  ASSERT_EQ(VarkNode_create(d, boxNode, &node, true, nullptr), NVX_OK);
  EXPECT_EQ(node->kind, VARK_NODE_FIELD);

  // A failure with reuse leaves the node; without reuse it frees it.
  EXPECT_EQ(VarkNode_create(d, 1 << 20, &node, true, nullptr), NVX_MORE_INPUT);
  EXPECT_NE(node, nullptr);
  // The object is gone after this call, so the test has nothing left to free.
  EXPECT_EQ(VarkNode_create(d, 1 << 20, &node, false, nullptr), NVX_MORE_INPUT);
  EXPECT_EQ(node, nullptr);
}

TEST_F(VarkNodeTest, NodesComeFromTheAllocatorGiven) {
  struct Counting {
    int allocated = 0;
    int freed = 0;
  } counts;
  NvxAllocator allocator{};
  // The counters travel through the context pointer, because the callbacks are plain function
  // pointers and their lambdas cannot capture.
  allocator.context = &counts;
  allocator.allocateIn = [](void* c, size_t size) {
    static_cast<Counting*>(c)->allocated++;
    return NvxMemory_alloc(size);
  };
  allocator.freeIn = [](void* c, void* block) {
    static_cast<Counting*>(c)->freed++;
    NvxMemory_free(block);
  };
  VarkDocument* d = Doc(RichPage().bytes);
  Walk(d);
  VarkNode* node = nullptr;
  ASSERT_EQ(VarkNode_create(d, 0, &node, false, &allocator), NVX_OK);
  // The call names no allocator, so the node itself must know which one it came from. The
  // allocator and the counters therefore have to outlive the node.
  VarkNode_free(node);
  EXPECT_EQ(counts.allocated, 1);
  EXPECT_EQ(counts.freed, 1);
}

TEST_F(VarkNodeTest, BoxPartNodesResolveAndBecomeRelative) {
  VarkDocument* d = Doc(Document({}, Join({HeaderNode(Header{}), B(100, 2000, 30, 40)})));
  VarkNode* box = Walk(d).back();
  int32_t x, y, w, h;
  ASSERT_EQ(VarkNode_getRect(box, &x, &y, &w, &h), NVX_OK);
  EXPECT_EQ(x, 100);  // stored values before resolving
  // Resolving adds the stored values to the running position: -50 + 100 = 50 and 10 + 2000 = 2010.
  // The state keeps the sums as the starting point for the next node.
  VarkPositionState state{-50, 10};
  VarkNode_resolve(box, &state, false);
  VarkNode_getRect(box, &x, &y, &w, &h);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 2010);
  EXPECT_EQ(state.x, 50);
  // Stored absolute 100, 2000 rewritten as differences from (90, 1000).
  VarkPositionState previous{90, 1000};
  // The stored bytes count here, not the resolved 50 and 2010: 100 - 90 = 10 and 2000 - 1000 =
  // 1000 are written back, and the state moves on to the old absolute place.
  ASSERT_EQ(VarkNode_makeRelative(box, &previous), NVX_OK);
  EXPECT_EQ(previous.x, 100);
  EXPECT_EQ(previous.y, 2000);
  const uint8_t* p = VarkDocument_pointerAt(d, box->position);
  // The tag takes one byte, x the next two and y the three after that.
  EXPECT_EQ(VarkDocument_readS16(p + 1), 10);
  EXPECT_EQ(VarkDocument_readS24(p + 3), 1000);
  // A difference that does not fit 16 bits is refused and nothing is written.
  VarkPositionState far{-40000, 0};
  EXPECT_EQ(VarkNode_makeRelative(box, &far), NVX_OVERFLOW);
  EXPECT_EQ(VarkDocument_readS16(p + 1), 10);
  EXPECT_EQ(VarkNode_getRect(Walk(d)[3], &x, &y, &w, &h), NVX_UNSUPPORTED);  // the header
}

// A plain TEST without the runtime fixture: a document can be created on its own, but making a
// node needs the runtime's classes. The result must be a status and a null node, not a crash.
TEST(VarkNodeWithoutRuntime, NoNodeBeforeTheClassesExist) {
  vark_test::Bytes bytes = vark_test::Document({}, vark_test::HeaderNode(vark_test::Header{}));
  VarkDocument* d = nullptr;
  ASSERT_EQ(VarkDocument_create(&d, bytes.data(), uint32_t(bytes.size()), 0), NVX_OK);
  VarkNode* node = nullptr;
  EXPECT_EQ(VarkNode_create(d, 0, &node, false, nullptr), NVX_UNSUPPORTED);
  EXPECT_EQ(node, nullptr);
  VarkDocument_release(d);
}

}  // namespace
