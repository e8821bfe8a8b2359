// Format sniffing and natural sizes: tables of hand-made headers, and a corpus of real
// files written by libpng, libjpeg-turbo and libwebp in the test, whose sizes the readers
// of those libraries report.
#include "runtime/graphics/image/nvx_image_info.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include "runtime/io/nvx_path.h"

// After <cstdio>: jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Each value keeps only its low eight bits, so callers can pass shifted ints such as 300 >> 8
// without narrowing errors in the braces.
Bytes Of(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(uint8_t(v));
  return b;
}
// The copy ends before the first zero byte: neither the terminator nor anything after an embedded
// zero gets in.
Bytes Text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// ---- sniffing ----

TEST(ImageInfoTest, SniffsByTheFirstByte) {
  struct Case {
    Bytes bytes;
    int32_t code;
  };
  // 'R' starts both raw bitmaps and WebP files, and only the full four letters RIFF turn the
  // answer to WebP: "RIF" and "RIFx" stay raw. The letters after RIFF are not needed. The
  // lower-case "c" shows that tags are matched by case, and the empty row that a length of 0 is
  // answered as unknown.
  const Case cases[] = {
      {{}, NVX_IMAGE_FORMAT_UNKNOWN},
      {Text("R"), NVX_IMAGE_FORMAT_R},
      {Text("RIF"), NVX_IMAGE_FORMAT_R},
      {Text("RIFF"), NVX_IMAGE_FORMAT_WEBP},
      {Text("RIFFxxxxWEBP"), NVX_IMAGE_FORMAT_WEBP},
      {Text("RIFx"), NVX_IMAGE_FORMAT_R},
      {Text("C"), NVX_IMAGE_FORMAT_C},
      {Text("P"), NVX_IMAGE_FORMAT_P},
      {Text("X"), NVX_IMAGE_FORMAT_X},
      {Of({0x89, 'P', 'N', 'G'}), NVX_IMAGE_FORMAT_PNG},
      {Of({0xFF}), NVX_IMAGE_FORMAT_JPEG},
      {Text("GIF89a"), NVX_IMAGE_FORMAT_UNKNOWN},
      {Text("c"), NVX_IMAGE_FORMAT_UNKNOWN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NvxImage_sniffFormat(c.bytes.data(), int32_t(c.bytes.size())), c.code)
        << std::string(c.bytes.begin(), c.bytes.end());
  }
  // A null pointer with a positive length has to be caught before the first byte is looked at.
  EXPECT_EQ(NvxImage_sniffFormat(nullptr, 4), NVX_IMAGE_FORMAT_UNKNOWN);
}

// ---- sizes from hand-made headers ----

