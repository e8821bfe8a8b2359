// The load of the built-in HTTP loader (http_url_protocol.h): one http or https request,
// its transfers on the libcurl engine (curl_engine.h), its response, its body decoded and
// held back as its owner asks, and its challenges (server trust, logins).
//
// Private to the HTTP loader. Loading thread only; its challenges' answers come back to
// that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/x509.h>

#include "sdk/foundation/http_header_fields.h"
#include "sdk/foundation/url.h"
#include "sdk/foundation/url_authentication.h"
#include "sdk/foundation/url_protocol.h"
#include "sdk/foundation/url_response.h"
#include "sdk/network/content_decoder.h"
#include "sdk/network/curl_engine.h"
#include "sdk/network/host_lookup.h"
#include "sdk/network/http_authentication.h"
#include "sdk/security/trust.h"

namespace sdk {

class HTTPCookieStorage;

namespace http_internal {

// A new id for a load, never 0.
uintptr_t NextLoadId();

class HTTPProtocol : public URLProtocol {
 public:
  using URLProtocol::URLProtocol;
  ~HTTPProtocol() override {
    stopTimeout();
    endTransfer();
    curl_slist_free_all(requestFields_);
  }

  static bool canInitWithRequest(const URLRequest& request) {
    std::optional<std::string> scheme = request.url().scheme();
    return scheme &&
           (sdk::EqualsIgnoringAsciiCase(*scheme, "http") || sdk::EqualsIgnoringAsciiCase(*scheme, "https")) &&
           request.url().host();
  }

  void startLoading() override;
  void stopLoading() override;
  void setReceivingPaused(bool paused) override;

  // libcurl's calls, on the loading thread.
  size_t onHeader(std::string_view line);
  size_t onData(const char* data, size_t length);
  int onVerify(X509_STORE_CTX* store);
  int onPrerequest();
  // Only bytes that move count as progress: libcurl also calls while a transfer stalls.
  void onProgress(curl_off_t received, curl_off_t sent) {
    if (received == progressReceived_ && sent == progressSent_) return;
    progressReceived_ = received;
    progressSent_ = sent;
    lastProgress_ = Engine::get().workTime();
  }
  void onTransferDone(CURLcode result);
  void askAboutTrust();

 private:
  class Sender;
  enum class Answer { kCredential, kContinue, kCancel, kDefault, kReject };
  enum class Trust { kNone, kAsking, kAccepted, kRefused };

  std::shared_ptr<HTTPProtocol> self() { return std::static_pointer_cast<HTTPProtocol>(shared_from_this()); }
  bool https() const { return https_; }
  int port() const { return loadRequest_.url().port().value_or(https() ? 443 : 80); }
  std::shared_ptr<HTTPCookieStorage> cookieStorage() const;
  void resolved(const HostLookupResult& result);
  void beginTransfer(bool freshConnection);
  // Ends the transfer under way. `completed`: it ran to a good end, so that its handle
  // may carry another.
  void endTransfer(bool completed = false);
  // The request's own header fields, made into libcurl's list on the load's first transfer.
  curl_slist* requestFields();
  void fail(int64_t code);
  void finish();

 public:
  // Fails the load when no byte moved for its timeout interval; otherwise the date (wall
  // clock) of its next check. The engine's timer calls it.
  double checkTimeout();

 private:
  // The load no longer times out.
  void stopTimeout() {
    if (!timed_) return;
    timed_ = false;
    Engine::get().unwatchTimeout(this);
  }
  bool headersDone();
  void deliverResponse();
  // Hands on decoded bytes, at most one slice in this turn; finishes the load once the
  // whole body is decoded, and lets libcurl read on once nothing waits.
  void decodeSome();
  void scheduleDecode();
  // Whether the body is held: the owner paused it, or decoded bytes still wait.
  bool holdsBody() const { return receivingPaused_ || (decoder_ && decoder_->pending()); }
  void resumeTransfer();
  void redirect(const URL& target);
  std::shared_ptr<const URLAuthenticationChallenge> makeChallenge(URLProtectionSpace space,
                                                                  std::optional<URLCredential> proposed,
                                                                  int64_t failures,
                                                                  std::shared_ptr<const URLResponse> failureResponse);
  URLProtectionSpace authSpace(const HTTPAuthChallenge& challenge) const;
  void askAboutLogin();
  std::string authorizationFor(const HTTPAuthChallenge& challenge, const URLCredential& credential) const;
  void answer(uint64_t serial, Answer answer, const std::optional<URLCredential>& credential);
  void answerTrust(Answer answer, const std::optional<URLCredential>& credential);
  void answerLogin(Answer answer, const std::optional<URLCredential>& credential);
  void continueWithoutCredential();
  std::string requestTarget() const;

