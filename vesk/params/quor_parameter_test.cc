/*
 * Checks the parameter tables and the encoder that turns them into message 22. The table tests
 * call QuorParameterTable directly. The fixture tests put values into the tables of one server
 * connection, bind them to a channel, build the payload and read it back with the test page
 * server's decoder. What one request sent decides what the next must send, so the steps and
 * channel numbers inside a test depend on their order. Upload files are real files in a temporary
 * home.
 */
#include "vesk/params/quor_parameter.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "vesk/params/quor_parameter_writer.h"
#include "vesk/params/quor_server_parameters.h"
#include "vesk/testing/page_server_wire.h"

namespace {

using test_page_server::DecodedParameter;
using test_page_server::DecodeParameters;

// Passed as the transport when a value is set. It matters for parameter 24, whose bit 0x20000
// follows it.
constexpr uint32_t kSocket = 0;
constexpr uint32_t kHttp = 1;

// The type comes last because most values here are four-byte integers. Byte values, the absent
// marker and the deliberately invalid parameters name theirs.
QuorParameter Int(uint32_t id, uint32_t value, uint32_t type = QUOR_TYPE_INT) {
  return QuorParameter_integer(id, type, value);
}
// Borrows the text: it must outlive the parameter's use.
QuorParameter Text(uint32_t id, const std::string& text) {
  // The size leaves out the terminator, as text parameters are kept by length alone.
  return QuorParameter_bytes(id, QUOR_TYPE_TEXT, text.data(), uint32_t(text.size()));
}

// ---- The connection's tables ----

TEST(QuorParameterTable, KeepsOneValuePerIdButEveryFileToUpload) {
  QuorParameterTable table;
  ASSERT_EQ(QuorParameterTable_init(&table), NVX_OK);
  std::string url = "http://a.example/";
  QuorParameter p = Text(QUOR_PARAM_URL, url);
  ASSERT_EQ(QuorParameterTable_set(&table, &p), NVX_OK);
  url[7] = 'b';  // the table keeps its own copy
  p = Int(QUOR_PARAM_IMAGES, 3, QUOR_TYPE_BYTE);
  ASSERT_EQ(QuorParameterTable_set(&table, &p), NVX_OK);
  // The same id again with another value: 4 must replace 3 and not stand beside it.
  p = Int(QUOR_PARAM_IMAGES, 4, QUOR_TYPE_BYTE);
  ASSERT_EQ(QuorParameterTable_set(&table, &p), NVX_OK);
  // The casts are needed because the fields are plain char pointers, owned in a kept entry. These
  // two entries only lend their literals to be copied and must never be passed to a function that
  // frees them.
  QuorFileEntry first{const_cast<char*>("photo"), const_cast<char*>("~/Documents/a.jpg")};
  QuorFileEntry second{const_cast<char*>("photo"), const_cast<char*>("~/Documents/b.jpg")};
  p = QuorParameter_file(QUOR_PARAM_FILES, &first);
  ASSERT_EQ(QuorParameterTable_set(&table, &p), NVX_OK);
  p = QuorParameter_file(QUOR_PARAM_FILES, &second);
  ASSERT_EQ(QuorParameterTable_set(&table, &p), NVX_OK);

  // Five values were set: the URL, parameter 23 twice and two files. The second 23 replaced the
  // first, so four entries remain.
  ASSERT_EQ(QuorParameterTable_count(&table), 4);
  std::vector<uint32_t> ids;
  for (uint16_t i = 0; i < QuorParameterTable_count(&table); i++) ids.push_back(QuorParameterTable_at(&table, i)->id);
  // The ids were set in the order 53, 23, 9, 9 and come out sorted. The two files share an id and
  // keep the order in which they were added, which the two path checks below confirm.
  EXPECT_EQ(ids, (std::vector<uint32_t>{9, 9, 23, 53}));
  EXPECT_STREQ(QuorParameterTable_at(&table, 0)->value.file->path, "~/Documents/a.jpg");
  EXPECT_STREQ(QuorParameterTable_at(&table, 1)->value.file->path, "~/Documents/b.jpg");
  EXPECT_EQ(QuorParameterTable_find(&table, QUOR_PARAM_IMAGES)->value.integer, 4u);
  const QuorParameter* kept = QuorParameterTable_find(&table, QUOR_PARAM_URL);
  // The kept text has no terminator, so the string must be built with its length.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(kept->value.bytes), kept->length), "http://a.example/");

  // An absent 9 drops the files.
  p = Int(QUOR_PARAM_FILES, 0, QUOR_TYPE_ABSENT);
  ASSERT_EQ(QuorParameterTable_set(&table, &p), NVX_OK);
  // The absent value is itself an entry: of the four, the two files go and the marker for 9 comes
  // in, which leaves 9, 23 and 53.
  EXPECT_EQ(QuorParameterTable_count(&table), 3);

  // Ids above 113, unknown types and files under another id are refused.
  QuorParameter bad[] = {Int(114, 1), Int(QUOR_PARAM_URL, 1, 7), QuorParameter_file(QUOR_PARAM_URL, &first),
                         Int(QUOR_PARAM_FILES, 1)};
  // Each one breaks a single rule: an id over 113, the unknown type 7, a file under 53, and an
  // integer under 9.
  for (const QuorParameter& b : bad) EXPECT_EQ(QuorParameterTable_set(&table, &b), NVX_FAILED);
  EXPECT_EQ(QuorParameterTable_count(&table), 3);

  QuorParameterTable_remove(&table, QUOR_PARAM_IMAGES);
  EXPECT_EQ(QuorParameterTable_find(&table, QUOR_PARAM_IMAGES), nullptr);
  EXPECT_NE(QuorParameterTable_find(&table, QUOR_PARAM_URL), nullptr);
  // Clearing empties the table but does not replace the deinit that follows.
  QuorParameterTable_clear(&table);
  EXPECT_EQ(QuorParameterTable_count(&table), 0);
  QuorParameterTable_deinit(&table);
}

TEST(QuorParameterTable, CapabilityBitsSetAndClearExceptTheOneThatStays) {
  QuorParameterTable table;
  ASSERT_EQ(QuorParameterTable_init(&table), NVX_OK);
  // 0xDEAD stands for an absent parameter, so that a missing entry is not mistaken for a kept
  // value of 0.
  auto value = [&](uint32_t id) {
    const QuorParameter* p = QuorParameterTable_find(&table, id);
    return p ? p->value.integer : 0xDEADu;
  };
  // Parameter 24 is absent here and counts as 0, so the result is exactly the bits given. The call
  // also creates the entry, as a four-byte integer.
  ASSERT_EQ(QuorParameterTable_setCapabilityBits(&table, 0, 0x100010, true), NVX_OK);
  EXPECT_EQ(value(QUOR_PARAM_CAPABILITIES), 0x100010u);
  EXPECT_EQ(QuorParameterTable_find(&table, QUOR_PARAM_CAPABILITIES)->type, QUOR_TYPE_INT);
  // Clearing asks for both bits, but only 0x10 goes: 0x100010 becomes 0x100000.
  ASSERT_EQ(QuorParameterTable_setCapabilityBits(&table, 0, 0x100010, false), NVX_OK);
  EXPECT_EQ(value(QUOR_PARAM_CAPABILITIES), 0x100000u) << "bit 0x100000 of 24, once on, stays";
  ASSERT_EQ(QuorParameterTable_setCapabilityBits(&table, 1, 0x80000, true), NVX_OK);
  ASSERT_EQ(QuorParameterTable_setCapabilityBits(&table, 1, 0x100000, true), NVX_OK);
  // Parameter 43 held 0x180000 after the two calls above. The same bit that stays in parameter 24
  // is cleared here and leaves 0x80000.
  ASSERT_EQ(QuorParameterTable_setCapabilityBits(&table, 1, 0x100000, false), NVX_OK);
  EXPECT_EQ(value(QUOR_PARAM_CAPABILITIES_2), 0x80000u) << "only parameter 24 keeps it";
  ASSERT_EQ(QuorParameterTable_setCapabilityBits(&table, 2, 0x36C, true), NVX_OK);
  EXPECT_EQ(value(QUOR_PARAM_CAPABILITIES_3), 0x36Cu);
  // Only 0, 1 and 2 select a parameter.
  EXPECT_EQ(QuorParameterTable_setCapabilityBits(&table, 3, 1, true), NVX_FAILED);
  QuorParameterTable_deinit(&table);
}

// ---- A server connection's tables and the encoder ----

// A server connection's tables and what its requests carry, decoded by the test page
// server's reader. The files of parameter 9 are copied from their sources here, as the
// frame writer copies them.
class ServerParametersTest : public nvx_test::TempHomeTest {
 protected:
  // The temporary home is set up first and taken down last, so it exists for as long as the tables
  // do.
  void SetUp() override {
    TempHomeTest::SetUp();
    ASSERT_EQ(QuorServerParameters_init(&tables_), NVX_OK);
  }
  void TearDown() override {
    QuorServerParameters_deinit(&tables_);
    TempHomeTest::TearDown();
  }