// A JPEG start, then the given segments.
Bytes Jpeg(std::initializer_list<Bytes> segments) {
  // 0xFF 0xD8 is the start-of-image marker. The segments are joined as given, without any check,
  // so a case can also put fill bytes or junk between them.
  Bytes b = Of({0xFF, 0xD8});
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  return b;
}
// A frame header of the given marker code: length 17, precision 8, height, width, one
// component.
Bytes Frame(int code, int width, int height) {
  // The length field holds 11 because it counts itself (2), the six fixed bytes from the precision
  // to the component count, and one three-byte component record. Height comes before width:
  // Frame(0xC0, 320, 200) writes 0, 200, 1, 64 for the two sizes.
  return Of({0xFF, code, 0, 11, 8, height >> 8, height & 0xFF, width >> 8, width & 0xFF, 1, 1, 0x11, 0});
}
// An APPn segment. Its length field includes its own two bytes, so a payload of 3000 is written as
// 3002, bytes 0x0B 0xBA; the payload may be at most 65533 bytes for the field to hold it.
Bytes App(int n, int payload) {
  Bytes b = Of({0xFF, 0xE0 + n, (payload + 2) >> 8, (payload + 2) & 0xFF});
  b.insert(b.end(), size_t(payload), 0x41);
  return b;
}
// The result is 24 bytes: the 8-byte signature, the length and name of the IHDR chunk, then width
// and height. It stops there, without depth, colour type or checksum, so taking off one byte
// already cuts into the height.
Bytes Png(uint32_t width, uint32_t height) {
  Bytes b = Of({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
  // Big-endian, highest byte first: 640 becomes 0, 0, 2, 128.
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
  return b;
}

TEST(ImageInfoTest, ReadsSizesFromHeaders) {
  // When ok is false the width and height of a row are not compared with anything.
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
    int32_t width, height;
  };
  // The bytes are 'R', 1, 44, 0, 40: 1 * 256 + 44 = 300 wide and 40 high. No flags or pixels
  // follow, so five bytes are enough to read the size of a raw bitmap.
  Bytes raw = Of({'R', 300 >> 8, 300 & 0xFF, 0, 40});
  Bytes png23 = Png(640, 480);
  png23.pop_back();
  // The X rows pack both sizes into 24 bits: 0x0C8320 >> 13 is 100, and the eleven bits below,
  // (0x0C8320 >> 2) & 0x7FF, are 200; with all bits set both are 2047. In the JPEG rows, markers
  // 0xC4 and 0xCC lie among the frame codes but carry tables, so they must be stepped over by
  // their length, while a restart marker such as 0xD3 has no length field at all.
  const Case cases[] = {
      {"C", Of({'C', 5, 6, 0x78}), true, 5, 6},
      {"C header alone", Of({'C', 5, 6}), false, 0, 0},
      {"X", Of({'X', 0x0C, 0x83, 0x20}), true, 100, 200},
      {"X largest", Of({'X', 0xFF, 0xFF, 0xFF}), true, 2047, 2047},
      {"R raw", raw, true, 300, 40},
      {"R four bytes", Of({'R', 1, 2, 3}), false, 0, 0},
      {"RIFF too short for WebP", Text("RIFFxxxxWEBPVP8 "), false, 0, 0},
      {"P", Of({'P', 0, 10, 0, 10, 8, 2, 0}), false, 0, 0},
      {"PNG", Png(640, 480), true, 640, 480},
      {"PNG one byte short", png23, false, 0, 0},
      {"PNG width beyond 31 bits", Png(0x80000000u, 1), false, 0, 0},
      {"unknown", Text("GIF89a\x01\x00\x01\x00"), false, 0, 0},
      {"JPEG baseline", Jpeg({Frame(0xC0, 320, 200)}), true, 320, 200},
      {"JPEG extended", Jpeg({Frame(0xC1, 17, 33)}), true, 17, 33},
      {"JPEG progressive", Jpeg({Frame(0xC2, 1, 65535)}), true, 1, 65535},
      {"JPEG lossless", Jpeg({Frame(0xC3, 9, 8)}), true, 9, 8},
      {"JPEG arithmetic", Jpeg({Frame(0xC9, 10, 11)}), true, 10, 11},
      {"JPEG arithmetic progressive", Jpeg({Frame(0xCA, 12, 13)}), true, 12, 13},
      {"JPEG after segments", Jpeg({App(0, 14), App(1, 3000), Frame(0xC0, 7, 5)}), true, 7, 5},
      {"JPEG after a fill byte", Jpeg({Of({0xFF}), Frame(0xC0, 64, 48)}), true, 64, 48},
      {"JPEG after fill bytes and a restart marker", Jpeg({Of({0xFF, 0xFF, 0xFF, 0xD3}), Frame(0xC2, 3, 4)}), true, 3,
       4},
      {"JPEG tables are no frame", Jpeg({Of({0xFF, 0xC4, 0, 3, 0}), Frame(0xC0, 6, 2)}), true, 6, 2},
      {"JPEG arithmetic conditioning is no frame", Jpeg({Of({0xFF, 0xCC, 0, 4, 0, 0}), Frame(0xC9, 6, 2)}), true, 6, 2},
      {"JPEG frame cut short", Jpeg({Of({0xFF, 0xC0, 0, 17, 8, 0, 10, 0})}), false, 0, 0},
      {"JPEG marker 0", Jpeg({Of({0xFF, 0x00}), Frame(0xC0, 6, 2)}), false, 0, 0},
      {"JPEG junk between segments", Jpeg({App(0, 4), Of({0x00}), Frame(0xC0, 6, 2)}), false, 0, 0},
      {"JPEG without a frame", Jpeg({App(0, 20), Of({0xFF, 0xD9, 0, 0, 0, 0})}), false, 0, 0},
      {"JPEG segment past the end", Jpeg({Of({0xFF, 0xE0, 0xFF, 0xFF, 0, 0, 0})}), false, 0, 0},
      {"JPEG without start", Of({0xFF, 0xC0, 0, 17, 8, 0, 10, 0, 10, 1}), false, 0, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a value still at -1 afterwards shows that the output was not touched.
    int32_t w = -1, h = -1;
    const bool ok = NvxImage_readHeaderSize(c.bytes.data(), int32_t(c.bytes.size()), &w, &h);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(w, c.width) << c.name;
      EXPECT_EQ(h, c.height) << c.name;
    } else {
      EXPECT_EQ(w, -1) << c.name << ": outputs are written only on success";
      EXPECT_EQ(h, -1) << c.name;
    }
    // Every shorter prefix reads no further than its length (ASan watches the copies).
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      // Each prefix gets a vector of its own. Passing the full buffer with a smaller length would
      // hide an overrun, since the bytes past the length would still be valid memory.
      Bytes prefix(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(n));
      // The answer is ignored: a prefix that only loses bytes after the size may still succeed.
      // Null outputs are passed on purpose, as both are optional.
      NvxImage_readHeaderSize(prefix.data(), int32_t(n), nullptr, nullptr);
    }
  }
  EXPECT_FALSE(NvxImage_readHeaderSize(nullptr, 10, nullptr, nullptr));
  const uint8_t c[] = {'C', 1, 2, 3};
  // The first byte is a known tag, but with length 0 it must not count.
  EXPECT_FALSE(NvxImage_readHeaderSize(c, 0, nullptr, nullptr));
  EXPECT_TRUE(NvxImage_readHeaderSize(c, 4, nullptr, nullptr));
}

