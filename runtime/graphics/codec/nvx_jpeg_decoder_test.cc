#include "runtime/graphics/codec/nvx_jpeg_decoder.h"

#include <setjmp.h>
// clang-format off
#include <stdio.h>  // before jpeglib.h, which uses FILE without including it
#include <jpeglib.h>
// clang-format on

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/codec/nvx_jpeg_format.h"
#include "runtime/graphics/codec/testing/nvx_codec_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
  int32_t result = 0;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Decodes the bytes in pieces: each call gets what the previous one left unconsumed
// followed by the next piece.
Decoded DecodeInPieces(const Bytes& file, const std::vector<size_t>& cuts) {
  Decoded out;
  NvxJpegDecoder* d = nullptr;
  EXPECT_EQ(NvxJpegDecoder_create(&d), NVX_OK);
  Bytes window;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(file.size());
  for (size_t end : ends) {
    window.insert(window.end(), file.begin() + long(from), file.begin() + long(end));
    from = end;
    out.result = NvxJpegDecoder_decode(d, window.data(), 0, window.size(), false);
    if (out.result < 0) break;
    window.erase(window.begin(), window.end() - out.result);
  }
  out.width = NvxJpegDecoder_width(d);
  out.height = NvxJpegDecoder_height(d);
  if (uint32_t* p = NvxJpegDecoder_takePixels(d, false)) out.pixels.assign(p, p + size_t(out.width) * out.height);
  NvxJpegDecoder_destroy(d);
  return out;
}

Decoded Decode(const Bytes& file) { return DecodeInPieces(file, {}); }

// Turns the AVX2 code off for its lifetime: decoders made meanwhile run the baseline code
// whatever the processor.
struct BaselineCodeOnly {
  BaselineCodeOnly() { NvxJpeg_setWideCodeEnabled(false); }
  ~BaselineCodeOnly() { NvxJpeg_setWideCodeEnabled(true); }
};

// The code paths a decoder can take on this processor: the AVX2 one where it has AVX2,
// and the baseline one always.
std::vector<bool> CodePaths() {
  if (NvxJpeg_wideCodeAvailable()) return {true, false};
  return {false};
}

// libjpeg-turbo set as close to our decoder as it goes: the fast integer IDCT and chroma
// replicated instead of interpolated, into native 0xAARRGGBB words.
bool ReferenceDecode(const Bytes& file, J_DCT_METHOD method, int* width, int* height, std::vector<uint32_t>* pixels) {
  jpeg_decompress_struct info;
  nvx_test::JpegError error;
  info.err = nvx_test::JpegErrors(&error);
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), file.size());
  jpeg_read_header(&info, TRUE);
  info.dct_method = method;
  info.do_fancy_upsampling = FALSE;
  info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  *width = int(info.output_width);
  *height = int(info.output_height);
  pixels->resize(size_t(*width) * size_t(*height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels->data() + size_t(info.output_scanline) * size_t(*width));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

std::vector<uint32_t> Reference(const Bytes& file, J_DCT_METHOD method = JDCT_IFAST) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!ReferenceDecode(file, method, &w, &h, &pixels)) pixels.clear();
  return pixels;
}

Bytes Encode(int width, int height, const nvx_test::JpegOptions& options, uint32_t seed = 1) {
  return nvx_test::EncodeJpeg(nvx_test::SyntheticRgb(width, height, seed), width, height, options);
}

nvx_test::JpegOptions Options(int horizontal, int vertical, int quality = 75) {
  nvx_test::JpegOptions o;
  o.horizontal = horizontal;
  o.vertical = vertical;
  o.quality = quality;
  return o;
}

// The offset of the first marker with this code (found by walking the segments).
size_t FindMarker(const Bytes& file, uint8_t code) {
  size_t p = 2;
  while (p + 4 <= file.size() && file[p] == 0xFF) {
    if (file[p + 1] == code) return p;
    p += 2 + (size_t(file[p + 2]) << 8 | file[p + 3]);
  }
  return 0;
}

// How many scans the file has (a scan header's marker never occurs inside entropy-coded
// data, where 0xFF is always followed by 0x00 or a restart code).
int CountScans(const Bytes& file) {
  int n = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) n += file[i] == 0xFF && file[i + 1] == NVX_JPEG_SOS;
  return n;
}

Bytes Patched(Bytes file, size_t at, std::initializer_list<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
  return file;
}

Bytes Inserted(Bytes file, size_t at, std::initializer_list<uint8_t> bytes) {
  file.insert(file.begin() + long(at), bytes.begin(), bytes.end());
  return file;
}

// ---- Tables ----

