/*
 * Checks the drawing context by painting into small bitmaps and reading single pixels back. The
 * fixture stacks a target bitmap, a bitmap context and the drawing context, and tears them down in
 * reverse while checking that the reference count balances. Tests reach operations through the
 * exported functions or straight through class slots, and some replace hooks on the graphics
 * context to count calls or force a failure. Two further tests work without the fixture: one swaps
 * the global platform tables, the other goes through the Core Graphics backend to a PNG file.
 */
#include "runtime/graphics/imaging/nvx_drawing_context.h"

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/cg/nvx_cg.h"
#include "runtime/graphics/codec/testing/nvx_codec_test_util.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/testing/nvx_test_images.h"
#include "runtime/graphics/image/nvx_bitmap_description.h"
#include "runtime/graphics/imaging/nvx_image_decoder.h"
#include "runtime/graphics/imaging/nvx_image_object.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/text/testing/nvx_test_font.h"
#include "sdk/graphics/testing/pixels.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nvx_test::Pixel;

// Small enough to check pixel by pixel, yet wide enough that text at x 22 runs off the right edge.
constexpr int32_t kWidth = 24, kHeight = 8;

// Reaches slots through the object's table, as real callers do, so the overrides are what gets
// tested. F must be the slot's exact function type.
template <typename F>
F SlotOf(void* object, NvxCanvasSlot slot) {
  return reinterpret_cast<F>(NvxObject_class(object)[slot]);
}

// The last argument makes the move relative, so it adds to the translation already in place.
int Translate(void* dc, int32_t dx, int32_t dy) {
  return SlotOf<int (*)(void*, int32_t, int32_t, bool)>(dc, NVX_CANVAS_SLOT_TRANSLATE)(dc, dx, dy, true);
}

// The pixels of any plain bitmap as straight 0xAARRGGBB words, row by row.
std::vector<uint32_t> Words(NvxImage* image) {
  // Works on a converted copy, so formats with different byte orders can be compared with the same
  // expected words and the image itself is left alone.
  auto* b = nvx_test::AsBitmap(image);
  NvxImage* words =
      NvxImage_copyConverted(b->pixels, image->width, image->height, b->stride, b->format, NVX_PIXEL_BGRA);
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < image->height; ++y)
    for (int32_t x = 0; x < image->width; ++x) out.push_back(Pixel(words, x, y));
  NvxImage_release(words);
  return out;
}

// Words as they come back from a premultiplied copy: the bitmap contexts prepare images
// that use alpha in format 10.
std::vector<uint32_t> ThroughPremultiplied(std::vector<uint32_t> words) {
  // Premultiplying rounds, so words with partial alpha may not survive exactly. Expected values
  // take the same round trip as the image; opaque words are compared directly elsewhere.
  for (uint32_t& w : words) w = NvxColor_unpremultiply(NvxColor_premultiply(w));
  return words;
}

// The NvxImage an image object wraps (one reference for the caller).
NvxImage* ImageOf(void* object) {
  void* image = nullptr;
  EXPECT_EQ(NvxBitmapInterface_query(object, NVX_INTERFACE_NVX_IMAGE, &image), NVX_OK);
  return static_cast<NvxImage*>(image);
}

// Hands the image's reference to the new object: tests release the object and not the image.
void* Wrap(NvxImage* image) {
  void* object = nullptr;
  EXPECT_EQ(NvxImageObject_wrap(image, &object), NVX_OK);
  return object;
}

// The result is released with NvxBitmapInterface_release. The pixels stay the test's own and must
// outlive the object.
void* Described(const NvxBitmapDescription& d) {
  NvxBitmapObject* object = nullptr;
  EXPECT_EQ(NvxBitmapObject_create(&object, &d, false, nullptr, 0), NVX_OK);
  return object;
}

NvxBitmapDescription Description(int32_t type, const void* pixels, int32_t width, int32_t height, int32_t stride,
                                 int32_t bitsPerPixel) {
  // Zeroed first, so the palette is null and its count 0 unless a test sets them.
  NvxBitmapDescription d = {};
  // The field is not const, though the tests pass constant arrays; the drawing code under test
  // only reads them.
  d.pixels = static_cast<uint8_t*>(const_cast<void*>(pixels));
  d.type = type;
  d.bitsPerPixel = uint8_t(bitsPerPixel);
  d.stride = stride;
  // Sizes are 16 bits wide in a description, so 65535 is the largest that fits.
  d.width = uint16_t(width);
  d.height = uint16_t(height);
  return d;
}

