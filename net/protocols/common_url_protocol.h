// CommonURLProtocol: the base URL protocol of the loaders that serve the web view in the
// Normal and Kesto modes (StandardURLProtocol, and the proxy's protocol). It is never
// registered itself.
//
// The base takes the cache decisions itself instead of leaving them to the loading system:
// when a load starts it delivers the shared URL cache's copy unchanged, revalidates it
// with a conditional request, or ignores it, by HTTP rules of its own. Every response it
// hands on keeps its received Cache-Control in "X-Zarvo-Cache-Control" while the web view
// sees "no-store", and the base chooses each response's storage policy itself. It turns a
// bodyless HTTP error, a failure or a timeout of a web view's document into an error page,
// answers a 304 from the copy, remembers 301 redirects, answers login challenges from the
// stored credentials or asks the web view for a login, and falls back to the copy when
// the device is offline. Each load counts once in the connections monitor, from its start
// to the end of its activity.
//
// Its class-level rules (user agents, validity and storage policy of responses, header
// tokens, HTTP dates) are used by other loaders too.
//
// Thread rules: a protocol object is started, fed and stopped on the thread of its loader
// (the loading thread for the direct loader); the login request runs on the main thread.
// The class-level rules may be used from any thread; the user agents are written on the
// main thread and read anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/request/url_request_zarvo.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/url_protocol.h"

namespace zarvo {

// Response header holding the received Cache-Control, and its value for "there was none".
inline constexpr char kZarvoCacheControlHeader[] = "X-Zarvo-Cache-Control";
inline constexpr char kZarvoEmptyCacheControl[] = "ZARVO_empty_Cache-Control";
// Response header of proxied copies: the image quality level they were made at.
inline constexpr char kImageQualityHeader[] = "x-iq";

class ZarvoURLCache;

// The application's URL cache: the shared URL cache when it is a ZarvoURLCache (as the
// launch installs it), else the one instance; null when there is none.
std::shared_ptr<ZarvoURLCache> sharedZarvoURLCache();

// Registers the class with the loading system in place of every registered class of its
// name: a loader registered again, made with other arguments, is still asked once.
void registerProtocolClassInPlace(const std::shared_ptr<sdk::URLProtocolClass>& protocolClass);

class CommonURLProtocol : public sdk::URLProtocol {
 public:
  // Validity of a cached response (checkValidityOfResponse).
  enum Validity : int {
    kValidityFresh = 0,  // may be delivered without asking the server
    kValidityExpired = 1,
    kValidityMustRevalidate = 2,  // "no-cache" or "must-revalidate"
    kValidityLowerQuality = 3,    // made at a lower image quality than the setting now gives
    kValidityNoExpiry = 4,
  };

  // How long a request may wait for its response.
  static constexpr double kResponseTimeout = 42.0;
  // Tests: the wait armed from now on instead of kResponseTimeout (0: that again). Any
  // thread.
  static void setResponseTimeoutForTesting(double seconds);

  // --- User agents ---
  // Computes the mobile and the desktop agent from the web view's own agent (as the
  // browser registry reads it from its hidden web view) and the bundle's version. Main
  // thread.
  static void createUserAgent(const std::string& webViewAgent);
  // The agent of the mode the user chose ("Settings_UserAgent": 1 the desktop agent,
  // anything else the mobile one); empty before createUserAgent. Any thread.
  static std::string userAgent();

  // --- Requests ---
  // The request without its last fragment (the same request when it has none).
  static sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request);
  // A compressing mode is chosen: the proxy's protocol is asked about requests at all, and
  // the direct loader counts the bytes it loads past the proxy.
  static bool isCompressingModeChosen();

  // --- Cache rules ---
  static int64_t kestoImageQuality();
  // At the wall time `now` (seconds since 1970).
  static int checkValidityOfResponse(const sdk::HTTPURLResponse& response, double now);
  static int checkValidityOfResponse(const sdk::HTTPURLResponse& response);
  static bool canRevalidateResponse(const sdk::URLResponse* response);
  static sdk::URLCacheStoragePolicy storagePolicyForResponse(const sdk::HTTPURLResponse& response,
                                                             const sdk::URLRequest& request);
  static std::shared_ptr<const sdk::HTTPURLResponse> rewriteHttpResponse(
      const std::shared_ptr<const sdk::HTTPURLResponse>& response);
  static void rewriteResponseHeaders(sdk::HTTPHeaderFields& fields);
  // The Cache-Control as received; nothing when there was none.
  static std::optional<std::string> cacheControlForResponse(const sdk::HTTPURLResponse& response);

