// Outside text through the URL parser and the resolution of references: no input may crash
// them, and every URL they make must read back from its own text as the same URL.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sdk/foundation/url.h"

namespace {

void Check(const sdk::URL& url) {
  if (url.isNull()) return;
  // Every accessor answers for every URL.
  (void)url.scheme(), (void)url.host(), (void)url.port(), (void)url.user(), (void)url.password();
  (void)url.path(), (void)url.percentEncodedPath(), (void)url.query(), (void)url.fragment();
  (void)url.resourceSpecifier(), (void)url.lastPathComponent(), (void)url.pathExtension();
  (void)url.URLByDeletingLastPathComponent(), (void)url.isFileURL();
  (void)sdk::StringByStandardizingPath(url.absoluteString());
  sdk::URL again = sdk::URL::URLWithString(url.absoluteString());
  if (again.isNull() || again.absoluteString() != url.absoluteString() || again.host() != url.host() ||
      again.path() != url.path() || again.query() != url.query() || again.fragment() != url.fragment())
    std::abort();
}

}  // namespace

// The input is a base and a reference separated by the first newline (or a reference
// alone).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 12) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string_view baseText = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
  std::string_view refText = newline == std::string_view::npos ? input : input.substr(newline + 1);
  sdk::URL base = sdk::URL::URLWithString(baseText);
  sdk::URL ref = sdk::URL::URLWithString(refText);
  Check(base);
  Check(ref);
  Check(sdk::URL::URLWithString(refText, base));
  (void)sdk::StringByRemovingPercentEncoding(refText);
  return 0;
}
