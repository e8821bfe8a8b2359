// The bitmap context: targets and their references, clipped and tinted fills, image parts
// and scaled images checked pixel by pixel against the blitters drawing the same area
// whole, indexed images, preparing images, and bitmap sub-images rendered through it.
#include "runtime/graphics/context/nvx_bitmap_context.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "runtime/graphics/context/testing/nvx_test_images.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"

namespace {

using nvx_test::AsBitmap;
using nvx_test::MakeBitmap;
using nvx_test::Numbered;
using nvx_test::Pixel;

constexpr uint32_t kWhite = 0xFFFFFFFFu;

NvxImage* White(int32_t width, int32_t height, int32_t format = NVX_PIXEL_BGRA) {
  const uint32_t white = NvxColor_convert(kWhite, NVX_PIXEL_ARGB, NvxPixelFormat_twin(format));
  return MakeBitmap(width, height, format, [white](int32_t, int32_t) { return white; });
}

TEST(BitmapContextTest, TargetsSetTheSizeAndClip) {
  NvxImage* a = White(30, 20);
  NvxImage* b = White(7, 9);
  NvxGraphicsContext* c = NvxBitmapContext_create(nullptr, NVX_PIXEL_RGB565_LE);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, NVX_CONTEXT_BITMAP);
  EXPECT_EQ(c->format, NVX_PIXEL_RGB565_LE);
  EXPECT_EQ(c->width, 0);
  EXPECT_EQ(c->clipWidth, 0);
  c->fillRect(c, 0, 0, 10, 10, 0xFF000000u);  // no target: nothing to fill
  EXPECT_TRUE(NvxBitmapContext_setTarget(c, a));
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(c->width, 30);
  EXPECT_EQ(c->height, 20);
  c->clipTo(c, 5, 5, 5, 5);
  EXPECT_TRUE(NvxBitmapContext_setTarget(c, b));
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(b->refCount, 2);
  EXPECT_EQ(c->clipX, 0);
  EXPECT_EQ(c->clipWidth, 7);
  EXPECT_EQ(c->clipHeight, 9);
  EXPECT_TRUE(NvxBitmapContext_setTarget(c, b));  // the same target again keeps one reference
  EXPECT_EQ(b->refCount, 2);

  // Only plain bitmaps can be drawn into.
  NvxImage* sub = NvxImage_createSubImage(a, 0, 0, 3, 3, 3, 3, 0, 0, 0, 0, 1, false);
  EXPECT_FALSE(NvxBitmapContext_setTarget(c, sub));
  EXPECT_EQ(reinterpret_cast<NvxBitmapContext*>(c)->target, nullptr);
  EXPECT_EQ(b->refCount, 1);
  EXPECT_EQ(c->width, 0);
  EXPECT_EQ(NvxBitmapContext_createForImage(nullptr, sub), nullptr);
  NvxImage_release(sub);

  EXPECT_TRUE(NvxBitmapContext_setTarget(c, a));
  c->release(c);  // releases its target
  EXPECT_EQ(a->refCount, 1);

  c = NvxBitmapContext_createForImage(nullptr, b);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->format, NVX_PIXEL_BGRA);
  EXPECT_EQ(c->clipWidth, 7);
  c->release(c);
  EXPECT_EQ(b->refCount, 1);

  NvxBitmapContext stack;
  NvxBitmapContext_init(nullptr, &stack, a, NVX_PIXEL_RGB);
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(stack.base.format, NVX_PIXEL_RGB);
  EXPECT_EQ(stack.base.width, 30);
  NvxBitmapContext_finish(&stack);
  EXPECT_EQ(a->refCount, 1);
  NvxImage_release(a);
  NvxImage_release(b);
}

