/*
 * Checks the record readers against documents built in memory. The tests write a record's data
 * field by field, wrap it in a document, find the record's node and compare what the reader
 * returns with what was written. The fixture's two helpers do the wrapping and the search, so each
 * test deals only with data and results. Besides the plain layouts, the tests cover cut records,
 * wrong nodes, null outputs and copies that must survive a change to the document.
 */
#include "vesk/vark/vark_record.h"

#include <cstring>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "vesk/vark/testing/vark_test_fixture.h"
#include "vesk/vark/vark_format.h"

namespace {

using namespace vark_test;

// Texts carry a length and no terminator, so the string is built from both; null bytes give an
// empty string.
std::string Str(const VarkText& t) {
  return t.bytes ? std::string(reinterpret_cast<const char*>(t.bytes), t.length) : "";
}

class VarkRecordTest : public RuntimeTest<> {
 protected:
  // The records of a document holding them, in order.
  std::vector<VarkNode*> Records(const Bytes& records) {
    // The records are put in a full document with a default header node, since the readers work on
    // nodes and not on loose bytes.
    VarkDocument* d = Doc(Document(records, HeaderNode(Header{})));
    std::vector<VarkNode*> out;
    // Walks the nodes from position 0, each step moving on by the node's own length, until a
    // position yields no node. Nodes of other kinds are passed over, so the result matches the
    // order in which the records were written.
    for (int32_t p = 0;;) {
      int status = 0;
      VarkNode* node = NodeAt(d, p, &status);
      if (status != NVX_OK) break;
      if (node->kind == VARK_NODE_RECORD) out.push_back(node);
      p += VarkNode_getLength(node);
    }
    return out;
  }
  // For tests of a single record. Other than one record fails the test but does not stop it; null
  // is returned if there was none, which the read functions answer with NVX_INVALID_ARGUMENT.
  VarkNode* One(char letter, const Bytes& data, bool longForm = false) {
    std::vector<VarkNode*> records = Records(Record(letter, data, longForm));
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? nullptr : records[0];
  }
};

TEST_F(VarkRecordTest, FrameOfShortAndLongRecords) {
  // Covers empty data in both forms, long-form data, and a letter without a class of its own.
  std::vector<VarkNode*> records =
      Records(Join({Record('K', {}), Record('K', {}, true), Record('K', {1, 2}, true), Record('z', {5})}));
  ASSERT_EQ(records.size(), 4u);
  // The empty records show the bare header sizes, 3 bytes short and 5 long; two data bytes in the
  // long form make 5 + 2 = 7.
  EXPECT_EQ(VarkNode_getLength(records[0]), 3);
  EXPECT_EQ(VarkNode_getLength(records[1]), 5);
  EXPECT_EQ(VarkNode_getLength(records[2]), 7);
  // 0xCB is 'K' in the long form: the same class.
  EXPECT_EQ(VarkNode_getClassId(records[0]), 11);
  EXPECT_EQ(VarkNode_getClassId(records[2]), 11);
  EXPECT_EQ(VarkRecord_getLetter(records[2]), 'K');
  // 'z' gets the same class id as 'A' and 'x' in the table of the next test.
  EXPECT_EQ(VarkNode_getClassId(records[3]), 41);
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(VarkRecord_getData(records[2], &data, &length), NVX_OK);
  EXPECT_EQ(length, 2u);
  // The second byte shows that the data pointer starts after the long header: an offset of 3 would
  // give another byte.
  EXPECT_EQ(data[1], 2);
  EXPECT_EQ(VarkRecord_getFirstByte(records[3]), 5);
  EXPECT_TRUE(VarkNode_isPositionFree(records[3]));
}

TEST_F(VarkRecordTest, ClassIdsByLetter) {
  // 'K' and 'k' share id 11, and the last two rows are letters that fall to the common id 41.
  const std::pair<char, int> table[] = {
      {'#', 28}, {'/', 38}, {'C', 16}, {'D', 13}, {'E', 31}, {'F', 24}, {'H', 23}, {'K', 11}, {'L', 25}, {'M', 33},
      {'N', 15}, {'O', 35}, {'P', 14}, {'V', 30}, {'W', 22}, {'c', 27}, {'e', 19}, {'f', 10}, {'g', 29}, {'h', 36},
      {'k', 11}, {'l', 26}, {'o', 37}, {'p', 17}, {'r', 18}, {'s', 34}, {'u', 32}, {'A', 41}, {'x', 41}};
  Bytes records;
  // All the records go into one document, in table order, so a node's index is also the index of
  // its row.
  for (auto [letter, id] : table) records = Join({records, Record(letter, {})});
  std::vector<VarkNode*> nodes = Records(records);
  // Must stop the test on a mismatch, because the loop below indexes the table by node.
  ASSERT_EQ(nodes.size(), std::size(table));
  for (size_t i = 0; i < nodes.size(); i++) {
    EXPECT_EQ(VarkNode_getClassId(nodes[i]), table[i].second) << table[i].first;
  }
}

TEST_F(VarkRecordTest, SimpleLayoutsReadBack) {
  VarkCookieRecord cookie;
  ASSERT_EQ(VarkRecord_readCookie(One('k', Writer().u8(1).text("c=1").bytes()), &cookie), NVX_OK);
  EXPECT_EQ(cookie.kind, 1);
  EXPECT_EQ(Str(cookie.text), "c=1");

  VarkText text;
  ASSERT_EQ(VarkRecord_readText(One('r', Writer().text("http://r/").bytes()), &text), NVX_OK);
  EXPECT_EQ(Str(text), "http://r/");

  VarkMetaRefreshRecord refresh;
  // The delay is written as the unsigned pattern of -2, so reading back -2 shows that the field is
  // taken as signed.
  ASSERT_EQ(VarkRecord_readMetaRefresh(One('e', Writer().u32(uint32_t(-2)).u8(1).text("u").bytes()), &refresh), NVX_OK);
  EXPECT_EQ(refresh.delay, -2);
  EXPECT_EQ(refresh.flag, 1);
  EXPECT_EQ(Str(refresh.url), "u");

  // 'Z' stands for the letters without a number of their own, which all become 5.
  for (auto [letter, code] : {std::pair{'O', 0}, {'D', 1}, {'c', 2}, {'i', 3}, {'t', 4}, {'Z', 5}}) {
    VarkLoadStatusRecord status;
    ASSERT_EQ(VarkRecord_readLoadStatus(One('L', Writer().u8(uint8_t(letter)).u16(404).bytes()), &status), NVX_OK);
    EXPECT_EQ(status.code, code) << letter;
    EXPECT_EQ(status.value, 404);
  }

  int32_t value = 0;
  ASSERT_EQ(VarkRecord_readInt(One('l', Writer().u32(123456).bytes()), &value), NVX_OK);
  EXPECT_EQ(value, 123456);

  VarkAuthRecord auth;
  ASSERT_EQ(VarkRecord_readAuthRequest(One('H', Writer().text("a").text("b").text("c").text("d").bytes()), &auth),
            NVX_OK);
  // Checking the last text is enough to show the order: it comes out right only if the three
  // before it were consumed at their full length.
  EXPECT_EQ(Str(auth.texts[3]), "d");
}

TEST_F(VarkRecordTest, DialogsHaveTheTextsOfTheirKind) {
  // Each text is a different letter, so the last one proves the count: for 'P' the sixth text, at
  // index 5, must be "f".
  for (auto [letter, kind, count] : {std::tuple{'D', 0, 3}, {'N', 1, 5}, {'P', 2, 6}}) {
    Writer w;
    for (int i = 0; i < count; i++) w.text(std::string(1, char('a' + i)));
    VarkDialogRecord dialog;
    ASSERT_EQ(VarkRecord_readDialog(One(letter, w.bytes()), &dialog), NVX_OK);
    EXPECT_EQ(dialog.kind, kind);
    EXPECT_EQ(dialog.count, count);
    EXPECT_EQ(Str(dialog.texts[count - 1]), std::string(1, char('a' + count - 1)));
    // One text short: the record is malformed.
    Writer shorter;
    for (int i = 0; i < count - 1; i++) shorter.text("x");
    // `dialog` still holds the good read from above; here only the status matters.
    EXPECT_EQ(VarkRecord_readDialog(One(letter, shorter.bytes()), &dialog), NVX_FAILED);
  }
}

TEST_F(VarkRecordTest, ListsReadIntoVectors) {
  VarkPushedDataRecord pushed{};
  // The count byte 2 comes first, then the two items one after the other.
  ASSERT_EQ(VarkRecord_readPushedData(
                One('c', Writer().u8(2).text("a").u32(1).text("b").text("c").u32(2).text("d").bytes()), &pushed),
            NVX_OK);
  ASSERT_EQ(NvxVector_count(pushed.items), 2);
  // Looks at the second item, since it is right only if the first was read at its exact size.
  auto* second = static_cast<VarkPushedItem*>(NvxVector_at(pushed.items, 1));
  EXPECT_EQ(Str(second->first) + Str(second->second), "cd");
  EXPECT_EQ(second->value, 2);
  VarkRecord_freePushedData(&pushed);

  VarkPushedSpeedDialsRecord dials{};
  // One item whose three texts lie between a u8 and an s32, so the value 5 also shows that all
  // three were consumed.
  ASSERT_EQ(VarkRecord_readPushedSpeedDials(One('#', Writer().u8(1).u8(9).text("t").text("u").text("v").u32(5).bytes()),
                                            &dials),
            NVX_OK);
  auto* dial = static_cast<VarkPushedSpeedDial*>(NvxVector_at(dials.items, 0));
  EXPECT_EQ(dial->kind, 9);
  EXPECT_EQ(Str(dial->texts[2]), "v");
  EXPECT_EQ(dial->value, 5);
  VarkRecord_freePushedSpeedDials(&dials);

  VarkFormFillRecord form{};
  ASSERT_EQ(VarkRecord_readFormFill(
                One('W', Writer().text("1").text("2").text("3").text("4").u8(2).text("x").text("y").bytes()), &form),
            NVX_OK);
  // The list starts right after the fourth text, so both ends of that boundary are checked.
  EXPECT_EQ(Str(form.texts[3]), "4");
  ASSERT_EQ(NvxVector_count(form.list), 2);
  EXPECT_EQ(Str(*static_cast<VarkText*>(NvxVector_at(form.list, 1))), "y");
  VarkRecord_freeFormFill(&form);

  // Three parts in a row, each opening with its own u8: the byte length of the head, then the
  // number of entries, then the number of items. An error in the size of one part would shift
  // everything after it.
  Writer config;
  config.u8(2).u8(0xAA).u8(0xBB);                                                       // head
  config.u8(1).u8('k').text("key").u8(3).u8(1).u8(2).u8(3);                             // entries
  config.u8(1).u8(7).u24(2).u8(9).u8(9).text("f").text("s").u32(uint32_t(-1)).u16(77);  // items
  VarkPushedConfigRecord pc{};
  ASSERT_EQ(VarkRecord_readPushedConfig(One('V', config.bytes()), &pc), NVX_OK);
  EXPECT_EQ(pc.headLength, 2);
  EXPECT_EQ(pc.head[1], 0xBB);
  auto* entry = static_cast<VarkPushedConfigEntry*>(NvxVector_at(pc.entries, 0));
  EXPECT_EQ(entry->key, 'k');
  EXPECT_EQ(entry->count, 3);
  EXPECT_EQ(entry->bytes[2], 3);
  auto* item = static_cast<VarkPushedConfigItem*>(NvxVector_at(pc.items, 0));
  // The item's data length is three bytes wide, unlike the one-byte count of the entry above; the
  // fields after the data prove that it was skipped exactly.
  EXPECT_EQ(item->length, 2u);
  EXPECT_EQ(Str(item->second), "s");
  EXPECT_EQ(item->value, -1);
  EXPECT_EQ(item->extra, 77);
  VarkRecord_freePushedConfig(&pc);

  // A list item cut by the record's end fails and leaves nothing allocated (the leak
  // checker of the sanitizer build watches this).
  EXPECT_EQ(VarkRecord_readPushedData(One('c', Writer().u8(2).text("a").u32(1).text("b").text("c").bytes()), &pushed),
            NVX_FAILED);
  EXPECT_EQ(pushed.items, nullptr);
}

TEST_F(VarkRecordTest, DownloadRecordsCanOutliveTheirDocument) {
  Bytes data = Writer()
                   .text("file.zip")
                   .u64(0x123456789ULL)
                   .text("type")
                   .text("url")
                   .u8(2)
                   .u8('o')
                   .text("open")
                   .u8('s')
                   .text("save")
                   .bytes();
  for (bool copy : {false, true}) {
    SCOPED_TRACE(copy);
    VarkDownloadRecord download{};
    {
      // Uses the long form, so the reader also has to find the data behind the larger header.
      VarkNode* record = One('F', data, true);
      ASSERT_EQ(VarkRecord_readDownload(record, copy, &download), NVX_OK);
    }
    if (copy) {
      // Overwrite the document's bytes: copies do not change.
      for (VarkDocument* d : documents_) memset(VarkDocument_pointerAt(d, 0), 0, size_t(VarkDocument_getLength(d)));
    }
    EXPECT_EQ(download.size, 0x123456789ULL);
    if (copy) {
      // The three texts share one block of 8 + 4 + 3 = 15 bytes, so their contents also show that
      // the offsets do not overlap.
      EXPECT_EQ(Str(download.first) + Str(download.second) + Str(download.third), "file.ziptypeurl");
      auto* save = static_cast<VarkDownloadEntry*>(NvxVector_at(download.entries, 1));
      EXPECT_EQ(save->kind, 's');
      EXPECT_EQ(Str(save->text), "save");
    } else {
      EXPECT_EQ(Str(download.third), "url");
    }
    // The same free function serves both modes; it releases the entry texts only when `copy` is
    // set in the record.
    VarkRecord_freeDownload(&download);
  }
}

TEST_F(VarkRecordTest, PatchListStampAndEntries) {
  // Each stamp byte and each entry field has its own value, so an offset wrong by one byte shows
  // in the results.
  auto patch = [](int stampBytes, int entries) {
    Writer w;
    for (int i = 0; i < stampBytes; i++) w.u8(uint32_t(0x10 + i));
    for (int i = 0; i < entries; i++) w.u24(uint32_t(i)).u24(uint32_t(100 + i)).u24(uint32_t(7 + i));
    return w.bytes();
  };
  struct Row {
    int stampBytes;
    int entries;
    uint16_t stamp;
  } rows[] = {{1, 2, 0x10}, {2, 2, 0x1011}, {3, 1, 0x1112}, {0, 1, 0}};
  // The 3-byte row has 3 + 9 = 12 data bytes: 12 mod 9 gives 3 stamp bytes, of which the last two
  // remain, 0x1112.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stampBytes);
    VarkNode* record = One('O', patch(row.stampBytes, row.entries));
    EXPECT_EQ(VarkNode_getClassId(record), 35);
    // With no stamp byte, the (n - 1) / 9 rule counts one entry fewer than were written.
    int expected = row.stampBytes == 0 ? row.entries - 1 : row.entries;
    EXPECT_EQ(VarkRecord_getPatchCount(record), expected);
    EXPECT_EQ(VarkRecord_getPatchStamp(record), row.stamp);
    VarkPatchEntry* entries = nullptr;
    int32_t count = 0;
    ASSERT_EQ(VarkRecord_getPatchEntries(record, &entries, &count), NVX_OK);
    ASSERT_EQ(count, expected);
    // The row without a stamp byte expects no entries, and then the array is null and must not be
    // indexed.
    if (count > 0) {
      EXPECT_EQ(entries[count - 1].source, count - 1);
      EXPECT_EQ(entries[count - 1].destination, 100 + count - 1);
      EXPECT_EQ(entries[count - 1].length, 7 + count - 1);
    }
    NvxMemory_free(entries);
  }
  // 19 data bytes: a 1-byte stamp and two entries; 20: a 2-byte stamp and two.
  EXPECT_EQ(VarkRecord_getPatchCount(One('O', Bytes(19, 1))), 2);
  // The first 20 mod 9 = 2 bytes are both 1, which makes 0x0101.
  EXPECT_EQ(VarkRecord_getPatchStamp(One('O', Bytes(20, 1))), 0x0101);
}

TEST_F(VarkRecordTest, ReadersRefuseOtherNodesAndNullOutputs) {
  VarkDocument* d = Doc(Document({}, HeaderNode(Header{})));
  // The document holds no records, so its first node is of another kind and must be refused before
  // any data is read.
  VarkNode* lengthNode = NodeAt(d, 0);
  VarkCookieRecord cookie;
  EXPECT_EQ(VarkRecord_readCookie(lengthNode, &cookie), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(VarkRecord_readCookie(One('K', {0, 0, 0}), nullptr), NVX_INVALID_ARGUMENT);
  VarkDialogRecord dialog;
  // A proper record node, but 'K' is none of the three dialog letters, so the letter check refuses
  // it.
  EXPECT_EQ(VarkRecord_readDialog(One('K', {0, 0, 0}), &dialog), NVX_INVALID_ARGUMENT);
  // The text runs past the record into the next one.
  EXPECT_EQ(VarkRecord_readText(Records(Join({Record('r', {0, 5, 'a'}), Record('C', {1, 2})}))[0], &dialog.texts[0]),
            NVX_FAILED);
}

}  // namespace
