// The case-folding and character-class tables, made through the runtime's global record
// as at start-up.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/nvx_case_fold.h"
#include "runtime/graphics/nvx_char_class.h"

namespace {

// Each test runs between its own start-up and shutdown of the global record. The shutdown matters
// to the bare test at the end, which expects no tables whichever tests ran before it.
class TextTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both modules are registered before NvxGlobals_init, because that call makes the tables of
    // the modules it knows.
    NvxGlobals_registerModule(&NvxCaseFold_globalsModule);
    NvxGlobals_registerModule(&NvxCharClass_globalsModule);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  }
  void TearDown() override { NvxGlobals_shutdown(); }
};

// A byteCount of -1 folds up to the terminating zero. The result is read back up to its own zero
// unit, and this helper frees it, since the caller owns it.
std::u16string Fold(const std::string& text, int32_t byteCount = -1) {
  uint16_t* folded = NvxCaseFold_toNewUtf16(text.c_str(), byteCount);
  std::u16string out(reinterpret_cast<char16_t*>(folded));
  NvxMemory_free(folded);
  return out;
}

// The macro does no checks and advances n by the bytes written, at most three for a 16-bit value.
// Surrogates must be kept out by the caller.
std::string Utf8(uint16_t c) {
  uint8_t bytes[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(bytes, n, c);
  return std::string(reinterpret_cast<char*>(bytes), size_t(n));
}

TEST_F(TextTablesTest, TableHasTheUnicodeFiveTwoFolds) {
  const NvxGlobals* g = NvxGlobals_get();
  ASSERT_EQ(g->caseFoldCount, NVX_CASE_FOLD_ENTRY_COUNT);
  // Indexed by the number of units in a fold, so counts may run from 0 to 3. The expected totals
  // agree with each other: 973 + 2 * 88 + 3 * 16 = 1197 units.
  int byUnits[4] = {};
  uint32_t units = 0;
  for (uint32_t i = 0; i < g->caseFoldCount; i++) {
    byUnits[g->caseFoldTable[i].count]++;
    units += g->caseFoldTable[i].count;
    if (i > 0) {
      ASSERT_LT(g->caseFoldTable[i - 1].codePoint, g->caseFoldTable[i].codePoint);
    }
  }
  EXPECT_EQ(byUnits[1], 973);
  EXPECT_EQ(byUnits[2], 88);
  EXPECT_EQ(byUnits[3], 16);
  EXPECT_EQ(units, NVX_CASE_FOLD_UNIT_COUNT);
  EXPECT_EQ(g->caseFoldTable[0].codePoint, 0x41);
  EXPECT_EQ(g->caseFoldTable[g->caseFoldCount - 1].codePoint, 0xFF3A);
}

TEST_F(TextTablesTest, FoldsOfKnownCharacters) {
  // clang-format off
  EXPECT_EQ(Fold("Stra\xC3\x9F" "e"), u"strasse");
  EXPECT_EQ(Fold("\xC4\xB0"), u"i\u0307");        // U+0130
  EXPECT_EQ(Fold("I"), u"i");                       // never U+0131
  EXPECT_EQ(Fold("\xE1\xBA\x9E"), u"ss");           // U+1E9E
  EXPECT_EQ(Fold("\xC2\xB5"), u"\u03BC");           // micro sign
  EXPECT_EQ(NvxCaseFold_lookup(0xE9), nullptr);     // in a fast range: lower-case
  EXPECT_NE(NvxCaseFold_lookup(0x2C6F), nullptr);   // added in 5.1: folds
  EXPECT_EQ(Fold("\xE2\xB1\xAF"), u"\u0250");
  EXPECT_EQ(NvxCaseFold_lookup(0xA78D), nullptr);   // added after 5.2: no fold
  // Invalid text ends folding and measuring.
  EXPECT_EQ(NvxCaseFold_foldedLength("AB\xFF" "CD", -1), 2);
  EXPECT_EQ(Fold("AB\xFF" "CD"), u"ab");
  // The limit is in bytes: two bytes cover only the first sharp s, which folds to two units. The
  // whole string would give four.
  EXPECT_EQ(NvxCaseFold_foldedLength("\xC3\x9F\xC3\x9F", 2), 2);
  // clang-format on
}

TEST_F(TextTablesTest, FoldingUsesTheCallersBufferOnlyWhenItFits) {
  uint16_t buffer[8];
  // A capacity of 4 is just enough for three units and the terminator. One unit more makes the
  // function return a new block, which the caller must free.
  EXPECT_EQ(NvxCaseFold_toUtf16("ABC", -1, buffer, 4), buffer);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer)), u"abc");
  uint16_t* other = NvxCaseFold_toUtf16("\xC3\x9F\xC3\x9F", -1, buffer, 4);  // needs 5 units
  ASSERT_NE(other, buffer);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(other)), u"ssss");
  NvxMemory_free(other);
}

// The folds of every character that existed in Unicode 5.2 are ICU's full folds; the
// characters that came later, and unassigned ones, do not fold.
TEST_F(TextTablesTest, FoldsAgreeWithIcuOnThePlane) {
  // Zero is left out because it would end the string given to Fold, and surrogates because they
  // have no valid UTF-8 form of their own.
  for (uint32_t c = 1; c < 0xFFFF; c++) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UVersionInfo age;
    u_charAge(UChar32(c), age);
    // ICU reports age 0.0 for unassigned characters, so they count as unknown and are expected to
    // come back unchanged, like those newer than 5.2.
    bool known = (age[0] || age[1]) && (age[0] < 5 || (age[0] == 5 && age[1] <= 2));
    std::u16string expected(1, char16_t(c));
    if (known) {
      UChar src[1] = {UChar(c)};
      UChar dst[4];
      UErrorCode error = U_ZERO_ERROR;
      int32_t n = u_strFoldCase(dst, 4, src, 1, U_FOLD_CASE_DEFAULT, &error);
      ASSERT_TRUE(U_SUCCESS(error));
      expected.assign(reinterpret_cast<char16_t*>(dst), size_t(n));
    }
    ASSERT_EQ(Fold(Utf8(uint16_t(c))), expected) << std::hex << c;
  }
}

