#include "vesk/paint/nvx_content_layout.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "runtime/graphics/text/nvx_core_text.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_text_bitmap.h"
#include "vesk/paint/testing/nvx_content_test_page.h"

namespace {

using namespace paint_test;

class ContentLayoutTest : public PaintTest {};

TEST_F(ContentLayoutTest, TextAndBoxesAreDrawnWhereTheLayoutPutsThem) {
  LoadNodes({Box(100, 100, 40, 20, 0xFF00FF00), Text(20, 30, 30, 16, "a b"), Text(20, 60, 20, 20, "x", 0xFF0000FF, 2)});
  ASSERT_TRUE(Paint());
  // "a b": cells of 8 x 14 at x + 1 of each 10-pixel slot, one line below the top.
  EXPECT_TRUE(All(21, 31, 8, 14, kBlack));
  EXPECT_TRUE(All(29, 30, 12, 16, kWhite));  // the space and the gaps around it
  EXPECT_TRUE(All(41, 31, 8, 14, kBlack));
  EXPECT_EQ(At(21, 30), kWhite);
  EXPECT_EQ(At(21, 45), kWhite);
  // The large font's cell is 18 high, in the text's own colour.
  EXPECT_TRUE(All(21, 61, 8, 18, 0xFF0000FF));
  EXPECT_TRUE(All(100, 100, 40, 20, 0xFF00FF00));
  EXPECT_EQ(At(99, 100), kWhite);
  EXPECT_EQ(At(140, 119), kWhite);
  // Everything else of the clip was cleared.
  EXPECT_TRUE(All(200, 0, 120, kHeight, kWhite));
}

TEST_F(ContentLayoutTest, LinesOfATextAreSpreadOverItsHeight) {
  // Two lines in 40 pixels: the second at y + 20; a carriage return before the line feed
  // is not drawn, and a third line past the height's room is dropped.
  LoadNodes({Text(0, 0, 50, 40, "ab\r\ncd\nef")});
  ASSERT_TRUE(Paint());
  EXPECT_TRUE(All(1, 1, 18, 14, kWhite) == false);
  EXPECT_TRUE(All(1, 1, 8, 14, kBlack));
  EXPECT_TRUE(All(21, 1, 8, 14, kWhite));  // no cell for the carriage return
  EXPECT_TRUE(All(1, 21, 8, 14, kBlack));
  EXPECT_TRUE(All(0, 36, 60, 30, kWhite));  // "ef" is not drawn
}

TEST_F(ContentLayoutTest, RightToLeftTextsOfSeveralLinesAreRightAligned) {
  ops_.supportsHebrew = [] { return true; };
  // Hebrew alef bet, then gimel on a second line; a one-line Hebrew text stays at its x.
  LoadNodes({Text(0, 0, 50, 32, "\xD7\x90\xD7\x91\n\xD7\x92"), Text(0, 100, 50, 16, "\xD7\x90")});
  ASSERT_TRUE(Paint());
  EXPECT_TRUE(All(31, 1, 8, 14, kBlack));
  EXPECT_TRUE(All(41, 1, 8, 14, kBlack));
  EXPECT_TRUE(All(0, 0, 30, 16, kWhite));
  EXPECT_TRUE(All(41, 17, 8, 14, kBlack));
  EXPECT_TRUE(All(0, 16, 40, 16, kWhite));
  EXPECT_TRUE(All(1, 101, 8, 14, kBlack));
}

TEST_F(ContentLayoutTest, TallTextsDrawAllTheirLines) {
  std::string text;
  for (int i = 0; i < 70; i++) text += i == 69 ? "x" : "a\n";
  LoadNodes({Text(0, 0, 10, 70 * 16, text)});
  ASSERT_TRUE(Paint(0, -800));
  EXPECT_TRUE(All(1, 69 * 16 - 800 + 1, 8, 14, kBlack));  // the 70th line
  EXPECT_TRUE(All(1, 68 * 16 - 800 + 1, 8, 14, kBlack));
}

TEST_F(ContentLayoutTest, ClearingLockingAndEmptyPages) {
  LoadNodes({Box(0, 0, 10, 10, kBlack)});

  // Overlay paints leave the target as it is: only highlights would be drawn.
  parameters_.overlay = 1;
  EXPECT_TRUE(Paint());
  EXPECT_TRUE(All(0, 0, kWidth, kHeight, kPrefill));
  parameters_.overlay = 0;

  // A page whose content height is 0 is cleared and nothing else drawn.
  parameters_.contentHeight = 0;
  EXPECT_FALSE(Paint());
  EXPECT_TRUE(All(0, 0, kWidth, kHeight, kWhite));

  // A surface that cannot be locked draws nothing at all.
  Fill(kPrefill);
  VarkRenderSource_detach(source_);
  EXPECT_FALSE(Paint());
  EXPECT_TRUE(All(0, 0, kWidth, kHeight, kPrefill));
}

TEST_F(ContentLayoutTest, APageWithoutContentYetIsOnlyCleared) {
  // The header has not arrived: the surface's lock fails.
  Bytes all = Document({}, Join({HeaderNode(Header{}), B(0, 0, 10, 10)}));
  VarkDocument* d = nullptr;
  ASSERT_EQ(VarkDocument_create(&d, all.data(), 12, uint32_t(all.size())), NVX_OK);
  Keep(d);
  ASSERT_EQ(VarkPage_setDocument(page_, d, -1), NVX_OK);
  ASSERT_EQ(VarkPage_update(page_), NVX_OK);
  ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  uint32_t words[1] = {VARK_BLOCK_SHOWN};
  parameters_.areaWords = words;
  parameters_.areaCount = 1;
  parameters_.contentHeight = 100;
  EXPECT_FALSE(NvxContentLayout_paint(context_, source_, &parameters_, 0, 0, 320));
  EXPECT_TRUE(All(0, 0, kWidth, kHeight, kPrefill));
}

TEST_F(ContentLayoutTest, OnlyTheClipIsPainted) {
  LoadNodes({Box(0, 0, 200, 200, 0xFF00FF00)});
  context_->setClip(context_, 50, 60, 30, 40);
  ASSERT_TRUE(Paint());
  EXPECT_TRUE(All(50, 60, 30, 40, 0xFF00FF00));
  EXPECT_EQ(Count(0, 0, kWidth, kHeight, 0xFF00FF00), 30 * 40);
  // The clip is the caller's again afterwards.
  EXPECT_EQ(context_->clipX, 50);
  EXPECT_EQ(context_->clipY, 60);
  EXPECT_EQ(context_->clipWidth, 30);
  EXPECT_EQ(context_->clipHeight, 40);
}

TEST_F(ContentLayoutTest, ThePageIsPaintedAtItsOriginAndCutToItsHeight) {
  LoadNodes({Box(0, 0, 20, 20, 0xFF00FF00), Box(0, 40, 20, 20, 0xFF0000FF)});
  ASSERT_EQ(parameters_.contentHeight, 60);
  ASSERT_TRUE(Paint(30, 50));
  EXPECT_TRUE(All(30, 50, 20, 20, 0xFF00FF00));
  EXPECT_TRUE(All(30, 90, 20, 20, 0xFF0000FF));
  EXPECT_EQ(Count(0, 0, kWidth, kHeight, 0xFF00FF00), 400);
  // Painting from 30 rows above the page's top shows its lower half at the top.
  Fill(kPrefill);
  ASSERT_TRUE(Paint(0, -40));
  EXPECT_TRUE(All(0, 0, 20, 20, 0xFF0000FF));
  EXPECT_EQ(Count(0, 0, kWidth, kHeight, 0xFF00FF00), 0);
}

TEST_F(ContentLayoutTest, BlocksOnlyPaintsLargeBoxesAndImagesAsRectangles) {
  LoadNodes({Raw(S(Writer().text(SolidImage(0xFF0000FF)).bytes())), Box(0, 0, 63, 63, 0xFF00FF00),
             Box(100, 0, 64, 63, 0xFF00FF00), Text(0, 100, 30, 16, "abc"),
             Image(0, 200, 100, 50, FirstDataOffset(), {{'z', Size(100, 50)}})});
  parameters_.blocksOnly = 1;
  ASSERT_TRUE(Paint());
  EXPECT_TRUE(All(0, 0, 63, 63, kWhite));         // 3969 square pixels: left out
  EXPECT_TRUE(All(100, 0, 64, 63, 0xFF00FF00));   // 4032: drawn
  EXPECT_TRUE(All(0, 100, 40, 16, kWhite));       // no text
  EXPECT_TRUE(All(0, 200, 100, 50, 0xFF808080));  // the image as its colour
  parameters_.blocksOnly = 0;
  Fill(kPrefill);
  ASSERT_TRUE(Paint());
  EXPECT_TRUE(All(0, 0, 63, 63, 0xFF00FF00));
  EXPECT_TRUE(All(0, 200, 100, 50, 0xFF0000FF));  // the decoded picture, stretched
  EXPECT_TRUE(All(1, 101, 8, 14, kBlack));
}

}  // namespace