TEST(BitmapContextTest, FillsAreClippedAndTinted) {
  NvxImage* target = White(20, 10, NVX_PIXEL_RGB565_LE);
  NvxGraphicsContext* c = NvxBitmapContext_createForImage(nullptr, target);
  c->setClip(c, 2, 3, 10, 4);
  c->fillRect(c, -100, -100, 1000, 1000, 0xFF0000FFu);
  c->setColor(c, 0xFF00FF00u);  // tints the next fill: blue by green is black
  c->fillRect(c, 0, 0, 5, 5, 0xFF0000FFu);
  c->setColor(c, kWhite);
  c->fillRect(c, 10, 0, 5, 10, 0x80FF0000u);  // translucent red over the blue
  c->fillRect(c, 0, 0, 20, 10, 0x00000000u);  // alpha 0 leaves everything
  const uint32_t white = 0xFFFF, blue = 0x001F, black = 0;
  NvxImage* expectedBlend = White(1, 1, NVX_PIXEL_RGB565_LE);
  nvx_test::SetPixel(expectedBlend, 0, 0, blue);
  NvxBlit_fillBlend(AsBitmap(expectedBlend)->pixels, 2, NVX_PIXEL_RGB565_LE, 1, 1, 0x80FF0000u);
  const uint32_t blended = Pixel(expectedBlend, 0, 0);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      uint32_t want = white;
      if (x >= 2 && x < 12 && y >= 3 && y < 7) want = x < 5 && y < 5 ? black : x >= 10 ? blended : blue;
      ASSERT_EQ(Pixel(target, x, y), want) << x << "," << y;
    }
  NvxImage_release(expectedBlend);
  c->release(c);
  NvxImage_release(target);
}

// The context's drawing of (sx, sy, sw, sh) at (x, y) under a clip equals the blitter's
// copy of the whole source part, cut to the clip.
TEST(BitmapContextTest, ImagePartsMatchTheBlitterWhateverTheClip) {
  std::mt19937 random(7);
  NvxImage* source = MakeBitmap(23, 17, NVX_PIXEL_BGRA, [](int32_t x, int32_t y) {
    return uint32_t((x * 11 + y * 5) % 256) << 24 | uint32_t(x * 9) << 16 | uint32_t(y * 13) << 8 | 0x40;
  });
  for (int round = 0; round < 200; ++round) {
    auto pick = [&](int lo, int hi) { return int32_t(std::uniform_int_distribution<int>(lo, hi)(random)); };
    const int32_t sx = pick(-5, 25), sy = pick(-5, 20), sw = pick(-2, 30), sh = pick(-2, 25);
    const int32_t x = pick(-10, 40), y = pick(-10, 30), copy = pick(0, 1);
    const int32_t cx = pick(-5, 40), cy = pick(-5, 30), cw = pick(0, 40), ch = pick(0, 30);
    NvxImage* target = White(32, 24, NVX_PIXEL_RGB);
    NvxGraphicsContext* c = NvxBitmapContext_createForImage(nullptr, target);
    c->setClip(c, cx, cy, cw, ch);
    c->drawImagePart(c, source, sx, sy, sw, sh, x, y, copy);
    // The reference: each pixel of the source part that exists, composited alone.
    NvxImage* want = White(32, 24, NVX_PIXEL_RGB);
    for (int32_t j = 0; j < sh; ++j)
      for (int32_t i = 0; i < sw; ++i) {
        const int32_t px = sx + i, py = sy + j, dx = x + i, dy = y + j;
        if (px < 0 || py < 0 || px >= 23 || py >= 17) continue;
        if (dx < std::max(cx, 0) || dy < std::max(cy, 0) || dx >= std::min(cx + cw, 32) || dy >= std::min(cy + ch, 24))
          continue;
        NvxBitmap* s = AsBitmap(source);
        NvxBlit_copy(s->pixels + py * s->stride + px * 4, 4, NVX_PIXEL_BGRA,
                     AsBitmap(want)->pixels + dy * AsBitmap(want)->stride + dx * 3, 3, NVX_PIXEL_RGB, 1, 1, copy,
                     kWhite);
      }
    std::string where;
    ASSERT_TRUE(nvx_test::SamePixels(target, want, &where))
        << where << " for source " << sx << "," << sy << "," << sw << "," << sh << " at " << x << "," << y << " clip "
        << cx << "," << cy << "," << cw << "," << ch;
    NvxImage_release(want);
    c->release(c);
    NvxImage_release(target);
  }
  NvxImage_release(source);
}

