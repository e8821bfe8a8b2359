// The query of a URL handed over by another application, read into its pairs: no crash,
// every name and value decoded text (UTF-8), no more pairs than pieces between "&", and
// a query without escapes gives back each name it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/delegate/app_delegate.h"
#include "sdk/foundation/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string query(reinterpret_cast<const char*>(data), size);
  const sdk::Value::Dictionary pairs = AppDelegate::parseQueryString(query);
  size_t pieces = 1;
  for (char c : query) pieces += c == '&';
  if (pairs.size() > pieces) abort();
  for (const auto& [name, value] : pairs) {
    if (!sdk::IsUtf8(name) || !value.isString() || !sdk::IsUtf8(value.string())) abort();
  }
  if (query.find('%') == std::string::npos && sdk::IsUtf8(query)) {
    size_t start = 0;
    for (;;) {
      size_t end = query.find('&', start);
      std::string piece = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!pairs.count(piece.substr(0, piece.find('=')))) abort();
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return 0;
}
