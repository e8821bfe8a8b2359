#include "sdk/network/http_url_protocol.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include <openssl/async.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/http_header_fields.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/network/content_decoder.h"
#include "sdk/network/curl_on_demand.h"
#include "sdk/network/host_lookup.h"
#include "sdk/network/http_authentication.h"
#include "sdk/network/http_load.h"
#include "sdk/network/reachability.h"
#include "sdk/security/trust.h"

namespace sdk {
namespace http_internal {
namespace {

// Whether `text` holds `word` (lower case), whatever the case of its letters.
bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); i++)
    if (sdk::EqualsIgnoringAsciiCase(text.substr(i, word.size()), word)) return true;
  return false;
}

// A header line as libcurl hands it over, without its line end.
[[gnu::always_inline]] inline std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// An HTTP token (RFC 9110 tchar): methods, field names, authentication schemes.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (std::isalnum(c)) continue;
    if (c == 0 || !std::strchr("!#$%&'*+-.^_`|~", c)) return false;
  }
  return true;
}

bool IsIPv6(const std::string& host) { return host.find(':') != std::string::npos; }

// A host name or address as it may stand in a URL given to libcurl.
bool IsPlainHost(const std::string& host) {
  if (host.empty()) return false;
  if (IsIPv6(host)) return IsIPAddressLiteral(host);
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

// Percent-encodes what a URL may not hold, so that a Location a server wrote loosely
// still makes a URL: excluded characters, a "%" that starts no escape, and "[" "]"
// after the authority (where only an IPv6 address may hold them).
std::string EscapeLoosely(std::string_view text) {
  size_t colon = text.find(':');
  size_t start = colon < text.find_first_of("/?#") ? colon + 1 : 0;  // after a scheme
  size_t authorityEnd = 0;
  if (text.substr(start, 2) == "//") authorityEnd = std::min(text.find_first_of("/?#", start + 2), text.size());
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool badEscape = c == '%' && PercentEscapedByteAt(text, i) < 0;
    bool bracket = (c == '[' || c == ']') && i >= authorityEnd;
    if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c) || badEscape || bracket) {
      AppendPercentEscape(&out, c);
    } else {
      out += char(c);
    }
  }
  return out;
}

int64_t URLErrorForTrustStatus(int32_t status) {
  switch (status) {
    case errSecCertificateExpired: return kURLErrorServerCertificateHasBadDate;
    case errSecCertificateNotValidYet: return kURLErrorServerCertificateNotYetValid;
    case errSecCreateChainFailed: return kURLErrorServerCertificateHasUnknownRoot;
    default: return kURLErrorServerCertificateUntrusted;
  }
}

bool NetworkAvailable() { return ReachabilityMonitor::isNetworkAvailable(ReachabilityMonitor::accessType()); }

int64_t URLErrorForTransfer(CURLcode result, long osErrno) {
  int64_t code;
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST: code = kURLErrorCannotFindHost; break;
    case CURLE_COULDNT_CONNECT:
      code = osErrno == ENETUNREACH ? kURLErrorNotConnectedToInternet : kURLErrorCannotConnectToHost;
      break;
    case CURLE_OPERATION_TIMEDOUT: code = kURLErrorTimedOut; break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: code = kURLErrorSecureConnectionFailed; break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: code = kURLErrorNetworkConnectionLost; break;
    case CURLE_BAD_CONTENT_ENCODING: code = kURLErrorCannotDecodeContentData; break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL: code = kURLErrorBadServerResponse; break;
    case CURLE_URL_MALFORMAT: code = kURLErrorBadURL; break;
    default: code = kURLErrorUnknown; break;
  }
  if ((code == kURLErrorCannotFindHost || code == kURLErrorCannotConnectToHost) && !NetworkAvailable())
    code = kURLErrorNotConnectedToInternet;
  return code;
}

