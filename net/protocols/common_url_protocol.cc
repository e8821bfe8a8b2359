// The protocol object of CommonURLProtocol: the start-of-load decision and the response
// side its loaders call.
#include "net/protocols/common_url_protocol.h"

#include <atomic>

#include "net/cache/zarvo_url_cache.h"
#include "net/loading/zv_connections_monitor.h"
#include "net/protocols/header_numbers.h"
#include "net/request/html_content_generator.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/url_cache.h"

namespace zarvo {

namespace {

// Zero means not set. Atomic, so that a test may set it while a loading thread reads it.
std::atomic<double>& ResponseTimeoutForTesting() {
  static std::atomic<double> seconds{0};
  return seconds;
}

double ResponseTimeout() {
  double seconds = ResponseTimeoutForTesting().load();
  return seconds > 0 ? seconds : CommonURLProtocol::kResponseTimeout;
}

}  // namespace

// The system's shared cache is used when it is of this class; otherwise the class's own instance
// answers.
std::shared_ptr<ZarvoURLCache> sharedZarvoURLCache() {
  if (auto shared = std::dynamic_pointer_cast<ZarvoURLCache>(sdk::URLCache::sharedURLCache())) return shared;
  return ZarvoURLCache::cache();
}

// Classes are matched by name: other class objects of the same name are unregistered first, so
// registering again replaces the earlier one.
void registerProtocolClassInPlace(const std::shared_ptr<sdk::URLProtocolClass>& protocolClass) {
  if (!protocolClass) return;
  for (const std::shared_ptr<sdk::URLProtocolClass>& registered : sdk::URLProtocol::registeredClasses())
    if (registered != protocolClass && registered->name() == protocolClass->name())
      sdk::URLProtocol::unregisterClass(registered);
  sdk::URLProtocol::registerClass(protocolClass);
}

CommonURLProtocol::CommonURLProtocol(const sdk::URLRequest& request,
                                     std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                     std::shared_ptr<sdk::URLProtocolClient> client)
    // The base keeps no copy: the start-of-load decision owns it.
    : sdk::URLProtocol(request, nullptr, std::move(client)),
      cachedResponse_(std::move(cachedResponse)),
      tabId_(webViewIdentifier(request)) {}

// The run loop may still hold the timer. Its block has only a weak pointer and would do nothing,
// but invalidating takes it off the loop.
CommonURLProtocol::~CommonURLProtocol() {
  if (responseTimeout_) responseTimeout_->invalidate();
}

std::shared_ptr<const sdk::CachedURLResponse> CommonURLProtocol::cachedResponse() const { return cachedResponse_; }

bool CommonURLProtocol::isScriptInjected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scriptInjected_;
}

void CommonURLProtocol::setScriptInjected(bool injected) {
  std::lock_guard<std::mutex> lock(mutex_);
  scriptInjected_ = injected;
}

bool CommonURLProtocol::isActive() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return active_;
}

std::shared_ptr<const sdk::URLResponse> CommonURLProtocol::response() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return response_;
}

// Accepts every request; a false here makes startLoading end the load with a cancelled error.
bool CommonURLProtocol::canLoadRequest(const sdk::URLRequest&) { return true; }

void CommonURLProtocol::startLoadingWithRequest(const sdk::URLRequest&) {}

