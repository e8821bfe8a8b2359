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

}  // namespace

HTMLContentGenerator::ErrorPageTexts HTMLContentGenerator::textsForCode(int32_t code) {
  if (code >= sdk::kURLErrorClientCertificateRequired && code <= sdk::kURLErrorSecureConnectionFailed)
    return {"SSLError", "IDS_INVALID_CERTIFICATE", "IDS_INVALID_CERTIFICATE_CONTINUE_BUTTON", "IDS_CANCEL_BUTTON"};
  const char* message;
  switch (code) {
    case 401:
    case 403:
    case sdk::kURLErrorUserCancelledAuthentication:
    case sdk::kURLErrorUserAuthenticationRequired: message = "IDS_FORBIDDEN_OR_UNAUTHORIZED_REQUEST"; break;
    case 404: message = "IDS_PAGE_NOT_FOUND_ERROR"; break;
    case sdk::kURLErrorBadURL:
    case sdk::kURLErrorCannotFindHost:
    case sdk::kURLErrorDNSLookupFailed: message = "IDS_HOST_MISSING_ERROR"; break;
    case sdk::kURLErrorNetworkConnectionLost:
    case sdk::kURLErrorNotConnectedToInternet: message = "IDS_NO_CONNECTION_ERROR"; break;
    case sdk::kURLErrorHTTPTooManyRedirects: message = "IDS_HTTP_TOO_MANY_REDIRECTS"; break;
    case sdk::kWebKitErrorWebProcessTerminated: message = "IDS_PAGE_CRASHED_ERROR"; break;
    case sdk::kWebKitErrorWebProcessOverMemoryLimit: message = "IDS_PAGE_OUT_OF_MEMORY_ERROR"; break;
    case sdk::kWebKitErrorLoadNotSentInTime: message = "IDS_PAGE_TIMED_OUT_ERROR"; break;
    case sdk::kWebKitErrorAddressTooLong: message = "IDS_ADDRESS_TOO_LONG_ERROR"; break;
    case kErrorPageNoReason: message = "IDS_PAGE_NOT_LOADED_ERROR"; break;
    default: message = code >= 400 && code <= 599 ? "IDS_SERVER_FAILED_ERROR" : "IDS_UNKNOWN_CONNECTION_ERROR";
  }
  return {"Error", message, nullptr, nullptr};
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
