// HTTPPong: the direct probe the proxy can ask for (its data file 1). One plain request to
// the URL, past the proxy; the request itself is the message, so the transfer is dropped
// as soon as the answer's head arrives and its body is never read. Failures are swallowed.
//
// Only http and https URLs are fetched, and only redirects to http or https are followed,
// at most 4 of them: a pushed URL never reaches another scheme's protocol.
//
// Threads: pong runs on the caller's thread, whose run loop then carries the probe (the
// Kesto thread when the proxy pushed the URL).
#pragma once

#include <memory>
#include <optional>

#include "sdk/foundation/url.h"
#include "sdk/network/url_connection.h"

class HTTPPong {
 public:
  static void pong(const sdk::URL& url);
  // Probes started and not yet ended (by a response, a failure or a redirect not
  // followed); readable from any thread. What a test waits for before it looks at what a
  // probe asked for.
  static int probesInFlight();
};

// Follows one probe: drops the connection at the first response, a failure or the fifth
// redirect.
class HTTPPongDelegate : public sdk::URLConnectionDelegate {
 public:
  // Redirects followed at most.
  static constexpr unsigned kMaxRedirects = 4;

  std::shared_ptr<sdk::URLConnection> connection() const { return connection_; }
  void setConnection(std::shared_ptr<sdk::URLConnection> connection) { connection_ = std::move(connection); }

  std::optional<sdk::URLRequest> connectionWillSendRequest(
      sdk::URLConnection& connection, const sdk::URLRequest& request,
      const std::shared_ptr<const sdk::URLResponse>& redirectResponse) override;
  void connectionDidReceiveResponse(sdk::URLConnection& connection,
                                    const std::shared_ptr<const sdk::URLResponse>& response) override;
  void connectionDidFailWithError(sdk::URLConnection& connection, const sdk::Error& error) override;

 private:
  // Lets the connection go; the probe has ended.
  void end();

  unsigned redirectCount_ = 0;
  std::shared_ptr<sdk::URLConnection> connection_;
};
