/*
 * Re-encodes a WebP reply while it is loading, so the client receives a PNG or JPEG body. Arriving
 * bytes are held until the image header can be probed; then an incremental decoder feeds finished
 * rows to an encoder, whose output goes to the protocol as body data. status_ steers each
 * delivery: waiting for the header, decoding, complete or failed. setWebP must come before the
 * data and finishWebPData after it. A reply in kWebPOctetStream mode that turns out not to be WebP
 * is handed on with its original response and bytes.
 */
#include "net/kesto/kesto_webp.h"

#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "net/loading/url_response_zarvo.h"
#include "net/protocols/header_numbers.h"
#include "runtime/graphics/pixels/nvx_image.h"
#include "sdk/foundation/log.h"

namespace zarvo {

int probeWebPHeader(const uint8_t* bytes, size_t count, WebPBitstreamFeatures* features) {
  // The RIFF tag, a four-byte size and the WEBP tag fill 12 bytes, so both comparisons stay within
  // the input. WebPGetFeatures can still ask for more data after that.
  if (count < 12) return VP8_STATUS_NOT_ENOUGH_DATA;
  if (memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WEBP", 4) != 0) return VP8_STATUS_BITSTREAM_ERROR;
  return WebPGetFeatures(bytes, count, features);
}

KestoWebPReencoder::Owner::~Owner() = default;

KestoWebPReencoder::KestoWebPReencoder(CommonURLProtocol& protocol, Owner& owner) : protocol_(protocol), owner_(owner) {
  // freeMemoryWebP passes decbuf_ to WebPFreeDecBuffer even if no decoding ever began, so it has
  // to be initialised from the start.
  WebPInitDecBuffer(&decbuf_);
}

KestoWebPReencoder::~KestoWebPReencoder() { freeMemoryWebP(); }

void KestoWebPReencoder::setWebP(int webp, std::shared_ptr<const sdk::URLResponse> unchangedResponse) {
  freeMemoryWebP();
  webp_ = webp;
  if (webp == kWebPOctetStream) webpResponse_ = std::move(unchangedResponse);
  // VP8_STATUS_NOT_ENOUGH_DATA is the state in which receivedWebPData probes for a header.
  if (webp != kWebPNone) status_ = VP8_STATUS_NOT_ENOUGH_DATA;
}

void KestoWebPReencoder::receivedWebPData(const uint8_t* bytes, size_t length, _stream* stream) {
  if (status_ == VP8_STATUS_OK) return;  // the picture is complete: the rest is dropped
  if (status_ == VP8_STATUS_SUSPENDED) {
    if (!idec_) return;  // the load has ended
    status_ = WebPIAppend(idec_, bytes, length);
    writeRows();
    return;
  }
  if (status_ != VP8_STATUS_NOT_ENOUGH_DATA) {
    failedToLoadWebP(status_, stream);
    return;
  }

  // Waiting for the image header: bytes are held back until it can be probed.
  if (length > std::numeric_limits<uint32_t>::max()) {
    failedToLoadWebP(VP8_STATUS_OUT_OF_MEMORY, stream);
    return;
  }
  WebPBitstreamFeatures features;
  int probe;
  // Chunks of 5 and then 20 bytes show both paths: the first is too short and is stored, the
  // second is appended and all 25 bytes are probed together. A header complete in the first chunk
  // is probed in place, without a copy.
  bool held = webpbuffer_.unread() > 0;
  if (!held) {
    probe = probeWebPHeader(bytes, length, &features);
    if (probe == VP8_STATUS_NOT_ENOUGH_DATA) {
      if (!webpbuffer_.writeBytes(bytes, uint32_t(length))) failedToLoadWebP(VP8_STATUS_OUT_OF_MEMORY, stream);
      return;
    }
  } else {
    if (!webpbuffer_.writeBytes(bytes, uint32_t(length))) {
      failedToLoadWebP(VP8_STATUS_OUT_OF_MEMORY, stream);
      return;
    }
    probe = probeWebPHeader(webpbuffer_.data(), webpbuffer_.unread(), &features);
  }
  if (probe == VP8_STATUS_NOT_ENOUGH_DATA) return;
  if (probe != VP8_STATUS_OK) {
    if (webp_ != kWebPOctetStream) {
      failedToLoadWebP(probe, stream);
      return;
    }
    // Bytes probed in place exist only in the caller's memory, and giveUpWebP delivers from
    // webpbuffer_, so they are copied there first.
    if (!held && !webpbuffer_.writeBytes(bytes, uint32_t(length))) {
      failedToLoadWebP(VP8_STATUS_OUT_OF_MEMORY, stream);
      return;
    }
    giveUpWebP();
    return;
  }
  startDecoding(features, bytes, length, stream);
}

void KestoWebPReencoder::startDecoding(const WebPBitstreamFeatures& features, const uint8_t* bytes, size_t length,
                                       _stream* stream) {
  webp_ = kWebPImage;
  webpResponse_.reset();
  // The same cap as the runtime's own decoders, before any pixel memory is asked for.
  if (int64_t(features.width) * features.height * 4 > NVX_IMAGE_MAX_BYTES) {
    status_ = VP8_STATUS_OUT_OF_MEMORY;
    failedToLoadWebP(status_, stream);
    return;
  }

  WebPInitDecBuffer(&decbuf_);
  lasty_ = 0;
  decbuf_.width = features.width;
  decbuf_.height = features.height;
  KestoImageOutput output = [this](const uint8_t* piece, size_t count) {
    protocol_.receivedData(std::string(reinterpret_cast<const char*>(piece), count));
  };
  uint32_t width = uint32_t(features.width), height = uint32_t(features.height);
  // JPEG cannot carry transparency, so images with alpha become PNG.
  if (features.has_alpha)
    encoder_ = PNGEncoder::pngEncoderWithWidth(width, height, std::move(output));
  else
    encoder_ = JPEGEncoder::jpegEncoderWithWidth(width, height, std::move(output));
  if (!encoder_) {
    failedToEncode();
    return;
  }
  // The encoder dictates the pixel layout, so it is created before the decoder. The decoder keeps
  // a pointer to decbuf_, which must stay in place while idec_ exists.
  decbuf_.colorspace = WEBP_CSP_MODE(encoder_->colorSpace());
  idec_ = WebPINewDecoder(&decbuf_);
  if (!idec_) {
    status_ = VP8_STATUS_OUT_OF_MEMORY;
    failedToLoadWebP(status_, stream);
    return;
  }
  // Held bytes already include the current chunk; appending both would feed it to the decoder
  // twice.
  if (webpbuffer_.unread() > 0) {
    status_ = WebPIAppend(idec_, webpbuffer_.data(), webpbuffer_.unread());
    webpbuffer_.assign(nullptr, 0);
  } else {
    status_ = WebPIAppend(idec_, bytes, length);
  }

  // The response: the reply's own headers, with the new content type and without the
  // length, which the re-encoded body does not have.
  sdk::HTTPHeaderFields fields = owner_.generateHeaders(stream);
  std::optional<std::string> statusText = fields.valueForField("status");
  int64_t status = statusText ? headerIntegerValue(*statusText) : 200;
  fields.setValue(encoder_->mimeType(), "Content-Type");
  fields.setValue(kKestoMarkerHeader, kKestoMarkerHeader);
  fields.remove("Content-Length");
  auto response =
      std::make_shared<sdk::HTTPURLResponse>(protocol_.request().url(), status, "HTTP/1.1", std::move(fields));
  if (const auto& client = protocol_.client())
    client->URLProtocolDidReceiveResponse(protocol_.shared_from_this(), response,
                                          protocol_.storagePolicyForResponse(*response));
  // Starting only after the response has been delivered keeps encoded output from reaching the
  // client ahead of its headers.
  if (!encoder_->start()) {
    failedToEncode();
    return;
  }
  writeRows();
}

void KestoWebPReencoder::writeRows() {
  int b = lasty_;
  int decoded = 0, width = 0, height = 0, stride = 0;
  const uint8_t* rgb = WebPIDecGetRGB(idec_, &decoded, &width, &height, &stride);
  if (rgb) {
    lasty_ = decoded;
    // The decoded count is cumulative. With lasty_ at 10 and decoded at 26, 16 rows are offered
    // from row 10; if the encoder takes 12, lasty_ becomes 22 and the next call begins there.
    if (b < decoded) {
      int taken = encoder_->writeRGB(rgb + ptrdiff_t(b) * stride, decoded - b, decoded == height, stride);
      if (taken < 0) {
        failedToEncode();
        return;
      }
      lasty_ = b + taken;
    }
  }
  if (status_ == VP8_STATUS_OK && !encoder_->finish()) failedToEncode();
}

void KestoWebPReencoder::failedToEncode() {
  sdk::Log::write("image encoder error: %s for %s",
                  encoder_ && !encoder_->lastError().empty() ? encoder_->lastError().c_str() : "no memory",
                  protocol_.request().url().absoluteString().c_str());
  // Later bytes of the reply fail again instead of reaching the decoder.
  status_ = VP8_STATUS_USER_ABORT;
  owner_.abortRequestWithDefaultError();
}

// Returns true when the load was aborted here. Octet-stream mode at this point means decoding
// never began, since startDecoding switches to kWebPImage; a status other than OK in image mode
// includes a picture cut short.
bool KestoWebPReencoder::finishWebPData() {
  if (webp_ == kWebPOctetStream) {
    giveUpWebP();
    return false;
  }
  if (webp_ == kWebPImage && status_ != VP8_STATUS_OK) {
    owner_.abortRequestWithDefaultError();
    return true;
  }
  return false;
}

void KestoWebPReencoder::giveUpWebP() {
  webp_ = kWebPNone;
  // Response and bytes are moved into locals before the protocol is called, and the response goes
  // first so that the body follows it.
  std::shared_ptr<const sdk::URLResponse> response = std::move(webpResponse_);
  std::string held(reinterpret_cast<const char*>(webpbuffer_.data()), webpbuffer_.unread());
  protocol_.handleResponse(response, false);
  if (!held.empty()) protocol_.receivedData(std::move(held));
  freeMemoryWebP();
}

void KestoWebPReencoder::failedToLoadWebP(int status, _stream*) {
  sdk::Log::write("webp_error %d for %s", status, protocol_.request().url().absoluteString().c_str());
  owner_.abortRequestWithDefaultError();
}

void KestoWebPReencoder::freeMemoryWebP() {
  // The decoder is deleted before the buffer it writes to is released. Clearing idec_ allows
  // repeated calls and makes receivedWebPData ignore late data while status_ is still suspended.
  if (idec_) {
    WebPIDelete(idec_);
    idec_ = nullptr;
  }
  WebPFreeDecBuffer(&decbuf_);
  webpbuffer_.assign(nullptr, 0);
  encoder_.reset();
  webpResponse_.reset();
}

}  // namespace zarvo
