/*
 * Carries out direct http and https loads over an inner connection and hands what arrives to the
 * base class and the client. A load starts by copying and marking its request, so that the
 * admission test turns the inner one down; the connection's calls then return through a weak
 * delegate. The byte accounting reads connection_, so it has to be closed before finish, failure
 * or a redirect clears that pointer. Server certificates are judged here against a locked,
 * process-wide table of exceptions, while other challenges go to the base through a sender that
 * forwards its answers.
 */
#include "net/protocols/standard_url_protocol.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "net/cache/zarvo_url_cache.h"
#include "net/loading/url_request_zarvo.h"
#include "net/protocols/header_numbers.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/security/certificate.h"
#include "sdk/security/digest.h"
#include "sdk/security/trust.h"
#include "services/url/url_zarvo.h"

namespace zarvo {

namespace {

constexpr char kMediaPlayerAgentPrefix[] = "AppleCoreMedia/";

// A request without the header is not the player's. The match is case-sensitive and holds at the
// start of the value alone, so an agent that names the prefix further in does not match.
bool IsMediaPlayerRequest(const sdk::URLRequest& request) {
  std::optional<std::string> agent = request.valueForHTTPHeaderField("User-Agent");
  return agent && agent->starts_with(kMediaPlayerAgentPrefix);
}

// The certificate exceptions. Entries are few (a handful of servers a user met problems
// with), so a list walked under a lock serves.
class CertificateExceptions {
 public:
  static CertificateExceptions& shared() {
    // Never deleted, so a thread still loading while the process exits does not meet a destroyed
    // table. The initialization of a function's static is thread-safe, so two first callers get
    // the same table.
    static CertificateExceptions* table = new CertificateExceptions;
    return *table;
  }

  // The value of the entry for the space's server and certificate; nothing when none.
  std::optional<bool> lookup(const sdk::URLProtectionSpace& space) const {
    // The certificate is hashed before the lock is taken, here and in the methods below, so other
    // threads wait for the short list walk and not for the hash.
    std::optional<std::string> digest = LeafDigest(space);
    if (!digest) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_)
      if (entry.matches(space) && entry.digest == *digest) return entry.accepted;
    // Nothing found differs from an entry that says refused; isCertificateAccepted turns both into
    // false.
    return std::nullopt;
  }
  bool any(const sdk::URLProtectionSpace& space) const {
    std::optional<std::string> digest = LeafDigest(space);
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
      // Without a digest the server alone decides, so a page address, which has no trust, finds
      // the problems met on its host and port. With a digest, another certificate's entry on the
      // same server does not count.
      return entry.matches(space) && (!digest || entry.digest == *digest);
    });
  }
  // Sets the entry of the space's certificate, or, for a space without a certificate,
  // every entry of its server.
  void set(const sdk::URLProtectionSpace& space, bool accepted) {
    std::optional<std::string> digest = LeafDigest(space);
    std::lock_guard<std::mutex> lock(mutex_);
    bool found = false;
    for (Entry& entry : entries_) {
      if (entry.matches(space) && (!digest || entry.digest == *digest)) {
        entry.accepted = accepted;
        found = true;
      }
    }
    // An entry needs a digest to be bound to. Accepting a space without a certificate therefore
    // flips existing entries, and does nothing for a server where no problem was recorded.
    if (!found && digest) entries_.push_back(Entry{space.host(), space.port(), *digest, accepted});
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
  }

 private:
  struct Entry {
    std::string host;
    int64_t port;
    // The raw digest bytes, not hexadecimal text; they are compared for equality and not meant for
    // display.
    std::string digest;  // SHA-256 of the server's certificate
    bool accepted;
    bool matches(const sdk::URLProtectionSpace& space) const { return port == space.port() && host == space.host(); }
  };

  // This reserves room for five entries and sets no limit; the vector grows past it.
  CertificateExceptions() { entries_.reserve(5); }

  static std::optional<std::string> LeafDigest(const sdk::URLProtectionSpace& space) {
    const std::shared_ptr<sdk::SecTrust>& trust = space.serverTrust();
    // Index 0 is the server's own certificate; the issuers follow it in the chain. The exception
    // is thus bound to the leaf, and a renewed certificate from the same issuer gets a new digest.
    std::shared_ptr<sdk::SecCertificate> leaf = trust ? trust->certificateAtIndex(0) : nullptr;
    if (!leaf) return std::nullopt;
    sdk::Sha256 sha;
    sha.update(leaf->data().data(), leaf->data().size());
    uint8_t digest[sdk::kSha256DigestLength];
    if (!sha.finish(digest)) return std::nullopt;
    // The length is passed because a digest may contain zero bytes, at which a string built from
    // the pointer alone would end.
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
  }

  // Mutable, so that the const lookups can lock it too. It guards entries_, which the loading
  // thread and the web view's thread both reach.
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace

