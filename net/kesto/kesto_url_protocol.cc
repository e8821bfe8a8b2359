// The proxy URL protocol: admission, the start of a load on the Kesto thread, the request
// stream, the re-issue paths, and the reply side (kesto_url_protocol.h).
#include "net/kesto/kesto_url_protocol.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "net/kesto/kesto_thread.h"
#include "net/loading/data_zarvo.h"
#include "net/loading/url_response_zarvo.h"
#include "net/protocols/header_numbers.h"
#include "net/protocols/standard_url_protocol.h"
#include "net/request/url_request_zarvo.h"
#include "runtime/routing/traffic_router.h"
#include "runtime/routing/traffic_routing_format.h"
#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/http_cookie.h"
#include "sdk/foundation/http_cookie_storage.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/foundation/utf8.h"
#include "sdk/network/content_decoder.h"

namespace zarvo {

namespace {

// Decoded body pieces.
constexpr size_t kInflateChunk = 2048;
// Slices of a reply's body handed to the loading thread and not yet taken there: no more
// than a load keeps for an owner on another thread.
constexpr int kSlicesInFlight = int(std::max<size_t>(sdk::URLLoader::kMaxUndeliveredBytes / sdk::kDecodeSliceBytes, 1));
// Request body pieces read from a body stream.
constexpr size_t kBodyChunk = 2048;
// zlib's window bits: a zlib or gzip wrapper, detected; raw deflate data.
constexpr int kWindowBitsAutomatic = 47;
// zlib takes a negative value to mean that no header or checksum surrounds the data; 15 is the
// window size as a power of two, 32 KB.
constexpr int kWindowBitsRaw = -15;

// The hosts the proxy sent away, until a time in whole seconds since 1970.
struct BypassTable {
  std::recursive_mutex lock;
  // A time of 0 marks a host that was seen but not sent away.
  std::unordered_map<std::string, int32_t> until{10};
};

BypassTable& Bypass() {
  static BypassTable* table = new BypassTable;
  return *table;
}

int32_t NowSeconds() { return int32_t(int64_t(sdk::Clock::now())); }

// Under the table's lock.
void DropExpired(BypassTable& table, int32_t now) {
  // A time equal to now counts as passed, matching the now >= until test in canInitWithRequest.
  // Entries of 0 go too.
  for (auto it = table.until.begin(); it != table.until.end();)
    it = it->second <= now ? table.until.erase(it) : std::next(it);
}

std::atomic<bool>& PrivateFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// The counters are stored as two raw 64-bit integers, compressed first. Data of another size, such
// as none at all, reads as two zeros. Either pointer may be null when the caller wants just one of
// them.
void ReadCounters(int64_t* compressed, int64_t* uncompressed) {
  sdk::Value::Data data = sdk::UserDefaults::standard()->dataForKey(kKestoCountersKey);
  int64_t values[2] = {0, 0};
  if (data.size() == sizeof values) std::memcpy(values, data.data(), sizeof values);
  if (compressed) *compressed = values[0];
  if (uncompressed) *uncompressed = values[1];
}

bool IsMainDocument(const sdk::URLRequest& request) {
  const sdk::URL& main = request.mainDocumentURL();
  return !main.isNull() && request.url().absoluteString() == main.absoluteString();
}

// What Digest hashes and names as the request's "uri": its target, path and query.
std::string RequestTarget(const sdk::URL& url) {
  std::string target = url.percentEncodedPath().value_or("");
  if (target.empty()) target = "/";
  // A query that is present but empty still adds its question mark, so the target stays as the URL
  // has it.
  if (std::optional<std::string> query = url.query()) target += "?" + *query;
  return target;
}

// ---- Challenge parameters: name=value pairs separated by commas ----

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}
bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// The pairs of text in order, names lower-cased; parsing stops at the first pair that is
// not name=value.
std::vector<std::pair<std::string, std::string>> ParseParameters(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t i = 0;
  const size_t n = text.size();
  // One turn reads one pair. The text realm="a b", qop=auth gives ("realm", "a b") and then
  // ("qop", "auth"). Stray commas and blanks before a name are skipped, so empty list elements do
  // no harm.
  while (i < n) {
    while (i < n && (IsSpace(text[i]) || text[i] == ',')) ++i;
    size_t nameStart = i;
    while (i < n && IsTokenChar(text[i])) ++i;
    if (i == nameStart) break;
    std::string name(text.substr(nameStart, i - nameStart));
    name = sdk::AsciiLowercase(name);
    while (i < n && IsSpace(text[i])) ++i;
    if (i >= n || text[i] != '=') break;
    ++i;
    while (i < n && IsSpace(text[i])) ++i;
    std::string value;
    if (i < n && text[i] == '"') {
      ++i;
      bool closed = false;
      while (i < n) {
        char c = text[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (c == '\\' && i < n) c = text[i++];
        value += c;
      }
      // An unclosed quote drops this pair and ends the parsing; the pairs before it are kept.
      if (!closed) break;
    } else {
      // An unquoted value runs to the next comma. Blanks inside it stay, those at its end are
      // trimmed.
      size_t valueStart = i;
      while (i < n && text[i] != ',') ++i;
      size_t valueEnd = i;
      while (valueEnd > valueStart && IsSpace(text[valueEnd - 1])) --valueEnd;
      value = std::string(text.substr(valueStart, valueEnd - valueStart));
    }
    pairs.emplace_back(std::move(name), std::move(value));
  }
  return pairs;
}

// The scheme's position: the first "Basic" or "Digest" (first letter in either case)
// followed by white space; the parameters follow it.
bool FindScheme(std::string_view header, bool* basic, std::string_view* parameters) {
  // Tries each position, so a scheme listed after another one is found as well. The strings lack
  // their first letter because that letter alone is matched in either case: "basic " and "Basic "
  // are accepted, "BASIC " is not.
  for (size_t at = 0; at < header.size(); ++at) {
    for (std::string_view scheme : {std::string_view("asic"), std::string_view("igest")}) {
      char first = scheme == "asic" ? 'b' : 'd';
      if (sdk::AsciiToLower(header[at]) != first) continue;
      if (header.substr(at + 1, scheme.size()) != scheme) continue;
      size_t end = at + 1 + scheme.size();
      // A scheme name that ends the header has no parameters and does not count.
      if (end >= header.size() || !std::isspace(static_cast<unsigned char>(header[end]))) continue;
      while (end < header.size() && std::isspace(static_cast<unsigned char>(header[end]))) ++end;
      *basic = first == 'b';
      *parameters = header.substr(end);
      return true;
    }
  }
  return false;
}

// The loading thread's response to a redirect or a re-issue.
std::shared_ptr<sdk::HTTPURLResponse> MovedResponse(const sdk::URL& url) {
  return std::make_shared<sdk::HTTPURLResponse>(url, 301, "HTTP/1.1", sdk::HTTPHeaderFields());
}

}  // namespace

// ---- ThreadedURLProtocol ----

ThreadedURLProtocol::ThreadedURLProtocol(const sdk::URLRequest& request,
                                         std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                         std::shared_ptr<sdk::URLProtocolClient> client)
    : CommonURLProtocol(request, std::move(cachedResponse),
                        ThreadURLProtocolClient::wrapperForClient(std::move(client))) {}

std::shared_ptr<ThreadURLProtocolClient> ThreadedURLProtocol::threadClient() const {
  // The cast relies on the constructor, which passes the base class the wrapper made by
  // ThreadURLProtocolClient.
  return std::static_pointer_cast<ThreadURLProtocolClient>(client());
}

void ThreadedURLProtocol::startLoading() {
  // Announced before the base class starts, as stopLoading announces the stop after the base class
  // has stopped, so the two notices enclose the load.
  threadClient()->URLProtocolWillStartLoadingRequest(shared_from_this(), request());
  CommonURLProtocol::startLoading();
}

void ThreadedURLProtocol::stopLoading() {
  CommonURLProtocol::stopLoading();
  threadClient()->URLProtocolDidStopLoadingRequest(shared_from_this(), request());
}

// ---- Class methods ----

void KestoURLProtocol::registerInApplication(const std::shared_ptr<BrowsingModes>& modes) {
  sdk::URLProtocol::registerClass(protocolClass());
  if (modes) modes->addObserver(KestoBrowserHandler::shared());
  KestoConnectionData::registerInApplication();
}

std::shared_ptr<sdk::URLProtocolClass> KestoURLProtocol::protocolClass() {
  return sdk::URLProtocolClassOf<KestoURLProtocol>();
}

bool KestoURLProtocol::shouldInitWithRequest(const sdk::URLRequest&) {
  return isCompressingModeChosen();
}

// Tests run in turn, and one refusal leaves the request to other protocols. The bypass table comes
// last, so hosts refused for another reason get no entry in it.
bool KestoURLProtocol::canInitWithRequest(const sdk::URLRequest& request) {
  if (!shouldInitWithRequest(request) || bypass()) return false;
  const sdk::URL& url = request.url();
  if (url.scheme() != std::optional<std::string>("http")) return false;
  std::optional<std::string> host = url.host();
  if (!host || host->empty()) return false;
  // Qualified with the namespace because the class has its own bypassProxy(), which would hide
  // this function.
  if (zarvo::bypassProxy(request)) return false;
  std::string partner = sdk::UserDefaults::standard()->stringForKey(kKestoPartnerDomainKey);
  if (!partner.empty() && host->ends_with(partner)) return false;
  // A page's subresources follow the page's route.
  const sdk::URL& main = request.mainDocumentURL();
  uint16_t slot = main.isNull() || main == url ? TrafficRouter::slotForRequst(request)
                                               : TrafficRouter::slotForURL(main, sdk::URL());
  if (slot == traffic_routing_format::kDirectSlot) return false;

  BypassTable& table = Bypass();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  int32_t now = NowSeconds();
  // A host not seen before is added with time 0 and so is admitted; a known host keeps its time.
  auto [entry, added] = table.until.try_emplace(*host, 0);
  // Copied out before DropExpired runs, which may erase the very entry just added, its time being
  // 0, and leave the iterator dangling.
  int32_t until = entry->second;
  // Every host seen gets an entry: past a bound, those whose time has passed go.
  if (added && table.until.size() > kBypassTableBound) DropExpired(table, now);
  // A host sent away at 1000 for 60 seconds is refused at 1059 and admitted again at 1060.
  return now >= until;
}

bool KestoURLProtocol::bypass() {
  // One registered connection in bypass is enough to refuse requests for every host.
  bool any = false;
  KestoConnectionData::enumerateConnectionsUsingBlock(
      [&](const std::shared_ptr<KestoConnectionData>& connection) { any = any || connection->bypass(); });
  return any;
}

std::shared_ptr<KestoConnectionSelector> KestoURLProtocol::selectorForRequest(const sdk::URLRequest& request) {
  // The privacy is read at this moment. A load keeps the selector it got here, so a later switch
  // of mode affects later loads.
  return KestoConnectionSelector::selectorWithSlot(TrafficRouter::slotForRequst(request), privateBrowsing());
}

void KestoURLProtocol::setPrivateBrowsing(bool isPrivate) { PrivateFlag().store(isPrivate); }
bool KestoURLProtocol::privateBrowsing() { return PrivateFlag().load(); }

void KestoURLProtocol::bypassHost(const std::string& host, int seconds) {
  BypassTable& table = Bypass();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  int32_t now = NowSeconds();
  DropExpired(table, now);
  // Added in 64 bits and capped, so a very long time cannot wrap into the past. A newer time
  // replaces the old one, even when it is earlier.
  table.until[host] = int32_t(std::min<int64_t>(int64_t(now) + seconds, INT32_MAX));
}

void KestoURLProtocol::resetBypassTableForTesting() {
  BypassTable& table = Bypass();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  table.until.clear();
}

size_t KestoURLProtocol::bypassTableSizeForTesting() {
  BypassTable& table = Bypass();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  return table.until.size();
}

void KestoURLProtocol::addCompressed(int32_t compressed, int32_t uncompressed) {
  int64_t values[2];
  ReadCounters(&values[0], &values[1]);
  values[0] += compressed;
  values[1] += uncompressed;
  sdk::UserDefaults::standard()->setObject(sdk::Value::withData(values, sizeof values), kKestoCountersKey);
}

void KestoURLProtocol::getKestoCompressedBytes(int64_t* compressed, int64_t* uncompressed) {
  ReadCounters(compressed, uncompressed);
}

void KestoURLProtocol::getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed) {
  int64_t c, u;
  ReadCounters(&c, &u);
  // Bytes that went past the proxy count as both.
  int64_t direct = StandardURLProtocol::getTotalUncompressedBytes();
  // With 100 compressed, 300 uncompressed and 50 direct bytes the totals are 150 and 300 + 50 =
  // 350.
  if (compressed) *compressed = c + direct;
  if (uncompressed) *uncompressed = u + direct;
}

