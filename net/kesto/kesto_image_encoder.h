// KestoImageEncoder: a streaming image encoder that takes decoded rows as they come and
// hands its output on in pieces of a small fixed buffer, so that a re-encoded picture
// reaches the web view while its source is still arriving and is never held whole.
// PNGEncoder writes RGBA at zlib level 0 (stored blocks: speed over size); JPEGEncoder
// writes RGB at quality 95.
//
// The libraries' own errors never end the process: each call that reaches a library
// returns a failure instead (and the encoder is of no further use), with the library's
// message in lastError().
//
// One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zarvo {

// Receives every piece of encoded output, in order.
using KestoImageOutput = std::function<void(const uint8_t* bytes, size_t count)>;

// Decoder output modes the encoders ask for (libwebp's numbering).
inline constexpr int kKestoColorSpaceRGB = 0;   // 3 bytes per pixel
inline constexpr int kKestoColorSpaceRGBA = 1;  // 4 bytes per pixel

// Size of the encoders' output buffers: the largest piece they emit through the buffer.
inline constexpr size_t kKestoEncoderBufferSize = 2048;

class KestoImageEncoder {
 public:
  KestoImageEncoder(std::string mimeType, int colorSpace, KestoImageOutput output);
  KestoImageEncoder(const KestoImageEncoder&) = delete;
  KestoImageEncoder& operator=(const KestoImageEncoder&) = delete;
  virtual ~KestoImageEncoder();

  // Content type of the encoded format.
  const std::string& mimeType() const { return mimeType_; }
  // The decoder output mode the encoder takes rows in.
  int colorSpace() const { return colorSpace_; }
  // The library's message of the failure that stopped the encoder; empty before one.
  const std::string& lastError() const { return lastError_; }

  // Passes a piece of output on.
  void output(const uint8_t* bytes, size_t size);

  // Writes what comes before the rows. False on a library failure.
  virtual bool start();
  // Takes `height` rows of `stride` bytes each from `rows` (in the encoder's colour
  // space); the number of rows taken, or -1 on a library failure. `last` is not needed by
  // the row writers: the image's height is known from the start.
  virtual int writeRGB(const uint8_t* rows, int height, bool last, int stride);
  // Ends the image and passes the rest of the output on. False on a library failure.
  virtual bool finish();

 protected:
  std::string lastError_;

 private:
  const std::string mimeType_;
  const int colorSpace_;
  const KestoImageOutput output_;
};

class PNGEncoder : public KestoImageEncoder {
 public:
  // A new encoder of a width x height RGBA image; null when the library cannot make one.
  static std::unique_ptr<PNGEncoder> pngEncoderWithWidth(uint32_t width, uint32_t height, KestoImageOutput output);
  ~PNGEncoder() override;

  bool start() override;
  int writeRGB(const uint8_t* rows, int height, bool last, int stride) override;
  bool finish() override;

  struct State;

 private:
  explicit PNGEncoder(KestoImageOutput output);
  bool initWithWidth(uint32_t width, uint32_t height);

  std::unique_ptr<State> state_;
};

class JPEGEncoder : public KestoImageEncoder {
 public:
  // A new encoder of a width x height RGB image; null when the library cannot make one.
  static std::unique_ptr<JPEGEncoder> jpegEncoderWithWidth(uint32_t width, uint32_t height, KestoImageOutput output);
  ~JPEGEncoder() override;

  bool start() override;
  int writeRGB(const uint8_t* rows, int height, bool last, int stride) override;
  bool finish() override;

  struct State;

 private:
  explicit JPEGEncoder(KestoImageOutput output);
  bool initWithWidth(uint32_t width, uint32_t height);

  std::unique_ptr<State> state_;
};

}  // namespace zarvo