// ---- a corpus of real files ----

struct Sample {
  // The name is more than a label: the test below takes the expected format from its "png" or
  // "jpeg" prefix, and leaves out the 1024-byte check when it contains "large-app-segment".
  std::string name;
  Bytes bytes;
  int width, height;
};

// Makes a ramp along each row with noise added, the same on every run for the same seed. The noise
// is the top byte of a linear congruential generator, whose low bits repeat after short periods;
// the unsigned multiplication may wrap. The first factor of the size is a size_t, so the product
// is not computed in int.
Bytes Pixels(int width, int height, int channels, unsigned seed) {
  Bytes b(size_t(width) * height * channels);
  for (size_t i = 0; i < b.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = uint8_t(((i % size_t(width * channels)) * 7 + (seed >> 24)) & 0xFF);
  }
  return b;
}

// libpng calls this many times for one file, so it appends. The io pointer is the Bytes object
// that EncodePng gave to png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
// Nothing is buffered, but the function is still needed: given a null flush function, libpng uses
// its default, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// Encodes generated pixels in memory. A libpng error gives an empty vector, which the corpus test
// reports as a file that could not be made.
Bytes EncodePng(int width, int height, int colourType, int depth, bool interlaced, bool withText) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // No error function was given, so libpng's default handler jumps back here after an error.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16] = {};
  // A palette may not have more entries than the depth can index: 4 for depth 2. For depth 8 the
  // count is capped at the 16 entries that exist.
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, 1 << (depth < 4 ? depth : 4));
  png_text text = {};
  std::string comment(3000, 'z');
  // The text makes a chunk of more than 3000 bytes ahead of the pixels. IHDR is still the first
  // chunk, so the size stays within the first 1024 bytes.
  if (withText) {
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = comment.data();
    png_set_text(png, info, &text, 1);
  }
  png_write_info(png, info);
  const int channels = colourType == PNG_COLOR_TYPE_RGB          ? 3
                       : colourType == PNG_COLOR_TYPE_RGBA       ? 4
                       : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                 : 1;
  // Samples below eight bits are packed and the last byte of a row is filled up: 33 pixels of
  // depth 1 need (33 + 7) / 8 = 5 bytes.
  const size_t rowBytes = (size_t(width) * channels * depth + 7) / 8;
  // The packed row length is passed as the width with one channel, so the noise fills bytes, not
  // pixels.
  Bytes rows = Pixels(int(rowBytes), height, 1, unsigned(width * 31 + height));
  // Only depth 8 can name an entry past the palette's 16; with depth 2 each of the four values has
  // an entry.
  if (colourType == PNG_COLOR_TYPE_PALETTE && depth == 8)
    for (auto& v : rows) v &= 15;  // indices inside the palette
  std::vector<png_bytep> pointers(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) pointers[size_t(y)] = rows.data() + size_t(y) * rowBytes;
  // png_write_image runs all Adam7 passes itself, so interlaced files need no loop here.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct JpegError {
  // This must stay the first member: JpegFail gets a pointer to the manager and casts it to the
  // whole JpegError.
  jpeg_error_mgr manager;
  jmp_buf jump;
};
// libjpeg requires that error_exit does not return, and its default ends the process. The jump
// goes to the setjmp of the function that owns the JpegError, which must still be running.
void JpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }
void JpegQuiet(j_common_ptr, int) {}