void KestoURLProtocol::clearCounters() {
  // The totals are a sum of both counters, so both have to be cleared for them to return to zero.
  sdk::UserDefaults::standard()->removeObjectForKey(kKestoCountersKey);
  StandardURLProtocol::clearCounter();
}

// Basic stops at its realm, while Digest goes through all the parameters that could be parsed. The
// options are filled along the way, so they can hold values even when the result is empty. A
// missing qop or algorithm is accepted; a qop without "auth", an algorithm other than "MD5" or a
// missing realm is not.
std::optional<sdk::URLProtectionSpace> KestoURLProtocol::parseAuthenticateHeader(std::string_view header,
                                                                                 const sdk::URL& requestURL,
                                                                                 sdk::HTTPHeaderFields* options) {
  bool basic = false;
  std::string_view parameters;
  if (!FindScheme(header, &basic, &parameters)) return std::nullopt;
  std::optional<std::string> realm, qop, algorithm;
  for (auto& [name, value] : ParseParameters(parameters)) {
    if (basic) {
      if (name != "realm") continue;
      realm = value;
      if (options) options->setValue(value, "realm");
      break;
    }
    if (options) options->setValue(value, name);
    if (name == "realm") realm = value;
    if (name == "qop") qop = value;
    if (name == "algorithm") algorithm = value;
  }
  if (!basic) {
    if (qop && !headerContainsString(*qop, "auth")) return std::nullopt;
    if (algorithm && *algorithm != "MD5") return std::nullopt;
  }
  if (!realm) return std::nullopt;
  // The port is 0 when the URL names none.
  return sdk::URLProtectionSpace(
      requestURL.host().value_or(""), requestURL.port().value_or(0), "http", realm,
      basic ? sdk::kURLAuthenticationMethodHTTPBasic : sdk::kURLAuthenticationMethodHTTPDigest);
}

