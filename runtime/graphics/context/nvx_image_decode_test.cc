// The runtime's formats 'P', 'C' and 'X' decoded from files built in the test from their
// byte layouts (raw deflate by zlib), through the runtime's inflater in the platform table.
#include "runtime/graphics/context/nvx_image_decode.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/testing/nvx_test_images.h"
#include "runtime/graphics/image/nvx_image_format.h"
#include "runtime/graphics/pixels/nvx_color.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nvx_test::AsBitmap;
using nvx_test::Deflate;
using nvx_test::Pixel;

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A 'P' file: header, then the palette bytes and index rows deflated together.
Bytes PaletteFile(int width, int height, int entrySize, int entries, const Bytes& palette, const Bytes& rows) {
  Bytes header = {'P',
                  uint8_t(width >> 8),
                  uint8_t(width),
                  uint8_t(height >> 8),
                  uint8_t(height),
                  uint8_t(entrySize),
                  uint8_t(entries)};
  return Cat(header, Deflate(Cat(palette, rows)));
}

// Index rows of B bits from the indices, row by row.
Bytes PackIndices(int width, int height, int bits, const std::vector<int>& indices) {
  const int stride = NvxPaletteImage_rowBytes(width, bits);
  Bytes rows(size_t(stride * height), 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int bit = x * bits;
      rows[size_t(y * stride + bit / 8)] |= uint8_t(indices[size_t(y * width + x)] << (8 - bits - bit % 8));
    }
  return rows;
}

class ImageDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ops_ = nvx_test::InflatingPlatformOps();
    NvxGraphicsContext_init(&ops_, &context_, NVX_CONTEXT_BITMAP, NVX_PIXEL_RGB565_LE);
  }

  // Decodes through the context's decodeImage without preparing: with no context.
  NvxImage* Decode(const Bytes& file, int32_t flags, int32_t* status) {
    if (!file.empty() && file[0] == 'P')
      return NvxPaletteImage_decode(&ops_, nullptr, file.data(), int32_t(file.size()), flags, status);
    NvxGraphicsContext plain;
    NvxGraphicsContext_init(&ops_, &plain, NVX_CONTEXT_BITMAP, NVX_PIXEL_RGB565_LE);
    plain.prepareImage = [](NvxGraphicsContext*, NvxImage* image, int32_t) { return NvxImage_retain(image); };
    return plain.decodeImage(&plain, file.data(), int32_t(file.size()), flags, status);
  }

  NvxPlatformOps ops_;
  NvxGraphicsContext context_;
};

TEST_F(ImageDecodeTest, PaletteImagesOfEveryEntrySize) {
  // Three entries: 2-bit indices; a row of width 5 takes 2 bytes.
  EXPECT_EQ(NvxPaletteImage_indexBits(3), 2);
  EXPECT_EQ(NvxPaletteImage_rowBytes(5, 2), 2);
  const std::vector<int> indices = {0, 1, 2, 1, 0, 2, 2, 1, 0, 0};
  const Bytes rows = PackIndices(5, 2, 2, indices);
  struct Case {
    int entrySize;
    Bytes palette;
    int32_t format;
    uint32_t colours[3];  // 0xAARRGGBB of the entries
  };
  const Case cases[] = {
      {8, {0xFF, 0x10, 0x20, 0x30, 0x80, 0xFF, 0, 0, 0, 0, 0, 0}, NVX_PIXEL_ARGB, {0xFF102030u, 0x80FF0000u, 0}},
      {4, {0xF1, 0x23, 0x8F, 0x00, 0x00, 0x0F}, NVX_PIXEL_ARGB4444, {0xFF112233u, 0x88FF0000u, 0x000000FFu}},
      // Nibbles: entry 0 = 1111 (white), entry 1 = 1100 (red), entry 2 = 0001 in the high
      // nibble of the second byte (transparent blue).
      {1, {0xFC, 0x10}, NVX_PIXEL_ARGB2222, {0xFFFFFFFFu, 0xFFFF0000u, 0x000000FFu}},
  };
  for (const Case& k : cases) {
    const Bytes file = PaletteFile(5, 2, k.entrySize, 3, k.palette, rows);
    int32_t status = -1;
    NvxImage* image = Decode(file, 0, &status);
    ASSERT_NE(image, nullptr) << k.entrySize;
    EXPECT_EQ(status, NVX_DECODE_OK);
    ASSERT_EQ(image->kind, NVX_IMAGE_INDEXED);
    auto* indexed = reinterpret_cast<NvxIndexedBitmap*>(image);
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(indexed->indexBits, 2);
    EXPECT_EQ(indexed->stride, 2);
    EXPECT_EQ(indexed->format, k.format);
    EXPECT_EQ(indexed->paletteCount, 4) << "room for every 2-bit index";
    EXPECT_EQ(0, std::memcmp(indexed->pixels, rows.data(), rows.size()));
    // Drawn out, every pixel is its entry's colour.
    NvxImage* drawn = NvxImage_create(5, 2, 20, NVX_PIXEL_BGRA);
    NvxBitmapContext temp;
    NvxBitmapContext_init(&ops_, &temp, drawn, NVX_PIXEL_BGRA);
    temp.base.drawImage(&temp.base, image, 0, 0, 1);
    NvxBitmapContext_finish(&temp);
    for (int i = 0; i < 10; ++i)
      EXPECT_EQ(Pixel(drawn, i % 5, i / 5), k.colours[indices[size_t(i)]]) << k.entrySize << " pixel " << i;
    NvxImage_release(drawn);
    NvxImage_release(image);
  }
}

