// VeskSharedURL: a share link of the Vesk pages, "share:<service>?title=<text>&url=<URL>"
// with the two keys in either order and one separator character between them. The title
// is percent-decoded; the URL text is taken as it stands.
//
// Plain value; any thread.
#pragma once

#include <memory>
#include <string>

#include "sdk/foundation/url.h"

namespace zarvo {

class VeskSharedURL {
 public:
  // The parsed link; null when the scheme is not "share", when "?", "title=" or "url="
  // is missing, when the URL text forms no URL or when the title does not decode.
  static std::shared_ptr<VeskSharedURL> initWithURL(const sdk::URL& url);

  const std::string& service() const { return service_; }
  const std::string& title() const { return title_; }
  const sdk::URL& sharedURL() const { return sharedURL_; }

  VeskSharedURL(std::string service, std::string title, sdk::URL sharedURL)
      : service_(std::move(service)), title_(std::move(title)), sharedURL_(std::move(sharedURL)) {}

 private:
  std::string service_;
  std::string title_;
  sdk::URL sharedURL_;
};

}  // namespace zarvo