// Defaults give a plain colour baseline file without restart markers or an extra APP1 segment. The
// corpus uses designated initialisers, which must follow the order of these members.
struct JpegOptions {
  bool grey = false, progressive = false, arithmetic = false, optimise = false, nonBaseline = false;
  int restart = 0, appBytes = 0;
};

Bytes EncodeJpeg(int width, int height, const JpegOptions& o) {
  jpeg_compress_struct cinfo;
  JpegError error;
  // The error manager has to be in place before jpeg_create_compress, which already reports its
  // errors through it.
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegFail;
  error.manager.emit_message = JpegQuiet;
  // A null buffer makes jpeg_mem_dest allocate one with malloc and grow it as needed; it belongs
  // to this function, hence the plain free.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = JDIMENSION(width);
  cinfo.image_height = JDIMENSION(height);
  cinfo.input_components = o.grey ? 1 : 3;
  cinfo.in_color_space = o.grey ? JCS_GRAYSCALE : JCS_RGB;
  // This reads in_color_space, so it comes after the input fields, and it resets the coding
  // parameters, so the options have to be applied after it.
  jpeg_set_defaults(&cinfo);
  // Quality 1 without forcing baseline tables gives 16-bit quantisers: an extended frame.
  jpeg_set_quality(&cinfo, o.nonBaseline ? 1 : 75, o.nonBaseline ? FALSE : TRUE);
  if (o.progressive) jpeg_simple_progression(&cinfo);
  cinfo.arith_code = o.arithmetic ? TRUE : FALSE;
  cinfo.optimize_coding = o.optimise ? TRUE : FALSE;
  cinfo.restart_interval = JDIMENSION(o.restart);
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers are allowed only between jpeg_start_compress and the first scanline. libjpeg
  // does not write the frame header before that scanline, so 5000 bytes here push it beyond the
  // first 1024 bytes of the file.
  if (o.appBytes > 0) {
    Bytes app(size_t(o.appBytes), 0x45);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app.data(), unsigned(app.size()));
  }
  Bytes pixels = Pixels(width, height, cinfo.input_components, unsigned(width + height));
  // libjpeg advances next_scanline itself as it accepts rows.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = pixels.data() + size_t(cinfo.next_scanline) * size_t(width) * cinfo.input_components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // The final address and length reach buffer and size only here, so the copy has to wait for this
  // call. Destroying cinfo does not free the buffer.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  free(buffer);
  return out;
}

