// StandardURLProtocol: the direct loader of the web view's http and https requests, in the
// Normal mode and for every request the compressing proxy leaves alone: the class the
// application registers is made with the proxy's class and leaves it what it takes
// (the proxy sits above this folder, in net/kesto/). Each load runs an
// inner URLConnection whose request carries the recursion marker, so that no protocol of
// the system takes it again; the cache decisions, error pages and logins are the base's
// (common_url_protocol.h).
//
// It keeps, for the process:
//  - the certificate exceptions: certificates the user accepted, and problems met and not
//    accepted, by host, port and the server certificate's SHA-256 (another certificate for
//    the same server is asked about again);
//  - the bypass byte counter "Kesto.missed.counter" of the user defaults: the bytes
//    (headers and bodies) loaded past the proxy while a compressing mode was chosen.
//
// Thread rules: a protocol object lives on the loading thread; the class methods may be
// called from any thread (the web view asks and accepts on the main thread).
#pragma once

#include <cstdint>
#include <memory>

#include "net/cache/credentials.h"
#include "net/protocols/common_url_protocol.h"
#include "sdk/network/url_connection.h"

namespace zarvo {

// The user-defaults key of the bypass byte counter.
inline constexpr char kKestoMissedCounterKey[] = "Kesto.missed.counter";

class StandardURLProtocol : public CommonURLProtocol {
 public:
  // Registers the class behind the proxy's class with the loading system (null: the class
  // of protocolClass()).
  static void registerInApplication(const std::shared_ptr<sdk::URLProtocolClass>& proxy);
  // The class that takes every plain web request; one object for the process.
  static std::shared_ptr<sdk::URLProtocolClass> protocolClass();
  // A class that leaves the proxy's class every request it takes (null: protocolClass()).
  static std::shared_ptr<sdk::URLProtocolClass> protocolClass(const std::shared_ptr<sdk::URLProtocolClass>& proxy);

  // http and https requests without the recursion marker.
  static bool canInitWithRequest(const sdk::URLRequest& request) { return canInitWithRequest(request, nullptr); }
  // Those of them that the proxy's class does not take; it is asked only about requests
  // without the marker.
  static bool canInitWithRequest(const sdk::URLRequest& request, const sdk::URLProtocolClass* proxy);
  static sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request) {
    return CommonURLProtocol::canonicalRequestForRequest(request);
  }

  // --- Certificate exceptions ---
  // Whether the user accepted the certificate the space's trust holds for its host and
  // port. False for a space without a trust.
  static bool isCertificateAccepted(const sdk::URLProtectionSpace& space);
  // Whether a certificate problem was met on the space's host and port (for the space's
  // certificate when it carries a trust), accepted or not.
  static bool areIssuesWithSertificate(const sdk::URLProtectionSpace& space);
  // The user accepts: the certificate of the space's trust, or, for a space without one
  // (the page's address), the certificates refused on its host and port.
  static void certificateAccepted(const sdk::URLProtectionSpace& space);
  // Forgets every exception (for tests and data deletion).
  static void clearCertificateExceptions();

  // The web view's login answer for a protection space.
  static void applyCredential(StoredCredential credential, const sdk::URLProtectionSpace& space);

  // --- The bypass byte counter ---
  static int64_t getTotalUncompressedBytes();
  static void clearCounter();
  // Adds the count (1 or more) on the main queue.
  static void reportDataUsage(int64_t count);
  // Whether bytes of a load of this request count.
  static bool shouldCollectDataUsageForRequest(const sdk::URLRequest& request);

  StandardURLProtocol(const sdk::URLRequest& request, std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                      std::shared_ptr<sdk::URLProtocolClient> client);
  ~StandardURLProtocol() override;

  bool canLoadRequest(const sdk::URLRequest& request) override;
  void startLoadingWithRequest(const sdk::URLRequest& request) override;
  void stopLoading() override;
  // The inner connection holds its body back while the outer load's owner does.
  void setReceivingPaused(bool paused) override;
  void responseTimeout() override;
  void didFailWithError(const sdk::Error& error) override;
  // Ends the transfer without telling the client.
  void abort();

 private:
  class ConnectionDelegate;
  class ProxySender;

  void startCollectingDataUsage(const std::shared_ptr<const sdk::URLResponse>& response);
  void finishCollectingDataUsage();
  bool collectsDataUsage() const;

  // The inner connection's calls.
  std::optional<sdk::URLRequest> connectionWillSendRequest(
      const sdk::URLRequest& request, const std::shared_ptr<const sdk::URLResponse>& redirectResponse);
  void connectionDidReceiveResponse(const std::shared_ptr<const sdk::URLResponse>& response);
  void connectionDidReceiveData(const std::string& data);
  void connectionDidFinishLoading();
  void connectionDidReceiveAuthenticationChallenge(
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge);
  void connectionDidCancelAuthenticationChallenge(
      const std::shared_ptr<const sdk::URLAuthenticationChallenge>& challenge);

  std::shared_ptr<sdk::URLConnection> connection_;
  int64_t connError_ = 0;
  bool receivingPaused_ = false;
  int64_t expectedContentLength_ = -1;
  int64_t receivedContentLength_ = 0;
};

}  // namespace zarvo