// A drawing context over a bitmap context that paints into a cleared format-9 target.
struct DrawingContextTest : testing::Test {
  void SetUp() override {
    // A member, since the graphics context keeps a pointer to the table and uses it until
    // TearDown.
    ops_ = nvx_test::InflatingPlatformOps();
    // Each pixel starts as 0, so a pixel that still reads 0 was not painted.
    target_ = nvx_test::MakeBitmap(kWidth, kHeight, NVX_PIXEL_BGRA, [](int32_t, int32_t) { return 0u; });
    gc_ = NvxBitmapContext_createForImage(&ops_, target_);
    ASSERT_NE(gc_, nullptr);
    ASSERT_EQ(NvxDrawingContext_createForGraphicsContext(&dc_, gc_), NVX_OK);
  }
  void TearDown() override {
    // The drawing context goes first. If a test kept a reference to it, Finalize would not run and
    // the count below would stay at 2.
    NvxCanvas_release(dc_);
    EXPECT_EQ(gc_->refCount, 1);  // the drawing context gave its reference back
    // The target goes after the context that paints into it.
    gc_->release(gc_);
    NvxImage_release(target_);
  }
  uint32_t At(int32_t x, int32_t y) { return Pixel(target_, x, y); }

  NvxPlatformOps ops_;
  NvxImage* target_ = nullptr;
  NvxGraphicsContext* gc_ = nullptr;
  NvxDrawingContext* dc_ = nullptr;
};

