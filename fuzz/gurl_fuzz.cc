// URL canonicalization of arbitrary text: no crash, and a canonical spec is a fixed point
// whose components lie inside it. The check of a host's encoded labels takes any text, and
// the canonical host, without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sdk/url/gurl.h"
#include "sdk/url/url_idna.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  url::HostACELabelsValid(text);
  GURL url(text);
  if (!url.is_valid()) return 0;
  url::HostACELabelsValid(url.host());
  const std::string& spec = url.spec();
  if (GURL(spec).spec() != spec) std::abort();
  const url::Parsed& p = url.parsed_for_possibly_invalid_spec();
  for (const url::Component& c : {p.scheme, p.username, p.password, p.host, p.port, p.path, p.query, p.ref}) {
    if (c.is_valid() && (c.begin < 0 || c.end() > static_cast<int>(spec.size()))) std::abort();
  }
  url::Replacements strip;
  strip.ClearUsername();
  strip.ClearPassword();
  if (!url.ReplaceComponents(strip).is_valid()) std::abort();
  return 0;
}