// Decides in steps: find a copy as the cache policy allows, judge its freshness, let the policy
// overrule that, add conditional headers, then answer from the copy, load or fail. The changes go
// into `prepared`; request() stays as it came and remains the key for the cache.
void CommonURLProtocol::startLoading() {
  {
    // The flag and the count change under one lock, so that didFinishActivity, which tests the
    // flag under it, gives back exactly this one count.
    std::lock_guard<std::mutex> lock(mutex_);
    active_ = true;
    ZVConnectionsMonitor::shared().increaseConnectionsCounter();
  }
  sdk::URLRequest prepared = request();

  const int64_t policy = prepared.cachePolicy();
  // A copy handed to the constructor goes before a look in the shared cache. Ignoring remote
  // caches too drops even that copy and asks caches on the way not to answer.
  switch (policy) {
    case sdk::kURLRequestUseProtocolCachePolicy:
    case sdk::kURLRequestReloadIgnoringLocalCacheData:
    case sdk::kURLRequestReturnCacheDataElseLoad:
    case sdk::kURLRequestReturnCacheDataDontLoad:
    case sdk::kURLRequestReloadRevalidatingCacheData:
      if (!cachedResponse_) cachedResponse_ = sdk::URLCache::sharedURLCache()->cachedResponseForRequest(request());
      break;
    case sdk::kURLRequestReloadIgnoringLocalAndRemoteCacheData:
      cachedResponse_ = nullptr;
      prepared.setValue("no-cache", "Cache-Control");
      prepared.setValue("no-cache", "Pragma");
      break;
    default: break;
  }

  // A kept copy is read from its stored form here, at its first use; one whose response
  // does not read is no copy.
  if (cachedResponse_ && !cachedResponse_->response()) cachedResponse_ = nullptr;
  // Stays true for a copy that is not HTTP, whose validity is not judged, and when there is no
  // copy, which the last step tests for itself. `copy` is set only for an HTTP copy that may be
  // revalidated.
  bool fresh = true;
  const sdk::HTTPURLResponse* copy = nullptr;
  if (cachedResponse_ && cachedResponse_->response() && cachedResponse_->response()->asHTTP()) {
    copy = cachedResponse_->response()->asHTTP();
    switch (checkValidityOfResponse(*copy)) {
      case kValidityMustRevalidate:
        // Outlasts this method: didFailWithError also reads it, and does not fall back on such a
        // copy when offline.
        mustRevalidate_ = true;
        fresh = false;
        break;
      case kValidityExpired:
      case kValidityNoExpiry: fresh = false; break;
      case kValidityLowerQuality:
        // Not to be revalidated: a conditional request could confirm the poorer copy.
        fresh = false;
        // Only the pointer for revalidation is cleared. cachedResponse_ stays and can still answer
        // if the network turns out to be away.
        copy = nullptr;
        break;
      default: break;
    }
  }
  // The policy has the last word. An expired copy becomes usable when cached data is asked for,
  // and a fresh one is set aside when a reload is, though it can still supply the conditional
  // headers.
  switch (policy) {
    case sdk::kURLRequestReturnCacheDataElseLoad:
    case sdk::kURLRequestReturnCacheDataDontLoad:
      mustRevalidate_ = false;
      fresh = true;
      break;
    case sdk::kURLRequestReloadIgnoringLocalCacheData:
    case sdk::kURLRequestReloadRevalidatingCacheData: fresh = false; break;
    default: break;
  }

  // The steps below read `copy` without a null test and so rely on canRevalidateResponse to turn a
  // null away.
  if ((!fresh || mustRevalidate_) && canRevalidateResponse(copy)) {
    if (std::optional<std::string> lastModified = copy->valueForHTTPHeaderField("Last-Modified"))
      prepared.setValue(*lastModified, "If-Modified-Since");
    std::optional<std::string> etag = copy->valueForHTTPHeaderField("Etag");
    if (etag) prepared.setValue(*etag, "If-None-Match");
    // The copy's date stands in only when there is no validator. The test looks at `prepared`, so
    // an If-Modified-Since that came with the request counts as well and is not overwritten.
    if (!prepared.valueForHTTPHeaderField("If-Modified-Since") && !etag)
      if (std::optional<std::string> date = copy->valueForHTTPHeaderField("Date"))
        prepared.setValue(*date, "If-Modified-Since");
  }

  // For example, an expired copy under kURLRequestReturnCacheDataElseLoad has been set to fresh
  // without revalidation and is served here; under the protocol's own policy it goes on to the
  // loader.
  if (!mustRevalidate_ && fresh && cachedResponse_) {
    handleCachedResponse();
  } else if (canLoadRequest(prepared)) {
    startLoadingWithRequest(prepared);
  } else {
    didFailWithError(sdk::Error(sdk::kURLErrorDomain, sdk::kURLErrorCancelled));
  }
}

// Does nothing to the count when the load has already finished or failed, so a stop after the end
// is not counted twice.
void CommonURLProtocol::stopLoading() { didFinishActivity(); }

void CommonURLProtocol::handleCachedResponse() {
  // A kept redirect is told to the client as a redirect, so that it goes on to the target instead
  // of showing the redirect's own body.
  if (isRedirect(cachedResponse_->response().get())) {
    handleCachedRedirect();
    return;
  }
  // The loading system answers with the copy's response, its data and the end of the
  // load; the load's activity ends when the loading system stops the protocol. The copy
  // holds the body as it was received: its data passes the filters as a body from the
  // network does, so a page kept from an earlier run gets this run's page script.
  const std::shared_ptr<const sdk::URLResponse>& response = cachedResponse_->response();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = response;
  }
  auto self = shared_from_this();
  // A new object carries the filtered data, so that the kept copy still holds the bytes as
  // received.
  auto delivered = std::make_shared<sdk::CachedURLResponse>(
      response, ZVConnectionsMonitor::shared().filterConnection(self, cachedResponse_->data()),
      cachedResponse_->userInfo(), cachedResponse_->storagePolicy());
  if (const auto& c = client()) c->URLProtocolCachedResponseIsValid(self, delivered);
}

