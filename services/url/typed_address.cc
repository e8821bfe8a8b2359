#include "services/url/typed_address.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "sdk/foundation/ascii_case.h"
#include "sdk/url/url_idna.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

// A null character, written out or escaped, ends strings in the layers below: the
// address would not reach the server as typed.
bool HoldsNull(const std::string& text) {
  return text.find('\0') != std::string::npos || text.find("%00") != std::string::npos;
}

bool IsOwnScheme(const std::string& lowered) {
  return lowered == "zarvo" || lowered == "zarvo-error" || lowered == "nuvex";
}

bool IsWebScheme(const std::string& lowered) { return lowered == "http" || lowered == "https" || lowered == "ftp"; }

// The URL with its scheme in lower case, keeping what is attached to it (a form's body);
// the URL itself when its scheme is lower case already or it has none.
sdk::URL SchemeLowered(const sdk::URL& url) {
  std::optional<std::string> scheme = url.scheme();
  if (!scheme) return url;
  const std::string lowered = sdk::AsciiLowercase(*scheme);
  if (lowered == *scheme) return url;
  const std::string text = url.absoluteString();
  sdk::URL made = sdk::URL::URLWithString(lowered + text.substr(scheme->size()));
  if (made.isNull()) return url;
  if (std::optional<std::string> body = postData(url)) setPostData(made, body);
  if (sdk::URL original = originalURL(url); !original.isNull()) setOriginalURL(made, original);
  return made;
}

AddressKind KindOf(const sdk::URL& url, const AddressContext& context) {
  if (isJavaScript(url)) return AddressKind::kScript;
  if (url.isFileURL())
    return context.isSavedPage && context.isSavedPage(url) ? AddressKind::kSavedPage : AddressKind::kLocalFile;
  if (isInternal(url)) return AddressKind::kInternal;
  if (isZarvoScheme(url) || isErrorPage(url)) return AddressKind::kOwn;
  return AddressKind::kAddress;
}

TypedAddress Refused(TypedAddress answer, AddressRefusal refusal, std::string names) {
  answer.refusal = refusal;
  answer.refusalNames = std::move(names);
  return answer;
}

}  // namespace

TypedAddress AddressOfURL(const sdk::URL& given, const AddressContext& context) {
  TypedAddress answer;
  answer.kind = AddressKind::kAddress;
  answer.url = given;
  if (given.isNull()) return answer;
  const std::string text = given.absoluteString();
  const sdk::URL url = SchemeLowered(given);
  answer.url = url;
  answer.kind = KindOf(url, context);

  if (HoldsNull(text)) return Refused(answer, AddressRefusal::kNullCharacter, "");
  std::optional<std::string> scheme = url.scheme();
  // Without a scheme the browser reads it as a web address, as it does typed text.
  if (!scheme) return answer;
  if (*scheme == "javascript") return Refused(answer, AddressRefusal::kScript, "");
  if (*scheme == "file")
    return answer.kind == AddressKind::kSavedPage ? answer : Refused(answer, AddressRefusal::kLocalFile, "");
  if (IsWebScheme(*scheme)) {
    const std::string host = url.host().value_or("");
    if (host.empty()) return Refused(answer, AddressRefusal::kNoHost, text);
    if (!url::HostACELabelsValid(host)) return Refused(answer, AddressRefusal::kHostName, host);
    return answer;
  }
  if (IsOwnScheme(*scheme)) {
    if (isStartPage(url) || isInternalPage(url)) return answer;
    return Refused(answer, AddressRefusal::kScheme, text);
  }
  if (context.otherApplicationOpens && context.otherApplicationOpens(url)) return answer;
  return Refused(answer, AddressRefusal::kScheme, text);
}

TypedAddress AddressOfTypedText(std::string_view text, const AddressContext& context) {
  sdk::URL url = URLFromQuery(text);
  // Text that reads as a search has no URL; the caller searches for it when it can.
  if (url.isNull()) return TypedAddress();
  TypedAddress answer = AddressOfURL(url, context);
  if (!context.searchEngine) return answer;
  switch (answer.kind) {
    case AddressKind::kInternal:
      // A news feed address is no page a person asks for: refused as any unknown scheme
      // is, engine or not.
      if (answer.refusal == AddressRefusal::kScheme) return answer;
      [[fallthrough]];
    case AddressKind::kSavedPage:
    case AddressKind::kLocalFile:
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

TypedAddress AddressHandedOver(std::string_view text) {
  const sdk::URL url = sdk::URL::URLWithString(text);
  TypedAddress answer;
  answer.kind = AddressKind::kAddress;
  if (url.isNull()) return Refused(answer, AddressRefusal::kScheme, std::string(text));
  answer = AddressOfURL(url, AddressContext());
  if (answer.refused()) return answer;
  if (!IsWebScheme(answer.url.scheme().value_or("")))
    return Refused(answer, AddressRefusal::kScheme, url.absoluteString());
  return answer;
}

const char* AddressRefusalKey(AddressRefusal refusal) {
  switch (refusal) {
    case AddressRefusal::kNone: return nullptr;
    case AddressRefusal::kScript: return "IDS_ADDRESS_SCRIPT_REFUSED";
    case AddressRefusal::kLocalFile: return "IDS_ADDRESS_FILE_REFUSED";
    case AddressRefusal::kNullCharacter: return "IDS_ADDRESS_NULL_REFUSED";
    case AddressRefusal::kHostName: return "IDS_ADDRESS_HOST_REFUSED";
    case AddressRefusal::kNoHost: return "IDS_ADDRESS_NO_HOST_REFUSED";
    case AddressRefusal::kScheme: return "IDS_SCHEME_NOT_SUPPORTED";
  }
  return nullptr;
}

}  // namespace zarvo