TEST_F(DrawingContextTest, CreationHoldsTheGraphicsContextAndAnswersTheFixedQueries) {
  // Failed creations must not take a reference: the count stays at 2, one from SetUp and one held
  // by dc_.
  NvxDrawingContext* other = nullptr;
  EXPECT_EQ(NvxDrawingContext_createForGraphicsContext(&other, nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxDrawingContext_createForGraphicsContext(nullptr, gc_), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(gc_->refCount, 2);

  void* out = nullptr;
  ASSERT_EQ(NvxDrawingContext_query(dc_, NVX_DRAWING_INTERFACE_GRAPHICS_CONTEXT, &out), NVX_OK);
  EXPECT_EQ(out, gc_);
  EXPECT_EQ(gc_->refCount, 3);
  // Gives back the reference that the query added, 3 down to 2.
  gc_->release(gc_);
  ASSERT_EQ(NvxDrawingContext_query(dc_, NVX_DRAWING_INTERFACE_SELF, &out), NVX_OK);
  EXPECT_EQ(out, dc_);
  // The self query retains as well, so it needs its own release.
  NvxCanvas_release(out);
  // An id that is not known must also clear out, which still held dc_ from the query before.
  EXPECT_EQ(NvxDrawingContext_query(dc_, 5, &out), NVX_UNSUPPORTED);
  EXPECT_EQ(out, nullptr);

  NvxCanvasInfo info = {};
  ASSERT_EQ(SlotOf<int (*)(void*, NvxCanvasInfo*)>(dc_, NVX_CANVAS_SLOT_GET_INFO)(dc_, &info), NVX_OK);
  EXPECT_EQ(info.width, kWidth);
  EXPECT_EQ(info.height, kHeight);
  EXPECT_EQ(info.bitsPerPixel, 32);

  // The text flag rows test the mask 0x147: 0x40 and 0x100 each share a bit with it, while 0x208
  // shares none. The attached row is one this class leaves to the canvas.
  struct Row {
    int32_t feature, value;
    bool expected;
  } rows[] = {
      {NVX_CANVAS_FEATURE_SCALE, 0, false},         {NVX_CANVAS_FEATURE_ROTATION, 0, false},
      {NVX_CANVAS_FEATURE_TEXT_FLAGS, 0, true},     {NVX_CANVAS_FEATURE_TEXT_FLAGS, 0x40, true},
      {NVX_CANVAS_FEATURE_TEXT_FLAGS, 0x100, true}, {NVX_CANVAS_FEATURE_TEXT_FLAGS, 0x208, false},
      {NVX_CANVAS_FEATURE_ATTACHED, 0, true},       {NVX_CANVAS_FEATURE_TINY_IMAGES, 0, false},
  };
  auto supports = SlotOf<bool (*)(void*, int32_t, int32_t)>(dc_, NVX_CANVAS_SLOT_SUPPORTS);
  for (const Row& r : rows) EXPECT_EQ(supports(dc_, r.feature, r.value), r.expected) << r.feature << " " << r.value;

  // Device pixels only: no scale but 1.0, no rotation.
  auto setScale = SlotOf<int (*)(void*, int32_t, int32_t, bool)>(dc_, NVX_CANVAS_SLOT_SET_SCALE);
  auto setRotation = SlotOf<int (*)(void*, int32_t, bool)>(dc_, NVX_CANVAS_SLOT_SET_ROTATION);
  EXPECT_EQ(setScale(dc_, 1, 2, false), NVX_UNSUPPORTED);
  // Equal terms other than 1/1 show that the ratio is judged and not the numbers.
  EXPECT_EQ(setScale(dc_, 3, 3, false), NVX_OK);
  EXPECT_EQ(dc_->canvas.transform.scale, NVX_FIXED_ONE);
  EXPECT_EQ(setRotation(dc_, 90, false), NVX_UNSUPPORTED);
  EXPECT_EQ(setRotation(dc_, 0x10000, false), NVX_OK);  // only the low 16 bits count
  EXPECT_EQ(dc_->canvas.transform.rotation, 0);

  EXPECT_EQ(SlotOf<int (*)(void*)>(dc_, NVX_CANVAS_SLOT_ANSWER_ONE)(dc_), 1);
  EXPECT_EQ(SlotOf<int32_t (*)(void*)>(dc_, NVX_CANVAS_SLOT_PREFERRED_TYPE)(dc_), NVX_PIXEL_TYPE_ARGB);
  NvxRect box = {0, 0, 4, 4};
  EXPECT_EQ(NvxCanvas_drawTextPlaceholder(dc_, 0, 0, &box, nullptr), NVX_UNSUPPORTED);
}

TEST_F(DrawingContextTest, PaintBracketsReachTheGraphicsContextOnce) {
  // Static because the hooks are plain function pointers, for which a lambda may not capture. They
  // are reset by hand so that a repeated run in one process starts from 0.
  static int begins, ends;
  begins = ends = 0;
  gc_->beginPaint = [](NvxGraphicsContext*) { ++begins; };
  gc_->endPaint = [](NvxGraphicsContext*) { ++ends; };
  EXPECT_TRUE(NvxDrawingContext_beginPaint(dc_));
  // The refused second call must not reach the hook, so begins stays at 1.
  EXPECT_FALSE(NvxDrawingContext_beginPaint(dc_));
  EXPECT_EQ(begins, 1);
  NvxDrawingContext_endPaint(dc_);
  EXPECT_EQ(ends, 1);
  // Shows that the end cleared the painting flag, so a new bracket can open.
  EXPECT_TRUE(NvxDrawingContext_beginPaint(dc_));
  EXPECT_EQ(begins, 2);
}

TEST_F(DrawingContextTest, FillsTakeTheFillColourTheTranslationAndTheClip) {
  // The colour is cast because values are signed 32-bit; the cached copy must come out as the same
  // bits, unsigned.
  NvxCanvas_setValue(dc_, NVX_CANVAS_VALUE_FILL_COLOUR, int32_t(0xFF112233));
  EXPECT_EQ(dc_->fillColour, 0xFF112233u);
  ASSERT_EQ(Translate(dc_, 2, 1), NVX_OK);
  // User rectangle (0, 0) 2 x 2 moved by (2, 1) covers device x 2 to 3 and y 1 to 2. The two
  // corners are checked, then the pixels just left and right of it.
  ASSERT_EQ(NvxCanvas_fillRect(dc_, 0, 0, 2, 2), NVX_OK);
  EXPECT_EQ(At(2, 1), 0xFF112233u);
  EXPECT_EQ(At(3, 2), 0xFF112233u);
  EXPECT_EQ(At(1, 1), 0u);
  EXPECT_EQ(At(4, 1), 0u);

  // The clip is given in user space and reaches the graphics context in device pixels.
  ASSERT_EQ(NvxDrawingContext_clipRect(dc_, 1, 1, 1, 1, NVX_CLIP_NARROW), NVX_OK);
  // User (1, 1) plus the translation (2, 1) gives device (3, 2).
  EXPECT_EQ(gc_->clipX, 3);
  EXPECT_EQ(gc_->clipY, 2);
  NvxCanvas_setValue(dc_, NVX_CANVAS_VALUE_FILL_COLOUR, int32_t(0xFF00FF00));
  // Starts at device (0, 0) and covers the whole target, so the clip alone limits it to the one
  // pixel at (3, 2). Its left neighbour keeps the earlier colour.
  NvxCanvas_fillRect(dc_, -2, -1, kWidth, kHeight);
  EXPECT_EQ(At(3, 2), 0xFF00FF00u);
  EXPECT_EQ(At(2, 2), 0xFF112233u);
  EXPECT_EQ(At(0, 0), 0u);
  ASSERT_EQ(NvxCanvas_popClip(dc_), NVX_OK);
  // The pop must be handed over too: the clip is back to the whole 24 x 8 target.
  EXPECT_EQ(gc_->clipWidth, kWidth);
  EXPECT_EQ(gc_->clipHeight, kHeight);

  // A restore brings back the colours and the clip that drawings keep to.
  ASSERT_EQ(NvxCanvas_save(dc_), NVX_OK);
  NvxCanvas_setValue(dc_, NVX_CANVAS_VALUE_FILL_COLOUR, int32_t(0xFFFF0000));
  NvxDrawingContext_clipRect(dc_, 0, 0, 1, 1, NVX_CLIP_SET);
  EXPECT_EQ(gc_->clipWidth, 1);
  ASSERT_EQ(NvxCanvas_restore(dc_), NVX_OK);
  // The restore bypasses SetValue, so this fails if the cached colour is not converted again.
  EXPECT_EQ(dc_->fillColour, 0xFF00FF00u);
  EXPECT_EQ(gc_->clipWidth, kWidth);
  // One pixel at device (0, 0), outside the old one-pixel clips in effect: green shows that colour
  // and clip both came back.
  NvxCanvas_fillRect(dc_, -2, -1, 1, 1);
  EXPECT_EQ(At(0, 0), 0xFF00FF00u);
}

TEST_F(DrawingContextTest, TextIsDrawnByTheFontsInTheTextColourAtTheTranslation) {
  // The test font records its draw calls here, so the vector has to outlive the font.
  std::vector<NvxTestDrawCall> calls;
  NvxTestFont* font = NvxTestFont_create(6, &calls);
  ASSERT_NE(font, nullptr);
  // Text and fill colours differ, so glyphs painted in the wrong one would show.
  NvxCanvas_setValue(dc_, NVX_CANVAS_VALUE_TEXT_COLOUR, int32_t(0xFF0000FF));
  NvxCanvas_setValue(dc_, NVX_CANVAS_VALUE_FILL_COLOUR, int32_t(0xFF00FF00));
  ASSERT_EQ(Translate(dc_, 1, 1), NVX_OK);
  const NvxRect box = {0, 0, 40, 6};
  auto drawText = SlotOf<NvxCanvasDrawText>(dc_, NVX_CANVAS_SLOT_DRAW_TEXT);
  ASSERT_EQ(drawText(dc_, nullptr, font, 0, "a b", -1, &box, nullptr), NVX_OK);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "a b");
  // Each inked character is an 8 x 4 cell one pixel inside its 10-pixel slot.
  for (int32_t x = 0; x < kWidth; ++x) {
    // With the translation of 1, "a" owns x 1 to 10 and inks 2 to 9, the space owns 11 to 20, and
    // "b" owns 21 to 30 and inks 22 to 29, of which the target shows 22 and 23.
    const bool inked = x >= 2 && x < 10;  // "a"; the space leaves its slot and "b" starts at 22
    EXPECT_EQ(At(x, 2), inked ? 0xFF0000FFu : x >= 22 ? 0xFF0000FFu : 0u) << x;
  }
  // The ink is 4 rows high, y 2 to 5, so the rows just above and below it stay clear.
  EXPECT_EQ(At(2, 1), 0u);
  EXPECT_EQ(At(2, 6), 0u);
  EXPECT_EQ(dc_->fillColour, 0xFF00FF00u);  // the font's fills gave the fill colour back

  auto measure = SlotOf<NvxCanvasMeasureText>(dc_, NVX_CANVAS_SLOT_MEASURE_TEXT);
  int32_t fitting = -1, width = -1;
  // At 10 pixels a character, two fit into 25 and take 20; a third would need 30.
  ASSERT_EQ(measure(dc_, nullptr, font, 0, "abc", 3, 25, &fitting, &width), NVX_OK);
  EXPECT_EQ(fitting, 2);
  EXPECT_EQ(width, 20);
  NvxFontObject_release(font);
}

TEST_F(DrawingContextTest, ImagesDrawFromImageObjectsAndDescribedBitmaps) {
  // An image object, whole and in part.
  void* numbered = Wrap(nvx_test::Numbered(3, 2));
  ASSERT_EQ(NvxDrawingContext_drawImage(dc_, numbered, nullptr, 1, 1), NVX_OK);
  // Numbered pixels hold their own x in the red byte and y in the green, so a swapped or shifted
  // copy cannot pass.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(At(1 + x, 1 + y), 0xFF00005Au | uint32_t(x) << 16 | uint32_t(y) << 8);
  // Takes source pixels (1, 1) and (2, 1) to (5, 4) and (6, 4). Row 5 stays clear, which shows
  // that only one source row was drawn.
  const NvxRect part = {1, 1, 2, 1};
  ASSERT_EQ(NvxDrawingContext_drawImage(dc_, numbered, &part, 5, 4), NVX_OK);
  EXPECT_EQ(At(5, 4), 0xFF01015Au);
  EXPECT_EQ(At(6, 4), 0xFF02015Au);
  EXPECT_EQ(At(5, 5), 0u);
  NvxBitmapInterface_release(numbered);

  // Bitmap objects are read in place: bytes R, G, B (type 24) replace what they cover.
  const uint8_t rgb[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  // A stride of 6 is exactly two pixels of 3 bytes, the shortest row that is accepted.
  void* bitmap = Described(Description(NVX_PIXEL_TYPE_RGB, rgb, 2, 1, 6, 24));
  ASSERT_EQ(NvxDrawingContext_drawImage(dc_, bitmap, nullptr, 0, 5), NVX_OK);
  EXPECT_EQ(At(0, 5), 0xFF102030u);
  EXPECT_EQ(At(1, 5), 0xFF405060u);
  NvxBitmapInterface_release(bitmap);

  // A word with alpha 0: composited (nothing changes) with type 25, copied as opaque with
  // type 26, whose alpha byte is ignored.
  const uint32_t clear = 0x00ABCDEF;
  // Both types are drawn at the same place, so the value checked after the loop is what the second
  // one, the opaque copy, left there.
  for (int32_t type : {NVX_PIXEL_TYPE_ARGB, NVX_PIXEL_TYPE_XRGB}) {
    void* word = Described(Description(type, &clear, 1, 1, 4, 32));
    ASSERT_EQ(NvxDrawingContext_drawImage(dc_, word, nullptr, 1, 1), NVX_OK);
    NvxBitmapInterface_release(word);
  }
  EXPECT_EQ(At(1, 1), 0xFFABCDEFu);
  // Checks the alpha type by itself on a pixel the loop did not touch. It still holds the numbered
  // image's 0xFF01005A, which a zero-alpha word must leave unchanged.
  const uint32_t before = At(2, 1);
  void* word = Described(Description(NVX_PIXEL_TYPE_ARGB, &clear, 1, 1, 4, 32));
  NvxDrawingContext_drawImage(dc_, word, nullptr, 2, 1);
  EXPECT_EQ(At(2, 1), before);
  NvxBitmapInterface_release(word);

  // Indexed: 1-bit indices into R, G, B, A palette entries.
  const uint8_t palette[] = {0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
  // 0x40 is 01000000 in binary. Indices are read from the high bit down, giving entry 0 (red) and
  // then entry 1 (blue).
  const uint8_t indices[] = {0x40};  // 0, 1
  NvxBitmapDescription indexed = Description(NVX_PIXEL_TYPE_INDEXED, indices, 2, 1, 1, 1);
  indexed.palette = const_cast<uint8_t*>(palette);
  indexed.paletteCount = 2;
  void* indexedObject = Described(indexed);
  ASSERT_EQ(NvxDrawingContext_drawImage(dc_, indexedObject, nullptr, 6, 0), NVX_OK);
  EXPECT_EQ(At(6, 0), 0xFFFF0000u);
  EXPECT_EQ(At(7, 0), 0xFF0000FFu);
  NvxBitmapInterface_release(indexedObject);

  // Types without a pixel format, and bitmaps without pixels, draw nothing.
  for (auto [type, pixels, status] :
       {std::tuple{NVX_PIXEL_TYPE_24_ALPHA, static_cast<const void*>(rgb), NVX_FAILED},
        std::tuple{NVX_PIXEL_TYPE_RGB, static_cast<const void*>(nullptr), NVX_UNSUPPORTED}}) {
    // The object itself can be created; it is drawing that reports the status, so both checks
    // inside ReadDescription are reached.
    void* bad = Described(Description(type, pixels, 2, 1, 6, 24));
    EXPECT_EQ(NvxDrawingContext_drawImage(dc_, bad, nullptr, 0, 0), status) << type;
    NvxBitmapInterface_release(bad);
  }
  EXPECT_EQ(NvxDrawingContext_drawImage(dc_, nullptr, nullptr, 0, 0), NVX_INVALID_ARGUMENT);
}

TEST_F(DrawingContextTest, TiledImagesFillTheRectangleWithinTheClipAndLeaveTheClipAsItWas) {
  void* tile = Wrap(nvx_test::Numbered(2, 2));
  // The expected tile pixel for an offset from the rectangle's corner; the remainder by 2 repeats
  // the 2 x 2 tile.
  auto tilePixel = [](int32_t x, int32_t y) { return 0xFF00005Au | uint32_t(x % 2) << 16 | uint32_t(y % 2) << 8; };
  NvxDrawingContext_clipRect(dc_, 0, 0, 6, 4, NVX_CLIP_NARROW);
  // Neither side is a multiple of the tile, and the rectangle reaches past the clip, so tiles get
  // cut at the right and bottom.
  const NvxRect rect = {1, 1, 7, 5};
  ASSERT_EQ(NvxDrawingContext_drawImageTiled(dc_, tile, &rect, 0), NVX_OK);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      // The rectangle starts at (1, 1) and the clip ends before (6, 4), so x 1 to 5 and y 1 to 3
      // are covered. The phase is counted from the rectangle's corner, not from the clip's.
      const bool covered = x >= 1 && y >= 1 && x < 6 && y < 4;
      EXPECT_EQ(At(x, y), covered ? tilePixel(x - 1, y - 1) : 0u) << x << "," << y;
    }
  // The clip pushed for tiling has been popped again, leaving the 6 x 4 one set above.
  EXPECT_EQ(gc_->clipWidth, 6);
  EXPECT_EQ(gc_->clipHeight, 4);

  // A rectangle of the image's size: the image once at its origin, even outside the clip.
  const NvxRect once = {6, 4, 2, 2};
  ASSERT_EQ(NvxDrawingContext_drawImageTiled(dc_, tile, &once, 0), NVX_OK);
  EXPECT_EQ(At(6, 4), 0u);  // the graphics context still clips it
  NvxCanvas_popClip(dc_);
  ASSERT_EQ(NvxDrawingContext_drawImageTiled(dc_, tile, &once, 0), NVX_OK);
  // The last pixel of the tile, at offset (1, 1) from the rectangle's corner.
  EXPECT_EQ(At(7, 5), tilePixel(1, 1));
  NvxBitmapInterface_release(tile);
}

TEST_F(DrawingContextTest, ScaledImagesStretchIntoTheRectangleWithoutTheTransform) {
  void* image = Wrap(nvx_test::Numbered(2, 1));
  // Set so that a translated result would show up at (3, 3), which must stay clear at the end.
  ASSERT_EQ(Translate(dc_, 3, 3), NVX_OK);
  const NvxRect rect = {0, 0, 4, 2};
  ASSERT_EQ(NvxDrawingContext_drawImageScaled(dc_, image, &rect), NVX_OK);
  // Two source pixels stretch over four columns, so x / 2 picks the source: 0, 0, 1, 1. Both rows
  // repeat the single source row.
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(At(x, y), 0xFF00005Au | uint32_t(x / 2) << 16) << x << "," << y;
  EXPECT_EQ(At(4, 0), 0u);
  EXPECT_EQ(At(3, 3), 0u);
  NvxBitmapInterface_release(image);
}

TEST_F(DrawingContextTest, ImagesAreMadeByTheGraphicsContext) {
  void* made = nullptr;
  ASSERT_EQ(NvxDrawingContext_createImage(dc_, 4, 3, &made), NVX_OK);
  NvxImage* image = ImageOf(made);
  EXPECT_EQ(nvx_test::AsBitmap(image)->format, NVX_PIXEL_RGBA);
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(image->height, 3);
  // The query in ImageOf added a reference, so the image and its object are released separately.
  NvxImage_release(image);
  NvxBitmapInterface_release(made);

  // From a description: a copy of its pixels, prepared unless asked not to be.
  const uint8_t rgb[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0, 0, 0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0, 0, 0};
  const NvxBitmapDescription d = Description(NVX_PIXEL_TYPE_RGB, rgb, 2, 2, 8, 24);
  const std::vector<uint32_t> expected = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  for (int32_t flags : {0, NVX_DECODE_NO_PREPARE}) {
    ASSERT_EQ(NvxDrawingContext_createImageFromBitmap(dc_, &d, flags, &made), NVX_OK) << flags;
    image = ImageOf(made);
    // The image must have its own pixels, since the description is only borrowed for the call.
    EXPECT_NE(nvx_test::AsBitmap(image)->pixels, rgb);
    EXPECT_EQ(Words(image), expected) << flags;
    if (flags) {
      // The unprepared copy keeps the source's format. A prepared one may have another, so only
      // its colours are compared.
      EXPECT_EQ(nvx_test::AsBitmap(image)->format, NVX_PIXEL_RGB);
    }
    NvxImage_release(image);
    NvxBitmapInterface_release(made);
  }
  // Each starts as a good description and changes one field, so the status can come from that
  // field alone.
  NvxBitmapDescription noFormat = d, noPixels = d, indexed = d;
  noFormat.type = NVX_PIXEL_TYPE_24_ALPHA;
  noPixels.pixels = nullptr;
  indexed.type = NVX_PIXEL_TYPE_INDEXED;
  EXPECT_EQ(NvxDrawingContext_createImageFromBitmap(dc_, &noFormat, 0, &made), NVX_FAILED);
  EXPECT_EQ(NvxDrawingContext_createImageFromBitmap(dc_, &noPixels, 0, &made), NVX_UNSUPPORTED);
  // Indexed bitmaps can be drawn but not copied this way: the type has no pixel format of its own.
  EXPECT_EQ(NvxDrawingContext_createImageFromBitmap(dc_, &indexed, 0, &made), NVX_FAILED);
  // Before these calls made still held the object released in the loop, so null shows that the
  // failing calls cleared it.
  EXPECT_EQ(made, nullptr);
}

TEST_F(DrawingContextTest, DecodingTriesTheBuiltInDecodersThenTheGraphicsContext) {
  const Bytes png = nvx_test::WritePng(nvx_test::SyntheticPng(5, 4, 6, 8, 3));
  void* decoded = nullptr;
  ASSERT_EQ(NvxDrawingContext_decodeImage(dc_, 0, png.data(), int32_t(png.size()), &decoded), NVX_OK);
  NvxImage* image = ImageOf(decoded);
  // The decoded image went through preparation, so the reference pixels take the premultiplied
  // round trip as well.
  EXPECT_EQ(Words(image), ThroughPremultiplied(nvx_test::ReferencePng(png)));
  NvxImage_release(image);
  NvxBitmapInterface_release(decoded);

  // The runtime's 'C' pixel blocks are the graphics context's: 2 x 1 of ARGB 4-4-4-4.
  Bytes c = {'C', 2, 1};
  const Bytes block = nvx_test::Deflate({0xF1, 0x23, 0xF4, 0x56});
  c.insert(c.end(), block.begin(), block.end());
  // The built-in decoders turn this down, so an image here shows that the graphics context was
  // tried next.
  ASSERT_EQ(NvxDrawingContext_decodeImage(dc_, 0, c.data(), int32_t(c.size()), &decoded), NVX_OK);
  image = ImageOf(decoded);
  EXPECT_EQ(Words(image), (std::vector<uint32_t>{0xFF112233, 0xFF445566}));
  NvxImage_release(image);
  NvxBitmapInterface_release(decoded);

  // Neither knows it: the built-in status.
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  EXPECT_EQ(NvxDrawingContext_decodeImage(dc_, 0, gif.data(), int32_t(gif.size()), &decoded), NVX_UNSUPPORTED);
  EXPECT_EQ(decoded, nullptr);
  // Cuts after the 8-byte signature and the 25-byte IHDR chunk, 7 bytes into the next chunk's
  // header. The status is the one from the built-in decoder, though the graphics context was tried
  // as well.
  Bytes truncated(png.begin(), png.begin() + 40);
  EXPECT_EQ(NvxDrawingContext_decodeImage(dc_, 0, truncated.data(), int32_t(truncated.size()), &decoded),
            NVX_NO_MEMORY);
  EXPECT_EQ(decoded, nullptr);
}

TEST_F(DrawingContextTest, FinishingTurnsBitmapsIntoPreparedCopies) {
  // Opaque, half transparent and fully clear words, so the round trip through premultiplied colour
  // is tested at both ends and in between.
  const uint32_t words[] = {0xFF010203, 0x80040506, 0x00000000, 0xFF0A0B0C};
  void* bitmap = Described(Description(NVX_PIXEL_TYPE_ARGB, words, 2, 2, 8, 32));
  void* finished = nullptr;
  ASSERT_EQ(NvxDrawingContext_finishBitmap(dc_, 0, bitmap, true, &finished), NVX_OK);
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(NvxBitmapInterface_kind(finished), NVX_BITMAP_KIND_IMAGE);
  NvxImage* image = ImageOf(finished);
  // A prepared copy must not share the caller's array, which the bitmap object reads in place.
  EXPECT_NE(nvx_test::AsBitmap(image)->pixels, reinterpret_cast<const uint8_t*>(words));
  EXPECT_EQ(Words(image), ThroughPremultiplied(std::vector<uint32_t>(std::begin(words), std::end(words))));
  NvxImage_release(image);
  NvxBitmapInterface_release(finished);
  NvxBitmapInterface_release(bitmap);

  // The decoders finish through it: a raw bitmap becomes an image of the context.
  const Bytes raw = {'R', 0, 2, 0, 1, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  ASSERT_EQ(NvxDrawingContext_decodeImageBuiltin(dc_, 0, raw.data(), int32_t(raw.size()), &finished), NVX_OK);
  EXPECT_EQ(NvxBitmapInterface_kind(finished), NVX_BITMAP_KIND_IMAGE);
  image = ImageOf(finished);
  EXPECT_EQ(Words(image), (std::vector<uint32_t>{0xFF112233, 0xFF445566}));
  NvxImage_release(image);
  NvxBitmapInterface_release(finished);

  // A context that prepares nothing finishes with no image, which the decode reports.
  gc_->prepareImage = [](NvxGraphicsContext*, NvxImage*, int32_t) -> NvxImage* { return nullptr; };
  bitmap = Described(Description(NVX_PIXEL_TYPE_ARGB, words, 2, 2, 8, 32));
  // finished still holds the object released above, so the null after the call shows that it was
  // cleared and not just left.
  EXPECT_EQ(NvxDrawingContext_finishBitmap(dc_, 0, bitmap, true, &finished), NVX_OK);
  EXPECT_EQ(finished, nullptr);
  NvxBitmapInterface_release(bitmap);
  // The same missing image is success for finishing but an error for a decoder, which has promised
  // its caller an image.
  EXPECT_EQ(NvxDrawingContext_decodeImageBuiltin(dc_, 0, raw.data(), int32_t(raw.size()), &finished), NVX_NO_MEMORY);
}

TEST(ImageObjectDrawingContextTest, PaintsIntoPlainBitmapsWithTheGlobalPlatformTable) {
  // The globals belong to the whole process, so both fields are saved here and put back at the
  // end.
  NvxGlobals* globals = NvxGlobals_get();
  void* const savedBridge = globals->textureBridge;
  NvxPlatformOps* const savedOps = globals->platformOps;
  globals->textureBridge = nullptr;
  globals->platformOps = nullptr;

  void* image = Wrap(nvx_test::Numbered(4, 3));
  void* dc = nullptr;
  // With both fields null there is no table to build a bitmap context on.
  EXPECT_EQ(NvxImageObject_createDrawingContext(image, &dc), NVX_FAILED);  // no platform table yet
  EXPECT_EQ(dc, nullptr);

  NvxPlatformOps runtimeOps = nvx_test::InflatingPlatformOps();
  globals->platformOps = &runtimeOps;
  ASSERT_EQ(NvxImageObject_createDrawingContext(image, &dc), NVX_OK);
  void* gc = nullptr;
  ASSERT_EQ(NvxDrawingContext_query(dc, NVX_DRAWING_INTERFACE_GRAPHICS_CONTEXT, &gc), NVX_OK);
  EXPECT_EQ(static_cast<NvxGraphicsContext*>(gc)->platformOps, &runtimeOps);
  // The query gave a reference of its own; without this release the graphics context would outlive
  // dc.
  static_cast<NvxGraphicsContext*>(gc)->release(static_cast<NvxGraphicsContext*>(gc));
  NvxCanvas_setValue(dc, NVX_CANVAS_VALUE_FILL_COLOUR, int32_t(0xFF808080));
  ASSERT_EQ(NvxCanvas_fillRect(dc, 1, 1, 2, 1), NVX_OK);
  NvxCanvas_release(dc);
  // Fetched after the drawing context is gone: the paint went straight into the image's own pixels
  // and needs no step to write it back.
  NvxImage* pixels = ImageOf(image);
  EXPECT_EQ(Pixel(pixels, 1, 1), 0xFF808080u);
  EXPECT_EQ(Pixel(pixels, 2, 1), 0xFF808080u);
  // The fill covers x 1 and 2, so the pixel at x 3 keeps its numbered value.
  EXPECT_EQ(Pixel(pixels, 3, 1), 0xFF03015Au);
  NvxImage_release(pixels);

  // Once the global graphics context exists, its table is the one taken.
  NvxPlatformOps globalOps = nvx_test::InflatingPlatformOps();
  // Built on another table than the one in platformOps, so the pointer compared below tells which
  // of the two was taken.
  NvxGraphicsContext* global = NvxBitmapContext_create(&globalOps, NVX_PIXEL_BGRA);
  globals->textureBridge = global;
  ASSERT_EQ(NvxGraphicsContext_getGlobal(), global);
  ASSERT_EQ(NvxImageObject_createDrawingContext(image, &dc), NVX_OK);
  ASSERT_EQ(NvxDrawingContext_query(dc, NVX_DRAWING_INTERFACE_GRAPHICS_CONTEXT, &gc), NVX_OK);
  EXPECT_EQ(static_cast<NvxGraphicsContext*>(gc)->platformOps, &globalOps);
  static_cast<NvxGraphicsContext*>(gc)->release(static_cast<NvxGraphicsContext*>(gc));
  NvxCanvas_release(dc);
  NvxBitmapInterface_release(image);

  // Only plain bitmaps can be painted into.
  void* indexed = Wrap(NvxImage_createIndexed(2, 2, 1, NVX_PIXEL_RGBA, 1, 2));
  EXPECT_EQ(NvxImageObject_createDrawingContext(indexed, &dc), NVX_UNSUPPORTED);
  NvxBitmapInterface_release(indexed);

  // The global context goes before globalOps leaves scope, and then the saved pointers replace
  // those to this test's objects.
  global->release(global);
  globals->textureBridge = savedBridge;
  globals->platformOps = savedOps;
}

// Through the Core Graphics backend into a view's bitmap, and out as a PNG file: an image
// whose every pixel differs comes out upright, row 0 at the top.
TEST(DrawingContextOnCoreGraphicsTest, AnAsymmetricImageIsUprightInThePngFile) {
  // Unequal sides, so swapped width and height would be noticed.
  constexpr int32_t width = 7, height = 5;
  NvxPlatformOps ops = nvx_test::InflatingPlatformOps();
  NvxGraphicsContext* cg = NvxCGContext_create(&ops);
  ASSERT_NE(cg, nullptr);
  sdk::CGContextRef view = sdk_test::createViewContext(width, height);
  // Must come before the drawing context is created, which copies the size once and does not
  // follow later changes.
  cg->width = width;
  cg->height = height;
  // The backend draws into the view's bitmap from here until the detach below.
  NvxCGContext_attach(cg, view);
  NvxDrawingContext* dc = nullptr;
  ASSERT_EQ(NvxDrawingContext_createForGraphicsContext(&dc, cg), NVX_OK);

  const Bytes png = nvx_test::WritePng(nvx_test::SyntheticPng(width, height, 2, 8, 11));
  const std::vector<uint32_t> expected = nvx_test::ReferencePng(png);
  void* image = nullptr;
  ASSERT_EQ(NvxDrawingContext_decodeImage(dc, 0, png.data(), int32_t(png.size()), &image), NVX_OK);
  NvxImage* prepared = ImageOf(image);
  // Shows that decoding ended in the backend's prepared form, so the draw below takes its route
  // for such images.
  EXPECT_EQ(prepared->kind, NVX_IMAGE_CG);  // the backend's own image
  NvxImage_release(prepared);
  ASSERT_EQ(NvxDrawingContext_drawImage(dc, image, nullptr, 0, 0), NVX_OK);
  NvxBitmapInterface_release(image);

  // The process id keeps test runs side by side from writing the same file.
  const std::string path = testing::TempDir() + "/nvx_drawing_upright_" + std::to_string(getpid()) + ".png";
  // An empty string means the file was written; otherwise the text says what went wrong.
  ASSERT_EQ(sdk_test::writePNG(view, path), "");
  std::ifstream file(path, std::ios::binary);
  const Bytes written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Removed before the checks, so a failing one leaves no file behind.
  unlink(path.c_str());
  int readWidth = 0, readHeight = 0;
  const std::vector<uint32_t> read = nvx_test::ReferencePng(written, &readWidth, &readHeight);
  ASSERT_EQ(readWidth, width);
  ASSERT_EQ(readHeight, height);
  // Compares the pixels in reading order from the top row, so a flipped or mirrored picture fails.
  EXPECT_EQ(read, expected);

  // The drawing context gives back its reference first, the backend is detached before it is
  // released, and the view goes last because the backend drew into it.
  NvxCanvas_release(dc);
  NvxCGContext_detach(cg);
  cg->release(cg);
  sdk::CGContextRelease(view);
}

}  // namespace
