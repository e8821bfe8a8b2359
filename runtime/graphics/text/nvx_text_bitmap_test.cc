/*
 * Checks rendered coverage, override texts and the drawing slots mostly against one another:
 * widths against the measuring functions, cut text against uncut text, drawn pixels against
 * coverage. The first fixture owns a font and copies each rendering out of the thread's bitmap,
 * because the next rendering on that thread reuses the memory. The second adds a platform table, a
 * small image and a context drawing into it, and reads results straight from the image's pixels.
 * Ink positions are compared with a few pixels of tolerance, since glyphs need not fill their
 * advance widths.
 */
#include "runtime/graphics/text/nvx_text_bitmap.h"

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_text_layout.h"

namespace {

// Rows are packed at `width` bytes here, so `bytesPerRow` merely records the stride of the source
// bitmap and must not be used to index `pixels`.
struct Rendered {
  int32_t x = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height, copied out of the thread's bitmap
  int32_t bytesPerRow = 0;

  // Unchecked, so callers stay inside width and height. With a width of 10, column 3 of row 2 is
  // byte 23.
  uint8_t at(int32_t col, int32_t row) const { return pixels[size_t(row) * size_t(width) + size_t(col)]; }
  // First and last columns and rows with ink; -1 when there is none.
  void inkBounds(int32_t* left, int32_t* right, int32_t* top, int32_t* bottom) const {
    *left = *top = INT32_MAX;
    *right = *bottom = -1;
    // Any non-zero coverage counts as ink, even the faintest edge pixel.
    for (int32_t row = 0; row < height; row++)
      for (int32_t col = 0; col < width; col++)
        if (at(col, row)) {
          *left = std::min(*left, col);
          *right = std::max(*right, col);
          *top = std::min(*top, row);
          *bottom = std::max(*bottom, row);
        }
    // `right` is still -1 when no pixel had ink; the two minimums must then be brought back from
    // INT32_MAX.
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
    // Copied row by row because the stride can exceed the width: a bitmap first made for a longer
    // text keeps its wider rows.
    for (int32_t row = 0; row < b.height; row++)
      r->pixels.insert(r->pixels.end(), b.pixels + size_t(row) * size_t(b.bytesPerRow),
                       b.pixels + size_t(row) * size_t(b.bytesPerRow) + size_t(b.width));
    return true;
  }
  int32_t Width(const char* text) { return NvxCoreText_stringWidth(nullptr, font_, text, -1, 0); }
  // Rounds a fractional line height up, so 13.2 gives 14, to compare with the whole rows of a
  // bitmap.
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
  // The first letter may start up to 2 columns in, and the last may end up to 3 columns before the
  // final one.
  EXPECT_LE(left, 2);
  EXPECT_GE(right, r.width - 4);
  EXPECT_GT(bottom - top, r.height / 3);
}

TEST_F(NvxTextBitmapTest, CutTextMatchesTheUncutTextShifted) {
  Rendered whole, cut;
  ASSERT_TRUE(Render("Hello", 0, 0, 1000, &whole));
  // `shift` is the number of columns lost on the left, max(clipLeft, 0) - x. For x -2 and clip 3
  // that is 5; for x -4 a clip of -100 has no effect and the cut at 0 gives 4.
  struct Row {
    int32_t x, clipLeft, shift;
  } rows[] = {{-4, -100, 4}, {0, 5, 5}, {-2, 3, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "x " << row.x << " clip " << row.clipLeft);
    ASSERT_TRUE(Render("Hello", row.x, row.clipLeft, 1000, &cut));
    EXPECT_EQ(cut.x, row.x + row.shift);
    ASSERT_EQ(cut.width, whole.width - row.shift);
    ASSERT_EQ(cut.height, whole.height);
    // Mismatches are counted and checked once, so a wrong shift reports one number instead of a
    // failure per pixel.
    int32_t differing = 0;
    for (int32_t y = 0; y < cut.height; y++)
      for (int32_t x = 0; x < cut.width; x++) differing += cut.at(x, y) != whole.at(x + row.shift, y);
    EXPECT_EQ(differing, 0);
  }
  ASSERT_TRUE(Render("Hello", 0, 0, 10, &cut));  // the clip's right edge shortens it
  EXPECT_EQ(cut.width, 10);
  // The right edge is exclusive: columns [0, 50) leave nothing for a text that starts at 50.
  EXPECT_FALSE(Render("Hello", 50, 0, 50, &cut));    // at the clip's right edge
  EXPECT_FALSE(Render("Hello", 0, 200, 300, &cut));  // wholly left of the clip
  EXPECT_FALSE(Render("", 0, 0, 100, &cut));
  NvxTextBitmap b;
  EXPECT_FALSE(NvxCoreText_renderText(nullptr, "a", 1, 0, 0, 100, 1, 1, sdk::kCTWritingDirectionNatural, &b));
}

TEST_F(NvxTextBitmapTest, ScaledTextIsRenderedLarger) {
  Rendered one, two;
  ASSERT_TRUE(Render("Hxg", 0, 0, 1000, &one));
  // The denominator comes before the numerator, so 1, 2 means twice the size.
  ASSERT_TRUE(Render("Hxg", 0, 0, 1000, &two, 1, 2));
  EXPECT_EQ(two.height, int32_t(std::ceil(2.0 * LineHeight())));
  EXPECT_EQ(two.width, 2 * Width("Hxg"));
  int32_t l1, r1, t1, b1, l2, r2, t2, b2;
  one.inkBounds(&l1, &r1, &t1, &b1);
  two.inkBounds(&l2, &r2, &t2, &b2);
  EXPECT_NEAR(b2 - t2, 2 * (b1 - t1), 3);
  EXPECT_NEAR(r2 - l2, 2 * (r1 - l1), 4);
}

// The wide text has to come first: the narrow one then fits into the existing buffer, and what it
// leaves behind can be seen.
TEST_F(NvxTextBitmapTest, TheBitmapIsReusedAndClearedEachTime) {
  NvxTextBitmap big{}, small{};
  ASSERT_TRUE(
      NvxCoreText_renderText(font_, "WWWWWWWWWWWWWWWW", -1, 0, 0, 1000, 1, 1, sdk::kCTWritingDirectionNatural, &big));
  int32_t bigRow = big.bytesPerRow, bigHeight = big.height;
  ASSERT_TRUE(NvxCoreText_renderText(font_, "i", -1, 0, 0, 1000, 1, 1, sdk::kCTWritingDirectionNatural, &small));
  EXPECT_EQ(small.pixels, big.pixels);
  EXPECT_EQ(small.bytesPerRow, bigRow);
  // The columns right of the narrow text held ink of the wide one. Reading them over the wide
  // text's full stride and height shows that more than the new text's own area was cleared.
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
  // Joining makes `other` readable here. That thread's bitmap is gone by now, so the pointer may
  // be compared but not dereferenced.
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
  // Starts one column past the Latin part and counts strong coverage only, so that a soft edge of
  // the b is not taken for a fallback glyph.
  for (int32_t y = 0; y < r.height; y++)
    for (int32_t x = latin + 1; x < r.width; x++) ink += r.at(x, y) > 128;
  EXPECT_GT(ink, 10);
}

TEST(NvxTextOverrideTest, DirectedTextsAndParagraphDirection) {
  // The literals are split after an escape because a hex escape swallows following hex digits, and
  // a, b and c are such digits. In the fourth row the trailing run is tab, space, mark: its blanks
  // come out reversed as space, tab, and the mark is dropped.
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
    // Starts out as the opposite of the expected answer, here and for the long text below, so the
    // check fails if the function leaves it unset.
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
  // 200 bytes of text plus 3 for each of the two direction characters, which is more than the 128
  // of the buffer.
  EXPECT_EQ(length, 206);
  EXPECT_EQ(std::string(out + 3, 200), longText);
  NvxMemory_free(out);

  EXPECT_EQ(NvxCoreText_paragraphDirection("\xE2\x80\xAE"
                                           "abc",
                                           -1),
            sdk::kCTWritingDirectionRightToLeft);
  EXPECT_EQ(NvxCoreText_paragraphDirection("\xE2\x80\xAD", -1), sdk::kCTWritingDirectionLeftToRight);
  // Two bytes of a three-byte override are not an override.
  EXPECT_EQ(NvxCoreText_paragraphDirection("\xE2\x80", -1), sdk::kCTWritingDirectionNatural);
  EXPECT_EQ(NvxCoreText_paragraphDirection("abc", -1), sdk::kCTWritingDirectionNatural);
}

// Text drawn through the platform table into a white bitmap in black.
class NvxTextDrawingTest : public NvxTextBitmapTest {
 protected:
  void SetUp() override {
    NvxTextBitmapTest::SetUp();
    // The defaults go in first; installing afterwards replaces the text slots among them.
    NvxGraphicsPlatform_setDefaults(&ops_);
    NvxCoreText_installOps(&ops_);
    target_ = NvxImage_create(kWidth, kHeight, kWidth * 4, NVX_PIXEL_BGRA);
    ASSERT_NE(target_, nullptr);
    Clear();
    context_ = NvxBitmapContext_createForImage(&ops_, target_);
    ASSERT_NE(context_, nullptr);
    context_->setColor(context_, 0xFF000000);
  }
  // Undoes SetUp in reverse, so the context is released before the image it draws into and the
  // font goes last.
  void TearDown() override {
    context_->release(context_);
    NvxImage_release(target_);
    NvxTextBitmapTest::TearDown();
  }
  // Writes to the pixels directly, so the context's clip and colour have no influence on it.
  void Clear() {
    auto* b = reinterpret_cast<NvxBitmap*>(target_);
    NvxBlit_fillSolid(b->pixels, b->stride, b->format, kWidth, kHeight, 0xFFFFFFFF);
  }
  uint32_t Pixel(int32_t x, int32_t y) {
    auto* b = reinterpret_cast<NvxBitmap*>(target_);
    uint32_t word;
    // The low byte is enough for the checks below: black ink on white paper gives the same value
    // in each colour channel.
    std::memcpy(&word, b->pixels + y * b->stride + x * 4, 4);
    return word;
  }
  // Columns with ink: first and last, -1 when none.
  void InkColumns(int32_t* first, int32_t* last) {
    *first = -1;
    *last = -1;
    // Going column by column makes the first hit the leftmost one. Pixels must be darker than half
    // to count, which ignores soft edges.
    for (int32_t x = 0; x < kWidth; x++)
      for (int32_t y = 0; y < kHeight; y++)
        if ((Pixel(x, y) & 0xFF) < 0x80) {
          if (*first < 0) *first = x;
          *last = x;
        }
  }

