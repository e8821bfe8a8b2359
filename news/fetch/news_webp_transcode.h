// The news cache keeps only pictures the platform can show: a WebP download is decoded
// whole and stored again as PNG when it has alpha, as JPEG when it is opaque. A body that
// is no WebP image, that does not decode completely, or whose picture is larger than the
// pixel limit is stored as it came, so that a damaged or hostile download costs at most
// one probe and never a decode buffer of unbounded size.
#pragma once

#include <cstdint>
#include <string>

namespace news_fetch {

// Pictures above this many pixels are never decoded (an RGBA buffer of 64 MB).
inline constexpr uint64_t kNewsWebPMaxPixels = 16000000;

enum class NewsWebPTranscode {
  kNotWebP,     // left unchanged: empty, not a RIFF WebP file, or an unreadable header
  kTooLarge,    // left unchanged: above kNewsWebPMaxPixels
  kIncomplete,  // left unchanged: the decoder did not reach the picture's end
  kFailed,      // left unchanged: the decoder or the encoder refused
  kPNG,         // replaced by a PNG
  kJPEG,        // replaced by a JPEG
};

// Re-encodes `body` in place when it is a complete WebP picture; see NewsWebPTranscode.
NewsWebPTranscode transcodeNewsWebP(std::string& body);

}  // namespace news_fetch
