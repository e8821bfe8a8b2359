#include "runtime/graphics/imaging/nvx_image_decoder.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>
#include <webp/encode.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/codec/nvx_jpeg_decoder.h"
#include "runtime/graphics/codec/testing/nvx_codec_test_util.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/imaging/nvx_drawing_context.h"
#include "runtime/graphics/imaging/nvx_image_object.h"
#include "runtime/graphics/imaging/nvx_pixel_type_map.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A drawing context that records what the decoders hand it: its finishBitmap turns a
// described bitmap into an image object of native words (or answers a set status), its
// own decodeImage answers a set status, and its preferred type is 25. The tests of the
// finishing rules use it; the decoders' pixels are checked through a real drawing context.
struct FakeContext {
  int32_t refCount;
  int decodeStatus;
  int finishStatus;  // -1: make the image
  int finishCalls;
  int32_t lastOptions;
  bool lastKeep;
  int32_t lastType;
};

int FakeDecode(void* object, int32_t, const uint8_t*, int32_t, void** out) {
  *out = nullptr;
  return static_cast<FakeContext*>(object)->decodeStatus;
}

int FakeFinish(void* object, int32_t options, void* bitmap, bool keep, void** out) {
  auto* c = static_cast<FakeContext*>(object);
  ++c->finishCalls;
  c->lastOptions = options;
  c->lastKeep = keep;
  c->lastType = NvxBitmapInterface_pixelType(bitmap);
  if (c->finishStatus >= 0) return c->finishStatus;
  NvxBitmapDescription d;
  if (NvxBitmapInterface_describe(bitmap, &d) != NVX_OK) return NVX_UNSUPPORTED;
  NvxImage* image =
      NvxImage_copyConverted(d.pixels, d.width, d.height, d.stride, NvxBitmapType_format(d.type), NVX_PIXEL_BGRA);
  return NvxImageObject_wrap(image, out);
}

int32_t FakePreferred(void*) { return NVX_PIXEL_TYPE_ARGB; }

NvxClassSlot* FakeClassInit(void*, NvxClassSlot*) {
  static NvxClassSlot* table = [] {
    static NvxClassSlot slots[36];
    NvxClass_fillDefaults(slots, 36);
    slots[0] = nullptr;
    NvxRefObject_classInit(nullptr, slots);
    slots[NVX_CANVAS_SLOT_DECODE_IMAGE] = reinterpret_cast<NvxClassSlot>(FakeDecode);
    slots[NVX_CANVAS_SLOT_FINISH_BITMAP] = reinterpret_cast<NvxClassSlot>(FakeFinish);
    slots[NVX_CANVAS_SLOT_PREFERRED_TYPE] = reinterpret_cast<NvxClassSlot>(FakePreferred);
    return slots;
  }();
  return table;
}

struct DecoderTest : testing::Test {
  void SetUp() override {
    context = static_cast<FakeContext*>(NvxObject_create(sizeof(FakeContext), NVX_OBJECT_HEADER_SIZE, FakeClassInit));
    ASSERT_NE(context, nullptr);
    NvxRefObject_init(context);
    context->decodeStatus = NVX_FAILED;
    context->finishStatus = -1;
    NvxGraphicsPlatform_setDefaults(&ops);
    graphics = NvxBitmapContext_create(&ops, NVX_PIXEL_BGRA);
    ASSERT_NE(graphics, nullptr);
    ASSERT_EQ(NvxDrawingContext_createForGraphicsContext(&drawing, graphics), NVX_OK);
  }
  void TearDown() override {
    EXPECT_EQ(context->refCount, 1);  // every decoder gave its reference back
    NvxRefObject_release(context);
    EXPECT_EQ(drawing->canvas.painter.refCount, 1);
    NvxCanvas_release(drawing);
    graphics->release(graphics);
  }
  // Decodes through the built-in path; the image object's pixels as native words.
  int Decode(const Bytes& bytes, void* dc, int32_t options, std::vector<uint32_t>* pixels, int32_t* type = nullptr) {
    void* image = nullptr;
    int status = NvxDrawingContext_decodeImageBuiltin(dc, options, bytes.data(), int32_t(bytes.size()), &image);
    if (status == NVX_OK) {
      EXPECT_NE(image, nullptr);
      if (type) *type = NvxBitmapInterface_pixelType(image);
      NvxBitmapDescription d = {};
      if (NvxBitmapInterface_kind(image) == NVX_BITMAP_KIND_IMAGE && pixels) {
        // The drawing context's own image, in whatever format it prepared.
        void* own = nullptr;
        EXPECT_EQ(NvxBitmapInterface_query(image, NVX_INTERFACE_NVX_IMAGE, &own), NVX_OK);
        auto* b = static_cast<NvxBitmap*>(own);
        preparedFormat = b->format;
        NvxImage* words =
            NvxImage_copyConverted(b->pixels, b->head.width, b->head.height, b->stride, b->format, NVX_PIXEL_BGRA);
        const auto* first = reinterpret_cast<const uint32_t*>(reinterpret_cast<NvxBitmap*>(words)->pixels);
        pixels->assign(first, first + size_t(b->head.width) * b->head.height);
        NvxImage_release(words);
        NvxImage_release(&b->head);
      } else if (NvxBitmapInterface_describe(image, &d) == NVX_OK && pixels) {
        pixels->clear();
        for (int y = 0; y < d.height; ++y) {
          const auto* row = reinterpret_cast<const uint32_t*>(d.pixels + size_t(y) * d.stride);
          pixels->insert(pixels->end(), row, row + d.width);
        }
      }
      NvxBitmapInterface_release(image);
    } else {
      EXPECT_EQ(image, nullptr);
    }
    return status;
  }
  FakeContext* context = nullptr;
  NvxPlatformOps ops;
  NvxGraphicsContext* graphics = nullptr;
  NvxDrawingContext* drawing = nullptr;
  int32_t preparedFormat = -1;  // of the last image a drawing context made
};

