/*
 * Checks the scaling context over a real 100 x 100 bitmap context, mostly by reading single pixels
 * just inside and just outside a mapped edge. The fixture paints the bitmap white and builds the
 * inner context. Each test lays its own NvxScalingContext over it on the stack, works through the
 * function pointers in its base and releases it before TearDown finishes the inner context. Text
 * is not rendered: a stub in the inner context's scaled text slot keeps the arguments it receives.
 */
#include "vesk/paint/nvx_scaling_context.h"

#include <gtest/gtest.h>

#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"

namespace {

// Records what reaches the inner context.
struct Inner {
  // Has to stay the first member: innerOf casts the address of bitmap.base straight to Inner,
  // which holds only while both start at the same address.
  NvxBitmapContext bitmap;
  NvxImage* image = nullptr;
  NvxPlatformOps ops;
  struct Call {
    int32_t x, y, width, height;
    uint32_t colour;
    int32_t denominator, numerator;
  };
  std::vector<Call> fills, texts;
};

Inner* innerOf(NvxGraphicsContext* c) { return reinterpret_cast<Inner*>(c); }

void RecordText(NvxGraphicsContext* c, const char*, int32_t, int32_t, int32_t x, int32_t y, int32_t denominator,
                int32_t numerator, NvxFont*, uint32_t colour) {
  // The zeros fill width and height, which a text call does not carry. The font is ignored, so a
  // test may pass null for it.
  innerOf(c)->texts.push_back({x, y, 0, 0, colour, denominator, numerator});
}

class ScalingContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NvxGraphicsPlatform_setDefaults(&inner_.ops);
    inner_.image = NvxImage_create(100, 100, 400, NVX_PIXEL_BGRA);
    ASSERT_NE(inner_.image, nullptr);
    NvxBitmapContext_init(&inner_.ops, &inner_.bitmap, inner_.image, NVX_PIXEL_BGRA);
    // Goes in after the init, so that nothing the init writes to the context can replace it.
    inner_.bitmap.base.drawTextScaled = RecordText;
    for (int i = 0; i < 100 * 100; i++) Pixel(i % 100, i / 100) = 0xFFFFFFFF;
  }
  void TearDown() override {
    NvxBitmapContext_finish(&inner_.bitmap);
    NvxImage_release(inner_.image);
  }
  NvxGraphicsContext* inner() { return &inner_.bitmap.base; }
  uint32_t& Pixel(int x, int y) {
    // The stride of 400 bytes is 100 pixels of 4 bytes, so rows follow each other without a gap.
    return reinterpret_cast<uint32_t*>(reinterpret_cast<NvxBitmap*>(inner_.image)->pixels)[y * 100 + x];
  }

  Inner inner_;
};

TEST_F(ScalingContextTest, ItsClipCoversTheInnerClipOnceMapped) {
  struct Case {
    int32_t ox, oy, n, d;
    int32_t clipX, clipY, clipW, clipH;
  };
  const Case cases[] = {
      {0, 0, 1, 2, 10, 10, 30, 30},  // reducing
      {0, 0, 3, 1, 10, 11, 31, 29},  // enlarging
      {7, -5, 2, 3, 13, 0, 50, 45},  // with offsets
      {0, 0, 320, 480, 0, 0, 100, 100},
  };
  for (const Case& k : cases) {
    // Set before the init, because the scaling context derives its own clip from the inner clip of
    // that moment.
    inner()->setClip(inner(), k.clipX, k.clipY, k.clipW, k.clipH);
    NvxScalingContext s;
    NvxScalingContext_init(&s, inner(), k.ox, k.oy, k.n, k.d);
    EXPECT_EQ(inner()->refCount, 2);
    int32_t left = NvxScalingContext_mapX(&s, s.base.clipX);
    int32_t top = NvxScalingContext_mapY(&s, s.base.clipY);
    // Edges are mapped, not sizes. At 3/1 the inner right edge is 10 + 31 = 41, so the own edge
    // must be at least 14: 13 maps to 39, 14 to 42.
    int32_t right = NvxScalingContext_mapX(&s, s.base.clipX + s.base.clipWidth);
    int32_t bottom = NvxScalingContext_mapY(&s, s.base.clipY + s.base.clipHeight);
    EXPECT_LE(left, k.clipX) << k.n << "/" << k.d;
    EXPECT_LE(top, k.clipY) << k.n << "/" << k.d;
    EXPECT_GE(right, k.clipX + k.clipW) << k.n << "/" << k.d;
    EXPECT_GE(bottom, k.clipY + k.clipH) << k.n << "/" << k.d;
    // Not more than one own pixel too much on either side.
    EXPECT_LT(NvxScalingContext_mapX(&s, s.base.clipX + 1), k.clipX + 1 + k.n / k.d) << k.n << "/" << k.d;
    s.base.release(&s.base);
    EXPECT_EQ(inner()->refCount, 1);
  }
}

