#include "sdk/uikit/webkit/proxy_bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/base64.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/foundation/url_response.h"
#include "sdk/foundation/value.h"
#include "sdk/uikit/web_archive.h"
#include "sdk/uikit/webkit/bridge_authority.h"
#include "sdk/uikit/webkit/bridge_request_head.h"

namespace sdk {
namespace {

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), int(bytes)) != 1) {
    // Without randomness there is no secret; the bridge must not run on a guessable one.
    Log::write("ProxyBridge: no random bytes for the credential");
    std::abort();
  }
  return LowerHex(raw);
}

// Fields that concern one hop only, the engine's cookies (the cookie storage decides),
// the engine's tags, and what the loader sets itself.
bool DroppedRequestField(const std::string& lowered, const std::set<std::string>& namedByConnection) {
  static const std::set<std::string> kDropped = {"connection",
                                                 "keep-alive",
                                                 "proxy-authorization",
                                                 "proxy-authenticate",
                                                 "proxy-connection",
                                                 "te",
                                                 "trailer",
                                                 "transfer-encoding",
                                                 "upgrade",
                                                 "cookie",
                                                 "host",
                                                 "content-length",
                                                 "accept-encoding",
                                                 AsciiLowercase(ProxyBridge::kPageField),
                                                 AsciiLowercase(ProxyBridge::kMainDocumentField),
                                                 AsciiLowercase(ProxyBridge::kKeyField)};
  return kDropped.count(lowered) || namedByConnection.count(lowered);
}

// Fields of an answer that the bridge sets itself: the body comes decoded and chunked.
bool DroppedResponseField(const std::string& lowered) {
  static const std::set<std::string> kDropped = {
      "connection",        "keep-alive", "proxy-authenticate", "proxy-connection", "te", "trailer",
      "transfer-encoding", "upgrade",    "content-length",     "content-encoding"};
  return kDropped.count(lowered) > 0;
}

void OnLoadingThread(std::function<void()> block) { URLLoader::loadingThread()->perform(std::move(block)); }

// The redirects a chain has taken so far, on the request each redirect makes. The engine
// follows every redirect with a new request, and so a new load that would count from zero:
// the count rides along so that a loop ends as the loading system ends one inside a load.
constexpr char kRedirectsProperty[] = "ZarvoBridgeRedirects";

}  // namespace

struct ProxyBridge::State {
  std::unique_ptr<BridgeAuthority> authority;
  std::shared_ptr<FdSource> listener;
  std::set<std::shared_ptr<Connection>> connections;
  bool stopped = false;
};

// One connection from the engine; lives on the loading thread.
class ProxyBridge::Connection : public URLLoaderDelegate, public std::enable_shared_from_this<Connection> {
 public:
  Connection(ProxyBridge* bridge, int fd) : bridge_(bridge), fd_(fd) {}

  void open() {
    std::weak_ptr<Connection> weak = shared_from_this();
    source_ = FdSource::create(fd_, FdSource::kReadable, [weak](FdSource&, unsigned events) {
      if (auto self = weak.lock()) self->ready(events);
    });
    RunLoop::current().addSource(source_);
  }

  void close() {
    if (fd_ < 0) return;
    if (loader_) loader_->cancel();
    loader_.reset();
    source_->invalidate();
    if (ssl_) SSL_free(ssl_);
    ssl_ = nullptr;
    ::close(fd_);
    fd_ = -1;
    bridge_->closed(this);
  }

  // --- URLLoaderDelegate (on the loading thread) ---