// Basic encodes user and password joined by a colon: "a" and "b" give "Basic YTpi". Digest reads
// its parameters again from the challenge's 401 response, since the nonce, opaque and qop values
// are needed as the server sent them. The result is empty for another method or when no random
// bytes can be had.
std::optional<std::string> KestoURLProtocol::generateAuthorizationHeader(
    const sdk::URLAuthenticationChallenge& challenge, const sdk::URLCredential& credential,
    const sdk::URLRequest& request, std::optional<std::string> clientNonce) {
  const std::string& method = challenge.protectionSpace().authenticationMethod();
  const std::string& user = credential.user();
  const std::string& password = credential.password();
  if (method == sdk::kURLAuthenticationMethodHTTPBasic) return "Basic " + base64EncodedString(user + ":" + password);
  if (method != sdk::kURLAuthenticationMethodHTTPDigest) return std::nullopt;

  sdk::HTTPHeaderFields options;
  const sdk::HTTPURLResponse* failure = challenge.failureResponse() ? challenge.failureResponse()->asHTTP() : nullptr;
  if (failure)
    if (std::optional<std::string> header = failure->valueForHTTPHeaderField("WWW-authenticate"))
      parseAuthenticateHeader(*header, request.url(), &options);
  std::string realm = options.valueForField("realm").value_or("");
  // The same string is sent as uri and hashed into ha2; if the two differed, the server would
  // compute another response.
  std::string uri = RequestTarget(request.url());
  std::string value = "Digest username=\"" + user + "\",realm=\"" + realm + "\",uri=\"" + uri + "\"";
  if (std::optional<std::string> algorithm = options.valueForField("algorithm")) value += ",algorithm=" + *algorithm;
  std::optional<std::string> nonceValue = options.valueForField("nonce");
  if (nonceValue) value += ",nonce=\"" + *nonceValue + "\"";
  std::string nonce = nonceValue.value_or("");
  if (std::optional<std::string> opaque = options.valueForField("opaque")) value += ",opaque=\"" + *opaque + "\"";
  std::optional<std::string> qop;
  std::string cnonce;
  if (std::optional<std::string> offered = options.valueForField("qop")) {
    qop = headerContainsString(*offered, "auth") ? "auth" : "auth-int";
    // A nonce given by the caller makes the result repeatable.
    if (clientNonce) {
      cnonce = *clientNonce;
    } else {
      // Twelve bytes encode to exactly 16 base64 characters, with no padding.
      std::optional<std::string> random = randomDataOfLength(12);
      if (!random) return std::nullopt;
      cnonce = base64EncodedString(*random);
    }
    // The qop, cnonce and count sent here go into the hash below as well, so a change to one place
    // needs the same change in the other.
    value += ",qop=" + *qop + ",cnonce=\"" + cnonce + "\",nc=00000001";
  }
  std::string ha1 = MD5Hash(user + ":" + realm + ":" + password);
  std::string ha2 = MD5Hash(request.HTTPMethod() + ":" + uri);
  // Without a qop the older form is used, in which the nonce alone stands between the two hashes.
  std::string second = qop ? nonce + ":00000001:" + cnonce + ":" + *qop + ":" + ha2 : nonce + ":" + ha2;
  value += ",response=\"" + MD5Hash(ha1 + ":" + second) + "\"";
  return value;
}

// ---- The protocol object ----

KestoURLProtocol::KestoURLProtocol(const sdk::URLRequest& request,
                                   std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                                   std::shared_ptr<sdk::URLProtocolClient> client)
    : ThreadedURLProtocol(request, std::move(cachedResponse), std::move(client)), webp_(*this, *this) {}

KestoURLProtocol::~KestoURLProtocol() { freeMemory(); }

std::shared_ptr<KestoURLProtocol> KestoURLProtocol::self() {
  return std::static_pointer_cast<KestoURLProtocol>(shared_from_this());
}

sdk::URLRequest KestoURLProtocol::request() const {
  // Once a load has started, the request it was started with takes the place of the one the object
  // was made with.
  return loadingRequest_ ? *loadingRequest_ : ThreadedURLProtocol::request();
}

