// ZarvoURLProtocol: answers the web view's requests for the system's internal addresses
// without any network: the about page, the start-page placeholder, the developer
// switches, the download page of a resource, and the error page the web view loads after
// too many redirects or another network failure that reached it ("zarvo-error" followed by
// the failed address after its scheme; the failure's code on the request, else the
// redirect loop's page).
// It is the only protocol that takes the schemes "zarvo" and "zarvo-error".
//
// Every answer is complete at once: a 200 response that names its type (so nothing is
// sniffed), the page and the end. The switches ("zarvo:varkhttp", "zarvo:longest-strings")
// act only for a top-level document that no redirect led to, so a page cannot flip them
// with a picture or a redirect; otherwise their address is shown as text.
//
// The Vesk mode's switches ("zarvo:vark" shows the Vark test container, "zarvo:varkhttp"
// switches the page server's transport) belong to the Vark views, above this folder: the
// class the application registers is made with them. A class without them shows nothing
// and cannot switch the transport, so the forced-HTTP page reports that it could not.
//
// Thread rules: protocol objects on the loading thread; the switches are called on the
// main thread, where the Vark views live (the forced-HTTP page waits for it).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/url_protocol.h"

namespace zarvo {

// What the internal pages switch in the Vesk mode's views.
class VarkModeSwitches {
 public:
  virtual ~VarkModeSwitches();
  // Shows the Vark test container.
  virtual void showTestContainer() = 0;
  // Whether the page server is reached over HTTP instead of its socket transport.
  virtual bool isHttpForced() = 0;
  // Switches the transport; false when it could not be switched.
  virtual bool forceHttp(bool forced) = 0;
};

class ZarvoURLProtocol : public sdk::URLProtocol {
 public:
  // Registers the class of protocolClass(switches) with the loading system.
  static void registerInApplication(const std::shared_ptr<VarkModeSwitches>& switches);
  // The class without switches; one object for the process.
  static std::shared_ptr<sdk::URLProtocolClass> protocolClass();
  // A class whose pages act on the switches (null: protocolClass()).
  static std::shared_ptr<sdk::URLProtocolClass> protocolClass(const std::shared_ptr<VarkModeSwitches>& switches);

  static bool canInitWithRequest(const sdk::URLRequest& request);
  static sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request);
  // Whether the content host shows the URL in a web view: the four page addresses, a
  // download page or an error page.
  static bool shouldHandleURL(const sdk::URL& url);
  // The download page for the resource; nothing when the template cannot be read.
  static std::optional<std::string> downloadResourcePage(const sdk::URL& resource);

  // `switches` may be null (see above).
  ZarvoURLProtocol(const sdk::URLRequest& request, std::shared_ptr<const sdk::CachedURLResponse> cachedResponse,
                   std::shared_ptr<sdk::URLProtocolClient> client, std::shared_ptr<VarkModeSwitches> switches);
  void startLoading() override;
  void stopLoading() override {}

 private:
  const std::shared_ptr<VarkModeSwitches> switches_;
};

}  // namespace zarvo
