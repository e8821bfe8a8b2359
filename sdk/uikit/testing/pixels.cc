/*
 * Draws views and layers into images and compares them with stored PNG pictures. Both renderImage
 * forms draw through Render; compareWithGolden reads the two pictures through pixelAt, which
 * brings cairo's pixel formats to one straight-alpha ARGB word. Functions that return a string
 * give "" for success and a message otherwise.
 */
#include "sdk/uikit/testing/pixels.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "sdk/graphics/cg_cairo.h"
#include "sdk/uikit/graphics_context.h"
#include "sdk/uikit/renderer.h"

namespace sdk_test {
namespace {

std::shared_ptr<sdk::Image> Render(sdk::CGRect bounds, double scale, const std::function<void()>& draw) {
  // Written as "not greater than 0" so that a NaN size is refused along with zero and negative
  // ones.
  if (!(bounds.size.width > 0) || !(bounds.size.height > 0)) return nullptr;
  sdk::GraphicsBeginImageContextWithOptions(bounds.size, false, scale);
  sdk::CGContextRef context = sdk::GraphicsGetCurrentContext();
  if (!context) return nullptr;
  // Moves the bounds' origin to the image's corner: with an origin of (5, 10), content at (5, 10)
  // lands at (0, 0).
  sdk::CGContextTranslateCTM(context, -bounds.origin.x, -bounds.origin.y);
  draw();
  std::shared_ptr<sdk::Image> image = sdk::GraphicsGetImageFromCurrentImageContext();
  sdk::GraphicsEndImageContext();
  return image;
}

// Undoes cairo's premultiplied alpha, rounding to nearest. For 0x80400000 alpha is 128 and red 64,
// so red becomes (64 * 255 + 64) / 128 = 128 and the result is 0x80800000.
uint32_t Straight(uint32_t word, cairo_format_t format) {
  // Cairo leaves the top byte of this format undefined, so it is set to opaque.
  if (format == CAIRO_FORMAT_RGB24) return word | 0xFF000000u;
  uint32_t a = word >> 24;
  // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
  // division by zero.
  if (a == 0) return 0;
  uint32_t result = a << 24;
  for (int shift = 0; shift < 24; shift += 8) result |= (((word >> shift) & 0xFF) * 255 + a / 2) / a << shift;
  return result;
}

std::string GoldenPath(const std::string& name) { return std::string(ZARVO_GOLDEN_DIR) + "/" + name + ".png"; }

}  // namespace

std::shared_ptr<sdk::Image> renderImage(sdk::View* view, double scale) {
  if (!view) return nullptr;
  sdk::CGRect b = view->bounds();
  return Render(sdk::CGRect{{0, 0}, b.size}, scale, [&] {
    view->drawViewHierarchyInRect(sdk::CGRect{{0, 0}, b.size}, true);
  });
}

std::shared_ptr<sdk::Image> renderImage(sdk::CALayer* layer, double scale) {
  if (!layer) return nullptr;
  return Render(layer->bounds(), scale, [&] { sdk::Renderer::renderLayer(layer, sdk::GraphicsGetCurrentContext()); });
}

uint32_t pixelAt(const sdk::Image* image, int x, int y) {
  cairo_surface_t* surface = image ? sdk::CGImageGetCairoSurface(image->CGImage()) : nullptr;
  if (!surface || x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) ||
      y >= cairo_image_surface_get_height(surface))
    return 0;
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + size_t(y) * cairo_image_surface_get_stride(surface);
  cairo_format_t format = cairo_image_surface_get_format(surface);
  // A mask has no colour, so it reads as white with the mask's value as its alpha.
  if (format == CAIRO_FORMAT_A8) return uint32_t(row[x]) << 24 | 0xFFFFFF;
  return Straight(reinterpret_cast<const uint32_t*>(row)[x], format);
}

std::string writePNG(const sdk::Image* image, const std::string& path) {
  cairo_surface_t* surface = image ? sdk::CGImageGetCairoSurface(image->CGImage()) : nullptr;
  if (!surface) return path + ": no image to write";
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) return path + ": " + cairo_status_to_string(status);
  return "";
}

// Gives the largest difference over the four bytes, alpha included, not their sum: 0xFF102030
// against 0xFF122530 differs by 2, 5 and 0 in colour, so the result is 5.
int channelDifference(uint32_t p, uint32_t q) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8)
    worst = std::max(worst, std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)));
  return worst;
}

std::string compareWithGolden(const sdk::Image* image, const std::string& name, int tolerance) {
  if (!image) return name + ": no image to compare";
  std::string path = GoldenPath(name);
  const char* update = std::getenv("ZARVO_UPDATE_GOLDENS");
  // Only the exact value "1" switches to writing; the picture then replaces the golden and nothing
  // is compared.
  if (update && std::string(update) == "1") return writePNG(image, path);
  std::shared_ptr<sdk::Image> golden = sdk::Image::imageWithContentsOfFile(path);
  if (!golden) return path + ": no golden picture (run the test with ZARVO_UPDATE_GOLDENS=1 to write it)";
  sdk::CGImageRef a = image->CGImage(), b = golden->CGImage();
  // Sizes must agree first, since pixelAt would read points outside the smaller picture as 0.
  if (sdk::CGImageGetWidth(a) != sdk::CGImageGetWidth(b) || sdk::CGImageGetHeight(a) != sdk::CGImageGetHeight(b)) {
    std::ostringstream out;
    out << path << ": the golden is " << sdk::CGImageGetWidth(b) << "x" << sdk::CGImageGetHeight(b) << ", the picture "
        << sdk::CGImageGetWidth(a) << "x" << sdk::CGImageGetHeight(a);
    return out.str();
  }
  int width = int(sdk::CGImageGetWidth(a)), height = int(sdk::CGImageGetHeight(a));
  std::ostringstream first;
  int differing = 0;
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint32_t p = pixelAt(image, x, y), q = pixelAt(golden.get(), x, y);
      // The tolerance is inclusive: with a tolerance of 5, a difference of 5 passes and 6 counts.
      if (channelDifference(p, q) <= tolerance) continue;
      // Counts each differing pixel but describes only the first, going row by row from the top
      // left.
      if (differing++ == 0)
        first << std::hex << "first at (" << std::dec << x << ", " << y << "): 0x" << std::hex << p << " against 0x"
              << q;
    }
  }
  if (differing == 0) return "";
  std::ostringstream out;
  out << path << ": " << differing << " pixels differ by more than " << tolerance << "; " << first.str();
  return out.str();
}

}  // namespace sdk_test