TEST_F(ScalingContextTest, FillsAreMappedAndHairlinesFade) {
  NvxScalingContext s;
  NvxScalingContext_init(&s, inner(), 10, 20, 1, 2);
  EXPECT_EQ(s.scalingMode, 4);
  // 20 x 2 own pixels map to 10 x 1: drawn one pixel high at half alpha.
  s.base.fillRect(&s.base, 0, 0, 20, 2, 0xFF000000);
  for (int x : {10, 19}) {                           // t = 127 over white
    EXPECT_NEAR(int(Pixel(x, 20) & 0xFF), 0x80, 3);  // the blender rounds
    EXPECT_EQ(Pixel(x, 20) >> 24, 0xFFu);
  }
  // Mapped edges are exclusive: the right one is 10 + 20 / 2 = 20, the bottom one 20 + 2 / 2 = 21.
  EXPECT_EQ(Pixel(20, 20), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(10, 21), 0xFFFFFFFFu);
  // 8 x 8 maps to 4 x 4 at full strength.
  s.base.fillRect(&s.base, 0, 20, 8, 8, 0xFF000000);
  EXPECT_EQ(Pixel(10, 30), 0xFF000000u);
  EXPECT_EQ(Pixel(13, 33), 0xFF000000u);
  EXPECT_EQ(Pixel(14, 33), 0xFFFFFFFFu);
  s.base.release(&s.base);
}

TEST_F(ScalingContextTest, ClipsNarrowAndRestoreThroughTheMapping) {
  NvxScalingContext s;
  NvxScalingContext_init(&s, inner(), 0, 0, 2, 1);
  EXPECT_EQ(s.scalingMode, 5);
  EXPECT_EQ(s.base.width, 50);
  NvxGraphicsState saved;
  s.base.getState(&s.base, &saved);
  s.base.clipTo(&s.base, 5, 5, 10, 10);
  // Own 5 to 15 becomes inner 10 to 30 at 2/1.
  EXPECT_EQ(inner()->clipX, 10);
  EXPECT_EQ(inner()->clipY, 10);
  EXPECT_EQ(inner()->clipWidth, 20);
  EXPECT_EQ(inner()->clipHeight, 20);
  s.base.fillRect(&s.base, 0, 0, 50, 50, 0xFF0000FF);
  EXPECT_EQ(Pixel(9, 10), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(10, 10), 0xFF0000FFu);
  EXPECT_EQ(Pixel(29, 29), 0xFF0000FFu);
  EXPECT_EQ(Pixel(30, 29), 0xFFFFFFFFu);
  // A clip outside leaves nothing.
  s.base.clipTo(&s.base, 40, 40, 5, 5);
  EXPECT_EQ(s.base.clipWidth, 0);
  EXPECT_LE(inner()->clipWidth, 0);
  // The saved state predates both clips, so restoring it has to widen the inner clip to its full
  // 100 pixels again.
  s.base.setState(&s.base, &saved);
  EXPECT_EQ(inner()->clipWidth, 100);
  s.base.release(&s.base);
}

TEST_F(ScalingContextTest, ARestoredClipNeverGrowsPastTheInnerClip) {
  // At 3/1 the own clip rounds outward to 33 inner pixels; restoring it must not reach
  // past the inner clip.
  inner()->setClip(inner(), 0, 0, 31, 31);
  NvxScalingContext s;
  NvxScalingContext_init(&s, inner(), 0, 0, 3, 1);
  EXPECT_EQ(s.base.clipWidth, 11);
  NvxGraphicsState saved;
  s.base.getState(&s.base, &saved);
  s.base.setState(&s.base, &saved);
  s.base.fillRect(&s.base, 0, 0, 90, 90, 0xFF000000);
  // Pixel 30 is the last one in the inner clip; 31 lies within the 33 pixels of the own clip but
  // must stay white.
  EXPECT_EQ(Pixel(30, 30), 0xFF000000u);
  EXPECT_EQ(Pixel(31, 30), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(30, 31), 0xFFFFFFFFu);
  s.base.release(&s.base);
}

TEST_F(ScalingContextTest, TextIsPlacedByTheMappingAndScaledByTheRatio) {
  NvxScalingContext s;
  NvxScalingContext_init(&s, inner(), 4, 6, 3, 2);
  s.base.drawText(&s.base, "abc", 3, 0, 10, 20, nullptr, 0xFF112233);
  ASSERT_EQ(inner_.texts.size(), 1u);
  // 10 * 3 / 2 = 15 and 20 * 3 / 2 = 30, each added to its offset.
  EXPECT_EQ(inner_.texts[0].x, 4 + 15);
  EXPECT_EQ(inner_.texts[0].y, 6 + 30);
  EXPECT_EQ(inner_.texts[0].denominator, 2);
  EXPECT_EQ(inner_.texts[0].numerator, 3);
  EXPECT_EQ(inner_.texts[0].colour, 0xFF112233u);
  s.base.release(&s.base);
}

TEST_F(ScalingContextTest, ImagesAreDrawnIntoTheMappedRectangle) {
  NvxImage* image = NvxImage_create(4, 4, 16, NVX_PIXEL_BGRA);
  ASSERT_NE(image, nullptr);
  // One colour throughout, so the result does not depend on which source pixels the scaling picks.
  for (int i = 0; i < 16; i++) reinterpret_cast<uint32_t*>(reinterpret_cast<NvxBitmap*>(image)->pixels)[i] = 0xFF00FF00;
  NvxScalingContext s;
  NvxScalingContext_init(&s, inner(), 0, 0, 5, 2);
  s.base.drawImage(&s.base, image, 2, 2, 1);  // 4 x 4 at (2, 2): 10 x 10 at (5, 5)
  EXPECT_EQ(Pixel(4, 5), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(5, 5), 0xFF00FF00u);
  EXPECT_EQ(Pixel(14, 14), 0xFF00FF00u);
  EXPECT_EQ(Pixel(15, 14), 0xFFFFFFFFu);
  s.base.release(&s.base);
  NvxImage_release(image);
}

}  // namespace