  // A sticky value goes to the persistent table, any other to the one-shot table. A failed
  // assertion here leaves only this helper: it marks the test failed, but the test runs on.
  void Set(bool sticky, QuorParameter p, uint32_t transport = kSocket) {
    ASSERT_EQ(QuorServerParameters_set(&tables_, sticky, &p, transport), NVX_OK);
  }

  // The payload of message 22 for the channel's request; the writer's status of reset or
  // write in *status. `afterReset` runs between the total and the writing.
  std::string Payload(uint8_t channel, bool fresh, int* status, QuorParameterSource source = nullptr,
                      const std::function<void()>& afterReset = {}) {
    // Reset fixes the values and the total, then write is called until it reports the end. A
    // status other than NVX_OK from reset skips the loop, so the text returned is empty.
    QuorParameterWriter writer;
    QuorParameterWriter_init(&writer, &tables_);
    QuorParameterWriter_setSource(&writer, source, this);
    std::string out;
    *status = QuorParameterWriter_reset(&writer, fresh, channel, false);
    if (afterReset) afterReset();
    NvxStream* memory = nullptr;
    EXPECT_EQ(NvxStream_createMemory(&memory, 256, 256), NVX_OK);
    bool done = false;
    while (*status == NVX_OK && !done) {
      NvxStream* file = nullptr;
      bool more = false;
      *status = QuorParameterWriter_write(&writer, memory, &file, &more, &done);
      // Write has put only the head of this file into the stream, so its bytes must follow before
      // write is called again, or the next head would land in their place. A read of 0 bytes with
      // NVX_OK is the end of the file.
      while (*status == NVX_OK && file) {
        char buffer[1024];
        int32_t got = 0;
        *status = file->read(file, buffer, sizeof(buffer), &got);
        if (*status != NVX_OK || got == 0) break;
        NvxStream_writeAll(memory, buffer, got);
      }
      if (file) file->destroy(file, 1);
      EXPECT_EQ(more, file != nullptr || *status != NVX_OK);
    }
    int32_t n = 0;
    uint8_t* bytes = NvxMemoryStream_data(memory, &n);
    // The bytes are copied out before the stream that holds them is destroyed.
    out.assign(reinterpret_cast<char*>(bytes), size_t(n));
    if (*status == NVX_OK) {
      // The total counts the records and not its own four bytes: one byte record gives a total of
      // 4 and a payload of 8 bytes.
      EXPECT_EQ(uint32_t(n), QuorParameterWriter_totalLength(&writer) + QUOR_PARAMETERS_TOTAL_SIZE);
    }
    memory->destroy(memory, 1);
    QuorParameterWriter_deinit(&writer);
    return out;
  }