// A bilinear drawing under a clip is the unclipped drawing cut to the clip. (Nearest
// neighbour takes its first source column from the clip's position, so a clipped drawing
// may start one column apart: the blitters' rule.)
TEST(BitmapContextTest, ScaledDrawingIsTheUnclippedDrawingCut) {
  std::mt19937 random(11);
  NvxImage* source = MakeBitmap(13, 9, NVX_PIXEL_BGRA_PRE, [](int32_t x, int32_t y) {
    return NvxColor_premultiply(uint32_t(128 + x * 9) << 24 | uint32_t(x * 19) << 16 | uint32_t(y * 27) << 8 | 0x33);
  });
  for (int round = 0; round < 150; ++round) {
    auto pick = [&](int lo, int hi) { return int32_t(std::uniform_int_distribution<int>(lo, hi)(random)); };
    const int32_t modes[] = {NVX_SCALE_BILINEAR, NVX_SCALE_BILINEAR_REDUCE, NVX_SCALE_BILINEAR_ENLARGE};
    const int32_t mode = modes[pick(0, 2)], copy = pick(0, 1);
    const int32_t sx = pick(0, 6), sy = pick(0, 4), sw = pick(1, 13 - sx), sh = pick(1, 9 - sy);
    const int32_t x = pick(-8, 20), y = pick(-8, 20), w = pick(1, 40), h = pick(1, 30);
    const int32_t cx = pick(0, 35), cy = pick(0, 25), cw = pick(1, 35), ch = pick(1, 25);
    NvxImage* whole = White(40, 30, NVX_PIXEL_RGB565_LE);
    NvxImage* clipped = White(40, 30, NVX_PIXEL_RGB565_LE);
    NvxGraphicsContext* a = NvxBitmapContext_createForImage(nullptr, whole);
    NvxGraphicsContext* b = NvxBitmapContext_createForImage(nullptr, clipped);
    a->drawImageScaled(a, source, sx, sy, sw, sh, x, y, w, h, copy, mode);
    b->setClip(b, cx, cy, cw, ch);
    b->drawImageScaled(b, source, sx, sy, sw, sh, x, y, w, h, copy, mode);
    for (int32_t py = 0; py < 30; ++py)
      for (int32_t px = 0; px < 40; ++px) {
        const bool inClip = px >= cx && px < cx + cw && py >= cy && py < cy + ch;
        ASSERT_EQ(Pixel(clipped, px, py), inClip ? Pixel(whole, px, py) : 0xFFFFu)
            << px << "," << py << " mode " << mode << " source " << sx << "," << sy << "," << sw << "," << sh << " to "
            << x << "," << y << "," << w << "," << h << " clip " << cx << "," << cy << "," << cw << "," << ch;
      }
    a->release(a);
    b->release(b);
    NvxImage_release(whole);
    NvxImage_release(clipped);
  }
  NvxImage_release(source);
}

TEST(BitmapContextTest, ScaledModesAndSourcesBeyondTheImage) {
  NvxImage* source = Numbered(4, 4);
  NvxImage* target = White(16, 16);
  NvxGraphicsContext* c = NvxBitmapContext_createForImage(nullptr, target);
  // Nearest neighbour doubles each pixel.
  c->drawImageScaled(c, source, 0, 0, 4, 4, 0, 0, 8, 8, 1, NVX_SCALE_NEAREST);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(Pixel(target, x, y), Pixel(source, x / 2, y / 2));
  // A 1 x 1 source in a bilinear mode fills the area with its pixel.
  c->drawImageScaled(c, source, 2, 1, 1, 1, 8, 8, 8, 8, 1, NVX_SCALE_BILINEAR_REDUCE);
  for (int32_t y = 8; y < 16; ++y)
    for (int32_t x = 8; x < 16; ++x) ASSERT_EQ(Pixel(target, x, y), Pixel(source, 2, 1));
  // Mode 0 repeats: a 3 x 2 part tiled over 7 x 5.
  c->drawImageScaled(c, source, 1, 1, 3, 2, 0, 9, 7, 5, 1, NVX_SCALE_REPEAT);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(Pixel(target, x, 9 + y), Pixel(source, 1 + x % 3, 1 + y % 2));
  // A source rectangle reaching past the image: the part inside is drawn where it would
  // land, in proportion (here doubled), and nothing is read outside the image.
  NvxImage* fresh = White(16, 16);
  NvxBitmapContext_setTarget(c, fresh);
  c->drawImageScaled(c, source, -2, 2, 8, 4, 0, 0, 16, 8, 1, NVX_SCALE_NEAREST);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const bool inside = x >= 4 && x < 12 && y < 4;
      ASSERT_EQ(Pixel(fresh, x, y), inside ? Pixel(source, (x - 4) / 2, 2 + y / 2) : kWhite) << x << "," << y;
    }
  c->drawImageScaled(c, source, 10, 10, 5, 5, 0, 0, 16, 16, 1, NVX_SCALE_NEAREST);  // wholly outside
  c->drawImageScaled(c, source, 0, 0, 4, 4, INT32_MAX - 3, 0, INT32_MAX, 4, 1, NVX_SCALE_BILINEAR);
  EXPECT_EQ(Pixel(fresh, 15, 15), kWhite);
  c->release(c);
  NvxImage_release(fresh);
  NvxImage_release(target);
  NvxImage_release(source);
}