// The SSL index under which a connection accepted only through its owner's answer is
// marked with the id of the load that accepted it, so that no other load takes it.
int ExceptionIndex() {
  static int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

uintptr_t NextLoadId() {
  static std::atomic<uintptr_t> last{0};
  return ++last;
}

// The sender of the load's challenges: takes each answer to the loading thread, always in
// a turn of its own (an owner may answer inside the call that raised the challenge).
class HTTPProtocol::Sender : public URLAuthenticationChallengeSender {
 public:
  Sender(std::weak_ptr<HTTPProtocol> protocol, uint64_t serial) : protocol_(std::move(protocol)), serial_(serial) {}

  void useCredential(const URLCredential& credential,
                     const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kCredential, credential);
  }
  void continueWithoutCredentialForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kContinue, std::nullopt);
  }
  void cancelAuthenticationChallenge(const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kCancel, std::nullopt);
  }
  void performDefaultHandlingForAuthenticationChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kDefault, std::nullopt);
  }
  void rejectProtectionSpaceAndContinueWithChallenge(
      const std::shared_ptr<const URLAuthenticationChallenge>&) override {
    post(Answer::kReject, std::nullopt);
  }

 private:
  void post(Answer answer, std::optional<URLCredential> credential) {
    URLLoader::loadingThread()->perform(
        [protocol = protocol_, serial = serial_, answer, credential = std::move(credential)] {
          if (auto p = protocol.lock()) p->answer(serial, answer, credential);
        });
  }

  const std::weak_ptr<HTTPProtocol> protocol_;
  const uint64_t serial_;
};

// --- The load ---

std::shared_ptr<HTTPCookieStorage> HTTPProtocol::cookieStorage() const {
  std::shared_ptr<HTTPCookieStorage> storage =
      URLProtocol::weakPropertyForKey<HTTPCookieStorage>(kHTTPCookieStorageProperty, loadRequest_);
  return storage ? storage : HTTPCookieStorage::sharedHTTPCookieStorage();
}

void HTTPProtocol::startLoading() {
  lastProgress_ = Clock::monotonic();
  double timeout = loadRequest_.timeoutInterval();
  if (timeout > 0 && std::isfinite(timeout)) {
    timed_ = true;
    Engine::get().watchTimeout(this, Clock::now() + timeout);
  }
  if (loadRequest_.HTTPBodyStream()) {
    fail(kURLErrorUnsupportedURL);
    return;
  }
  if (!IsToken(loadRequest_.HTTPMethod())) {
    fail(kURLErrorUnknown);
    return;
  }
  const std::string& host = host_;
  if (!IsPlainHost(host)) {
    fail(kURLErrorBadURL);
    return;
  }
  if (IsIPAddressLiteral(host)) {
    beginTransfer(false);
    return;
  }
  // A name resolved a moment ago is not asked again: loads come in bursts.
  if (Engine::get().knownEntry(host, port(), &resolveEntry_)) {
    beginTransfer(false);
    return;
  }
  lookup_ = HostLookup::create(host);
  std::weak_ptr<HTTPProtocol> weak = self();
  bool started = lookup_->start(DefaultModes(), [weak](HostLookup&, const HostLookupResult& result) {
    if (auto p = weak.lock()) p->resolved(result);
  });
  if (!started) fail(kURLErrorDNSLookupFailed);
}

void HTTPProtocol::resolved(const HostLookupResult& result) {
  if (ended_) return;
  lastProgress_ = Clock::monotonic();
  if (result.failed() || result.addresses.empty()) {
    lookup_.reset();
    fail(NetworkAvailable() ? kURLErrorCannotFindHost : kURLErrorNotConnectedToInternet);
    return;
  }
  if (lookup_) Engine::get().rememberAddresses(lookup_->name(), result.addresses);
  lookup_.reset();
  resolveEntry_ = Engine::ResolveEntry(host_, port(), result.addresses);
  beginTransfer(false);
}

std::string HTTPProtocol::requestTarget() const {
  std::string target = loadRequest_.url().percentEncodedPath().value_or("");
  if (target.empty()) target = "/";
  if (std::optional<std::string> query = loadRequest_.url().query()) target += "?" + *query;
  return target;
}

