/*
 * Draws the image into its own bitmap, looks for a pixel that is not opaque to choose between RGB
 * and RGBA, repacks the pixels as straight-alpha bytes and passes row pointers to libpng. One
 * PngState on the encoder's stack serves the C callbacks: written bytes go to its string, error
 * text to its buffer. The pixel buffers are filled before libpng starts, so an error jump out of
 * the writing skips no destructor of theirs.
 */
#include "browser/navigation/snapshot_png.h"

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sdk/foundation/log.h"
#include "sdk/graphics/cg_color.h"
#include "sdk/graphics/cg_context.h"

namespace zarvo {

namespace {

// Both libpng's error pointer and its io pointer. The string is borrowed; an empty message means
// libpng reported no error.
struct PngState {
  std::string* out = nullptr;
  char message[200] = {};
};

// libpng does not allow this handler to return, so it jumps to the setjmp in WriteRows. The text
// is copied first, cut to 199 characters.
void PngError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  snprintf(state->message, sizeof(state->message), "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep bytes, png_size_t count) {
  static_cast<PngState*>(png_get_io_ptr(png))->out->append(reinterpret_cast<const char*>(bytes), count);
}

// A null callback would select libpng's default, which treats the io pointer as a FILE.
void PngFlush(png_structp) {}

// Everything libpng may leave by longjmp runs in this frame, which holds nothing with a
// destructor: the rows are prepared by the caller.
bool WriteRows(png_structp png, png_infop info, uint32_t width, uint32_t height, bool alpha, int level,
               png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, level);
  // Unfiltered rows: the pictures live briefly, and choosing filters costs more than the
  // bytes it saves are worth here.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_buffer_size(png, 1 << 18);
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

std::string EncodeSnapshotPNG(const sdk::Image* image, int zlibLevel) {
  sdk::CGImageRef cg = image ? image->CGImage() : nullptr;
  const size_t width = sdk::CGImageGetWidth(cg), height = sdk::CGImageGetHeight(cg);
  // These cases return empty without a log line.
  if (!cg || width == 0 || height == 0) return std::string();

  // The image's pixels in one known layout: native 0xAARRGGBB words, premultiplied.
  std::vector<uint32_t> argb(width * height);
  sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
  sdk::CGContextRef context =
      sdk::CGBitmapContextCreate(argb.data(), width, height, 8, width * 4, space,
                                 sdk::kCGImageAlphaPremultipliedFirst | sdk::kCGBitmapByteOrder32Little);
  sdk::CGColorSpaceRelease(space);
  if (!context) {
    sdk::Log::write("snapshot: no bitmap of %zux%zu pixels for a picture", width, height);
    return std::string();
  }
  sdk::CGContextDrawImage(context, sdk::CGRectMake(0, 0, double(width), double(height)), cg);
  sdk::CGContextRelease(context);

  bool alpha = false;
  for (uint32_t pixel : argb)
    if ((pixel >> 24) != 0xFF) {
      alpha = true;
      break;
    }
  const size_t channels = alpha ? 4 : 3;
  std::vector<uint8_t> bytes(width * height * channels);
  uint8_t* o = bytes.data();
  for (uint32_t pixel : argb) {
    uint32_t a = pixel >> 24, r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // A premultiplied 64 at alpha 128 becomes (64 * 255 + 64) / 128 = 128. Alpha 0 would divide by
    // zero, so its colour is written as 0.
    if (alpha && a != 0xFF) {
      // Straight alpha, rounded; a colour above its alpha cannot occur in premultiplied
      // pixels the drawing made.
      r = a ? (r * 255 + a / 2) / a : 0;
      g = a ? (g * 255 + a / 2) / a : 0;
      b = a ? (b * 255 + a / 2) / a : 0;
    }
    *o++ = uint8_t(r);
    *o++ = uint8_t(g);
    *o++ = uint8_t(b);
    if (alpha) *o++ = uint8_t(a);
  }
  // The pointers reach into bytes, which must not be resized from here on. For RGB at width 10,
  // row 2 starts at byte 60.
  std::vector<png_bytep> rows(height);
  for (size_t y = 0; y < height; ++y) rows[y] = bytes.data() + y * width * channels;

  std::string out;
  PngState state;
  state.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info) {
    png_set_write_fn(png, &state, PngWrite, PngFlush);
    ok = WriteRows(png, info, uint32_t(width), uint32_t(height), alpha, zlibLevel, rows.data());
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  if (!ok) {
    sdk::Log::write("snapshot: a %zux%zu picture could not be encoded as PNG (%s)", width, height,
                    state.message[0] ? state.message : "libpng could not start");
    // Drops whatever libpng had appended to out before it failed.
    return std::string();
  }
  return out;
}

}  // namespace zarvo
