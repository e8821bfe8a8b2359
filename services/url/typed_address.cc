#include "services/url/typed_address.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "sdk/url/url_idna.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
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

// The browser's own schemes, as the refusal compares them: in any letter case.
bool IsOwnScheme(const std::string& lowered) {
  return lowered == "zarvo" || lowered == "zarvo-error" || lowered == "nuvex";
}

AddressKind KindOf(const sdk::URL& url, const AddressContext& context) {
  if (isJavaScript(url)) return AddressKind::kScript;
  if (url.isFileURL())
    return context.isSavedPage && context.isSavedPage(url) ? AddressKind::kSavedPage : AddressKind::kLocalFile;
  if (isInternal(url)) return AddressKind::kInternal;
  if (isZarvoScheme(url) || isErrorPage(url)) return AddressKind::kOwn;
  return AddressKind::kAddress;
}

}  // namespace

TypedAddress AddressOfURL(const sdk::URL& url, const AddressContext& context) {
  TypedAddress answer;
  answer.url = url;
  answer.kind = AddressKind::kAddress;
  if (url.isNull()) return answer;
  answer.kind = KindOf(url, context);

  const std::string text = url.absoluteString();
  if (HoldsNull(text)) {
    answer.refusal = AddressRefusal::kNullCharacter;
    return answer;
  }
  std::optional<std::string> scheme = url.scheme();
  // Without a scheme the browser reads it as a web address, as it does typed text.
  if (!scheme) return answer;
  const std::string lowered = Lowered(*scheme);
  if (lowered == "javascript") {
    answer.refusal = AddressRefusal::kScript;
  } else if (lowered == "file") {
    if (answer.kind != AddressKind::kSavedPage) answer.refusal = AddressRefusal::kLocalFile;
  } else if (lowered == "http" || lowered == "https" || lowered == "ftp") {
    const std::string host = url.host().value_or("");
    if (!url::HostACELabelsValid(host)) {
      answer.refusal = AddressRefusal::kHostName;
      answer.refusalNames = host;
    }
  } else if (!IsOwnScheme(lowered) && !(context.otherApplicationOpens && context.otherApplicationOpens(url))) {
    answer.refusal = AddressRefusal::kScheme;
    answer.refusalNames = text;
  }
  return answer;
}

TypedAddress AddressOfTypedText(std::string_view text, const AddressContext& context) {
  sdk::URL url = URLFromQuery(text);
  // Text that reads as a search has no URL; the caller searches for it when it can.
  if (url.isNull()) return TypedAddress();
  TypedAddress answer = AddressOfURL(url, context);
  if (!context.searchEngine) return answer;
  switch (answer.kind) {
    case AddressKind::kSavedPage:
    case AddressKind::kLocalFile:
    case AddressKind::kInternal:
    case AddressKind::kScript:
      // Typed as words rather than opened: the person most likely meant to look them up,
      // and a typed script never runs.
      return TypedAddress();
    case AddressKind::kSearch:
    case AddressKind::kAddress:
    case AddressKind::kOwn: break;
  }
  return answer;
}

const char* AddressRefusalKey(AddressRefusal refusal) {
  switch (refusal) {
    case AddressRefusal::kNone: return nullptr;
    case AddressRefusal::kScript: return "IDS_ADDRESS_SCRIPT_REFUSED";
    case AddressRefusal::kLocalFile: return "IDS_ADDRESS_FILE_REFUSED";
    case AddressRefusal::kNullCharacter: return "IDS_ADDRESS_NULL_REFUSED";
    case AddressRefusal::kHostName: return "IDS_ADDRESS_HOST_REFUSED";
    case AddressRefusal::kScheme: return "IDS_SCHEME_NOT_SUPPORTED";
  }
  return nullptr;
}

}  // namespace zarvo
