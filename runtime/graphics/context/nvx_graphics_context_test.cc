// The library defaults of the operation table: clip and state, preferred formats, text
// through the platform table, and the default image drawing (tiles, grids, sub-images,
// nine-patches, float edges), seen through a context that records its calls or through a
// bitmap context's pixels.
#include "runtime/graphics/context/nvx_graphics_context.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/testing/nvx_test_images.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"

namespace {

using nvx_test::Numbered;
using nvx_test::Pixel;
using nvx_test::RecordingContext;
using Log = std::vector<std::string>;

// The four checks don't stop the test, so a wrong clip shows all its fields at once.
void ExpectClip(const NvxGraphicsContext& c, int32_t x, int32_t y, int32_t w, int32_t h) {
  EXPECT_EQ(c.clipX, x);
  EXPECT_EQ(c.clipY, y);
  EXPECT_EQ(c.clipWidth, w);
  EXPECT_EQ(c.clipHeight, h);
}

// Walks one fresh context through its defaults: the fields, the hooks that do nothing, image
// acceptance and preparation, image creation, and the release that ends an allocated context.
TEST(GraphicsContextTest, InitGivesTheDefaults) {
  NvxPlatformOps ops;
  NvxGraphicsPlatform_setDefaults(&ops);
  NvxGraphicsContext c;
  NvxGraphicsContext_init(&ops, &c, NVX_CONTEXT_CG, NVX_PIXEL_RGB);
  EXPECT_EQ(c.kind, NVX_CONTEXT_CG);
  EXPECT_EQ(c.format, NVX_PIXEL_RGB);
  EXPECT_EQ(c.platformOps, &ops);
  EXPECT_EQ(c.refCount, 1);
  EXPECT_EQ(c.colour, 0xFFFFFFFFu);
  // A new context has an empty clip at the origin until somebody sets one.
  ExpectClip(c, 0, 0, 0, 0);
  EXPECT_EQ(c.width, 0);
  EXPECT_EQ(c.usedMemory(&c), 0);
  c.beginPaint(&c);
  c.endPaint(&c);
  c.reservedHook(&c);
  c.contentChanged(&c);
  c.fillRect(&c, 0, 0, 10, 10, 0xFF00FF00u);  // the base table fills nothing, and does not crash

  NvxImage* bitmap = Numbered(3, 2);
  NvxImage* grid = nullptr;
  // The sub-image keeps its own reference to the bitmap, which the reference count below relies
  // on.
  NvxImage* sub = NvxImage_createSubImage(bitmap, 1, 0, 2, 2, 2, 2, 0, 0, 0, 0, 1, false);
  // The default table turns down a plain bitmap, takes a sub-image, and answers false for a null
  // image.
  EXPECT_FALSE(c.acceptsImage(&c, bitmap));
  EXPECT_TRUE(c.acceptsImage(&c, sub));
  EXPECT_FALSE(c.acceptsImage(&c, grid));
  // prepareImage: a copy in the image's own format, or the image itself.
  NvxImage* copy = c.prepareImage(&c, bitmap, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, bitmap);
  EXPECT_EQ(nvx_test::AsBitmap(copy)->format, NVX_PIXEL_BGRA);
  // The last pixel of the 3 x 2 image is compared, so the copy must have got the rows and columns
  // right to the end.
  EXPECT_EQ(Pixel(copy, 2, 1), Pixel(bitmap, 2, 1));
  NvxImage* same = c.prepareImage(&c, bitmap, 0);
  EXPECT_EQ(same, bitmap);
  EXPECT_EQ(bitmap->refCount, 3);  // the test's, the sub-image's, and this one
  NvxImage_release(same);
  NvxImage_release(copy);
  NvxImage* made = c.createImage(&c, 4, 3, NVX_PIXEL_RGB565_LE);
  ASSERT_NE(made, nullptr);
  // Two bytes for each of 4 pixels make a row of 8 bytes.
  EXPECT_EQ(nvx_test::AsBitmap(made)->stride, 8);
  NvxImage_release(made);
  NvxImage_release(sub);
  NvxImage_release(bitmap);

  // The default release frees an allocated record at zero (the leak checker watches).
  auto* owned = static_cast<NvxGraphicsContext*>(NvxMemory_alloc(sizeof(NvxGraphicsContext)));
  NvxGraphicsContext_init(&ops, owned, NVX_CONTEXT_BITMAP, NVX_PIXEL_RGB);
  // Starting at 2 lets the first release only count down, so the record can still be read. The
  // second release frees it, and nothing may touch it after that.
  owned->refCount = 2;
  owned->release(owned);
  EXPECT_EQ(owned->refCount, 1);
  owned->release(owned);
}

// setClip replaces the clip and cuts it to the 100 x 100 surface, while clipTo intersects with the
// clip already there. Only setClip and setState can widen it again.
TEST(GraphicsContextTest, ClipsOnlyShrinkThroughClipTo) {
  Log log;
  RecordingContext r;
  r.init(100, 100, &log);
  NvxGraphicsContext& c = r.base;
  // The span -5 to 15 loses its part below 0, which leaves 15 in each direction.
  c.setClip(&c, -5, -5, 20, 20);
  ExpectClip(c, 0, 0, 15, 15);
  // 90 + 20 and 95 + 20 both pass 100, so 10 columns and 5 rows remain.
  c.setClip(&c, 90, 95, 20, 20);
  ExpectClip(c, 90, 95, 10, 5);
  c.setClip(&c, 0, 0, 100, 100);
  c.clipTo(&c, 10, 20, 30, 40);
  ExpectClip(c, 10, 20, 30, 40);
  // Across, 0 to 25 meets 10 to 40 and leaves 10 to 25, so 15 wide. Down, 0 to 1000 holds all of
  // 20 to 60, so the height stays 40.
  c.clipTo(&c, 0, 0, 25, 1000);
  ExpectClip(c, 10, 20, 15, 40);

  NvxGraphicsState saved;
  c.setColor(&c, 0x80112233u);
  // The saved state has both the clip and the colour, taken before either is changed below.
  c.getState(&c, &saved);
  c.clipTo(&c, 500, 500, 10, 10);  // outside the clip
  // An intersection with nothing in it is stored as four zeros and not as a position with a
  // negative size.
  ExpectClip(c, 0, 0, 0, 0);
  // Modulating combines with the colour already set, where setColor replaces it.
  c.modulateColor(&c, 0x7F7F7F7Fu);
  EXPECT_EQ(c.colour, NvxColor_modulate(0x80112233u, 0x7F7F7F7Fu));
  c.setState(&c, &saved);
  ExpectClip(c, 10, 20, 15, 40);
  EXPECT_EQ(c.colour, 0x80112233u);

  // Sizes near the ends of int32 do not overflow.
  c.setClip(&c, INT32_MAX - 1, 0, INT32_MAX, 10);
  // Only the sign is checked here: the start lies far right of the surface, so the width must come
  // out as nothing or less.
  EXPECT_LE(c.clipWidth, 0);
  c.setClip(&c, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);  // ends at -1: empty
  // setClip can leave a negative width or height, so a test for an empty clip has to be "<= 0" and
  // not "== 0".
  ExpectClip(c, 0, 0, -1, -1);
}

// The clip helpers change the rectangle in place and return whether anything is left of it. The
// integer form takes a position and sizes, the float form takes four edges.
TEST(GraphicsContextTest, ClipRectangles) {
  Log log;
  RecordingContext r;
  r.init(100, 100, &log);
  NvxGraphicsContext& c = r.base;
  c.setClip(&c, 10, 10, 50, 50);
  // The clip covers 10 to 60 both ways. Across, 0 to 30 becomes 10 to 30, so w is 20; down, 20 to
  // 120 becomes 20 to 60, so h is 40.
  int32_t x = 0, y = 20, w = 30, h = 100;
  EXPECT_TRUE(NvxGraphicsContext_clipRect(&c, &x, &y, &w, &h));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 40);
  // The clip's right edge, 10 + 50 = 60, is exclusive, so a rectangle that starts at 60 has no
  // column inside.
  x = 60, y = 10, w = 5, h = 5;
  EXPECT_FALSE(NvxGraphicsContext_clipRect(&c, &x, &y, &w, &h));
  // x + w would pass the end of int32 here; a sum that wrapped to a negative number could give a
  // wrong answer.
  x = INT32_MAX, w = INT32_MAX;
  EXPECT_FALSE(NvxGraphicsContext_clipRect(&c, &x, &y, &w, &h));