void KestoURLProtocol::startLoadingWithRequest(const sdk::URLRequest& request) {
  selector_ = selectorForRequest(request);
  connection_ = KestoConnectionData::kestoConnectionForSelector(selector_, true);
  // Comes after the connection is registered, because the custodian looks for a registered
  // connection that is not private, and this load's own may be the first.
  KestoControlConnectionCustodian::ensureConnection();
  // Set before the block is handed over, since startLoadingKesto reads the request and the
  // connection on the Kesto thread. The block's pointer keeps this object alive until it has run.
  loadingRequest_ = request;
  auto protocol = self();
  KestoConnectionData::thread()->perform([protocol] { protocol->startLoadingKesto(); });
}

void KestoURLProtocol::startLoadingKesto() {
  scheduleResponseTimeout();
  timestamp_ = sdk::Clock::now();
  // Neither a connection in bypass nor an https request on a connection that is not secure can go
  // on here; the client is given the request again instead.
  if (connection_->bypass() ||
      (!connection_->secure() && request().url().scheme() == std::optional<std::string>("https"))) {
    resend();
    return;
  }
  if (connection_->ready()) {
    connection_->willSendRequest();
    connectWithKesto(connection_->kestoConnection());
    return;
  }
  // The pointer shares ownership of the whole protocol object while pointing at its client part.
  // The load is queued before connect() so that it is already waiting when the connection comes
  // up.
  KestoConnectionData::kestoQueueProtocol(std::shared_ptr<KestoConnectionClient>(self(), this));
  connection_->connect();
}

void KestoURLProtocol::stopLoading() {
  // The stream belongs to the Kesto thread, so its part of the stop is posted there and may run
  // after this method has returned. The block holds the object until then.
  auto protocol = self();
  KestoConnectionData::thread()->perform([protocol] { protocol->stopLoadingKesto(); });
  ThreadedURLProtocol::stopLoading();
}

void KestoURLProtocol::stopLoadingKesto() {
  cancelResponseTimeout();
  // With a stream the load is under way and its stream has to go; without one it may still be
  // waiting in the connection queue.
  if (kestoRequest_) {
    deleteKestoRequest();
    closeBodyStream();
    freeMemory();
  } else {
    KestoConnectionData::kestoUnqueueProtocol(std::shared_ptr<KestoConnectionClient>(self(), this));
  }
}

// The main document, scripts, style sheets and woff fonts get 0, images 2 and the rest 1, unless
// the Accept header begins with "text/css". Extensions are compared as written, so "PNG" in
// capitals gets 1.
int KestoURLProtocol::requestPriority() const {
  sdk::URLRequest current = request();
  if (IsMainDocument(current)) return 0;
  std::string extension = current.url().pathExtension();
  if (extension == "js" || extension == "css" || extension == "woff") return 0;
  if (extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "gif" || extension == "webp")
    return 2;
  return current.valueForHTTPHeaderField("Accept").value_or("").starts_with("text/css") ? 0 : 1;
}

void KestoURLProtocol::connectWithKesto(_connection* connection) {
  // Reset here and not in the longer form, which useCredential calls directly: the count of
  // refused credentials has to survive the retry.
  failedAttempts_ = 0;
  connectWithKesto(connection, nullptr, nullptr);
}

void KestoURLProtocol::connectWithKesto(_connection* connection, const sdk::URLAuthenticationChallenge* challenge,
                                        const sdk::URLCredential* credential) {
  if (!connection) return;
  // The connection object that owns the handle holds this load from now on.
  if (auto* owner = static_cast<KestoConnectionData*>(connection->owner)) connection_ = owner->shared_from_this();
  sdk::URLRequest current = request();
  const bool mainDocument = IsMainDocument(current);
  std::string url = current.url().absoluteString();
  _stream* stream = kesto_stream_create(connection, requestPriority(), current.HTTPMethod().c_str(), url.c_str());
  if (!stream) {
    abortRequestWithDefaultError();
    return;
  }
  kestoRequest_ = stream;
  // One object can open a second stream after a challenge, and the new reply's headers have to be
  // handled too.
  headersHandled_ = false;
  // Converted to the client type before it is stored, so that what reads owner back has to cast to
  // that same type.
  stream->owner = static_cast<KestoConnectionClient*>(this);
  // The stream knows this object by a plain pointer, so the object holds itself for as long as the
  // stream exists. deleteKestoRequest lets go.
  streamHold_ = self();
  // Clears the inflater and the image state that an earlier reply may have left.
  freeMemory();
  webp_.setWebP(KestoWebPReencoder::kWebPNone);

  if (mainDocument) {
    kesto_stream_add_header(stream, "x-zarvo-requesttype", "main-frame");
  } else if (!current.mainDocumentURL().isNull()) {
    kesto_stream_add_header(stream, "x-zarvo-main", current.mainDocumentURL().absoluteString().c_str());
  }
  std::string agent = current.valueForHTTPHeaderField("User-Agent").value_or("");
  // The media player keeps its own agent.
  if (!agent.starts_with("AppleCoreMedia/")) agent = userAgent();
  kesto_stream_add_header(stream, "User-Agent", agent.c_str());
  // The two codings that handleReplyHeaders sets up an inflater for.
  kesto_stream_add_header(stream, "accept-encoding", "gzip, deflate");
  // The proxy fetches the page in the language the connection's handshake announced; the
  // page engine's own value follows the machine's locale, which may be none at all ("C").
  std::string language = connection_ ? connection_->handshakeLanguage() : std::string();
  if (!language.empty()) kesto_stream_add_header(stream, "accept-language", language.c_str());
  // The request's own fields follow, without the agent and, when the handshake gave one, the
  // language, which were added above.
  for (const auto& [name, value] : current.allHTTPHeaderFields()) {
    if (sdk::EqualsIgnoringAsciiCase(name, "User-Agent")) continue;
    if (!language.empty() && sdk::EqualsIgnoringAsciiCase(name, "Accept-Language")) continue;
    kesto_stream_add_header(stream, name.c_str(), value.c_str());
  }
  // An image/webp reply is accepted whatever the client asked for, since handleReplyHeaders passes
  // such a body to webp_.
  if (kesto_stream_get_header(stream, "accept"))
    kesto_stream_append_header(stream, "accept", ',', "image/webp");
  else
    kesto_stream_add_header(stream, "accept", "image/webp,*/*");
  if (challenge && credential)
    if (std::optional<std::string> authorization = generateAuthorizationHeader(*challenge, *credential, current))
      kesto_stream_add_header(stream, "authorization", authorization->c_str());
  if (current.HTTPShouldHandleCookies()) {
    sdk::HTTPHeaderFields cookies = sdk::HTTPCookie::requestHeaderFieldsWithCookies(
        sdk::HTTPCookieStorage::sharedHTTPCookieStorage()->cookiesForURL(current.url()));
    for (const auto& [name, value] : cookies) kesto_stream_add_header(stream, name.c_str(), value.c_str());
  }

  bodyStream_ = current.HTTPBodyStream();
  // Body bytes win over a body stream when the request has both. The flag given with the headers
  // is true in the two cases where a body follows and false otherwise.
  if (const std::optional<std::string>& body = current.HTTPBody()) {
    kesto_stream_send_headers(stream, true);
    kesto_stream_send_data(stream, body->data(), uint32_t(body->size()), true);
    writePendingData();
  } else if (bodyStream_) {
    // Both start false: a piece moves once the body stream has reported bytes and the connection
    // has reported room.
    canReadBodyStream_ = canWriteBodyStream_ = false;
    // The delegate and the run loop are set before the stream opens, so its first event is not
    // missed.
    bodyStream_->setDelegate(this);
    connection_->scheduleStreamInRunLoop(*bodyStream_);
    bodyStream_->open();
    // A stream that failed to open ends the load before the headers are sent.
    sdk::StreamStatus status = bodyStream_->streamStatus();
    if (status == sdk::StreamStatus::kClosed || status == sdk::StreamStatus::kError) {
      abortRequestWithDefaultError();
      return;
    }
    kesto_stream_send_headers(stream, true);
    writePendingData();
  } else {
    kesto_stream_send_headers(stream, false);
    writePendingData();
  }
}

