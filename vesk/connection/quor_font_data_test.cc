/*
 * Checks the font data from the bits up: first the glyph coder alone against bit strings written
 * out by hand, then the whole object over two small made-up fonts, then over the platform's real
 * fonts, read back with a decoder. The glyph source is global, so each test installs its own
 * before it hands the collection to the data object, because the font count is taken at that
 * moment. Coding then follows one path: start, step until the running flag drops, then read the
 * value of parameter 6. The font table needs no coding and is read straight after the collection
 * is set.
 */
#include "vesk/connection/quor_font_data.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/io/nvx_buffer.h"
#include "vesk/connection/testing/quor_test_font_data.h"
#include "vesk/testing/page_server_crypto.h"

namespace {

// The bits of a value, most significant first.
std::string Bits(uint32_t value, int n) {
  std::string s;
  // Only the low n bits count, so a negative difference comes out in two's complement:
  // uint32_t(-2) in 4 bits is 1110.
  for (int i = n - 1; i >= 0; --i) s += (value >> i) & 1 ? '1' : '0';
  return s;
}

// Reads whole bytes, so the result includes the zero bits that QuorGlyphCoder_end adds up to the
// byte boundary; call it after the end has been written.
std::string BitsOf(NvxBitWriter* w) {
  std::string s;
  for (uint32_t i = 0; i < NvxBitWriter_length(w); ++i) s += Bits(NvxBitWriter_data(w)[i], 8);
  return s;
}

// Gives an expected string the same zero bits the coder ends with. The row that widens twice has
// 51 bits and grows to 56, while the single value has 16 and stays as it is.
std::string Padded(std::string bits) {
  while (bits.size() % 8) bits += '0';
  return bits;
}

TEST(GlyphCoder, ValuesDifferencesWidthsAndRepeatsAreCodedAsTheFormatSays) {
  // The end of a font at width 4: the escape word 2^3 = 8, then code 3 in 2 * 4 bits. Rows that
  // widen need their own ending, since both the escape word and the code size follow the width.
  const std::string end4 = Bits(8, 4) + Bits(3, 8);
  // A difference must be below 2^(w-1) to fit. So 8 does not fit width 4 and goes out at width 5
  // (8 < 16), while 20 needs width 6 (20 < 32), with one wider code at each width it leaves. In
  // the last row the first 7 is a difference of 7 and the second a difference of 0; only the six
  // after that are repeats, and more than 3 repeats become a count.
  struct Row {
    const char* name;
    std::vector<int32_t> values;
    std::string bits;  // before padding
  } rows[] = {
      {"one value", {5}, Bits(5, 4) + end4},
      {"a value four times: once, once more as 0, then two repeats",
       {5, 5, 5, 5},
       Bits(5, 4) + Bits(0, 4) + Bits(0, 4) + Bits(0, 4) + end4},
      {"negative difference", {3, 1}, Bits(3, 4) + Bits(uint32_t(-2), 4) + end4},
      {"a difference of 8 widens once", {8}, Bits(8, 4) + Bits(1, 8) + Bits(8, 5) + Bits(16, 5) + Bits(3, 10)},
      {"a difference of 20 widens twice",
       {20},
       Bits(8, 4) + Bits(1, 8) + Bits(16, 5) + Bits(1, 10) + Bits(20, 6) + Bits(32, 6) + Bits(3, 12)},
      {"six repeats are a count", {7, 7, 7, 7, 7, 7, 7, 7}, Bits(7, 4) + Bits(0, 4) + Bits(8, 4) + Bits(6, 8) + end4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NvxBitWriter* w = nullptr;
    ASSERT_EQ(NvxBitWriter_create(&w, 64), NVX_OK);
    QuorGlyphCoder coder;
    // Each row starts from width 4, last value 0 and no difference, as a new font does.
    QuorGlyphCoder_begin(&coder);
    for (int32_t v : row.values) ASSERT_EQ(QuorGlyphCoder_value(&coder, w, v), NVX_OK);
    ASSERT_EQ(QuorGlyphCoder_end(&coder, w), NVX_OK);
    EXPECT_EQ(BitsOf(w), Padded(row.bits));
    NvxBitWriter_destroy(w);
  }
}

TEST(GlyphCoder, ALongRunIsALongRepeatAndAHugeDifferenceFails) {
  NvxBitWriter* w = nullptr;
  ASSERT_EQ(NvxBitWriter_create(&w, 64), NVX_OK);
  QuorGlyphCoder coder;
  QuorGlyphCoder_begin(&coder);
  for (int i = 0; i < 202; ++i) ASSERT_EQ(QuorGlyphCoder_value(&coder, w, 1), NVX_OK);
  ASSERT_EQ(QuorGlyphCoder_end(&coder, w), NVX_OK);
  // 1, 0, then 200 repeats: 200 does not fit below 2^7.
  EXPECT_EQ(BitsOf(w),
            Padded(Bits(1, 4) + Bits(0, 4) + Bits(8, 4) + Bits(2, 8) + Bits(200, 16) + Bits(8, 4) + Bits(3, 8)));
  // Empties the writer, and the new begin takes the coder back to width 4, so the second half does
  // not depend on the run above.
  NvxBitWriter_reset(w);
  QuorGlyphCoder_begin(&coder);
  // The difference from 0 is 70000, and even width 16 holds only magnitudes below 2^15 = 32768.
  EXPECT_EQ(QuorGlyphCoder_value(&coder, w, 70000), NVX_FAILED) << "no width above 16 bits";
  NvxBitWriter_destroy(w);
}

// Two fonts of one name, each covering 'A' to 'C' with glyphs 36 to 38.
struct FakeFonts {
  // Counts how often the covered characters were walked from the beginning, which shows whether a
  // font reused the list of the one before.
  int coveredWalks = 0;
};
FakeFonts gFake;

uint16_t FontCount(NvxFontsCollection*) { return 2; }
// Both indexes give the same name, which is what lets the second font reuse the first one's
// characters. The first metric differs (10 and 11) so that the two coded blocks can be told apart.
int Describe(NvxFontsCollection*, uint16_t index, NvxFontRef*, const char** name, uint8_t* a, uint8_t* b) {
  *name = "Same";
  *a = uint8_t(10 + index);
  *b = 20;
  return NVX_OK;
}
// Walks 'A', 'B', 'C' and then ends. A step from below 'A' happens once per walk, so that is where
// walks are counted.
bool NextCovered(NvxFontRef*, int32_t* ch) {
  if (*ch < 'A') {
    ++gFake.coveredWalks;
    *ch = 'A';
    return true;
  }
  if (*ch < 'C') {
    ++*ch;
    return true;
  }
  return false;
}
int32_t Glyph(NvxFontRef*, int32_t ch) { return ch >= 'A' && ch <= 'C' ? ch - 'A' + 36 : 0; }

// Holds one collection and one reference to the shared font data, with the made-up fonts
// installed. The data object starts without a collection, so each test chooses its source first
// and then calls QuorFontData_setFonts.
class FontDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NvxFontsCollection_create(&fonts_), NVX_OK);
    QuorFontGlyphSource source{FontCount, Describe, NextCovered, Glyph};
    // The source is a local variable; that is enough because installing copies it.
    QuorFontGlyphSource_install(&source);
    gFake = FakeFonts{};
    // False selects 2-byte font indexes, which the byte offsets and the decoder call in the tests
    // below rely on.
    data_ = QuorFontData_retain(false);
    ASSERT_NE(data_, nullptr);
  }
  void TearDown() override {
    QuorFontData_release(data_);
    // The fixture's reference was the last one, so releasing it must leave no shared state in the
    // globals for the next test.
    EXPECT_EQ(NvxGlobals_get()->connectionState, nullptr);
    // Puts the collection's own fonts back, as the installed source would otherwise outlive the
    // test.
    QuorFontGlyphSource_install(nullptr);
    NvxFontsCollection_release(fonts_);
  }
  // Computes the digest independently of the code under test, from the two prefix bytes and the
  // platform version string.
  std::string Digest() {
    const char* version = nullptr;
    int owned = 0;
    EXPECT_EQ(NvxDevice_getClientVersion(&version, &owned), NVX_OK);
    return test_page_server::Sha256(std::string("\x01\x02", 2) + version);
  }
  NvxFontsCollection* fonts_ = nullptr;
  QuorFontData* data_ = nullptr;
};

