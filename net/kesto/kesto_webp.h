// The WebP side of the proxy URL protocol. The client asks the proxy for WebP, its smallest
// form, but the web view never gets WebP: each WebP reply is decoded as its bytes arrive
// (libwebp's incremental decoder) and re-encoded row by row, as PNG when the image has an
// alpha channel and as JPEG otherwise, so that the picture grows in the web view while the
// reply streams in. A reply sent as "application/octet-stream" is tried as WebP too and,
// when its first bytes are no WebP image, delivered unchanged.
//
// The protocol owns one KestoWebPReencoder for its load and, once its reply dispatcher has
// started WebP handling (setWebP), hands it every piece of body data instead of the
// client. The re-encoder answers through the protocol's common response side (its client,
// its request, receivedData, handleResponse, the storage policy) and the two things only
// the proxy protocol knows: the reply's header table and its default failure.
//
// Thread rules: the proxy protocol's transfer thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <webp/decode.h>

#include "kesto/protocol/binary_buffer.h"
#include "net/kesto/kesto_image_encoder.h"
#include "net/protocols/common_url_protocol.h"
#include "sdk/foundation/http_header_fields.h"
#include "sdk/foundation/url_response.h"

// A stream of the proxy engine (kesto/protocol/kesto.h).
struct _stream;

namespace zarvo {

// The header probe of a WebP body's first bytes: VP8_STATUS_NOT_ENOUGH_DATA (7) while
// fewer than 12 bytes came or libwebp needs more of the header; VP8_STATUS_BITSTREAM_ERROR
// (3) when the bytes are not a RIFF "WEBP" file; otherwise the result of libwebp's feature
// probe, with the width, height and alpha flag in `features` when it is 0.
int probeWebPHeader(const uint8_t* bytes, size_t count, WebPBitstreamFeatures* features);

class KestoWebPReencoder {
 public:
  // What the re-encoder asks of the proxy protocol beyond its common response side.
  class Owner {
   public:
    virtual ~Owner();
    // The response header table of the reply on `stream` (cookies stored), with the
    // proxy's own "status" header among the fields.
    virtual sdk::HTTPHeaderFields generateHeaders(_stream* stream) = 0;
    // Ends the load with the default failure; the protocol frees its WebP state
    // (freeMemoryWebP) on the way.
    virtual void abortRequestWithDefaultError() = 0;
  };

  // What _webp holds.
  enum WebP : int {
    kWebPNone = 0,         // not re-encoding
    kWebPImage = 1,        // the reply is WebP and is re-encoded
    kWebPOctetStream = 2,  // an octet-stream reply not known to be WebP yet
  };

  KestoWebPReencoder(CommonURLProtocol& protocol, Owner& owner);
  KestoWebPReencoder(const KestoWebPReencoder&) = delete;
  KestoWebPReencoder& operator=(const KestoWebPReencoder&) = delete;
  ~KestoWebPReencoder();

  // The start of WebP handling for a 2xx reply: kWebPImage for one declared "image/webp";
  // kWebPOctetStream, with the response made for delivering the reply unchanged, for one
  // declared "application/octet-stream". Both wait for the image header. kWebPNone (for
  // a new stream) ends WebP handling.
  void setWebP(int webp, std::shared_ptr<const sdk::URLResponse> unchangedResponse = nullptr);
  int webp() const { return webp_; }
  // The decoder status: 7 header not complete, 5 decoding, 0 complete, else an error.
  int status() const { return status_; }

  // A piece of (decoded) body data of the reply on `stream`.
  void receivedWebPData(const uint8_t* bytes, size_t length, _stream* stream);
  // At the end of the body: true when the re-encoder ended the load itself (a picture
  // that did not complete fails it); false when the load finishes as usual.
  bool finishWebPData();
  // Delivers a held-back octet-stream reply unchanged; the rest of its body follows as is.
  void giveUpWebP();
  // Logs the decoder status with the request's URL and fails the load.
  void failedToLoadWebP(int status, _stream* stream);
  // Frees the decoder, the held-back bytes, the encoder and the held-back response.
  void freeMemoryWebP();

 private:
  void startDecoding(const WebPBitstreamFeatures& features, const uint8_t* bytes, size_t length, _stream* stream);
  void writeRows();
  // An encoder failure ends the load.
  void failedToEncode();

  CommonURLProtocol& protocol_;
  Owner& owner_;
  int webp_ = kWebPNone;
  int status_ = VP8_STATUS_NOT_ENOUGH_DATA;
  BinaryBuffer webpbuffer_;
  std::shared_ptr<const sdk::URLResponse> webpResponse_;
  WebPIDecoder* idec_ = nullptr;
  WebPDecBuffer decbuf_;
  int lasty_ = 0;
  std::unique_ptr<KestoImageEncoder> encoder_;
};

}  // namespace zarvo