TEST_F(ImageDecodeTest, OpaquePalettesAndEntriesBeyondThePalette) {
  // Opaque entries, no index beyond them: the opaque partner format.
  const Bytes opaque = {0xFF, 1, 2, 3, 0xFF, 4, 5, 6, 0xFF, 7, 8, 9};
  int32_t status;
  NvxImage* image = Decode(PaletteFile(4, 1, 8, 3, opaque, PackIndices(4, 1, 2, {0, 1, 2, 1})), 0, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(reinterpret_cast<NvxIndexedBitmap*>(image)->format, NVX_PIXEL_XRGB);
  NvxImage_release(image);
  image = Decode(PaletteFile(2, 1, 4, 2, {0xF1, 0x23, 0xFF, 0xFF}, PackIndices(2, 1, 1, {0, 1})), 0, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(reinterpret_cast<NvxIndexedBitmap*>(image)->format, NVX_PIXEL_XRGB4444);
  NvxImage_release(image);
  image = Decode(PaletteFile(2, 1, 1, 2, {0xFC}, PackIndices(2, 1, 1, {0, 1})), 0, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(reinterpret_cast<NvxIndexedBitmap*>(image)->format, NVX_PIXEL_XRGB2222);
  NvxImage_release(image);

  // Index 3 with three entries: transparent black, never a byte past the palette; the
  // image keeps its alpha.
  image = Decode(PaletteFile(4, 1, 8, 3, opaque, PackIndices(4, 1, 2, {0, 3, 2, 3})), 1, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(AsBitmap(image)->format, NVX_PIXEL_BGRA);
  EXPECT_EQ(Pixel(image, 1, 0), 0u);
  EXPECT_EQ(Pixel(image, 3, 0), 0u);
  EXPECT_EQ(Pixel(image, 0, 0) >> 24, 0xFFu);
  NvxImage_release(image);
  // Opaque entries, but the last pixel of the last row alone reaches past them: the
  // palette keeps its alpha format, for every index width.
  struct Beyond {
    int entries, bits, width;
  };
  for (const Beyond& b : {Beyond{1, 1, 9}, Beyond{3, 2, 7}, Beyond{5, 4, 5}, Beyond{20, 8, 3}}) {
    Bytes entries;
    for (int i = 0; i < b.entries; ++i) entries.insert(entries.end(), {0xFF, uint8_t(i), 2, 3});
    std::vector<int> indices(size_t(b.width) * 2, 0);
    indices.back() = b.entries;
    image =
        Decode(PaletteFile(b.width, 2, 8, b.entries, entries, PackIndices(b.width, 2, b.bits, indices)), 0, &status);
    ASSERT_NE(image, nullptr) << b.bits;
    EXPECT_EQ(reinterpret_cast<NvxIndexedBitmap*>(image)->format, NVX_PIXEL_ARGB) << b.bits;
    NvxImage_release(image);
    indices.back() = b.entries - 1;
    image =
        Decode(PaletteFile(b.width, 2, 8, b.entries, entries, PackIndices(b.width, 2, b.bits, indices)), 0, &status);
    ASSERT_NE(image, nullptr) << b.bits;
    EXPECT_EQ(reinterpret_cast<NvxIndexedBitmap*>(image)->format, NVX_PIXEL_XRGB) << b.bits;
    NvxImage_release(image);
  }
  // No entries at all: every pixel is transparent.
  image = Decode(PaletteFile(3, 2, 8, 0, {}, PackIndices(3, 2, 1, {0, 1, 0, 1, 1, 0})), 1, &status);
  ASSERT_NE(image, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(image, x, y), 0u);
  NvxImage_release(image);
}

TEST_F(ImageDecodeTest, ThirtyTwoBitCopiesAreDithered) {
  // An opaque palette with colours off the 5-6-5 grid, 8-bit indices (17 entries).
  Bytes palette;
  for (int i = 0; i < 17; ++i) palette.insert(palette.end(), {0xFF, uint8_t(i * 15 + 3), uint8_t(i * 7 + 1), 0x55});
  std::vector<int> indices;
  for (int i = 0; i < 12; ++i) indices.push_back(i % 17);
  int32_t status;
  NvxImage* image = Decode(PaletteFile(4, 3, 8, 17, palette, PackIndices(4, 3, 8, indices)), 1, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(status, NVX_DECODE_OK);
  ASSERT_EQ(image->kind, NVX_IMAGE_BITMAP);
  EXPECT_EQ(AsBitmap(image)->format, NVX_PIXEL_BGRX);
  // The same colours undithered, dithered by hand.
  NvxImage* want = nvx_test::MakeBitmap(4, 3, NVX_PIXEL_BGRX, [&](int32_t x, int32_t y) {
    const uint8_t* e = palette.data() + 4 * indices[size_t(y * 4 + x)];
    const uint32_t argb = 0xFF000000u | uint32_t(e[1]) << 16 | uint32_t(e[2]) << 8 | e[3];
    return NvxColor_convert(argb, NVX_PIXEL_ARGB, NvxPixelFormat_twin(NVX_PIXEL_BGRX));
  });
  NvxImage_dither(want);
  std::string where;
  EXPECT_TRUE(nvx_test::SamePixels(image, want, &where)) << where;
  NvxImage_release(want);
  NvxImage_release(image);
}

TEST_F(ImageDecodeTest, PixelBlocks) {
  // 'C': 3 x 2 pixels of ARGB 4-4-4-4 (AR, GB).
  const Bytes cPixels = {0xF1, 0x23, 0x84, 0x56, 0x07, 0x89, 0xFA, 0xBC, 0xFD, 0xEF, 0x10, 0x00};
  Bytes c = Cat({'C', 3, 2}, Deflate(cPixels));
  int32_t status = -1;
  NvxImage* image = Decode(c, 0, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(status, NVX_DECODE_OK);
  EXPECT_EQ(AsBitmap(image)->format, NVX_PIXEL_ARGB4444);
  EXPECT_EQ(0, std::memcmp(AsBitmap(image)->pixels, cPixels.data(), cPixels.size()));
  NvxImage_release(image);
  // All alpha 15: the opaque partner.
  Bytes opaque = cPixels;
  for (size_t i = 0; i < opaque.size(); i += 2) opaque[i] |= 0xF0;
  image = Decode(Cat({'C', 3, 2}, Deflate(opaque)), 0, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(AsBitmap(image)->format, NVX_PIXEL_XRGB4444);
  NvxImage_release(image);

  // 'X': the header 0x58 0x0C 0x83 0x20 is 100 x 200; here a 5 x 3 image of 6-6-6-6.
  int32_t w, h;
  const uint8_t header[] = {'X', 0x0C, 0x83, 0x20};
  NvxImageX_sizes(header, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 200);
  Bytes xPixels;
  for (int i = 0; i < 15; ++i) xPixels.insert(xPixels.end(), {uint8_t(0xFC | (i & 3)), uint8_t(i * 17), uint8_t(i)});
  const Bytes x = Cat({'X', 5 >> 3, uint8_t((5 & 7) << 5 | 3 >> 6), uint8_t((3 & 0x3F) << 2)}, Deflate(xPixels));
  image = Decode(x, 0, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 5);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(AsBitmap(image)->format, NVX_PIXEL_XRGB6666) << "alpha 63 everywhere";
  EXPECT_EQ(0, std::memcmp(AsBitmap(image)->pixels, xPixels.data(), xPixels.size()));
  NvxImage_release(image);

  // The 32-bit copy: format 9 with alpha, dithered.
  image = Decode(c, 1, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(AsBitmap(image)->format, NVX_PIXEL_BGRA);
  NvxImage* want = NvxImage_copyConverted(cPixels.data(), 3, 2, 6, NVX_PIXEL_ARGB4444, NVX_PIXEL_BGRA);
  NvxImage_dither(want);
  std::string where;
  EXPECT_TRUE(nvx_test::SamePixels(image, want, &where)) << where;
  NvxImage_release(want);
  NvxImage_release(image);
}

TEST_F(ImageDecodeTest, DamagedAndShortFilesAreRefused) {
  const Bytes cPixels(12, 0x77);
  const Bytes cGood = Cat({'C', 3, 2}, Deflate(cPixels));
  const Bytes pGood = PaletteFile(5, 2, 8, 3, Bytes(12, 0xFF), Bytes(4, 0));
  Bytes corrupt = cGood;
  corrupt[3] = 0x07;  // a final block of the reserved type
  struct Case {
    const char* name;
    Bytes file;
    int32_t status;
  };
  const Case cases[] = {
      {"C one pixel byte short", Cat({'C', 3, 2}, Deflate(Bytes(11, 0x77))), NVX_DECODE_BAD_DATA},
      {"C header alone", {'C', 3, 2}, NVX_DECODE_BAD_DATA},
      {"C stream cut", Bytes(cGood.begin(), cGood.end() - 3), NVX_DECODE_BAD_DATA},
      {"C stream damaged", corrupt, NVX_DECODE_BAD_DATA},
      {"X header alone", {'X', 0, 0x20, 0x04}, NVX_DECODE_BAD_DATA},
      {"X rows short", Cat({'X', 0, 0x20, 0x08}, Deflate(Bytes(5, 0))), NVX_DECODE_BAD_DATA},
      {"P seven bytes", Bytes(pGood.begin(), pGood.begin() + 7), NVX_DECODE_BAD_DATA},
      {"P palette short", PaletteFile(5, 2, 8, 3, Bytes(11, 0xFF), {}), NVX_DECODE_BAD_DATA},
      {"P rows short", PaletteFile(5, 2, 8, 3, Bytes(12, 0xFF), Bytes(3, 0)), NVX_DECODE_BAD_DATA},
      {"P entry size 2", PaletteFile(5, 2, 2, 3, Bytes(3, 0xFF), Bytes(4, 0)), NVX_DECODE_BAD_DATA},
      {"P stream not deflate", Cat(Bytes(pGood.begin(), pGood.begin() + 7), Bytes(20, 0xFF)), NVX_DECODE_BAD_DATA},
  };
  for (const Case& k : cases) {
    int32_t status = -1;
    NvxImage* image = Decode(k.file, 0, &status);
    EXPECT_EQ(image, nullptr) << k.name;
    EXPECT_EQ(status, k.status) << k.name;
    NvxImage_release(image);
  }
  // Longer streams than the image needs are fine: the image takes what it needs.
  int32_t status = -1;
  NvxImage* image = Decode(Cat({'C', 3, 2}, Deflate(Bytes(40, 0x77))), 0, &status);
  EXPECT_NE(image, nullptr);
  NvxImage_release(image);

  // Without an inflater nothing can be decoded: the memory status.
  NvxPlatformOps none;
  NvxGraphicsPlatform_setDefaults(&none);
  EXPECT_EQ(NvxPaletteImage_decode(&none, nullptr, pGood.data(), int32_t(pGood.size()), 0, &status), nullptr);
  EXPECT_EQ(status, NVX_DECODE_NO_MEMORY);
  EXPECT_EQ(
      NvxPixelBlock_decode(&none, nullptr, cGood.data() + 3, int32_t(cGood.size() - 3), 3, 2, 17, 18, false, &status),
      nullptr);
  EXPECT_EQ(status, NVX_DECODE_NO_MEMORY);
  // An image too large to allocate.
  const Bytes huge = {'P', 0xFF, 0xFF, 0xFF, 0xFF, 8, 200, 0};
  EXPECT_EQ(NvxPaletteImage_decode(&ops_, nullptr, huge.data(), int32_t(huge.size()), 0, &status), nullptr);
  EXPECT_EQ(status, NVX_DECODE_NO_MEMORY);
}

TEST_F(ImageDecodeTest, TheContextPreparesTheResultAndPassesOtherFormatsOn) {
  // A bitmap context of format 26 prepares an opaque 'C' image in its own format.
  NvxImage* target = NvxImage_create(4, 4, 8, NVX_PIXEL_RGB565_LE);
  NvxGraphicsContext* bitmapContext = NvxBitmapContext_createForImage(&ops_, target);
  Bytes opaque(12, 0xF5);
  const Bytes c = Cat({'C', 3, 2}, Deflate(opaque));
  int32_t status = -1;
  NvxImage* image = bitmapContext->decodeImage(bitmapContext, c.data(), int32_t(c.size()), 0, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(status, NVX_DECODE_OK);
  EXPECT_EQ(AsBitmap(image)->format, NVX_PIXEL_RGB565_LE);
  EXPECT_EQ(Pixel(image, 0, 0), NvxColor_convert(0xF5F5, NVX_PIXEL_XRGB4444, NVX_PIXEL_RGB565));  // as read natively
  NvxImage_release(image);
  // A 'P' image with alpha becomes a premultiplied bitmap.
  const Bytes p = PaletteFile(2, 1, 8, 2, {0x80, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF}, PackIndices(2, 1, 1, {0, 1}));
  image = bitmapContext->decodeImage(bitmapContext, p.data(), int32_t(p.size()), 0, nullptr);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, NVX_IMAGE_BITMAP);
  EXPECT_EQ(AsBitmap(image)->format, NVX_PIXEL_BGRA_PRE);
  EXPECT_EQ(Pixel(image, 0, 0), NvxColor_premultiply(0x80FF0000u));
  NvxImage_release(image);
  // A context that cannot prepare: the memory status.
  context_.prepareImage = [](NvxGraphicsContext*, NvxImage*, int32_t) -> NvxImage* { return nullptr; };
  EXPECT_EQ(context_.decodeImage(&context_, c.data(), int32_t(c.size()), 0, &status), nullptr);
  EXPECT_EQ(status, NVX_DECODE_NO_MEMORY);

  // Everything else goes to the platform's decodeImage slot, with the same arguments.
  static std::vector<std::string> calls;
  calls.clear();
  ops_.decodeImage = [](NvxGraphicsContext*, const uint8_t* bytes, int32_t length, int32_t flags,
                        int32_t* out) -> NvxImage* {
    calls.push_back(std::string(reinterpret_cast<const char*>(bytes), size_t(length)) + "/" + std::to_string(flags));
    *out = 3;
    return nullptr;
  };
  const Bytes jpeg = {0xFF, 0xD8, 0xFF};
  status = -1;
  EXPECT_EQ(context_.decodeImage(&context_, jpeg.data(), 3, 7, &status), nullptr);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(context_.decodeImage(&context_, jpeg.data(), 0, 0, &status), nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], "\xFF\xD8\xFF/7");
  EXPECT_EQ(calls[1], "/0");
  // A context without a platform table has nothing to pass them to.
  context_.platformOps = nullptr;
  status = -1;
  EXPECT_EQ(context_.decodeImage(&context_, jpeg.data(), 3, 0, &status), nullptr);
  EXPECT_EQ(status, NVX_DECODE_BAD_DATA);
  bitmapContext->release(bitmapContext);
  NvxImage_release(target);
}

}  // namespace
