/*
 * Drives a WebP re-encoder with a reply handed over in steps, and records what the client is told.
 * A caller gives the whole header table to reply(), then pieces to body(), then calls end(). The
 * status and type seen by reply() choose the route, and the re-encoder's state decides where
 * body() sends a piece and whether end() may finish. end() and the abort share ended_, so
 * whichever completes first silences the other.
 */
#include "net/kesto/testing/webp_reply_protocol.h"

#include <utility>

#include "net/loading/url_response_zarvo.h"
#include "net/protocols/header_numbers.h"

namespace zarvo {

std::string RecordingProtocolClient::header(const char* name) const {
  const sdk::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
  return http ? http->valueForHTTPHeaderField(name).value_or("(none)") : "(no response)";
}

void RecordingProtocolClient::URLProtocolWasRedirectedToRequest(const std::shared_ptr<sdk::URLProtocol>&,
                                                                const sdk::URLRequest&,
                                                                const std::shared_ptr<const sdk::URLResponse>&) {
  events.push_back("redirect");
}

void RecordingProtocolClient::URLProtocolCachedResponseIsValid(const std::shared_ptr<sdk::URLProtocol>&,
                                                               const std::shared_ptr<const sdk::CachedURLResponse>&) {
  events.push_back("cached");
}

void RecordingProtocolClient::URLProtocolDidReceiveResponse(const std::shared_ptr<sdk::URLProtocol>&,
                                                            const std::shared_ptr<const sdk::URLResponse>& r,
                                                            sdk::URLCacheStoragePolicy) {
  events.push_back("response");
  response = r;
}

void RecordingProtocolClient::URLProtocolDidLoadData(const std::shared_ptr<sdk::URLProtocol>&,
                                                     const std::string& data) {
  // Consecutive pieces share one event: pieces of 3 and 4 bytes add a single "data", 7 bytes of
  // body and the sizes 3 and 4.
  if (events.empty() || events.back() != "data") events.push_back("data");
  body += data;
  pieces.push_back(data.size());
}

void RecordingProtocolClient::URLProtocolDidFinishLoading(const std::shared_ptr<sdk::URLProtocol>&) {
  events.push_back("finish");
}

void RecordingProtocolClient::URLProtocolDidFailWithError(const std::shared_ptr<sdk::URLProtocol>&,
                                                          const sdk::Error& e) {
  events.push_back("fail");
  error = e;
}

void RecordingProtocolClient::URLProtocolDidReceiveAuthenticationChallenge(
    const std::shared_ptr<sdk::URLProtocol>&, const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) {
  events.push_back("challenge");
}

void RecordingProtocolClient::URLProtocolDidCancelAuthenticationChallenge(
    const std::shared_ptr<sdk::URLProtocol>&, const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) {
  events.push_back("cancel challenge");
}

// The re-encoder is handed references to this object. As the last member it is destroyed first,
// while replyFields_ and ended_ still exist.
WebPReplyProtocolStandIn::WebPReplyProtocolStandIn(const sdk::URLRequest& request,
                                                   std::shared_ptr<sdk::URLProtocolClient> client)
    : CommonURLProtocol(request, nullptr, std::move(client)), webp_(*this, *this) {}

void WebPReplyProtocolStandIn::reply(sdk::HTTPHeaderFields fields) {
  // Stored before the re-encoder starts, because generateHeaders answers from this table.
  replyFields_ = std::move(fields);
  std::optional<std::string> statusText = replyFields_.valueForField("status");
  int64_t status = statusText ? headerIntegerValue(*statusText) : 200;
  std::string type = replyFields_.valueForField("content-type").value_or("text/html");
  // Parameters are cut off: "image/webp; q=1" compares as "image/webp". Without a ";" find gives
  // npos and the whole text stays.
  type = type.substr(0, type.find(';'));
  bool success = status >= 200 && status <= 299;
  if (success && type == "image/webp") {
    webp_.setWebP(KestoWebPReencoder::kWebPImage);
    return;
  }
  // The marker goes on a copy, so generateHeaders keeps returning the fields as they arrived.
  sdk::HTTPHeaderFields headers = replyFields_;
  headers.setValue(kKestoMarkerHeader, kKestoMarkerHeader);
  auto response = std::make_shared<sdk::HTTPURLResponse>(request().url(), status, "HTTP/1.1", std::move(headers));
  if (success && type == "application/octet-stream")
    webp_.setWebP(KestoWebPReencoder::kWebPOctetStream, response);
  else
    handleResponse(response, false);
}

void WebPReplyProtocolStandIn::body(const uint8_t* bytes, size_t length) {
  if (ended_) return;
  // Asked anew for each piece, so once the state is kWebPNone the rest of the body goes to the
  // client.
  if (webp_.webp() != KestoWebPReencoder::kWebPNone)
    webp_.receivedWebPData(bytes, length, nullptr);
  else
    receivedData(std::string(reinterpret_cast<const char*>(bytes), length));
}

void WebPReplyProtocolStandIn::end() {
  if (ended_) return;
  // True leaves the load open: ended_ stays false, so a later abort still takes effect.
  if (webp_.finishWebPData()) return;
  // Set before the client hears anything, so that a call back into body(), end() or the abort does
  // nothing.
  ended_ = true;
  didFinishActivity();
  if (const auto& c = client()) c->URLProtocolDidFinishLoading(shared_from_this());
  webp_.freeMemoryWebP();
}

void WebPReplyProtocolStandIn::abortRequestWithDefaultError() {
  if (ended_) return;
  ended_ = true;
  webp_.freeMemoryWebP();
  didFailWithError(sdk::Error("", 0));
}

}  // namespace zarvo
