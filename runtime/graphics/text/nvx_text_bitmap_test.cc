#include "runtime/graphics/text/nvx_text_bitmap.h"

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_font.h"

namespace {

struct Rendered {
  int32_t x = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height, copied out of the thread's bitmap
  int32_t bytesPerRow = 0;

  uint8_t at(int32_t col, int32_t row) const { return pixels[size_t(row) * size_t(width) + size_t(col)]; }
  // First and last columns and rows with ink; -1 when there is none.
  void inkBounds(int32_t* left, int32_t* right, int32_t* top, int32_t* bottom) const {
    *left = *top = INT32_MAX;
    *right = *bottom = -1;
    for (int32_t row = 0; row < height; row++)
      for (int32_t col = 0; col < width; col++)
        if (at(col, row)) {
          *left = std::min(*left, col);
          *right = std::max(*right, col);
          *top = std::min(*top, row);
          *bottom = std::max(*bottom, row);
        }
    if (*right < 0) *left = *top = -1;
  }
};

class NvxTextBitmapTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(NvxFont_createById(&font_, 18), NVX_OK); }  // Helvetica 12
  void TearDown() override { NvxFontObject_release(font_); }

  bool Render(const char* text, int32_t x, int32_t clipLeft, int32_t clipRight, Rendered* r, int32_t denominator = 1,
              int32_t numerator = 1) {
    NvxTextBitmap b{};
    if (!NvxCoreText_renderText(font_, text, -1, x, clipLeft, clipRight, denominator, numerator,
                                sdk::kCTWritingDirectionNatural, &b))
      return false;
    r->x = b.x;
    r->width = b.width;
    r->height = b.height;
    r->bytesPerRow = b.bytesPerRow;
    r->pixels.clear();
    for (int32_t row = 0; row < b.height; row++)
      r->pixels.insert(r->pixels.end(), b.pixels + size_t(row) * size_t(b.bytesPerRow),
                       b.pixels + size_t(row) * size_t(b.bytesPerRow) + size_t(b.width));
    return true;
  }
  int32_t Width(const char* text) { return NvxCoreText_stringWidth(nullptr, font_, text, -1, 0); }
  int32_t LineHeight() {
    float ascent, descent, height;
    font_->ctFont->metricsDescentHeight(&ascent, &descent, &height);
    return int32_t(std::ceil(height));
  }

  NvxFont* font_ = nullptr;
};

TEST_F(NvxTextBitmapTest, InkStaysWithinTheMeasuredWidth) {
  Rendered r;
  ASSERT_TRUE(Render("Hello", 10, 0, 1000, &r));
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.width, Width("Hello"));
  EXPECT_EQ(r.height, LineHeight());
  int32_t left, right, top, bottom;
  r.inkBounds(&left, &right, &top, &bottom);
  ASSERT_GE(right, 0) << "nothing drawn";
  EXPECT_LE(left, 2);
  EXPECT_GE(right, r.width - 4);
  EXPECT_GT(bottom - top, r.height / 3);
}

TEST_F(NvxTextBitmapTest, CutTextMatchesTheUncutTextShifted) {
  Rendered whole, cut;
  ASSERT_TRUE(Render("Hello", 0, 0, 1000, &whole));
  struct Row {
    int32_t x, clipLeft, shift;
  } rows[] = {{-4, -100, 4}, {0, 5, 5}, {-2, 3, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "x " << row.x << " clip " << row.clipLeft);
    ASSERT_TRUE(Render("Hello", row.x, row.clipLeft, 1000, &cut));
    EXPECT_EQ(cut.x, row.x + row.shift);
    ASSERT_EQ(cut.width, whole.width - row.shift);
    ASSERT_EQ(cut.height, whole.height);
    int32_t differing = 0;
    for (int32_t y = 0; y < cut.height; y++)
      for (int32_t x = 0; x < cut.width; x++) differing += cut.at(x, y) != whole.at(x + row.shift, y);
    EXPECT_EQ(differing, 0);
  }
  ASSERT_TRUE(Render("Hello", 0, 0, 10, &cut));  // the clip's right edge shortens it
  EXPECT_EQ(cut.width, 10);
  EXPECT_FALSE(Render("Hello", 50, 0, 50, &cut));    // at the clip's right edge
  EXPECT_FALSE(Render("Hello", 0, 200, 300, &cut));  // wholly left of the clip
  EXPECT_FALSE(Render("", 0, 0, 100, &cut));
  NvxTextBitmap b;
  EXPECT_FALSE(NvxCoreText_renderText(nullptr, "a", 1, 0, 0, 100, 1, 1, sdk::kCTWritingDirectionNatural, &b));
}

TEST_F(NvxTextBitmapTest, ScaledTextIsRenderedLarger) {
  Rendered one, two;
  ASSERT_TRUE(Render("Hxg", 0, 0, 1000, &one));
  ASSERT_TRUE(Render("Hxg", 0, 0, 1000, &two, 1, 2));
  EXPECT_EQ(two.height, int32_t(std::ceil(2.0 * LineHeight())));
  EXPECT_EQ(two.width, 2 * Width("Hxg"));
  int32_t l1, r1, t1, b1, l2, r2, t2, b2;
  one.inkBounds(&l1, &r1, &t1, &b1);
  two.inkBounds(&l2, &r2, &t2, &b2);
  EXPECT_NEAR(b2 - t2, 2 * (b1 - t1), 3);
  EXPECT_NEAR(r2 - l2, 2 * (r1 - l1), 4);
}