TEST_F(FontDataTest, TheDigestIdentifiesThePlatformAndIsAllThatIsSentByDefault) {
  QuorFontData_setFonts(data_, fonts_);
  // Nothing has made the digest yet; asking whether it is ready makes it, without any coding being
  // started.
  EXPECT_TRUE(QuorFontData_ready(data_, false));
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(QuorFontData_digestValue(data_, false, &bytes, &length), NVX_OK);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), Digest());
  EXPECT_FALSE(QuorFontData_ready(data_, true)) << "the full description is not coded yet";
  EXPECT_EQ(QuorFontData_digestValue(data_, true, &bytes, &length), NVX_FAILED);
}

TEST_F(FontDataTest, EveryFontIsCodedInStepsAndASecondFontOfTheSameNameReusesItsCharacters) {
  QuorFontData_setFonts(data_, fonts_);
  ASSERT_EQ(QuorFontData_start(data_), NVX_OK);
  int steps = 0;
  uint8_t last = 0;
  while (data_->running) {
    ASSERT_EQ(QuorFontData_step(data_), NVX_OK);
    uint8_t p = QuorFontData_progress(data_);
    EXPECT_GE(p, last);
    last = p;
    // 0xFFFF characters at 4096 a step are about 16 steps a font, so 100 is ample for two fonts
    // and ends the loop if coding never finishes.
    ASSERT_LT(++steps, 100);
  }
  EXPECT_EQ(last, 100);
  EXPECT_GT(steps, 2) << "a font takes several steps of 4096 characters";
  EXPECT_EQ(gFake.coveredWalks, 1) << "the second font of the same name iterates no characters";
  EXPECT_TRUE(QuorFontData_ready(data_, true));
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(QuorFontData_digestValue(data_, true, &bytes, &length), NVX_OK);
  std::string value(reinterpret_cast<const char*>(bytes), length);
  // More than the digest and one font's 4 bytes of index and metrics, so that some glyph stream
  // must follow.
  ASSERT_GT(value.size(), 32u + 4u);
  EXPECT_EQ(value.substr(0, 32), Digest());
  // Font 0: index in 2 bytes, then its metrics.
  EXPECT_EQ(value.substr(32, 4), std::string("\x00\x00\x0a\x14", 4));
  // Both fonts code the same characters the same way: the second block is the first with
  // its own index and metric.
  size_t half = (value.size() - 32) / 2;
  std::string first = value.substr(32, half), second = value.substr(32 + half);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(second.substr(0, 3), std::string("\x00\x01\x0b", 3));
  // From byte 3 on come the descent and the glyph stream. The streams match because the coder
  // starts afresh for each font.
  EXPECT_EQ(first.substr(3), second.substr(3));
}

