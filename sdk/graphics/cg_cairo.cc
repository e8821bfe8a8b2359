/*
 * Turns Cairo image surfaces into images and gives an image's surface back. A borrowed surface is
 * checked and its pixels copied into a new one, which then goes to CGImageAdoptCairoSurface; a
 * surface handed over for good goes there directly. That function checks nothing about the
 * surface, so its callers must have done so.
 */
#include "sdk/graphics/cg_cairo.h"

#include <cmath>
#include <cstring>
#include <new>

#include "sdk/graphics/cairo_on_demand.h"
#include "sdk/graphics/cg_internal.h"

namespace sdk {

double CairoUserSpaceScale(cairo_t* cairo) {
  cairo_matrix_t m;
  cairo_get_matrix(cairo, &m);
  // A flip makes the determinant negative, hence the fabs. A scale of 2 by 8 gives sqrt(16) = 4.
  return std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
}

cairo_surface_t* CGImageGetCairoSurface(CGImageRef image) { return image ? image->surface : nullptr; }

CGImageRef CGImageCreateWithCairoSurface(cairo_surface_t* surface) {
  if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
    return nullptr;
  // Drawing that Cairo still holds back must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int width = cairo_image_surface_get_width(surface);
  int height = cairo_image_surface_get_height(surface);
  if (!data || width < 1 || height < 1 || size_t(width) > kCGMaxDimension || size_t(height) > kCGMaxDimension)
    return nullptr;
  cairo_format_t format = cairo_image_surface_get_format(surface);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_A8) return nullptr;
  cairo_surface_t* copy = cairo_image_surface_create(format, width, height);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  int sourceStride = cairo_image_surface_get_stride(surface);
  int stride = cairo_image_surface_get_stride(copy);
  unsigned char* out = cairo_image_surface_get_data(copy);
  size_t rowBytes = size_t(width) * (format == CAIRO_FORMAT_A8 ? 1 : 4);
  // Rows are copied one at a time because the two strides may differ; padding after rowBytes is
  // left out.
  for (int y = 0; y < height; y++) std::memcpy(out + size_t(y) * stride, data + size_t(y) * sourceStride, rowBytes);
  // Cairo must be told that its pixels were written without it.
  cairo_surface_mark_dirty(copy);
  return CGImageAdoptCairoSurface(copy);
}

CGImageRef CGImageAdoptCairoSurface(cairo_surface_t* surface) {
  auto* image = new (std::nothrow) CGImage;
  if (!image) {
    // The caller has already given up its reference, so failure must drop it here.
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_format_t format = cairo_image_surface_get_format(surface);
  image->surface = surface;
  image->width = size_t(cairo_image_surface_get_width(surface));
  image->height = size_t(cairo_image_surface_get_height(surface));
  image->bitsPerComponent = 8;
  image->bitsPerPixel = format == CAIRO_FORMAT_A8 ? 8 : 32;
  image->bytesPerRow = size_t(cairo_image_surface_get_stride(surface));
  image->bitmapInfo = format == CAIRO_FORMAT_ARGB32  ? kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little
                      : format == CAIRO_FORMAT_RGB24 ? kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little
                                                     : CGBitmapInfo(kCGImageAlphaOnly);
  return image;
}

}  // namespace sdk