Bytes EncodeWebp(int width, int height, bool alpha, bool lossless) {
  Bytes rgba = Pixels(width, height, 4, unsigned(width * height));
  // The generated alpha bytes are noise; 0xFF makes each pixel opaque.
  if (!alpha)
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0xFF;
  uint8_t* out = nullptr;
  // The encoders return 0 on failure, which makes the copy below empty and fails the corpus test's
  // first check.
  const size_t n = lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                            : WebPEncodeRGBA(rgba.data(), width, height, width * 4, 75, &out);
  Bytes bytes(out, out + n);
  WebPFree(out);
  return bytes;
}

// Builds 103 files: 7 PNG kinds in 4 sizes, each plain and interlaced (56), 8 JPEG kinds in 4
// sizes (32), and 3 WebP kinds in 5 sizes (15).
std::vector<Sample> Corpus() {
  std::vector<Sample> corpus;
  struct PngKind {
    const char* name;
    int colourType, depth;
  };
  const PngKind pngKinds[] = {
      {"grey1", PNG_COLOR_TYPE_GRAY, 1},
      {"grey16", PNG_COLOR_TYPE_GRAY, 16},
      {"palette2", PNG_COLOR_TYPE_PALETTE, 2},
      {"palette8", PNG_COLOR_TYPE_PALETTE, 8},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8},
      {"rgba16", PNG_COLOR_TYPE_RGBA, 16},
      {"grey-alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
  };
  // Apart from 1 x 1, width and height differ, so swapped sizes show. 700 (0x02BC) and 1031
  // (0x0407) need two bytes, and 33 x 7 fills no whole number of 8 x 8 blocks.
  const int sizes[][2] = {{1, 1}, {33, 7}, {700, 3}, {5, 1031}};
  for (const PngKind& k : pngKinds) {
    for (const auto& s : sizes) {
      for (bool interlaced : {false, true}) {
        corpus.push_back({"png-" + std::string(k.name) + (interlaced ? "-interlaced-" : "-") + std::to_string(s[0]) +
                              "x" + std::to_string(s[1]),
                          EncodePng(s[0], s[1], k.colourType, k.depth, interlaced, s[0] == 33), s[0], s[1]});
      }
    }
  }
  struct JpegKind {
    const char* name;
    JpegOptions options;
  };
  JpegKind jpegKinds[] = {
      {"baseline", {}},
      {"grey", {.grey = true}},
      {"progressive", {.progressive = true}},
      {"arithmetic", {.arithmetic = true}},
      {"arithmetic-progressive", {.progressive = true, .arithmetic = true}},
      {"optimised-restarts", {.optimise = true, .restart = 1}},
      {"extended", {.nonBaseline = true}},
      {"large-app-segment", {.appBytes = 5000}},
  };
  for (const JpegKind& k : jpegKinds) {
    for (const auto& s : sizes) {
      corpus.push_back({"jpeg-" + std::string(k.name) + "-" + std::to_string(s[0]) + "x" + std::to_string(s[1]),
                        EncodeJpeg(s[0], s[1], k.options), s[0], s[1]});
    }
  }
  // 16383 is the largest side WebP allows, fourteen bits all set.
  const int webpSizes[][2] = {{1, 1}, {33, 7}, {700, 3}, {5, 1031}, {16383, 2}};
  for (const auto& s : webpSizes) {
    const std::string size = std::to_string(s[0]) + "x" + std::to_string(s[1]);
    corpus.push_back({"webp-lossy-" + size, EncodeWebp(s[0], s[1], false, false), s[0], s[1]});
    corpus.push_back({"webp-lossy-alpha-" + size, EncodeWebp(s[0], s[1], true, false), s[0], s[1]});
    corpus.push_back({"webp-lossless-" + size, EncodeWebp(s[0], s[1], true, true), s[0], s[1]});
  }
  return corpus;
}

