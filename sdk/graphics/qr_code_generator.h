// The QR code generator filter: the QR code (ISO/IEC 18004) of a message's bytes as an
// image of one pixel per module, black on white, inside a white quiet zone four modules
// wide on every side, as a scanner needs it. The message goes into byte mode as it is:
// text is encoded as its UTF-8 bytes, with the smallest version that holds them at the
// chosen error-correction level (M, recovering about 15% of the modules, unless set).
//
// Over libqrencode. Any thread; one generator is not shared between threads.
#pragma once

#include <string>

#include "sdk/graphics/cg_image.h"

namespace sdk {

class QRCodeGenerator {
 public:
  enum class CorrectionLevel { L, M, Q, H };
  static constexpr int kQuietZoneModules = 4;

  void setMessage(std::string bytes) { message_ = std::move(bytes); }
  const std::string& message() const { return message_; }
  void setCorrectionLevel(CorrectionLevel level) { level_ = level; }
  CorrectionLevel correctionLevel() const { return level_; }

  // The code as a new opaque image whose reference passes to the caller; null for an
  // empty message, one too long for the largest version (2953 bytes at level L, 2331 at
  // M), or when memory runs out.
  CGImageRef createOutputImage() const;

 private:
  std::string message_;
  CorrectionLevel level_ = CorrectionLevel::M;
};

}  // namespace sdk