NvxImage* Indexed(int32_t width, int32_t height) {
  // 2-bit indices into 3 entries of format 0; index 3 lies beyond the palette.
  NvxImage* image = NvxImage_createIndexed(width, height, (width * 2 + 7) / 8, NVX_PIXEL_ARGB, 2, 3);
  auto* b = reinterpret_cast<NvxIndexedBitmap*>(image);
  const uint8_t palette[12] = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0x80, 0, 0, 0xFF};
  std::memcpy(b->palette, palette, sizeof palette);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t& byte = b->pixels[y * b->stride + x / 4];
      const int shift = 6 - 2 * (x % 4);
      byte = uint8_t((byte & ~(3 << shift)) | ((x + y) % 4) << shift);
    }
  return image;
}
uint32_t IndexedColour(int32_t x, int32_t y) {
  const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0x800000FFu, 0};
  return colours[(x + y) % 4];
}

TEST(BitmapContextTest, IndexedImagesThroughThePalette) {
  NvxImage* image = Indexed(9, 5);
  NvxImage* target = White(20, 12);
  NvxGraphicsContext* c = NvxBitmapContext_createForImage(nullptr, target);
  c->drawImagePart(c, image, 3, 1, 6, 4, 10, 2, 1);
  c->drawImageScaled(c, image, 0, 0, 9, 5, 0, 0, 9, 5, 1, NVX_SCALE_NEAREST);
  c->drawImageScaled(c, image, 0, 0, 3, 2, 0, 6, 6, 4, 1, NVX_SCALE_NEAREST);
  auto want = [](uint32_t argb) { return argb == 0 ? kWhite : NvxColor_convert(argb, NVX_PIXEL_ARGB, NVX_PIXEL_ARGB); };
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(Pixel(target, 10 + x, 2 + y), want(IndexedColour(3 + x, 1 + y)));
  // Scaled drawing expands the indices first: an index beyond the palette gives
  // transparent black, which a copy puts in place.
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(Pixel(target, x, y), IndexedColour(x, y));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(Pixel(target, x, 6 + y), IndexedColour(x / 2, y / 2));
  c->release(c);
  NvxImage_release(target);
  NvxImage_release(image);
}

TEST(BitmapContextTest, PreparesImagesForItsFormat) {
  NvxGraphicsContext* c = NvxBitmapContext_create(nullptr, NVX_PIXEL_RGB565_LE);
  struct Case {
    const char* name;
    int32_t format;
    uint32_t pixel;  // native value of every pixel
    int32_t copy;
    int32_t prepared;
    bool same;
  };
  const Case cases[] = {
      {"translucent pixels", NVX_PIXEL_BGRA, 0x80102030u, 0, NVX_PIXEL_BGRA_PRE, false},
      {"opaque pixels of a format with alpha", NVX_PIXEL_BGRA, 0xFF102030u, 0, NVX_PIXEL_RGB, false},
      {"a 32-bit format without alpha", NVX_PIXEL_BGRX, 0x00102030u, 0, NVX_PIXEL_RGB, false},
      {"the context's own format", NVX_PIXEL_RGB565_LE, 0x1234u, 0, NVX_PIXEL_RGB565_LE, true},
      {"copy asked", NVX_PIXEL_RGB565_LE, 0x1234u, 1, NVX_PIXEL_RGB565_LE, false},
      {"alpha only", NVX_PIXEL_A8, 0x40u, 0, NVX_PIXEL_A8, true},
      {"another opaque format", NVX_PIXEL_XRGB4444, 0x0ABCu, 0, NVX_PIXEL_RGB565_LE, false},
  };
  for (const Case& k : cases) {
    NvxImage* image = MakeBitmap(3, 2, k.format, [&k](int32_t, int32_t) { return k.pixel; });
    NvxImage* prepared = c->prepareImage(c, image, k.copy);
    ASSERT_NE(prepared, nullptr) << k.name;
    EXPECT_EQ(prepared == image, k.same) << k.name;
    EXPECT_EQ(AsBitmap(prepared)->format, k.prepared) << k.name;
    EXPECT_EQ(Pixel(prepared, 2, 1),
              NvxColor_convert(NvxColor_convert(k.pixel, NvxPixelFormat_twin(k.format), k.prepared), k.prepared,
                               NvxPixelFormat_twin(k.prepared)))
        << k.name;
    NvxImage_release(prepared);
    NvxImage_release(image);
  }
  // An indexed image becomes a bitmap drawn from its palette (with alpha: format 10).
  NvxImage* indexed = Indexed(5, 3);
  NvxImage* prepared = c->prepareImage(c, indexed, 0);
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->kind, NVX_IMAGE_BITMAP);
  EXPECT_EQ(AsBitmap(prepared)->format, NVX_PIXEL_BGRA_PRE);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(Pixel(prepared, x, y), NvxColor_premultiply(IndexedColour(x, y)));
  NvxImage_release(prepared);
  // Sub-images are drawn as they are; Core Graphics images cannot be drawn here.
  NvxImage* sub = NvxImage_createSubImage(indexed, 0, 0, 2, 2, 2, 2, 0, 0, 0, 0, 1, false);
  EXPECT_EQ(c->prepareImage(c, sub, 1), sub);
  EXPECT_EQ(sub->refCount, 2);
  NvxImage_release(sub);
  NvxImage_release(sub);
  NvxCGImage cg = {};
  cg.head.kind = NVX_IMAGE_CG;
  EXPECT_EQ(c->prepareImage(c, &cg.head, 0), nullptr);
  EXPECT_FALSE(c->acceptsImage(c, &cg.head));
  EXPECT_TRUE(c->acceptsImage(c, indexed) == false);
  NvxImage_release(indexed);
  c->release(c);
}

