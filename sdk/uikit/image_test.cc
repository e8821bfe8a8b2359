// Images: decoding PNG and JPEG (and refusing what is not one), "@2x" names, caps,
// image views, image contexts and view captures.
#include <cairo.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "sdk/foundation/app_home.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/uikit/device.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/image.h"
#include "sdk/uikit/image_view.h"
#include "sdk/uikit/testing/pixels.h"

namespace sdk {
namespace {

using sdk_test::pixelAt;

// A w x h image of one straight colour, drawn through an image context at scale 1.
std::shared_ptr<Image> Solid(int w, int h, std::shared_ptr<Color> color) {
  // Not opaque, so a translucent colour keeps its alpha in the picture.
  GraphicsBeginImageContextWithOptions(CGSizeMake(w, h), false, 1);
  CGColorRef c = color->createCGColor();
  CGContextSetFillColorWithColor(GraphicsGetCurrentContext(), c);
  // createCGColor gives the caller a reference of its own, which is dropped once the context has
  // the colour.
  CGColorRelease(c);
  CGContextFillRect(GraphicsGetCurrentContext(), CGRectMake(0, 0, w, h));
  auto image = GraphicsGetImageFromCurrentImageContext();
  GraphicsEndImageContext();
  return image;
}

// A JPEG of one colour, compressed in memory. The format is lossy even at quality 95, so tests
// compare its colours within a tolerance. The standard error manager ends the process on a fatal
// error, so there is no failure to return.
std::string Jpeg(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  // Starting from null and 0, jpeg_mem_dest makes libjpeg allocate the buffer and grow it as
  // needed; it belongs to the caller, who frees it below.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(w);
  info.image_height = JDIMENSION(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  // One row is enough, since every line of the picture is the same.
  std::vector<unsigned char> row(size_t(w) * 3);
  for (int x = 0; x < w; x++) {
    row[size_t(x) * 3] = r;
    row[size_t(x) * 3 + 1] = g;
    row[size_t(x) * 3 + 2] = b;
  }
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (info.next_scanline < info.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  // Must come before out and size are read: finishing writes what is still buffered and sets both
  // to their final values.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<char*>(out), size);
  free(out);
  return bytes;
}

// The temporary stream closes at the end of the statement, so the file is complete when the
// function returns.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(ImageTest, PNGRoundTripKeepsPixelsAndAlpha) {
  auto image = Solid(3, 2, Color::colorWithRedGreenBlueAlpha(1, 0, 0, 0.5));
  ASSERT_TRUE(image);
  std::string png = ImagePNGRepresentation(image.get());
  ASSERT_GT(png.size(), 8u);
  auto back = Image::imageWithData(png, 2);
  ASSERT_TRUE(back);
  EXPECT_EQ(CGImageGetWidth(back->CGImage()), 3u);
  // 3 x 2 pixels at scale 2 make 1.5 x 1 points; the scale comes from the caller and not from the
  // PNG.
  EXPECT_EQ(back->size(), CGSizeMake(1.5, 1));
  EXPECT_EQ(pixelAt(back.get(), 2, 1), pixelAt(image.get(), 2, 1));
  // The top byte of a pixel word is its alpha: half of 255 is 127.5, which may round either way.
  EXPECT_NEAR(double(pixelAt(back.get(), 2, 1) >> 24), 128, 1);
}

// Every pixel of opaque and translucent pictures, rows of different colours among them,
// comes back from its PNG as it was (translucent ones within the rounding of their
// premultiplied form); an opaque picture's PNG has no alpha channel.
TEST(ImageTest, PNGRoundTripKeepsEveryPixelOfOpaqueAndTranslucentPictures) {
  for (bool opaque : {true, false}) {
    GraphicsBeginImageContextWithOptions(CGSizeMake(7, 5), opaque, 1);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        // Red grows along the row, green down the column, and blue steps through 0, 0.5 and 1.
        // Alpha runs from 1/7 to 1 in the translucent picture, so no pixel loses its colour
        // entirely to zero alpha.
        CGColorRef c =
            Color::colorWithRedGreenBlueAlpha(x / 6.0, y / 4.0, (x + y) % 3 / 2.0, opaque ? 1 : (x + 1) / 7.0)
                ->createCGColor();
        CGContextSetFillColorWithColor(GraphicsGetCurrentContext(), c);
        CGColorRelease(c);
        CGContextFillRect(GraphicsGetCurrentContext(), CGRectMake(x, y, 1, 1));
      }
    }
    auto image = GraphicsGetImageFromCurrentImageContext();
    GraphicsEndImageContext();
    std::string png = ImagePNGRepresentation(image.get());
    ASSERT_GT(png.size(), 26u);
    // After the 8-byte signature come the header chunk's length and type (4 bytes each), width and
    // height (4 each) and the depth (1), which puts the colour type at byte 25. 2 is RGB, 6 is
    // RGBA.
    EXPECT_EQ(png[25], opaque ? 2 : 6) << "the colour type: RGB or RGBA";
    auto back = Image::imageWithData(png);
    ASSERT_TRUE(back);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        const uint32_t a = pixelAt(image.get(), x, y), b = pixelAt(back.get(), x, y);
        // Compared channel by channel, because a tolerance of one on the whole word would cover
        // only the lowest channel.
        for (int shift : {0, 8, 16, 24})
          EXPECT_NEAR(double((a >> shift) & 0xFF), double((b >> shift) & 0xFF), opaque ? 0 : 1)
              << (opaque ? "opaque " : "translucent ") << x << "," << y;
      }
    }
  }
}

