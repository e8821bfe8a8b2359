// Pictures handed to the interface's images (PNG and JPEG bytes from files and the
// network): no crash, and a picture that decodes has a size within the limits and
// encodes back to PNG bytes that decode to the same size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/graphics/cg_image.h"
#include "sdk/uikit/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::shared_ptr<sdk::Image> image =
      sdk::Image::imageWithData(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!image) return 0;
  size_t width = sdk::CGImageGetWidth(image->CGImage()), height = sdk::CGImageGetHeight(image->CGImage());
  if (width < 1 || height < 1 || width > 32767 || height > 32767) std::abort();
  std::string png = sdk::ImagePNGRepresentation(image.get());
  std::shared_ptr<sdk::Image> back = sdk::Image::imageWithData(png);
  if (!back || sdk::CGImageGetWidth(back->CGImage()) != width || sdk::CGImageGetHeight(back->CGImage()) != height)
    std::abort();
  return 0;
}
