// Draws the form-control picture "elements.png" of the bundle: for each strip of
// vesk/view/vark_element_atlas_format.h one control, a square check box for the first
// kind and a round radio button for the second, unchecked and checked. Shapes are drawn
// with one pixel of anti-aliasing from their distance to the outline, so that they stay
// clean when the painter stretches them to a control's size.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/image/nvx_bitmap_description.h"
#include "runtime/graphics/platform/nvx_png_encoder.h"
#include "tools/cli/cli.h"
#include "vesk/view/vark_element_atlas_format.h"

namespace {

const cli::Program kProgram("element-atlas-gen",
                            "usage: element-atlas-gen OUTPUT.png\n"
                            "Draws the form-control picture of the bundle (check boxes and radio buttons,\n"
                            "unchecked and checked) into OUTPUT.png.\n");

constexpr uint32_t kFrame = 0xFF6E6E73;  // outline
constexpr uint32_t kFill = 0xFFFFFFFF;   // inside
constexpr uint32_t kMark = 0xFF1F6FE0;   // check and dot

struct Canvas {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(VARK_ATLAS_WIDTH) * VARK_ATLAS_HEIGHT, 0);

  // Lays the colour over the pixel with the coverage (0..1), source over.
  void blend(int x, int y, uint32_t colour, double coverage) {
    if (x < 0 || y < 0 || x >= VARK_ATLAS_WIDTH || y >= VARK_ATLAS_HEIGHT || coverage <= 0) return;
    uint32_t& d = pixels[size_t(y) * VARK_ATLAS_WIDTH + x];
    double sa = ((colour >> 24) / 255.0) * std::min(coverage, 1.0);
    double da = (d >> 24) / 255.0;
    double oa = sa + da * (1 - sa);
    auto channel = [&](int shift) {
      double s = ((colour >> shift) & 0xFF) / 255.0, t = ((d >> shift) & 0xFF) / 255.0;
      double v = oa > 0 ? (s * sa + t * da * (1 - sa)) / oa : 0;
      return uint32_t(std::lround(v * 255)) << shift;
    };
    d = uint32_t(std::lround(oa * 255)) << 24 | channel(16) | channel(8) | channel(0);
  }

  // Coverage of a pixel by a shape whose signed distance (negative inside) is `distance`.
  static double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

  // A rounded square inset by `inset` from the strip's cell, filled or as a 1-pixel ring.
  void box(int top, double inset, double radius, uint32_t colour) {
    double half = VARK_ATLAS_STRIP_HEIGHT / 2.0 - inset;
    for (int y = 0; y < VARK_ATLAS_STRIP_HEIGHT; y++) {
      for (int x = 0; x < VARK_ATLAS_WIDTH; x++) {
        double px = std::fabs(x + 0.5 - VARK_ATLAS_WIDTH / 2.0) - (half - radius);
        double py = std::fabs(y + 0.5 - VARK_ATLAS_STRIP_HEIGHT / 2.0) - (half - radius);
        double outside = std::hypot(std::max(px, 0.0), std::max(py, 0.0)) + std::min(std::max(px, py), 0.0) - radius;
        blend(x, top + y, colour, coverage(outside));
      }
    }
  }

  void disc(int top, double radius, uint32_t colour) {
    for (int y = 0; y < VARK_ATLAS_STRIP_HEIGHT; y++) {
      for (int x = 0; x < VARK_ATLAS_WIDTH; x++) {
        double d = std::hypot(x + 0.5 - VARK_ATLAS_WIDTH / 2.0, y + 0.5 - VARK_ATLAS_STRIP_HEIGHT / 2.0) - radius;
        blend(x, top + y, colour, coverage(d));
      }
    }
  }

  // A stroke of the given width from (x0, y0) to (x1, y1), in strip coordinates.
  void line(int top, double x0, double y0, double x1, double y1, double width, uint32_t colour) {
    double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    for (int y = 0; y < VARK_ATLAS_STRIP_HEIGHT; y++) {
      for (int x = 0; x < VARK_ATLAS_WIDTH; x++) {
        double px = x + 0.5 - x0, py = y + 0.5 - y0;
        double t = std::clamp((px * dx + py * dy) / length2, 0.0, 1.0);
        double d = std::hypot(px - t * dx, py - t * dy) - width / 2;
        blend(x, top + y, colour, coverage(d));
      }
    }
  }
};

void CheckBox(Canvas& c, int top, bool checked) {
  c.box(top, 0.5, 1.5, kFrame);
  c.box(top, 1.5, 0.5, kFill);
  if (!checked) return;
  c.line(top, 2.6, 5.2, 4.3, 7.0, 1.6, kMark);
  c.line(top, 4.3, 7.0, 7.6, 2.8, 1.6, kMark);
}

void RadioButton(Canvas& c, int top, bool checked) {
  c.disc(top, 4.5, kFrame);
  c.disc(top, 3.5, kFill);
  if (checked) c.disc(top, 2.0, kMark);
}

}  // namespace

int main(int argc, char** argv) {
  if (kProgram.helpAsked(argc, argv)) return cli::kExitSuccess;
  std::vector<std::string> files;
  std::string error = cli::ReadOperands(argc, argv, {"OUTPUT.png"}, &files);
  if (!error.empty()) return kProgram.usageError(error);
  const std::string& output = files[0];
  Canvas canvas;
  for (int kind = 0; kind < 2; kind++) {
    for (bool checked : {false, true}) {
      int top = VarkAtlas_stripTop(VarkAtlas_strip(kind, checked));
      if (kind == 0) {
        CheckBox(canvas, top, checked);
      } else {
        RadioButton(canvas, top, checked);
      }
    }
  }
  NvxBitmapDescription bitmap{};
  bitmap.pixels = reinterpret_cast<uint8_t*>(canvas.pixels.data());
  bitmap.type = NVX_PIXEL_TYPE_ARGB;
  bitmap.alphaKind = 2;
  bitmap.bitsPerPixel = 32;
  bitmap.stride = VARK_ATLAS_WIDTH * 4;
  bitmap.width = VARK_ATLAS_WIDTH;
  bitmap.height = VARK_ATLAS_HEIGHT;
  NvxPngEncoder* encoder = nullptr;
  if (NvxPngEncoder_create(&encoder) != NVX_OK) return kProgram.fail("the picture encoder could not be made");
  int status = encoder->encode(encoder, &bitmap);
  int32_t length = 0;
  uint8_t* data = status == NVX_OK ? encoder->take(encoder, &length) : nullptr;
  encoder->destroy(encoder);
  if (!data)
    return kProgram.fail(output + ": the picture could not be encoded (status " + std::to_string(status) + ")");
  FILE* f = std::fopen(output.c_str(), "wb");
  bool written = f && std::fwrite(data, 1, size_t(length), f) == size_t(length);
  int why = errno;
  if (f && std::fclose(f) != 0 && written) written = false, why = errno;
  NvxMemory_free(data);
  if (!written) return kProgram.fail(output + ": cannot be written (" + std::strerror(why) + ")");
  return cli::kExitSuccess;
}