// The PNG's image data inflated (the filter byte and samples of every row) and the
// FLEVEL bits of its zlib header; empty when the file has no readable image data.
std::string InflatedImageData(const std::string& png, int* flevel) {
  std::string idat;
  // The chunks start after the 8-byte signature. Each has a length, a type, its data and a
  // checksum, so it takes 12 bytes more than its data.
  for (size_t at = 8; at + 12 <= png.size();) {
    // Goes through uint8_t first, since a plain char may be signed and a byte above 0x7F would
    // then fill the upper bits of the length.
    const auto byte = [&png](size_t i) { return uint32_t(uint8_t(png[i])); };
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    // An encoder may split the image data over several IDAT chunks that form one zlib stream, so
    // they are joined before inflating.
    if (png.compare(at + 4, 4, "IDAT") == 0) idat += png.substr(at + 8, length);
    at += 12 + length;
  }
  // The zlib header is two bytes long, and the level bits are the top two of the second.
  if (idat.size() < 2) return "";
  *flevel = uint8_t(idat[1]) >> 6;
  // uncompress needs the room in advance. One MiB is far above the 294 bytes of the picture tested
  // below; data that did not fit would fail and give "".
  std::string out(1 << 20, '\0');
  uLongf size = out.size();
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                 idat.size()) != Z_OK)
    return "";
  out.resize(size);
  return out;
}

TEST(ImageTest, PNGOptionsChooseTheRowFilterAndTheZlibLevel) {
  GraphicsBeginImageContextWithOptions(CGSizeMake(16, 6), true, 1);
  for (int y = 0; y < 6; ++y) {
    CGColorRef c = Color::colorWithRedGreenBlueAlpha(y / 5.0, 0.5, 1 - y / 5.0, 1)->createCGColor();
    CGContextSetFillColorWithColor(GraphicsGetCurrentContext(), c);
    CGColorRelease(c);
    CGContextFillRect(GraphicsGetCurrentContext(), CGRectMake(0, y, 16, 1));
  }
  auto image = GraphicsGetImageFromCurrentImageContext();
  GraphicsEndImageContext();
  // In zlib's header levels 0 and 1 both read as 0, the default level as 2 and level 9 as 3. The
  // row filter is what the two libraries' formats do not share: it is PNG's own, with 0 for none
  // and 2 for up.
  struct Case {
    PNGOptions options;
    int rowFilter;  // the filter byte of every row after the first
    int flevel;     // what the zlib header says of the level: 0 fastest, 2 default, 3 smallest
  } cases[] = {
      {PNGOptions(), 2, 2},
      {{1, PNGRowFilter::None}, 0, 0},
      {{9, PNGRowFilter::Up}, 2, 3},
      {{0, PNGRowFilter::None}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.options.compressionLevel));
    std::string png = ImagePNGRepresentation(image.get(), c.options);
    int flevel = -1;
    std::string rows = InflatedImageData(png, &flevel);
    // A row is one filter byte and 16 pixels of 3 bytes, 49 in all, so row y begins at y * 49.
    ASSERT_EQ(rows.size(), 6u * (1 + 16 * 3)) << "six RGB rows, each after its filter byte";
    EXPECT_EQ(flevel, c.flevel);
    // Starts at row 1 because the first row has no row above it to be filtered against.
    for (size_t y = 1; y < 6; ++y) EXPECT_EQ(int(rows[y * 49]), c.rowFilter) << "row " << y;
    auto back = Image::imageWithData(png);
    ASSERT_TRUE(back);
    // Any column would do, as each row has a single colour; column 9 stands for the whole row.
    for (int y = 0; y < 6; ++y) EXPECT_EQ(pixelAt(back.get(), 9, y), pixelAt(image.get(), 9, y)) << "row " << y;
  }
}

TEST(ImageTest, JPEGDecodesToOpaqueColour) {
  auto image = Image::imageWithData(Jpeg(16, 8, 200, 40, 90));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), CGSizeMake(16, 8));
  uint32_t p = pixelAt(image.get(), 5, 5);
  // The word is laid out as alpha, red, green, blue from the top byte down, and a JPEG has no
  // alpha, so that byte must be full.
  EXPECT_EQ(p >> 24, 0xFFu);
  EXPECT_NEAR(double((p >> 16) & 0xFF), 200, 4);
  EXPECT_NEAR(double((p >> 8) & 0xFF), 40, 4);
  EXPECT_NEAR(double(p & 0xFF), 90, 4);
}