namespace {

// The runtime's own text functions and fonts: the text lands in the record's rectangle.
class RealTextTest : public PaintTest {
 protected:
  void SetUp() override {
    PaintTest::SetUp();
    NvxGraphicsPlatform_setDefaults(&ops_);
    NvxCoreText_installOps(&ops_);
    ASSERT_EQ(NvxFont_createById(&font_, 18), NVX_OK);  // Helvetica 12
  }
  void TearDown() override {
    PaintTest::TearDown();
    NvxFontObject_release(font_);
  }
  static void* GetFont(void* provider, int32_t) { return static_cast<RealTextTest*>(provider)->font_; }
  static void Release(void*) {}
  void Load(const std::vector<Node>& nodes) {
    LoadNodes(nodes);
    static const VarkFontProviderClass c{GetFont, nullptr, nullptr, Release};
    VarkPage_setFontProvider(page_, this, &c);
    ASSERT_EQ(VarkRenderSource_attach(source_, view_), NVX_OK);
  }
  // The bounding box of dark pixels.
  VarkRect Ink() {
    int32_t left = kWidth, top = kHeight, right = -1, bottom = -1;
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++)
        if ((At(x, y) & 0xFF) < 0x80) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    return VarkRect{left, top, right - left + 1, bottom - top + 1};
  }
  NvxFont* font_ = nullptr;
};

