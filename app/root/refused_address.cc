#include "app/root/refused_address.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "browser/content/content_browser_view.h"
#include "runtime/device/nvx_localization.h"
#include "sdk/url/url_idna.h"
#include "services/text/localized_format.h"

namespace {

std::string Lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A null character, written out or escaped, ends strings in the layers below: the
// address would not reach the server as typed.
bool HoldsNull(const std::string& text) {
  return text.find('\0') != std::string::npos || text.find("%00") != std::string::npos;
}

}  // namespace

AddressRefusal RefusalOfTypedAddress(const sdk::URL& url,
                                     const std::function<bool(const sdk::URL&)>& otherApplicationOpens) {
  if (url.isNull()) return {};
  const std::string text = url.absoluteString();
  if (HoldsNull(text)) return {"IDS_ADDRESS_NULL_REFUSED", ""};
  std::optional<std::string> scheme = url.scheme();
  // Without a scheme the browser reads it as a web address, as it does typed text.
  if (!scheme) return {};
  const std::string lower = Lowered(*scheme);
  if (lower == "javascript") return {"IDS_ADDRESS_SCRIPT_REFUSED", ""};
  if (lower == "file") {
    if (zarvo::ContentBrowserView::isSavedPageFile(url)) return {};
    return {"IDS_ADDRESS_FILE_REFUSED", ""};
  }
  if (lower == "http" || lower == "https" || lower == "ftp") {
    const std::string host = url.host().value_or("");
    if (!url::HostACELabelsValid(host)) return {"IDS_ADDRESS_HOST_REFUSED", host};
    return {};
  }
  // The browser's own pages.
  if (lower == "zarvo" || lower == "zarvo-error" || lower == "nuvex") return {};
  if (otherApplicationOpens && otherApplicationOpens(url)) return {};
  return {"IDS_SCHEME_NOT_SUPPORTED", text};
}

std::string RefusalText(const AddressRefusal& refusal) {
  if (!refusal) return "";
  std::string text = NvxLocalization_getString(refusal.key, -1);
  if (!refusal.value.empty()) text = FillLocalizedFormat(text, {refusal.value});
  return text;
}
