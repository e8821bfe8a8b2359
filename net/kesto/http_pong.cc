/*
 * Sends one direct request to a web URL and drops the connection once an answer's head arrives.
 * pong() starts it, the delegate follows redirects and ends it, and an atomic count tells how many
 * are under way.
 */
#include "net/kesto/http_pong.h"

#include <atomic>

#include "net/request/url_request_zarvo.h"

namespace {

std::atomic<int> gProbesInFlight{0};

bool IsWebURL(const sdk::URL& url) {
  std::optional<std::string> scheme = url.scheme();
  return scheme && (*scheme == "http" || *scheme == "https");
}

}  // namespace

void HTTPPong::pong(const sdk::URL& url) {
  if (!url || !IsWebURL(url)) return;
  sdk::URLRequest request(url);
  // The proxy's protocol refuses it: the probe goes out directly, in every mode.
  zarvo::setBypassProxy(request, true);
  auto delegate = std::make_shared<HTTPPongDelegate>();
  std::shared_ptr<sdk::URLConnection> connection = sdk::URLConnection::create(request, delegate, false);
  if (!connection) return;
  // The delegate's reference keeps the connection after this function returns, until end() lets it
  // go.
  delegate->setConnection(connection);
  // Counted before start(), so that an end reported from within it finds its probe counted.
  gProbesInFlight++;
  connection->scheduleInRunLoop(sdk::RunLoop::current(), sdk::kDefaultRunLoopMode);
  connection->start();
}

std::optional<sdk::URLRequest> HTTPPongDelegate::connectionWillSendRequest(
    sdk::URLConnection&, const sdk::URLRequest& request,
    const std::shared_ptr<const sdk::URLResponse>& redirectResponse) {
  // Without a redirect response this is no redirect and does not count.
  if (!redirectResponse) return request;
  ++redirectCount_;
  // The count is raised first: redirects 1 to 4 pass and the fifth ends the probe.
  if (redirectCount_ <= kMaxRedirects && IsWebURL(request.url())) return request;
  end();
  return std::nullopt;
}

void HTTPPongDelegate::connectionDidReceiveResponse(sdk::URLConnection& connection,
                                                    const std::shared_ptr<const sdk::URLResponse>&) {
  connection.cancel();
  end();
}

void HTTPPongDelegate::connectionDidFailWithError(sdk::URLConnection&, const sdk::Error&) { end(); }

void HTTPPongDelegate::end() {
  // The held connection marks a probe as running, so a second end does not lower the count twice.
  if (!connection_) return;
  connection_.reset();
  gProbesInFlight--;
}

int HTTPPong::probesInFlight() { return gProbesInFlight.load(); }