// Sources that cannot be coded.
uint16_t NoFonts(NvxFontsCollection*) { return 0; }
// This status only skips the id. The coding therefore starts, and fails once every id has been
// skipped.
int NoFontAtAnyIndex(NvxFontsCollection*, uint16_t, NvxFontRef*, const char**, uint8_t*, uint8_t*) {
  return NVX_NOT_FOUND;
}
// Any failure other than the not-found status ends the coding and must come out of the step
// unchanged.
int OutOfMemory(NvxFontsCollection*, uint16_t, NvxFontRef*, const char**, uint8_t*, uint8_t*) { return NVX_NO_MEMORY; }
// 'A' is glyph 0 and 'B' glyph 0xFFFF: a difference no 16-bit word holds.
int32_t FarApart(NvxFontRef*, int32_t ch) { return ch == 'B' ? 0xFFFF : 0; }

TEST_F(FontDataTest, CodingThatCannotSucceedStopsWithItsStatusAndKeepsNothing) {
  struct Row {
    const char* name;
    QuorFontGlyphSource source;
    int startStatus;
    int stepStatus;  // of the step that ends it
  } rows[] = {
      {"a collection without fonts", {NoFonts, Describe, NextCovered, Glyph}, QUOR_STATUS_NO_FONT_DATA, NVX_OK},
      {"no id holds a font", {FontCount, NoFontAtAnyIndex, NextCovered, Glyph}, NVX_OK, QUOR_STATUS_NO_FONT_DATA},
      {"a font cannot be described", {FontCount, OutOfMemory, NextCovered, Glyph}, NVX_OK, NVX_NO_MEMORY},
      {"a difference wider than 16 bits", {FontCount, Describe, NextCovered, FarApart}, NVX_OK, NVX_FAILED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuorFontGlyphSource_install(&row.source);
    // Setting the same collection again changes nothing, so null goes in between; otherwise the
    // font count of the previous row's source would remain.
    QuorFontData_setFonts(data_, nullptr);
    QuorFontData_setFonts(data_, fonts_);
    ASSERT_EQ(QuorFontData_start(data_), row.startStatus);
    if (row.startStatus != NVX_OK) {
      EXPECT_FALSE(data_->running);
      EXPECT_TRUE(QuorFontData_ready(data_, true)) << "no fonts: nothing to wait for";
      continue;
    }
    int status = NVX_OK;
    // Ends when the coding stops or a step fails; the limit of 100 covers a source that would keep
    // it running.
    for (int steps = 0; data_->running && status == NVX_OK && steps < 100; ++steps) status = QuorFontData_step(data_);
    EXPECT_EQ(status, row.stepStatus);
    EXPECT_FALSE(data_->running);
    // The digest goes too: a failed coding leaves the writer empty, not at 32 bytes.
    EXPECT_EQ(NvxBitWriter_length(data_->data), 0u) << "nothing half-coded is kept";
    // The collection still counts two fonts, so having stopped is not taken for being ready.
    EXPECT_FALSE(QuorFontData_ready(data_, true));
  }
}

// --- Real fonts ---

class RealFontDataTest : public FontDataTest {
 protected:
  // Codes the chosen ids to the end and reads the result back.
  std::vector<quor_test::DecodedFont> Code(std::vector<uint16_t> ids) {
    // Replaces the made-up fonts from SetUp, and does so before setFonts, which counts the fonts
    // of the installed source.
    quor_test::ChosenFonts::Install(std::move(ids));
    QuorFontData_setFonts(data_, fonts_);
    std::vector<quor_test::DecodedFont> decoded;
    EXPECT_EQ(QuorFontData_start(data_), NVX_OK);
    int status = NVX_OK;
    while (data_->running && status == NVX_OK) status = QuorFontData_step(data_);
    EXPECT_EQ(status, NVX_OK);
    EXPECT_EQ(QuorFontData_progress(data_), 100);
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    // ASSERT macros cannot be used in a function that returns a value, so this records the failure
    // and returns an empty list, which the callers' size check catches.
    if (QuorFontData_digestValue(data_, true, &bytes, &length) != NVX_OK) {
      ADD_FAILURE() << "no full description";
      return decoded;
    }
    std::string error =
        quor_test::DecodeFontData(std::string(reinterpret_cast<const char*>(bytes), length), 2, &decoded);
    EXPECT_EQ(error, "");
    return decoded;
  }
  const sdk::CTFont& PlatformFont(uint16_t id) { return *NvxFontsCollection_getFont(fonts_, id)->ctFont->font(); }
  // The caller releases the returned object with NvxRefObject_release; it is null when the query
  // left it unset.
  NvxFontMetrics* Metrics(uint16_t id) {
    NvxFontMetrics* metrics = nullptr;
    EXPECT_EQ(NvxFontObject_query(NvxFontsCollection_getFont(fonts_, id), NVX_FONT_INTERFACE_METRICS,
                                  reinterpret_cast<void**>(&metrics)),
              NVX_OK);
    return metrics;
  }
};

// The ranges include both ends; null means the character is coded by its coverage.
const QuorSkipRange* SkipRangeOf(int32_t c) {
  for (const QuorSkipRange& r : QUOR_FONT_SKIP_RANGES)
    if (c >= r.first && c <= r.last) return &r;
  return nullptr;
}

// The runs of 32 ids begin at 16, as the font table test lists them. So 16 + 32 * 20 + 2 = 658 is
// place 2 of run 20, the place 18 has in the Helvetica run.
constexpr uint16_t kHelvetica12 = 18, kHelveticaBold12 = 19, kTimes11 = 48, kGeezaPro12 = 16 + 32 * 20 + 2;

TEST_F(RealFontDataTest, EveryCharacterCarriesTheGlyphTheFontGivesIt) {
  std::vector<uint16_t> ids = {kHelvetica12, kHelveticaBold12, kTimes11, kGeezaPro12};
  std::vector<quor_test::DecodedFont> decoded = Code(ids);
  ASSERT_EQ(decoded.size(), ids.size());
  EXPECT_EQ(quor_test::ChosenFonts::walks, 3)
      << "the bold font of the same family reuses the regular font's characters";
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE("font id " + std::to_string(ids[i]));
    const quor_test::DecodedFont& font = decoded[i];
    EXPECT_EQ(font.index, ids[i]);
    NvxFontMetrics* metrics = Metrics(ids[i]);
    ASSERT_NE(metrics, nullptr);
    EXPECT_EQ(font.ascent, NvxFontMetrics_ascent(metrics));
    EXPECT_EQ(font.descent, NvxFontMetrics_descent(metrics));
    std::vector<bool> covered(0x10000);
    // The metrics object moves c on in place, and the loop ends when it has no further character.
    for (int32_t c = 0; NvxFontMetrics_nextCharacter(metrics, &c);) covered[size_t(c)] = true;
    NvxRefObject_release(metrics);
    const sdk::CTFont& platform = PlatformFont(ids[i]);
    int mismatches = 0;
    std::vector<int32_t> uncoveredValues;
    int32_t firstUncovered = 0;
    // The stream begins at character 1, so the glyph of c is at c - 1. Five mismatches end the
    // loop, to keep a broken coder from flooding the output.
    for (int32_t c = 1; c <= 0xFFFF && mismatches < 5; ++c) {
      int32_t value = font.glyphs[size_t(c - 1)];
      // The skip range is tested before coverage, since a covered character inside one still
      // carries the glyph of the range's first character.
      if (const QuorSkipRange* skip = SkipRangeOf(c)) {
        if (value != platform.glyphForCharacter(char32_t(skip->first))) {
          ADD_FAILURE() << "character " << c << " of a skipped range codes " << value;
          ++mismatches;
        }
      } else if (covered[size_t(c)]) {
        if (value != platform.glyphForCharacter(char32_t(c))) {
          ADD_FAILURE() << "character " << c << " codes " << value;
          ++mismatches;
        }
      } else if (std::find(uncoveredValues.begin(), uncoveredValues.end(), value) == uncoveredValues.end()) {
        uncoveredValues.push_back(value);
        if (!firstUncovered) firstUncovered = c;
      }
    }
    ASSERT_EQ(uncoveredValues.size(), 1u) << "every character the font does not cover has one value";
    // That value is the glyph of the character just before the next covered one.
    int32_t next = firstUncovered;
    while (next <= 0xFFFF && !covered[size_t(next)]) ++next;
    EXPECT_EQ(uncoveredValues[0], platform.glyphForCharacter(char32_t(next - 1)));
  }
  // The Arabic font has glyphs inside a skipped range, yet the range is one run.
  const sdk::CTFont& arabic = PlatformFont(kGeezaPro12);
  // If the glyphs in this range were all equal, the loop above could not tell a single run from
  // glyph-by-glyph coding.
  bool differs = false;
  for (int32_t c = 0x7FB; c <= 0x8FF; ++c)
    differs |= arabic.glyphForCharacter(char32_t(c)) != arabic.glyphForCharacter(0x7FB);
  EXPECT_TRUE(differs) << "the fixture needs a font with glyphs in 0x7FB-0x8FF";
}