// The size libpng, libjpeg-turbo or libwebp reads from the whole file.
bool ReferenceSize(const Bytes& file, int* width, int* height) {
  if (file.empty()) return false;
  if (file[0] == 0x89) {
    png_image image = {};
    // libpng refuses an image whose version field is not set beforehand.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return false;
    *width = int(image.width);
    *height = int(image.height);
    // Only the header was read and png_image_finish_read is not called, so the reader's state has
    // to be released here.
    png_image_free(&image);
    return true;
  }
  if (file[0] == 0xFF) {
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    error.manager.emit_message = JpegQuiet;
    if (setjmp(error.jump)) {
      jpeg_destroy_decompress(&cinfo);
      return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), (unsigned long)file.size());
    // TRUE makes a file that holds only tables an error, which ends at the setjmp above.
    jpeg_read_header(&cinfo, TRUE);
    *width = int(cinfo.image_width);
    *height = int(cinfo.image_height);
    jpeg_destroy_decompress(&cinfo);
    return true;
  }
  // WebP: what the decoder actually produces.
  uint8_t* pixels = WebPDecodeRGBA(file.data(), file.size(), width, height);
  if (!pixels) return false;
  WebPFree(pixels);
  return true;
}

TEST(ImageInfoTest, AgreesWithTheReferenceLibrariesOnRealFiles) {
  const std::vector<Sample> corpus = Corpus();
  for (const Sample& s : corpus) {
    ASSERT_FALSE(s.bytes.empty()) << s.name << " could not be made";
    int refWidth = 0, refHeight = 0;
    // The reference has to agree with the requested size first. These asserts separate a badly
    // made sample from a wrong answer of the reader under test.
    ASSERT_TRUE(ReferenceSize(s.bytes, &refWidth, &refHeight)) << s.name;
    ASSERT_EQ(refWidth, s.width) << s.name;
    ASSERT_EQ(refHeight, s.height) << s.name;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(NvxImage_readHeaderSize(s.bytes.data(), int32_t(s.bytes.size()), &w, &h)) << s.name;
    EXPECT_EQ(w, refWidth) << s.name;
    EXPECT_EQ(h, refHeight) << s.name;
    // A file's first 1024 bytes suffice unless a segment before the frame is larger.
    if (s.name.find("large-app-segment") == std::string::npos) {
      // Shorter files are passed whole; longer ones are cut somewhere after the size, which must
      // not matter.
      const int32_t head = int32_t(std::min<size_t>(s.bytes.size(), 1024));
      NvxImageInfo* info = NvxImageInfo_createFromData(s.bytes.data(), head);
      ASSERT_NE(info, nullptr) << s.name;
      EXPECT_EQ(info->width, refWidth) << s.name;
      EXPECT_EQ(info->height, refHeight) << s.name;
      EXPECT_EQ(info->path, nullptr);
      NvxImageInfo_destroy(info);
    }
    // rfind with position 0 matches only at the start of the name, so it is a prefix test.
    EXPECT_EQ(NvxImage_sniffFormat(s.bytes.data(), int32_t(s.bytes.size())),
              s.name.rfind("png", 0) == 0    ? NVX_IMAGE_FORMAT_PNG
              : s.name.rfind("jpeg", 0) == 0 ? NVX_IMAGE_FORMAT_JPEG
                                             : NVX_IMAGE_FORMAT_WEBP)
        << s.name;
  }
}

// ---- records ----

TEST(ImageInfoTest, RecordsFromSizesAndData) {
  NvxImageInfo* info = NvxImageInfo_create(12, 34);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->width, 12);
  EXPECT_EQ(info->height, 34);
  EXPECT_EQ(info->path, nullptr);
  NvxImageInfo_destroy(info);
  // Destroying null has to be harmless.
  NvxImageInfo_destroy(nullptr);

  const uint8_t x[] = {'X', 0x0C, 0x83, 0x20};
  info = NvxImageInfo_createFromData(x, 4);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->width, 100);
  EXPECT_EQ(info->height, 200);
  NvxImageInfo_destroy(info);
  EXPECT_EQ(NvxImageInfo_createFromData(nullptr, 4), nullptr);
  EXPECT_EQ(NvxImageInfo_createFromData(x, 0), nullptr);
  // 'P' is sniffed as a format of its own, yet no size is read from it, so there is no record
  // either.
  const uint8_t p[] = {'P', 0, 1, 0, 1, 8, 1, 0};
  EXPECT_EQ(NvxImageInfo_createFromData(p, 8), nullptr);
}