void KestoURLProtocol::writePendingData() {
  if (connection_) connection_->writePendingData();
}

void KestoURLProtocol::resend() {
  // The old stream is dropped silently first; the client then hears of a redirect to the same
  // request and not of a failure.
  abortRequestWithError(std::nullopt);
  redirectToRequest(request());
}

void KestoURLProtocol::bypassProxy() {
  abortRequestWithError(std::nullopt);
  sdk::URLRequest copy = mutableInstance(request());
  // The mark makes canInitWithRequest turn the copy away when the client loads it.
  setBypassProxy(copy, true);
  if (tabId() && !webViewIdentifier(copy)) setWebViewIdentifier(copy, tabId());
  redirectToRequest(copy);
}

void KestoURLProtocol::redirectToRequest(const sdk::URLRequest& request) {
  if (const auto& c = client())
    c->URLProtocolWasRedirectedToRequest(shared_from_this(), request, MovedResponse(request.url()));
}

void KestoURLProtocol::abortRequestWithError(const std::optional<sdk::Error>& error) {
  // Two ways out: with an error the client is told and didFailWithError cleans up; without one the
  // clean-up happens here in silence.
  if (error) {
    didFailWithError(*error);
    return;
  }
  // Dropped without telling the client: a redirect or a re-issue follows.
  deleteKestoRequest();
  closeBodyStream();
  freeMemory();
}

void KestoURLProtocol::didFailWithError(const sdk::Error& error) {
  // The stream goes first, so no more of its events can reach this object while the client handles
  // the failure.
  deleteKestoRequest();
  ThreadedURLProtocol::didFailWithError(error);
  closeBodyStream();
  freeMemory();
}

// The error has an empty domain and code 0, but being present it takes the path that tells the
// client.
void KestoURLProtocol::abortRequestWithDefaultError() { abortRequestWithError(sdk::Error("", 0)); }

void KestoURLProtocol::deleteKestoRequest() {
  // Ends a wait even when there is no stream left, so the connection does not go on counting a
  // reader that is gone.
  waitForLoadingThread(false);
  if (!kestoRequest_) return;
  _stream* stream = kestoRequest_;
  // Cleared before the stream is deleted, so an event raised by the deletion finds no request.
  // Callers further up compare kestoRequest_ with the stream they began with to learn that the
  // load ended beneath them.
  kestoRequest_ = nullptr;
  stream->owner = nullptr;
  kesto_stream_delete(stream);
  // Last: the hold may be what keeps this object alive.
  std::shared_ptr<KestoURLProtocol> hold = std::move(streamHold_);
}

void KestoURLProtocol::freeMemory() {
  webp_.freeMemoryWebP();
  // 0 means no inflater, 2 one that has accepted nothing yet and 1 one in use. Setting it back to
  // 0 lets this method be called repeatedly, the destructor included, while inflateEnd runs once.
  if (zlib_ != 0) {
    inflateEnd(&strm_);
    zlib_ = 0;
  }
}

void KestoURLProtocol::closeBodyStream() {
  if (!bodyStream_) return;
  // Taken off before the close, so closing cannot call back into this object.
  bodyStream_->setDelegate(nullptr);
  bodyStream_->close();
  if (connection_) connection_->removeStreamFromRunLoop(*bodyStream_);
  bodyStream_ = nullptr;
}

void KestoURLProtocol::streamHandleEvent(sdk::Stream& stream, sdk::StreamEvent event) {
  // A late event from a body stream that was already replaced or closed is ignored.
  if (&stream != bodyStream_.get()) return;
  // A failure below may release streamHold_, which could be the last reference to this object.
  auto keep = self();
  switch (event) {
    case sdk::kStreamEventHasBytesAvailable:
      canReadBodyStream_ = true;
      processBodyStream();
      writePendingData();
      break;
    case sdk::kStreamEventEndEncountered:
      // An empty last piece tells the proxy that the body is complete, as its length was not known
      // when the headers went out.
      if (kestoRequest_) kesto_stream_send_data(kestoRequest_, nullptr, 0, true);
      closeBodyStream();
      writePendingData();
      break;
    case sdk::kStreamEventErrorOccurred: abortRequestWithDefaultError(); break;
    default: break;
  }
}

