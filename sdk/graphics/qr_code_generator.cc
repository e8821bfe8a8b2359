/*
 * Encodes the message with libqrencode, then paints the resulting module matrix, one byte per
 * module, into a white 32-bit pixel buffer that becomes the returned image. An empty message or a
 * failed encoding ends the work early with null.
 */
#include "sdk/graphics/qr_code_generator.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sdk/graphics/qrencode_on_demand.h"

namespace sdk {

namespace {

QRecLevel LibraryLevel(QRCodeGenerator::CorrectionLevel level) {
  switch (level) {
    case QRCodeGenerator::CorrectionLevel::L: return QR_ECLEVEL_L;
    case QRCodeGenerator::CorrectionLevel::M: return QR_ECLEVEL_M;
    case QRCodeGenerator::CorrectionLevel::Q: return QR_ECLEVEL_Q;
    case QRCodeGenerator::CorrectionLevel::H: return QR_ECLEVEL_H;
  }
  // Reached only by a value outside the four enumerators, which is treated as M.
  return QR_ECLEVEL_M;
}

}  // namespace

CGImageRef QRCodeGenerator::createOutputImage() const {
  if (message_.empty()) return nullptr;
  // Version 0: the smallest that holds the message.
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeData(int(message_.size()), reinterpret_cast<const unsigned char*>(message_.data()), 0,
                        LibraryLevel(level_)),
      QRcode_free);
  if (!code) return nullptr;
  const size_t modules = size_t(code->width);
  const size_t side = modules + 2 * kQuietZoneModules;
  // Starting all white leaves the quiet zone done, so only dark modules are written. A version 1
  // code has 21 modules, so side is 29 and module (0,0) lands at index 4 * 29 + 4 = 120.
  std::vector<uint32_t> pixels(side * side, 0xFFFFFFFFu);
  for (size_t y = 0; y < modules; y++) {
    for (size_t x = 0; x < modules; x++) {
      // Bit 0 of each module's byte is its colour: 1 dark.
      if (code->data[y * modules + x] & 1) pixels[(y + kQuietZoneModules) * side + x + kQuietZoneModules] = 0xFF000000u;
    }
  }
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels.data(), pixels.size() * 4, nullptr);
  if (!provider) return nullptr;
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  // Rows are packed, side * 4 bytes each; the top byte of each pixel is ignored as alpha.
  CGImageRef image =
      CGImageCreate(side, side, 8, 32, side * 4, rgb, kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst, provider,
                    nullptr, false, kCGRenderingIntentDefault);
  CGColorSpaceRelease(rgb);
  CGDataProviderRelease(provider);
  return image;
}

}  // namespace sdk
