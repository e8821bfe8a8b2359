// Images: creation and layout, reference counts, sub-images, alpha scans, dithering.
#include "runtime/graphics/pixels/nvx_image.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/graphics/pixels/nvx_blit.h"
#include "runtime/graphics/pixels/nvx_color.h"

namespace {

// Valid because the head is the first member of the record, so both share one address.
NvxBitmap* AsBitmap(NvxImage* image) { return reinterpret_cast<NvxBitmap*>(image); }

// Copies through memcpy, so the byte pointer needs no alignment.
uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
void PutWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// Checks the bottom-up layout with a stride that has no slack, 10 pixels of 4 bytes, and then a
// top-down image with padded rows.
TEST(ImageTest, CreateLaysOutRowsByStride) {
  NvxImage* image = NvxImage_create(10, 10, -40, 9);
  ASSERT_NE(image, nullptr);
  NvxBitmap* b = AsBitmap(image);
  EXPECT_EQ(image->kind, NVX_IMAGE_BITMAP);
  EXPECT_EQ(image->refCount, 1);
  EXPECT_EQ(b->byteSize, 400);
  EXPECT_EQ(image->usedBytes(image), 400);
  // Row 9 is the first in memory, row 0 starts 360 bytes later.
  uint8_t* area = b->pixels + 9 * b->stride;
  EXPECT_EQ(b->pixels - area, 360);
  std::memset(area, 0x5A, 400);  // the whole area is the image's (ASan checks)
  EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % 16, 0u);
  EXPECT_EQ(image->alphaKind(image), NVX_ALPHA_STRAIGHT);
  EXPECT_TRUE(image->isUsable(image));
  NvxImage_release(image);

  // Three pixels of 3 bytes need 9 of the 16 bytes in a row; byteSize counts the padding too, 2 *
  // 16 = 32.
  NvxImage* top = NvxImage_create(3, 2, 16, 12);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(AsBitmap(top)->byteSize, 32);
  EXPECT_EQ(top->alphaKind(top), NVX_ALPHA_NONE);
  NvxImage_release(top);
}

// Each call breaks one rule and keeps the other arguments plausible, so a null result points at
// that rule.
TEST(ImageTest, CreateRefusesBadSizes) {
  EXPECT_EQ(NvxImage_create(10, 10, 40, 32), nullptr);  // no such format
  EXPECT_EQ(NvxImage_create(-1, 10, 40, 9), nullptr);
  EXPECT_EQ(NvxImage_create(10, -1, 40, 9), nullptr);
  EXPECT_EQ(NvxImage_create(11, 10, 40, 9), nullptr);  // rows would overlap
  EXPECT_EQ(NvxImage_create(11, 10, -40, 9), nullptr);
  // The stride is exactly wide enough, so only the area is refused: 65536 * 262144 is 2^34 bytes
  // against a limit of 2^28.
  EXPECT_EQ(NvxImage_create(65536, 65536, 262144, 9), nullptr);  // beyond the budget
  EXPECT_EQ(NvxImage_createFilled(1 << 30, 4, 9), nullptr);      // the stride overflows
  // Ten 8-bit indices need 10 bytes per row, and the stride gives 1.
  EXPECT_EQ(NvxImage_createIndexed(10, 10, 1, 0, 8, 4), nullptr);
  EXPECT_EQ(NvxImage_createIndexed(10, 10, 10, 0, 3, 4), nullptr);
  EXPECT_EQ(NvxImage_createIndexed(10, 10, 10, 0, 8, 257), nullptr);
  EXPECT_EQ(NvxImage_copyConverted(nullptr, 2, 2, 8, 9, 12), nullptr);
  // An empty image is not an error: 0 bytes per row suffice for 0 pixels, and the record still has
  // to be released.
  NvxImage* empty = NvxImage_create(0, 0, 0, 9);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->usedBytes(empty), 0);
  NvxImage_release(empty);
}