TEST_F(NvxTextBitmapTest, TheBitmapIsReusedAndClearedEachTime) {
  NvxTextBitmap big{}, small{};
  ASSERT_TRUE(
      NvxCoreText_renderText(font_, "WWWWWWWWWWWWWWWW", -1, 0, 0, 1000, 1, 1, sdk::kCTWritingDirectionNatural, &big));
  int32_t bigRow = big.bytesPerRow, bigHeight = big.height;
  ASSERT_TRUE(NvxCoreText_renderText(font_, "i", -1, 0, 0, 1000, 1, 1, sdk::kCTWritingDirectionNatural, &small));
  EXPECT_EQ(small.pixels, big.pixels);
  EXPECT_EQ(small.bytesPerRow, bigRow);
  int32_t leftover = 0;
  for (int32_t y = 0; y < bigHeight; y++)
    for (int32_t x = small.width; x < bigRow; x++) leftover += small.pixels[size_t(y) * size_t(bigRow) + size_t(x)];
  EXPECT_EQ(leftover, 0);

  // Another thread has a bitmap of its own.
  const uint8_t* other = nullptr;
  std::thread worker([&] {
    NvxTextBitmap b{};
    if (NvxCoreText_renderText(font_, "i", -1, 0, 0, 1000, 1, 1, sdk::kCTWritingDirectionNatural, &b)) other = b.pixels;
  });
  worker.join();
  EXPECT_NE(other, nullptr);
  EXPECT_NE(other, small.pixels);
}

TEST_F(NvxTextBitmapTest, TextFromFallbackFontsIsDrawnInItsRuns) {
  Rendered r;
  const char* text = "ab\xE4\xB8\x80\xD0\x96";  // a b U+4E00 U+0416
  ASSERT_TRUE(Render(text, 0, 0, 1000, &r));
  int32_t latin = Width("ab");
  ASSERT_GT(r.width, latin + 4);
  int32_t ink = 0;
  for (int32_t y = 0; y < r.height; y++)
    for (int32_t x = latin + 1; x < r.width; x++) ink += r.at(x, y) > 128;
  EXPECT_GT(ink, 10);
}

TEST(NvxTextOverrideTest, DirectedTextsAndParagraphDirection) {
  struct Row {
    const char* text;
    bool rtl;
    const char* expected;
  } rows[] = {
      {"abc", false,
       "\xE2\x80\xAD"
       "abc\xE2\x80\xAC"},
      {"abc", true,
       "\xE2\x80\xAE"
       "abc\xE2\x80\xAC"},
      {"abc  ", true,
       "\xE2\x80\xAD  \xE2\x80\xAE"
       "abc\xE2\x80\xAC\xE2\x80\xAC"},
      {"ab\t \xE2\x80\x8F", true,
       "\xE2\x80\xAD \t\xE2\x80\xAE"
       "ab\xE2\x80\xAC\xE2\x80\xAC"},
      {"ab\xE2\x80\x8F", true,
       "\xE2\x80\xAE"
       "ab\xE2\x80\x8F\xE2\x80\xAC"},                // marks alone stay
      {"   ", true, "\xE2\x80\xAE   \xE2\x80\xAC"},  // the whole text is blank
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    char buffer[128];
    char* out = nullptr;
    int32_t length = 0;
    bool allocated = true;
    ASSERT_EQ(NvxCoreText_overrideText(row.text, -1, row.rtl, buffer, 128, &out, &length, &allocated), NVX_OK);
    EXPECT_FALSE(allocated);
    EXPECT_EQ(std::string(out, size_t(length)), row.expected);
  }
  std::string longText(200, 'x');
  char buffer[128];
  char* out = nullptr;
  int32_t length = 0;
  bool allocated = false;
  ASSERT_EQ(NvxCoreText_overrideText(longText.c_str(), -1, false, buffer, 128, &out, &length, &allocated), NVX_OK);
  EXPECT_TRUE(allocated);
  EXPECT_EQ(length, 206);
  EXPECT_EQ(std::string(out + 3, 200), longText);
  NvxMemory_free(out);

  EXPECT_EQ(NvxCoreText_paragraphDirection("\xE2\x80\xAE"
                                           "abc",
                                           -1),
            sdk::kCTWritingDirectionRightToLeft);
  EXPECT_EQ(NvxCoreText_paragraphDirection("\xE2\x80\xAD", -1), sdk::kCTWritingDirectionLeftToRight);
  EXPECT_EQ(NvxCoreText_paragraphDirection("\xE2\x80", -1), sdk::kCTWritingDirectionNatural);
  EXPECT_EQ(NvxCoreText_paragraphDirection("abc", -1), sdk::kCTWritingDirectionNatural);
}

}  // namespace