TEST(NvxJpegTablesTest, HoldTheirFixedValues) {
  NvxJpegTables* t = nullptr;
  ASSERT_EQ(NvxJpegTables_create(&t), NVX_OK);
  // The AAN factors of every position by the one formula, round(16384 s(u) s(v)) >> 6,
  // pinned: the last entry of the first row is 70 (4520.3 >> 6), not a rounded 71.
  // clang-format off
  const uint16_t kAan[64] = {
      256, 355, 334, 301, 256, 201, 138,  70,
      355, 492, 463, 417, 355, 278, 192,  97,
      334, 463, 437, 393, 334, 262, 181,  92,
      301, 417, 393, 353, 301, 236, 162,  83,
      256, 355, 334, 301, 256, 201, 138,  70,
      201, 278, 262, 236, 201, 158, 108,  55,
      138, 192, 181, 162, 138, 108,  74,  38,
       70,  97,  92,  83,  70,  55,  38,  19,
  };
  // clang-format on
  for (int i = 0; i < 64; ++i) EXPECT_EQ(t->aanScale[i], kAan[i]) << "entry " << i;
  EXPECT_EQ(t->crToRed[31], -136);  // 1.4024, not 1.402
  EXPECT_EQ(t->crToRed[0], -179);
  EXPECT_EQ(t->crToRed[255], 178);
  EXPECT_EQ(t->cbToBlue[0], -226);
  EXPECT_EQ(t->cbToBlue[255], 225);
  EXPECT_EQ(t->rangeLimit[0], 0);
  EXPECT_EQ(t->rangeLimit[256 + 77], 77);
  EXPECT_EQ(t->rangeLimit[767], 255);
  for (int n = 0; n < 64; ++n) EXPECT_EQ(t->zigzagToNatural[t->naturalToZigzag[n]], n);
  EXPECT_EQ(t->naturalToZigzag[8], 2);
  NvxJpegTables_destroy(t);
  EXPECT_EQ(NvxJpegTables_create(nullptr), NVX_INVALID_ARGUMENT);
}

TEST(NvxJpegTablesTest, LiveInTheGlobalRecordWhileTheRuntimeRuns) {
  Bytes file = Encode(17, 9, Options(2, 2));
  Decoded before = Decode(file);  // over the process-wide copy
  ASSERT_EQ(before.result, 0);
  ASSERT_EQ(NvxGlobals_registerModule(&NvxJpegTables_globalsModule), NVX_OK);
  ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  EXPECT_NE(NvxGlobals_get()->jpegTables, nullptr);
  Decoded during = Decode(file);
  EXPECT_EQ(during.result, 0);
  EXPECT_EQ(during.pixels, before.pixels);
  NvxGlobals_shutdown();
  NvxGlobals_unregisterModule(&NvxJpegTables_globalsModule);
  EXPECT_EQ(NvxGlobals_get()->jpegTables, nullptr);
}

// ---- Against libjpeg-turbo ----

TEST(NvxJpegCorpusTest, IsWhatCjpegWrites) {
  for (nvx_test::JpegOptions o : {Options(2, 2, 10), Options(2, 1, 95)}) {
    o.restartMcus = 3;
    std::vector<uint8_t> rgb = nvx_test::SyntheticRgb(19, 13, 5);
    Bytes ours = nvx_test::EncodeJpeg(rgb, 19, 13, o);
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, nvx_test::Cjpeg(rgb, 19, 13, o)) << "quality " << o.quality;
  }
}

// The decoded pixels of a few files, fingerprinted: the decoder's exact output (colour
// conversion, transform, chroma replication), which no change made for speed may alter;
// the same with the AVX2 code (where the processor has it) and the baseline code.
TEST(NvxJpegCorpusTest, DecodedPixelsKeepTheirFingerprints) {
  struct Row {
    int width, height, vertical, quality, restartMcus;
    uint64_t fingerprint;
  };
  const Row rows[] = {
      {1024, 96, 2, 85, 0, 0x1477bfe7f0c4a703ull}, {333, 77, 2, 10, 5, 0xec8fbca1f08fff0dull},
      {640, 48, 1, 75, 0, 0x53dcea2af5b38695ull},  {97, 131, 1, 95, 3, 0x40f41e535035ab52ull},
      {31, 9, 2, 50, 0, 0x21d0608600439ff1ull},    {2, 2, 1, 30, 0, 0x2f086ef11c10053aull},
  };
  for (bool wide : CodePaths()) {
    std::optional<BaselineCodeOnly> baseline;
    if (!wide) baseline.emplace();
    for (const Row& r : rows) {
      nvx_test::JpegOptions o = Options(2, r.vertical, r.quality);
      o.restartMcus = r.restartMcus;
      Decoded d = Decode(Encode(r.width, r.height, o, uint32_t(r.width + r.height)));
      ASSERT_EQ(d.result, 0);
      uint64_t h = 1469598103934665603ull;
      for (uint32_t p : d.pixels) h = (h ^ p) * 1099511628211ull;
      EXPECT_EQ(h, r.fingerprint) << (wide ? "AVX2 " : "baseline ") << r.width << "x" << r.height << std::hex << " 0x"
                                  << h;
    }
  }
}