  // These are left, top, right and bottom. Only the left edge (5.5 to 10) and the right edge (70
  // to 60) lie outside the clip, and the fraction in 12.25 has to survive.
  float l = 5.5f, t = 12.25f, rt = 70.0f, b = 30.0f;
  EXPECT_TRUE(NvxGraphicsContext_clipRectF(&c, &l, &t, &rt, &b));
  EXPECT_EQ(l, 10.0f);
  EXPECT_EQ(t, 12.25f);
  EXPECT_EQ(rt, 60.0f);
  EXPECT_EQ(b, 30.0f);
  // Half a column is left across, 59.5 to 60, but top and bottom are both 10. An empty height
  // alone is enough for false.
  l = 59.5f, t = 10, rt = 80, b = 10.0f;
  EXPECT_FALSE(NvxGraphicsContext_clipRectF(&c, &l, &t, &rt, &b));

  float first, last;
  // Texture 0..100 over 0..50, clipped to 10..30: a slope of 2.
  NvxTexCoords_clip(&first, &last, 0, 100, 0, 50, 10, 20);
  EXPECT_FLOAT_EQ(first, 20);
  EXPECT_FLOAT_EQ(last, 60);
  // The texture ends stay at 0 and 100 and are not extrapolated to the clip's edges.
  NvxTexCoords_clip(&first, &last, 0, 100, 20, 40, 0, 100);  // clip wider than the span
  EXPECT_FLOAT_EQ(first, 0);
  EXPECT_FLOAT_EQ(last, 100);
  // A slope worked out as (9 - 3) / (5 - 5) would divide by zero, so both ends keep their given
  // values.
  NvxTexCoords_clip(&first, &last, 3, 9, 5, 5, 0, 1);  // x1 == x0: slope 0
  EXPECT_FLOAT_EQ(first, 3);
  EXPECT_FLOAT_EQ(last, 9);
}