  // The parameters the request sends, by id.
  std::map<uint32_t, DecodedParameter> Sent(uint8_t channel, bool fresh = false) {
    int status;
    std::string payload = Payload(channel, fresh, &status);
    EXPECT_EQ(status, NVX_OK);
    std::vector<DecodedParameter> decoded;
    std::string error;
    EXPECT_TRUE(DecodeParameters(payload, &decoded, &error)) << error;
    std::map<uint32_t, DecodedParameter> byId;
    // No record is lost by keying on the id, since the writer takes at most one value per id.
    for (DecodedParameter& p : decoded) byId[p.id] = p;
    return byId;
  }

  // One request on the channel, sent and answered: what it carried.
  std::map<uint32_t, DecodedParameter> Transaction(uint8_t channel, bool fresh = false) {
    // The order is that of a real request: the waiting values are bound to the channel, the
    // payload is built from them, the request is marked as written, and only then does the
    // transaction end. Tests that need another order, such as a cancelled request, make these
    // calls themselves.
    QuorServerParameters_assignChannel(&tables_, channel);
    std::map<uint32_t, DecodedParameter> sent = Sent(channel, fresh);
    QuorServerParameters_requestWritten(&tables_, channel);
    QuorServerParameters_endTransaction(&tables_, channel);
    return sent;
  }