// Moves at most one piece of 2048 bytes, and only when both sides are ready. Both flags are then
// cleared, so the next piece waits for a new event from each side: 5000 bytes read in full pieces
// go as 2048, 2048 and 904.
void KestoURLProtocol::processBodyStream() {
  if (!canReadBodyStream_ || !canWriteBodyStream_ || !bodyStream_ || !kestoRequest_) return;
  uint8_t buffer[kBodyChunk];
  int64_t count = bodyStream_->read(buffer, sizeof buffer);
  if (count > 0) kesto_stream_send_data(kestoRequest_, buffer, uint32_t(count), false);
  canReadBodyStream_ = canWriteBodyStream_ = false;
}

// ---- The reply side ----

sdk::HTTPHeaderFields KestoURLProtocol::generateHeaders(_stream* stream) {
  sdk::HTTPHeaderFields table;
  sdk::URLRequest current = request();
  std::string name, value;
  kesto_stream_first_header(stream);
  while (kesto_stream_next_header(stream, &name, &value)) {
    // A field that is not valid UTF-8 is left out; the others are kept.
    if (!sdk::IsUtf8(name) || !sdk::IsUtf8(value)) continue;
    if (sdk::EqualsIgnoringAsciiCase(name, "Set-Cookie")) {
      // Each value stores its cookies; the table keeps the last one.
      table.setValue(value, name);
      if (current.HTTPShouldHandleCookies()) {
        // Each Set-Cookie value is parsed alone, because cookie dates contain commas and joined
        // values could not be split again reliably.
        sdk::HTTPHeaderFields one;
        one.setValue(value, "Set-Cookie");
        sdk::HTTPCookieStorage::sharedHTTPCookieStorage()->setCookies(
            sdk::HTTPCookie::cookiesWithResponseHeaderFields(one, current.url()), current.url(),
            current.mainDocumentURL());
      }
      continue;
    }
    // Other repeated fields are joined in order: "a" and then "b" become "a, b".
    if (std::optional<std::string> earlier = table.valueForField(name))
      table.setValue(*earlier + ", " + value, name);
    else
      table.setValue(value, name);
  }
  return table;
}

void KestoURLProtocol::streamEvent(uint32_t flags) {
  _stream* stream = kestoRequest_;
  if (!stream) return;
  // The client calls below may end this load; the object outlives the event.
  auto keep = self();
  // Headers are handled once per stream, and before the body, which depends on the inflater and
  // image state they set up.
  if ((flags & kEventHeaders) && !headersHandled_) {
    headersHandled_ = true;
    if (!handleReplyHeaders(stream)) return;
  }
  // Checked after each step: the client may have stopped the load or started another stream, and
  // the remaining flags belong to the old one.
  if (kestoRequest_ != stream) return;
  if (flags & kEventReadable) {
    readReplyBody();
    if (kestoRequest_ != stream) return;
  }
  if (flags & kEventWritable) {
    canWriteBodyStream_ = true;
    processBodyStream();
  }
}

// Returns true when the body should be read from this stream, false when the stream was given up
// or replaced.
bool KestoURLProtocol::handleReplyHeaders(_stream* stream) {
  cancelResponseTimeout();
  std::optional<std::string> statusText = kesto_stream_get_header(stream, "status");
  int64_t status = statusText ? headerIntegerValue(*statusText) : 200;
  // The proxy's own instructions come before anything is made of the reply for the client.
  switch (kesto_stream_response_kind(stream)) {
    case KESTO_RESPONSE_BYPASS_HOST:
    case KESTO_RESPONSE_BAD_GATEWAY: {
      std::optional<std::string> retry = kesto_stream_get_header(stream, "retry-after");
      // A missing, zero or negative value gives kDefaultBypassSeconds.
      int seconds = retry ? int(headerIntegerValue(*retry)) : 0;
      bypassHost(request().url().host().value_or(""), seconds > 0 ? seconds : kDefaultBypassSeconds);
      bypassProxy();
      return false;
    }
    case KESTO_RESPONSE_RETRY: resend(); return false;
    case KESTO_RESPONSE_LOAD_DIRECTLY: bypassProxy(); return false;
    default: break;
  }
  std::string type = kesto_stream_get_header(stream, "content-type").value_or("text/html");
  // "text/html; charset=utf-8" becomes "text/html"; without a semicolon the whole value stays.
  type = type.substr(0, type.find(';'));
  std::optional<std::string> encoding = kesto_stream_get_header(stream, "content-encoding");
  if (encoding == std::optional<std::string>("gzip") || encoding == std::optional<std::string>("deflate")) {
    strm_ = z_stream{};
    if (inflateInit2(&strm_, kWindowBitsAutomatic) != Z_OK) {
      abortRequestWithError(sdk::Error::URLError(sdk::kURLErrorCannotDecodeContentData, request().url()));
      return false;
    }
    // Set after inflateInit2 succeeded, so freeMemory does not end an inflater that was not set
    // up.
    zlib_ = 2;
    inflateEnded_ = false;
    inflaterFull_ = false;
    codedBytes_ = decodedBytes_ = 0;
  }
  const bool success = status >= 200 && status <= 299;
  // The client gets no response at this point; the body goes to webp_ first.
  if (success && type == "image/webp") {
    failedAttempts_ = 0;
    webp_.setWebP(KestoWebPReencoder::kWebPImage);
    return true;
  }
  sdk::HTTPHeaderFields table = generateHeaders(stream);
  table.setValue(kKestoMarkerHeader, kKestoMarkerHeader);
  // The client receives the decoded body, which these two fields would describe wrongly.
  if (zlib_ != 0) {
    table.remove("Content-Encoding");
    table.remove("Content-Length");
  }
  sdk::URLRequest current = request();
  auto response = std::make_shared<sdk::HTTPURLResponse>(current.url(), status, "HTTP/1.1", table);
  // The response is handed to webp_ with the body still to come and is not delivered here.
  if (success && type == "application/octet-stream") {
    failedAttempts_ = 0;
    webp_.setWebP(KestoWebPReencoder::kWebPOctetStream, response);
    return true;
  }
  std::optional<std::string> location = table.valueForField("Location");
  if (isRedirectStatus(status) && location) {
    failedAttempts_ = 0;
    cacheRedirectResponse(response);
    sdk::URLRequest next = mutableInstance(current);
    next.setURL(sdk::URL::URLWithString(*location, current.url()));
    if (tabId() && !webViewIdentifier(next)) setWebViewIdentifier(next, tabId());
    setRedirectURL(next, next.url());
    // The bytes are taken before the stream is cleared and put back afterwards, so the result does
    // not depend on one setter affecting the other.
    std::optional<std::string> body = next.HTTPBody();
    // The body stream is always dropped; a 307 or 308 keeps method and body bytes.
    next.setHTTPBodyStream(nullptr);
    // A POST answered with 302 goes on as a GET without a body; HEAD stays HEAD.
    if (current.HTTPMethod() != "HEAD" && status < 304) {
      next.setHTTPMethod("GET");
      body.reset();
    }
    next.setHTTPBody(body);
    if (const auto& c = client()) c->URLProtocolWasRedirectedToRequest(shared_from_this(), next, response);
    abortRequestWithError(std::nullopt);
    return false;
  }
  if (status == 401) {
    std::optional<std::string> header = kesto_stream_get_header(stream, "www-authenticate");
    std::optional<sdk::URLProtectionSpace> space =
        header ? parseAuthenticateHeader(*header, current.url(), nullptr) : std::nullopt;
    // A challenge that cannot be answered is shown as an ordinary 401 page.
    if (!space) {
      handleResponse(response, false);
      return true;
    }
    // The count passed is that of earlier failures: 0 for the first challenge, 1 when the
    // credential sent after it was refused.
    auto challenge = std::make_shared<const sdk::URLAuthenticationChallenge>(
        *space, std::nullopt, int64_t(failedAttempts_++), response, std::nullopt,
        std::shared_ptr<sdk::URLAuthenticationChallengeSender>(self(), this));
    handleChallenge(challenge);
    // The client may answer within the call, and useCredential then has already replaced the
    // stream.
    return kestoRequest_ == stream;
  }
  failedAttempts_ = 0;
  handleResponse(response, false);
  return true;
}