// Scrambled entropy-coded data under the 16-bit quantisers of quality 10: coefficients
// far out of range, clamped where they are dequantised and again where samples are
// stored. The pixels (and the result) are pinned like the corpus's above, on both paths.
TEST(NvxJpegCorpusTest, ScrambledDataUnderLargeQuantisersKeepsItsFingerprint) {
  struct Row {
    int vertical;
    uint32_t seed;
    uint64_t fingerprint;
  };
  const Row rows[] = {{2, 1, 0x52b1c0ade3909b99ull}, {1, 2, 0x3f59551dcf41e2c3ull}, {2, 3, 0xf948995734d8722ull}};
  for (bool wide : CodePaths()) {
    std::optional<BaselineCodeOnly> baseline;
    if (!wide) baseline.emplace();
    for (const Row& r : rows) {
      Bytes file = Encode(96, 64, Options(2, r.vertical, 10), r.seed);
      const size_t sos = FindMarker(file, NVX_JPEG_SOS);
      ASSERT_NE(sos, 0u);
      const size_t data = sos + 2 + (size_t(file[sos + 2]) << 8 | file[sos + 3]);
      uint32_t state = r.seed;
      for (size_t i = data; i + 2 < file.size(); i += 12) {
        state = state * 1103515245u + 12345u;
        // A bit flipped in every twelfth byte, never making or breaking a 0xFF.
        uint8_t flipped = uint8_t(file[i] ^ (1u << (state >> 16) % 8));
        if (file[i] != 0xFF && flipped != 0xFF && file[i - 1] != 0xFF) file[i] = flipped;
      }
      Decoded d = Decode(file);
      uint64_t h = 1469598103934665603ull ^ uint64_t(uint32_t(d.result));
      for (uint32_t p : d.pixels) h = (h ^ p) * 1099511628211ull;
      EXPECT_EQ(h, r.fingerprint) << (wide ? "AVX2 " : "baseline ") << "seed " << r.seed << std::hex << " 0x" << h;
    }
  }
}