TEST(GraphicsContextTest, PreferredFormats) {
  struct Case {
    int32_t format, alphaKind, preferred;
  };
  // Kinds 2 and 3 lead to premultiplied formats, and the two byte orders of a 16-bit format share
  // one answer. With kinds 0 and 1 the rows differ by format: BGRA keeps itself for kind 1, but
  // RGB moves to BGRA_PRE.
  const Case cases[] = {
      {NVX_PIXEL_RGB565, 3, NVX_PIXEL_A_RGB565_PRE},
      {NVX_PIXEL_RGB565_LE, 2, NVX_PIXEL_A_RGB565_PRE},
      {NVX_PIXEL_A_RGB565_PRE, 3, NVX_PIXEL_A_RGB565_PRE},
      {NVX_PIXEL_BGRA, 3, NVX_PIXEL_BGRA_PRE},
      {NVX_PIXEL_RGBA5551, 2, NVX_PIXEL_A_RGB5551_PRE},
      {NVX_PIXEL_RGBX5551_LE, 3, NVX_PIXEL_A_RGB5551_PRE},
      {NVX_PIXEL_A8, 0, NVX_PIXEL_RGB},
      {NVX_PIXEL_RGB565_LE, 0, NVX_PIXEL_RGB565_LE},
      {NVX_PIXEL_BGRA, 1, NVX_PIXEL_BGRA},
      {NVX_PIXEL_RGB, 1, NVX_PIXEL_BGRA_PRE},
      {NVX_PIXEL_RGB, 7, NVX_PIXEL_BGRA_PRE},
      {40, 1, 40},
  };
  for (const Case& k : cases) {
    NvxGraphicsContext c;
    // The choice depends on the context's format and the alpha kind alone, so a null platform
    // table is enough.
    NvxGraphicsContext_init(nullptr, &c, NVX_CONTEXT_BITMAP, k.format);
    EXPECT_EQ(c.preferredFormat(&c, k.alphaKind), k.preferred) << k.format << " for " << k.alphaKind;
  }
}