void KestoURLProtocol::setReceivingPaused(bool paused) {
  auto protocol = self();
  // The flag is changed on the Kesto thread, where the body is read. Resuming reads at once,
  // because bytes that arrived during the pause may bring no further event.
  KestoConnectionData::thread()->perform([protocol, paused] {
    protocol->bodyHeld_ = paused;
    if (!paused) protocol->readReplyBody();
  });
}

void KestoURLProtocol::sliceHandedOn() {
  sliceLeft_ = sdk::kDecodeSliceBytes;
  slicesInFlight_++;
  // Taken once the loading thread has run the client calls made before.
  std::weak_ptr<KestoURLProtocol> weak = self();
  threadClient()->runOnClientThread([weak] {
    // The way back to the Kesto thread means the counter and readQueued_ are changed on that
    // thread alone.
    KestoConnectionData::thread()->perform([weak] {
      auto protocol = weak.lock();
      if (!protocol) return;
      protocol->slicesInFlight_--;
      // Only a read that stopped at the limit is resumed here; otherwise the next stream event
      // drives the reading.
      if (!protocol->readQueued_) return;
      protocol->readQueued_ = false;
      protocol->waitForLoadingThread(false);
      protocol->readReplyBody();
    });
  });
}

void KestoURLProtocol::waitForLoadingThread(bool wait) {
  // Repeated calls with the same value do nothing, so the connection gets its true and false in
  // pairs.
  if (wait == bool(waitingOn_)) return;
  if (wait) {
    if (!connection_) return;
    // Remembered separately, so the false goes to the connection that got the true even if
    // connection_ has changed meanwhile.
    waitingOn_ = connection_;
    waitingOn_->readerWaits(true);
  } else {
    std::shared_ptr<KestoConnectionData> connection = std::move(waitingOn_);
    connection->readerWaits(false);
  }
}

void KestoURLProtocol::readReplyBody() {
  _stream* stream = kestoRequest_;
  // A read that waits for the loading thread goes on when that thread has taken a slice.
  if (!stream || bodyHeld_ || readQueued_) return;
  auto keep = self();
  // Each turn first accounts for a full slice, then checks the limit, then empties the inflater
  // and last looks at the stream. Stopping at the limit leaves the unread bytes in the stream,
  // which keeps a fast server from filling memory when the loading thread is slow.
  for (;;) {
    if (sliceLeft_ == 0) sliceHandedOn();
    if (slicesInFlight_ >= kSlicesInFlight) {
      readQueued_ = true;
      waitForLoadingThread(true);
      return;
    }
    if (zlib_ != 0 && inflaterFull_) {
      // What the inflater still holds comes before new bytes.
      receivedCompressedData(nullptr, 0, &sliceLeft_, stream);
      if (kestoRequest_ != stream) return;
      continue;
    }
    int64_t count = 0;
    const uint8_t* bytes = kesto_stream_peek_data(stream, &count);
    if (count == KESTO_BODY_ENDED) {
      finishedLoadingRequest(stream);
      return;
    }
    if (count == KESTO_BODY_RESET) {
      // What came is a part of the body, never the whole.
      abortRequestWithError(sdk::Error::URLError(sdk::kURLErrorNetworkConnectionLost, request().url()));
      return;
    }
    // Nothing has arrived for now; the next readable event continues.
    if (count <= 0) return;
    size_t used = receivedReplyData(bytes, size_t(count), &sliceLeft_, stream);
    // Tested before the consume, since the client calls may have deleted the stream. Bytes not
    // used stay in it and are seen again on the next turn.
    if (kestoRequest_ != stream) return;
    kesto_stream_consume_data(stream, uint32_t(used));
  }
}

size_t KestoURLProtocol::receivedReplyData(const uint8_t* bytes, size_t length, size_t* budget, _stream* stream) {
  if (zlib_ != 0) return receivedCompressedData(bytes, length, budget, stream);
  // With 5000 bytes and 3000 left in the slice, 3000 are handed on and reported as used; the other
  // 2000 wait for the next slice.
  size_t n = std::min(length, *budget);
  *budget -= n;
  receivedUncompressedData(bytes, n, stream);
  return n;
}