Bytes Raw(int width, int height, uint8_t flags, const Bytes& pixels) {
  Bytes b(6 + pixels.size());
  const uint8_t header[6] = {'R', uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 8), uint8_t(height), flags};
  std::copy(std::begin(header), std::end(header), b.begin());
  std::copy(pixels.begin(), pixels.end(), b.begin() + 6);
  return b;
}

TEST_F(DecoderTest, FormatsWithoutABuiltInDecoderAreUnsupported) {
  for (const Bytes& bytes : {Bytes{}, Bytes{'C', 1, 1}, Bytes{'X', 1, 1}, Bytes{'P', 1, 1}, Bytes{'G', 'I', 'F'}}) {
    NvxImageDecoder* decoder = nullptr;
    EXPECT_EQ(NvxImageDecoder_createFor(&decoder, bytes.data(), int32_t(bytes.size()), context, 0), NVX_UNSUPPORTED);
    EXPECT_EQ(decoder, nullptr);
    EXPECT_EQ(Decode(bytes, context, 0, nullptr), NVX_UNSUPPORTED);
  }
  EXPECT_EQ(NvxImageDecoder_createFor(nullptr, nullptr, 0, nullptr, 0), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxPngImageDecoder_create(nullptr, nullptr, 0), NVX_INVALID_ARGUMENT);
}

TEST_F(DecoderTest, RawBitmapsAreCopiedByTheContextAndTheirLengthIsExact) {
  // 2 x 2 native words with alpha (flags 3): 22 bytes.
  const Bytes words = {0x03, 0x02, 0x01, 0x80, 0x13, 0x12, 0x11, 0xFF, 0x23, 0x22, 0x21, 0x00, 0x33, 0x32, 0x31, 0x7F};
  const Bytes file = Raw(2, 2, 3, words);
  ASSERT_EQ(file.size(), 22u);
  std::vector<uint32_t> pixels;
  ASSERT_EQ(Decode(file, context, 0, &pixels), NVX_OK);
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0x80010203u, 0xFF111213u, 0x00212223u, 0x7F313233u}));
  EXPECT_FALSE(context->lastKeep);  // the result is always a copy
  EXPECT_EQ(context->lastType, NVX_PIXEL_TYPE_ARGB);

  // Byte triples are R, G, B.
  ASSERT_EQ(Decode(Raw(1, 2, 0, {1, 2, 3, 4, 5, 6}), context, 0, &pixels), NVX_OK);
  EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF010203u, 0xFF040506u}));
  EXPECT_EQ(context->lastType, NVX_PIXEL_TYPE_RGB);

  // One byte short or over: bad data, no image.
  for (size_t length : {size_t(21), size_t(23), size_t(5)}) {
    Bytes wrong = file;
    wrong.resize(length, 0);
    NvxImageDecoder* decoder = nullptr;
    ASSERT_EQ(NvxImageDecoder_createFor(&decoder, wrong.data(), int32_t(wrong.size()), context, 0), NVX_OK);
    EXPECT_EQ(decoder->decode(decoder, wrong.data(), int32_t(wrong.size())), NVX_FAILED) << length;
    EXPECT_EQ(decoder->takeImage(decoder), nullptr);
    decoder->destroy(decoder);
  }
}