// Files under the VM's base folder, which a process sets once: each round of the suite
// sets its own.
class ImageInfoFileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and is copied to base_ only afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zarvo-imageinfo-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    base_ = new std::string(pattern);
    // The base folder can be set only once, so an earlier setting has to be cleared first.
    NvxPath_resetBaseDirectoryForTesting();
    NvxPath_setBaseDirectory(base_->c_str());
  }
  static void TearDownTestSuite() {
    NvxPath_resetBaseDirectoryForTesting();
    // With an error code, a failed removal does not throw out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(*base_, ec);
    delete base_;
  }
  static void Write(const std::string& name, const Bytes& bytes) {
    // The stream is a temporary: it is flushed and closed at the end of the statement, so the file
    // is complete before a test opens it.
    std::ofstream(*base_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  static std::string* base_;
};
std::string* ImageInfoFileTest::base_ = nullptr;

TEST_F(ImageInfoFileTest, ReadsTheHeadOfAFile) {
  Write("photo.png", EncodePng(321, 123, PNG_COLOR_TYPE_RGB, 8, false, false));
  // A leading slash does not mean the root of the file system here: the file is found in the base
  // folder.
  NvxImageInfo* info = NvxImageInfo_createFromFile("/photo.png");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->width, 321);
  EXPECT_EQ(info->height, 123);
  EXPECT_STREQ(info->path, "/photo.png");  // the path as given, not as mapped
  NvxImageInfo_destroy(info);

  // The frame header lies beyond the first 1024 bytes: not read.
  JpegOptions big;
  big.appBytes = 5000;
  Write("big-app.jpg", EncodeJpeg(10, 10, big));
  EXPECT_EQ(NvxImageInfo_createFromFile("big-app.jpg"), nullptr);
  // A file shorter than 1024 bytes is read whole.
  Write("small.x", Of({'X', 0x0C, 0x83, 0x20}));
  info = NvxImageInfo_createFromFile("small.x");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->width, 100);
  NvxImageInfo_destroy(info);
}

TEST_F(ImageInfoFileTest, RefusesWhatIsNoReadableImageFile) {
  EXPECT_EQ(NvxImageInfo_createFromFile("missing.png"), nullptr);
  EXPECT_EQ(NvxImageInfo_createFromFile(nullptr), nullptr);
  Write("empty.png", {});
  EXPECT_EQ(NvxImageInfo_createFromFile("empty.png"), nullptr);
  // 'h' is not a known first byte, so the content is refused although the file can be read.
  Write("text.txt", Text("hello, world"));
  EXPECT_EQ(NvxImageInfo_createFromFile("text.txt"), nullptr);
  std::filesystem::create_directory(*base_ + "/folder.png");
  EXPECT_EQ(NvxImageInfo_createFromFile("folder.png"), nullptr);
  // A FIFO would block a plain open until a writer came: refused at once.
  ASSERT_EQ(mkfifo((*base_ + "/pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(NvxImageInfo_createFromFile("pipe.png"), nullptr);
  // Paths that would leave the base folder are not mapped.
  const std::string outside = "../" + std::filesystem::path(*base_).filename().string() + "-outside.png";
  // This lands beside the base folder as a valid PNG. A null result can then only come from the
  // path, not from a missing or broken file.
  Write(outside, EncodePng(2, 2, PNG_COLOR_TYPE_RGB, 8, false, false));
  EXPECT_EQ(NvxImageInfo_createFromFile(outside.c_str()), nullptr);
  // The file is outside the folder that the teardown removes, so it needs its own removal.
  std::filesystem::remove(*base_ + "/" + outside);
}

}  // namespace