// ---- text ----

struct TextCall {
  NvxGraphicsContext* owner;
  std::string text;
  // colourArgument is what the platform function is handed; contextColour is the context's own
  // colour during that call.
  uint32_t colourArgument, contextColour;
  // extra holds what differs between the calls: 0 for plain text, the flags for directed text, and
  // num * 100 + d for scaled text.
  int32_t x, y, extra;
};
// The lambdas in the table capture nothing, so they reach the test's vector through this pointer.
// It points at a local of the text test and is valid only while that test runs.
std::vector<TextCall>* gTextCalls;

// A text call modulates the context's colour by the colour it was given, calls the platform with a
// colour argument of 0, then puts the old colour back.
TEST(GraphicsContextTest, TextGoesThroughThePlatformTintedByItsColour) {
  std::vector<TextCall> calls;
  gTextCalls = &calls;
  NvxPlatformOps ops;
  NvxGraphicsPlatform_setDefaults(&ops);
  ops.drawText = [](NvxGraphicsContext* c, const char* text, int32_t n, int32_t, int32_t x, int32_t y, NvxFont*,
                    uint32_t colour) {
    // The string is built from exactly n bytes, since the text need not end where the count does.
    gTextCalls->push_back({c, std::string(text, size_t(n)), colour, c->colour, x, y, 0});
  };
  ops.drawTextDirected = [](NvxGraphicsContext* c, const char* text, int32_t n, int32_t flags, int32_t, int32_t x,
                            int32_t y, NvxFont*, uint32_t colour) {
    gTextCalls->push_back({c, std::string(text, size_t(n)), colour, c->colour, x, y, flags});
  };
  ops.drawTextScaled = [](NvxGraphicsContext* c, const char* text, int32_t n, int32_t, int32_t x, int32_t y, int32_t d,
                          int32_t num, NvxFont*, uint32_t colour) {
    // Packing both numbers as num * 100 + d shows a swap: 3 and 2 must give 302, not 203.
    gTextCalls->push_back({c, std::string(text, size_t(n)), colour, c->colour, x, y, num * 100 + d});
  };
  NvxGraphicsContext c;
  NvxGraphicsContext_init(&ops, &c, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA);
  c.setColor(&c, 0x80FFFFFFu);
  // The count is 2 for a three-letter string, so only "ab" may arrive.
  c.drawText(&c, "abc", 2, 0, 5, 6, nullptr, 0xFF102030u);
  // White leaves the context's colour as it was, which the check on calls[1] expects.
  c.drawTextDirected(&c, "xyz", 3, 2, 0, 7, 8, nullptr, 0xFFFFFFFFu);
  c.drawTextScaled(&c, "q", 1, 0, 9, 10, 2, 3, nullptr, 0x7F7F7F7Fu);
  c.drawText(&c, nullptr, 0, 0, 0, 0, nullptr, 0xFF000000u);
  c.drawTextDirected(&c, nullptr, 0, 0, 0, 0, 0, nullptr, 0xFF000000u);
  c.drawTextScaled(&c, nullptr, 0, 0, 0, 0, 1, 1, nullptr, 0xFF000000u);
  ASSERT_EQ(calls.size(), 3u) << "a null text draws nothing";
  EXPECT_EQ(c.colour, 0x80FFFFFFu) << "the colour is restored";
  EXPECT_EQ(calls[0].owner, &c);
  EXPECT_EQ(calls[0].text, "ab");
  EXPECT_EQ(calls[0].colourArgument, 0u);
  EXPECT_EQ(calls[0].contextColour, NvxColor_modulate(0x80FFFFFFu, 0xFF102030u));
  EXPECT_EQ(calls[0].x, 5);
  EXPECT_EQ(calls[1].extra, 2);
  EXPECT_EQ(calls[1].contextColour, 0x80FFFFFFu);
  EXPECT_EQ(calls[2].extra, 302);
  EXPECT_EQ(calls[2].contextColour, NvxColor_modulate(0x80FFFFFFu, 0x7F7F7F7Fu));

  NvxGraphicsContext noTable;
  NvxGraphicsContext_init(nullptr, &noTable, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA);
  noTable.drawText(&noTable, "abc", 3, 0, 0, 0, nullptr, 0);  // nothing to draw with
  EXPECT_EQ(calls.size(), 3u);
}