TEST_F(DecoderTest, WithoutADrawingContextNothingCanBeFinished) {
  // The bitmap objects convert only to themselves, and a raw decode never keeps its bitmap.
  EXPECT_EQ(Decode(Raw(1, 1, 0, {1, 2, 3}), nullptr, 0, nullptr), NVX_NO_MEMORY);
  // A context that cannot finish either leaves the generic rules.
  context->finishStatus = NVX_UNSUPPORTED;
  EXPECT_EQ(Decode(Raw(1, 1, 0, {1, 2, 3}), context, 0, nullptr), NVX_NO_MEMORY);
}

TEST_F(DecoderTest, PngImagesBecomeWordBitmapsTypedByTheirTransparency) {
  nvx_test::PngImage opaque = nvx_test::SyntheticPng(5, 3, 2, 8, 1);
  const Bytes opaqueFile = nvx_test::WritePng(opaque);
  std::vector<uint32_t> pixels;
  ASSERT_EQ(Decode(opaqueFile, context, 0, &pixels), NVX_OK);
  EXPECT_EQ(pixels, nvx_test::ReferencePng(opaqueFile));
  EXPECT_EQ(context->lastType, NVX_PIXEL_TYPE_XRGB);
  EXPECT_TRUE(context->lastKeep);
  // A real drawing context makes its own image of them.
  ASSERT_EQ(Decode(opaqueFile, drawing, 0, &pixels), NVX_OK);
  EXPECT_EQ(pixels, nvx_test::ReferencePng(opaqueFile));
  EXPECT_EQ(NvxPixelFormat_alphaKind(preparedFormat), NVX_ALPHA_NONE);

  // When the context cannot finish it, the bitmap itself is kept: type 26 without
  // transparency, 25 with.
  context->finishStatus = NVX_UNSUPPORTED;
  int32_t type = 0;
  ASSERT_EQ(Decode(opaqueFile, context, 0, &pixels, &type), NVX_OK);
  EXPECT_EQ(type, NVX_PIXEL_TYPE_XRGB);
  nvx_test::PngImage alpha = nvx_test::SyntheticPng(4, 4, 6, 8, 2);
  const Bytes alphaFile = nvx_test::WritePng(alpha);
  ASSERT_EQ(Decode(alphaFile, context, 0, &pixels, &type), NVX_OK);
  EXPECT_EQ(type, NVX_PIXEL_TYPE_ARGB);
  EXPECT_EQ(pixels, nvx_test::ReferencePng(alphaFile));
  // The preferred type of the context (25) cannot be made of a type-26 bitmap, which is
  // kept; without a context the conversion to 24 fails.
  ASSERT_EQ(Decode(opaqueFile, context, NVX_DECODE_PREFERRED_TYPE, &pixels, &type), NVX_OK);
  EXPECT_EQ(type, NVX_PIXEL_TYPE_XRGB);
  EXPECT_EQ(Decode(opaqueFile, nullptr, NVX_DECODE_PREFERRED_TYPE, &pixels), NVX_NO_MEMORY);

  // Damaged and truncated files decode to nothing.
  Bytes truncated(opaqueFile.begin(), opaqueFile.begin() + 40);
  EXPECT_EQ(Decode(truncated, context, 0, &pixels), NVX_NO_MEMORY);
  NvxImageDecoder* decoder = nullptr;
  ASSERT_EQ(NvxPngImageDecoder_create(&decoder, context, 0), NVX_OK);
  EXPECT_EQ(decoder->decode(decoder, truncated.data(), int32_t(truncated.size())), NVX_FAILED);
  decoder->destroy(decoder);
}

constexpr uint8_t kDht[] = {0xFF, 0xC4};

