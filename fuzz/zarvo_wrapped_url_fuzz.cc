// Wrapped URLs from outside (links, history, a page's own address): no input may crash the
// unwrapping; whatever unwraps wraps again to a URL that unwraps to the same URL, and any
// URL wrapped unwraps to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/foundation/url.h"
#include "services/url/url_zarvo.h"

namespace {

void CheckRoundTrip(const sdk::URL& url, std::string_view host) {
  // An empty URL is nothing to wrap: its wrapping unwraps to nothing.
  if (url.isNull() || url.absoluteString().empty()) return;
  sdk::URL wrapped = zarvo::encodeWithZarvoSchemeAndHost(url, host);
  if (wrapped.isNull()) std::abort();
  if (!zarvo::isZarvoSchemeWithHost(wrapped, host)) std::abort();
  if (zarvo::decodeFromZarvoSchemeWithHost(wrapped, host) != url) std::abort();
}

}  // namespace

// The input is a host and a URL text separated by the first newline (or a URL text alone,
// with the host of downloads).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 12) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string host(newline == std::string_view::npos ? zarvo::kZarvoDownloadHost : input.substr(0, newline));
  std::string_view text = newline == std::string_view::npos ? input : input.substr(newline + 1);
  // Hosts come from the system's code: letters only.
  for (char c : host)
    if (!(c >= 'a' && c <= 'z')) return 0;

  sdk::URL url = sdk::URL::URLWithString(text);
  sdk::URL inner = zarvo::decodeFromZarvoSchemeWithHost(url, host);
  CheckRoundTrip(inner, host);
  CheckRoundTrip(url, host);
  (void)zarvo::isZarvoDownloadURL(url);
  (void)zarvo::urlFromZarvoDownloadURL(url);
  return 0;
}
