// KestoURLProtocol: the URL protocol that carries the web view's plain-HTTP requests of the
// compressing modes through the proxy. It admits a request on the loading thread, does all
// transfer work on the Kesto thread as one stream of the connection of the request's route,
// and hands every client call back to the loading thread through its ThreadURLProtocolClient.
//
// What the proxy cannot or will not carry is never failed: the protocol reports a 301 to
// the very same request (marked to bypass the proxy where that applies), so the web view
// issues it again and the protocols are asked afresh; the direct protocol then loads it.
//
// The reply side: the proxy's verdict (load directly, bypass the host for a while, send
// again), the response the web view sees (the marker header, the decoded body, cookies
// stored), redirects, HTTP Basic and Digest logins answered by the protocol itself, and
// WebP replies handed to the re-encoder (kesto_webp.h).
//
// Process-wide: the per-host bypass table (hosts the proxy sent away, until a time), the
// private-browsing flag that chooses between the normal and the private connections, and
// the byte counters "Kesto.counters" of the user defaults.
//
// Deployment value: the domain whose hosts the proxy never takes, from the user defaults
// (kKestoPartnerDomainKey); none when unset.
//
// Threads: the class methods run anywhere (the bypass table has its own lock; the counters
// change on the main queue). startLoading and stopLoading run on the loading thread; every
// other instance method runs on the Kesto thread.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/kesto/kesto_connection_data.h"
#include "net/kesto/kesto_webp.h"
#include "net/loading/thread_url_protocol_client.h"
#include "net/protocols/common_url_protocol.h"
#include "sdk/foundation/url_authentication.h"
#include "sdk/network/content_decoder.h"
#include "sdk/network/socket_stream.h"
#include "services/shell/browsing_modes.h"

namespace zarvo {

// The user-defaults key of the byte counters: 16 bytes, the compressed and the
// uncompressed total as little-endian signed 64-bit numbers.
inline constexpr char kKestoCountersKey[] = "Kesto.counters";
// The user-defaults key of the domain whose hosts (the domain and its subdomains' names
// ending with it) always load directly.
inline constexpr char kKestoPartnerDomainKey[] = "KestoPartnerDomain";

// A protocol whose transfer runs on a thread of its own: its client is a wrapper that takes
// every call back to the loading thread.
class ThreadedURLProtocol : public CommonURLProtocol {
 public:
  ThreadedURLProtocol(const sdk::URLRequest& request, std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                      std::shared_ptr<sdk::URLProtocolClient> client);

  void startLoading() override;
  void stopLoading() override;
  std::shared_ptr<ThreadURLProtocolClient> threadClient() const;
};

class KestoURLProtocol final : public ThreadedURLProtocol,
                               public KestoConnectionClient,
                               public KestoWebPReencoder::Owner,
                               public sdk::StreamDelegate,
                               public sdk::URLAuthenticationChallengeSender {
 public:
  // The stream event bits (the engine's).
  enum : uint32_t {
    kEventReadable = KESTO_STREAM_READABLE,
    kEventWritable = KESTO_STREAM_WRITABLE,
    kEventHeaders = KESTO_STREAM_HEADERS_CHANGED,
  };
  // Seconds a host stays off the proxy when the proxy names no time.
  static constexpr int kDefaultBypassSeconds = 15;
  // Above this many entries the bypass table drops those whose time has passed.
  static constexpr size_t kBypassTableBound = 512;

  // ---- Class methods ----

  // Once at launch, after the internal-pages and the direct protocol: registers the
  // class, the browser handler as an observer of the modes (none: the proxy connections
  // stay normal) and the proxy connections' process-wide state.
  static void registerInApplication(const std::shared_ptr<BrowsingModes>& modes);
  static std::shared_ptr<sdk::URLProtocolClass> protocolClass();
  // A compressing mode is chosen; the request is not looked at.
  static bool shouldInitWithRequest(const sdk::URLRequest& request);
  // The admission test.
  static bool canInitWithRequest(const sdk::URLRequest& request);
  static sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request) {
    return CommonURLProtocol::canonicalRequestForRequest(request);
  }
  // Any proxy connection is in bypass mode.
  static bool bypass();
  // The connection of the route a request is loaded on.
  static std::shared_ptr<KestoConnectionSelector> selectorForRequest(const sdk::URLRequest& request);

  // The private-browsing flag.
  static void setPrivateBrowsing(bool isPrivate);
  static bool privateBrowsing();

  // Keeps the host off the proxy for `seconds` from now; expired entries go at the same time.
  static void bypassHost(const std::string& host, int seconds);
  // Forgets every host (tests).
  static void resetBypassTableForTesting();
  static size_t bypassTableSizeForTesting();

  // Main queue.
  static void addCompressed(int32_t compressed, int32_t uncompressed);
  static void getKestoCompressedBytes(int64_t* compressed, int64_t* uncompressed);
  static void getTotalCompressedBytes(int64_t* compressed, int64_t* uncompressed);
  static void clearCounters();

  // The protection space of a "WWW-Authenticate" value for the request URL; null for no
  // usable Basic or Digest challenge. With `options`, Digest's parameters are stored there
  // (names lower-cased) and Basic's realm under "realm".
  static std::optional<sdk::URLProtectionSpace> parseAuthenticateHeader(std::string_view header,
                                                                        const sdk::URL& requestURL,
                                                                        sdk::HTTPHeaderFields* options);
  // The "Authorization" value answering the challenge with the credential; nothing for
  // other methods. `clientNonce` replaces the random client nonce (tests).
  static std::optional<std::string> generateAuthorizationHeader(const sdk::URLAuthenticationChallenge& challenge,
                                                                const sdk::URLCredential& credential,
                                                                const sdk::URLRequest& request,
                                                                std::optional<std::string> clientNonce = std::nullopt);