TEST_F(DecoderTest, JpegImagesAreTheDecodersWords) {
  const std::vector<uint8_t> rgb = nvx_test::SyntheticRgb(19, 11, 4);
  nvx_test::JpegOptions options;
  const Bytes file = nvx_test::EncodeJpeg(rgb, 19, 11, options);
  ASSERT_FALSE(file.empty());
  NvxJpegDecoder* jpeg = nullptr;
  ASSERT_EQ(NvxJpegDecoder_create(&jpeg), NVX_OK);
  ASSERT_EQ(NvxJpegDecoder_decode(jpeg, file.data(), 0, file.size(), false), 0);
  const uint32_t* expected = NvxJpegDecoder_takePixels(jpeg, false);
  std::vector<uint32_t> pixels;
  ASSERT_EQ(Decode(file, drawing, 0, &pixels), NVX_OK);
  EXPECT_EQ(pixels, std::vector<uint32_t>(expected, expected + 19 * 11));
  NvxJpegDecoder_destroy(jpeg);
  // A file that ends early is bad data to the decoder object.
  NvxImageDecoder* decoder = nullptr;
  ASSERT_EQ(NvxJpegImageDecoder_create(&decoder, context, 0), NVX_OK);
  EXPECT_EQ(decoder->decode(decoder, file.data(), int32_t(file.size() / 2)), NVX_FAILED);
  EXPECT_EQ(decoder->takeImage(decoder), nullptr);
  // So is a damaged Huffman table, never a shortage of memory that freeing some would
  // cure: the page does not retry it.
  Bytes damaged = file;
  auto dht = std::search(damaged.begin(), damaged.end(), std::begin(kDht), std::end(kDht));
  ASSERT_NE(dht, damaged.end());
  dht[4] = 0x14;  // AC table number 4
  EXPECT_EQ(decoder->decode(decoder, damaged.data(), int32_t(damaged.size())), NVX_FAILED);
  decoder->destroy(decoder);
}

TEST_F(DecoderTest, WebpImagesDecodeOpaque) {
  const int width = 7, height = 5;
  std::vector<uint32_t> source(width * height);
  for (int i = 0; i < width * height; ++i) source[i] = uint32_t(i * 5) << 24 | uint32_t(i * 0x030507);
  uint8_t* encoded = nullptr;
  size_t size =
      WebPEncodeLosslessBGRA(reinterpret_cast<const uint8_t*>(source.data()), width, height, width * 4, &encoded);
  ASSERT_GT(size, 0u);
  const Bytes file(encoded, encoded + size);
  WebPFree(encoded);
  std::vector<uint32_t> pixels;
  ASSERT_EQ(Decode(file, drawing, 0, &pixels), NVX_OK);
  EXPECT_EQ(NvxPixelFormat_alphaKind(preparedFormat), NVX_ALPHA_NONE);
  ASSERT_EQ(pixels.size(), source.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    // Lossless colours; the alpha channel is dropped. Fully transparent pixels may have
    // had their colour cleared by the encoder.
    if (source[i] >> 24) {
      EXPECT_EQ(pixels[i], source[i] | 0xFF000000u) << i;
    }
    EXPECT_EQ(pixels[i] >> 24, 0xFFu);
  }
  Bytes truncated(file.begin(), file.begin() + long(file.size() / 2));
  NvxImageDecoder* decoder = nullptr;
  ASSERT_EQ(NvxImageDecoder_createFor(&decoder, truncated.data(), int32_t(truncated.size()), context, 0), NVX_OK);
  EXPECT_NE(decoder->decode(decoder, truncated.data(), int32_t(truncated.size())), NVX_OK);
  EXPECT_EQ(decoder->takeImage(decoder), nullptr);
  decoder->destroy(decoder);
}

TEST_F(DecoderTest, TheContextsOwnDecoderComesFirst) {
  const Bytes file = Raw(1, 1, 0, {9, 8, 7});
  void* image = nullptr;
  context->decodeStatus = NVX_NO_MEMORY;  // final
  EXPECT_EQ(NvxDrawingContext_decodeImage(context, 0, file.data(), int32_t(file.size()), &image), NVX_NO_MEMORY);
  EXPECT_EQ(context->finishCalls, 0);
  context->decodeStatus = NVX_FAILED;  // the built-in decoders run
  ASSERT_EQ(NvxDrawingContext_decodeImage(context, 0, file.data(), int32_t(file.size()), &image), NVX_OK);
  EXPECT_EQ(context->finishCalls, 1);
  NvxBitmapInterface_release(image);
  EXPECT_EQ(NvxImageDecoder_finish(context, 0, nullptr, true, &image), NVX_INVALID_ARGUMENT);
}

}  // namespace