  std::optional<URLRequest> willSendRequest(URLLoader& loader, const URLRequest& request,
                                            const std::shared_ptr<const URLResponse>& redirect) override {
    if (!redirect) return request;
    if (responded_) {
      // The engine has this answer's head and part of its body already: the redirect's
      // head would be read as body (a protocol that lost its connection mid-body asks for
      // the address again this way). The load fails, as for a second head.
      loader.cancel();
      didFailWithError(loader, Error::URLError(kURLErrorBadServerResponse, url_));
      return std::nullopt;
    }
    if (redirects_ + 1 > URLLoader::kMaxRedirects) {
      loader.cancel();
      didFailWithError(loader, Error::URLError(kURLErrorHTTPTooManyRedirects, url_));
      return std::nullopt;
    }
    URLRequest next = request;
    URLProtocol::setProperty(Value(redirects_ + 1), kRedirectsProperty, next);
    // A page's document that moves stays the page's document under its new address, or
    // its target would load as a part of the old page (and its failure show no page).
    if (mainDocument_) next.setMainDocumentURL(next.url());
    bridge_->ledger_->recordRedirect(page_, next);
    std::string location = request.url().absoluteString();
    // The answer ends the connection: the engine asks for the target on a new one, where a
    // failure before any answer is final. On a kept connection it would take that failure
    // for a stale connection and ask again, a request the ledger no longer knows, and so
    // one that starts the chain's count afresh.
    keepAlive_ = false;
    int64_t status = redirect->asHTTP() ? redirect->asHTTP()->statusCode() : 302;
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) status = 302;
    send("HTTP/1.1 " + std::to_string(status) + " Redirect\r\nLocation: " + location + "\r\nContent-Length: 0\r\n" +
         connectionField() + "\r\n");
    loader.cancel();
    exchangeEnded();
    return std::nullopt;
  }

  void didReceiveResponse(URLLoader& loader, const std::shared_ptr<const URLResponse>& response) override {
    if (responded_) {
      // The engine has this answer's head already: another one would be read as body.
      loader.cancel();
      didFailWithError(loader, Error::URLError(kURLErrorBadServerResponse, url_));
      return;
    }
    responded_ = true;
    std::string head;
    const HTTPURLResponse* http = response->asHTTP();
    int64_t status = http ? http->statusCode() : 200;
    head = "HTTP/1.1 " + std::to_string(status) + " " + (status == 200 ? "OK" : "Status") + "\r\n";
    if (http) {
      for (const auto& [name, value] : http->allHeaderFields().fields()) {
        if (DroppedResponseField(AsciiLowercase(name))) continue;
        head += name + ": " + value + "\r\n";
      }
    } else if (!response->MIMEType().empty()) {
      head += "Content-Type: " + response->MIMEType();
      if (!response->textEncodingName().empty()) head += "; charset=" + response->textEncodingName();
      head += "\r\n";
    }
    bodyless_ = method_ == "HEAD" || status == 204 || status == 304 || (status >= 100 && status < 200);
    if (!bodyless_) head += "Transfer-Encoding: chunked\r\n";
    send(head + connectionField() + "\r\n");
  }

  void didReceiveData(URLLoader&, const std::string& data) override {
    if (bodyless_ || data.empty()) return;
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    out_ += size;
    out_ += data;
    send("\r\n");
  }

  void didFinishLoading(URLLoader&) override {
    if (!responded_) {
      // A load that ends without an answer: say so rather than leave the engine waiting.
      didFailWithError(*loader_, Error::URLError(kURLErrorBadServerResponse, url_));
      return;
    }
    if (!bodyless_) send("0\r\n\r\n");
    exchangeEnded();
  }

  void didFailWithError(URLLoader&, const Error& error) override {
    bridge_->ledger_->recordFailure(page_, url_, error);
    keepAlive_ = false;
    loader_.reset();
    holding_ = false;
    if (responded_ && !bodyless_) {
      // The engine takes a body that merely stops as complete: the connection is reset
      // instead, so that it fails the load (with the error the ledger names).
      linger reset{1, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      out_.clear();
      close();
      return;
    }
    closeAfterWrite_ = true;
    flush();
  }

 private:
  std::string connectionField() const { return keepAlive_ ? "Connection: keep-alive\r\n" : "Connection: close\r\n"; }

  void ready(unsigned events) {
    if (fd_ < 0) return;
    if (events & FdSource::kWritable) flush();
    // TLS may need to write to read on (and the reverse): any event moves it on.
    if (fd_ >= 0 && ((events & FdSource::kReadable) || ssl_)) readMore();
  }

  void readMore() {
    char buffer[16384];
    for (;;) {
      ssize_t n = receive(buffer, sizeof buffer);
      if (n > 0) {
        in_.append(buffer, size_t(n));
        if (in_.size() > BridgeRequestHead::kMaxHeadBytes + kMaxBodyBytes) return refuse(413, "Too Large");
        continue;
      }
      if (n == 0) {
        // The engine hung up: what it asked for is no longer wanted.
        close();
        return;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        close();
        return;
      }
      break;
    }
    process();
  }

  // Starts the next request once its head and body are in, between exchanges only.
  void process() {
    if (fd_ < 0 || loading_ || closeAfterWrite_) return;
    BridgeRequestHead head;
    size_t consumed = 0;
    std::string why;
    switch (ParseBridgeRequestHead(in_, &head, &consumed, &why)) {
      case BridgeHeadStatus::kIncomplete: return;
      case BridgeHeadStatus::kBad:
        Log::write("ProxyBridge: a request refused: %s", why.c_str());
        return refuse(400, "Bad Request");
      case BridgeHeadStatus::kTooLong:
        // An answer would be shown as an empty page that loaded; a connection closed with
        // nothing sent fails the load instead.
        Log::write("ProxyBridge: a request refused: %s", why.c_str());
        return hangUp();
      case BridgeHeadStatus::kComplete: break;
    }
    // Inside a tunnel the CONNECT was the proof.
    if (!ssl_ && !bridge_->authorized(head.field("Proxy-Authorization"), head.field(kKeyField))) {
      bridge_->refused_++;
      return refuse(407, "Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"page engine\"\r\n");
    }
    if (head.method != "CONNECT" && addressLength(head) > kMaxAddressBytes) return failTooLongAddress(head);
    std::optional<size_t> bodyLength = BridgeRequestBodyLength(head, kMaxBodyBytes);
    if (!bodyLength) return refuse(411, "Length Required");
    if (in_.size() < consumed + *bodyLength) return;
    std::string body = in_.substr(consumed, *bodyLength);
    in_.erase(0, consumed + *bodyLength);
    keepAlive_ = head.keepsAlive();
    if (head.method == "CONNECT") return tunnel(head.target);
    URL url;
    if (ssl_) {
      // Inside the tunnel requests name only their path: the host is the tunnel's.
      if (head.target.empty() || head.target[0] != '/') return refuse(400, "Bad Request");
      url = URL::URLWithString("https://" + tunnelAuthority_ + head.target);
      if (url.isNull() || !url.host()) return refuse(400, "Bad Request");
    } else {
      url = URL::URLWithString(head.target);
      if (url.isNull() || AsciiLowercase(url.scheme().value_or("")) != "http" || !url.host())
        return refuse(400, "Bad Request");
    }
    startLoad(head, url, std::move(body));
  }

  void tunnel(const std::string& authority) {
    size_t colon = authority.rfind(':');
    std::string host = colon == std::string::npos ? "" : authority.substr(0, colon);
    std::string port = colon == std::string::npos ? "" : authority.substr(colon + 1);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    bool numeric = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (ssl_ || host.empty() || !numeric || std::stoi(port) == 0 || std::stoi(port) > 65535 || !in_.empty())
      return refuse(400, "Bad Request");
    SSL_CTX* context = bridge_->state_->authority->serverContextFor(host);
    if (!context) return refuse(502, "Bad Gateway");
    tunnelAuthority_ = port == "443" ? authority.substr(0, colon) : authority;
    tlsContext_ = context;
    keepAlive_ = true;
    send("HTTP/1.1 200 Connection Established\r\n\r\n");
  }

  void startLoad(const BridgeRequestHead& head, const URL& url, std::string body) {
    page_ = 0;
    if (std::optional<std::string> page = head.field(kPageField)) page_ = std::strtoull(page->c_str(), nullptr, 10);
    url_ = url;
    method_ = head.method;
    WebLedger& ledger = *bridge_->ledger_;
    if (page_ && ledger.isGone(page_)) return hangUp();
    std::optional<URLRequest> base = ledger.takeNavigation(page_, url, head.method);
    if (!base) base = ledger.takeRedirect(page_, url);
    if (answerFromArchive(head, url, base.has_value())) return;
    URLRequest request = base ? *base : URLRequest(url);
    redirects_ = base ? int(URLProtocol::propertyForKey(kRedirectsProperty, *base).integerValue()) : 0;
    request.setURL(url);
    // A navigation the delegate allowed was recorded before the engine knew its frame: it
    // takes the main document the web process names, as every other request does.
    if (!base || base->mainDocumentURL().isNull()) {
      if (std::optional<std::string> main = head.field(kMainDocumentField))
        request.setMainDocumentURL(URL::URLWithString(*main));
    }
    std::set<std::string> namedByConnection;
    if (std::optional<std::string> connection = head.field("Connection")) {
      std::string rest = AsciiLowercase(*connection);
      size_t start = 0;
      while (start <= rest.size()) {
        size_t comma = rest.find(',', start);
        std::string option = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        option.erase(0, option.find_first_not_of(" \t"));
        option.erase(option.find_last_not_of(" \t") + 1);
        if (!option.empty()) namedByConnection.insert(option);
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    for (const auto& [name, value] : head.fields)
      if (!DroppedRequestField(AsciiLowercase(name), namedByConnection)) request.setValue(value, name);
    request.setHTTPMethod(head.method);
    request.setHTTPBody(body.empty() && head.method == "GET" ? std::nullopt : std::optional<std::string>(body));
    mainDocument_ = request.url().absoluteString() == request.mainDocumentURL().absoluteString();
    loading_ = true;
    responded_ = false;
    bodyless_ = false;
    loader_ = URLLoader::start(request, shared_from_this());
  }

  // A page that shows a web archive gets its document and what the document asks for from
  // the archive, and nothing from the network: what the archive lacks is not found. A
  // navigation the page's delegate allowed (a link followed out of the saved page) loads as
  // any other. False when the request is not the archive's to answer.
  bool answerFromArchive(const BridgeRequestHead& head, const URL& url, bool navigation) {
    std::shared_ptr<const WebArchive> archive = bridge_->ledger_->archiveOf(page_);
    if (!archive) return false;
    const WebArchive::Resource* resource = archive->find(url);
    bool document = resource == &archive->mainResource();
    if (!document) {
      std::optional<std::string> main = head.field(kMainDocumentField);
      if (navigation || !main || archive->find(URL::URLWithString(*main)) != &archive->mainResource()) return false;
    }
    std::string answer;
    if (!resource) {
      answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
    } else {
      std::string type = resource->mimeType;
      if (!resource->textEncodingName.empty()) type += "; charset=" + resource->textEncodingName;
      answer = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(resource->data.size()) + "\r\n";
    }
    answer += "Cache-Control: no-store\r\n" + connectionField() + "\r\n";
    if (resource && head.method != "HEAD") answer += resource->data;
    loading_ = true;
    send(answer);
    exchangeEnded();
    return true;
  }

  void exchangeEnded() {
    loading_ = false;
    loader_.reset();
    holding_ = false;
    if (!keepAlive_) {
      closeAfterWrite_ = true;
      flush();
      return;
    }
    process();
  }

  // The length of the address a request asks for: its target, which inside a tunnel is
  // the path alone, after the tunnel's "https://host[:port]".
  size_t addressLength(const BridgeRequestHead& head) const {
    return ssl_ ? std::strlen("https://") + tunnelAuthority_.size() + head.target.size() : head.target.size();
  }

  // A page's address longer than the bridge loads: its load fails, with an error that
  // names the length, for the page's did-fail (the engine shows no answer as a page).
  void failTooLongAddress(const BridgeRequestHead& head) {
    uint64_t page = 0;
    if (std::optional<std::string> field = head.field(kPageField)) page = std::strtoull(field->c_str(), nullptr, 10);
    URL url = URL::URLWithString(ssl_ ? "https://" + tunnelAuthority_ + head.target : head.target);
    Log::write("ProxyBridge: an address of %zu bytes refused; the longest loaded is %zu bytes", addressLength(head),
               kMaxAddressBytes);
    if (!url.isNull()) {
      Value info = Error::URLError(kURLErrorBadURL, url).userInfo();
      info.set(kLocalizedDescriptionKey, "The address is " + std::to_string(url.absoluteString().size()) +
                                             " bytes long; the longest address that loads is " +
                                             std::to_string(kMaxAddressBytes) + " bytes.");
      bridge_->ledger_->recordFailure(page, url, Error(kURLErrorDomain, kURLErrorBadURL, info));
    }
    hangUp();
  }

  // Ends the connection without an answer: the engine fails the load it was for.
  void hangUp() {
    keepAlive_ = false;
    in_.clear();
    out_.clear();
    close();
  }

  void refuse(int status, const char* reason, const std::string& extra = "") {
    keepAlive_ = false;
    send("HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
         "Content-Length: 0\r\nConnection: close\r\n\r\n");
    closeAfterWrite_ = true;
    flush();
  }

  void send(const std::string& bytes) {
    out_ += bytes;
    flush();
    if (fd_ >= 0 && loader_ && !holding_ && out_.size() > kMaxPendingBytes) {
      holding_ = true;
      loader_->setPaused(true);
    }
  }

  void flush() {
    // What went out leaves the buffer once, not after every write: it may hold megabytes.
    size_t written = 0;
    while (fd_ >= 0 && written < out_.size()) {
      ssize_t n = transmit(out_.data() + written, out_.size() - written);
      if (n > 0) {
        written += size_t(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      close();
      return;
    }
    if (fd_ < 0) return;
    out_.erase(0, written);
    if (holding_ && out_.size() <= kMaxPendingBytes / 2) {
      holding_ = false;
      if (loader_) loader_->setPaused(false);
    }
    if (out_.empty() && closeAfterWrite_) {
      close();
      return;
    }
    if (out_.empty() && tlsContext_) startTLS();
    unsigned events = FdSource::kReadable;
    if (!out_.empty() || sslWantsWrite_) events |= FdSource::kWritable;
    source_->setEvents(events);
  }

  // The tunnel's answer is out: from here on the connection speaks TLS, the bridge being
  // the server for the host the engine named.
  void startTLS() {
    ssl_ = SSL_new(tlsContext_);
    tlsContext_ = nullptr;
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return close();
    SSL_set_accept_state(ssl_);
  }

  // recv and send, through TLS once it runs; -1 with errno EAGAIN when it must wait.
  ssize_t receive(char* buffer, size_t size) {
    if (!ssl_) return ::recv(fd_, buffer, size, 0);
    sslWantsWrite_ = false;
    int n = SSL_read(ssl_, buffer, int(size));
    return n > 0 ? n : sslFailure(n);
  }
  ssize_t transmit(const char* bytes, size_t size) {
    if (!ssl_) return ::send(fd_, bytes, size, MSG_NOSIGNAL);
    sslWantsWrite_ = false;
    int n = SSL_write(ssl_, bytes, int(std::min<size_t>(size, 1 << 20)));
    return n > 0 ? n : sslFailure(n);
  }
  ssize_t sslFailure(int result) {
    switch (SSL_get_error(ssl_, result)) {
      case SSL_ERROR_WANT_WRITE: sslWantsWrite_ = true; [[fallthrough]];
      case SSL_ERROR_WANT_READ: errno = EAGAIN; return -1;
      case SSL_ERROR_ZERO_RETURN: return 0;
      default:
        ERR_clear_error();
        errno = ECONNRESET;
        return -1;
    }
  }

  ProxyBridge* bridge_;  // outlives its connections (stop closes them)
  int fd_;
  std::shared_ptr<FdSource> source_;
  std::string in_;
  std::string out_;
  std::shared_ptr<URLLoader> loader_;
  uint64_t page_ = 0;
  URL url_;
  std::string method_;
  bool loading_ = false;
  bool mainDocument_ = false;  // the load is its page's document
  int redirects_ = 0;          // taken by the chain this load continues
  bool responded_ = false;
  bool bodyless_ = false;
  bool keepAlive_ = true;
  bool closeAfterWrite_ = false;
  bool holding_ = false;  // the load is held back until the engine reads more
  SSL* ssl_ = nullptr;
  SSL_CTX* tlsContext_ = nullptr;  // the tunnel's, until its answer is out
  bool sslWantsWrite_ = false;
  std::string tunnelAuthority_;  // "host" or "host:port" of the tunnel
};

std::shared_ptr<ProxyBridge> ProxyBridge::start(std::shared_ptr<WebLedger> ledger, std::string* error) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (error) *error = std::string("127.0.0.1: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<BridgeAuthority> authority = BridgeAuthority::create(error);
  if (!authority) {
    ::close(fd);
    return nullptr;
  }
  std::shared_ptr<ProxyBridge> bridge(new ProxyBridge(std::move(ledger), fd, ntohs(address.sin_port)));
  bridge->state_->authority = std::move(authority);
  std::weak_ptr<ProxyBridge> weak = bridge;
  std::shared_ptr<State> state = bridge->state_;
  OnLoadingThread([weak, state, fd] {
    if (state->stopped) return;
    state->listener = FdSource::create(fd, FdSource::kReadable, [weak, fd](FdSource&, unsigned) {
      if (auto self = weak.lock()) self->accept(fd);
    });
    RunLoop::current().addSource(state->listener);
  });
  return bridge;
}

ProxyBridge::ProxyBridge(std::shared_ptr<WebLedger> ledger, int fd, uint16_t port)
    : ledger_(std::move(ledger)),
      listenFd_(fd),
      port_(port),
      user_(RandomHex(16)),
      password_(RandomHex(16)),
      state_(std::make_shared<State>()) {
  expectedAuthorization_ = "Basic " + Base64Encode(user_ + ":" + password_);
}

ProxyBridge::~ProxyBridge() { stop(); }

std::string ProxyBridge::proxyURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ProxyBridge::proxyURLWithCredential() const {
  return "http://" + user_ + ":" + password_ + "@127.0.0.1:" + std::to_string(port_);
}

void ProxyBridge::stop() {
  if (listenFd_ < 0) return;
  int fd = listenFd_;
  listenFd_ = -1;
  std::shared_ptr<State> state = state_;
  // The connections refer to this bridge: they go before stop returns.
  URLLoader::loadingThread()->perform(
      [state, fd] {
        state->stopped = true;
        if (state->listener) state->listener->invalidate();
        ::close(fd);
        std::set<std::shared_ptr<Connection>> connections = std::move(state->connections);
        for (const auto& c : connections) c->close();
      },
      true);
}

void ProxyBridge::accept(int listenFd) {
  for (;;) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<Connection>(this, fd);
    state_->connections.insert(connection);
    connection->open();
  }
}

void ProxyBridge::closed(Connection* connection) {
  for (auto it = state_->connections.begin(); it != state_->connections.end(); ++it) {
    if (it->get() != connection) continue;
    // Freed once the call that closed it has returned.
    std::shared_ptr<Connection> keep = *it;
    state_->connections.erase(it);
    RunLoop::current().perform([keep] {});
    return;
  }
}

bool ProxyBridge::authorized(const std::optional<std::string>& authorization,
                             const std::optional<std::string>& key) const {
  auto same = [](const std::optional<std::string>& given, const std::string& expected) {
    return given && given->size() == expected.size() &&
           CRYPTO_memcmp(given->data(), expected.data(), expected.size()) == 0;
  };
  return same(authorization, expectedAuthorization_) || same(key, password_);
}

}  // namespace sdk