  const uintptr_t loadId_ = NextLoadId();
  const URLRequest& loadRequest_ = initialRequest();
  // Its host, decoded once: the URL decodes it afresh each time it is asked.
  const std::string host_ = loadRequest_.url().host().value_or("");
  bool ended_ = false;  // the client heard the end (or the load was stopped)
  std::shared_ptr<HostLookup> lookup_;
  std::string resolveEntry_;
  bool timed_ = false;  // in the engine's list of loads whose time-out runs
  double lastProgress_ = 0;
  curl_off_t progressReceived_ = 0;
  curl_off_t progressSent_ = 0;
  bool waitingForOwner_ = false;  // a challenge is out: the time-out waits too

  const bool https_ = sdk::EqualsIgnoringAsciiCase(loadRequest_.url().scheme().value_or(""), "https");
  EasyHandle* handle_ = nullptr;
  CURL* easy_ = nullptr;  // handle_'s
  bool requestFieldsMade_ = false;
  curl_slist* requestFields_ = nullptr;  // what every transfer of the load sends
  curl_slist* headerList_ = nullptr;     // a transfer's own, when it sends more
  curl_slist* resolveList_ = nullptr;    // given to libcurl by the transfer under way
  std::string body_;

  // The response being read.
  int64_t status_ = 0;
  std::string version_;
  HTTPHeaderFields fields_;
  static constexpr size_t kNoField = size_t(-1);
  size_t lastField_ = kNoField;  // the place of the field the last line set, for a folded line
  bool interim_ = false;
  bool responseDelivered_ = false;
  bool bodyWithoutAnswer_ = false;  // body bytes came before any final response
  std::shared_ptr<const HTTPURLResponse> response_;
  bool redirected_ = false;  // the transfer is to be dropped

  // The body: undone codings, and flow control.
  std::unique_ptr<ContentDecoder> decoder_;
  bool unsupportedCoding_ = false;
  bool receivingPaused_ = false;  // the owner holds the body back
  bool curlPaused_ = false;       // libcurl keeps a piece until the transfer goes on
  bool decodeQueued_ = false;
  bool bodyEnded_ = false;  // the transfer is complete; decoded bytes still wait

  // Server trust.
  Trust trust_ = Trust::kNone;
  std::vector<std::shared_ptr<SecCertificate>> peerChain_;  // the peer's certificate first
  int64_t trustError_ = 0;
  bool exception_ = false;        // accepted through the owner's answer alone
  bool freshConnection_ = false;  // the next transfer must not reuse a connection

  // Logins.
  bool waitingForLogin_ = false;
  bool transferComplete_ = false;  // the refused transfer ended while the owner decides
  CURLcode completeResult_ = CURLE_OK;
  struct Login {
    std::vector<HTTPAuthChallenge> challenges;
    size_t index = 0;
    bool proxy = false;
    std::optional<URLCredential> credential;  // the one last sent
    std::optional<URLProtectionSpace> credentialSpace;
    int64_t failures = 0;
    std::string authorization;  // the field sent with the next transfer
  };
  // Made at the load's first login challenge, which most loads never meet: kept apart, it
  // leaves the load's object small enough for the allocator's fast path (see below).
  std::unique_ptr<Login> login_;

  uint64_t serial_ = 0;  // of the challenge the owner may answer now
};

// A load's object is made and freed on every load, with its shared count in front of it: the
// C library's per-thread cache serves blocks of up to 1032 bytes in a few instructions,
// while a larger one takes the allocator's slow path, hundreds of instructions each way.
static_assert(sizeof(HTTPProtocol) + 2 * sizeof(void*) <= 1032, "a load's object outgrew the allocator's fast path");

}  // namespace http_internal
}  // namespace sdk
