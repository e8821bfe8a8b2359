/*
 * Pins down the exact results of the string, byte, Base64 and URL functions. Most tests walk a
 * table of inputs and expected results and print the input when a row fails. Buffers and flags are
 * often preset to a marker value, so that a byte left alone can be told from one that was written.
 * Copies from the runtime allocator are given back with NvxMemory_free.
 */
#include "runtime/core/nvx_string.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_bytes.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_url.h"

namespace {

// The values outside ASCII show that no locale or Latin-1 table takes part: 0xA0 is no space and
// 0xC9 has no lower-case form.
TEST(CharTest, ClassesAreAsciiOnly) {
  EXPECT_TRUE(NvxChar_isSpace(' '));
  EXPECT_TRUE(NvxChar_isSpace('\v'));
  // The cast turns the byte 0xFF into -1, the value the function accepts as a space.
  EXPECT_TRUE(NvxChar_isSpace(static_cast<signed char>('\xFF')));
  EXPECT_FALSE(NvxChar_isSpace('\f'));
  EXPECT_FALSE(NvxChar_isSpace(0xA0));
  EXPECT_EQ(NvxChar_toLower('Q'), 'q');
  EXPECT_EQ(NvxChar_toLower(0xC9), 0xC9);
  EXPECT_EQ(NvxInt_abs(-5), 5);
  EXPECT_EQ(NvxInt_abs(INT32_MIN), INT32_MIN);
}

// Negative values in other radices print their 32-bit pattern: -8 is 2^32 - 8, which is
// 37777777770 in octal. Radix 1 and 37 lie just outside the range and fall back to 10.
TEST(NumberTest, ToStringInEveryRadix) {
  struct Row {
    int v, radix;
    const char* text;
  } rows[] = {
      {0, 10, "0"},      {-42, 10, "-42"},   {-1, 16, "ffffffff"},           {255, 2, "11111111"},   {35, 36, "z"},
      {1234, 1, "1234"}, {1234, 37, "1234"}, {INT32_MIN, 10, "-2147483648"}, {-8, 8, "37777777770"},
  };
  for (const Row& r : rows) {
    char out[40];
    char* end = NvxInt_toString(r.v, out, r.radix);
    EXPECT_STREQ(out, r.text);
    // The returned pointer is the terminator, so a caller can go on writing from there.
    EXPECT_EQ(end, out + strlen(r.text));
  }
}

// endOffset counts the consumed characters: " -42abc" stops at 4, after the blank, the sign and
// two digits. Overflowing rows still consume all their digits, and the refused radix 1 and 37
// consume none.
TEST(NumberTest, ParsingRadixSignsAndOverflow) {
  struct Row {
    const char* text;
    int radix;
    int32_t value;
    int endOffset;
    uint8_t overflow;
  } rows[] = {
      {" -42abc", 10, -42, 4, 0},
      {"99999999999", 10, 0x7FFFFFFF, 11, 1},
      {"-99999999999", 10, 0x7FFFFFFF, 12, 1},
      {"2147483647", 10, 0x7FFFFFFF, 10, 0},
      {"-2147483648", 10, 0x7FFFFFFF, 11, 1},  // only the positive limit exists
      {"0x1F", 0, 31, 4, 0},
      {"017", 0, 15, 3, 0},
      {"19", 0, 19, 2, 0},
      {"0X1f", 16, 31, 4, 0},
      {"zZ", 36, 35 * 36 + 35, 2, 0},
      {"12", 1, 0, 0, 0},
      {"12", 37, 0, 0, 0},
      {"+7 ", 10, 7, 2, 0},
      {"\f5", 10, 0, 0, 0},  // form feed is not skipped
      {"789", 8, 7, 1, 0},
  };
  for (const Row& r : rows) {
    const char* end = nullptr;
    // Preset to 9, which the parser does not write, so a row expecting 0 also proves that the flag
    // was set.
    uint8_t overflow = 9;
    EXPECT_EQ(NvxString_parseInt(r.text, &end, r.radix, &overflow), r.value) << r.text;
    EXPECT_EQ(end - r.text, r.endOffset) << r.text;
    EXPECT_EQ(overflow, r.overflow) << r.text;
  }
  uint8_t overflow = 0;
  EXPECT_EQ(NvxString_parseUInt("4294967295", nullptr, 10, &overflow), 0xFFFFFFFFu);
  EXPECT_EQ(overflow, 0);
  EXPECT_EQ(NvxString_parseUInt("4294967296", nullptr, 10, &overflow), 0xFFFFFFFFu);
  EXPECT_EQ(overflow, 1);
  // The flag is still 1 from the call before, so this also shows that a good parse clears it.
  EXPECT_EQ(NvxString_parseUInt("-1", nullptr, 10, &overflow), 0xFFFFFFFFu);
  EXPECT_EQ(overflow, 0);
  EXPECT_EQ(NvxString_toInt("  12x"), 12);
}

// Works through one small buffer whose contents carry over from step to step, so the order of the
// statements matters.
TEST(StringTest, CopyingAppendingComparingAndFinding) {
  char buf[16];
  // Filled with "x" so that bytes the copies leave alone can be recognised.
  memset(buf, 'x', sizeof(buf));
  NvxString_copyN(buf, "abcdef", 3);
  EXPECT_EQ(std::string(buf, 4), "abcx");  // no terminator when n bytes came first
  // Writes "a", "b" and a terminator over the first three bytes; the fourth keeps its old value.
  NvxString_copyN(buf, "ab", 10);
  EXPECT_EQ(buf[3], 'x');  // no padding after the terminator
  EXPECT_EQ(NvxString_copy(nullptr, "a"), nullptr);
  NvxString_copy(buf, "ab");
  // Takes "cd" out of "cdef" and adds the terminator itself, which the next comparison relies on.
  NvxString_appendN(buf, "cdef", 2);
  EXPECT_STREQ(buf, "abcd");
  NvxString_append(buf, "!");
  EXPECT_STREQ(buf, "abcd!");
  EXPECT_EQ(NvxString_length(buf), 5u);

  // 0xE9 is 233 and "a" is 97; as signed chars the first would be -23 and the order would turn
  // around.
  EXPECT_GT(NvxString_compare("\xE9", "a"), 0);  // unsigned bytes
  EXPECT_EQ(NvxString_compareN("abcX", "abcY", 3), 0);
  // At index 2 the terminator meets "c", so the shorter string sorts first although the limit is
  // 5.
  EXPECT_LT(NvxString_compareN("ab", "abc", 5), 0);
  EXPECT_EQ(NvxString_compareNoCase("HeLLo", "hello"), 0);
  EXPECT_NE(NvxString_compareNoCase("hello", "help"), 0);

  const char* s = "Hello World";
  EXPECT_EQ(NvxString_findChar(s, 'o'), s + 4);
  EXPECT_EQ(NvxString_findLastChar(s, 'o'), s + 7);
  // Searching for 0 gives the terminator at offset 11, the length of the text.
  EXPECT_EQ(NvxString_findChar(s, 0), s + 11);
  EXPECT_EQ(NvxString_findLastChar(s, 0), s + 11);
  EXPECT_EQ(NvxString_find(s, ""), s);
  EXPECT_EQ(NvxString_find(s, "World"), s + 6);
  EXPECT_EQ(NvxString_findNoCase(s, "WORLD"), s + 6);
  // An empty pattern matches at the start of a non-empty text but not in an empty one, unlike
  // NvxString_find, which would return the text itself.
  EXPECT_EQ(NvxString_findNoCase(s, ""), s);
  EXPECT_EQ(NvxString_findNoCase("", ""), nullptr);
  // "World" matches to its end, then the terminator of the text meets "s" and the search fails.
  EXPECT_EQ(NvxString_findNoCase(s, "worlds"), nullptr);

  char* dup = NvxString_duplicateN("abcdef", 4);
  EXPECT_STREQ(dup, "abcd");
  NvxMemory_free(dup);
  // The limit exceeds the text, so copying stops at the terminator.
  dup = NvxString_duplicateN("ab", 10);
  EXPECT_STREQ(dup, "ab");
  NvxMemory_free(dup);
  dup = NvxString_duplicate("xyz");
  EXPECT_STREQ(dup, "xyz");
  NvxMemory_free(dup);

  // 0xFF - 1 is 254; the result is the difference of the bytes, not just its sign.
  EXPECT_EQ(NvxMemory_compare("\x01\xFF", "\x01\x01", 2), 0xFF - 1);
  EXPECT_EQ(NvxMemory_compare("ab", "ab", 2), 0);
  const char bytes[] = "abcabc";
  EXPECT_EQ(NvxMemory_findByte(bytes, 6, 'c'), bytes + 2);
  EXPECT_EQ(NvxMemory_findByte(bytes, 0, 'a'), nullptr);
  EXPECT_EQ(NvxMemory_findByte(nullptr, 6, 'a'), nullptr);
}

// Each row goes through measuring, writing and duplicating, and all three must agree. With count
// 3, "ab=cd" is cut after "=", which gives "ab%3d"; mode 7 matches no set and copies the text
// unchanged.
TEST(EscapeTest, ModesEscapeTheirSetsInLowerCaseHex) {
  struct Row {
    const char* text;
    int32_t count;
    int mode;
    const char* escaped;
  } rows[] = {
      {"a=b&c+d%e", -1, 0, "a%3db%26c%2bd%25e"},
      {"dir/file:1*?<>|\"\\", -1, 1, "dir%2ffile%3a1%2a%3f%3c%3e%7c%22%5c"},
      {"a=b/c", -1, 1, "a=b%2fc"},
      {"a=b/c", -1, 7, "a=b/c"},
      {"\xC3\xA9=\xE2\x82\xAC", -1, 0, "\xC3\xA9%3d\xE2\x82\xAC"},  // non-ASCII never escaped
      {"ab=cd", 3, 0, "ab%3d"},
      {"ab\xFF=", -1, 0, "ab"},  // stops at invalid UTF-8
  };
  for (const Row& r : rows) {
    size_t length = NvxString_escapedLength(r.text, r.count, r.mode);
    EXPECT_EQ(length, strlen(r.escaped)) << r.text;
    // Exactly the measured size plus the terminator, so the test also covers the smallest block a
    // caller may pass.
    std::vector<char> out(length + 1, '#');
    EXPECT_EQ(NvxString_escape(r.text, r.count, out.data(), r.mode), out.data() + length);
    EXPECT_STREQ(out.data(), r.escaped);
    size_t dupLength = 0;
    char* dup = NvxString_escapeDup(r.text, r.count, &dupLength, r.mode);
    EXPECT_STREQ(dup, r.escaped);
    EXPECT_EQ(dupLength, length);
    NvxMemory_free(dup);
  }
}

// 30000 characters grow threefold; a 16-bit length would wrap to 90000 - 65536 = 24464 and the
// block would be far too small.
TEST(EscapeTest, LengthsBeyondSixteenBitsDoNotWrap) {
  std::string text(30000, '=');  // 90000 bytes escaped
  size_t length = 0;
  char* dup = NvxString_escapeDup(text.c_str(), -1, &length, 0);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(length, 90000u);
  EXPECT_EQ(strlen(dup), 90000u);
  NvxMemory_free(dup);
}

// The fields lie side by side without padding: two bytes at 0, three at 2, four at 5 and one at 9.
// One comparison of all ten bytes therefore shows both the byte order and that no writer touches
// its neighbour.
TEST(BytesTest, BigEndianReadersAndWriters) {
  uint8_t b[12] = {};
  NvxBytes_writeU16(b, 0, 0x1234);
  NvxBytes_writeS24(b, 2, -2);
  NvxBytes_writeU32(b, 5, 0xDEADBEEF);
  NvxBytes_writeS8(b, 9, -1);
  const uint8_t expected[10] = {0x12, 0x34, 0xFF, 0xFF, 0xFE, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF};
  EXPECT_EQ(memcmp(b, expected, 10), 0);
  EXPECT_EQ(NvxBytes_readU16(b, 0), 0x1234);
  EXPECT_EQ(NvxBytes_readS24(b, 2), -2);
  // The same three bytes that read as -2 signed are 0xFFFFFE unsigned, so sign extension belongs
  // to the reader.
  EXPECT_EQ(NvxBytes_readU24(b, 2), 0xFFFFFEu);
  EXPECT_EQ(NvxBytes_readS16(b, 2), -1);
  EXPECT_EQ(NvxBytes_readU32(b, 5), 0xDEADBEEFu);
  EXPECT_EQ(NvxBytes_readS32(b, 5), int32_t(0xDEADBEEF));
  EXPECT_EQ(NvxBytes_readU8(b, 9), 0xFF);
  // The largest positive 24-bit value, whose top bit is clear and must not be extended.
  uint8_t s24[3] = {0x7F, 0xFF, 0xFF};
  EXPECT_EQ(NvxBytes_readS24(s24, 0), 0x7FFFFF);
  uint8_t w[8];
  // The low half is passed first and the high half second, although the high half comes first in
  // memory.
  NvxBytes_writeU64(w, 0, 0x55667788, 0x11223344);
  EXPECT_EQ(NvxBytes_readU64(w, 0), 0x1122334455667788ull);
  // Widths 1 to 4 keep the low bytes, such as 0xC3D4 for width 2. Widths 0 and 5 lie outside the
  // range: reading gives 0 and writing does nothing.
  for (int width = 0; width <= 5; width++) {
    uint8_t n[6] = {9, 9, 9, 9, 9, 9};
    NvxBytes_writeUIntN(n, 1, width, 0xA1B2C3D4);
    uint32_t expect = width == 1 ? 0xD4 : width == 2 ? 0xC3D4 : width == 3 ? 0xB2C3D4 : width == 4 ? 0xA1B2C3D4 : 0;
    EXPECT_EQ(NvxBytes_readUIntN(n, 1, width), expect) << width;
    if (width == 0 || width == 5) {
      // Offset 1 is the first byte a write would have reached.
      EXPECT_EQ(n[1], 9);  // nothing written
    }
  }
}

// The rows cover all three remainders of a length divided by 3, hence two, one or no padding
// characters; the last one brings in "+" and "/".
TEST(Base64Test, EncodeLengthsAndPadding) {
  struct Row {
    std::string data, text;
  } rows[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xFB\xFF", "+/8="}};
  for (const Row& r : rows) {
    char out[16] = {};
    size_t n = NvxBase64_encode(reinterpret_cast<const uint8_t*>(r.data.data()), r.data.size(), out, sizeof(out));
    EXPECT_EQ(std::string(out, n), r.text);
    char small[2] = {'#', '#'};
    // The return value is the size needed even when the buffer is too small, so a caller can
    // measure first and then allocate.
    EXPECT_EQ(NvxBase64_encode(reinterpret_cast<const uint8_t*>(r.data.data()), r.data.size(), small, 2),
              r.text.size());
    EXPECT_EQ(small[0], '#');  // too small: nothing written
    uint8_t back[16];
    int64_t m = NvxBase64_decode(r.text.data(), r.text.size(), back, sizeof(back));
    ASSERT_EQ(m, int64_t(r.data.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), size_t(m)), r.data);
  }
}

// The result is the decoded length, or -1 for a refused text; 0 is a valid result, as for a text
// of padding alone.
TEST(Base64Test, DecodeIgnoresTrailingSpaceAndPaddingAndRefusesOtherCharacters) {
  uint8_t out[8] = {};
  EXPECT_EQ(NvxBase64_decode("Zg==\n", 5, out, sizeof(out)), 1);
  EXPECT_EQ(out[0], 'f');
  EXPECT_EQ(NvxBase64_decode("Zm9v \r\n", 7, nullptr, 0), 3);  // measuring
  uint8_t tiny[1] = {0xAA};
  EXPECT_EQ(NvxBase64_decode("Zm9v", 4, tiny, 1), 3);  // too small: nothing written
  EXPECT_EQ(tiny[0], 0xAA);
  EXPECT_EQ(NvxBase64_decode("====", 4, out, sizeof(out)), 0);
  // "-" belongs to the URL variant of the alphabet, which is refused here.
  EXPECT_EQ(NvxBase64_decode("Zm-v", 4, out, sizeof(out)), -1);
  // A space is skipped at the end only; in the middle it makes the text invalid, and so does "="
  // in the next call.
  EXPECT_EQ(NvxBase64_decode("Zm 9v", 5, out, sizeof(out)), -1);
  EXPECT_EQ(NvxBase64_decode("Zm=v", 4, out, sizeof(out)), -1);
}

// One URL and its expected parts. When status is not 0 the other columns are not compared; port 0
// means that the URL yields no port.
struct UrlRow {
  const char* url;
  int status;
  const char *scheme, *userInfo, *host;
  uint16_t port;
  const char* rest;
};

std::string Part(const char* start, uint32_t length) { return start ? std::string(start, length) : "<none>"; }

// Rows come in near pairs that mark the borders: port 65535 passes and 65536 fails, "host:" fails
// at the end of the URL but passes before "/x". In "a@b@host" the last "@" ends the user part.
TEST(UrlTest, SplitTable) {
  const char* none = "<none>";
  UrlRow rows[] = {
      {"example.com:8080/path", 0, none, none, "example.com", 8080, "/path"},
      {"example.com:8080", 0, none, none, "example.com", 8080, none},
      {"host:80?q", 0, none, none, "host", 80, "?q"},
      {"http://user:pw@host.com:81/a/b?c=d", 0, "http://", "user:pw", "host.com", 81, "/a/b?c=d"},
      {"https://host", 0, "https://", none, "host", 0, none},
      {"http://[::1]:8080/x", 0, "http://", none, "[::1]", 8080, "/x"},
      {"[fe80::1]:443", 0, none, none, "[fe80::1]", 443, none},
      {"http://[::1]/x", 0, "http://", none, "[::1]", 0, "/x"},
      {"http://[::1/x", 1, none, none, none, 0, none},
      {"file:~/Documents/a/b.txt", 0, "file:", none, none, 0, "~/Documents/a/b.txt"},
      {"file:///etc/x", 0, "file://", none, none, 0, "/etc/x"},  // two "/" at most
      {"http:///path", 0, "http://", none, none, 0, "/path"},
      {"http://", 0, "http://", none, none, 0, none},
      {"http://host:", 1, none, none, none, 0, none},
      {"http://user@", 1, none, none, none, 0, none},
      {"http://host:8x/", 1, none, none, none, 0, none},
      {"http://host:65535/", 0, "http://", none, "host", 65535, "/"},
      {"http://host:65536/", 1, none, none, none, 0, none},
      {"http://host:99999999999/", 1, none, none, none, 0, none},
      {"http://host:/x", 0, "http://", none, "host", 0, "/x"},
      {"http://host?a=/b", 0, "http://", none, "host", 0, "?a=/b"},
      {"http://a@b@host/", 0, "http://", "a@b", "host", 0, "/"},
      {"mailto:someone", 0, "mailto:", none, "someone", 0, none},
      {"", 1, none, none, none, 0, none},
  };
  for (const UrlRow& r : rows) {
    NvxUrlParts parts;
    int status = NvxUrl_parse(&parts, r.url, -1);
    EXPECT_EQ(status, r.status) << r.url;
    // The parts of a refused URL are not looked at.
    if (status != NVX_OK) continue;
    EXPECT_EQ(Part(parts.scheme, parts.schemeLength), r.scheme) << r.url;
    EXPECT_EQ(Part(parts.userInfo, parts.userInfoLength), r.userInfo) << r.url;
    EXPECT_EQ(Part(parts.host, parts.hostLength), r.host) << r.url;
    EXPECT_EQ(parts.port, r.port) << r.url;
    EXPECT_EQ(Part(parts.rest, parts.restLength), r.rest) << r.url;
  }
  NvxUrlParts parts;
  EXPECT_EQ(NvxUrl_parse(nullptr, "x", -1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxUrl_parse(&parts, nullptr, -1), NVX_INVALID_ARGUMENT);
  // A length bounds the URL: the port ends where the length does.
  ASSERT_EQ(NvxUrl_parse(&parts, "http://h:12345", 11), NVX_OK);
  EXPECT_EQ(parts.port, 12);
}

// The composed length is an upper bound: a port counts as a colon and five digits whatever its
// size. For port 81 the text is 6 - 3 = 3 bytes shorter than announced, for 65535 it fits exactly,
// and without a port nothing is added.
TEST(UrlTest, ComposeGivesTheUrlBackAndCountsSixForAPort) {
  for (const char* url : {"http://user:pw@host.com:81/a?b", "https://h", "h:1/", "http://[::1]:65535/x"}) {
    NvxUrlParts parts;
    ASSERT_EQ(NvxUrl_parse(&parts, url, -1), NVX_OK);
    uint32_t length = NvxUrl_composedLength(&parts);
    // Sized by the announced length, with one more byte for the terminator.
    std::vector<char> out(length + 1);
    char* end = NvxUrl_compose(&parts, out.data());
    EXPECT_STREQ(out.data(), url);
    EXPECT_LE(uint32_t(end - out.data()), length);
    uint32_t portDigits = parts.port ? uint32_t(std::to_string(parts.port).size()) + 1 : 0;
    EXPECT_EQ(length - uint32_t(end - out.data()), parts.port ? 6 - portDigits : 0) << url;
  }
}

}  // namespace