void CommonURLProtocol::handleCachedRedirect() {
  const std::shared_ptr<const sdk::URLResponse>& redirect = cachedResponse_->response();
  sdk::URLRequest redirected = mutableInstance(request());
  std::optional<std::string> location = redirect->asHTTP()->valueForHTTPHeaderField("Location");
  redirected.setURL(sdk::URL::URLWithString(location.value_or(""), request().url()));
  if (const auto& c = client()) c->URLProtocolWasRedirectedToRequest(shared_from_this(), redirected, redirect);
}

// --- The response side ---

void CommonURLProtocol::handleResponse(const std::shared_ptr<const sdk::URLResponse>& response, bool doFinish) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = response;
  }
  const auto& c = client();
  // The response is recorded above even when there is no client to tell or it is null.
  if (!c || !response) return;
  const sdk::HTTPURLResponse* http = response->asHTTP();
  if (!http) {
    // Set before the client call here and below, so that a later failure does not send a second
    // response.
    responseStarted_ = true;
    c->URLProtocolDidReceiveResponse(shared_from_this(), response, sdk::kURLCacheStorageAllowed);
    return;
  }

  if (tabId_ && http->statusCode() >= 400) {
    std::optional<std::string> length = http->valueForHTTPHeaderField("Content-Length");
    // A 404 with "Content-Length: 0", or with neither header, counts as having no body. One with
    // "Transfer-Encoding: chunked" and no length does not, and its own page is shown.
    bool bodyless = length ? headerIntegerValue(*length) == 0 : !http->valueForHTTPHeaderField("Transfer-Encoding");
    // handleErrorPage declines for anything but the web view's main document; the response then
    // goes on below like any other.
    if (bodyless && handleErrorPage(sdk::Error("", http->statusCode()), doFinish)) return;
  }

  // Needs a copy to answer with: a 304 without one is passed to the client as it is.
  if (cachedResponse_ && http->statusCode() == 304 && cachedResponse_->response() &&
      cachedResponse_->response()->asHTTP()) {
    const sdk::HTTPURLResponse* cached = cachedResponse_->response()->asHTTP();
    // The copy's fields are the base and the 304's replace those of the same name, so a new date
    // counts while a content type the 304 leaves out is kept. The address and status are the
    // copy's, so the client sees, say, a 200.
    sdk::HTTPHeaderFields merged = cached->allHeaderFields();
    for (const auto& field : http->allHeaderFields()) merged.setValue(field.second, field.first);
    rewriteResponseHeaders(merged);
    auto answer =
        std::make_shared<sdk::HTTPURLResponse>(cached->url(), cached->statusCode(), "HTTP 1.1", std::move(merged));
    {
      // Replaces the 304 recorded at the start, so that response() gives what the client was told.
      std::lock_guard<std::mutex> lock(mutex_);
      response_ = answer;
    }
    auto self = shared_from_this();
    responseStarted_ = true;
    c->URLProtocolDidReceiveResponse(self, answer, cachedResponse_->storagePolicy());
    // The kept body goes through the filters like one from the network.
    receivedData(cachedResponse_->data());
    // When false, ending the load is left to the caller.
    if (doFinish) {
      didFinishActivity();
      c->URLProtocolDidFinishLoading(self);
    }
    return;
  }

  auto httpResponse = std::static_pointer_cast<const sdk::HTTPURLResponse>(response);
  // Worked out from the headers as received, before rewriteHttpResponse changes them for the
  // client.
  sdk::URLCacheStoragePolicy policy = storagePolicyForResponse(*http);
  responseStarted_ = true;
  c->URLProtocolDidReceiveResponse(shared_from_this(), rewriteHttpResponse(httpResponse), policy);
}