void HTTPProtocol::beginTransfer(bool freshConnection) {
  endTransfer();
  status_ = 0;
  fields_ = HTTPHeaderFields();
  interim_ = false;
  responseDelivered_ = false;
  response_.reset();
  transferComplete_ = false;
  decoder_.reset();
  unsupportedCoding_ = false;
  curlPaused_ = false;
  bodyEnded_ = false;
  progressReceived_ = progressSent_ = 0;

  const URL& url = loadRequest_.url();
  const std::string& host = host_;
  std::string text = (https_ ? "https://" : "http://") + (IsIPv6(host) ? "[" + host + "]" : host) + ":" +
                     std::to_string(port()) + requestTarget();

  handle_ = Engine::get().takeHandle(this);
  if (!handle_) {
    fail(kURLErrorUnknown);
    return;
  }
  easy_ = handle_->easy;
  curl_easy_setopt(easy_, CURLOPT_URL, text.c_str());
  if (freshConnection || handle_->freshConnection) {
    curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, long(freshConnection));
    handle_->freshConnection = freshConnection;
  }
  // libcurl's name cache keeps the addresses given for a host and port: they are given
  // again only when they changed. A list a handle was given is taken back, as libcurl
  // would apply it at each transfer's start.
  if (!resolveEntry_.empty() && !Engine::get().nameCacheHolds(resolveEntry_)) {
    resolveList_ = curl_slist_append(nullptr, resolveEntry_.c_str());
    curl_easy_setopt(easy_, CURLOPT_RESOLVE, resolveList_);
    handle_->resolveList = true;
  } else if (handle_->resolveList) {
    curl_easy_setopt(easy_, CURLOPT_RESOLVE, nullptr);
    handle_->resolveList = false;
  }

  // Method and body. A handle whose last request was no plain GET goes back to one first.
  const std::string& method = loadRequest_.HTTPMethod();
  const std::optional<std::string>& body = loadRequest_.HTTPBody();
  body_ = body.value_or("");
  bool plainGet = method == "GET" && !body;
  if (handle_->otherMethod) {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(-1));
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  }
  handle_->otherMethod = !plainGet;
  if (method == "HEAD") {
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (body || method == "POST") {
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.c_str());
    if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // Header fields: the request's, then the cookies and the login this loader adds.
  std::string cookie;
  if (loadRequest_.HTTPShouldHandleCookies() && !loadRequest_.valueForHTTPHeaderField("Cookie")) {
    HTTPHeaderFields cookies = HTTPCookie::requestHeaderFieldsWithCookies(cookieStorage()->cookiesForURL(url));
    cookie = cookies.valueForField("Cookie").value_or("");
  }
  curl_slist* fields = requestFields();
  const std::string* authorization = login_ && !login_->authorization.empty() ? &login_->authorization : nullptr;
  if (!cookie.empty() || authorization) {
    for (curl_slist* item = fields; item; item = item->next) headerList_ = curl_slist_append(headerList_, item->data);
    if (!cookie.empty()) headerList_ = curl_slist_append(headerList_, ("Cookie: " + cookie).c_str());
    if (authorization)
      headerList_ = curl_slist_append(
          headerList_, ((login_->proxy ? "Proxy-Authorization: " : "Authorization: ") + *authorization).c_str());
    fields = headerList_;
  }
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, fields);

  Engine::get().add(self(), easy_);
}

