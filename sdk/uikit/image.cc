#include "sdk/uikit/image.h"

#include <fcntl.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <vector>

#include "sdk/foundation/app_home.h"
#include "sdk/foundation/file_util.h"
#include "sdk/foundation/log.h"
#include "sdk/graphics/cairo_on_demand.h"
#include "sdk/graphics/cg_cairo.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/layer.h"
#include "sdk/uikit/renderer.h"
#include "sdk/uikit/screen.h"

namespace sdk {
namespace {

constexpr uint64_t kMaxSide = 32767;
constexpr uint64_t kMaxPixels = 64u << 20;

constexpr unsigned char kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool SizeAllowed(uint64_t width, uint64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

uint32_t BigEndian32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// libpng's input: the bytes in memory; running out of them is a read error.
struct PNGInput {
  const unsigned char* data;
  size_t size;
  size_t at;
};

void ReadPNGBytes(png_structp png, png_bytep out, size_t length) {
  auto* input = static_cast<PNGInput*>(png_get_io_ptr(png));
  if (input->size - input->at < length) png_error(png, "the data ends early");
  std::memcpy(out, input->data + input->at, length);
  input->at += length;
}

// A damaged picture is refused quietly: its caller logs what it was.
void PNGError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNGWarning(png_structp, png_const_charp) {}

// Where the bytes of a surface pixel word lie in memory: the word is alpha (or unused),
// red, green and blue from its most significant byte.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr int kAlphaByte = 0, kFirstColourByte = 1;
#else
constexpr int kAlphaByte = 3, kFirstColourByte = 0;
#endif

// c * a / 255, rounded.
unsigned Premultiplied(unsigned c, unsigned a) {
  unsigned t = c * a + 128;
  return (t + (t >> 8)) >> 8;
}

// libpng's last step on each row of a picture with alpha: straight colours become the
// surface's premultiplied ones in place, so that the rows land in the surface finished.
void PremultiplyRow(png_structp, png_row_infop row, png_bytep data) {
  for (png_uint_32 x = 0; x < row->width; x++, data += 4) {
    unsigned a = data[kAlphaByte];
    if (a == 255) continue;
    for (int c = kFirstColourByte; c < kFirstColourByte + 3; c++) data[c] = png_byte(Premultiplied(data[c], a));
  }
}

// Reads the header and asks libpng for rows of the surface's own pixel words: every
// colour type and depth widened (or cut) to 8-bit RGB, a transparent colour or palette
// entry made alpha, interlaced passes combined. Everything libpng may leave by longjmp
// runs in this frame and the next, which hold nothing with a destructor.
bool ReadPNGHeader(png_structp png, png_infop info, cairo_format_t* format, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_uint_32 width, height;
  int depth, colour, interlace;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth < 8) png_set_packing(png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  *passes = png_set_interlace_handling(png);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  png_set_swap_alpha(png);
  png_set_filler(png, 0xFF, PNG_FILLER_BEFORE);
#else
  png_set_bgr(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
#endif
  if (alpha) png_set_read_user_transform_fn(png, PremultiplyRow);
  png_read_update_info(png, info);
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  const int expected = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  if (depth != 8 || colour != expected || png_get_rowbytes(png, info) != size_t(width) * 4) return false;
  *format = alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
  return true;
}

// Every pass of every row straight into the surface's memory, then the chunks after them.
bool ReadPNGRows(png_structp png, png_infop info, unsigned char* pixels, size_t stride, png_uint_32 height,
                 int passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < passes; pass++)
    for (png_uint_32 y = 0; y < height; y++) png_read_row(png, pixels + y * stride, nullptr);
  png_read_end(png, info);
  return true;
}

// Decoded by libpng into the image's own surface in one pass: no intermediate rows and
// no copy of the surface.
CGImageRef DecodePNG(std::string_view data) {
  // The header chunk comes first: its size is checked before anything is allocated.
  if (data.size() < 33) return nullptr;
  auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (std::memcmp(bytes + 12, "IHDR", 4) != 0 || !SizeAllowed(BigEndian32(bytes + 16), BigEndian32(bytes + 20)))
    return nullptr;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGError, PNGWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return nullptr;
  }
  PNGInput input{bytes, data.size(), 0};
  png_set_read_fn(png, &input, ReadPNGBytes);
  CGImageRef image = nullptr;
  cairo_format_t format;
  int passes = 1;
  if (ReadPNGHeader(png, info, &format, &passes)) {
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    cairo_surface_t* surface = cairo_image_surface_create(format, int(width), int(height));
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(surface);
      unsigned char* pixels = cairo_image_surface_get_data(surface);
      size_t stride = size_t(cairo_image_surface_get_stride(surface));
      if (ReadPNGRows(png, info, pixels, stride, height, passes)) {
        cairo_surface_mark_dirty(surface);
        image = CGImageAdoptCairoSurface(surface);
        surface = nullptr;
      }
    }
    if (surface) cairo_surface_destroy(surface);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

struct JPEGError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JPEGFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1); }
void JPEGQuiet(j_common_ptr, int) {}

CGImageRef DecodeJPEG(std::string_view data) {
  jpeg_decompress_struct info;
  JPEGError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JPEGFail;
  error.manager.emit_message = JPEGQuiet;
  cairo_surface_t* volatile surface = nullptr;
  // Everything the jump skips is plain data or released below it.
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  if (!SizeAllowed(info.image_width, info.image_height) || info.jpeg_color_space == JCS_CMYK ||
      info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  // Cairo's pixel word, least significant byte first: blue, green, red, unused.
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(info.output_width), int(info.output_height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) std::longjmp(error.jump, 1);
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + size_t(info.output_scanline) * stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  cairo_surface_mark_dirty(surface);
  // The picture keeps the surface it was decoded into: a copy would clear and fault in
  // as much memory again, which for the start page's background was a tenth of the
  // main thread's own work on the way to the first frame.
  return CGImageAdoptCairoSurface(surface);
}

// The whole file, when it is a regular file within the limit (a link is followed).
bool ReadImageFile(const std::string& path, std::string* out) {
  return FileData::read(path, Image::kMaxFileBytes, out, nullptr) == FileData::Status::kRead;
}

// "@2x" before the extension (or at the end) of the file name.
CGFloat ScaleOfFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  return stem.size() >= 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0 ? 2 : 1;
}

}  // namespace