// One row drives several matching steps: entry i of both vectors belongs to step i. A result is 0
// for a match, otherwise the pattern unit minus the folded text unit, as in 'a' - 'x' = -23.
struct MatchRow {
  const char* text;
  const char* pattern;  // folded before matching
  std::vector<int> results;
  std::vector<int> patternAdvance;
};

TEST_F(TextTablesTest, MatchingOneCharacterAgainstAFoldedPattern) {
  MatchRow rows[] = {
      {"SS", "\xC3\x9F", {0, 0, 0}, {1, 1, 0}},  // each S folds to one unit of "ss"
      {"\xC3\x9F", "SS", {0, 0}, {2, 0}},        // one step takes both units
      {"Ab", "aB", {0, 0}, {1, 1}},
      {"x", "a", {'a' - 'x'}, {0}},
      {"", "a", {'a'}, {0}},        // the end of the text never matches
      {"\xC3\x9F", "s", {0}, {1}},  // pattern ends inside the fold: matched
      {"\xC3\x9F", "st", {'t' - 's'}, {0}},
  };
  for (const MatchRow& row : rows) {
    uint16_t* pattern = NvxCaseFold_toNewUtf16(row.pattern, -1);
    // p and t carry over from step to step, while pattern keeps the start of the block for
    // freeing.
    const uint16_t* p = pattern;
    const char* t = row.text;
    for (size_t i = 0; i < row.results.size(); i++) {
      const uint16_t* before = p;
      const char* textBefore = t;
      int result = NvxCaseFold_matchChar(&p, &t, nullptr);
      EXPECT_EQ(result, row.results[i]) << row.text << " step " << i;
      EXPECT_EQ(p - before, row.patternAdvance[i]) << row.text << " step " << i;
      // A mismatch must leave the text where it was, so that a caller can try the same character
      // again.
      if (result != 0) {
        EXPECT_EQ(t, textBefore);
      }
    }
    NvxMemory_free(pattern);
  }
  // The count is lowered on a match and kept on a mismatch.
  uint16_t pattern[] = {'a', 'b', 0};
  const uint16_t* p = pattern;
  // clang-format off
  const char* t = "\xC3\xA0" "b";
  // clang-format on
  int32_t count = 3;
  // U+00E0 does not fold to a plain a, so this fails and p stays on 'a'. The next match relies on
  // that: had p moved to 'b', the "A" would not match.
  EXPECT_NE(NvxCaseFold_matchChar(&p, &t, &count), 0);
  EXPECT_EQ(count, 3);
  t = "AB";
  EXPECT_EQ(NvxCaseFold_matchChar(&p, &t, &count), 0);
  EXPECT_EQ(count, 2);
}

// Many rows sit on both sides of a range's edge, such as U+E118 and U+E119 or U+9FA5 and U+9FA6,
// where a start that is off by one would show.
TEST_F(TextTablesTest, CharacterClasses) {
  struct Row {
    uint16_t c;
    uint8_t cls;
  } rows[] = {
      {0x0020, 1}, {0x00A0, 12}, {0x3001, 4}, {0x4E00, 3}, {0xFFFD, 0}, {0xFFFC, 3}, {0xFFFF, 0},
      {0x0009, 2}, {0x0024, 8},  {0x00B4, 1}, {0x02C8, 1}, {0x02CB, 0}, {0x2014, 3}, {0x2015, 0},
      {0xE000, 3}, {0xE118, 3},  {0xE119, 0}, {0xE630, 3}, {0xE756, 3}, {0xE757, 0}, {0x9FA5, 3},
      {0x9FA6, 0}, {0xFF9E, 4},  {0xFF9F, 4}, {0xFFA0, 0}, {0x0100, 0}, {0x1100, 3},
  };
  for (const Row& r : rows) EXPECT_EQ(NvxCharClass_get(r.c), r.cls) << std::hex << r.c;
  const NvxCharClassTable* table = NvxGlobals_get()->charClasses;
  EXPECT_EQ(table->ranges[0].start, 0);
  EXPECT_EQ(table->ranges[NVX_CHAR_CLASS_RANGE_COUNT - 1].start, 0xFFFD);
  // A range ends where the next one starts, so equal or falling starts would leave a range empty
  // or break a search by start.
  for (uint32_t i = 1; i < NVX_CHAR_CLASS_RANGE_COUNT; i++) {
    ASSERT_LT(table->ranges[i - 1].start, table->ranges[i].start);
  }
}

// This uses no fixture, so no table exists. 'A' then has no fold and a space has class 0, where
// the made table gives 1.
TEST(TextTablesBareTest, CreateChecksItsOutPointersAndNothingFoldsBeforeStartUp) {
  uint16_t* units = nullptr;
  NvxCaseFoldEntry* entries = nullptr;
  EXPECT_EQ(NvxCaseFoldTable_create(nullptr, &units), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxCaseFoldTable_create(&entries, nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxCharClassTable_create(nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxCaseFold_lookup('A'), nullptr);
  EXPECT_EQ(NvxCharClass_get(' '), 0);
}

}  // namespace