// ---- default image drawing, by the calls it makes ----

TEST(GraphicsContextTest, RepeatsTheSourceInTilesFromTheClip) {
  Log log;
  RecordingContext r;
  r.init(100, 100, &log);
  // From here drawImagePart logs its source rectangle, destination corner and last argument
  // instead of drawing, so each tile shows up as one "part" line.
  r.recordParts();
  NvxGraphicsContext& c = r.base;
  NvxImage* image = Numbered(10, 10);
  // 25 over tiles of 10 needs three each way, at 0, 10 and 20. The last ones are drawn whole and
  // reach to 30, so the clip must cut them at 25 for the length of the call.
  c.drawImageScaled(&c, image, 0, 0, 10, 10, 0, 0, 25, 25, 0, NVX_SCALE_REPEAT);
  const Log nine = {"part 0,0,10,10,0,0,0",  "part 0,0,10,10,10,0,0",  "part 0,0,10,10,20,0,0",
                    "part 0,0,10,10,0,10,0", "part 0,0,10,10,10,10,0", "part 0,0,10,10,20,10,0",
                    "part 0,0,10,10,0,20,0", "part 0,0,10,10,10,20,0", "part 0,0,10,10,20,20,0"};
  EXPECT_EQ(log, nine);
  ExpectClip(c, 0, 0, 100, 100);  // restored

  // The first tile drawn is the one holding the clip's corner.
  log.clear();
  c.setClip(&c, 13, 24, 10, 3);
  // Tiles of 4 x 5 from (1, 2) start at columns 1, 5, 9, 13 and so on, and at rows 2, 7, 12, 17,
  // 22 and 27. The clip spans 13 to 23 and 24 to 27, so columns 13, 17 and 21 of row 22 are all
  // that touch it.
  c.drawImageScaled(&c, image, 2, 3, 4, 5, 1, 2, 30, 30, 1, NVX_SCALE_REPEAT);
  const Log cut = {"part 2,3,4,5,13,22,1", "part 2,3,4,5,17,22,1", "part 2,3,4,5,21,22,1"};
  EXPECT_EQ(log, cut);
  ExpectClip(c, 13, 24, 10, 3);

  // Other modes repeat plain bitmaps too (the bitmap context scales them itself).
  log.clear();
  c.setClip(&c, 0, 0, 100, 100);
  c.drawImageScaled(&c, image, 0, 0, 10, 10, 5, 5, 10, 10, 0, NVX_SCALE_BILINEAR);
  EXPECT_EQ(log, Log{"part 0,0,10,10,5,5,0"});

  // Nothing to repeat or to fill: back at once.
  log.clear();
  // Each set makes one source or destination size zero or negative. A source size of 0 is the
  // important one, as it would be the step from tile to tile.
  for (auto [sw, sh, w, h] :
       {std::array<int32_t, 4>{0, 10, 25, 25}, {10, 0, 25, 25}, {10, 10, 0, 25}, {10, 10, 25, -1}, {-3, 10, 25, 25}}) {
    c.drawImageScaled(&c, image, 0, 0, sw, sh, 0, 0, w, h, 0, NVX_SCALE_REPEAT);
  }
  EXPECT_TRUE(log.empty());
  // A null image has to return quietly as well.
  c.drawImageScaled(&c, nullptr, 0, 0, 10, 10, 0, 0, 10, 10, 0, NVX_SCALE_REPEAT);
  NvxImage_release(image);
}