curl_slist* HTTPProtocol::requestFields() {
  if (requestFieldsMade_) return requestFields_;
  requestFieldsMade_ = true;
  for (const auto& [name, value] : loadRequest_.allHTTPHeaderFields()) {
    if (!IsToken(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      Log::write("HTTP loader: a request to %s has a field that is not valid (\"%s\"): it is not sent", host_.c_str(),
                 name.c_str());
      continue;
    }
    // "Name;" sends an empty field; "Name:" would remove it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    requestFields_ = curl_slist_append(requestFields_, line.c_str());
  }
  // Compressed bodies are asked for here rather than through libcurl's option, which costs
  // it work on every transfer though it leaves the decoding to the load.
  if (!loadRequest_.valueForHTTPHeaderField("Accept-Encoding"))
    requestFields_ = curl_slist_append(requestFields_, "Accept-Encoding: gzip, deflate");
  // No "100-continue" round trip before a body. Every field costs libcurl work on every
  // transfer, so a request without a body goes without.
  if (loadRequest_.HTTPBody() || loadRequest_.HTTPMethod() == "POST")
    requestFields_ = curl_slist_append(requestFields_, "Expect:");
  return requestFields_;
}

void HTTPProtocol::endTransfer(bool completed) {
  if (easy_) {
    EasyHandle* handle = handle_;
    easy_ = nullptr;
    handle_ = nullptr;
    bool waiting = trust_ == Trust::kAsking;
    if (waiting) trust_ = Trust::kRefused;  // what the paused handshake sees when it goes on
    Engine::get().remove(handle->easy, waiting);
    Engine::get().giveBackHandle(handle, completed && !waiting && !curlPaused_);
  }
  curl_slist_free_all(headerList_);
  headerList_ = nullptr;
  curl_slist_free_all(resolveList_);
  resolveList_ = nullptr;
  trust_ = Trust::kNone;
  peerChain_.clear();
}

void HTTPProtocol::stopLoading() {
  ended_ = true;
  if (lookup_) lookup_->cancel();
  lookup_.reset();
  stopTimeout();
  endTransfer();
}

void HTTPProtocol::fail(int64_t code) {
  if (ended_) return;
  ended_ = true;
  stopTimeout();
  if (lookup_) lookup_->cancel();
  client()->URLProtocolDidFailWithError(shared_from_this(), Error::URLError(code, loadRequest_.url()));
}

void HTTPProtocol::finish() {
  if (ended_) return;
  ended_ = true;
  stopTimeout();
  client()->URLProtocolDidFinishLoading(shared_from_this());
}

double HTTPProtocol::checkTimeout() {
  if (ended_ || !timed_) return kDistantFuture;
  double timeout = loadRequest_.timeoutInterval();
  double idle = Clock::monotonic() - lastProgress_;
  bool waiting = waitingForOwner_ || receivingPaused_;
  if (waiting || idle < timeout) return Clock::now() + (waiting ? timeout : timeout - idle);
  endTransfer();
  fail(kURLErrorTimedOut);
  return kDistantFuture;
}

size_t HTTPProtocol::onHeader(std::string_view line) {
  lastProgress_ = Engine::get().workTime();
  if (ended_ || redirected_) return 0;
  std::string_view text = TrimHTTPWhitespace(WithoutLineEnd(line));
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    size_t space = text.find(' ');
    version_ = std::string(text.substr(0, space));
    status_ = space == std::string_view::npos ? 0 : std::atoll(std::string(text.substr(space + 1, 3)).c_str());
    fields_ = HTTPHeaderFields();
    // Room for a usual answer's fields in one allocation.
    fields_.reserve(12);
    lastField_ = kNoField;
    interim_ = status_ >= 100 && status_ < 200;
    return line.size();
  }
  if (text.empty()) {
    if (interim_ || status_ == 0) return line.size();
    return headersDone() ? line.size() : 0;
  }
  if ((line[0] == ' ' || line[0] == '\t') && lastField_ != kNoField) {
    // A folded line continues the field before it.
    const HTTPHeaderFields::Field& field = fields_.fields()[lastField_];
    fields_.setValue(field.second + " " + std::string(text), field.first);
    return line.size();
  }
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return line.size();  // not a field: ignored
  lastField_ = fields_.addValue(TrimHTTPWhitespace(text.substr(colon + 1)), TrimHTTPWhitespace(text.substr(0, colon)));
  return line.size();
}

