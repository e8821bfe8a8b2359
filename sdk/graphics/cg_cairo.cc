#include "sdk/graphics/cg_cairo.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <new>

#include "sdk/graphics/cg_internal.h"

namespace sdk {

double CairoUserSpaceScale(cairo_t* cairo) {
  cairo_matrix_t m;
  cairo_get_matrix(cairo, &m);
  return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
}

cairo_surface_t* CGImageGetCairoSurface(CGImageRef image) { return image ? image->surface : nullptr; }

CGImageRef CGImageCreateWithCairoSurface(cairo_surface_t* surface) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
    return nullptr;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  cairo_format_t format = cairo_image_surface_get_format(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  if (!data || width < 1 || height < 1 || size_t(width) > kCGMaxDimension || size_t(height) > kCGMaxDimension)
    return nullptr;
  CGBitmapInfo info;
  size_t bitsPerPixel = 32;
  switch (format) {
    case CAIRO_FORMAT_ARGB32: info = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little; break;
    case CAIRO_FORMAT_RGB24: info = kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little; break;
    case CAIRO_FORMAT_A8:
      info = kCGImageAlphaOnly;
      bitsPerPixel = 8;
      break;
    default: return nullptr;
  }
  cairo_surface_t* copy = cairo_image_surface_create(format, width, height);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  int sourceStride = cairo_image_surface_get_stride(surface);
  int stride = cairo_image_surface_get_stride(copy);
  unsigned char* out = cairo_image_surface_get_data(copy);
  size_t rowBytes = size_t(width) * bitsPerPixel / 8;
  for (int y = 0; y < height; y++) std::memcpy(out + size_t(y) * stride, data + size_t(y) * sourceStride, rowBytes);
  cairo_surface_mark_dirty(copy);
  auto* image = new (std::nothrow) CGImage;
  if (!image) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  image->surface = copy;
  image->width = size_t(width);
  image->height = size_t(height);
  image->bitsPerComponent = 8;
  image->bitsPerPixel = bitsPerPixel;
  image->bytesPerRow = size_t(stride);
  image->bitmapInfo = info;
  return image;
}

}  // namespace sdk