TEST(ImageTest, DataThatIsNoWholePictureIsRefused) {
  std::string png = ImagePNGRepresentation(Solid(4, 4, Color::blueColor()).get());
  std::string jpeg = Jpeg(8, 8, 1, 2, 3);
  // A header that claims a picture wider than any surface.
  std::string huge = png;
  // The width is in bytes 16 to 19, high byte first: 0x9C40 is 40000, above the 32767 pixels
  // allowed on a side.
  huge[16] = 0;
  huge[17] = 0;
  huge[18] = 0x9C;
  huge[19] = 0x40;  // 40000
  struct Row {
    const char* what;
    std::string data;
  } rows[] = {
      {"empty", ""},
      {"text", "not a picture at all"},
      {"PNG cut short", png.substr(0, png.size() / 2)},
      {"PNG signature only", png.substr(0, 8)},
      {"PNG of 40000 pixels a side", huge},
      {"JPEG cut short", jpeg.substr(0, 20)},
      {"GIF", "GIF89a\x01\x00\x01\x00"},
  };
  for (const Row& row : rows) EXPECT_EQ(Image::imageWithData(row.data), nullptr) << row.what;
}

// A PNG of every layout the format has, for the decoder's table below.
struct PNGLayout {
  const char* what;
  int colourType;
  int depth;
  bool interlaced = false;
  bool transparentColour = false;  // a tRNS chunk: a colour key, or alpha of palette entries
  bool gamma = false;              // a gAMA chunk, which decoding leaves alone
  // 13 is no multiple of 8, so rows of shallow depths end inside a byte: at depth 1 a row takes
  // two bytes and leaves three bits unused.
  int width = 13, height = 9;
};

// libpng's write callback. The io pointer is the string that WritePNG handed to png_set_write_fn,
// and it must outlive the writing.
void AppendBytes(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// Samples from a fixed sequence; with a colour key, every third pixel of depth 8 and 16
// takes the key's value (0x14 in each byte), so that the key does occur.
std::string WritePNG(const PNGLayout& layout) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::vector<png_byte>> rows;
  std::vector<png_bytep> pointers;
  // A fatal error in libpng jumps back to this point with a nonzero value. The structs are freed
  // and "" is returned, which the tests catch before they decode anything.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "";
  }
  png_set_write_fn(png, &out, AppendBytes, nullptr);
  png_set_IHDR(png, info, png_uint_32(layout.width), png_uint_32(layout.height), layout.depth, layout.colourType,
               layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // A fixed seed gives the same bytes on every run, so a pixel reported by a failing test can be
  // found again.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // The unsigned product wraps modulo 2^32, as this kind of generator needs. The byte is taken
    // from bits 16 to 23 because the lowest bits repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return png_byte(seed >> 16);
  };
  if (layout.colourType == PNG_COLOR_TYPE_PALETTE) {
    // As many entries as the depth can index (2, 4, 16 or 256), so any random sample is a valid
    // index.
    std::vector<png_color> palette(size_t(1) << layout.depth);
    for (png_color& entry : palette) entry = {next(), next(), next()};
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (layout.transparentColour) {
      // Covers fully clear, fully opaque and values next to both ends. The list is cut to the
      // palette's size, so depth 2 takes the first four; palette entries beyond the list count as
      // opaque.
      std::vector<png_byte> alpha = {0, 255, 1, 128, 254, 77};
      alpha.resize(std::min(alpha.size(), palette.size()));
      png_set_tRNS(png, info, alpha.data(), int(alpha.size()), nullptr);
    }
  } else if (layout.transparentColour) {
    // The key has to fit the depth. 0x1414 is two bytes of 0x14, so filling a 16-bit pixel with
    // that byte below gives exactly the key.
    const png_uint_16 key = layout.depth == 16 ? 0x1414 : layout.depth == 8 ? 0x14 : 1;
    // The fields are palette index, red, green, blue and grey; the same value in the last four
    // serves grey and RGB pictures alike.
    png_color_16 colour{0, key, key, key, key};
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  if (layout.gamma) png_set_gAMA_fixed(png, info, 55556);
  // Writes the chunks that precede the image data, so the palette, the transparency and the gamma
  // have to be set before it.
  png_write_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const size_t channels = png_get_channels(png, info);
  // RGB at depth 16 gives 3 * 16 / 8 = 6 bytes. Below depth 8 pixels share bytes, and 0 switches
  // the filling off; there the small key value turns up among the random samples.
  const size_t pixelBytes = layout.depth >= 8 ? channels * size_t(layout.depth) / 8 : 0;
  for (int y = 0; y < layout.height; y++) {
    std::vector<png_byte> row(rowBytes);
    for (png_byte& b : row) b = next();
    // The first filled pixel moves with the row, and the loop's bound keeps the last one inside
    // it: for RGB 8 at 13 pixels (39 bytes), row 1 fills pixels 1, 4, 7 and 10. In a palette
    // picture of depth 8 the filled byte is simply index 20.
    if (layout.transparentColour && pixelBytes)
      for (size_t x = size_t(y) % 3; (x + 1) * pixelBytes <= rowBytes; x += 3)
        std::fill_n(row.begin() + std::ptrdiff_t(x * pixelBytes), pixelBytes, png_byte(0x14));
    rows.push_back(std::move(row));
  }
  // png_write_image wants pointers to all rows at once, because an interlaced picture is written
  // in several passes over them.
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Cairo's read callback. The view behind closure serves as the cursor: each read takes bytes off
// its front. A request for more than is left is an error, which is how a file cut short gets
// refused.
cairo_status_t ReadFromString(void* closure, unsigned char* out, unsigned int length) {
  auto* rest = static_cast<std::string_view*>(closure);
  if (rest->size() < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, rest->data(), length);
  rest->remove_prefix(length);
  return CAIRO_STATUS_SUCCESS;
}

// What the decoder must answer for the same bytes: Cairo's own PNG reader's surface
// (null when it refuses them).
cairo_surface_t* CairoDecoded(std::string_view png) {
  // png is this function's own copy of the view, so the reads move it without touching the
  // caller's.
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadFromString, &png);
  // On failure Cairo returns a surface in an error state instead of null, and that one still has
  // to be destroyed. A good surface passes to the caller, who destroys it.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
  cairo_surface_destroy(surface);
  return nullptr;
}

