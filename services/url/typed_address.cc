#include "services/url/typed_address.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "sdk/foundation/ascii_case.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/url/url_idna.h"
#include "services/url/string_zarvo.h"
#include "services/url/url_zarvo.h"

namespace zarvo {
namespace {

// A null character, written out or escaped, ends strings in the layers below: the
// address would not reach the server as typed.
bool HoldsNull(const std::string& text) {
  return text.find('\0') != std::string::npos || text.find("%00") != std::string::npos;
}

// Whether the host (its escapes decoded) holds a space or a control character: no host
// name does (a space another application left in a host is escaped when the URL is made).
bool HoldsSpaceOrControl(std::string_view host) {
  return std::any_of(host.begin(), host.end(), [](char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

bool IsOwnScheme(const std::string& lowered) {
  const std::vector<std::string> own = OwnSchemes();
  return std::find(own.begin(), own.end(), lowered) != own.end();
}

// The schemes a tab loads pages of. Not "ftp": no loader of the browser takes it (the web
// views' protocols decline it and the engine has none), so an ftp address is one nothing
// here opens, told as such rather than shown as a blank page.
bool IsWebScheme(const std::string& lowered) { return lowered == "http" || lowered == "https"; }

// Schemes that are never a host name when a number follows their colon: the web's, the
// browser's own, and those its link handlers take ("tel:911" is a call, not port 911).
bool IsKnownScheme(const std::string& lowered) {
  static const char* const kKnown[] = {"http", "https", "ftp",    "file", "javascript",
                                       "tel",  "sms",   "mailto", "itms", "itms-apps"};
  if (IsOwnScheme(lowered)) return true;
  for (const char* known : kKnown)
    if (lowered == known) return true;
  return false;
}

// Whether the text begins with a port (1 to 65535 in at most five digits) that ends it or
// is followed by a path, a query or a fragment.
bool BeginsWithPort(std::string_view text) {
  size_t digits = 0;
  unsigned value = 0;
  while (digits < text.size() && digits < 6 && text[digits] >= '0' && text[digits] <= '9')
    value = value * 10 + unsigned(text[digits++] - '0');
  if (digits == 0 || digits > 5 || value == 0 || value > 65535) return false;
  return digits == text.size() || text[digits] == '/' || text[digits] == '?' || text[digits] == '#';
}

// Whether the name is a single label of a host name: letters, digits and inner hyphens.
bool IsHostLabel(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// A host and its port given without a scheme ("localhost:8080/x") parse with the host as
// their scheme: the dotted ones are read as web addresses when the URL is made
// (normalized), and here the others, unless the name is a scheme something here acts on.
sdk::URL HostAndPortAsWebAddress(const sdk::URL& url, std::string_view text, const AddressContext& context) {
  std::optional<std::string> scheme = url.scheme();
  if (!scheme || url.host() || !IsHostLabel(*scheme) || IsKnownScheme(sdk::AsciiLowercase(*scheme))) return url;
  if (!BeginsWithPort(url.resourceSpecifier())) return url;
  if (context.otherApplicationOpens && context.otherApplicationOpens(url)) return url;
  sdk::URL web = URLWithNeededEscapes("http://" + std::string(text));
  return web.isNull() ? url : web;
}

// Text as an address given the way it is typed, the search aside: the scheme-less forms a
// person types read as web addresses, the rest repaired (escapes added, a host of any
// script in its ASCII form).
sdk::URL URLOfGivenText(std::string_view trimmed, const AddressContext& context) {
  const sdk::URL url = URLWithNeededEscapes(trimmed);
  return url.isNull() ? url : HostAndPortAsWebAddress(url, trimmed, context);
}

// Whether the text begins with a scheme and its colon.
bool BeginsWithScheme(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.begin() + colon, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Given text as a message may name it: its control characters escaped, so that none ends
// or breaks the line it is shown in.
std::string Printable(std::string_view text) {
  return sdk::PercentEscape(text, [](unsigned char c) { return c >= 0x20 && c != 0x7F; });
}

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
    if (!url::HostACELabelsValid(host) || HoldsSpaceOrControl(host))
      return Refused(answer, AddressRefusal::kHostName, Printable(host));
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
  const std::string_view trimmed = trimmedQuery(text);
  // Text that reads as a search has no URL; the caller searches for it when it can.
  if (looksLikeSearch(trimmed)) return TypedAddress();
  const sdk::URL url = URLOfGivenText(trimmed, context);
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
  const std::string_view given = trimmedQuery(text);
  TypedAddress answer;
  answer.kind = AddressKind::kAddress;
  // Checked on the text itself: a null character would cut every later reading of it.
  if (HoldsNull(std::string(given))) return Refused(answer, AddressRefusal::kNullCharacter, "");
  // There is no search to make of it: what typed would be searched for is no address.
  if (!BeginsWithScheme(given) && looksLikeSearch(given))
    return Refused(answer, AddressRefusal::kNotAddress, Printable(given));
  const sdk::URL url = URLOfGivenText(given, AddressContext());
  if (url.isNull()) return Refused(answer, AddressRefusal::kNotAddress, Printable(given));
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
    case AddressRefusal::kNotAddress: return "IDS_ADDRESS_NOT_AN_ADDRESS";
  }
  return nullptr;
}

}  // namespace zarvo
