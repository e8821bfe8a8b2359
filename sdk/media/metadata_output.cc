#include "sdk/media/metadata_output.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/utf8.h"
#include "sdk/graphics/cg_context.h"
#include "sdk/media/zbar_on_demand.h"

// zbar's header puts its C interface in this namespace when read as C++.
using namespace zbar;

namespace sdk {

namespace {

// The types offered, each with zbar's symbology, in the order they are listed.
struct Symbology {
  const char* type;
  zbar_symbol_type_t zbar;
};
constexpr Symbology kSymbologies[] = {
    {kMetadataObjectTypeEAN13Code, ZBAR_EAN13},   {kMetadataObjectTypeEAN8Code, ZBAR_EAN8},
    {kMetadataObjectTypeUPCECode, ZBAR_UPCE},     {kMetadataObjectTypeCode128Code, ZBAR_CODE128},
    {kMetadataObjectTypeCode39Code, ZBAR_CODE39}, {kMetadataObjectTypeCode93Code, ZBAR_CODE93},
    {kMetadataObjectTypeQRCode, ZBAR_QRCODE},
};

const Symbology* SymbologyOfType(const std::string& type) {
  for (const Symbology& s : kSymbologies)
    if (type == s.type) return &s;
  return nullptr;
}

const Symbology* SymbologyOfZbar(zbar_symbol_type_t zbar) {
  for (const Symbology& s : kSymbologies)
    if (zbar == s.zbar) return &s;
  return nullptr;
}

// The frame's luma, one byte a pixel, as zbar reads it ("Y800"). Empty when the frame
// cannot be drawn.
std::vector<uint8_t> Grey(CGImageRef frame, size_t* width, size_t* height) {
  *width = CGImageGetWidth(frame);
  *height = CGImageGetHeight(frame);
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  // Unflipped: the image's row 0 lands on the bitmap's row 0.
  CGContextRef context = CGBitmapContextCreate(nullptr, *width, *height, 8, 0, rgb,
                                               kCGBitmapByteOrder32Little | kCGImageAlphaPremultipliedFirst);
  CGColorSpaceRelease(rgb);
  if (!context) return {};
  CGContextDrawImage(context, CGRectMake(0, 0, CGFloat(*width), CGFloat(*height)), frame);
  std::vector<uint8_t> grey(*width * *height);
  const auto* data = static_cast<const uint8_t*>(CGBitmapContextGetData(context));
  const size_t stride = CGBitmapContextGetBytesPerRow(context);
  for (size_t y = 0; y < *height; y++) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (size_t x = 0; x < *width; x++) {
      uint32_t p = row[x];
      // Integer Rec. 601 luma of premultiplied 0xAARRGGBB, over white paper (as a code
      // printed on it would be): transparent parts read white.
      uint32_t luma = (((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000;
      grey[y * *width + x] = uint8_t(std::min<uint32_t>(255, luma + 255 - (p >> 24)));
    }
  }
  CGContextRelease(context);
  return grey;
}

// ISO-8859-1 bytes as UTF-8.
std::string Latin1ToUTF8(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      text += char(c);
    } else {
      text += char(0xC0 | (c >> 6));
      text += char(0x80 | (c & 0x3F));
    }
  }
  return text;
}

}  // namespace

std::vector<std::string> CaptureMetadataOutput::availableMetadataObjectTypes() const {
  if (!session() || !session()->hasVideoInput()) return {};
  std::vector<std::string> types;
  for (const Symbology& s : kSymbologies) types.push_back(s.type);
  return types;
}

void CaptureMetadataOutput::setMetadataObjectTypes(std::vector<std::string> types) {
  std::vector<std::string> available = availableMetadataObjectTypes();
  for (const std::string& type : types) {
    if (std::find(available.begin(), available.end(), type) == available.end()) {
      Log::write("CaptureMetadataOutput: type \"%s\" is not offered; the types were left as they were", type.c_str());
      return;
    }
  }
  types_ = std::move(types);
}

void CaptureMetadataOutput::setMetadataObjectsDelegate(std::weak_ptr<CaptureMetadataOutputObjectsDelegate> delegate,
                                                       std::shared_ptr<DispatchQueue> queue) {
  delegate_ = std::move(delegate);
  queue_ = std::move(queue);
}

MetadataObjects CaptureMetadataOutput::detect(CGImageRef frame) const {
  if (!frame || types_.empty()) return {};
  size_t width = 0, height = 0;
  std::vector<uint8_t> grey = Grey(frame, &width, &height);
  if (grey.empty()) return {};

  std::unique_ptr<zbar_image_scanner_t, void (*)(zbar_image_scanner_t*)> scanner(zbar_image_scanner_create(),
                                                                                 zbar_image_scanner_destroy);
  if (!scanner) return {};
  // Only the chosen symbologies; QR codes' bytes as they are, to be read as UTF-8 here.
  zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  for (const std::string& type : types_) {
    if (const Symbology* s = SymbologyOfType(type))
      zbar_image_scanner_set_config(scanner.get(), s->zbar, ZBAR_CFG_ENABLE, 1);
  }
  zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);

  std::unique_ptr<zbar_image_t, void (*)(zbar_image_t*)> image(zbar_image_create(), zbar_image_destroy);
  if (!image) return {};
  zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image.get(), unsigned(width), unsigned(height));
  // The bytes stay ours (no cleanup function): zbar reads them during the scan only.
  zbar_image_set_data(image.get(), grey.data(), grey.size(), nullptr);
  if (zbar_scan_image(scanner.get(), image.get()) <= 0) return {};

  MetadataObjects objects;
  for (const zbar_symbol_t* symbol = zbar_image_first_symbol(image.get()); symbol; symbol = zbar_symbol_next(symbol)) {
    const Symbology* s = SymbologyOfZbar(zbar_symbol_get_type(symbol));
    if (!s) continue;
    std::string bytes(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
    if (s->zbar == ZBAR_QRCODE && !IsUtf8(bytes)) bytes = Latin1ToUTF8(bytes);
    objects.push_back(std::make_shared<MetadataMachineReadableCodeObject>(s->type, std::move(bytes)));
  }
  return objects;
}

void CaptureMetadataOutput::captureFrame(CGImageRef frame) {
  if (!queue_ || delegate_.expired()) return;
  MetadataObjects objects = detect(frame);
  if (objects.empty()) return;
  // The delegate is reached through a weak reference when the queue runs the call; the
  // output's address is handed on for identity only (it may be gone by then).
  queue_->async([delegate = delegate_, output = this, objects = std::move(objects)] {
    if (auto held = delegate.lock()) held->captureOutputDidOutputMetadataObjects(output, objects);
  });
}

}  // namespace sdk