void CommonURLProtocol::receivedData(std::string data) {
  // Drops what still comes of a failed response's body, which would otherwise be added to the
  // error page.
  if (errorPageDelivered_) return;
  auto self = shared_from_this();
  const auto& c = client();
  // The filters change a web view's document once, when the page script goes in. That
  // script carries this run's bridge token, which must not outlive the run in the URL
  // cache: the cache keeps the bytes as received.
  if (tabId_ && !isScriptInjected()) {
    // Copied before the filters take the data, to tell afterwards whether they changed it.
    std::string received = data;
    std::string filtered = ZVConnectionsMonitor::shared().filterConnection(self, std::move(data));
    if (!c) return;
    if (filtered == received)
      c->URLProtocolDidLoadOwnedData(self, std::move(filtered));
    else
      c->URLProtocolDidLoadChangedData(self, std::move(filtered), std::move(received));
    return;
  }
  // Without a tab, or once the script is in, the spare copy and the comparison are saved.
  std::string filtered = ZVConnectionsMonitor::shared().filterConnection(self, std::move(data));
  if (c) c->URLProtocolDidLoadOwnedData(self, std::move(filtered));
}

sdk::URLRequest CommonURLProtocol::willSendRequest(const sdk::URLRequest& request,
                                                   const std::shared_ptr<const sdk::URLResponse>& redirectResponse) {
  if (!redirectResponse) return request;
  sdk::URLRequest next = mutableInstance(request);
  sdk::HTTPHeaderFields fields = next.allHTTPHeaderFields();
  // These headers describe the copy kept for the old address. Sent to the new one, they could draw
  // a 304 that would be answered with the wrong body.
  fields.remove("If-Modified-Since");
  fields.remove("If-None-Match");
  next.setAllHTTPHeaderFields(std::move(fields));
  return next;
}

void CommonURLProtocol::cacheRedirectResponse(const std::shared_ptr<const sdk::URLResponse>& response) {
  const sdk::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
  // Only a 301 is permanent; a 302 may point elsewhere next time and is not kept.
  if (!http || http->statusCode() != 301) return;
  sdk::URLCacheStoragePolicy policy = storagePolicyForResponse(*http);
  if (policy == sdk::kURLCacheStorageNotAllowed) return;
  // Stored without a body under the request that was redirected. A later load of that address
  // finds it in startLoading, and handleCachedResponse turns it into a redirect.
  sdk::URLCache::sharedURLCache()->storeCachedResponse(
      std::make_shared<sdk::CachedURLResponse>(response, std::string(), sdk::Value(), policy), request());
}

sdk::URLCacheStoragePolicy CommonURLProtocol::storagePolicyForResponse(const sdk::HTTPURLResponse& response) const {
  return storagePolicyForResponse(response, request());
}

void CommonURLProtocol::setResponseTimeoutForTesting(double seconds) { ResponseTimeoutForTesting().store(seconds); }

// A running timer is moved to a full timeout from now, so repeated calls put the failure off
// instead of adding timers.
void CommonURLProtocol::scheduleResponseTimeout() {
  const double timeout = ResponseTimeout();
  if (responseTimeout_ && responseTimeout_->isValid()) {
    responseTimeout_->setFireDate(sdk::Clock::now() + timeout);
    return;
  }
  // Weak, so that a waiting timer does not keep a released protocol alive.
  std::weak_ptr<sdk::URLProtocol> weak = weak_from_this();
  responseTimeout_ = sdk::Timer::create(timeout, false, [weak](sdk::Timer&) {
    if (auto self = std::static_pointer_cast<CommonURLProtocol>(weak.lock())) self->responseTimeout();
  });
  // The timer goes on the calling thread's run loop, so the failure is reported on the thread that
  // first scheduled it.
  sdk::RunLoop::current().addTimer(responseTimeout_, modes());
}

void CommonURLProtocol::cancelResponseTimeout() {
  if (responseTimeout_) responseTimeout_->invalidate();
  responseTimeout_ = nullptr;
}

// Takes the same way as any other failure: the activity ends and a main document may get an error
// page.
void CommonURLProtocol::responseTimeout() {
  didFailWithError(sdk::Error::URLError(sdk::kURLErrorTimedOut, request().url()));
}