TEST_F(RealFontDataTest, MetricBytesAbove255AreStoredAs255) {
  NvxFont* big = nullptr;
  ASSERT_EQ(NvxFont_createByName(&big, "Helvetica", 400), NVX_OK);
  // Takes over the id of the regular Helvetica, so that the collection serves the size 400 font
  // when that id is coded.
  big->fontId = big->fontId2 = kHelvetica12;
  ASSERT_EQ(NvxFontsCollection_addFont(fonts_, big), NVX_OK);
  NvxFontObject_release(big);
  NvxFontMetrics* metrics = Metrics(kHelvetica12);
  ASSERT_NE(metrics, nullptr);
  int32_t ascent = NvxFontMetrics_ascent(metrics), descent = NvxFontMetrics_descent(metrics);
  NvxRefObject_release(metrics);
  // The two checks keep the test meaningful: the ascent must be cut to 255 while the descent
  // passes through unchanged.
  ASSERT_GT(ascent, 255);
  ASSERT_LE(descent, 255);
  std::vector<quor_test::DecodedFont> decoded = Code({kHelvetica12});
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].ascent, 255);
  EXPECT_EQ(decoded[0].descent, descent);
}

TEST_F(RealFontDataTest, TheFontTableDescribesEachFamilyRunOfIds) {
  QuorFontData_setFonts(data_, fonts_);
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(QuorFontData_table(data_, &bytes, &length), NVX_OK);
  struct Entry {
    uint32_t first, count, style;
    std::string name;
  };
  std::vector<Entry> entries;
  // With 2-byte indexes an entry has 6 fixed bytes, then the name: first id, count, style and name
  // length. The numbers are big-endian.
  for (uint32_t at = 0; at + 6 <= length;) {
    Entry e;
    e.first = uint32_t(bytes[at] << 8 | bytes[at + 1]);
    e.count = uint32_t(bytes[at + 2] << 8 | bytes[at + 3]);
    e.style = bytes[at + 4];
    uint32_t n = bytes[at + 5];
    ASSERT_LE(at + 6 + n, length);
    e.name.assign(reinterpret_cast<const char*>(bytes + at + 6), n);
    entries.push_back(e);
    at += 6 + n;
  }
  // Style: monospaced 0x1000 and serif 0x2000 in bits 2-3, italic 0x400 in bit 1.
  std::vector<Entry> expected = {
      {0, 5, 0, "Helvetica"},         {5, 1, 0, "Helvetica"},  {16, 32, 0, "Helvetica"},
      {48, 32, 8, "Times New Roman"}, {80, 32, 12, "Courier"}, {112, 32, 2, "Helvetica"},
  };
  // Only the first six entries are compared in full. Courier has both flags, 0x3000, so (3 << 2) =
  // 12; italic gives 0x400 >> 9 = 2.
  ASSERT_GE(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].first, expected[i].first);
    EXPECT_EQ(entries[i].count, expected[i].count);
    EXPECT_EQ(entries[i].style, expected[i].style);
    EXPECT_EQ(entries[i].name, expected[i].name);
  }
  uint32_t fonts = 0;
  for (const Entry& e : entries) fonts += e.count;
  // The 10 are the empty ids 6 to 15, visible above as the gap between the entries at 5 and 16.
  // The sum is 1350.
  EXPECT_EQ(fonts, 1424u - 10 - 32 - 16 - 16) << "every id that holds a font is in one entry";
}

}  // namespace