TEST(GraphicsContextTest, DerivedImageOperations) {
  Log log;
  RecordingContext r;
  r.init(100, 100, &log);
  // From here drawImageScaled logs its calls, and all the operations below are expected to end
  // there.
  r.recordScaled();
  NvxGraphicsContext& c = r.base;
  NvxImage* image = Numbered(7, 5);
  c.drawImage(&c, image, 3, 4, 1);
  c.drawImagePart(&c, image, 1, 2, 3, 4, 5, 6, 0);
  c.drawImageStretched(&c, image, 1, 2, 30, 40, 0, NVX_SCALE_BILINEAR_ENLARGE);
  // The floats are edges, not sizes: source 0.9 and 6.99 become 0 and 6, a width of 6, while 1.5
  // and -0.5 become 1 and 0, a height of -1. Across the destination, -1.7 and 10.9 become -1 and
  // 10, a width of 11.
  c.drawImageScaledF(&c, image, 0.9f, 1.5f, 6.99f, -0.5f, -1.7f, 2.2f, 10.9f, 3.0f, 1, NVX_SCALE_NEAREST);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Not-a-number becomes 0 and values out of range stop at the int32 ends. The destination width,
  // 5 - (-2147483648), stops at 2147483647 too.
  c.drawImageScaledF(&c, image, nan, 0, 1e30f, 2, -1e30f, 0, 5, 5, 0, 4);
  const Log expected = {
      "scaled 0,0,7,5,3,4,7,5,1,6",
      "scaled 1,2,3,4,5,6,3,4,0,6",
      "scaled 0,0,7,5,1,2,30,40,0,5",
      "scaled 0,1,6,-1,-1,2,11,1,1,1",  // each edge toward zero, sizes as differences
      "scaled 0,0,2147483647,2,-2147483648,0,2147483647,5,0,4",
  };
  EXPECT_EQ(log, expected);
  NvxImage_release(image);
}

