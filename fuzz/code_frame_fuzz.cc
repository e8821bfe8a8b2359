// Camera frames of any content through code detection: the frame's luma handed to zbar
// and the codes' bytes turned into text. Every reported code has a known type and UTF-8
// text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sdk/foundation/utf8.h"
#include "sdk/media/capture.h"
#include "sdk/media/metadata_output.h"

namespace {

struct Detector {
  Detector() {
    auto camera = std::make_shared<sdk::CaptureDevice>("fuzz", sdk::CaptureDevicePosition::Back);
    session->addInput(sdk::CaptureDeviceInput::deviceInputWithDevice(camera, nullptr));
    session->addOutput(output);
    output->setMetadataObjectTypes(output->availableMetadataObjectTypes());
  }
  std::shared_ptr<sdk::CaptureSession> session = std::make_shared<sdk::CaptureSession>();
  std::shared_ptr<sdk::CaptureMetadataOutput> output = std::make_shared<sdk::CaptureMetadataOutput>();
};

}  // namespace

// Input: the frame's width (1 to 256) and then its grey pixels, row by row.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Detector* detector = new Detector();
  if (size < 2) return 0;
  size_t width = size_t(data[0]) + 1;
  size_t height = (size - 1) / width;
  if (height == 0) return 0;
  std::vector<uint32_t> pixels(width * height);
  for (size_t i = 0; i < pixels.size(); i++) {
    uint32_t g = data[1 + i];
    pixels[i] = 0xFF000000u | g << 16 | g << 8 | g;
  }
  sdk::CGDataProviderRef provider =
      sdk::CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size() * 4, nullptr);
  sdk::CGColorSpaceRef rgb = sdk::CGColorSpaceCreateDeviceRGB();
  sdk::CGImageRef frame = sdk::CGImageCreate(width, height, 8, 32, width * 4, rgb,
                                             sdk::kCGBitmapByteOrder32Little | sdk::kCGImageAlphaNoneSkipFirst,
                                             provider, nullptr, false, sdk::kCGRenderingIntentDefault);
  sdk::CGColorSpaceRelease(rgb);
  sdk::CGDataProviderRelease(provider);
  for (const auto& object : detector->output->detect(frame)) {
    auto* code = dynamic_cast<sdk::MetadataMachineReadableCodeObject*>(object.get());
    if (!code || !sdk::IsUtf8(code->stringValue())) abort();
  }
  sdk::CGImageRelease(frame);
  return 0;
}