TEST(BitmapContextTest, AlphaOnlyImagesAreCoverageInTheContextColour) {
  // How text reaches a page: an 8-bit coverage image drawn by part in the text colour.
  NvxImage* coverage = MakeBitmap(6, 2, NVX_PIXEL_A8, [](int32_t x, int32_t) { return uint32_t(x * 51); });
  NvxImage* target = White(8, 4, NVX_PIXEL_RGB565_LE);
  NvxGraphicsContext* c = NvxBitmapContext_createForImage(nullptr, target);
  c->setColor(c, 0xFF102080u);
  c->drawImagePart(c, coverage, 1, 0, 5, 2, 2, 1, 0);
  NvxImage* want = White(8, 4, NVX_PIXEL_RGB565_LE);
  NvxBlit_copy(AsBitmap(coverage)->pixels + 1, 6, NVX_PIXEL_A8, AsBitmap(want)->pixels + 1 * 16 + 2 * 2, 16,
               NVX_PIXEL_RGB565_LE, 5, 2, 0, 0xFF102080u);
  std::string where;
  EXPECT_TRUE(nvx_test::SamePixels(target, want, &where)) << where;
  EXPECT_NE(Pixel(target, 6, 1), 0xFFFFu) << "full coverage draws the colour";
  NvxImage_release(want);
  c->release(c);
  NvxImage_release(target);
  NvxImage_release(coverage);
}

TEST(BitmapContextTest, BitmapSubImagesAreRenderedThroughIt) {
  NvxGraphicsContext* c = NvxBitmapContext_create(nullptr, NVX_PIXEL_BGRA);  // installs the renderer
  NvxImage* source = Numbered(10, 8);
  // The rectangle (2, 1, 6, 5) at twice its size, nearest neighbour.
  NvxImage* copy = source->subImage(source, 2, 1, 6, 5, 12, 10, 0, 0, 0, 0, NVX_SCALE_NEAREST, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->kind, NVX_IMAGE_BITMAP);
  EXPECT_EQ(AsBitmap(copy)->format, NVX_PIXEL_BGRA);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(Pixel(copy, x, y), Pixel(source, 2 + x / 2, 1 + y / 2));
  NvxImage_release(copy);
  // A nine-patch stretched: 1-pixel corners stay, the middle column and row stretch.
  copy = source->subImage(source, 0, 0, 10, 8, 14, 8, 1, 1, 1, 1, NVX_SCALE_NEAREST, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Pixel(copy, 0, 0), Pixel(source, 0, 0));
  EXPECT_EQ(Pixel(copy, 13, 0), Pixel(source, 9, 0));
  EXPECT_EQ(Pixel(copy, 13, 7), Pixel(source, 9, 7));
  EXPECT_EQ(NvxBitmapContext_renderSubImage(nullptr, source), -1);
  NvxImage_release(copy);
  NvxImage_release(source);
  c->release(c);
}

}  // namespace