  // --- Header tokens and values ---
  // Whether the first occurrence of the token (case-sensitive) stands alone: preceded and
  // followed by a blank, a tab, a comma or the end.
  static bool headerContainsString(std::optional<std::string_view> header, std::string_view token);
  // The value after "name=" ("max-age=60" gives "60"), for the first occurrence of the name
  // that no letter precedes.
  static std::optional<std::string> headerValueFor(std::optional<std::string_view> header, std::string_view name);

  // --- HTTP dates ---
  // Seconds since 1970 of "Sun, 06 Nov 1994 08:49:37 GMT", "Sun Nov  6 08:49:37 1994" or
  // "Sunday, 06-Nov-94 08:49:37 GMT"; nothing for other text.
  static std::optional<double> parseDate(std::string_view text);
  // "Sun, 06 Nov 1994 08:49:37 GMT".
  static std::string formatHTTPDate(double secondsSince1970);

  static bool isRedirectStatus(int64_t status);
  static bool isRedirect(const sdk::URLResponse* response);

  // --- The protocol object ---
  CommonURLProtocol(const sdk::URLRequest& request, std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                    std::shared_ptr<sdk::URLProtocolClient> client);
  ~CommonURLProtocol() override;

  // The start-of-load decision: deliver the copy, or load (conditionally) through
  // startLoadingWithRequest.
  void startLoading() override;
  // Ends the activity.
  void stopLoading() override;

  // Whether the prepared request may be loaded; a refused one fails as cancelled.
  virtual bool canLoadRequest(const sdk::URLRequest& request);
  // Where the network load begins, with the prepared request.
  virtual void startLoadingWithRequest(const sdk::URLRequest& request);
  // The run-loop modes in which the load schedules its timer and connection.
  static sdk::RunLoopModes modes();

  std::shared_ptr<const sdk::CachedURLResponse> cachedResponse() const override;
  std::optional<int64_t> tabId() const { return tabId_; }
  bool isScriptInjected() const;
  void setScriptInjected(bool injected);
  bool isActive() const;
  // The last response handed on.
  std::shared_ptr<const sdk::URLResponse> response() const;

  // Delivers the copy (or its redirect).
  void handleCachedResponse();
  virtual void handleCachedRedirect();

  // --- The response side, called by loaders from their transfer callbacks ---
  // finish: the body is complete already.
  void handleResponse(const std::shared_ptr<const sdk::URLResponse>& response, bool doFinish);
  void receivedData(std::string data);
  // A redirect's request loses its conditional headers.
  sdk::URLRequest willSendRequest(const sdk::URLRequest& request,
                                  const std::shared_ptr<const sdk::URLResponse>& redirectResponse);
  // Keeps a cacheable 301 in the shared URL cache under the protocol's request.
  void cacheRedirectResponse(const std::shared_ptr<const sdk::URLResponse>& response);
  sdk::URLCacheStoragePolicy storagePolicyForResponse(const sdk::HTTPURLResponse& response) const;
  void scheduleResponseTimeout();
  void cancelResponseTimeout();
  virtual void responseTimeout();
  // Login challenges: a stored credential, else a login request to the web view.
  void handleChallenge(const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge);
  virtual void didFailWithError(const sdk::Error& error);
  // The error page in place of a failed web-view document; false when it is not one, or
  // when a response went to the client already.
  bool handleErrorPage(const sdk::Error& error, bool finish);
  // Once per load: the end of its activity.
  void didFinishActivity();

 private:
  // Main thread: hands the login request to the request's delegate.
  static void mainThreadAuthSelector(const sdk::URLRequest& request, const WebViewAuthRequest& login);

  std::shared_ptr<const sdk::CachedURLResponse> cachedResponse_;
  const std::optional<int64_t> tabId_;
  bool mustRevalidate_ = false;
  // An error page stands in for the response: the server's bytes are not appended to it.
  bool errorPageDelivered_ = false;
  // A response went to the client: a later failure is the load's end, not a new answer.
  bool responseStarted_ = false;
  std::shared_ptr<sdk::Timer> responseTimeout_;
  mutable std::mutex mutex_;  // guards active_, scriptInjected_ and response_
  bool scriptInjected_ = false;
  bool active_ = false;
  std::shared_ptr<const sdk::URLResponse> response_;
};

}  // namespace zarvo
