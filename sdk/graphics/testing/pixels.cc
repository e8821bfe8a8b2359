/*
 * Gives drawing tests a flipped bitmap context, reads single pixels back and dumps a bitmap to PNG
 * through cairo. Both readers work directly on the context's memory and branch on its alpha
 * setting, so a layout added to one needs handling in the other.
 */
#include "sdk/graphics/testing/pixels.h"

#include <cairo.h>

namespace sdk_test {

sdk::CGContextRef createViewContext(int width, int height) {
  if (width < 1 || height < 1) return nullptr;
  sdk::CGColorSpaceRef space = sdk::CGColorSpaceCreateDeviceRGB();
  sdk::CGContextRef context =
      sdk::CGBitmapContextCreate(nullptr, size_t(width), size_t(height), 8, 0, space,
                                 sdk::kCGImageAlphaPremultipliedFirst | sdk::kCGBitmapByteOrder32Little);
  sdk::CGColorSpaceRelease(space);
  if (!context) return nullptr;
  // Maps view point (x, y) to (x, height - y): with height 10, y = 0 goes to 10, the top edge. The
  // translation must come before the scale, or it would be flipped as well.
  sdk::CGContextTranslateCTM(context, 0, height);
  sdk::CGContextScaleCTM(context, 1, -1);
  return context;
}

uint32_t pixelAt(sdk::CGContextRef context, int x, int y) {
  auto* data = static_cast<const uint8_t*>(sdk::CGBitmapContextGetData(context));
  if (!data || x < 0 || y < 0 || size_t(x) >= sdk::CGBitmapContextGetWidth(context) ||
      size_t(y) >= sdk::CGBitmapContextGetHeight(context))
    return 0;
  // Rows may be padded, so the step is the context's own stride and not width * 4.
  const uint8_t* row = data + size_t(y) * sdk::CGBitmapContextGetBytesPerRow(context);
  sdk::CGBitmapInfo info = sdk::CGBitmapContextGetBitmapInfo(context);
  if ((info & sdk::kCGBitmapAlphaInfoMask) == sdk::kCGImageAlphaOnly) return uint32_t(row[x]) << 24 | 0xFFFFFF;
  uint32_t word = reinterpret_cast<const uint32_t*>(row)[x];
  // The skipped byte carries no meaning, so the pixel is reported as opaque.
  if ((info & sdk::kCGBitmapAlphaInfoMask) == sdk::kCGImageAlphaNoneSkipFirst) return word | 0xFF000000u;
  uint32_t a = word >> 24;
  if (a == 0) return 0;
  uint32_t result = a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    uint32_t c = (word >> shift) & 0xFF;
    // Undoes premultiplication, with a / 2 added to round to nearest: a = 128 and c = 64 give
    // (16320 + 64) / 128 = 128. A channel no greater than its alpha stays within 255.
    result |= ((c * 255 + a / 2) / a) << shift;
  }
  return result;
}

std::string writePNG(sdk::CGContextRef context, const std::string& path) {
  void* data = sdk::CGBitmapContextGetData(context);
  if (!data) return path + ": no bitmap context to write";
  sdk::CGBitmapInfo info = sdk::CGBitmapContextGetBitmapInfo(context) & sdk::kCGBitmapAlphaInfoMask;
  cairo_format_t format = info == sdk::kCGImageAlphaOnly            ? CAIRO_FORMAT_A8
                          : info == sdk::kCGImageAlphaNoneSkipFirst ? CAIRO_FORMAT_RGB24
                                                                    : CAIRO_FORMAT_ARGB32;
  // The surface borrows the context's pixels, so destroying it leaves the bitmap in place.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      static_cast<unsigned char*>(data), format, int(sdk::CGBitmapContextGetWidth(context)),
      int(sdk::CGBitmapContextGetHeight(context)), int(sdk::CGBitmapContextGetBytesPerRow(context)));
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) return path + ": " + cairo_status_to_string(status);
  return "";
}

}  // namespace sdk_test
