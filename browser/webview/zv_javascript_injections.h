// ZVJavaScriptInjections: the page script every HTML page of a web-view browser runs, and
// the script element the response filter puts into pages.
//
// The script creates `window.__zarvo` (an object without prototype, frozen, on a property
// the page can neither overwrite nor redefine), holds the loading layer's user agent and
// the bridge token, and runs the bundle's "WebView.js" inside it; an error while it sets
// up is written to the page's console ("Zarvo JS error: ...") and the page goes on.
//
// Thread rules: the script and its element are built once, on first use from whichever
// thread asks first (the filter asks on the loading threads), and only read after that.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace zarvo {

// Largest bundle script read.
inline constexpr size_t kMaxPageScriptSize = 1024 * 1024;

class ZVJavaScriptInjections {
 public:
  // The one instance.
  static ZVJavaScriptInjections& shared();

  // Other instances are for tests: each builds its own script on first use.
  ZVJavaScriptInjections() = default;
  ZVJavaScriptInjections(const ZVJavaScriptInjections&) = delete;
  ZVJavaScriptInjections& operator=(const ZVJavaScriptInjections&) = delete;

  // The UTF-8 text of the bundle resource "<name>.js"; nothing when it is missing, cannot
  // be read, is larger than kMaxPageScriptSize or is not UTF-8 (logged, naming the file).
  static std::optional<std::string> scriptFromFileName(const std::string& name);

  // The script, from the user agent of this moment, the bridge token and the bundle's
  // "WebView.js" ("(null)" standing in for a missing file, so the page still gets its
  // frozen `__zarvo`, without events).
  std::string generateInjectionCode() const;
  // generateInjectionCode on first use, then the same text.
  const std::string& injectionCode();
  // The script element the filter puts into HTML, built on first use around
  // injectionCode; then the same bytes.
  const std::string& injectionData();

 private:
  std::once_flag codeOnce_;
  std::once_flag dataOnce_;
  std::string injectionCode_;
  std::string injectionData_;
};

// The text as the body of a single-quoted JavaScript string that may stand inside an HTML
// script element: quotes, backslashes, line ends and "<" are escaped.
std::string JavaScriptStringLiteralBody(std::string_view text);

}  // namespace zarvo