void CommonURLProtocol::handleChallenge(const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  const std::shared_ptr<sdk::URLAuthenticationChallengeSender>& sender = challenge->sender();
  if (!sender) return;
  const sdk::URLProtectionSpace& space = challenge->protectionSpace();
  const std::string& method = space.authenticationMethod();
  // Only name-and-password methods are handled with stored logins or by asking; any other goes on
  // without a credential.
  if (method != sdk::kURLAuthenticationMethodDefault && method != sdk::kURLAuthenticationMethodHTTPBasic &&
      method != sdk::kURLAuthenticationMethodHTTPDigest) {
    sender->continueWithoutCredentialForAuthenticationChallenge(challenge);
    return;
  }
  std::shared_ptr<ZarvoURLCache> cache = sharedZarvoURLCache();
  // A stored login is tried once. If the challenge comes back with a failure counted, that login
  // was refused, so it is dropped and the user is asked.
  if (challenge->previousFailureCount() < 1) {
    if (std::optional<StoredCredential> stored =
            cache ? cache->findCredentialsForProtectionSpace(space) : std::nullopt) {
      if (stored->isDeclined()) {
        // The user declined once: go on without a login this time, and ask next time.
        cache->dropCredentialForProtectionSpace(space);
        sender->continueWithoutCredentialForAuthenticationChallenge(challenge);
      } else {
        // Reads the credential without a test, relying on isDeclined() being true for an entry
        // that has none.
        sender->useCredential(*stored->credential, challenge);
      }
      return;
    }
  } else if (cache) {
    cache->dropCredentialForProtectionSpace(space);
  }
  sdk::URLRequest current = request();
  WebViewAuthRequest login{current.url(), space};
  // The request and login are captured by value, since the protocol may be gone when the block
  // runs.
  sdk::DispatchQueue::main()->async([current, login] { mainThreadAuthSelector(current, login); });
  // The load does not wait for the user: the challenge is cancelled at once, while the delegate is
  // asked on the main queue.
  sender->cancelAuthenticationChallenge(challenge);
}

void CommonURLProtocol::mainThreadAuthSelector(const sdk::URLRequest& request, const WebViewAuthRequest& login) {
  if (std::shared_ptr<WebViewRequestDelegate> delegate = webReqDelegate(request)) delegate->didReceiveAuth(login);
}

void CommonURLProtocol::didFailWithError(const sdk::Error& error) {
  // Comes first, so that each way out below leaves the load counted out.
  didFinishActivity();
  // Once a response has gone out, neither the copy nor an error page can take its place:
  // a second response would be read as more of the first document's body.
  if (error.code() == sdk::kURLErrorNotConnectedToInternet && !mustRevalidate_ && cachedResponse_ &&
      !responseStarted_) {
    handleCachedResponse();
    return;
  }
  sdk::URLRequest current = request();
  // Also told for a picture or a script on https, and whether or not an error page follows.
  if (isNetworkErrorCode(error.code()) && current.url().scheme() == std::optional<std::string>("https"))
    if (std::shared_ptr<WebViewRequestDelegate> delegate = webReqDelegate(current)) delegate->didReceiveSecurity(-1);
  // The page ends the load as finished, so the client gets either a finish or a failure, not both.
  if (!handleErrorPage(error, true))
    if (const auto& c = client()) c->URLProtocolDidFailWithError(shared_from_this(), error);
}

// True means that the load has been answered here, even if there was no client to hear it; on
// false the caller still has to pass on its own failure or response.
bool CommonURLProtocol::handleErrorPage(const sdk::Error& error, bool finish) {
  sdk::URLRequest current = request();
  // Only a document the web view shows gets a page in place of its failure; a picture, a
  // script or a page's own request keeps its failure or response. A document whose
  // response has gone out already ends with its failure.
  if (responseStarted_ || !webViewIdentifier(current) || current.url() != current.mainDocumentURL()) return false;
  std::string page = HTMLContentGenerator::composeErrorPageForCode(int32_t(error.code()));
  // The browser learns first that its page at this address is no page of the site.
  if (std::shared_ptr<WebViewRequestDelegate> delegate = webReqDelegate(current))
    delegate->didShowErrorPage(current.url());
  // Both flags are set before the client is called, so that data or a failure arriving after this
  // cannot add to the page or replace it.
  errorPageDelivered_ = true;
  responseStarted_ = true;
  auto response = std::make_shared<sdk::URLResponse>(current.url(), "text/html", int64_t(page.size()), "UTF-8");
  const auto& c = client();
  if (!c) return true;
  auto self = shared_from_this();
  // Storage is refused, so that the cache does not keep the error page as the address's content.
  c->URLProtocolDidReceiveResponse(self, response, sdk::kURLCacheStorageNotAllowed);
  // Sent straight to the client: receivedData would drop it now that the flag is set. The page
  // therefore does not pass the filters.
  c->URLProtocolDidLoadOwnedData(self, std::move(page));
  // A false leaves the finish to the loader, which may still be receiving the end of the failed
  // response.
  if (finish) {
    didFinishActivity();
    c->URLProtocolDidFinishLoading(self);
  }
  return true;
}

// Finish, failure and stop can all lead here for one load; the first call clears the flag and
// lowers the count, and later ones return early.
void CommonURLProtocol::didFinishActivity() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!active_) return;
  active_ = false;
  ZVConnectionsMonitor::shared().decreaseConnectionsCounter();
}

}  // namespace zarvo