  // Writes through the real folder but returns the runtime path, the form a file entry holds and
  // the writer resolves. The name may include a folder, as in "up/a.jpg".
  std::string WriteDocument(const std::string& name, const std::string& content) {
    WriteFile(documents() + "/" + name, content);
    return "~/Documents/" + name;
  }

  // One connection per test: what the server is taken to hold carries over from one transaction to
  // the next.
  QuorServerParameters tables_;
};

TEST_F(ServerParametersTest, AValueTheServerHoldsIsNotSentAgain) {
  Set(true, Text(QUOR_PARAM_URL, "http://a.example/"));
  Set(true, Int(QUOR_PARAM_VIEW_WIDTH, 320));
  auto first = Transaction(1);
  EXPECT_EQ(first[QUOR_PARAM_URL].bytes, "http://a.example/");
  EXPECT_EQ(first[QUOR_PARAM_VIEW_WIDTH].integer, 320u);

  // Both parameters are offered again, but only the width has changed, so the second request
  // should carry the width alone.
  Set(true, Text(QUOR_PARAM_URL, "http://a.example/"));
  Set(true, Int(QUOR_PARAM_VIEW_WIDTH, 480));
  auto second = Transaction(2);
  EXPECT_EQ(second.count(QUOR_PARAM_URL), 0u) << "the same URL goes once per connection";
  EXPECT_EQ(second[QUOR_PARAM_VIEW_WIDTH].integer, 480u);

  // A new transport connection: its first request repeats everything the server held.
  auto fresh = Transaction(3, true);
  // Nothing was set before this request, so both values come from what the earlier ones left with
  // the server. The width is the latest one, 480, not the first.
  EXPECT_EQ(fresh[QUOR_PARAM_URL].bytes, "http://a.example/");
  EXPECT_EQ(fresh[QUOR_PARAM_VIEW_WIDTH].integer, 480u);
}

TEST_F(ServerParametersTest, AOneRequestValueIsTakenBackByThePersistentOneOrZero) {
  Set(true, Int(QUOR_PARAM_IMAGES, 2, QUOR_TYPE_BYTE));
  Transaction(1);
  // A one-shot 23 replaces it for one request...
  Set(true, Int(QUOR_PARAM_IMAGES, 2, QUOR_TYPE_BYTE));
  // Both tables now offer parameter 23, and the one-shot value wins for this request.
  Set(false, Int(QUOR_PARAM_IMAGES, 1, QUOR_TYPE_BYTE));
  auto oneShot = Transaction(2);
  EXPECT_EQ(oneShot[QUOR_PARAM_IMAGES].integer, 1u);
  // ...and the next request sends the persistent value again.
  Set(true, Int(QUOR_PARAM_IMAGES, 2, QUOR_TYPE_BYTE));
  auto next = Transaction(3);
  // The persistent value is still the 2 of the first request, but the server last received 1, so
  // leaving it out as unchanged would be wrong.
  ASSERT_EQ(next.count(QUOR_PARAM_IMAGES), 1u);
  EXPECT_EQ(next[QUOR_PARAM_IMAGES].integer, 2u);

  // Without a persistent value the one-shot one is taken back with the integer 0.
  Set(false, Text(QUOR_PARAM_POST_BODY, "a=1"));
  EXPECT_EQ(Transaction(4)[QUOR_PARAM_POST_BODY].bytes, "a=1");
  auto after = Transaction(5);
  ASSERT_EQ(after.count(QUOR_PARAM_POST_BODY), 1u);
  // The body was text, yet it is taken back as a one-byte integer record. The kind of a take-back
  // therefore need not match the type of the value it ends.
  EXPECT_EQ(after[QUOR_PARAM_POST_BODY].kind, QUOR_RECORD_BYTE);
  EXPECT_EQ(after[QUOR_PARAM_POST_BODY].integer, 0u);
  EXPECT_EQ(Transaction(6).count(QUOR_PARAM_POST_BODY), 0u) << "taken back once";
}

TEST_F(ServerParametersTest, AnUnwrittenRequestLeavesItsPersistentValuesForTheNext) {
  Set(true, Text(QUOR_PARAM_URL, "http://a.example/"));
  Set(false, Int(QUOR_PARAM_UNIX_TIME, 1700000000));
  QuorServerParameters_assignChannel(&tables_, 1);
  QuorServerParameters_requeue(&tables_, 1);  // cancelled before its request was out
  QuorServerParameters_endTransaction(&tables_, 1);
  // Nothing is set again before this request, so the URL can only come from the values that were
  // put back.
  auto next = Transaction(2);
  EXPECT_EQ(next[QUOR_PARAM_URL].bytes, "http://a.example/");
  EXPECT_EQ(next.count(QUOR_PARAM_UNIX_TIME), 0u) << "a one-request value belonged to that request";
}

TEST_F(ServerParametersTest, TheSocketCapabilityFollowsTheTransport) {
  Set(true, Int(QUOR_PARAM_CAPABILITIES, 0x4D968219), kSocket);
  // The base value 0x4D968219 already includes bit 0x20000, so it leaves unchanged over the
  // socket. Over HTTP the bit is taken out and 0x4D948219 is sent.
  EXPECT_EQ(Transaction(1)[QUOR_PARAM_CAPABILITIES].integer, 0x4D968219u | QUOR_CAPABILITY_SOCKET);
  Set(true, Int(QUOR_PARAM_CAPABILITIES, 0x4D968219 | QUOR_CAPABILITY_SOCKET), kHttp);
  EXPECT_EQ(Transaction(2)[QUOR_PARAM_CAPABILITIES].integer, 0x4D968219u & ~QUOR_CAPABILITY_SOCKET);

  uint32_t value = 0;
  // Reading the value back gives the adjusted number, so the change is visible to callers as well
  // as on the wire.
  EXPECT_EQ(QuorServerParameters_getInt(&tables_, QUOR_PARAM_CAPABILITIES, &value), NVX_OK);
  EXPECT_EQ(value, 0x4D968219u & ~QUOR_CAPABILITY_SOCKET);
  const uint8_t* bytes = nullptr;
  // Starts at 7 so that the 0 expected below proves the failed call wrote to it.
  uint32_t length = 7;
  EXPECT_EQ(QuorServerParameters_get(&tables_, QUOR_PARAM_URL, &bytes, &length), NVX_FAILED);
  EXPECT_EQ(bytes, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(QuorServerParameters_getInt(&tables_, QUOR_PARAM_URL, &value), NVX_FAILED);
}

TEST_F(ServerParametersTest, RecordsTakeTheKindTheirValueNeeds) {
  // 254 is the longest value whose length fits a short record and 255 the first that needs a long
  // one. 300 is 0x012C, so it fills two of the four length bytes.
  static const std::string k254(254, 'u'), k255(255, 'u'), k300(300, 'u');
  // The expected records contain zero bytes, so each is built with an explicit length. In the
  // first row 0x164 is sent as 0x64, its low 8 bits. In the last row an empty value still makes a
  // record, with length 0.
  struct Row {
    QuorParameter parameter;
    std::string wire;  // the record
  } rows[] = {
      {Int(QUOR_PARAM_RENDER_MODE, 0x164, QUOR_TYPE_BYTE), std::string("\x02\x00\x15\x64", 4)},
      {Int(QUOR_PARAM_VIEW_WIDTH, 0x01020304), std::string("\x03\x00\x13\x01\x02\x03\x04", 7)},
      {Text(QUOR_PARAM_URL, k254), std::string("\x00\x00\x35\xfe", 4) + k254},
      {Text(QUOR_PARAM_URL, k255), std::string("\x01\x00\x35\x00\x00\x00\xff", 7) + k255},
      {Text(QUOR_PARAM_URL, k300), std::string("\x01\x00\x35\x00\x00\x01\x2c", 7) + k300},
      {QuorParameter_bytes(QUOR_PARAM_USER_AGENT, QUOR_TYPE_BYTES, nullptr, 0), std::string("\x00\x00\x29\x00", 4)},
  };
  uint8_t channel = 1;
  for (const Row& row : rows) {
    Set(false, row.parameter);
    QuorServerParameters_assignChannel(&tables_, channel);
    int status;
    std::string payload = Payload(channel, false, &status);
    ASSERT_EQ(status, NVX_OK);
    uint32_t n = uint32_t(row.wire.size());
    // The total in big-endian order: for the seven-byte integer record it is 00 00 00 07.
    std::string total = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    EXPECT_EQ(payload, total + row.wire) << "record of " << row.parameter.id;
    QuorServerParameters_endTransaction(&tables_, channel);
    // New tables for each row keep the value of one row, or its take-back, out of the exact
    // payload expected for the next.
    QuorServerParameters_deinit(&tables_);
    ASSERT_EQ(QuorServerParameters_init(&tables_), NVX_OK);
    channel++;
  }
}

TEST_F(ServerParametersTest, FilesUploadUnderTheirFieldNamesTheFirstOfOneName) {
  // Longer than one 1024-byte read and than a 16-bit length can tell. The changing bytes would
  // show a lost or misplaced chunk.
  std::string big(70000, '\0');
  for (size_t i = 0; i < big.size(); i++) big[i] = char(i * 31);
  QuorFileEntry files[] = {
      {const_cast<char*>("photo"), nullptr},
      {const_cast<char*>("doc"), nullptr},
      {const_cast<char*>("photo"), nullptr},
  };
  // The entries below point into these strings, which must stay alive and unchanged until the
  // entries have been set.
  std::string a = WriteDocument("up/a.jpg", big), b = WriteDocument("b.txt", "text"), c = WriteDocument("c.png", "");
  files[0].path = a.data();
  files[1].path = b.data();
  files[2].path = c.data();
  for (QuorFileEntry& f : files) Set(false, QuorParameter_file(QUOR_PARAM_FILES, &f));
  Set(false, Text(QUOR_PARAM_URL, "http://a.example/form"));
  auto sent = Transaction(1);
  const DecodedParameter& list = sent[QUOR_PARAM_FILES];
  // The list length is 20 for doc (3 + 5 + 8 + 4) plus 70018 for photo (5 + 5 + 8 + 70000), 70038
  // in all and far above 254.
  EXPECT_EQ(list.kind, QUOR_RECORD_LONG_BYTES);
  ASSERT_EQ(list.files.size(), 2u) << "a second file of the same name does not upload";
  // The list is sorted by field name, so doc comes first although photo was given before it.
  EXPECT_EQ(list.files[0].field, "doc");
  EXPECT_EQ(list.files[0].baseName, "b.txt");
  EXPECT_EQ(list.files[0].content, "text");
  EXPECT_EQ(list.files[1].field, "photo");
  EXPECT_EQ(list.files[1].baseName, "a.jpg");
  EXPECT_EQ(list.files[1].content, big);
  // Parameter 53 follows the files on the wire, so it decodes only if the file bytes match the
  // announced length exactly.
  EXPECT_EQ(sent[QUOR_PARAM_URL].bytes, "http://a.example/form");
}

TEST_F(ServerParametersTest, AFileThatIsMissingOrChangesFailsTheRequest) {
  QuorFileEntry missing{const_cast<char*>("f"), const_cast<char*>("~/Documents/none.bin")};
  Set(false, QuorParameter_file(QUOR_PARAM_FILES, &missing));
  QuorServerParameters_assignChannel(&tables_, 1);
  int status;
  // The writer needs the file's size for the total, so a missing file already fails in reset,
  // before a byte is written.
  Payload(1, false, &status);
  EXPECT_EQ(status, NVX_FAILED);
  QuorServerParameters_endTransaction(&tables_, 1);
  Transaction(2);  // the take-back of 9

  std::string path = WriteDocument("shrinks.bin", std::string(5000, 'x'));
  QuorFileEntry shrinking{const_cast<char*>("f"), path.data()};
  Set(false, QuorParameter_file(QUOR_PARAM_FILES, &shrinking));
  QuorServerParameters_assignChannel(&tables_, 3);
  // The writer is driven by hand here because the file has to change between reset, which
  // announces 5000 bytes, and write, which opens it.
  QuorParameterWriter writer;
  QuorParameterWriter_init(&writer, &tables_);
  ASSERT_EQ(QuorParameterWriter_reset(&writer, false, 3, false), NVX_OK);
  WriteFile(documents() + "/shrinks.bin", "short now");
  NvxStream* memory = nullptr;
  ASSERT_EQ(NvxStream_createMemory(&memory, 256, 256), NVX_OK);
  NvxStream* file = nullptr;
  bool more = false, done = false;
  ASSERT_EQ(QuorParameterWriter_write(&writer, memory, &file, &more, &done), NVX_OK);
  ASSERT_NE(file, nullptr);
  char buffer[8192];
  int32_t got = 0;
  // The reader asks for 5000 bytes and gets the 9 of "short now", which is still a good read. The
  // next one finds the end of the file with 4991 bytes owed, and that is the failure.
  EXPECT_EQ(file->read(file, buffer, sizeof(buffer), &got), NVX_OK);
  EXPECT_EQ(got, 9);
  EXPECT_EQ(file->read(file, buffer, sizeof(buffer), &got), NVX_FAILED) << "5000 bytes were announced";
  file->destroy(file, 1);
  memory->destroy(memory, 1);
  QuorParameterWriter_deinit(&writer);
}

// Another channel's transaction may end between the total and the writing (its values
// taken back, what the server held of them forgotten), or the server may end the
// request's own transaction meanwhile: what is written is what the total counted.
TEST_F(ServerParametersTest, TheValuesAreTakenWhenTheTotalIsComputed) {
  Set(true, Int(QUOR_PARAM_VIEW_WIDTH, 320));
  Transaction(1);  // the server holds the width
  Set(false, Int(QUOR_PARAM_VIEW_WIDTH, 640));
  QuorServerParameters_assignChannel(&tables_, 2);
  QuorServerParameters_requestWritten(&tables_, 2);  // the one-shot width is to be taken back
  std::string path = WriteDocument("upload.bin", std::string(3000, 'u'));
  QuorFileEntry file{const_cast<char*>("f"), path.data()};
  Set(false, QuorParameter_file(QUOR_PARAM_FILES, &file));
  QuorServerParameters_assignChannel(&tables_, 3);
  int status;
  // Both transactions end after reset has taken its values. A writer that looked into the tables
  // again while writing would no longer match its total, or would lose the file list.
  std::string payload = Payload(3, false, &status, nullptr, [&] {
    QuorServerParameters_endTransaction(&tables_, 2);
    QuorServerParameters_endTransaction(&tables_, 3);
  });
  ASSERT_EQ(status, NVX_OK);
  std::vector<DecodedParameter> decoded;
  std::string error;
  ASSERT_TRUE(DecodeParameters(payload, &decoded, &error)) << error;
  std::map<uint32_t, DecodedParameter> sent;
  for (DecodedParameter& p : decoded) sent[p.id] = p;
  ASSERT_EQ(sent.count(QUOR_PARAM_VIEW_WIDTH), 1u);
  EXPECT_EQ(sent[QUOR_PARAM_VIEW_WIDTH].integer, 320u) << "taken back to the value the server held";
  ASSERT_EQ(sent.count(QUOR_PARAM_FILES), 1u);
  ASSERT_EQ(sent[QUOR_PARAM_FILES].files.size(), 1u);
  EXPECT_EQ(sent[QUOR_PARAM_FILES].files[0].content, std::string(3000, 'u'));
}

bool FontSource(void*, uint32_t id, bool, QuorParameter* out) {
  // Static because the result only borrows the bytes, which the writer copies after this function
  // has returned. The bytes not listed are zero.
  static const uint8_t kDigest[32] = {1, 2, 3};
  // False means that there is no value, and the parameter is then left out of the request.
  if (id != QUOR_PARAM_FONT_DIGEST) return false;
  *out = QuorParameter_bytes(id, QUOR_TYPE_BYTES, kDigest, sizeof(kDigest));
  return true;
}

TEST_F(ServerParametersTest, FontParametersComeFromTheFontSourceOnly) {
  Set(false, Text(QUOR_PARAM_FONT_DIGEST, "from the tables"));
  Set(false, Text(QUOR_PARAM_FONT_COVERAGE, "from the tables"));
  QuorServerParameters_assignChannel(&tables_, 1);
  int status;
  std::vector<DecodedParameter> decoded;
  std::string error;
  ASSERT_TRUE(DecodeParameters(Payload(1, false, &status, nullptr), &decoded, &error)) << error;
  // Without a source both font parameters are left out, although the tables offer them, and the
  // payload is just a total of 0.
  EXPECT_TRUE(decoded.empty());
  // The same channel can be encoded a second time: building a payload does not use up the values
  // in the tables. The source answers for 6 and declines 28, so one record comes out.
  ASSERT_TRUE(DecodeParameters(Payload(1, false, &status, FontSource), &decoded, &error)) << error;
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].id, uint32_t(QUOR_PARAM_FONT_DIGEST));
  EXPECT_EQ(decoded[0].bytes.size(), 32u);
}

}  // namespace
