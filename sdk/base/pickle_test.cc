/*
 * Pins down the byte layout Pickle writes and how PickleIterator behaves on whole, binary, damaged
 * and truncated input. Tests build their bytes through the Write calls or by hand, wrap them in a
 * Pickle and read them back in writing order. Hand-built cases carry their own payload size in the
 * first bytes, so editing one usually means adjusting that number too.
 */
#include "sdk/base/pickle.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"

namespace base {
namespace {

std::vector<uint8_t> Bytes(const Pickle& p) {
  const uint8_t* d = static_cast<const uint8_t*>(p.data());
  return std::vector<uint8_t>(d, d + p.size());
}

TEST(PickleTest, LayoutIsByteExact) {
  Pickle p;
  EXPECT_EQ(Bytes(p), std::vector<uint8_t>({0, 0, 0, 0}));
  p.WriteInt(1);
  p.WriteString16(u"ab\u00e9");
  p.WriteBool(true);
  p.WriteString("xyz");
  p.WriteInt64(-2);
  p.WriteString("");
  // The payload adds up as 4 + 12 + 4 + 8 + 8 + 4 = 40; the header does not count itself, so the
  // buffer holds 44 bytes.
  const std::vector<uint8_t> expected = {
      40, 0, 0, 0,                       // payload size
      1, 0, 0, 0,                        // int 1
      3, 0, 0, 0, 'a', 0, 'b', 0, 0xE9, 0, 0, 0,  // string16 of 3 units, 2 bytes of padding
      1, 0, 0, 0,                        // bool
      3, 0, 0, 0, 'x', 'y', 'z', 0,      // string of 3 bytes, 1 byte of padding
      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // int64 -2
      0, 0, 0, 0,                        // empty string
  };
  EXPECT_EQ(Bytes(p), expected);

  // Reads from the literal bytes rather than from p, so the reader is checked independently of the
  // writer.
  Pickle copy(reinterpret_cast<const char*>(expected.data()), expected.size());
  PickleIterator it(copy);
  int i;
  string16 s16;
  bool b;
  std::string s;
  int64_t i64;
  ASSERT_TRUE(it.ReadInt(&i));
  ASSERT_TRUE(it.ReadString16(&s16));
  ASSERT_TRUE(it.ReadBool(&b));
  ASSERT_TRUE(it.ReadString(&s));
  ASSERT_TRUE(it.ReadInt64(&i64));
  EXPECT_EQ(i, 1);
  EXPECT_EQ(s16, u"ab\u00e9");
  EXPECT_TRUE(b);
  EXPECT_EQ(s, "xyz");
  EXPECT_EQ(i64, -2);
  ASSERT_TRUE(it.ReadString(&s));
  EXPECT_EQ(s, "");
  EXPECT_FALSE(it.ReadInt(&i));  // nothing left
}

TEST(PickleTest, EmbeddedNulsAndBinaryDataSurvive) {
  Pickle p;
  // The explicit length is needed: built from the bare literal, the string would end at the first
  // NUL and hold just "a".
  const std::string binary("a\0b\xff", 4);
  p.WriteString(binary);
  p.WriteData("\0\0\1", 3);
  PickleIterator it(p);
  std::string s;
  const char* data;
  int len;
  ASSERT_TRUE(it.ReadString(&s));
  ASSERT_TRUE(it.ReadData(&data, &len));
  EXPECT_EQ(s, binary);
  EXPECT_EQ(std::string(data, len), std::string("\0\0\1", 3));
}

TEST(PickleTest, DamagedBytesFailReadsWithoutTouchingOutputs) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Lengths here are -1, 9 with 4 bytes left, and 0x7FFFFFFF; that last one doubled to bytes no
  // longer fits a signed 32-bit int.
  const std::vector<Case> cases = {
      {"shorter than the header", {1, 0}},
      {"header claims more than there is", {8, 0, 0, 0, 1, 0, 0, 0}},
      {"negative string length", {4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"string longer than the payload", {8, 0, 0, 0, 9, 0, 0, 0, 'a', 'b', 'c', 'd'}},
      {"huge string16 length", {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 0, 'b', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pickle p(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    PickleIterator it(p);
    std::string s = "kept";
    string16 s16 = u"kept";
    EXPECT_FALSE(it.ReadString(&s));
    EXPECT_FALSE(it.ReadString16(&s16));
    EXPECT_EQ(s, "kept");
    EXPECT_EQ(s16, u"kept");
  }
}

TEST(PickleTest, TruncatedPickleKeepsWhatWasReadable) {
  Pickle p;
  p.WriteInt(7);
  p.WriteString("abcdef");
  // Cut inside the string and fix the header to the shorter payload.
  std::vector<uint8_t> bytes = Bytes(p);
  // Keeps the header, the int, the string's length and 2 of its 6 characters: 14 bytes, hence a
  // payload of 10. With the old size of 16 left in the header, the whole pickle would be rejected
  // and ReadInt would fail as well.
  bytes.resize(4 + 4 + 4 + 2);
  bytes[0] = 10;
  Pickle cut(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  PickleIterator it(cut);
  int i = 0;
  std::string s;
  EXPECT_TRUE(it.ReadInt(&i));
  EXPECT_EQ(i, 7);
  EXPECT_FALSE(it.ReadString(&s));
}

}  // namespace
}  // namespace base