Image::Image(CGImageRef image, CGFloat scale, ImageOrientation orientation)
    : image_(CGImageRetain(image)), scale_(scale > 0 ? scale : 1), orientation_(orientation) {}

Image::~Image() { CGImageRelease(image_); }

std::shared_ptr<Image> Image::imageWithCGImage(CGImageRef image, CGFloat scale, ImageOrientation orientation) {
  if (!image) return nullptr;
  return std::make_shared<Image>(image, scale, orientation);
}

std::shared_ptr<Image> Image::imageWithData(std::string_view data, CGFloat scale) {
  CGImageRef image = nullptr;
  if (data.size() >= 8 && std::memcmp(data.data(), kPNGSignature, 8) == 0)
    image = DecodePNG(data);
  else if (data.size() >= 3 && std::memcmp(data.data(), "\xFF\xD8\xFF", 3) == 0)
    image = DecodeJPEG(data);
  if (!image) return nullptr;
  auto result = std::make_shared<Image>(image, scale);
  CGImageRelease(image);
  return result;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::string& path) {
  std::string data;
  if (!ReadImageFile(path, &data)) {
    Log::write("Image: %s cannot be read (no regular file, or above %zu bytes)", path.c_str(), kMaxFileBytes);
    return nullptr;
  }
  std::shared_ptr<Image> image = imageWithData(data, ScaleOfFileName(path));
  if (!image) Log::write("Image: %s is no PNG or JPEG picture that can be decoded", path.c_str());
  return image;
}

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
  static std::map<std::string, std::shared_ptr<Image>> cache;
  if (name.empty()) return nullptr;
  const bool doubleScale = Screen::mainScreen()->scale() >= 2;
  // Kept per bundle folder and screen scale: another bundle (a test's home) or another
  // screen picks other files for the same name.
  const std::string key = AppHome::bundle() + (doubleScale ? "/@2x/" : "/") + name;
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  std::shared_ptr<Image> image = imageNamedUncached(name);
  if (image) cache[key] = image;
  return image;
}

