/*
 * Turns a complete WebP body into PNG or JPEG, in memory. The header is probed first, so the pixel
 * limit and the choice of encoder are settled before anything is decoded. The decoder then fills
 * one buffer in the encoder's colour layout, and the encoder takes its rows from there.
 */
#include "news/fetch/news_webp_transcode.h"

#include <webp/decode.h>

#include <memory>

#include "net/kesto/kesto_image_encoder.h"
#include "net/kesto/kesto_webp.h"

namespace news_fetch {
namespace {

// The incremental decoder and its output buffer, freed together.
class Decoder {
 public:
  explicit Decoder(int colorSpace) {
    // Initialising clears the whole struct, so the colour layout has to be set after it.
    WebPInitDecBuffer(&buffer_);
    buffer_.colorspace = WEBP_CSP_MODE(colorSpace);
    decoder_ = WebPINewDecoder(&buffer_);
  }
  ~Decoder() {
    if (decoder_) WebPIDelete(decoder_);
    WebPFreeDecBuffer(&buffer_);
  }
  // A copy would delete the same decoder and free the same buffer twice.
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  WebPIDecoder* get() const { return decoder_; }

 private:
  WebPDecBuffer buffer_;
  WebPIDecoder* decoder_ = nullptr;
};

}  // namespace

NewsWebPTranscode transcodeNewsWebP(std::string& body) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(body.data());
  WebPBitstreamFeatures features;
  if (body.empty() || zarvo::probeWebPHeader(bytes, body.size(), &features) != VP8_STATUS_OK)
    return NewsWebPTranscode::kNotWebP;
  if (features.width <= 0 || features.height <= 0) return NewsWebPTranscode::kNotWebP;
  // 4000 x 4000 is exactly the limit and passes; 5000 x 4000 makes 20000000 and is refused.
  if (uint64_t(features.width) * uint64_t(features.height) > kNewsWebPMaxPixels) return NewsWebPTranscode::kTooLarge;

  std::string encoded;
  zarvo::KestoImageOutput output = [&encoded](const uint8_t* piece, size_t count) {
    encoded.append(reinterpret_cast<const char*>(piece), count);
  };
  std::unique_ptr<zarvo::KestoImageEncoder> encoder;
  if (features.has_alpha)
    encoder = zarvo::PNGEncoder::pngEncoderWithWidth(uint32_t(features.width), uint32_t(features.height), output);
  else
    encoder = zarvo::JPEGEncoder::jpegEncoderWithWidth(uint32_t(features.width), uint32_t(features.height), output);
  if (!encoder) return NewsWebPTranscode::kFailed;

  Decoder decoder(encoder->colorSpace());
  if (!decoder.get()) return NewsWebPTranscode::kFailed;
  VP8StatusCode status = WebPIAppend(decoder.get(), bytes, body.size());
  // Suspended means the decoder waits for more bytes, and the whole body has been given already:
  // it is cut short.
  if (status == VP8_STATUS_SUSPENDED) return NewsWebPTranscode::kIncomplete;
  if (status != VP8_STATUS_OK) return NewsWebPTranscode::kFailed;

  int lastY = 0, width = 0, height = 0, stride = 0;
  const uint8_t* rows = WebPIDecGetRGB(decoder.get(), &lastY, &width, &height, &stride);
  // The probe read the header the decoder trusts; a picture of another size than the one
  // the encoder was made for would overrun its rows.
  if (!rows || width != features.width || height != features.height || lastY < height)
    return NewsWebPTranscode::kFailed;

  if (!encoder->start()) return NewsWebPTranscode::kFailed;
  int written = 0;
  // The encoder may take fewer rows than it is offered, so each round goes on from the first row
  // not taken. A round that takes none ends the loop as a failure.
  while (written < height) {
    int taken = encoder->writeRGB(rows + size_t(stride) * size_t(written), height - written, true, stride);
    if (taken <= 0) return NewsWebPTranscode::kFailed;
    written += taken;
  }
  if (!encoder->finish()) return NewsWebPTranscode::kFailed;
  // The only change to the body, made last, so that each failure above leaves it as it came.
  body.swap(encoded);
  return features.has_alpha ? NewsWebPTranscode::kPNG : NewsWebPTranscode::kJPEG;
}

}  // namespace news_fetch
