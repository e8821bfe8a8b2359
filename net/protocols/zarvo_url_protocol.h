// ZarvoURLProtocol: answers the web view's requests for the system's internal addresses
// without any network: the about page, the start-page placeholder, the developer
// switches, the download page of a resource, and the error page the web view loads after
// too many redirects ("zarvo-error" followed by the failed address after its scheme).
// It is the only protocol that takes the schemes "zarvo" and "zarvo-error".
//
// Every answer is complete at once: a 200 response that names its type (so nothing is
// sniffed), the page and the end. The switches ("zarvo:varkhttp", "zarvo:longest-strings")
// act only for a top-level document that no redirect led to, so a page cannot flip them
// with a picture or a redirect; otherwise their address is shown as text.
//
// Thread rules: protocol objects on the loading thread; the forced-HTTP switch waits for
// the main thread, where the Vark views live.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sdk/foundation/url_protocol.h"

namespace zarvo {

class ZarvoURLProtocol : public sdk::URLProtocol {
 public:
  static void registerInApplication();
  static std::shared_ptr<sdk::URLProtocolClass> protocolClass();

  static bool canInitWithRequest(const sdk::URLRequest& request);
  static sdk::URLRequest canonicalRequestForRequest(const sdk::URLRequest& request);
  // Whether the content host shows the URL in a web view: the four page addresses, a
  // download page or an error page.
  static bool shouldHandleURL(const sdk::URL& url);
  // The download page for the resource; nothing when the template cannot be read.
  static std::optional<std::string> downloadResourcePage(const sdk::URL& resource);

  using sdk::URLProtocol::URLProtocol;
  void startLoading() override;
  void stopLoading() override {}
};

}  // namespace zarvo
