#include "vesk/connection/quor_font_data.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/io/nvx_buffer.h"
#include "tools/test-page-server/page_server_crypto.h"

namespace {

// The bits of a value, most significant first.
std::string Bits(uint32_t value, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += (value >> i) & 1 ? '1' : '0';
  return s;
}

std::string BitsOf(NvxBitWriter* w) {
  std::string s;
  for (uint32_t i = 0; i < NvxBitWriter_length(w); ++i) s += Bits(NvxBitWriter_data(w)[i], 8);
  return s;
}

std::string Padded(std::string bits) {
  while (bits.size() % 8) bits += '0';
  return bits;
}

TEST(GlyphCoder, ValuesDifferencesWidthsAndRepeatsAreCodedAsTheFormatSays) {
  const std::string end4 = Bits(8, 4) + Bits(3, 8);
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
  NvxBitWriter_reset(w);
  QuorGlyphCoder_begin(&coder);
  EXPECT_EQ(QuorGlyphCoder_value(&coder, w, 70000), NVX_FAILED) << "no width above 16 bits";
  NvxBitWriter_destroy(w);
}

// Two fonts of one name, each covering 'A' to 'C' with glyphs 36 to 38.
struct FakeFonts {
  int coveredWalks = 0;
};
FakeFonts gFake;

uint16_t FontCount(NvxFontsCollection*) { return 2; }
int Describe(NvxFontsCollection*, uint16_t index, const char** name, uint8_t* a, uint8_t* b) {
  *name = "Same";
  *a = uint8_t(10 + index);
  *b = 20;
  return NVX_OK;
}
bool NextCovered(NvxFontsCollection*, uint16_t, int32_t* ch) {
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
int32_t Glyph(NvxFontsCollection*, uint16_t, int32_t ch) { return ch >= 'A' && ch <= 'C' ? ch - 'A' + 36 : 0; }

class FontDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NvxFontsCollection_create(&fonts_), NVX_OK);
    QuorFontGlyphSource source{FontCount, Describe, NextCovered, Glyph};
    QuorFontGlyphSource_install(&source);
    gFake = FakeFonts{};
    data_ = QuorFontData_retain(false);
    ASSERT_NE(data_, nullptr);
  }
  void TearDown() override {
    QuorFontData_release(data_);
    EXPECT_EQ(NvxGlobals_get()->connectionState, nullptr);
    QuorFontGlyphSource_install(nullptr);
    NvxFontsCollection_release(fonts_);
  }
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
  EXPECT_EQ(first.substr(3), second.substr(3));
}

TEST_F(FontDataTest, WithoutAGlyphSourceCodingCannotStart) {
  QuorFontGlyphSource_install(nullptr);
  QuorFontData_setFonts(data_, nullptr);
  QuorFontData_setFonts(data_, fonts_);
  EXPECT_TRUE(QuorFontData_ready(data_, true)) << "a collection without described fonts has nothing to wait for";
  EXPECT_EQ(QuorFontData_start(data_), QUOR_STATUS_NO_FONT_DATA);
  EXPECT_FALSE(data_->running);
}

}  // namespace