std::shared_ptr<Image> Image::imageNamedUncached(const std::string& name) {
  if (name.empty()) return nullptr;
  std::string file = name;
  size_t slash = file.rfind('/');
  size_t dot = file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    file += ".png";
    dot = file.size() - 4;
  }
  std::string base = AppHome::bundle() + "/";
  std::string twice = file.substr(0, dot) + "@2x" + file.substr(dot);
  std::shared_ptr<Image> image;
  if (Screen::mainScreen()->scale() >= 2 && ScaleOfFileName(file) == 1 &&
      IsRegularFile(base + twice, LinkRule::kFollow))
    image = imageWithContentsOfFile(base + twice);
  if (!image && IsRegularFile(base + file, LinkRule::kFollow)) image = imageWithContentsOfFile(base + file);
  return image;
}

CGSize Image::size() const {
  return {CGFloat(CGImageGetWidth(image_)) / scale_, CGFloat(CGImageGetHeight(image_)) / scale_};
}

std::shared_ptr<Image> Image::copy() const {
  auto image = std::make_shared<Image>(image_, scale_, orientation_);
  image->capInsets_ = capInsets_;
  image->resizable_ = resizable_;
  image->renderingMode_ = renderingMode_;
  return image;
}

std::shared_ptr<Image> Image::resizableImageWithCapInsets(const EdgeInsets& insets, ImageResizingMode) const {
  std::shared_ptr<Image> image = copy();
  image->capInsets_ = insets;
  image->resizable_ = true;
  return image;
}

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidthTopCapHeight(int64_t leftCapWidth,
                                                                           int64_t topCapHeight) const {
  CGSize s = size();
  EdgeInsets insets;
  if (leftCapWidth > 0) {
    insets.left = CGFloat(leftCapWidth);
    insets.right = std::max<CGFloat>(s.width - insets.left - 1, 0);
  }
  if (topCapHeight > 0) {
    insets.top = CGFloat(topCapHeight);
    insets.bottom = std::max<CGFloat>(s.height - insets.top - 1, 0);
  }
  return resizableImageWithCapInsets(insets);
}

CGRect Image::contentsCenter() const {
  CGSize s = size();
  if (!resizable_ || !(s.width > 0) || !(s.height > 0)) return CGRectMake(0, 0, 1, 1);
  CGFloat x = std::clamp<CGFloat>(capInsets_.left / s.width, 0, 1);
  CGFloat y = std::clamp<CGFloat>(capInsets_.top / s.height, 0, 1);
  CGFloat w = std::max<CGFloat>((s.width - capInsets_.left - capInsets_.right) / s.width, 0);
  CGFloat h = std::max<CGFloat>((s.height - capInsets_.top - capInsets_.bottom) / s.height, 0);
  return CGRectMake(x, y, std::min(w, 1 - x), std::min(h, 1 - y));
}

std::shared_ptr<Image> Image::imageWithRenderingMode(ImageRenderingMode mode) const {
  std::shared_ptr<Image> image = copy();
  image->renderingMode_ = mode;
  return image;
}

void Image::drawInRect(const CGRect& rect) const {
  CGContextRef context = GraphicsGetCurrentContext();
  if (!context) return;
  CGRect r = CGRectStandardize(rect);
  CALayer layer;
  layer.setContents(image_);
  layer.setContentsScale(scale_);
  layer.setContentsCenter(contentsCenter());
  layer.setBounds(CGRectMake(0, 0, r.size.width, r.size.height));
  CGContextSaveGState(context);
  CGContextTranslateCTM(context, r.origin.x, r.origin.y);
  Renderer::renderLayer(&layer, context);
  CGContextRestoreGState(context);
}

void Image::drawAtPoint(CGPoint point) const {
  CGSize s = size();
  drawInRect(CGRectMake(point.x, point.y, s.width, s.height));
}