TEST(ImageTest, CreateFilledAndCopyConverted) {
  NvxImage* filled = NvxImage_createFilled(5, 3, 26);
  ASSERT_NE(filled, nullptr);
  EXPECT_EQ(AsBitmap(filled)->stride, 10);
  // Five pixels of 2 bytes make a stride of 10, so three rows cover 30 bytes.
  for (int i = 0; i < 30; ++i) EXPECT_EQ(AsBitmap(filled)->pixels[i], 0xFF);
  NvxImage_release(filled);

  // Two rows of two pixels, four bytes of padding after the first.
  const uint8_t bgra[2 * 2 * 4 + 4] = {0x30, 0x20, 0x10, 0xFF, 3, 2,    1, 0x80, 0xEE, 0xEE,
                                       0xEE, 0xEE, 6,    5,    4, 0xFF, 9, 8,    7,    0xFF};
  // The source stride of 12 exceeds the 8 bytes of pixels, while the result is packed at 6. An
  // 0xEE in the output would mean the padding had been read as pixels. The second pixel also shows
  // that its alpha of 0x80 is dropped without dimming its colours.
  NvxImage* rgb = NvxImage_copyConverted(bgra, 2, 2, 12, 9, 12);
  ASSERT_NE(rgb, nullptr);
  NvxBitmap* b = AsBitmap(rgb);
  EXPECT_EQ(b->format, 12);
  EXPECT_EQ(b->stride, 6);
  const uint8_t expected[12] = {0x10, 0x20, 0x30, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(0, std::memcmp(b->pixels, expected, 12));
  NvxImage_release(rgb);
}

// Two threads each add and drop a reference 100000 times. The creator's own reference keeps the
// count at 1 or more, so no release in the loop can free the image; a lost update would leave a
// final count other than 1.
TEST(ImageTest, ReferenceCountsAreAtomic) {
  NvxImage* image = NvxImage_create(4, 4, 16, 9);
  ASSERT_NE(image, nullptr);
  auto churn = [image] {
    for (int i = 0; i < 100000; ++i) {
      NvxImage_retain(image);
      NvxImage_release(image);
    }
  };
  std::thread a(churn), b(churn);
  a.join();
  b.join();
  EXPECT_EQ(image->refCount, 1);
  NvxImage_release(image);
  NvxImage_release(nullptr);
  EXPECT_EQ(NvxImage_retain(nullptr), nullptr);
}

TEST(ImageTest, RecordsOverCallerMemory) {
  uint8_t pixels[16] = {};
  NvxBitmap onStack;
  NvxImage_initBitmapExternal(&onStack, pixels, 2, 2, 8, 9);
  onStack.head.release(&onStack.head);  // does nothing, not even for a stack record
  EXPECT_EQ(onStack.head.refCount, 1);
  // The record must come from this allocator, because the last release hands it to NvxMemory_free.
  auto* record = static_cast<NvxBitmap*>(NvxMemory_alloc(sizeof(NvxBitmap)));
  NvxImage_initBitmap(record, pixels, 2, 2, 8, 10);
  EXPECT_EQ(record->head.alphaKind(&record->head), NVX_ALPHA_PREMULTIPLIED);
  NvxImage_release(&record->head);  // frees the record, never the pixels (ASan checks)

  uint8_t palette[3 * 2] = {}, indices[4] = {};
  NvxIndexedBitmap indexed;
  // Set before the initialiser runs, to show that the initialiser leaves it as it was.
  indexed.paletteCount = 3;
  // Seven 1-bit indices fit in the single byte of each row.
  NvxImage_initIndexedExternal(&indexed, indices, palette, 7, 4, 1, 17, 1);
  EXPECT_EQ(indexed.paletteCount, 3);
  EXPECT_EQ(indexed.head.usedBytes(&indexed.head), 4 * 1 + 3 * 2);
  EXPECT_EQ(indexed.head.alphaKind(&indexed.head), NVX_ALPHA_STRAIGHT);
  indexed.head.release(&indexed.head);
}

TEST(ImageTest, IndexedBitmapIsOneAllocation) {
  // Five 2-bit indices take 10 bits, so a row needs the full 2 bytes.
  NvxImage* image = NvxImage_createIndexed(5, 3, 2, 18, 2, 3);
  ASSERT_NE(image, nullptr);
  auto* b = reinterpret_cast<NvxIndexedBitmap*>(image);
  EXPECT_EQ(image->kind, NVX_IMAGE_INDEXED);
  EXPECT_EQ(b->paletteCount, 3);
  EXPECT_EQ(b->pixels - b->palette, 3 * 2);
  // Writes the whole palette and all index rows, 6 bytes each, so that a block allocated too small
  // would show up under ASan.
  std::memset(b->palette, 1, 6);
  std::memset(b->pixels, 2, 6);
  EXPECT_EQ(image->usedBytes(image), 3 * 2 + 3 * 2);
  EXPECT_EQ(image->alphaKind(image), NVX_ALPHA_NONE);
  // Its sub-images are the general kind.
  NvxImage* whole = image->subImage(image, 0, 0, 5, 3, 5, 3, 0, 0, 0, 0, 1, true);
  EXPECT_EQ(whole, image);
  NvxImage_release(whole);
  // A part of the image cannot be the image itself, so this returns a record that holds a
  // reference until it is released.
  NvxImage* part = image->subImage(image, 1, 0, 2, 2, 4, 4, 0, 0, 0, 0, 1, true);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->kind, NVX_IMAGE_SUB);
  NvxImage_release(part);
  NvxImage_release(image);
}