// Empty when the image holds exactly the surface's format, size and pixel words.
std::string SurfaceDifference(const Image* image, cairo_surface_t* expected) {
  cairo_surface_t* got = image ? CGImageGetCairoSurface(image->CGImage()) : nullptr;
  // Two refusals count as agreement and give ""; when just one side decoded, the text says which.
  if (!got || !expected) return got ? "decoded, but Cairo refuses it" : expected ? "refused" : "";
  int width = cairo_image_surface_get_width(expected), height = cairo_image_surface_get_height(expected);
  // Comes before the pixels: a picture decoded with an alpha channel where Cairo has none differs
  // even if its colours match.
  if (cairo_image_surface_get_format(got) != cairo_image_surface_get_format(expected))
    return "format " + std::to_string(cairo_image_surface_get_format(got)) + " instead of " +
           std::to_string(cairo_image_surface_get_format(expected));
  if (cairo_image_surface_get_width(got) != width || cairo_image_surface_get_height(got) != height)
    return "another size";
  // Cairo asks for a flush before a surface's memory is read directly, as drawing may still be
  // pending.
  cairo_surface_flush(got);
  cairo_surface_flush(expected);
  for (int y = 0; y < height; y++) {
    // Each surface is walked by its own stride, because the two may pad their rows differently.
    auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(got) +
                                                size_t(y) * size_t(cairo_image_surface_get_stride(got)));
    auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected) +
                                                size_t(y) * size_t(cairo_image_surface_get_stride(expected)));
    for (int x = 0; x < width; x++) {
      // Whole words are compared, so in a format without alpha the unused top byte has to match as
      // well.
      if (a[x] != b[x]) {
        char text[96];
        std::snprintf(text, sizeof text, "pixel %d,%d is %08X instead of %08X", x, y, a[x], b[x]);
        return text;
      }
    }
  }
  return "";
}

