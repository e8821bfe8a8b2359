// MINIMAL STAND-IN for the reply side of the proxy URL protocol, which has not been built
// yet, reduced to what the WebP re-encoder meets: the reply's headers start WebP handling
// (a 2xx "image/webp" reply, or an "application/octet-stream" one with the response made
// for delivering it unchanged), body pieces go to the re-encoder while it handles them and
// to the client otherwise, the end of the body asks the re-encoder first, and the default
// failure frees the WebP state and fails through the common protocol. No proxy stream is
// involved: the reply's header table is given whole. Once the load has ended (finished or
// failed), further pieces and ends are ignored, as a deleted proxy stream delivers none.
//
// RecordingProtocolClient: what a load tells its client, with the body and the sizes of
// its pieces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/kesto/kesto_webp.h"
#include "net/protocols/common_url_protocol.h"
#include "sdk/foundation/url_protocol.h"

namespace zarvo {

class RecordingProtocolClient : public sdk::URLProtocolClient {
 public:
  // "response", "data" (once for a run of pieces), "finish", "fail", "redirect", "cached".
  std::vector<std::string> events;
  std::shared_ptr<const sdk::URLResponse> response;
  std::string body;
  std::vector<size_t> pieces;
  sdk::Error error;

  // The value of a header of the response; "(none)" without one, "(no response)".
  std::string header(const char* name) const;

  void URLProtocolWasRedirectedToRequest(const std::shared_ptr<sdk::URLProtocol>&, const sdk::URLRequest&,
                                         const std::shared_ptr<const sdk::URLResponse>&) override;
  void URLProtocolCachedResponseIsValid(const std::shared_ptr<sdk::URLProtocol>&,
                                        const std::shared_ptr<const sdk::CachedURLResponse>&) override;
  void URLProtocolDidReceiveResponse(const std::shared_ptr<sdk::URLProtocol>&,
                                     const std::shared_ptr<const sdk::URLResponse>& response,
                                     sdk::URLCacheStoragePolicy) override;
  void URLProtocolDidLoadData(const std::shared_ptr<sdk::URLProtocol>&, const std::string& data) override;
  void URLProtocolDidFinishLoading(const std::shared_ptr<sdk::URLProtocol>&) override;
  void URLProtocolDidFailWithError(const std::shared_ptr<sdk::URLProtocol>&, const sdk::Error& error) override;
  void URLProtocolDidReceiveAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&, const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override;
  void URLProtocolDidCancelAuthenticationChallenge(
      const std::shared_ptr<sdk::URLProtocol>&, const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override;
};

class WebPReplyProtocolStandIn : public CommonURLProtocol, public KestoWebPReencoder::Owner {
 public:
  WebPReplyProtocolStandIn(const sdk::URLRequest& request, std::shared_ptr<sdk::URLProtocolClient> client);

  // The reply's header table, the proxy's "status" and "content-type" among them: a 2xx
  // "image/webp" or "application/octet-stream" reply starts WebP handling; any other reply
  // is handed on with the marker header.
  void reply(sdk::HTTPHeaderFields fields);
  // A piece of the body.
  void body(const uint8_t* bytes, size_t length);
  void body(const std::string& bytes) { body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  // The end of the body.
  void end();

  sdk::HTTPHeaderFields generateHeaders(_stream*) override { return replyFields_; }
  void abortRequestWithDefaultError() override;

  KestoWebPReencoder& webp() { return webp_; }

 private:
  sdk::HTTPHeaderFields replyFields_;
  bool ended_ = false;
  KestoWebPReencoder webp_;
};

}  // namespace zarvo