TEST(ImageTest, GeneralSubImages) {
  NvxImage* source = NvxImage_create(8, 8, 32, 9);
  ASSERT_NE(source, nullptr);
  // Shows a 3 x 4 rectangle at 6 x 8, so the presented size and the source size can be told apart
  // below.
  NvxImage* sub = NvxImage_createSubImage(source, 1, 2, 3, 4, 6, 8, 1, 1, 1, 1, 5, false);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(source->refCount, 2);
  auto* s = reinterpret_cast<NvxSubImage*>(sub);
  EXPECT_EQ(sub->width, 6);
  EXPECT_EQ(sub->height, 8);
  EXPECT_EQ(s->source, source);
  EXPECT_EQ(s->scalingMode, 5);
  EXPECT_EQ(s->sourceX, 1);
  EXPECT_EQ(s->sourceHeight, 4);
  EXPECT_EQ(s->insetBottom, 1);
  // Without keepAlpha it reports itself opaque even over a transparent source.
  EXPECT_EQ(sub->alphaKind(sub), NVX_ALPHA_NONE);
  // The size of the whole source, 8 rows of 32 bytes, and not of the part shown.
  EXPECT_EQ(sub->usedBytes(sub), 256);
  EXPECT_TRUE(sub->isUsable(sub));
  NvxImage* kept = NvxImage_createSubImage(source, 1, 2, 3, 4, 3, 4, 0, 0, 0, 0, 1, true);
  EXPECT_EQ(kept->alphaKind(kept), NVX_ALPHA_STRAIGHT);
  // A sub-image of a sub-image is another sub-image over it.
  NvxImage* nested = sub->subImage(sub, 0, 0, 6, 8, 6, 8, 0, 0, 0, 0, 1, true);
  // The rectangle covers all of sub at its presented 6 x 8 size and keepAlpha is set, so the call
  // returns sub itself with one more reference.
  EXPECT_EQ(nested, sub);
  NvxImage_release(nested);
  // kept and sub each hold a reference to source, so both must go before the count below can be 1.
  NvxImage_release(kept);
  NvxImage_release(sub);
  EXPECT_EQ(source->refCount, 1);  // the sub-image released its source
  NvxImage_release(source);
}