bool HTTPProtocol::headersDone() {
  const URL& url = loadRequest_.url();
  // The fields go to the response, which the load reads them from from now on.
  response_ = std::make_shared<HTTPURLResponse>(url, status_, std::move(version_), std::move(fields_));
  fields_ = HTTPHeaderFields();
  const HTTPHeaderFields& fields = response_->allHeaderFields();
  // The fields the load reads itself, in one look (each name is there once).
  std::string_view contentEncoding;
  const std::string* location = nullptr;
  bool setsCookies = false;
  for (const auto& [name, value] : fields) {
    if (EqualsIgnoringAsciiCase(name, "Content-Encoding")) {
      contentEncoding = value;
    } else if (EqualsIgnoringAsciiCase(name, "Location")) {
      location = &value;
    } else if (EqualsIgnoringAsciiCase(name, "Set-Cookie")) {
      setsCookies = true;
    }
  }
  decoder_ = ContentDecoder::create(contentEncoding, &unsupportedCoding_);
  if (loadRequest_.HTTPShouldHandleCookies() && setsCookies) {
    std::vector<std::shared_ptr<const HTTPCookie>> cookies = HTTPCookie::cookiesWithResponseHeaderFields(fields, url);
    if (!cookies.empty()) cookieStorage()->setCookies(cookies, url, loadRequest_.mainDocumentURL());
  }
  if (location && (status_ == 301 || status_ == 302 || status_ == 303 || status_ == 307 || status_ == 308)) {
    URL target = URL::URLWithString(EscapeLoosely(TrimHTTPWhitespace(*location)), url).absoluteURL();
    if (!target.isNull()) {
      redirect(target);
      return false;  // the redirect's body is not wanted
    }
  }
  if (status_ == 401 || status_ == 407) {
    if (!login_) login_ = std::make_unique<Login>();
    login_->proxy = status_ == 407;
    std::vector<HTTPAuthChallenge> challenges = AnswerableHTTPAuthChallenges(ParseHTTPAuthChallenges(
        fields.valueForField(login_->proxy ? "Proxy-Authenticate" : "WWW-Authenticate").value_or("")));
    if (!challenges.empty()) {
      login_->challenges = std::move(challenges);
      login_->index = 0;
      waitingForLogin_ = true;
      askAboutLogin();
      return true;  // the body waits for the answer
    }
  }
  deliverResponse();
  return true;
}

void HTTPProtocol::deliverResponse() {
  if (responseDelivered_ || !response_) return;
  responseDelivered_ = true;
  auto noStore = [](const std::optional<std::string>& cacheControl) {
    return cacheControl && ContainsIgnoringCase(*cacheControl, "no-store");
  };
  URLCacheStoragePolicy policy = noStore(response_->valueForHTTPHeaderField("Cache-Control")) ||
                                         noStore(loadRequest_.valueForHTTPHeaderField("Cache-Control"))
                                     ? kURLCacheStorageNotAllowed
                                     : kURLCacheStorageAllowed;
  client()->URLProtocolDidReceiveResponse(shared_from_this(), response_, policy);
}

void HTTPProtocol::redirect(const URL& target) {
  redirected_ = true;
  ended_ = true;
  stopTimeout();
  URLRequest next = loadRequest_;
  next.setURL(target);
  const std::string& method = loadRequest_.HTTPMethod();
  if ((status_ == 303 && method != "HEAD") || ((status_ == 301 || status_ == 302) && method == "POST")) {
    next.setHTTPMethod("GET");
    next.setHTTPBody(std::nullopt);
    HTTPHeaderFields fields = next.allHTTPHeaderFields();
    fields.remove("Content-Type");
    fields.remove("Content-Length");
    next.setAllHTTPHeaderFields(std::move(fields));
  }
  client()->URLProtocolWasRedirectedToRequest(shared_from_this(), next, response_);
}