// Inflates in pieces of up to 2048 bytes until the input or the slice is used up, and returns how
// many input bytes were taken. Called with no input, it fetches output the inflater still holds.
// Where the load has failed it returns the full length, which the caller ignores after seeing that
// the stream is gone.
size_t KestoURLProtocol::receivedCompressedData(const uint8_t* bytes, size_t length, size_t* budget, _stream* stream) {
  inflaterFull_ = false;
  if (inflateEnded_) return length;  // bytes after the end of the compressed data are dropped
  strm_.next_in = const_cast<Bytef*>(bytes);
  strm_.avail_in = uInt(length);
  uint8_t buffer[kInflateChunk];
  while (*budget > 0) {
    const size_t room = std::min(sizeof buffer, *budget);
    const uInt before = strm_.avail_in;
    strm_.next_out = buffer;
    strm_.avail_out = uInt(room);
    int result = inflate(&strm_, Z_NO_FLUSH);
    size_t produced = room - strm_.avail_out;
    // Z_BUF_ERROR without output means that zlib could make no progress and wants more input; it
    // is not damage to the data.
    if (result == Z_OK || result == Z_STREAM_END || (result == Z_BUF_ERROR && produced == 0)) {
      // Data was accepted, so the raw retry below is no longer open.
      zlib_ = 1;
      codedBytes_ += before - strm_.avail_in;
      decodedBytes_ += produced;
      // Tested before the piece is handed on, so output beyond the bound does not reach the
      // client.
      if (sdk::DecodedBeyondBound(decodedBytes_, codedBytes_)) {
        sdk::Log::write("Kesto: the body of %s decodes to more than %llu times its size: refused",
                        request().url().host().value_or("").c_str(),
                        static_cast<unsigned long long>(sdk::kMaxDecodedRatio));
        abortRequestWithError(sdk::Error::URLError(sdk::kURLErrorDataLengthExceedsMaximum, request().url()));
        return length;
      }
      if (produced > 0) {
        *budget -= produced;
        receivedUncompressedData(buffer, produced, stream);
        if (kestoRequest_ != stream) return length;
      }
      // More output may wait in the inflater while the room came back full.
      inflaterFull_ = result != Z_STREAM_END && produced == room;
      if (result == Z_STREAM_END) {
        inflateEnded_ = true;
        return length;
      }
      // The input is used up and the output left room to spare, so the inflater needs new bytes.
      if (strm_.avail_in == 0 && !inflaterFull_) break;
      if (result == Z_BUF_ERROR) break;
      continue;
    }
    // zlib_ becomes 1 before the reset, so this is tried once; a second failure falls through to
    // the error.
    if (zlib_ == 2 && bytes) {
      // A "deflate" body without its zlib wrapper: start again on the same bytes as raw data.
      zlib_ = 1;
      if (inflateReset2(&strm_, kWindowBitsRaw) == Z_OK) {
        strm_.next_in = const_cast<Bytef*>(bytes);
        strm_.avail_in = uInt(length);
        continue;
      }
    }
    abortRequestWithError(sdk::Error::URLError(sdk::kURLErrorCannotDecodeContentData, request().url()));
    return length;
  }
  // When the slice ran out first, input is left over: 1000 bytes with 200 remaining gives 800.
  return length - strm_.avail_in;
}

void KestoURLProtocol::receivedUncompressedData(const uint8_t* bytes, size_t length, _stream* stream) {
  if (webp_.webp() != KestoWebPReencoder::kWebPNone)
    webp_.receivedWebPData(bytes, length, stream);
  else
    CommonURLProtocol::receivedData(std::string(reinterpret_cast<const char*>(bytes), length));
}

void KestoURLProtocol::finishedLoadingRequest(_stream*) {
  // When this returns true, the steps below are skipped, the deletion of the stream included.
  if (webp_.finishWebPData()) return;
  didFinishActivity();
  if (const auto& c = client()) c->URLProtocolDidFinishLoading(shared_from_this());
  deleteKestoRequest();
  freeMemory();
}

// ---- The challenge sender ----

void KestoURLProtocol::useCredential(const sdk::URLCredential& credential,
                                     const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  closeBodyStream();
  // Read before the stream is deleted, as the stream is what leads to the connection. Without a
  // stream there is nothing to answer.
  _connection* connection = kestoRequest_ ? kesto_stream_connection(kestoRequest_) : nullptr;
  deleteKestoRequest();
  if (!connection) return;
  if (auto* owner = static_cast<KestoConnectionData*>(connection->owner)) owner->willSendRequest();
  // The longer form keeps failedAttempts_, so a second refusal reaches the client with a higher
  // count.
  connectWithKesto(connection, challenge.get(), &credential);
}

void KestoURLProtocol::cancelAuthenticationChallenge(const std::shared_ptr<const sdk::URLAuthenticationChallenge>&) {
  // The stream is dropped without reporting a failure or an end to the client.
  deleteKestoRequest();
  closeBodyStream();
}

void KestoURLProtocol::continueWithoutCredentialForAuthenticationChallenge(
    const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  // The three ways of declining come to the same: the 401 becomes the load's response.
  deliverChallengeResponse(challenge);
}

void KestoURLProtocol::performDefaultHandlingForAuthenticationChallenge(
    const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  deliverChallengeResponse(challenge);
}

void KestoURLProtocol::rejectProtectionSpaceAndContinueWithChallenge(
    const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  deliverChallengeResponse(challenge);
}

void KestoURLProtocol::deliverChallengeResponse(
    const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) {
  // The 401 body follows as usual.
  handleResponse(challenge->failureResponse(), false);
}

// ---- KestoBrowserHandler ----

std::shared_ptr<KestoBrowserHandler> KestoBrowserHandler::shared() {
  static std::shared_ptr<KestoBrowserHandler> handler = std::make_shared<KestoBrowserHandler>();
  return handler;
}

void KestoBrowserHandler::browserManagerWillSwitchIncognito(BrowsingModes&, bool incognito) {
  KestoURLProtocol::setPrivateBrowsing(incognito);
}

// Nothing is cleared unless the browser is in incognito mode at the time; the clearing itself runs
// on the Kesto thread.
void KestoBrowserHandler::browserManagerWillDeleteIncognitoData(BrowsingModes& modes) {
  if (modes.incognito())
    KestoConnectionData::thread()->perform([] { KestoConnectionData::clearPrivateModeData(); });
}

void KestoBrowserHandler::browserManagerRequestsToClearAllData(BrowsingModes&) {
  KestoConnectionData::clearCookies();
}

}  // namespace zarvo