// Kept only to compare addresses with the returned image.
NvxImage* gRenderedInto = nullptr;
// A copy of the record, not a pointer, since the record passed to the renderer lives on the stack
// of NvxBitmap_subImage and is gone when the test looks at it.
NvxSubImage gRendered;
// Fills the target with one known colour, so that the test can tell the returned bitmap really
// went through the renderer.
int RecordingRenderer(NvxImage* target, NvxImage* image) {
  gRenderedInto = target;
  gRendered = *reinterpret_cast<NvxSubImage*>(image);
  NvxBitmap* b = AsBitmap(target);
  NvxBlit_fillSolid(b->pixels, b->stride, b->format, target->width, target->height, 0xFF00FF00);
  return 0;
}
// Any result other than 0 makes NvxBitmap_subImage release its target and return null.
int FailingRenderer(NvxImage*, NvxImage*) { return 1; }

TEST(ImageTest, BitmapSubImagesAreRenderedCopies) {
  // The two bitmaps differ only in format, 11 without alpha and 9 with it, which decides whether
  // the whole image can be returned without keepAlpha.
  NvxImage* opaque = NvxImage_create(100, 50, 400, 11);
  NvxImage* alpha = NvxImage_create(100, 50, 400, 9);
  ASSERT_TRUE(opaque && alpha);
  // Without a renderer installed only the identity case can be answered.
  NvxImage_setSubImageRenderer(nullptr);
  NvxImage* same = opaque->subImage(opaque, 0, 0, 100, 50, 100, 50, 0, 0, 0, 0, 1, false);
  EXPECT_EQ(same, opaque);
  NvxImage_release(same);
  // Dropping alpha from a format that has it needs a rendered copy even for the whole image, so
  // the absent renderer makes this fail.
  EXPECT_EQ(alpha->subImage(alpha, 0, 0, 100, 50, 100, 50, 0, 0, 0, 0, 1, false), nullptr);

  NvxImage_setSubImageRenderer(RecordingRenderer);
  NvxImage* copy = alpha->subImage(alpha, 0, 0, 100, 50, 100, 50, 0, 0, 0, 0, 1, false);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, alpha);
  EXPECT_EQ(gRenderedInto, copy);
  EXPECT_EQ(AsBitmap(copy)->format, 9);
  EXPECT_EQ(Word(AsBitmap(copy)->pixels), 0xFF00FF00u);
  NvxImage_release(copy);

  // The arguments all take distinct values where it matters, so swapped positions would show in
  // the recorded fields.
  NvxImage* stretched = opaque->subImage(opaque, 10, 5, 20, 10, 40, 30, 2, 3, 4, 5, 2, true);
  ASSERT_NE(stretched, nullptr);
  EXPECT_EQ(stretched->kind, NVX_IMAGE_BITMAP);
  EXPECT_EQ(stretched->width, 40);
  // The result gets its own packed stride, 40 pixels of 4 bytes, and not the 400 of its source.
  EXPECT_EQ(AsBitmap(stretched)->stride, 160);
  EXPECT_EQ(gRendered.source, opaque);
  EXPECT_EQ(gRendered.sourceX, 10);
  EXPECT_EQ(gRendered.sourceWidth, 20);
  EXPECT_EQ(gRendered.insetLeft, 2);
  EXPECT_EQ(gRendered.insetBottom, 5);
  EXPECT_EQ(gRendered.scalingMode, 2);
  EXPECT_EQ(opaque->refCount, 1);  // the record drawn holds no reference
  NvxImage_release(stretched);

  NvxImage_setSubImageRenderer(FailingRenderer);
  EXPECT_EQ(opaque->subImage(opaque, 10, 5, 20, 10, 40, 30, 0, 0, 0, 0, 2, true), nullptr);
  // The renderer is global to the process, so it is cleared to keep this test from affecting later
  // ones.
  NvxImage_setSubImageRenderer(nullptr);
  NvxImage_release(opaque);
  NvxImage_release(alpha);
}