// Every colour type and depth, with and without transparency and interlacing, decodes to
// exactly the pixel words (premultiplied, opaque pictures without alpha) that Cairo's own
// PNG reader gives: 16-bit samples cut to their high byte, grey and palettes widened,
// gamma left alone.
TEST(ImageTest, PNGsOfEveryLayoutDecodeToCairosPixels) {
  // The fields after the depth are interlacing, transparency, gamma, width and height. The
  // pictures one pixel wide are there for interlacing: a 1 x 1 picture has its only pixel in the
  // first of the seven passes and leaves the others empty.
  const PNGLayout layouts[] = {
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 2, key", PNG_COLOR_TYPE_GRAY, 2, false, true},
      {"grey 4, interlaced", PNG_COLOR_TYPE_GRAY, 4, true},
      {"grey 8, key", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"grey 16, key, interlaced", PNG_COLOR_TYPE_GRAY, 16, true, true},
      {"grey and alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"grey and alpha 16, interlaced", PNG_COLOR_TYPE_GRAY_ALPHA, 16, true},
      {"RGB 8", PNG_COLOR_TYPE_RGB, 8},
      {"RGB 8, key, gamma", PNG_COLOR_TYPE_RGB, 8, false, true, true},
      {"RGB 8, interlaced", PNG_COLOR_TYPE_RGB, 8, true},
      {"RGB 16", PNG_COLOR_TYPE_RGB, 16},
      {"RGB 16, key", PNG_COLOR_TYPE_RGB, 16, false, true},
      {"RGBA 8", PNG_COLOR_TYPE_RGB_ALPHA, 8},
      {"RGBA 8, gamma", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, true},
      {"RGBA 8, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
      {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"RGBA 16, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
      {"RGBA 8, 1 x 1, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, false, 1, 1},
      {"RGBA 8, 1 x 20, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, false, 1, 20},
      {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
      {"palette 2, alpha", PNG_COLOR_TYPE_PALETTE, 2, false, true},
      {"palette 4, alpha, interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true},
      {"palette 8", PNG_COLOR_TYPE_PALETTE, 8},
      {"palette 8, alpha", PNG_COLOR_TYPE_PALETTE, 8, false, true},
  };
  for (const PNGLayout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    std::string png = WritePNG(layout);
    // An empty string means that the writer itself failed, which would say nothing about the
    // decoder.
    ASSERT_FALSE(png.empty());
    cairo_surface_t* expected = CairoDecoded(png);
    ASSERT_NE(expected, nullptr);
    auto image = Image::imageWithData(png);
    EXPECT_EQ(SurfaceDifference(image.get(), expected), "");
    cairo_surface_destroy(expected);
  }
}

// Damage anywhere in a PNG is answered as Cairo's reader answers it: cut short, a chunk
// whose checksum is wrong, the end chunk missing.
TEST(ImageTest, DamagedPNGsAreRefusedOrKeptAsCairoDoes) {
  // 40 x 30 pixels of RGBA are 4800 bytes of hardly compressible samples, so the offsets used
  // below stay well inside the image data.
  std::string png = WritePNG({"RGBA 8, gamma", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, true, 40, 30});
  ASSERT_GT(png.size(), 100u);
  const size_t idat = png.find("IDAT"), gama = png.find("gAMA"), iend = png.find("IEND");
  ASSERT_NE(idat, std::string::npos);
  ASSERT_NE(gama, std::string::npos);
  ASSERT_NE(iend, std::string::npos);
  auto flipped = [&png](size_t at) {
    std::string copy = png;
    // XOR with a nonzero value changes the byte whatever it was, so the damage is certain.
    copy[at] = char(copy[at] ^ 0x5A);
    return copy;
  };
  // The offsets count from the chunk's type name. The gamma chunk has 4 bytes of type and 4 of
  // data, so its checksum starts at +8. The end chunk has no data, so +5 is in its checksum, while
  // its length starts at -4 and the checksum of the chunk before fills -8 to -5. Only the gamma
  // damage is survivable: PNG lets a reader drop an ancillary chunk, but image data and the end
  // chunk are critical.
  struct Row {
    const char* what;
    std::string data;
    bool decodes;
  } rows[] = {
      {"whole", png, true},
      {"cut inside the image data", png.substr(0, idat + 60), false},
      {"cut before the end chunk", png.substr(0, iend - 4), false},
      {"a sample of the image data changed", flipped(idat + 40), false},
      {"the image data's checksum changed", flipped(iend - 6), false},
      {"the gamma chunk's checksum changed", flipped(gama + 8), true},
      {"the end chunk's checksum changed", flipped(iend + 5), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    cairo_surface_t* expected = CairoDecoded(row.data);
    auto image = Image::imageWithData(row.data);
    EXPECT_EQ(image != nullptr, row.decodes);
    // Checked besides the table's own answer, so a picture that survives the damage must also have
    // Cairo's pixels.
    EXPECT_EQ(SurfaceDifference(image.get(), expected), "");
    if (expected) cairo_surface_destroy(expected);
  }
}

class ImageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folders.
    folder_ = (std::filesystem::temp_directory_path() / ("zarvo-image-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder_);
    // The folder passed in becomes the bundle that imageNamed searches; the home returned is a
    // separate folder, which TearDown has to remove as well.
    home_ = AppHome::setupTemporary(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    if (!home_.empty()) std::filesystem::remove_all(home_);
    // The screen scale belongs to the whole process, so without this a test's setScale would reach
    // the tests after it.
    Device::reset();
  }
  void setScale(double scale) {
    // Changes one field of the current configuration and leaves the rest of the device as it was.
    DeviceConfiguration device = Device::current();
    device.screenScale = scale;
    Device::configure(device);
  }
  std::string folder_;
  std::string home_;
};

TEST_F(ImageFilesTest, NamedImagesPreferTheDoubleScaleFileOnADoubleScaleScreen) {
  // Both files of a pair measure 2 x 2 points at their own scale, so the size cannot tell them
  // apart; red stands for the plain file and blue for the "@2x" one.
  for (const char* name : {"one", "two"}) {
    WriteFile(folder_ + "/" + name + ".png", ImagePNGRepresentation(Solid(2, 2, Color::redColor()).get()));
    WriteFile(folder_ + "/" + name + "@2x.png", ImagePNGRepresentation(Solid(4, 4, Color::blueColor()).get()));
  }
  setScale(2);
  auto twice = Image::imageNamed("one");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->scale(), 2);
  EXPECT_EQ(twice->size(), CGSizeMake(2, 2));
  EXPECT_EQ(pixelAt(twice.get(), 0, 0), 0xFF0000FFu);
  EXPECT_EQ(Image::imageNamed("one"), twice) << "kept for the process";
  setScale(1);
  // Another name than above, so that nothing kept at scale 2 can take part in this answer.
  auto once = Image::imageNamed("two.png");
  ASSERT_TRUE(once);
  EXPECT_EQ(once->scale(), 1);
  EXPECT_EQ(pixelAt(once.get(), 0, 0), 0xFFFF0000u);
  EXPECT_EQ(Image::imageNamed("missing"), nullptr);
  // A file name with "@2x" is read at scale 2 whatever the screen.
  auto direct = Image::imageWithContentsOfFile(folder_ + "/two@2x.png");
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->scale(), 2);
  // A folder is no picture, and reading it does not block or crash.
  EXPECT_EQ(Image::imageWithContentsOfFile(folder_), nullptr);
}

// Read without the cache, a name finds the file imageNamed finds on the same screen, a new
// object each time, and leaves nothing behind for imageNamed.
TEST_F(ImageFilesTest, NamedImagesReadUncachedFindTheSameFileAndStayOutOfTheCache) {
  WriteFile(folder_ + "/pane.png", ImagePNGRepresentation(Solid(2, 2, Color::redColor()).get()));
  WriteFile(folder_ + "/pane@2x.png", ImagePNGRepresentation(Solid(4, 4, Color::blueColor()).get()));
  WriteFile(folder_ + "/flat.png", ImagePNGRepresentation(Solid(2, 2, Color::greenColor()).get()));
  struct Case {
    double screenScale;
    const char* name;
    double scale;
    uint32_t pixel;
  };
  // "pane.png" shows that the "@2x" goes in before an extension that is given. "flat" has no "@2x"
  // file, so on the screen of scale 2 the plain file answers with scale 1.
  for (const Case& c : {Case{1, "pane", 1, 0xFFFF0000u}, Case{2, "pane", 2, 0xFF0000FFu}, Case{2, "pane.png", 2, 0xFF0000FFu},
                        Case{2, "flat", 1, 0xFF00FF00u}}) {
    SCOPED_TRACE(std::string(c.name) + " at screen scale " + std::to_string(c.screenScale));
    setScale(c.screenScale);
    auto read = Image::imageNamedUncached(c.name);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->scale(), c.scale);
    EXPECT_EQ(read->size(), CGSizeMake(2, 2));
    EXPECT_EQ(pixelAt(read.get(), 0, 0), c.pixel);
    // read still holds the first object, so a new one cannot reuse its address and the pointers
    // can be compared.
    EXPECT_NE(Image::imageNamedUncached(c.name), read) << "read again, not kept";
  }
  setScale(1);
  EXPECT_EQ(Image::imageNamedUncached("missing"), nullptr);
  EXPECT_EQ(Image::imageNamedUncached(""), nullptr);
  // Nothing was kept: the file gone, imageNamed finds nothing.
  std::filesystem::remove(folder_ + "/flat.png");
  // "flat" was read twice above, so it would still be found here if the uncached reads had been
  // kept.
  EXPECT_EQ(Image::imageNamed("flat"), nullptr);
}

// A named image comes from the bundle in use: another home's bundle (as each test makes
// its own) and another screen scale find their own files, never what an earlier one kept.
TEST_F(ImageFilesTest, NamedImagesFollowTheBundleAndTheScreenScale) {
  WriteFile(folder_ + "/mark.png", ImagePNGRepresentation(Solid(2, 2, Color::redColor()).get()));
  WriteFile(folder_ + "/mark@2x.png", ImagePNGRepresentation(Solid(4, 4, Color::blueColor()).get()));
  setScale(1);
  auto red = Image::imageNamed("mark");
  ASSERT_TRUE(red);
  EXPECT_EQ(pixelAt(red.get(), 0, 0), 0xFFFF0000u);
  setScale(2);
  auto blue = Image::imageNamed("mark");
  ASSERT_TRUE(blue);
  EXPECT_EQ(blue->scale(), 2);
  EXPECT_EQ(pixelAt(blue.get(), 0, 0), 0xFF0000FFu);
  // At this scale "mark" has already been found as red in the first bundle, so a cache that went
  // by name and scale alone would answer red below.
  setScale(1);

  const std::string other = folder_ + "-other";
  std::filesystem::create_directories(other);
  WriteFile(other + "/mark.png", ImagePNGRepresentation(Solid(2, 2, Color::greenColor()).get()));
  const std::string otherHome = AppHome::setupTemporary(other);
  auto green = Image::imageNamed("mark");
  ASSERT_TRUE(green);
  EXPECT_EQ(pixelAt(green.get(), 0, 0), 0xFF00FF00u);
  std::filesystem::remove(other + "/mark.png");
  // A third bundle, in which "mark" has never existed, although two earlier ones had it.
  const std::string emptyHome = AppHome::setupTemporary(folder_ + "-none");
  EXPECT_EQ(Image::imageNamed("mark"), nullptr) << "a bundle without the file";
  std::filesystem::remove_all(other);
  std::filesystem::remove_all(otherHome);
  std::filesystem::remove_all(emptyHome);
}

// Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does here,
// so a plain open would hang the test instead of failing it.
TEST_F(ImageFilesTest, ImagesFromAFifoAreRefusedWithoutWaiting) {
  std::string fifo = folder_ + "/pipe.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Image::imageWithContentsOfFile(fifo), nullptr);
}

TEST(ImageTest, CapsBecomeTheStretchingPartInUnitCoordinates) {
  auto image = Solid(10, 20, Color::redColor());
  EXPECT_EQ(image->contentsCenter(), CGRectMake(0, 0, 1, 1));
  auto caps = image->resizableImageWithCapInsets(EdgeInsetsMake(5, 2, 5, 3));
  EXPECT_TRUE(caps->isResizable());
  // The insets are top, left, bottom, right. Across: 2 / 10 = 0.2 and (10 - 2 - 3) / 10 = 0.5;
  // down: 5 / 20 = 0.25 and (20 - 5 - 5) / 20 = 0.5.
  EXPECT_EQ(caps->contentsCenter(), CGRectMake(0.2, 0.25, 0.5, 0.5));
  auto old = image->stretchableImageWithLeftCapWidthTopCapHeight(4, 0);
  // A left cap of 4 and one stretching column leave 10 - 4 - 1 = 5 for the right cap. The top cap
  // of 0 gives the rows no caps at all.
  EXPECT_EQ(old->capInsets(), EdgeInsetsMake(0, 4, 0, 5));
  // Caps that meet leave a middle of no width: one column stretches.
  auto meeting = image->resizableImageWithCapInsets(EdgeInsetsMake(0, 5, 0, 5));
  EXPECT_EQ(meeting->contentsCenter().size.width, 0);
}

TEST(ImageViewTest, ShowsItsImageByContentModeAndTintsTemplates) {
  auto picture = Solid(4, 4, Color::redColor());
  auto view = std::make_shared<ImageView>(picture);
  EXPECT_EQ(view->frame(), CGRectMake(0, 0, 4, 4));
  view->setFrame(CGRectMake(0, 0, 20, 20));
  // The answer is the picture's size, neither the 20 x 20 frame nor the 100 x 100 offered.
  EXPECT_EQ(view->sizeThatFits(CGSizeMake(100, 100)), CGSizeMake(4, 4));
  // A 4 x 4 picture in a 20 x 20 view starts at (20 - 4) / 2 = 8 when centred and covers pixels 8
  // to 11; at the bottom or right edge it covers 16 to 19.
  struct Row {
    ViewContentMode mode;
    int x, y;        // a pixel inside the picture
    int outX, outY;  // a pixel outside it
  } rows[] = {
      {ViewContentMode::Center, 9, 9, 2, 2},        {ViewContentMode::Top, 9, 1, 9, 9},
      {ViewContentMode::Bottom, 9, 18, 9, 9},       {ViewContentMode::TopLeft, 1, 1, 9, 9},
      {ViewContentMode::BottomRight, 18, 18, 1, 1},
  };
  for (const Row& row : rows) {
    view->setContentMode(row.mode);
    auto image = sdk_test::renderImage(view.get());
    EXPECT_EQ(pixelAt(image.get(), row.x, row.y), 0xFFFF0000u) << int(row.mode);
    // The view has no background, so outside the picture the pixel stays clear.
    EXPECT_EQ(pixelAt(image.get(), row.outX, row.outY), 0u) << int(row.mode);
  }
  view->setContentMode(ViewContentMode::ScaleToFill);
  auto parent = std::make_shared<View>(CGRectMake(0, 0, 20, 20));
  parent->addSubview(view);
  view->setImage(picture->imageWithRenderingMode(ImageRenderingMode::AlwaysTemplate));
  // The tint comes from the superview, and follows it when it changes.
  parent->setTintColor(Color::greenColor());
  // The picture itself is red, so green can only come from the tint applied through its alpha.
  EXPECT_EQ(pixelAt(sdk_test::renderImage(view.get()).get(), 10, 10), 0xFF00FF00u);
  auto highlighted = Solid(4, 4, Color::blueColor());
  view->setHighlightedImage(highlighted);
  view->setHighlighted(true);
  // The highlighted image is no template, so it keeps its blue although the green tint is still
  // set.
  EXPECT_EQ(pixelAt(sdk_test::renderImage(view.get()).get(), 10, 10), 0xFF0000FFu);
}

TEST(GraphicsContextTest, ImageContextsNestAndKnowTheirScale) {
  EXPECT_EQ(GraphicsGetCurrentContext(), nullptr);
  GraphicsBeginImageContextWithOptions(CGSizeMake(3, 2), true, 2);
  CGContextRef outer = GraphicsGetCurrentContext();
  ASSERT_NE(outer, nullptr);
  // Nothing is pushed for a width of 0, so this call needs no matching end; the single end below
  // pops the outer context.
  GraphicsBeginImageContextWithOptions(CGSizeMake(0, 5), false, 1);
  EXPECT_EQ(GraphicsGetCurrentContext(), outer) << "a size of no pixel pushes nothing";
  auto image = GraphicsGetImageFromCurrentImageContext();
  GraphicsEndImageContext();
  EXPECT_EQ(GraphicsGetCurrentContext(), nullptr);
  EXPECT_EQ(GraphicsGetImageFromCurrentImageContext(), nullptr);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->scale(), 2);
  EXPECT_EQ(image->size(), CGSizeMake(3, 2));
  // 3 x 2 points at scale 2 are 6 x 4 pixels, which makes (5, 3) the last one.
  EXPECT_EQ(pixelAt(image.get(), 5, 3), 0xFF000000u) << "opaque contexts start black";
}

// Ending an image context with its image hands over what was drawn, at the context's
// scale, and pops only an image context.
TEST(GraphicsContextTest, EndingAnImageContextWithItsImageGivesWhatWasDrawn) {
  GraphicsBeginImageContextWithOptions(CGSizeMake(3, 2), false, 2);
  CGColorRef blue = Color::blueColor()->createCGColor();
  CGContextSetFillColorWithColor(GraphicsGetCurrentContext(), blue);
  CGColorRelease(blue);
  // In points; at scale 2 it fills pixels 2 to 5 across and 0 to 1 down. That is why (3, 1) is
  // blue and (0, 3) is still clear at the end.
  CGContextFillRect(GraphicsGetCurrentContext(), CGRectMake(1, 0, 2, 1));
  // Taken while the context is still open, as the reference for the picture that the ending call
  // hands over.
  std::shared_ptr<Image> copy = GraphicsGetImageFromCurrentImageContext();
  std::shared_ptr<Image> taken = GraphicsEndImageContextWithImage();
  EXPECT_EQ(GraphicsGetCurrentContext(), nullptr);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->scale(), 2);
  EXPECT_EQ(taken->size(), CGSizeMake(3, 2));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(pixelAt(taken.get(), x, y), pixelAt(copy.get(), x, y)) << x << "," << y;
  EXPECT_EQ(pixelAt(taken.get(), 3, 1), 0xFF0000FFu);
  EXPECT_EQ(pixelAt(taken.get(), 0, 3), 0u);

  // A context pushed as a plain one (here the image context again) is no image
  // context: it stays.
  GraphicsBeginImageContextWithOptions(CGSizeMake(1, 1), true, 1);
  CGContextRef plain = GraphicsGetCurrentContext();
  // The stack now holds the same context twice, and what counts is how the top entry was pushed.
  GraphicsPushContext(plain);
  EXPECT_EQ(GraphicsEndImageContextWithImage(), nullptr);
  EXPECT_EQ(GraphicsGetCurrentContext(), plain);
  GraphicsPopContext();
  // Succeeds only if the refused call above popped nothing. The pointer check there could not show
  // this alone, since both entries hold the same context.
  EXPECT_TRUE(GraphicsEndImageContextWithImage()) << "the image context under it";
  EXPECT_EQ(GraphicsGetCurrentContext(), nullptr);
}

TEST(GraphicsContextTest, SnapshotsAndHierarchyDrawingsIncludeHiddenRoots) {
  auto view = std::make_shared<View>(CGRectMake(5, 5, 10, 6));
  view->setBackgroundColor(Color::redColor());
  view->setHidden(true);
  auto snapshot = view->snapshotViewAfterScreenUpdates(false);
  ASSERT_TRUE(snapshot);
  // The snapshot takes over the frame with its origin at (5, 5), while its picture holds just the
  // 10 x 6 points of the view.
  EXPECT_EQ(snapshot->frame(), view->frame());
  auto* imageView = dynamic_cast<ImageView*>(snapshot.get());
  ASSERT_TRUE(imageView);
  ASSERT_TRUE(imageView->image());
  EXPECT_EQ(imageView->image()->size(), CGSizeMake(10, 6));
  EXPECT_EQ(pixelAt(imageView->image().get(), 3, 3), 0xFFFF0000u);
  EXPECT_TRUE(view->isHidden());
  // Scaled into a rectangle of another size.
  GraphicsBeginImageContextWithOptions(CGSizeMake(40, 40), false, 1);
  // The 10 x 6 view is doubled into the rectangle and fills pixels 10 to 29 across and 10 to 21
  // down, so (29, 21) is the last one inside and (31, 21) lies outside.
  EXPECT_TRUE(view->drawViewHierarchyInRect(CGRectMake(10, 10, 20, 12), false));
  auto image = GraphicsGetImageFromCurrentImageContext();
  GraphicsEndImageContext();
  EXPECT_EQ(pixelAt(image.get(), 29, 21), 0xFFFF0000u);
  EXPECT_EQ(pixelAt(image.get(), 31, 21), 0u);
  EXPECT_FALSE(view->drawViewHierarchyInRect(CGRectMake(0, 0, 1, 1), false)) << "no current context";
}

}  // namespace
}  // namespace sdk