  // ---- The protocol object ----

  KestoURLProtocol(const sdk::URLRequest& request, std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                   std::shared_ptr<sdk::URLProtocolClient> client);
  ~KestoURLProtocol() override;

  sdk::URLRequest request() const override;
  void startLoadingWithRequest(const sdk::URLRequest& request) override;
  void stopLoading() override;
  void didFailWithError(const sdk::Error& error) override;
  // Loading thread. While paused the reply's body stays in the proxy stream, which the
  // connection bounds: the stream is read on once the owner has taken what it has.
  void setReceivingPaused(bool paused) override;

  // 0 most urgent, 1, 2 least.
  int requestPriority() const;

  // KestoConnectionClient (Kesto thread).
  std::shared_ptr<KestoConnectionSelector> kestoSelector() override { return selector_; }
  void connectWithKesto(_connection* connection) override;
  void resend() override;
  void abortRequestWithDefaultError() override;
  void streamEvent(uint32_t flags) override;

  // KestoWebPReencoder::Owner.
  sdk::HTTPHeaderFields generateHeaders(_stream* stream) override;

  // The body stream's events.
  void streamHandleEvent(sdk::Stream& stream, sdk::StreamEvent event) override;

  // sdk::URLAuthenticationChallengeSender (the base answers on the Kesto thread).
  void useCredential(const sdk::URLCredential& credential,
                     const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override;
  void continueWithoutCredentialForAuthenticationChallenge(
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override;
  void cancelAuthenticationChallenge(const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override;
  void performDefaultHandlingForAuthenticationChallenge(
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override;
  void rejectProtectionSpaceAndContinueWithChallenge(
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge) override;

 private:
  std::shared_ptr<KestoURLProtocol> self();
  void startLoadingKesto();
  void stopLoadingKesto();
  void connectWithKesto(_connection* connection, const sdk::URLAuthenticationChallenge* challenge,
                        const sdk::URLCredential* credential);
  void bypassProxy();
  void redirectToRequest(const sdk::URLRequest& request);
  void abortRequestWithError(const std::optional<sdk::Error>& error);
  void deleteKestoRequest();
  void freeMemory();
  void closeBodyStream();
  void writePendingData();
  void processBodyStream();
  // Reply headers; false when the event's handling ends here.
  bool handleReplyHeaders(_stream* stream);
  // Reads the stream's body while the owner takes it, in slices of sdk::kDecodeSliceBytes
  // decoded bytes, and waits while the loading thread has not yet taken the slices handed
  // to it. Ends the load at the body's end.
  void readReplyBody();
  // The slice is whole: the next begins, and the loading thread is asked to say when it
  // has taken this one.
  void sliceHandedOn();
  void waitForLoadingThread(bool wait);
  // Each hands on at most *budget bytes and lowers it by what it handed on; the count of
  // the given bytes used (the rest stays in the stream).
  size_t receivedReplyData(const uint8_t* bytes, size_t length, size_t* budget, _stream* stream);
  size_t receivedCompressedData(const uint8_t* bytes, size_t length, size_t* budget, _stream* stream);
  void receivedUncompressedData(const uint8_t* bytes, size_t length, _stream* stream);
  void finishedLoadingRequest(_stream* stream);
  void deliverChallengeResponse(const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge);

  std::shared_ptr<KestoConnectionData> connection_;
  std::optional<sdk::URLRequest> loadingRequest_;
  _stream* kestoRequest_ = nullptr;
  // The reply's headers were handled: a HEADERS frame after the reply changes nothing.
  bool headersHandled_ = false;
  // The stream's hold on the protocol while the stream exists.
  std::shared_ptr<KestoURLProtocol> streamHold_;
  z_stream strm_{};
  int zlib_ = 0;               // 0 none, 2 set up and nothing decoded yet, 1 decoding
  bool inflateEnded_ = false;  // the compressed data ended: later bytes are dropped
  bool inflaterFull_ = false;  // its last output filled the room given: more may wait in it
  uint64_t codedBytes_ = 0;    // of the compressed body, inflated so far
  uint64_t decodedBytes_ = 0;
  bool bodyHeld_ = false;                      // the owner holds the body back
  bool readQueued_ = false;                    // waiting for the loading thread to take a slice
  size_t sliceLeft_ = sdk::kDecodeSliceBytes;  // of the slice being handed on
  int slicesInFlight_ = 0;                     // handed on, not yet taken
  // The connection told that this reader waits for the loading thread.
  std::shared_ptr<KestoConnectionData> waitingOn_;
  std::shared_ptr<sdk::InputStream> bodyStream_;
  bool canReadBodyStream_ = false;
  bool canWriteBodyStream_ = false;
  unsigned failedAttempts_ = 0;
  KestoWebPReencoder webp_;
  std::shared_ptr<KestoConnectionSelector> selector_;
  double timestamp_ = 0;
};

// The browsing modes' news for the proxy connections: the private-browsing switch, the
// deletion of private data and of all data.
class KestoBrowserHandler : public BrowsingModesObserver {
 public:
  static std::shared_ptr<KestoBrowserHandler> shared();
  void browserManagerWillSwitchIncognito(BrowsingModes& modes, bool incognito) override;
  void browserManagerWillDeleteIncognitoData(BrowsingModes& modes) override;
  void browserManagerRequestsToClearAllData(BrowsingModes& modes) override;
};

}  // namespace zarvo