TEST(ImageTest, CGImageAccessor) {
  NvxImage* bitmap = NvxImage_create(1, 1, 4, 9);
  EXPECT_EQ(NvxImage_getCGImage(bitmap), nullptr);
  EXPECT_EQ(NvxImage_getCGImage(nullptr), nullptr);
  NvxImage_release(bitmap);
  NvxCGImage record{};
  record.head.kind = NVX_IMAGE_CG;
  // Any non-null address serves here, because the accessor returns the pointer without following
  // it.
  record.image = reinterpret_cast<CGImageRef>(&record);
  EXPECT_EQ(NvxImage_getCGImage(&record.head), record.image);
}

TEST(ImageTest, ScanAlpha) {
  // Native words of format 9: alpha in the top byte.
  std::vector<uint32_t> pixels = {0xFF000000, 0x00123456, 0xFFFFFFFF, 0x00000000};
  auto scan = [&](int format, int width) {
    return NvxImage_scanAlpha(reinterpret_cast<uint8_t*>(pixels.data()), width * 4, format, width, 1);
  };
  // Every alpha is 0xFF or 0, which gives 1; the colour bits of 0x00123456 must not count as
  // alpha.
  EXPECT_EQ(scan(9, 4), 1);
  EXPECT_EQ(scan(9, 1), 0);
  // Only this alpha of 0x80 changes, and that single pixel raises the answer from 1 to 2.
  pixels[2] = 0x80FFFFFF;
  EXPECT_EQ(scan(9, 4), 2);
  EXPECT_EQ(scan(11, 4), 0);  // no alpha bits
  // Format 3 keeps alpha in its last byte (the top byte of the native word).
  EXPECT_EQ(scan(3, 4), 2);
  const uint8_t a8[] = {255, 0, 255};
  EXPECT_EQ(NvxImage_scanAlpha(a8, 3, 31, 3, 1), 1);
  // The smallest nonzero alpha still counts as partial, not as transparent.
  const uint8_t a8partial[] = {255, 1};
  EXPECT_EQ(NvxImage_scanAlpha(a8partial, 2, 31, 2, 1), 2);
  // 5-5-5-1 big-endian: the alpha bit is bit 0 of the second byte.
  const uint8_t rgba5551[] = {0xFF, 0xFF, 0xFF, 0xFE};
  // The first pixel has its alpha bit set and the second, ending in 0xFE, has it clear, so the
  // answer is 1.
  EXPECT_EQ(NvxImage_scanAlpha(rgba5551, 4, 27, 2, 1), 1);
  // Two rows with a bottom-up stride.
  const uint8_t rows[] = {0x00, 0x00, 0xFF, 0xFF};
  // Row 0 starts at the third byte and the stride steps back to the first, so the opaque row is
  // read first and the transparent one second.
  EXPECT_EQ(NvxImage_scanAlpha(rows + 2, -2, 31, 2, 2), 1);
  // No pixels means nothing transparent, so an empty width gives 0 although the bytes are zero.
  EXPECT_EQ(NvxImage_scanAlpha(rows, 4, 31, 0, 1), 0);
}

