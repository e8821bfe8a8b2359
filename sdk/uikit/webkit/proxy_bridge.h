// ProxyBridge: the page engine's one way out to the network. An HTTP/1.1 proxy on
// 127.0.0.1 (an ephemeral port) that runs on the URL loading thread and starts every
// request it is given through the URL loading entry (sdk/foundation/url_loader.h), so
// that the system's URL protocols see every request a page makes.
//
// Who may use it: only the page engine that was given the per-run credential (a random
// user and password, sent as Basic proxy authorization, or the password as kKeyField). Any other local program is
// answered 407 and cut off, so that nothing borrows the user's cookies through it.
//
// https: the engine asks for a tunnel (CONNECT host:port), and the bridge is the TLS
// server at its end, with a leaf for the host from a certificate authority that exists only
// in memory (sdk/uikit/webkit/bridge_authority.h); the requests inside go on as https.
//
// A request: hop-by-hop fields, the engine's own Cookie field (the URL loading system's
// cookie storage decides what is sent) and the page engine's tags (kPageField: the web
// view's page number; kMainDocumentField: the URL of the page's main document) are taken
// off; what the ledger holds for the page and URL (the request the delegate allowed, or
// the one a redirect made) gives the protocol properties, else the main document URL
// comes from the tag. The answer: a redirect is sent on as a 302 with its Location (and
// the redirected request goes to the ledger, a page's document taking its target as its
// main document URL; a chain of redirects is counted across the engine's requests, and
// one more than URLLoader::kMaxRedirects fails as kURLErrorHTTPTooManyRedirects, as inside
// one load); a response keeps its status and fields but
// not its length or encoding, the body following decoded and chunked; a failure closes
// the connection and leaves the error in the ledger for the page's did-fail: before the
// response with nothing sent, after it by a reset (never a last chunk or a second head),
// so that the engine ends that load as failed. While more than
// kMaxPendingBytes of an answer wait for the engine to read them, the load is held back
// (URLLoader::setPaused). Connections stay open between requests when the engine asks.
//
// Thread rules: start and stop from any thread; the work runs on the loading thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/uikit/web_ledger.h"

namespace sdk {

class ProxyBridge : public std::enable_shared_from_this<ProxyBridge> {
 public:
  // The tags the page engine puts on each request.
  static constexpr char kPageField[] = "X-Zarvo-Page";
  static constexpr char kMainDocumentField[] = "X-Zarvo-Main-Document";
  // The credential's password, put by the engine's web-process module on the requests of
  // its pages: the page engine asks for proxy authorization only after a refusal, and
  // its retry of a plain-http request after one goes astray.
  static constexpr char kKeyField[] = "X-Zarvo-Bridge-Key";
  // The longest address loaded: a request's target, or inside an https tunnel the whole
  // address, "https://" and the tunnel's host and port before the request's path. A longer
  // one fails its page's load with kURLErrorBadURL, the error naming the address's length.
  static constexpr size_t kMaxAddressBytes = 64 * 1024;
  // The largest request body taken.
  static constexpr size_t kMaxBodyBytes = 32 * 1024 * 1024;
  // Bytes of an answer waiting for the engine beyond which its load is held back; it goes
  // on once the engine has read down to half of them.
  static constexpr size_t kMaxPendingBytes = 8 << 20;

  // Listening once it returns; null with `error` set when no socket can be opened.
  static std::shared_ptr<ProxyBridge> start(std::shared_ptr<WebLedger> ledger, std::string* error);
  ~ProxyBridge();
  ProxyBridge(const ProxyBridge&) = delete;
  ProxyBridge& operator=(const ProxyBridge&) = delete;

  uint16_t port() const { return port_; }
  // The per-run credential.
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  // "http://127.0.0.1:<port>", and the same with the credential in it.
  std::string proxyURL() const;
  std::string proxyURLWithCredential() const;

  // Closes the listening socket and every connection; loads under way are cancelled.
  void stop();

  // Connections refused for a missing or wrong credential, for tests.
  uint64_t refusedConnections() const { return refused_.load(); }

 private:
  class Connection;
  ProxyBridge(std::shared_ptr<WebLedger> ledger, int fd, uint16_t port);
  // Loading thread only. Takes the listening socket from its source, never from listenFd_:
  // stop() clears that on the owner's thread while the loading thread may be accepting, and
  // the socket stays open until the loading thread itself closes it.
  void accept(int listenFd);
  void closed(Connection* connection);
  // Whether a request carries the credential, as proxy authorization or as kKeyField.
  bool authorized(const std::optional<std::string>& authorization, const std::optional<std::string>& key) const;

  const std::shared_ptr<WebLedger> ledger_;
  int listenFd_;  // owner's thread only
  const uint16_t port_;
  std::string user_;
  std::string password_;
  std::string expectedAuthorization_;  // "Basic <base64 of user:password>"
  std::atomic<uint64_t> refused_{0};
  struct State;
  std::shared_ptr<State> state_;  // loading thread only
};

}  // namespace sdk
