// HTMLContentGenerator: the HTML of the pages the URL protocols show in place of a failed
// page: the generic error page ("Error.html" of the bundle) and the invalid-certificate
// page ("SSLError.html"), whose continue button lets the user accept the certificate.
//
// The templates take the placeholders {{title}}, {{message}}, {{continue}} and {{cancel}}.
// A template that is missing or is no UTF-8 text gives a plain page of the same texts.
// Texts are the bundle's localized "IDS_" strings.
//
// Thread rules: any thread (the loading thread composes the pages).
#pragma once

#include <climits>
#include <cstdint>
#include <string>

namespace zarvo {

// The code of an error page that was given no failure (an error page's address loaded by
// itself): it names no reason. The web view's own failures keep the page engine's codes
// (sdk/foundation/webkit_error_codes.def).
inline constexpr int32_t kErrorPageNoReason = INT32_MIN;

class HTMLContentGenerator {
 public:
  // The page for a URL-loading error code or an HTTP status code.
  static std::string composeErrorPageForCode(int32_t code);

  // Which page and message a code gets (exposed for the tests and the fuzz target).
  struct ErrorPageTexts {
    const char* templateName;  // "Error" or "SSLError"
    const char* messageKey;
    const char* continueKey;  // null on the generic page
    const char* cancelKey;    // null on the generic page
  };
  static ErrorPageTexts textsForCode(int32_t code);
};

}  // namespace zarvo
