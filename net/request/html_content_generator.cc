#include "net/request/html_content_generator.h"

#include <map>
#include <optional>

#include "net/request/html_template.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/foundation/error.h"
#include "sdk/foundation/log.h"
#include "sdk/foundation/webkit_error_codes.h"

namespace zarvo {

namespace {

constexpr char kTitleKey[] = "IDS_LABEL_BROWSING_ERROR";

// The codes that have a message of their own on the generic page; every other code is a
// server's failure (an HTTP status of 400-599) or a connection that failed for some reason.
struct CodeMessage {
  int32_t code;
  const char* messageKey;
};
constexpr CodeMessage kMessages[] = {
    {401, "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST"},
    {403, "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST"},
    {sdk::kURLErrorUserCancelledAuthentication, "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST"},
    {sdk::kURLErrorUserAuthenticationRequired, "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST"},
    {404, "IDS_PAGE_NOT_FOUND_ERROR"},
    {sdk::kURLErrorBadURL, "IDS_HOST_MISSING_ERROR"},
    {sdk::kURLErrorCannotFindHost, "IDS_HOST_MISSING_ERROR"},
    {sdk::kURLErrorDNSLookupFailed, "IDS_HOST_MISSING_ERROR"},
    {sdk::kURLErrorNetworkConnectionLost, "IDS_NO_CONNECTION_ERROR"},
    {sdk::kURLErrorNotConnectedToInternet, "IDS_NO_CONNECTION_ERROR"},
    {sdk::kURLErrorHTTPTooManyRedirects, "IDS_HTTP_TOO_MANY_REDIRECTS"},
    {sdk::kWebKitErrorWebProcessTerminated, "IDS_PAGE_CRASHED_ERROR"},
    {sdk::kWebKitErrorWebProcessOverMemoryLimit, "IDS_PAGE_OUT_OF_MEMORY_ERROR"},
    {sdk::kWebKitErrorLoadNotSentInTime, "IDS_PAGE_TIMED_OUT_ERROR"},
    {sdk::kWebKitErrorAddressTooLong, "IDS_ADDRESS_TOO_LONG_ERROR"},
    {kErrorPageNoReason, "IDS_PAGE_NOT_LOADED_ERROR"},
};

}  // namespace

HTMLContentGenerator::ErrorPageTexts HTMLContentGenerator::textsForCode(int32_t code) {
  if (code >= sdk::kURLErrorClientCertificateRequired && code <= sdk::kURLErrorSecureConnectionFailed)
    return {"SSLError", "IDS_INVALID_CERTIFICATE", "IDS_INVALID_CERTIFICATE_CONTINUE_BUTTON", "IDS_CANCEL_BUTTON"};
  for (const CodeMessage& row : kMessages)
    if (row.code == code) return {"Error", row.messageKey, nullptr, nullptr};
  return {"Error", code >= 400 && code <= 599 ? "IDS_SERVER_FAILED_ERROR" : "IDS_UNKNOWN_CONNECTION_ERROR", nullptr,
          nullptr};
}

std::string HTMLContentGenerator::composeErrorPageForCode(int32_t code) {
  ErrorPageTexts texts = textsForCode(code);
  // Through the runtime's lookup, so that the translators' widest-text check covers these
  // pages too.
  std::map<std::string, std::string> values{{"title", Localized(kTitleKey)},
                                            {"message", Localized(texts.messageKey)},
                                            {"continue", Localized(texts.continueKey)},
                                            {"cancel", Localized(texts.cancelKey)}};
  // The page names no address; the address bar does. The log says which failure it shows,
  // in the words the person reads.
  sdk::Log::write("error page: code %d, saying \"%s\"", code, values["message"].c_str());
  if (std::optional<std::string> page = readHTMLTemplate(texts.templateName)) return fillHTMLTemplate(*page, values);

  // The bundle lacks the page: the same texts, plainly. The certificate page keeps its
  // buttons, or the user could not get past the certificate at all.
  std::string fallback =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>{{title}}</title></head>\n"
      "<body><h1>{{title}}</h1><p>{{message}}</p>";
  if (texts.continueKey)
    fallback +=
        "<p><button id=\"accept-certificate\" type=\"button\">{{continue}}</button> "
        "<button id=\"cancel\" type=\"button\" onclick=\"history.back()\">{{cancel}}</button></p>";
  fallback += "</body></html>\n";
  return fillHTMLTemplate(fallback, values);
}

}  // namespace zarvo