// Every luma value with every pair of chroma values, in rows long enough for the wide
// path and with tails for the pixel-by-pixel one (and an odd width), against the formula
// over the tables.
TEST(NvxJpegColourTest, EveryLumaAndChromaGivesTheTablesPixel) {
  NvxJpegTables* t = nullptr;
  ASSERT_EQ(NvxJpegTables_create(&t), NVX_OK);
  auto clamp = [](int32_t v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  // A pair per cb value, then a tail of ten pairs and one pixel: after the AVX2 code's
  // sixteen pairs at a time, eight for the baseline code's and two for the pixel-by-pixel.
  const int32_t width = 2 * 256 + 21;
  std::vector<uint8_t> ys(static_cast<size_t>(width)), cbs(static_cast<size_t>(width / 2 + 1)), crs(cbs.size());
  std::vector<uint32_t> out(static_cast<size_t>(width));
  for (bool wide : CodePaths()) {
    std::optional<BaselineCodeOnly> baseline;
    if (!wide) baseline.emplace();
    int wrong = 0;
    for (int cr = 0; cr < 256; ++cr) {
      for (size_t i = 0; i < cbs.size(); ++i) {
        cbs[i] = uint8_t(i * 7);  // every value among the first 256 pairs
        crs[i] = uint8_t(cr + int(i / 256));
      }
      for (int turn = 0; turn < 128; ++turn) {
        for (int32_t x = 0; x < width; ++x) ys[size_t(x)] = uint8_t(x / 2 + turn + (x & 1) * 128);
        NvxJpeg_convertRow(t, ys.data(), cbs.data(), crs.data(), width, out.data());
        for (int32_t x = 0; x < width; ++x) {
          int32_t y = ys[size_t(x)], b = cbs[size_t(x / 2)], r = crs[size_t(x / 2)];
          uint32_t expected = 0xFF000000u | clamp(y + t->crToRed[r]) << 16 |
                              clamp(y - ((705 * b + 1463 * r - 276480) >> 11)) << 8 | clamp(y + t->cbToBlue[b]);
          if (out[size_t(x)] != expected && wrong++ < 5) {
            ADD_FAILURE() << (wide ? "AVX2" : "baseline") << " x " << x << " y " << y << " cb " << b << " cr " << r;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << (wide ? "AVX2" : "baseline");
  }
  NvxJpegTables_destroy(t);
}

// Pixels handed out before the image is complete read as 0 where nothing was decoded
// yet, and take the rest of the image as it comes.
TEST(NvxJpegFeedingTest, PixelsNotDecodedYetReadAsZero) {
  Bytes file = Encode(64, 96, Options(2, 2));
  std::vector<uint32_t> whole = Decode(file).pixels;
  NvxJpegDecoder* d = nullptr;
  ASSERT_EQ(NvxJpegDecoder_create(&d), NVX_OK);
  size_t half = file.size() / 2;
  int32_t left = NvxJpegDecoder_decode(d, file.data(), 0, half, false);
  ASSERT_GE(left, 0);
  uint32_t* early = NvxJpegDecoder_takePixels(d, false);
  ASSERT_NE(early, nullptr);
  std::vector<uint32_t> partial(early, early + 64 * 96);
  size_t decoded = 0;
  while (decoded < partial.size() && partial[decoded] == whole[decoded]) ++decoded;
  EXPECT_GT(decoded, 0u);
  EXPECT_LT(decoded, partial.size());
  EXPECT_EQ(decoded % 64, 0u);  // whole rows
  for (size_t i = decoded; i < partial.size(); ++i) ASSERT_EQ(partial[i], 0u) << "pixel " << i;
  ASSERT_EQ(NvxJpegDecoder_decode(d, file.data(), half - size_t(left), file.size() - half + size_t(left), false), 0);
  EXPECT_EQ(std::vector<uint32_t>(early, early + 64 * 96), whole);
  NvxJpegDecoder_destroy(d);
}

struct Corpus {
  int vertical;  // luma vertical factor: 2 for 4:2:0, 1 for 4:2:2
  int quality;
};

class NvxJpegDifferentialTest : public testing::TestWithParam<Corpus> {};

// Every odd size from 1 to 33 in both directions, and pictures of many MCU rows, with and
// without restart intervals: the error against the reference stays within pinned bounds.
// The quantisers of qualities below 30 exceed 133 and need 32-bit products.
TEST_P(NvxJpegDifferentialTest, StaysWithinPinnedBoundsOfLibjpeg) {
  const Corpus c = GetParam();
  std::vector<std::pair<int, int>> sizes = {{160, 120}, {64, 48}, {47, 35}};
  for (int w = 1; w <= 33; w += 2) {
    for (int h = 1; h <= 33; h += 8) sizes.push_back({w, h});
  }
  nvx_test::PixelDifference worst{0, 1000}, worstExact{0, 1000};
  for (auto [w, h] : sizes) {
    nvx_test::JpegOptions o = Options(2, c.vertical, c.quality);
    o.restartMcus = (w + h) % 3;
    Bytes file = Encode(w, h, o, uint32_t(w * 31 + h));
    ASSERT_FALSE(file.empty());
    Decoded ours = Decode(file);
    std::vector<uint32_t> theirs = Reference(file);
    std::vector<uint32_t> exact = Reference(file, JDCT_FLOAT);
    ASSERT_EQ(ours.result, 0) << w << "x" << h;
    ASSERT_EQ(ours.width, w);
    ASSERT_EQ(ours.height, h);
    ASSERT_EQ(ours.pixels.size(), theirs.size());
    // Against libjpeg-turbo's own fast IDCT, and against its floating-point IDCT (our
    // accuracy, apart from the colour tables).
    nvx_test::PixelDifference diff = nvx_test::Compare(ours.pixels.data(), theirs.data(), theirs.size());
    nvx_test::PixelDifference diffExact = nvx_test::Compare(ours.pixels.data(), exact.data(), exact.size());
    EXPECT_LE(diff.maxChannel, 12) << w << "x" << h;
    EXPECT_LE(diffExact.maxChannel, 8) << w << "x" << h;
    worst.maxChannel = std::max(worst.maxChannel, diff.maxChannel);
    worstExact.maxChannel = std::max(worstExact.maxChannel, diffExact.maxChannel);
    if (w * h >= 64) {  // PSNR means little over a handful of pixels
      EXPECT_GE(diff.psnr, 38.0) << w << "x" << h;
      EXPECT_GE(diffExact.psnr, 42.0) << w << "x" << h;
      worst.psnr = std::min(worst.psnr, diff.psnr);
      worstExact.psnr = std::min(worstExact.psnr, diffExact.psnr);
    }
  }
  printf("against the fast IDCT: max %d, PSNR %.1f dB; against the float IDCT: max %d, PSNR %.1f dB\n",
         worst.maxChannel, worst.psnr, worstExact.maxChannel, worstExact.psnr);
}

INSTANTIATE_TEST_SUITE_P(Samplings, NvxJpegDifferentialTest,
                         testing::Values(Corpus{2, 10}, Corpus{2, 25}, Corpus{2, 50}, Corpus{2, 75}, Corpus{2, 95},
                                         Corpus{1, 10}, Corpus{1, 29}, Corpus{1, 75}, Corpus{1, 95}),
                         [](const testing::TestParamInfo<Corpus>& info) {
                           return std::string(info.param.vertical == 2 ? "h2v2" : "h2v1") + "_q" +
                                  std::to_string(info.param.quality);
                         });

// ---- Feeding ----

TEST(NvxJpegFeedingTest, TwoPartsAtEverySplitPointDecodeAsTheWholeFile) {
  for (int restart : {0, 2}) {
    nvx_test::JpegOptions o = Options(2, 2, 60);
    o.restartMcus = restart;
    Bytes file = Encode(37, 21, o, 3);
    Decoded whole = Decode(file);
    ASSERT_EQ(whole.result, 0);
    for (size_t cut = 1; cut < file.size(); ++cut) {
      Decoded parts = DecodeInPieces(file, {cut});
      ASSERT_EQ(parts.result, 0) << "cut at " << cut;
      ASSERT_EQ(parts.pixels, whole.pixels) << "cut at " << cut;
    }
  }
}

TEST(NvxJpegFeedingTest, OneByteAtATimeDecodesAsTheWholeFile) {
  Bytes file = Encode(40, 24, Options(2, 1, 80), 4);
  std::vector<size_t> cuts;
  for (size_t i = 1; i < file.size(); ++i) cuts.push_back(i);
  Decoded whole = Decode(file);
  Decoded bytes = DecodeInPieces(file, cuts);
  EXPECT_EQ(bytes.result, 0);
  EXPECT_EQ(bytes.pixels, whole.pixels);
}

TEST(NvxJpegFeedingTest, AnUnfinishedWindowLeavesItsTailUnconsumed) {
  Bytes file = Encode(24, 16, Options(2, 2));
  NvxJpegDecoder* d = nullptr;
  ASSERT_EQ(NvxJpegDecoder_create(&d), NVX_OK);
  EXPECT_EQ(NvxJpegDecoder_decode(d, file.data(), 0, 1, false), 1);  // half a marker
  size_t sos = FindMarker(file, NVX_JPEG_SOS);
  // Everything before the scan header is consumed; the scan header itself is not whole.
  EXPECT_EQ(NvxJpegDecoder_decode(d, file.data(), 0, sos + 5, false), 5);
  // From a start position inside a larger buffer.
  EXPECT_EQ(NvxJpegDecoder_decode(d, file.data(), sos, file.size() - sos, false), 0);
  EXPECT_NE(NvxJpegDecoder_takePixels(d, false), nullptr);
  NvxJpegDecoder_destroy(d);
}

TEST(NvxJpegFeedingTest, HeaderOnlyModeAnswersTheSizeAtTheFrameHeaderAndStartsOver) {
  Bytes file = Encode(300, 41, Options(2, 2));
  size_t sof = FindMarker(file, NVX_JPEG_SOF0);
  NvxJpegDecoder* d = nullptr;
  ASSERT_EQ(NvxJpegDecoder_create(&d), NVX_OK);
  EXPECT_EQ(NvxJpegDecoder_decode(d, file.data(), 0, sof + 9, true), 9);
  EXPECT_EQ(NvxJpegDecoder_decode(d, file.data(), 0, sof + 10, true), 300 << 16 | 41);
  EXPECT_EQ(NvxJpegDecoder_takePixels(d, false), nullptr);
  // The decoder is back at its start: the whole file decodes as with a fresh decoder.
  EXPECT_EQ(NvxJpegDecoder_decode(d, file.data(), 0, file.size(), false), 0);
  std::vector<uint32_t> pixels(NvxJpegDecoder_takePixels(d, false), NvxJpegDecoder_takePixels(d, false) + 300 * 41);
  EXPECT_EQ(pixels, Decode(file).pixels);
  uint32_t* taken = NvxJpegDecoder_takePixels(d, true);
  EXPECT_EQ(NvxJpegDecoder_takePixels(d, false), nullptr);
  NvxMemory_free(taken);
  NvxJpegDecoder_destroy(d);
}

// ---- Restart intervals and lossless transcodes ----

TEST(NvxJpegRestartTest, RestartIntervalsDecodeLikeTheImageWithout) {
  std::vector<uint8_t> rgb = nvx_test::SyntheticRgb(70, 45, 9);
  nvx_test::JpegOptions o = Options(2, 2, 70);
  Decoded plain = Decode(nvx_test::EncodeJpeg(rgb, 70, 45, o));
  ASSERT_EQ(plain.result, 0);
  for (int mcus : {1, 3, 5, 100}) {
    o.restartMcus = mcus;
    Decoded restarted = Decode(nvx_test::EncodeJpeg(rgb, 70, 45, o));
    EXPECT_EQ(restarted.result, 0);
    EXPECT_EQ(restarted.pixels, plain.pixels) << mcus << " MCUs";
  }
}

TEST(NvxJpegRestartTest, JpegtranRestartAndOptimizeOutputsDecodeAsTheirOriginals) {
  for (int vertical : {1, 2}) {
    Bytes original = Encode(53, 29, Options(2, vertical, 85), 11);
    Decoded expected = Decode(original);
    ASSERT_EQ(expected.result, 0);
    for (const char* options : {"-restart 1", "-restart 1B", "-optimize", "-optimize -restart 2B"}) {
      Bytes transcoded = nvx_test::RunTool(std::string("jpegtran ") + options, original);
      ASSERT_FALSE(transcoded.empty()) << options;
      ASSERT_NE(transcoded, original) << options;
      Decoded got = Decode(transcoded);
      EXPECT_EQ(got.result, 0) << options;
      EXPECT_EQ(got.pixels, expected.pixels) << options;
    }
  }
}

// ---- Components in scans of their own ----

// The coefficients of a picture do not depend on how its scans are cut, so a file whose
// components come in scans of their own decodes to exactly the pixels of the same picture
// in one interleaved scan, as it does in libjpeg-turbo, and stays within the bounds of
// libjpeg-turbo's pixels that the interleaved files keep.
TEST(NvxJpegScanTest, ComponentsInScansOfTheirOwnDecodeAsOneInterleavedScan) {
  const std::vector<std::vector<int>> scripts[] = {
      {{0}, {1}, {2}},
      {{0}, {1, 2}},
      {{2}, {0, 1}},
      {{1}, {2}, {0}},
  };
  const std::pair<int, int> sizes[] = {{37, 21}, {160, 120}, {1, 1}, {17, 33}};
  for (const std::vector<std::vector<int>>& script : scripts) {
    for (int vertical : {1, 2}) {
      for (auto [w, h] : sizes) {
        for (int restart : {0, 2}) {
          SCOPED_TRACE(testing::Message() << script.size() << " scans, 2x" << vertical << ", " << w << "x" << h
                                          << ", restart " << restart);
          std::vector<uint8_t> rgb = nvx_test::SyntheticRgb(w, h, uint32_t(w + h));
          nvx_test::JpegOptions o = Options(2, vertical, 70);
          o.restartMcus = restart;
          Bytes interleaved = nvx_test::EncodeJpeg(rgb, w, h, o);
          o.scans = script;
          Bytes split = nvx_test::EncodeJpeg(rgb, w, h, o);
          ASSERT_FALSE(split.empty());
          ASSERT_EQ(CountScans(split), int(script.size()));
          Decoded ours = Decode(split);
          ASSERT_EQ(ours.result, 0);
          EXPECT_EQ(ours.pixels, Decode(interleaved).pixels);
          std::vector<uint32_t> theirs = Reference(split);
          ASSERT_EQ(theirs, Reference(interleaved));
          ASSERT_EQ(ours.pixels.size(), theirs.size());
          EXPECT_LE(nvx_test::Compare(ours.pixels.data(), theirs.data(), theirs.size()).maxChannel, 12);
        }
      }
    }
  }
}

TEST(NvxJpegScanTest, ScansOfTheirOwnFedInTwoPartsAtEverySplitPointDecodeAsTheWholeFile) {
  nvx_test::JpegOptions o = Options(2, 2, 60);
  o.restartMcus = 2;
  o.scans = {{0}, {1}, {2}};
  Bytes file = Encode(37, 21, o, 3);
  Decoded whole = Decode(file);
  ASSERT_EQ(whole.result, 0);
  for (size_t cut = 1; cut < file.size(); ++cut) {
    Decoded parts = DecodeInPieces(file, {cut});
    ASSERT_EQ(parts.result, 0) << "cut at " << cut;
    ASSERT_EQ(parts.pixels, whole.pixels) << "cut at " << cut;
  }
}

// ---- Layouts and damaged data ----

TEST(NvxJpegLayoutTest, AnOddWidthTakesItsLastColumnFromTheLastChromaPair) {
  // Grey columns and a red last column: the red survives only through the last pair.
  const int w = 5, h = 8;
  std::vector<uint8_t> rgb(w * h * 3, 128);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = &rgb[(y * w + 4) * 3];
    p[0] = 255, p[1] = 0, p[2] = 0;
  }
  for (int vertical : {1, 2}) {
    Bytes file = nvx_test::EncodeJpeg(rgb, w, h, Options(2, vertical, 95));
    Decoded d = Decode(file);
    ASSERT_EQ(d.result, 0);
    std::vector<uint32_t> reference = Reference(file);
    for (int y = 0; y < h; ++y) {
      uint32_t last = d.pixels[size_t(y) * w + 4];
      EXPECT_GT((last >> 16) & 0xFF, 200u) << y;
      EXPECT_LT((last >> 8) & 0xFF, 60u) << y;
      EXPECT_EQ(last >> 24, 0xFFu);
    }
    EXPECT_LE(nvx_test::Compare(d.pixels.data(), reference.data(), reference.size()).maxChannel, 8);
  }
}

TEST(NvxJpegLayoutTest, SixteenBitQuantisationTablesOfLowQualitiesAreDecoded) {
  // cjpeg's quality 10 writes quantisers above 255: an extended frame with 16-bit tables.
  Bytes file = Encode(48, 32, Options(2, 2, 10));
  ASSERT_NE(FindMarker(file, NVX_JPEG_SOF1), 0u);
  Decoded d = Decode(file);
  ASSERT_EQ(d.result, 0);
  std::vector<uint32_t> reference = Reference(file);
  EXPECT_GE(nvx_test::Compare(d.pixels.data(), reference.data(), reference.size()).psnr, 38.0);
}

TEST(NvxJpegLayoutTest, OtherKindsAreRefusedWithoutACrash) {
  struct Kind {
    const char* name;
    nvx_test::JpegOptions options;
    bool sizeInHeaderMode;  // the frame header is one the decoder reads
  };
  auto with = [](auto set) {
    nvx_test::JpegOptions o = Options(2, 2);
    set(o);
    return o;
  };
  const Kind kinds[] = {
      {"progressive", with([](auto& o) { o.progressive = true; }), false},
      {"arithmetic", with([](auto& o) { o.arithmetic = true; }), false},
      {"grey", with([](auto& o) { o.grey = true; }), true},
      {"4:4:4", Options(1, 1), true},
      {"4:4:0", Options(1, 2), true},
  };
  for (const Kind& k : kinds) {
    Bytes file = Encode(33, 17, k.options);
    ASSERT_FALSE(file.empty()) << k.name;
    EXPECT_EQ(Decode(file).result, NVX_JPEG_BAD_DATA) << k.name;
    NvxJpegDecoder* d = nullptr;
    ASSERT_EQ(NvxJpegDecoder_create(&d), NVX_OK);
    EXPECT_EQ(NvxJpegDecoder_decode(d, file.data(), 0, file.size(), true),
              k.sizeInHeaderMode ? 33 << 16 | 17 : NVX_JPEG_BAD_DATA)
        << k.name;
    NvxJpegDecoder_destroy(d);
  }
}

TEST(NvxJpegDamageTest, BadFramesScansAndTablesGiveDefinedResults) {
  const Bytes file = Encode(24, 16, Options(2, 2));
  const size_t sof = FindMarker(file, NVX_JPEG_SOF0);
  const size_t sos = FindMarker(file, NVX_JPEG_SOS);
  const size_t dht = FindMarker(file, NVX_JPEG_DHT);
  ASSERT_TRUE(sof && sos && dht);
  Bytes secondFrame = file;
  secondFrame.insert(secondFrame.begin() + long(sos), file.begin() + long(sof), file.begin() + long(sof) + 19);
  // After the interleaved scan, a scan of the first component alone.
  const Bytes lateScan =
      Inserted(file, file.size() - 2, {0xFF, 0xDA, 0x00, 0x08, 0x01, file[sof + 10], 0x00, 0x00, 0x3F, 0x00});
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t result;
  };
  const Case cases[] = {
      {"no SOI", Patched(file, 0, {0xFF, 0xD9}), NVX_JPEG_NOT_JPEG},
      {"not a marker", Patched(file, 0, {0x00}), NVX_JPEG_NOT_JPEG},
      {"no components", Patched(file, sof + 9, {0}), NVX_JPEG_BAD_DATA},
      {"one component", Patched(file, sof + 9, {1}), NVX_JPEG_BAD_DATA},
      {"four components", Patched(file, sof + 9, {4}), NVX_JPEG_BAD_DATA},
      {"sampling factor 0", Patched(file, sof + 11, {0x20}), NVX_JPEG_BAD_DATA},
      {"sampling factor 5", Patched(file, sof + 11, {0x25}), NVX_JPEG_BAD_DATA},
      {"chroma factor 5", Patched(file, sof + 14, {0x51}), NVX_JPEG_BAD_DATA},
      {"quantisation table 16", Patched(file, sof + 12, {16}), NVX_JPEG_BAD_DATA},
      {"duplicate component id", Patched(file, sof + 13, {file[sof + 10]}), NVX_JPEG_BAD_DATA},
      {"width 0", Patched(file, sof + 7, {0, 0}), NVX_JPEG_BAD_DATA},
      {"height 0", Patched(file, sof + 5, {0, 0}), NVX_JPEG_BAD_DATA},
      {"width 32768", Patched(file, sof + 7, {0x80, 0x00}), NVX_JPEG_BAD_DATA},
      {"beyond the pixel budget", Patched(file, sof + 5, {0xFF, 0xFF, 0x7F, 0xFF}), NVX_JPEG_NO_MEMORY},
      {"scan before a frame", Patched(file, sof + 1, {0xC2}), NVX_JPEG_BAD_DATA},
      {"second frame", secondFrame, NVX_JPEG_BAD_DATA},
      {"scan of no component", Patched(file, sos + 4, {0}), NVX_JPEG_BAD_DATA},
      {"scan of one component after one of all", lateScan, NVX_JPEG_BAD_DATA},
      {"unknown scan component", Patched(file, sos + 5, {99}), NVX_JPEG_BAD_DATA},
      {"scan DC table 4", Patched(file, sos + 6, {0x40}), NVX_JPEG_BAD_DATA},
      {"scan AC table 4", Patched(file, sos + 6, {0x04}), NVX_JPEG_BAD_DATA},
      {"undefined table", Patched(file, sos + 6, {0x33}), NVX_JPEG_BAD_DATA},
      {"table without codes",
       Inserted(file, sos, {0xFF, 0xC4, 0x00, 0x13, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       NVX_JPEG_BAD_DATA},
      {"Huffman table number 4", Patched(file, dht + 4, {0x04}), NVX_JPEG_BAD_DATA},
      {"frame header length 7", Patched(file, sof + 2, {0, 7}), NVX_JPEG_BAD_DATA},
      {"segment length 1", Patched(file, dht + 2, {0, 1}), NVX_JPEG_BAD_DATA},
  };
  for (const Case& c : cases) {
    Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.result, c.result) << c.name;
  }
}

// A file of SOI and one DHT segment whose code counts are given.
Bytes HuffmanSegment(std::vector<uint8_t> counts) {
  int total = 0;
  for (uint8_t n : counts) total += n;
  int length = 2 + 17 + total;
  Bytes file = {0xFF, 0xD8, 0xFF, 0xC4, uint8_t(length >> 8), uint8_t(length), 0x10};
  for (uint8_t n : counts) file.push_back(n);
  for (int i = 0; i < total; ++i) file.push_back(uint8_t(i));
  return file;
}

// Damaged tables are damaged data: the out-of-memory answer would make callers free memory
// and decode the broken picture again.
TEST(NvxJpegDamageTest, HuffmanTablesOfTooManyCodesAreDamagedData) {
  std::vector<uint8_t> counts(16, 0);
  counts[15] = 255;  // 255 codes of 16 bits: accepted
  EXPECT_EQ(Decode(HuffmanSegment(counts)).result, 0);
  counts[14] = 1;  // 256 codes
  EXPECT_EQ(Decode(HuffmanSegment(counts)).result, NVX_JPEG_BAD_DATA);
  std::vector<uint8_t> overfull(16, 0);
  overfull[0] = 3;  // three codes of one bit
  EXPECT_EQ(Decode(HuffmanSegment(overfull)).result, NVX_JPEG_BAD_DATA);
  std::vector<uint8_t> full(16, 0);
  full[1] = 4;  // exactly all two-bit codes
  EXPECT_EQ(Decode(HuffmanSegment(full)).result, 0);
  Bytes cut = HuffmanSegment(full);
  cut[5] -= 1;  // the segment ends inside the symbols
  cut.pop_back();
  EXPECT_EQ(Decode(cut).result, NVX_JPEG_BAD_DATA);
}

TEST(NvxJpegDamageTest, StrayMarkersAndFillBytesBetweenSegmentsAreSkipped) {
  Bytes file = Encode(24, 16, Options(2, 2));
  Decoded expected = Decode(file);
  size_t eoi = file.size() - 2;
  // A restart marker after the last interval and fill bytes before the end marker.
  Bytes stray = Inserted(file, eoi, {0xFF, 0xD3, 0xFF, 0xFF, 0xFF});
  Decoded d = Decode(stray);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.pixels, expected.pixels);
}

TEST(NvxJpegDamageTest, ArgumentsAreChecked) {
  EXPECT_EQ(NvxJpegDecoder_create(nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxJpegDecoder_decode(nullptr, nullptr, 0, 0, false), NVX_JPEG_BAD_DATA);
  EXPECT_EQ(NvxJpegDecoder_width(nullptr), 0);
  EXPECT_EQ(NvxJpegDecoder_takePixels(nullptr, true), nullptr);
  NvxJpegDecoder_destroy(nullptr);
}

}  // namespace
