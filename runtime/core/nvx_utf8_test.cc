#include "runtime/core/nvx_utf8.h"

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "runtime/core/nvx_memory.h"

namespace {

struct Step {
  uint16_t character;
  int32_t offsetAfter;  // cursor offset after the call
  int32_t countAfter;
};

// Decodes `bytes` step by step with the given count and checks each call.
void ExpectSteps(const std::string& bytes, int32_t count, std::initializer_list<Step> steps) {
  const char* text = bytes.c_str();
  const char* p = text;
  int32_t n = count;
  int i = 0;
  for (const Step& s : steps) {
    uint16_t c = NvxUtf8_nextChar(&p, &n);
    EXPECT_EQ(c, s.character) << "step " << i;
    EXPECT_EQ(p - text, s.offsetAfter) << "step " << i;
    EXPECT_EQ(n, s.countAfter) << "step " << i;
    i++;
  }
}

TEST(Utf8Test, DecodingStepsThroughValidInvalidAndCutSequences) {
  ExpectSteps("A", -1, {{0x41, 1, -1}, {0, 1, -1}, {0, 1, -1}});  // stays on the NUL
  ExpectSteps("\xE2\x82", 2, {{0xFFFF, 2, 0}, {0, 2, 0}});
  ExpectSteps("\xC3\x41", -1, {{0xFFFF, 1, -1}, {0x41, 2, -1}});
  ExpectSteps("\xC3\x41", 5, {{0xFFFF, 1, 4}, {0x41, 2, 3}});  // the given-back byte is counted again
  ExpectSteps("\xF0\x9F\x98\x80", -1, {{0xFFFF, 1, -1}, {0xFFFF, 2, -1}, {0xFFFF, 3, -1}, {0xFFFF, 4, -1}});
  ExpectSteps("\xC0\x80Z", -1, {{0, 2, -1}});                           // overlong NUL ends the text
  ExpectSteps("\xED\xA0\x80", -1, {{0xD800, 3, -1}});                   // surrogates pass through
  ExpectSteps("\xE2\x82\xAC\xC3\xA9", 3, {{0x20AC, 3, 0}, {0, 3, 0}});  // count ends before U+00E9
  ExpectSteps("\xE2", -1, {{0xFFFF, 1, -1}, {0, 1, -1}});               // cut by the NUL, NUL kept
}

TEST(Utf8Test, SteppingBackFindsTheLeadByte) {
  struct Row {
    std::string bytes;
    uint16_t character;
    int32_t offset;  // of the cursor after stepping back from the end
  } rows[] = {
      {"ab", 'b', 1},
      {"a\xC3\xA9", 0xE9, 1},
      {"a\xE2\x82\xAC", 0x20AC, 1},
      {"a\xF0\x9F\x98\x80", 0xFFFF, 1},  // four-byte sequence
      {"a\xC3\xA9\xA9", 0xFFFF, 1},      // two-byte lead with two continuations
      {"a\x41\x80", 0xFFFF, 1},          // ASCII followed by a continuation
  };
  for (const Row& r : rows) {
    const char* p = r.bytes.c_str() + r.bytes.size();
    EXPECT_EQ(NvxUtf8_prevChar(&p), r.character) << r.bytes;
    EXPECT_EQ(p - r.bytes.c_str(), r.offset) << r.bytes;
  }
}

TEST(Utf8Test, CountingAndMeasuring) {
  struct Row {
    std::string bytes;
    int32_t byteCount;
    int32_t chars, validPrefix, encoded;
  } rows[] = {
      {"", -1, 0, 0, 0},
      {"abc", 0, 0, 0, 0},
      {"abc", 2, 2, 2, 2},
      {"a\xC3\xA9\xE2\x82\xAC", -1, 3, 6, 6},
      {"a\xC3\xA9\xE2\x82\xAC", 5, 3, 3, 6},  // cut inside the euro sign: counted, not valid
      {"\x80\x80", -1, 2, 0, 6},              // stray continuations count one each
      {"\xF0\x9F\x98\x80z", -1, 2, 0, 13},    // four-byte lead swallows its three
      {"ab\xC3(", -1, 4, 2, 6},
      {"\xC0\x80x", -1, 2, 0, 0},  // overlong NUL: counted, but ends decoding
  };
  for (const Row& r : rows) {
    const char* t = r.bytes.c_str();
    EXPECT_EQ(NvxUtf8_charCountN(t, r.byteCount), r.chars) << r.bytes;
    EXPECT_EQ(NvxUtf8_validPrefixLength(t, r.byteCount), r.validPrefix) << r.bytes;
    EXPECT_EQ(NvxUtf8_encodedSize(t, r.byteCount), r.encoded) << r.bytes;
    if (r.byteCount < 0) {
      EXPECT_EQ(NvxUtf8_charCount(t), r.chars);
    }
  }
  EXPECT_EQ(NvxUtf8_byteLength("hello", -1), 5);
  EXPECT_EQ(NvxUtf8_byteLength("hello", 2), 2);
}

TEST(Utf8Test, CopiesUseTheBufferOnlyWhenItHoldsTheTerminator) {
  char buffer[4];
  EXPECT_EQ(NvxUtf8_copyOrDup("abc", -1, buffer, 4), buffer);
  EXPECT_STREQ(buffer, "abc");
  char* copy = NvxUtf8_copyOrDup("abcd", -1, buffer, 4);
  ASSERT_NE(copy, buffer);
  EXPECT_STREQ(copy, "abcd");
  NvxMemory_free(copy);
  copy = NvxText_dup("abcdef", 3);
  EXPECT_STREQ(copy, "abc");
  NvxMemory_free(copy);
  EXPECT_EQ(NvxUtf8_dup(nullptr, -1), nullptr);
  EXPECT_EQ(NvxText_copyOrDup("xy", 1, buffer, 2), buffer);
  EXPECT_STREQ(buffer, "x");
}

// Every character of the plane except the surrogates, encoded by ICU, decodes to itself
// forwards and backwards and measures as ICU measures it.
TEST(Utf8Test, AgreesWithIcuOnEveryCharacterOfThePlane) {
  for (uint32_t c = 1; c <= 0xFFFF; c++) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    uint8_t bytes[5];
    int32_t length = 0;
    UBool error = false;
    U8_APPEND(bytes, length, 4, UChar32(c), error);
    ASSERT_FALSE(error);
    bytes[length] = 0;
    const char* text = reinterpret_cast<const char*>(bytes);
    const char* p = text;
    int32_t count = length;
    uint16_t decoded = NvxUtf8_nextChar(&p, &count);
    if (c == 0xFFFF) {
      EXPECT_EQ(decoded, 0xFFFF);  // the sentinel: decodes alike, and stops measuring
    } else {
      ASSERT_EQ(decoded, c);
      ASSERT_EQ(NvxUtf8_validPrefixLength(text, length), length);
    }
    ASSERT_EQ(p - text, length);
    ASSERT_EQ(count, 0);
    const char* end = text + length;
    ASSERT_EQ(NvxUtf8_prevChar(&end), c);
    ASSERT_EQ(end, text);
    ASSERT_EQ(NvxUtf8_charCount(text), 1);
    ASSERT_EQ(NvxUtf8_encodedSize(text, length), length);
  }
}

// Random well-formed text: character counts agree with ICU's.
TEST(Utf8Test, CountsAgreeWithIcuOnRandomText) {
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    std::string text;
    int chars = 0;
    for (int i = 0; i < 50; i++) {
      UChar32 c = UChar32(rng() % 0xFFFF + 1);
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      uint8_t bytes[4];
      int32_t n = 0;
      UBool error = false;
      U8_APPEND(bytes, n, 4, c, error);
      ASSERT_FALSE(error);
      text.append(reinterpret_cast<char*>(bytes), size_t(n));
      chars++;
    }
    int32_t icuChars = 0;
    for (int32_t i = 0; i < int32_t(text.size());) {
      UChar32 c;
      U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, int32_t(text.size()), c);
      icuChars++;
    }
    ASSERT_EQ(icuChars, chars);
    ASSERT_EQ(NvxUtf8_charCount(text.c_str()), chars);
  }
}

}  // namespace