  static constexpr int32_t kWidth = 120, kHeight = 40;
  NvxPlatformOps ops_;
  NvxImage* target_ = nullptr;
  NvxGraphicsContext* context_ = nullptr;
};

TEST_F(NvxTextDrawingTest, DrawnTextIsItsCoverageInTheContextColour) {
  Rendered r;
  ASSERT_TRUE(Render("Hello", 10, 0, kWidth, &r));
  context_->drawText(context_, "Hello", 5, 0, 10, 3, font_, 0xFFFFFFFF);
  int32_t off = 0;
  for (int32_t y = 0; y < kHeight; y++) {
    for (int32_t x = 0; x < kWidth; x++) {
      bool inside = x >= r.x && x < r.x + r.width && y >= 3 && y < 3 + r.height;
      int coverage = inside ? r.at(x - r.x, y - 3) : 0;
      // Coverage 200 leaves 55 of the white. The white tint does not change black, and a
      // difference of up to 3 is accepted for rounding in the blend.
      int expected = 255 - coverage;  // black over white
      off += std::abs(int(Pixel(x, y) & 0xFF) - expected) > 3;
    }
  }
  EXPECT_EQ(off, 0);
  EXPECT_EQ(context_->colour, 0xFF000000u);  // the tint is undone
}

TEST_F(NvxTextDrawingTest, TheClipCutsTheTextAndScaledTextIsLarger) {
  context_->setClip(context_, 0, 0, 30, kHeight);
  NvxCoreText_drawText(context_, "Hello world", -1, 0, 10, 0, font_, 0);
  int32_t first, last;
  InkColumns(&first, &last);
  EXPECT_GE(first, 10);
  EXPECT_LT(last, 30);
  // Ink close to the clip's edge shows that the text was cut there and not left out as a whole.
  EXPECT_GT(last, 20);

  // The clip must be widened again, or the scaled text would end at column 30 as well.
  context_->setClip(context_, 0, 0, kWidth, kHeight);
  Clear();
  NvxCoreText_drawTextScaled(context_, "Hi", -1, 0, 0, 0, 1, 2, font_, 0);
  InkColumns(&first, &last);
  EXPECT_GE(last - first + 1, 2 * Width("Hi") - 6);
  Clear();
  // Neither call may leave ink, so one look at the columns covers both the missing text and the
  // missing font.
  NvxCoreText_drawText(context_, nullptr, 3, 0, 0, 0, font_, 0);
  NvxCoreText_drawText(context_, "Hi", -1, 0, 0, 0, nullptr, 0);
  InkColumns(&first, &last);
  EXPECT_EQ(first, -1);
}

TEST_F(NvxTextDrawingTest, RightToLeftTextPutsItsTrailingSpacesFirst) {
  NvxCoreText_drawTextDirected(context_, "abc", -1, 0, 0, 10, 0, font_, 0);
  int32_t ltrFirst, ltrLast;
  InkColumns(&ltrFirst, &ltrLast);
  Clear();
  NvxCoreText_drawTextDirected(context_, "abc  ", -1, 2, 0, 10, 0, font_, 0);
  int32_t rtlFirst, rtlLast;
  InkColumns(&rtlFirst, &rtlLast);
  int32_t spaces = Width("  ");
  // Spaces without width would let the next check pass without showing anything.
  ASSERT_GT(spaces, 0);
  // Both texts start at x 10, so the letters of the second must move right by the width of the two
  // spaces that now precede them.
  EXPECT_GE(rtlFirst, ltrFirst + spaces - 1);
  EXPECT_NEAR(rtlLast - rtlFirst, ltrLast - ltrFirst, 2);
}

TEST_F(NvxTextDrawingTest, InstalledOpsMeasureAndFitThroughTheContext) {
  EXPECT_EQ(ops_.stringWidth(context_, font_, "Hello", 5, 0), Width("Hello"));
  int32_t ascent = 0, lineHeight = 0;
  ops_.fontMetrics(context_, font_, &ascent, nullptr, nullptr, &lineHeight);
  EXPECT_GT(ascent, 0);
  EXPECT_GE(lineHeight, ascent);
  int32_t width = 0;
  int32_t all = Width("Hello world");
  EXPECT_EQ(NvxText_fitWidth(context_, font_, "Hello world", 11, all, &width), 11);
  EXPECT_EQ(width, all);
  // One pixel more than "Hello" needs is too little for the space after it, so the answer stays at
  // 5 bytes.
  int32_t bytes = NvxText_fitWidth(context_, font_, "Hello world", 11, Width("Hello") + 1, &width);
  EXPECT_EQ(bytes, 5);
  EXPECT_EQ(width, Width("Hello"));
}

}  // namespace