TEST(GraphicsContextTest, NinePatchCalls) {
  Log log;
  RecordingContext r;
  r.init(200, 200, &log);
  r.recordParts();
  r.recordScaled();
  NvxGraphicsContext& c = r.base;
  NvxImage* image = Numbered(30, 20);
  // Insets 10, 5, 8, 6 of a 30 x 20 image into 50 x 40 at (2, 3): cl = min(22, 42) = 22,
  // cr = min(20, 28) = 20.
  NvxGraphicsContext_drawImageNinePatch(&c, image, 2, 3, 50, 40, 10, 5, 8, 6, 0, 1, 2);
  // First come the corners at their own size, then left, top, right and bottom edges, then the
  // centre. The corner pieces take in as much of the top and bottom as fits, so just 50 - 22 - 20
  // = 8 columns between them are scaled. The centre is 50 - 10 - 8 = 32 wide and 40 - 5 - 6 = 29
  // high.
  const Log expected = {
      "part 0,0,22,5,2,3,1",           "part 10,0,20,5,32,3,1",           "part 0,14,22,6,2,37,1",
      "part 10,14,20,6,32,37,1",       "scaled 0,5,10,9,2,8,10,29,1,2",   "scaled 10,0,12,5,24,3,8,5,1,2",
      "scaled 22,5,8,9,44,8,8,29,1,2", "scaled 10,14,12,6,24,37,8,6,1,2", "scaled 10,5,12,9,12,8,32,29,1,2",
  };
  EXPECT_EQ(log, expected);

  // A centre colour fills the centre instead.
  log.clear();
  NvxGraphicsContext_drawImageNinePatch(&c, image, 2, 3, 50, 40, 10, 5, 8, 6, 0xFF00FF00u, 1, 2);
  ASSERT_EQ(log.size(), 9u);
  // The fill covers the same rectangle as the scaled centre did, and comes last as well.
  EXPECT_EQ(log.back(), "fill 12,8,32,29 " + std::to_string(0xFF00FF00u));

  // A sub-image with the same insets is already a nine-patch.
  log.clear();
  NvxImage* sub = NvxImage_createSubImage(image, 0, 0, 30, 20, 30, 20, 10, 5, 8, 6, 2, false);
  ASSERT_EQ(sub->kind, NVX_IMAGE_SUB);
  // The whole image goes on in one scaled call, with the caller's mode 4 and not the 2 the
  // sub-image was made with.
  NvxGraphicsContext_drawImageNinePatch(&c, sub, 2, 3, 50, 40, 10, 5, 8, 6, 0, 1, 4);
  EXPECT_EQ(log, Log{"scaled 0,0,30,20,2,3,50,40,1,4"});
  NvxImage_release(sub);
  NvxImage_release(image);
}

// ---- default image drawing, by the pixels it gives ----

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // White and opaque everywhere, so a pixel nobody drew can be told by its value.
    target_ = nvx_test::MakeBitmap(40, 30, NVX_PIXEL_BGRA, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
    context_ = NvxBitmapContext_createForImage(nullptr, target_);
    ASSERT_NE(context_, nullptr);
  }
  void TearDown() override {
    context_->release(context_);
    NvxImage_release(target_);
  }
  NvxImage* target_ = nullptr;
  NvxGraphicsContext* context_ = nullptr;
};

TEST_F(DrawingTest, ANinePatchAtItsOwnSizeDrawsEachPixelOnce) {
  // Translucent pixels: a pixel drawn twice over white would come out darker.
  NvxImage* image = nvx_test::MakeBitmap(17, 13, NVX_PIXEL_BGRA, [](int32_t x, int32_t y) {
    // The largest values, 16 * 13 = 208 and 12 * 17 = 204, fit their bytes, so no two pixels share
    // a colour.
    return 0x80000000u | uint32_t(x * 13) << 16 | uint32_t(y * 17);
  });
  context_->drawImageNinePatch(context_, image, 3, 4, 17, 13, 5, 4, 6, 3, 0, 0, NVX_SCALE_BILINEAR);
  NvxImage* once = nvx_test::MakeBitmap(17, 13, NVX_PIXEL_BGRA, [](int32_t, int32_t) { return 0xFFFFFFFFu; });
  // One blend over white by the blitter gives the expected colours, independent of how the
  // nine-patch is cut up.
  NvxBlit_copy(nvx_test::AsBitmap(image)->pixels, 17 * 4, NVX_PIXEL_BGRA, nvx_test::AsBitmap(once)->pixels, 17 * 4,
               NVX_PIXEL_BGRA, 17, 13, 0, NVX_BLIT_NO_COLOUR);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 3 && x < 20 && y >= 4 && y < 17;
      ASSERT_EQ(Pixel(target_, x, y), inside ? Pixel(once, x - 3, y - 4) : 0xFFFFFFFFu) << x << "," << y;
    }
  NvxImage_release(once);
  NvxImage_release(image);
}

