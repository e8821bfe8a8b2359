// Response header values through the direct loader's cache rules: HTTP dates, Cache-Control
// tokens and values, validity and storage policy. No input may crash them; a date that
// parses formats back to the same instant, and a value found lies inside the header.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/protocols/common_url_protocol.h"

using zarvo::CommonURLProtocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Lines: Cache-Control, Date, Expires, Pragma, a token.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; parts.size() < 4 && (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  parts.push_back(text.substr(start));
  parts.resize(5);

  for (const std::string& part : parts) {
    if (std::optional<double> date = CommonURLProtocol::parseDate(part)) {
      if (!std::isfinite(*date) || *date != std::floor(*date)) std::abort();
      if (CommonURLProtocol::parseDate(CommonURLProtocol::formatHTTPDate(*date)) != date) std::abort();
    }
  }
  const std::string& cacheControl = parts[0];
  for (const char* name : {"max-age", "s-maxage", parts[4].c_str()}) {
    if (std::optional<std::string> value = CommonURLProtocol::headerValueFor(cacheControl, name))
      if (value->empty() || cacheControl.find(*value) == std::string::npos) std::abort();
    CommonURLProtocol::headerContainsString(cacheControl, name);
  }

  sdk::HTTPHeaderFields fields{
      {"Cache-Control", parts[0]}, {"Date", parts[1]}, {"Expires", parts[2]}, {"Pragma", parts[3]}};
  for (int64_t status : {200, 301, 206}) {
    sdk::HTTPURLResponse response(sdk::URL::URLWithString("https://a.test/"), status, "HTTP/1.1", fields);
    int validity = CommonURLProtocol::checkValidityOfResponse(response, 1767225600.0);
    if (validity < 0 || validity > 4 || validity == CommonURLProtocol::kValidityLowerQuality) std::abort();
    sdk::URLRequest request(response.url());
    sdk::URLCacheStoragePolicy policy = CommonURLProtocol::storagePolicyForResponse(response, request);
    if (policy < sdk::kURLCacheStorageAllowed || policy > sdk::kURLCacheStorageNotAllowed) std::abort();
    sdk::HTTPHeaderFields rewritten = fields;
    CommonURLProtocol::rewriteResponseHeaders(rewritten);
    if (!CommonURLProtocol::headerContainsString(rewritten.valueForField("Cache-Control"), "no-store")) std::abort();
  }
  return 0;
}