namespace {

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void AppendPNG(png_structp png, png_bytep data, size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

void FlushPNG(png_structp) {}

// One row of the surface as PNG samples: RGB from opaque pixels, else RGBA from
// premultiplied ARGB32 (unpremultiplied, rounding as Cairo's own writer does). The pixels
// are native-endian 32-bit words.
void PNGRow(const uint8_t* from, int width, bool alpha, uint8_t* to) {
  const uint32_t* pixels = reinterpret_cast<const uint32_t*>(from);
  if (!alpha) {
    for (int x = 0; x < width; ++x, to += 3) {
      const uint32_t p = pixels[x];
      to[0] = uint8_t(p >> 16);
      to[1] = uint8_t(p >> 8);
      to[2] = uint8_t(p);
    }
    return;
  }
  for (int x = 0; x < width; ++x) {
    const uint32_t p = pixels[x];
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    const uint32_t a = p >> 24;
    if (a == 0) {
      r = g = b = 0;
    } else if (a != 255) {
      r = (r * 255 + a / 2) / a;
      g = (g * 255 + a / 2) / a;
      b = (b * 255 + a / 2) / a;
    }
    *to++ = uint8_t(r);
    *to++ = uint8_t(g);
    *to++ = uint8_t(b);
    *to++ = uint8_t(a);
  }
}

// Whether some pixel of an ARGB32 surface is not opaque.
bool HasTranslucentPixel(const uint8_t* data, int width, int height, int stride) {
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    uint32_t all = 0xFF000000;
    for (int x = 0; x < width; ++x) all &= row[x];
    if ((all >> 24) != 0xFF) return true;
  }
  return false;
}

// Everything libpng may leave by longjmp runs in this frame, which holds nothing with a
// destructor.
bool WritePNGRows(png_structp png, png_infop info, cairo_surface_t* surface, bool alpha, const PNGOptions& options,
                  uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, options.rowFilter == PNGRowFilter::None ? PNG_FILTER_NONE : PNG_FILTER_UP);
  png_set_compression_level(png, std::clamp(options.compressionLevel, -1, 9));
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  // Fewer, larger data chunks; the output grows in few steps.
  png_set_compression_buffer_size(png, 1 << 16);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    PNGRow(data + size_t(y) * size_t(stride), width, alpha, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

bool EncodePNG(cairo_surface_t* surface, const PNGOptions& options, std::string* out) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  if (!data || width <= 0 || height <= 0) return false;
  const bool alpha = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32 &&
                     HasTranslucentPixel(data, width, height, cairo_image_surface_get_stride(surface));
  std::vector<uint8_t> row(size_t(width) * (alpha ? 4 : 3));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  png_set_write_fn(png, out, AppendPNG, FlushPNG);
  out->reserve(row.size() * size_t(height) / 4);
  const bool ok = WritePNGRows(png, info, surface, alpha, options, row.data());
  png_destroy_write_struct(&png, &info);
  if (!ok) Log::write("image: a %dx%d picture could not be encoded as PNG", width, height);
  return ok;
}

}  // namespace

std::string ImagePNGRepresentation(const Image* image, const PNGOptions& options) {
  cairo_surface_t* surface = image ? CGImageGetCairoSurface(image->CGImage()) : nullptr;
  if (!surface) return "";
  cairo_surface_flush(surface);
  std::string out;
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) {
    if (!EncodePNG(surface, options, &out)) return "";
    return out;
  }
  // Masks keep Cairo's own writing of their one channel.
  if (cairo_surface_write_to_png_stream(surface, Append, &out) != CAIRO_STATUS_SUCCESS) return "";
  return out;
}

std::function<std::string()> ImagePNGRepresentationLater(std::shared_ptr<const Image> image,
                                                         const PNGOptions& options) {
  cairo_surface_t* surface = image ? CGImageGetCairoSurface(image->CGImage()) : nullptr;
  if (!surface) return [] { return std::string(); };
  cairo_surface_flush(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
    // A mask goes through Cairo's own writer, which is no reader alone: encoded now.
    std::string bytes = ImagePNGRepresentation(image.get(), options);
    return [bytes = std::move(bytes)] { return bytes; };
  }
  return [image = std::move(image), surface, options] {
    std::string out;
    if (!EncodePNG(surface, options, &out)) return std::string();
    return out;
  };
}

}  // namespace sdk