TEST_F(RealTextTest, GlyphsAreDrawnInsideTheTextsRectangleAndScaleWithThePage) {
  int32_t width = NvxCoreText_stringWidth(nullptr, font_, "Hello", 5, 0);
  int32_t lineHeight = 0;
  NvxCoreText_fontMetrics(nullptr, font_, nullptr, nullptr, nullptr, &lineHeight);
  ASSERT_GT(width, 10);
  Load({Text(20, 30, width, lineHeight, "Hello")});
  ASSERT_TRUE(Paint());
  VarkRect ink = Ink();
  ASSERT_GT(ink.width, 0);
  EXPECT_GE(ink.x, 20);
  EXPECT_LE(ink.x + ink.width, 20 + width + 1);
  EXPECT_GE(ink.y, 30);
  EXPECT_LE(ink.y + ink.height, 30 + lineHeight + 1);
  EXPECT_GT(ink.width, width / 2);

  Fill(kPrefill);
  ASSERT_TRUE(Paint(0, 0, 640));
  VarkRect scaled = Ink();
  EXPECT_NEAR(scaled.x, 2 * ink.x, 3);
  EXPECT_NEAR(scaled.y, 2 * ink.y, 3);
  EXPECT_NEAR(scaled.width, 2 * ink.width, 4);
}

}  // namespace