// The inner connection's delegate: passes its calls to the protocol while it lives.
class StandardURLProtocol::ConnectionDelegate : public sdk::URLConnectionDelegate {
 public:
  // The pointer is weak because the protocol owns the connection that is given this delegate. A
  // strong one could keep the protocol alive through its own connection, and the destructor that
  // cancels the transfer would not run.
  explicit ConnectionDelegate(std::weak_ptr<StandardURLProtocol> protocol) : protocol_(std::move(protocol)) {}

  std::optional<sdk::URLRequest> connectionWillSendRequest(
      sdk::URLConnection&, const sdk::URLRequest& request,
      const std::shared_ptr<const sdk::URLResponse>& redirectResponse) override {
    auto protocol = protocol_.lock();
    // With the protocol gone there is no request to go on with: the answer is the same empty one
    // that a redirect gets.
    return protocol ? protocol->connectionWillSendRequest(request, redirectResponse) : std::nullopt;
  }
  void connectionDidReceiveResponse(sdk::URLConnection&,
                                    const std::shared_ptr<const sdk::URLResponse>& response) override {
    if (auto protocol = protocol_.lock()) protocol->connectionDidReceiveResponse(response);
  }
  void connectionDidReceiveData(sdk::URLConnection&, const std::string& data) override {
    if (auto protocol = protocol_.lock()) protocol->connectionDidReceiveData(data);
  }
  void connectionDidFinishLoading(sdk::URLConnection&) override {
    if (auto protocol = protocol_.lock()) protocol->connectionDidFinishLoading();
  }
  void connectionDidFailWithError(sdk::URLConnection&, const sdk::Error& error) override {
    if (auto protocol = protocol_.lock()) protocol->didFailWithError(error);
  }
  bool connectionCanAuthenticateAgainstProtectionSpace(sdk::URLConnection&, const sdk::URLProtectionSpace&) override {
    // Says yes to every kind of space, so that server trust and logins both arrive at the
    // challenge method below, which tells them apart.
    return true;
  }
  void connectionDidReceiveAuthenticationChallenge(
      sdk::URLConnection&, const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override {
    // A challenge waits for an answer. When the protocol no longer lives, cancelling it here keeps
    // the connection from waiting for one that nobody would give.
    if (auto protocol = protocol_.lock())
      protocol->connectionDidReceiveAuthenticationChallenge(challenge);
    else if (challenge->sender())
      challenge->sender()->cancelAuthenticationChallenge(challenge);
  }
  void connectionDidCancelAuthenticationChallenge(
      sdk::URLConnection&, const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override {
    if (auto protocol = protocol_.lock()) protocol->connectionDidCancelAuthenticationChallenge(challenge);
  }
  // The outer load decides what the URL cache keeps.
  std::shared_ptr<const sdk::CachedURLResponse> connectionWillCacheResponse(
      sdk::URLConnection&, const std::shared_ptr<const sdk::CachedURLResponse>&) override {
    return nullptr;
  }

 private:
  const std::weak_ptr<StandardURLProtocol> protocol_;
};

// The sender of the challenge the base answers: every answer goes to the inner
// connection's challenge; cancelling also ends this protocol's transfer.
class StandardURLProtocol::ProxySender : public sdk::URLAuthenticationChallengeSender {
 public:
  // Holds the protocol strongly, unlike the delegate: a login may be answered long after the
  // challenge, and cancelling must still find the protocol to abort. The challenge kept is the
  // inner connection's own, and the one passed to the methods is ignored, since that is the copy
  // made for the base.
  ProxySender(std::shared_ptr<const sdk::URLAuthenticationChallenge> challenge,
              std::shared_ptr<StandardURLProtocol> protocol)
      : challenge_(std::move(challenge)), protocol_(std::move(protocol)) {}

  void useCredential(const sdk::URLCredential& credential,
                     const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    if (const auto& sender = challenge_->sender()) sender->useCredential(credential, challenge_);
  }
  void continueWithoutCredentialForAuthenticationChallenge(
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    if (const auto& sender = challenge_->sender())
      sender->continueWithoutCredentialForAuthenticationChallenge(challenge_);
  }
  void cancelAuthenticationChallenge(const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    if (const auto& sender = challenge_->sender()) sender->cancelAuthenticationChallenge(challenge_);
    // The abort comes after the sender has its answer, because it cancels and drops the inner
    // connection the challenge belongs to.
    protocol_->abort();
  }
  void performDefaultHandlingForAuthenticationChallenge(
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    if (const auto& sender = challenge_->sender()) sender->performDefaultHandlingForAuthenticationChallenge(challenge_);
  }
  void rejectProtectionSpaceAndContinueWithChallenge(
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) override {
    if (const auto& sender = challenge_->sender()) sender->rejectProtectionSpaceAndContinueWithChallenge(challenge_);
  }

 private:
  const std::shared_ptr<const sdk::URLAuthenticationChallenge> challenge_;
  const std::shared_ptr<StandardURLProtocol> protocol_;
};

namespace {

// The direct loader's class behind the proxy's: the plain class, but the proxy's class
// has the first say about every request without the recursion marker.
class BehindProxyClass : public sdk::URLProtocolClass {
 public:
  explicit BehindProxyClass(std::shared_ptr<sdk::URLProtocolClass> proxy) : proxy_(std::move(proxy)) {}

  // Takes the plain class's name, and create() below makes the plain class's objects, so the two
  // classes differ in their admission test alone.
  std::string name() const override { return StandardURLProtocol::protocolClass()->name(); }
  bool canInitWithRequest(const sdk::URLRequest& request) const override {
    return StandardURLProtocol::canInitWithRequest(request, proxy_.get());
  }
  sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request) const override {
    return StandardURLProtocol::canonicalRequestForRequest(request);
  }
  std::shared_ptr<sdk::URLProtocol> create(const sdk::URLRequest& request,
                                           std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                           std::shared_ptr<sdk::URLProtocolClient> client) const override {
    return StandardURLProtocol::protocolClass()->create(request, std::move(cachedResponse), std::move(client));
  }

 private:
  const std::shared_ptr<sdk::URLProtocolClass> proxy_;
};

}  // namespace

// --- Class methods ---

std::shared_ptr<sdk::URLProtocolClass> StandardURLProtocol::protocolClass() {
  return sdk::URLProtocolClassOf<StandardURLProtocol>();
}

std::shared_ptr<sdk::URLProtocolClass> StandardURLProtocol::protocolClass(
    const std::shared_ptr<sdk::URLProtocolClass>& proxy) {
  return proxy ? std::make_shared<BehindProxyClass>(proxy) : protocolClass();
}

void StandardURLProtocol::registerInApplication(const std::shared_ptr<sdk::URLProtocolClass>& proxy) {
  // Creates the exception table at registration, ahead of the first load that could ask it.
  CertificateExceptions::shared();
  registerProtocolClassInPlace(protocolClass(proxy));
}

bool StandardURLProtocol::canInitWithRequest(const sdk::URLRequest& request, const sdk::URLProtocolClass* proxy) {
  // The order matters: the marker is looked at first, so a load's own inner request is turned down
  // without asking the proxy. Marker, proxy and scheme must all agree; for example an unmarked
  // http request that the proxy takes is refused here.
  return sdk::URLProtocol::propertyForKey(kZarvoRecursiveRequestKey, request).isNull() &&
         !(proxy && proxy->canInitWithRequest(request)) && isHypertext(request.url());
}

bool StandardURLProtocol::isCertificateAccepted(const sdk::URLProtectionSpace& space) {
  return CertificateExceptions::shared().lookup(space).value_or(false);
}

bool StandardURLProtocol::areIssuesWithSertificate(const sdk::URLProtectionSpace& space) {
  return CertificateExceptions::shared().any(space);
}

void StandardURLProtocol::certificateAccepted(const sdk::URLProtectionSpace& space) {
  CertificateExceptions::shared().set(space, true);
}

void StandardURLProtocol::clearCertificateExceptions() { CertificateExceptions::shared().clear(); }

void StandardURLProtocol::applyCredential(StoredCredential credential, const sdk::URLProtectionSpace& space) {
  // Without a shared cache there is nowhere to keep the answer, and it is dropped.
  if (std::shared_ptr<ZarvoURLCache> cache = sharedZarvoURLCache())
    cache->applyCredential(std::move(credential), space);
}

int64_t StandardURLProtocol::getTotalUncompressedBytes() {
  // A missing key reads as 0, which is also what clearCounter() leaves behind.
  return sdk::UserDefaults::standard()->integerForKey(kKestoMissedCounterKey);
}

void StandardURLProtocol::clearCounter() {
  auto defaults = sdk::UserDefaults::standard();
  defaults->removeObjectForKey(kKestoMissedCounterKey);
  defaults->synchronize();
}

void StandardURLProtocol::reportDataUsage(int64_t count) {
  // Lets callers report without checking: an empty body or a response without headers gives 0 and
  // queues nothing.
  if (count < 1) return;
  // Only the main queue changes the counter, so no two additions interleave.
  sdk::DispatchQueue::main()->async([count] {
    auto defaults = sdk::UserDefaults::standard();
    // The sum is formed inside the queued block. Reading the counter at the call instead would
    // lose one of two additions queued close together.
    defaults->setInteger(defaults->integerForKey(kKestoMissedCounterKey) + count, kKestoMissedCounterKey);
  });
}

bool StandardURLProtocol::shouldCollectDataUsageForRequest(const sdk::URLRequest& request) {
  // The media player's loads are left out whatever the mode; the other loads count while a
  // compressing mode is chosen.
  return !IsMediaPlayerRequest(request) && isCompressingModeChosen();
}

// --- The protocol object ---

StandardURLProtocol::StandardURLProtocol(const sdk::URLRequest& request,
                                         std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                         std::shared_ptr<sdk::URLProtocolClient> client)
    : CommonURLProtocol(request, std::move(cachedResponse), std::move(client)) {}

StandardURLProtocol::~StandardURLProtocol() {
  // The delegate's weak pointer has already expired at this point, so whatever the connection
  // still delivers is dropped and does not reach a half-destroyed object.
  if (connection_) connection_->cancel();
}

bool StandardURLProtocol::canLoadRequest(const sdk::URLRequest&) {
  // Judges by the error of the last transfer: after "not connected to the Internet" another
  // attempt is pointless. A new start sets the error back to 0, so one failure does not block the
  // object for good.
  return connError_ != sdk::kURLErrorNotConnectedToInternet;
}

void StandardURLProtocol::startLoadingWithRequest(const sdk::URLRequest& prepared) {
  connError_ = 0;
  sdk::URLRequest request = prepared;
  // The base has decided about the cache already.
  request.setCachePolicy(sdk::kURLRequestReloadIgnoringLocalCacheData);
  // The player's own agent has to stay, because the byte accounting recognizes its loads by that
  // header on the connection's request. Other requests get the application's agent, if one has
  // been set.
  if (!IsMediaPlayerRequest(request)) {
    std::string agent = userAgent();
    if (!agent.empty()) request.setValue(agent, "User-Agent");
  }
  // The marker goes on the copy, not on the prepared request. canInitWithRequest() looks only at
  // whether the property is present; without it this loader would take its own inner request
  // again.
  sdk::URLProtocol::setProperty(sdk::Value(""), kZarvoRecursiveRequestKey, request);

  auto self = std::static_pointer_cast<StandardURLProtocol>(shared_from_this());
  // The connection is created without starting, so that caching, pausing, the response timer and
  // the run-loop modes are settled before start() can bring the first call.
  connection_ = sdk::URLConnection::create(request, std::make_shared<ConnectionDelegate>(self), false);
  // The outer load decides what the URL cache keeps: no second copy of the body.
  connection_->setCachesResponses(false);
  // A pause asked for before there was a connection is remembered in the field and applied here.
  if (receivingPaused_) connection_->setPaused(true);
  scheduleResponseTimeout();
  for (const std::string& mode : modes()) connection_->scheduleInRunLoop(sdk::RunLoop::current(), mode);
  connection_->start();
}

std::optional<sdk::URLRequest> StandardURLProtocol::connectionWillSendRequest(
    const sdk::URLRequest& request, const std::shared_ptr<const sdk::URLResponse>& redirectResponse) {
  // Each call restarts the wait for a response. One without a redirect response merely lets the
  // base adjust the request about to be sent, and the transfer goes on.
  scheduleResponseTimeout();
  sdk::URLRequest next = willSendRequest(request, redirectResponse);
  if (!redirectResponse) return next;

  // Opening and closing the account in one go counts the redirect's headers and none of its body:
  // with 100 bytes announced and 0 received, the smaller number, 0, is reported and ignored. It
  // must precede the clearing of connection_, without which nothing is collected.
  startCollectingDataUsage(redirectResponse);
  finishCollectingDataUsage();
  cacheRedirectResponse(redirectResponse);

  // The redirect goes back to the loading system, which offers it to the protocols afresh.
  sdk::URLProtocol::removePropertyForKey(kZarvoRecursiveRequestKey, next);
  // Restores the outer request's policy. The inner request was set to ignore local copies, and the
  // redirect target would otherwise inherit that and bypass the cache.
  next.setCachePolicy(this->request().cachePolicy());
  if (!webViewIdentifier(next)) setWebViewIdentifier(next, tabId());
  setRedirectURL(next, redirectResponse->url());
  cancelResponseTimeout();
  // The inner transfer ends before the client hears of the redirect, so no late response or data
  // from it can follow the new request.
  if (connection_) connection_->cancel();
  connection_ = nullptr;
  if (const auto& c = client()) c->URLProtocolWasRedirectedToRequest(shared_from_this(), next, redirectResponse);
  return std::nullopt;
}

void StandardURLProtocol::connectionDidReceiveResponse(const std::shared_ptr<const sdk::URLResponse>& response) {
  // The account is opened before the response is handled, because opening resets the byte counts
  // that the body's data will add to.
  startCollectingDataUsage(response);
  cancelResponseTimeout();
  handleResponse(response, false);
}

void StandardURLProtocol::connectionDidReceiveData(const std::string& data) {
  // Counted for every load, whether or not it is accounted for; finishCollectingDataUsage()
  // decides if the sum is used.
  receivedContentLength_ += int64_t(data.size());
  receivedData(data);
}

void StandardURLProtocol::connectionDidFinishLoading() {
  didFinishActivity();
  // Must run while connection_ is still set, since the accounting asks the connection for its
  // request and would otherwise report nothing.
  finishCollectingDataUsage();
  if (const auto& c = client()) c->URLProtocolDidFinishLoading(shared_from_this());
  connection_ = nullptr;
}

void StandardURLProtocol::didFailWithError(const sdk::Error& error) {
  // The bytes that came before the failure were transferred all the same, so they are counted.
  finishCollectingDataUsage();
  cancelResponseTimeout();
  // Set before the base handles the failure, so that canLoadRequest() already answers for this
  // error if it is asked during that handling.
  connError_ = error.code();
  CommonURLProtocol::didFailWithError(error);
  connection_ = nullptr;
}

void StandardURLProtocol::setReceivingPaused(bool paused) {
  receivingPaused_ = paused;
  if (connection_) connection_->setPaused(paused);
}

void StandardURLProtocol::responseTimeout() {
  // The transfer is ended first, so a response that arrives late cannot mix with what the base
  // delivers for the timeout.
  abort();
  CommonURLProtocol::responseTimeout();
}

void StandardURLProtocol::abort() {
  cancelResponseTimeout();
  if (connection_) connection_->cancel();
  connection_ = nullptr;
}

void StandardURLProtocol::stopLoading() {
  cancelResponseTimeout();
  if (connection_) connection_->cancel();
  connection_ = nullptr;
  CommonURLProtocol::stopLoading();
}

void StandardURLProtocol::connectionDidReceiveAuthenticationChallenge(
    const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  const std::shared_ptr<sdk::URLAuthenticationChallengeSender>& sender = challenge->sender();
  if (!sender) return;
  const sdk::URLProtectionSpace& space = challenge->protectionSpace();
  if (space.authenticationMethod() != sdk::kURLAuthenticationMethodServerTrust) {
    // The base answers a copy of the challenge whose sender is the proxy one, so its answer
    // reaches the inner connection and a cancelled login also ends the transfer.
    auto self = std::static_pointer_cast<StandardURLProtocol>(shared_from_this());
    auto proxied = std::make_shared<const sdk::URLAuthenticationChallenge>(
        *challenge, std::make_shared<ProxySender>(challenge, self));
    handleChallenge(proxied);
    return;
  }

  const std::shared_ptr<sdk::SecTrust>& trust = space.serverTrust();
  // Stays invalid when the space has no trust; a failed evaluation becomes another error. Neither
  // counts as trusted below.
  sdk::SecTrustResultType result = sdk::kSecTrustResultInvalid;
  if (trust && trust->evaluate(&result) != sdk::errSecSuccess) result = sdk::kSecTrustResultOtherError;
  std::shared_ptr<WebViewRequestDelegate> delegate = webReqDelegate(request());
  // Only a trusted chain or the user's exception for this very certificate goes on; every
  // other result fails as a certificate the user has not accepted.
  bool trusted = result == sdk::kSecTrustResultProceed || result == sdk::kSecTrustResultUnspecified;
  if (trust && (trusted || isCertificateAccepted(space))) {
    // The browser gets the evaluation's own result even when the user's exception let the load
    // pass, so an accepted certificate is still reported as one that did not evaluate as trusted.
    if (delegate) delegate->didReceiveSecurity(int32_t(result));
    sender->useCredential(sdk::URLCredential::credentialForTrust(trust), challenge);
    return;
  }
  // Records the problem before the load fails. This entry is what areIssuesWithSertificate()
  // finds, and what certificateAccepted() flips when it is called with a page address that has no
  // trust.
  CertificateExceptions::shared().set(space, false);
  sender->performDefaultHandlingForAuthenticationChallenge(challenge);
  if (delegate) delegate->didReceiveSecurity(int32_t(result));
}

void StandardURLProtocol::connectionDidCancelAuthenticationChallenge(
    const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  if (const auto& c = client()) c->URLProtocolDidCancelAuthenticationChallenge(shared_from_this(), challenge);
}

// --- The bypass byte counter ---

bool StandardURLProtocol::collectsDataUsage() const {
  // Asked afresh at each step, so the mode in force at the end of a load decides whether its body
  // counts. No connection means no accounting.
  return connection_ && shouldCollectDataUsageForRequest(connection_->currentRequest());
}

void StandardURLProtocol::startCollectingDataUsage(const std::shared_ptr<const sdk::URLResponse>& response) {
  if (!collectsDataUsage()) return;
  // -1 stands for an unknown length; it also remains when the Content-Length header is missing or
  // does not read as a number.
  expectedContentLength_ = -1;
  receivedContentLength_ = 0;
  const sdk::HTTPURLResponse* http = response ? response->asHTTP() : nullptr;
  if (!http) return;
  int64_t headerBytes = 0;
  // A field counts as its name, its value and 3 more: "X-A: b" gives 3 + 1 + 3 = 7.
  for (const auto& field : http->allHeaderFields())
    headerBytes += int64_t(field.first.size() + field.second.size() + 3);
  reportDataUsage(headerBytes);
  // These two statuses have no body by the HTTP standard, so 0 is expected even if a
  // Content-Length is announced.
  if (http->statusCode() == 204 || http->statusCode() == 304) {
    expectedContentLength_ = 0;
  } else if (std::optional<std::string> length = http->valueForHTTPHeaderField("Content-Length")) {
    if (std::optional<int64_t> announced = headerContentLength(*length)) expectedContentLength_ = *announced;
  }
}

void StandardURLProtocol::finishCollectingDataUsage() {
  if (!collectsDataUsage()) return;
  // With 1000 announced and 600 received 600 are reported, with 5 announced and 8 received 5, and
  // with no known length whatever was received.
  reportDataUsage(expectedContentLength_ >= 0 ? std::min(expectedContentLength_, receivedContentLength_)
                                              : receivedContentLength_);
  // The reset makes a second call harmless: it would report 0, which is ignored.
  receivedContentLength_ = 0;
  expectedContentLength_ = -1;
}

}  // namespace zarvo
