/*
 * Tests the installed operation table, the decoding slot and the PNG encoder against real
 * collaborators rather than mocks. The table tests go through the globals module or fill a local
 * table, then call the slots directly. The encoder tests describe pixels in memory, encode them,
 * take the file and decode it again, so that they compare pixels rather than file bytes. Those
 * tests share a fixture that makes a fresh encoder for each one.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/codec/nvx_png_decoder.h"
#include "runtime/graphics/context/nvx_bitmap_context.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/imaging/nvx_pixel_type_map.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/platform/nvx_platform_ops_install.h"
#include "runtime/graphics/platform/nvx_png_encoder.h"
#include "runtime/io/nvx_inflater.h"

namespace {

TEST(NvxPlatformOpsInstallTest, EverySlotHoldsAFunctionAndOursReplaceTheDefaults) {
  // Registration has to precede init, which is what runs the module's install function.
  ASSERT_EQ(NvxGlobals_registerModule(&NvxPlatformOps_globalsModule), NVX_OK);
  ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  NvxPlatformOps* table = NvxGlobals_get()->platformOps;
  ASSERT_NE(table, nullptr);
  using Slot = void (*)(void);
  Slot slots[13];
  // The copy below reads the table as plain function pointers, so a slot added to the table stops
  // the build here until the count of 13 is raised.
  static_assert(sizeof(slots) == sizeof(NvxPlatformOps));
  memcpy(slots, table, sizeof(slots));
  for (int i = 0; i < 13; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i;

  // A second table with nothing but defaults shows which slots the install replaced.
  NvxPlatformOps defaults;
  NvxGraphicsPlatform_setDefaults(&defaults);
  // Foreign images go to the runtime's decoders; text goes to Core Text.
  EXPECT_EQ(table->decodeImage, NvxPlatformOps_decodeImage);
  // The text functions are only compared with the defaults, so this shows that they were replaced,
  // not by which function.
  EXPECT_NE(table->stringWidth, defaults.stringWidth);
  EXPECT_NE(table->drawText, defaults.drawText);
  EXPECT_EQ(table->inflateCreate, NvxPlatformOps_inflateCreate);
  EXPECT_EQ(table->inflateStep, NvxPlatformOps_inflateStep);
  EXPECT_TRUE(table->supportsHebrew());
  EXPECT_TRUE(table->supportsArabic());
  // A null font measures nothing through the installed slots.
  int32_t ascent = -1, descent = -1, height = -1, lineHeight = -1;
  // The outputs start at -1, so an ascent of 0 proves that the slot wrote it.
  table->fontMetrics(nullptr, nullptr, &ascent, &descent, &height, &lineHeight);
  EXPECT_EQ(ascent, 0);
  EXPECT_EQ(table->stringWidth(nullptr, nullptr, "abc", 3, 0), 0);

  // Shutdown runs while the module is still registered, so its shutdown function frees the table
  // and clears the pointer checked next.
  NvxGlobals_shutdown();
  EXPECT_EQ(NvxGlobals_get()->platformOps, nullptr);
  NvxGlobals_unregisterModule(&NvxPlatformOps_globalsModule);
}

// The words of a plain bitmap as straight 0xAARRGGBB, row by row.
std::vector<uint32_t> Words(NvxImage* image) {
  // The cast holds only for bitmap images; the decoding test checks the kind before its first
  // call.
  auto* b = reinterpret_cast<NvxBitmap*>(image);
  std::vector<uint32_t> words(size_t(image->width) * image->height);
  NvxImage* copy = NvxImage_copyConverted(b->pixels, image->width, image->height, b->stride, b->format, NVX_PIXEL_BGRA);
  auto* c = reinterpret_cast<NvxBitmap*>(copy);
  // Rows are copied one at a time because the converted copy may pad them, while the returned
  // words are packed: pixel (x, y) is at y * width + x.
  for (int32_t y = 0; y < image->height; ++y)
    memcpy(&words[size_t(y) * image->width], c->pixels + y * c->stride, size_t(image->width) * 4);
  NvxImage_release(copy);
  return words;
}

TEST(NvxPlatformOpsInstallTest, TheDecodingSlotRunsTheRuntimesDecodersForTheGraphicsContext) {
  NvxPlatformOps table;
  NvxPlatformOps_fill(&table);
  NvxGraphicsContext* context = NvxBitmapContext_create(&table, NVX_PIXEL_BGRA);
  ASSERT_NE(context, nullptr);
  // Six leading bytes, then twelve colour bytes for four pixels in red, green, blue order: 1, 2, 3
  // becomes the opaque word 0xFF010203.
  const uint8_t raw[] = {'R', 0, 2, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const std::vector<uint32_t> expected = {0xFF010203u, 0xFF040506u, 0xFF070809u, 0xFF0A0B0Cu};
  // Starting at -1 shows that the slot really stores the 0 expected below.
  int32_t status = -1;
  NvxImage* image = table.decodeImage(context, raw, sizeof(raw), 0, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(image->kind, NVX_IMAGE_BITMAP);
  EXPECT_EQ(Words(image), expected);
  NvxImage_release(image);
  // The context's own decodeImage sends what is not one of the runtime's compressed formats
  // to the slot.
  status = -1;
  image = context->decodeImage(context, raw, sizeof(raw), 0, &status);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Words(image), expected);
  NvxImage_release(image);

  // Unknown and damaged bytes, and no context: no image, status 1.
  const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
  const uint8_t* inputs[] = {gif, raw};
  // The raw image is cut from 18 bytes to 17, so its last pixel lacks its blue byte.
  const int32_t lengths[] = {int32_t(sizeof(gif)), int32_t(sizeof(raw)) - 1};
  for (int i = 0; i < 2; ++i) {
    // Reset on each pass, so that a status left by the previous input cannot satisfy the check.
    status = -1;
    EXPECT_EQ(table.decodeImage(context, inputs[i], lengths[i], 0, &status), nullptr) << i;
    EXPECT_EQ(status, 1) << i;
  }
  status = -1;
  // Without a graphics context no drawing context is made, so the decoder is never reached and the
  // bad-data status stays.
  EXPECT_EQ(table.decodeImage(nullptr, raw, sizeof(raw), 0, &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(table.decodeImage(context, gif, sizeof(gif), 0, nullptr), nullptr);  // a null status is allowed
  EXPECT_EQ(context->refCount, 1);  // every drawing context gave its reference back
  context->release(context);
}

// ---- PNG encoder ----

struct Decoded {
  // Start values that no test expects from a successful decode.
  int status = -1;
  int32_t width = 0, height = 0, alphaKind = -2;
  std::vector<uint32_t> pixels;
};

Decoded DecodePng(const uint8_t* bytes, int32_t length) {
  Decoded d;
  NvxPngInput input = {nullptr, bytes, length};
  NvxPngOutput output;
  NvxPngOutput_init(&output);
  d.status = NvxPngDecoder_decode(&input, &output);
  d.width = output.width;
  d.height = output.height;
  d.alphaKind = output.alphaKind;
  // The pixels are copied before the output is reset, so the result does not depend on the
  // decoder's storage.
  if (output.pixels) d.pixels.assign(output.pixels, output.pixels + size_t(output.width) * output.height);
  NvxPngOutput_reset(&output);
  NvxPngDecoder_free(&input.state);
  return d;
}

// Checks nothing, so that tests can also describe layouts the encoder must refuse. Bits are
// narrowed to 8 bits and the sizes to 16, so larger arguments would wrap.
NvxBitmapDescription Describe(void* pixels, int32_t type, int32_t alphaKind, int bits, int32_t stride, int width,
                              int height) {
  NvxBitmapDescription b = {};
  b.pixels = static_cast<uint8_t*>(pixels);
  b.type = type;
  b.alphaKind = alphaKind;
  b.bitsPerPixel = uint8_t(bits);
  b.stride = stride;
  b.width = uint16_t(width);
  b.height = uint16_t(height);
  return b;
}

struct EncoderTest : testing::Test {
  void SetUp() override { ASSERT_EQ(NvxPngEncoder_create(&encoder), NVX_OK); }
  void TearDown() override { encoder->destroy(encoder); }
  // Runs the whole round trip. Taking the data passes its ownership to this function, which frees
  // it with NvxMemory_free after decoding.
  Decoded EncodeAndDecode(const NvxBitmapDescription& b) {
    EXPECT_EQ(encoder->encode(encoder, &b), NVX_OK);
    int32_t length = 0;
    uint8_t* data = encoder->take(encoder, &length);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(encoder->data, nullptr);  // forgotten once taken
    Decoded d = DecodePng(data, length);
    NvxMemory_free(data);
    return d;
  }
  NvxPngEncoder* encoder = nullptr;
};

TEST_F(EncoderTest, WordsWithAlphaKeepItAndOpaqueWordsDropIt) {
  // Three pixels per row and a padded stride, so that rows are found by the stride.
  const int width = 3, height = 2, stride = 16;
  // A stride of 16 bytes is four words, so two rows need eight. The fourth word of each row keeps
  // the 0xDEADBEEF padding, which would show up among the pixels if rows were read as packed.
  std::vector<uint32_t> words(stride / 4 * height, 0xDEADBEEFu);
  const uint32_t image[height][width] = {{0x80FF0000u, 0x0000FF00u, 0xFF0000FFu}, {0x12345678u, 0xFFFFFFFFu, 0}};
  for (int y = 0; y < height; ++y) memcpy(&words[size_t(y) * stride / 4], image[y], width * 4);

  // 0x0000FF00 has zero alpha but must keep its green, which shows that colours are not multiplied
  // by alpha on the way.
  Decoded alpha = EncodeAndDecode(Describe(words.data(), NVX_PIXEL_TYPE_ARGB, 2, 32, stride, width, height));
  ASSERT_EQ(alpha.status, 0);
  EXPECT_EQ(alpha.alphaKind, 1);
  EXPECT_EQ(alpha.pixels, (std::vector<uint32_t>{0x80FF0000u, 0x0000FF00u, 0xFF0000FFu, 0x12345678u, 0xFFFFFFFFu, 0}));

  // The same words read as opaque: the top byte is ignored, so 0x12345678 comes back as 0xFF345678
  // and 0 as 0xFF000000.
  Decoded opaque = EncodeAndDecode(Describe(words.data(), NVX_PIXEL_TYPE_XRGB, 0, 32, stride, width, height));
  ASSERT_EQ(opaque.status, 0);
  EXPECT_EQ(opaque.alphaKind, 0);
  EXPECT_EQ(opaque.pixels,
            (std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF345678u, 0xFFFFFFFFu, 0xFF000000u}));
}

TEST_F(EncoderTest, ByteTriplesAreRedGreenBlue) {
  const uint8_t rows[2][6] = {{1, 2, 3, 250, 251, 252}, {9, 8, 7, 0, 0, 0}};
  // Two pixels of three bytes fill the stride of 6 exactly. The cast is needed because the
  // description holds a non-const pointer; encoding only reads the rows.
  Decoded d = EncodeAndDecode(Describe(const_cast<uint8_t*>(&rows[0][0]), NVX_PIXEL_TYPE_RGB, 0, 24, 6, 2, 2));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.pixels, (std::vector<uint32_t>{0xFF010203u, 0xFFFAFBFCu, 0xFF090807u, 0xFF000000u}));
}

TEST_F(EncoderTest, LayoutsItCannotTakeFailAndLeaveNoData) {
  uint32_t pixels[4] = {};
  // A missing description is an invalid argument, unlike the unusable layouts below, which report
  // a plain failure.
  ASSERT_EQ(encoder->encode(encoder, nullptr), NVX_INVALID_ARGUMENT);
  // Earlier data goes when a new encoding starts, whatever its outcome.
  NvxBitmapDescription good = Describe(pixels, NVX_PIXEL_TYPE_XRGB, 0, 32, 8, 2, 2);
  // Leaves data in the encoder, so the first failing case has something to clear.
  ASSERT_EQ(encoder->encode(encoder, &good), NVX_OK);
  ASSERT_NE(encoder->data, nullptr);
  struct Case {
    const char* name;
    NvxBitmapDescription bitmap;
  };
  const Case cases[] = {
      {"16 bits per pixel", Describe(pixels, NVX_PIXEL_TYPE_RGB, 0, 16, 8, 2, 2)},
      {"type 16", Describe(pixels, NVX_PIXEL_TYPE_RGB565, 0, 32, 8, 2, 2)},
      {"type 27", Describe(pixels, 27, 0, 32, 8, 2, 2)},
      {"alpha kind 2 at 24 bits", Describe(pixels, NVX_PIXEL_TYPE_RGB, 2, 24, 8, 2, 2)},
      {"alpha kind 1", Describe(pixels, NVX_PIXEL_TYPE_ARGB, 1, 32, 8, 2, 2)},
      {"stride below the row", Describe(pixels, NVX_PIXEL_TYPE_ARGB, 2, 32, 7, 2, 2)},
      {"no pixels", Describe(nullptr, NVX_PIXEL_TYPE_ARGB, 2, 32, 8, 2, 2)},
      {"width 0", Describe(pixels, NVX_PIXEL_TYPE_ARGB, 2, 32, 8, 0, 2)},
  };
  // For the stride case, two pixels of four bytes need 8 and only 7 are given. Each failure must
  // leave both the pointer and the length empty.
  for (const Case& c : cases) {
    EXPECT_EQ(encoder->encode(encoder, &c.bitmap), NVX_FAILED) << c.name;
    EXPECT_EQ(encoder->data, nullptr) << c.name;
    EXPECT_EQ(encoder->length, 0) << c.name;
  }
  // Starts at 5 to show that an empty take still writes a length of 0.
  int32_t length = 5;
  EXPECT_EQ(encoder->take(encoder, &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(NvxPngEncoder_create(nullptr), NVX_INVALID_ARGUMENT);
}

}  // namespace