size_t HTTPProtocol::onData(const char* data, size_t length) {
  lastProgress_ = Engine::get().workTime();
  if (ended_ || redirected_) return 0;
  if (waitingForLogin_) return CURL_WRITEFUNC_PAUSE;  // kept by libcurl until the answer
  if (holdsBody()) {
    // Kept by libcurl, which reads no more until the transfer goes on.
    curlPaused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  deliverResponse();
  if (!response_) {
    // Bytes after an interim answer alone (a 101 nobody asked for): no HTTP answer to
    // give them with. libcurl stops the transfer.
    bodyWithoutAnswer_ = true;
    return 0;
  }
  if (unsupportedCoding_) {
    fail(kURLErrorCannotDecodeContentData);
    return 0;
  }
  if (!decoder_) {
    std::string piece = URLLoader::takeBodyBuffer();
    piece.assign(data, length);
    client()->URLProtocolDidLoadOwnedData(shared_from_this(), std::move(piece));
    return length;
  }
  decoder_->write(std::string_view(data, length));
  decodeSome();
  return ended_ ? 0 : length;
}

void HTTPProtocol::decodeSome() {
  size_t budget = kDecodeSliceBytes;
  while (!ended_ && !receivingPaused_ && decoder_ && budget > 0) {
    std::string piece;
    ContentDecoder::Result result = decoder_->read(piece, std::min<size_t>(budget, kReceiveBufferSize));
    if (result == ContentDecoder::Result::kError) {
      fail(kURLErrorCannotDecodeContentData);
      return;
    }
    if (piece.empty()) break;
    budget -= piece.size();
    lastProgress_ = Clock::monotonic();
    if (decoder_->decodedBeyondBound()) {
      Log::write("HTTP loader: the body from %s decodes to more than %llu times its size: refused", host_.c_str(),
                 static_cast<unsigned long long>(kMaxDecodedRatio));
      fail(kURLErrorDataLengthExceedsMaximum);
      return;
    }
    client()->URLProtocolDidLoadOwnedData(shared_from_this(), std::move(piece));
  }
  if (ended_ || receivingPaused_) return;
  if (decoder_ && decoder_->pending()) {
    scheduleDecode();
  } else if (bodyEnded_) {
    finish();
  } else {
    resumeTransfer();
  }
}

void HTTPProtocol::scheduleDecode() {
  if (decodeQueued_) return;
  decodeQueued_ = true;
  std::weak_ptr<HTTPProtocol> weak = self();
  RunLoop::current().perform([weak] {
    auto p = weak.lock();
    if (!p) return;
    p->decodeQueued_ = false;
    if (!p->ended_) p->decodeSome();
  });
}

void HTTPProtocol::resumeTransfer() {
  if (!curlPaused_ || !easy_ || holdsBody() || waitingForLogin_ || ended_) return;
  curlPaused_ = false;
  // libcurl may hand over the piece it kept from inside this call.
  curl_easy_pause(easy_, CURLPAUSE_CONT);
}

void HTTPProtocol::setReceivingPaused(bool paused) {
  if (receivingPaused_ == paused) return;
  receivingPaused_ = paused;
  if (paused) return;
  lastProgress_ = Clock::monotonic();
  // Never from inside libcurl's own call that led here.
  std::weak_ptr<HTTPProtocol> weak = self();
  RunLoop::current().perform([weak] {
    auto p = weak.lock();
    if (p && !p->ended_ && !p->receivingPaused_) p->decodeSome();
  });
}

void HTTPProtocol::onTransferDone(CURLcode result) {
  if (ended_) {
    endTransfer();
    return;
  }
  if (freshConnection_) {
    // The transfer stopped before its request, on a connection another load's owner
    // accepted: again, on a connection of its own.
    freshConnection_ = false;
    beginTransfer(true);
    return;
  }
  if (waitingForLogin_) {
    transferComplete_ = true;
    completeResult_ = result;
    return;
  }
  long osErrno = 0;
  if (easy_) curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
  int64_t trustError = trust_ == Trust::kRefused ? trustError_ : 0;
  endTransfer(result == CURLE_OK && !trustError);
  if (trustError) {
    fail(trustError);
  } else if (bodyWithoutAnswer_) {
    fail(kURLErrorBadServerResponse);
  } else if (result != CURLE_OK) {
    fail(URLErrorForTransfer(result, osErrno));
  } else if (!response_) {
    fail(kURLErrorBadServerResponse);
  } else {
    deliverResponse();
    if (decoder_ && decoder_->pending()) {
      bodyEnded_ = true;  // finished once the rest is decoded
      decodeSome();
      return;
    }
    finish();
  }
}

// Inside OpenSSL's handshake: the first time the chain is kept and the owner asked, and
// the handshake waits (an asynchronous pause) until the answer came.
int HTTPProtocol::onVerify(X509_STORE_CTX* store) {
  SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (trust_ == Trust::kNone) {
    peerChain_ = SecCertificate::peerChainOf(store);
    trust_ = Trust::kAsking;
    Engine::get().askAboutTrust(this);
  }
  while (trust_ == Trust::kAsking) {
    if (!ASYNC_get_current_job()) {
      trust_ = Trust::kRefused;
      trustError_ = kURLErrorSecureConnectionFailed;
      break;
    }
    ASYNC_pause_job();  // back here when libcurl next drives the handshake
  }
  if (trust_ != Trust::kAccepted) return 0;
  if (exception_ && ssl) {
    SSL_set_ex_data(ssl, ExceptionIndex(), reinterpret_cast<void*>(loadId_));
    // Nor does its session serve another load: it is not kept for resumption (the
    // connection's context is its own).
    SSL_CTX_set_session_cache_mode(SSL_get_SSL_CTX(ssl), SSL_SESS_CACHE_OFF);
  }
  return 1;
}

// The connection is made (or taken from libcurl's pool), the request not sent yet.
int HTTPProtocol::onPrerequest() {
  if (resolveList_) Engine::get().nameCached(resolveEntry_);
  if (!https_) return CURL_PREREQFUNC_OK;
  struct curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info || !info->internals)
    return CURL_PREREQFUNC_OK;
  SSL* ssl = static_cast<SSL*>(info->internals);
  SSL_clear_mode(ssl, SSL_MODE_ASYNC);  // the handshake is over: reads and writes need no pauses
  void* acceptedBy = SSL_get_ex_data(ssl, ExceptionIndex());
  if (acceptedBy && acceptedBy != reinterpret_cast<void*>(loadId_)) {
    freshConnection_ = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

std::shared_ptr<const URLAuthenticationChallenge> HTTPProtocol::makeChallenge(
    URLProtectionSpace space, std::optional<URLCredential> proposed, int64_t failures,
    std::shared_ptr<const URLResponse> failureResponse) {
  waitingForOwner_ = true;
  auto sender = std::make_shared<Sender>(self(), ++serial_);
  return std::make_shared<URLAuthenticationChallenge>(std::move(space), std::move(proposed), failures,
                                                      std::move(failureResponse), std::nullopt, std::move(sender));
}

void HTTPProtocol::askAboutTrust() {
  if (trust_ != Trust::kAsking || ended_) return;
  Engine::get().hold(easy_, true);
  const std::string& host = host_;
  std::shared_ptr<SecTrust> trust = SecTrust::createWithCertificates(peerChain_, host);
  if (!trust) {
    answerTrust(Answer::kCancel, std::nullopt);
    return;
  }
  URLProtectionSpace space(host, port(), "https", std::nullopt, kURLAuthenticationMethodServerTrust);
  space.setServerTrust(trust);
  client()->URLProtocolDidReceiveAuthenticationChallenge(shared_from_this(),
                                                         makeChallenge(std::move(space), std::nullopt, 0, nullptr));
}

void HTTPProtocol::answer(uint64_t serial, Answer answer, const std::optional<URLCredential>& credential) {
  if (ended_ || serial != serial_) return;  // an answer to a challenge that is over
  serial_++;
  waitingForOwner_ = false;
  lastProgress_ = Clock::monotonic();
  if (trust_ == Trust::kAsking) {
    answerTrust(answer, credential);
  } else if (waitingForLogin_) {
    answerLogin(answer, credential);
  }
}

void HTTPProtocol::answerTrust(Answer answer, const std::optional<URLCredential>& credential) {
  // The default evaluation: the system's roots, the host; never what the owner did to
  // the challenge's own trust.
  std::shared_ptr<SecTrust> fresh = SecTrust::createWithCertificates(peerChain_, host_);
  int32_t status = errSecNotTrusted;
  bool trusted = fresh && fresh->evaluateWithError(&status);
  if (answer == Answer::kCredential && credential && credential->serverTrust()) {
    trust_ = Trust::kAccepted;
    exception_ = !trusted;
  } else if (answer == Answer::kCancel) {
    trust_ = Trust::kRefused;
    trustError_ = kURLErrorUserCancelledAuthentication;
  } else if (trusted) {
    trust_ = Trust::kAccepted;
    exception_ = false;
  } else {
    trust_ = Trust::kRefused;
    trustError_ = URLErrorForTrustStatus(status);
  }
  Engine::get().hold(easy_, false);
  Engine::get().poke(easy_);
}

URLProtectionSpace HTTPProtocol::authSpace(const HTTPAuthChallenge& challenge) const {
  std::string method =
      challenge.scheme == "digest" ? kURLAuthenticationMethodHTTPDigest : kURLAuthenticationMethodHTTPBasic;
  const std::string& host = host_;
  std::string scheme = https() ? "https" : "http";
  std::optional<std::string> realm;
  if (challenge.has("realm")) realm = challenge.param("realm");
  if (login_ && login_->proxy) return URLProtectionSpace::proxy(host, port(), scheme, realm, method);
  return URLProtectionSpace(host, port(), scheme, realm, method);
}

void HTTPProtocol::askAboutLogin() {
  Login& login = *login_;
  URLProtectionSpace space = authSpace(login.challenges[login.index]);
  // The credential sent for this space was refused: count it, and propose it again.
  std::optional<URLCredential> proposed;
  if (login.credential && login.credentialSpace && *login.credentialSpace == space) {
    login.failures++;
    proposed = login.credential;
  } else {
    login.failures = 0;
  }
  client()->URLProtocolDidReceiveAuthenticationChallenge(
      shared_from_this(), makeChallenge(std::move(space), std::move(proposed), login.failures, response_));
}

std::string HTTPProtocol::authorizationFor(const HTTPAuthChallenge& challenge, const URLCredential& credential) const {
  unsigned char random[16];
  RAND_bytes(random, sizeof(random));
  return HTTPAuthorization(challenge, credential, loadRequest_.HTTPMethod(), requestTarget(),
                           LowerHex(random, sizeof(random)));
}

void HTTPProtocol::answerLogin(Answer answer, const std::optional<URLCredential>& credential) {
  switch (answer) {
    case Answer::kCredential:
      if (credential && !credential->serverTrust()) {
        const HTTPAuthChallenge& challenge = login_->challenges[login_->index];
        std::string authorization = authorizationFor(challenge, *credential);
        if (!authorization.empty()) {
          login_->credential = credential;
          login_->credentialSpace = authSpace(challenge);
          login_->authorization = std::move(authorization);
          waitingForLogin_ = false;
          beginTransfer(false);
          return;
        }
      }
      continueWithoutCredential();  // nothing that can be sent
      return;
    case Answer::kReject:
      if (login_->index + 1 < login_->challenges.size()) {
        login_->index++;
        askAboutLogin();
        return;
      }
      continueWithoutCredential();
      return;
    case Answer::kCancel:
      endTransfer();
      fail(kURLErrorUserCancelledAuthentication);
      return;
    case Answer::kContinue:
    case Answer::kDefault: continueWithoutCredential(); return;
  }
}

void HTTPProtocol::continueWithoutCredential() {
  waitingForLogin_ = false;
  deliverResponse();
  if (transferComplete_) {
    onTransferDone(completeResult_);
  } else if (easy_) {
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // the body held back comes now
  }
}

}  // namespace http_internal

std::shared_ptr<URLProtocolClass> HTTPURLProtocolClass() {
  return URLProtocolClassOf<http_internal::HTTPProtocol>();
}

void RegisterHTTPURLProtocol() {
  static std::once_flag once;
  std::call_once(once, [] { URLProtocol::registerSystemClass(HTTPURLProtocolClass()); });
}

void WarmHTTPLoading(std::function<void()> done) {
  URLLoader::loadingThread()->perform([done = std::move(done)] {
    http_internal::Engine::get();
    if (done) done();
  });
}

}  // namespace sdk