// Error diffusion written out from its rule, on straight channels of native words.
void ReferenceDither(std::vector<uint32_t>& px, int width, int height, bool premultiplied) {
  auto quantise = [](int c, int bits) {
    int q = c >> (8 - bits);
    return bits == 5 ? (q << 3) | (q >> 2) : (q << 2) | (q >> 4);
  };
  auto add = [premultiplied](uint32_t p, const int(&e)[3]) {
    // With premultiplied pixels this return matters: dividing by alpha and multiplying back can
    // lose a step. A channel of 1 at alpha 2 becomes 256 / 3 = 85 and then 255 >> 8 = 0, so a zero
    // error would still change the pixel.
    if (e[0] == 0 && e[1] == 0 && e[2] == 0) return p;
    uint32_t a = p >> 24, out = p & 0xFF000000;
    for (int k = 0; k < 3; ++k) {
      int s = 16 - 8 * k;
      int c = int((p >> s) & 0xFF);
      if (premultiplied) c = int((uint32_t(c) * 256 / (a + 1)) & 0xFF);
      // The error is added to the straight colour, before alpha is multiplied back in, so the
      // limit is 255 at any alpha.
      c = std::clamp(c + e[k], 0, 255);
      out |= (premultiplied ? (uint32_t(c) * (a + 1)) >> 8 : uint32_t(c)) << s;
    }
    return out;
  };
  const int bits[3] = {5, 6, 5};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // A reference into the vector, so this reads the word with the errors already added by the
      // pixels to the left and above.
      uint32_t& p = px[size_t(y) * width + x];
      uint32_t a = p >> 24, out = p & 0xFF000000;
      int right[3], down[3];
      for (int k = 0; k < 3; ++k) {
        int s = 16 - 8 * k;
        int c = int((p >> s) & 0xFF);
        if (premultiplied) c = int((uint32_t(c) * 256 / (a + 1)) & 0xFF);
        int q = quantise(c, bits[k]);
        int e = c - q;
        // The down share is rounded toward zero and the right share takes the rest, so the two
        // always sum to e.
        down[k] = e / 2;
        right[k] = e - e / 2;
        out |= (premultiplied ? (uint32_t(q) * (a + 1)) >> 8 : uint32_t(q)) << s;
      }
      p = out;
      if (x + 1 < width) px[size_t(y) * width + x + 1] = add(px[size_t(y) * width + x + 1], right);
      if (y + 1 < height) px[size_t(y + 1) * width + x] = add(px[size_t(y + 1) * width + x], down);
    }
}

// Compares the in-place dither with the reference word by word on random pixels, for all six
// formats it accepts. The fixed seed makes a failure repeatable.
TEST(ImageTest, DitherDiffusesTheErrorRightAndDown) {
  std::mt19937 rng(121);
  for (int format : {9, 10, 3, 4, 5, 11}) {
    const bool premultiplied = format == 10 || format == 4;
    const int width = 13, height = 7;
    // The negative stride also tests the step to the row below in a bottom-up bitmap, where that
    // row lies at a lower address.
    NvxImage* image = NvxImage_create(width, height, -width * 4, format);
    ASSERT_NE(image, nullptr);
    std::vector<uint32_t> expected;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        // Raw random words may hold channels above their alpha, which premultiplied colour cannot
        // have, so they pass through the converter first.
        uint32_t v = NvxColor_convert(rng(), 0, premultiplied ? 1 : 0);
        PutWord(AsBitmap(image)->pixels + y * AsBitmap(image)->stride + x * 4, v);
        expected.push_back(v);
      }
    // Runs on its own copy of the words, since NvxImage_dither overwrites the image.
    ReferenceDither(expected, width, height, premultiplied);
    NvxImage_dither(image);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(Word(AsBitmap(image)->pixels + y * AsBitmap(image)->stride + x * 4), expected[size_t(y) * width + x])
            << "format " << format << " at " << x << "," << y;
    NvxImage_release(image);
  }
}

TEST(ImageTest, DitherKeepsExactColoursAndSkipsOtherFormats) {
  NvxImage* image = NvxImage_create(3, 2, 12, 9);
  // Channels of 0 and 255 survive the rounding unchanged, so no error arises and nothing spreads.
  // The alpha of 0x80 must also come through as it was.
  const uint32_t exact[6] = {0xFF000000, 0xFFFFFFFF, 0x80000000, 0xFF000000, 0xFFFFFFFF, 0xFF000000};
  std::memcpy(AsBitmap(image)->pixels, exact, 24);
  NvxImage_dither(image);
  EXPECT_EQ(0, std::memcmp(AsBitmap(image)->pixels, exact, 24));
  NvxImage_release(image);
  // A 2-byte format is outside the accepted list, so its bytes must stay as they are.
  NvxImage* other = NvxImage_create(2, 1, 4, 26);
  const uint8_t before[4] = {1, 2, 3, 4};
  std::memcpy(AsBitmap(other)->pixels, before, 4);
  NvxImage_dither(other);
  EXPECT_EQ(0, std::memcmp(AsBitmap(other)->pixels, before, 4));
  NvxImage_release(other);
  NvxImage_dither(nullptr);
}

}  // namespace