TEST_F(DrawingTest, GridImagesDrawTheirCells) {
  // A 2 x 2 grid of 6 x 4 cells; the right column's children are narrower (3 wide).
  NvxImage* children[4] = {Numbered(6, 4, 1), Numbered(3, 4, 2), Numbered(6, 4, 3), Numbered(3, 4, 4)};
  // The grid and its array of children live on the stack, so the grid is not released; only the
  // children are, at the end.
  NvxGridImage grid = {};
  grid.head.kind = NVX_IMAGE_GRID;
  grid.head.width = 9;
  grid.head.height = 8;
  grid.columns = 2;
  grid.cellWidth = 6;
  grid.cellHeight = 4;
  grid.children = children;
  // Takes a grid pixel to its child: (8, 7) is column 1, row 1, so child 3 at (2, 3). It holds for
  // gx below 9, because the right children have only 3 columns.
  auto expected = [&](int32_t gx, int32_t gy) {
    NvxImage* child = children[(gx / 6) + (gy / 4) * 2];
    return Pixel(child, gx % 6, gy % 4);
  };
  // Part of the grid at its own size: (2, 1) to (8, 7) at (10, 10).
  context_->drawImagePart(context_, &grid.head, 2, 1, 7, 6, 10, 10, 1);
  // The part crosses column 6 and row 4, so all four children have to supply pixels.
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(Pixel(target_, 10 + x, 10 + y), expected(2 + x, 1 + y)) << x << "," << y;
  // Columns 17 and 9 lie just right and left of the 7 columns drawn at 10.
  EXPECT_EQ(Pixel(target_, 17, 10), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(target_, 9, 10), 0xFFFFFFFFu);

  // Doubled with nearest neighbour: each grid pixel becomes a 2 x 2 block.
  context_->drawImageScaled(context_, &grid.head, 0, 0, 9, 8, 0, 0, 18, 16, 1, NVX_SCALE_NEAREST);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 18; ++x) ASSERT_EQ(Pixel(target_, x, y), expected(x / 2, y / 2)) << x << "," << y;

  // A rectangle reaching past the grid, and cells of size 0, draw nothing beyond it.
  context_->drawImagePart(context_, &grid.head, -5, -5, 40, 40, 20, 0, 1);
  // With no cell width there is no column to find. The checked pixel at (0, 20) lies below
  // everything drawn at the left before, so it must still be white.
  grid.cellWidth = 0;
  context_->drawImagePart(context_, &grid.head, 0, 0, 9, 8, 0, 20, 1);
  EXPECT_EQ(Pixel(target_, 0, 20), 0xFFFFFFFFu);
  for (NvxImage* child : children) NvxImage_release(child);
}

TEST_F(DrawingTest, SubImagesLandTheirRectangleOnTheDestination) {
  NvxImage* source = Numbered(20, 15);
  // The rectangle (4, 3, 8, 6) of the source, presented at its own size.
  NvxImage* sub = NvxImage_createSubImage(source, 4, 3, 8, 6, 8, 6, 0, 0, 0, 0, NVX_SCALE_NEAREST, true);
  context_->drawImage(context_, sub, 5, 7, 1);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 5 && x < 13 && y >= 7 && y < 13;
      // Target (5, 7) shows source (4, 3), the corner of the rectangle, and 5 + 8 and 7 + 6 both
      // end at 13.
      ASSERT_EQ(Pixel(target_, x, y), inside ? Pixel(source, x - 5 + 4, y - 7 + 3) : 0xFFFFFFFFu) << x << "," << y;
    }
  // Part of it: its column 2-5, row 1-3.
  context_->drawImagePart(context_, sub, 2, 1, 4, 3, 30, 20, 1);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) ASSERT_EQ(Pixel(target_, 30 + x, 20 + y), Pixel(source, 6 + x, 4 + y));
  // Stretched to twice its size with nearest neighbour.
  context_->drawImageStretched(context_, sub, 20, 0, 16, 12, 1, NVX_SCALE_NEAREST);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(Pixel(target_, 20 + x, y), Pixel(source, 4 + x / 2, 3 + y / 2));
  NvxImage_release(sub);
  NvxImage_release(source);
}

}  // namespace
