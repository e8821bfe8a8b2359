#include "services/url/url_zarvo.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/base64.h"
#include "sdk/foundation/url_escape.h"
#include "sdk/foundation/utf8.h"
#include "sdk/foundation/value.h"
#include "sdk/url/gurl.h"
#include "services/url/string_url_zarvo.h"
#include "services/url/string_zarvo.h"

namespace zarvo {
namespace {

constexpr char kOriginalURLKey[] = "originalURL";
constexpr char kPostDataKey[] = "postData";

// The comparison is exact, so "HTTP" is not "http", and a URL without a scheme matches no name.
bool SchemeIs(const sdk::URL& url, std::string_view scheme) {
  std::optional<std::string> own = url.scheme();
  return own && *own == scheme;
}

// substr cuts the count to what is there, so a text shorter than the prefix compares unequal
// instead of reading past its end.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

sdk::URL URLWithUTF8String(std::string_view text) {
  return sdk::URL::URLWithString(sdk::PercentEscape(
      text, [](unsigned char byte) { return byte < 0x80; }, sdk::HexCase::kLower));
}

sdk::URL URLWithNeededEscapes(std::string_view text) {
  // Text that parses must not reach the repair below, which would rewrite an address that was
  // already valid.
  if (sdk::URL url = sdk::URL::URLWithString(text)) return normalized(url);

  std::string repaired = escapeStringWithURL(text);
  if (sdk::URL url = normalized(sdk::URL::URLWithString(repaired))) repaired = url.absoluteString();
  // The canonical form writes a host of any script in its ASCII form and settles what
  // the strict parser still refuses.
  GURL canonical(base::UTF8ToUTF16(repaired));
  // When GURL refuses the text too, the escaped form gets the last parse, which may still give the
  // null URL.
  if (canonical.is_valid()) repaired = canonical.spec();
  return normalized(sdk::URL::URLWithString(repaired));
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trimmedQuery(std::string_view text) {
  // White space and line ends as the platform's set counts them.
  auto isSpace = [](uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  };
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    uint32_t c = 0;
    // Bytes that are no UTF-8 count as content and stop the trimming; begin has not moved yet, so
    // they are kept.
    if (!sdk::ReadUtf8CodePoint(text, &next, &c) || !isSpace(c)) break;
    begin = next;
  }
  size_t end = begin;
  // UTF-8 is read forwards, so the end is found by moving it past each code point that is not a
  // space. For " a b " begin is 1 and end stops at 4, which gives "a b"; for spaces alone end
  // stays at begin and the view is empty. The loop has no step of its own and depends on
  // ReadUtf8CodePoint to advance at.
  for (size_t at = begin; at < text.size();) {
    uint32_t c = 0;
    bool valid = sdk::ReadUtf8CodePoint(text, &at, &c);
    if (!valid || !isSpace(c)) end = at;
  }
  return text.substr(begin, end - begin);
}

sdk::URL URLFromQuery(std::string_view text) {
  // Trimming has to come first: looksLikeSearch takes a space anywhere as the sign of a search, so
  // " a.com" would never become a URL.
  std::string_view trimmed = trimmedQuery(text);
  if (looksLikeSearch(trimmed)) return sdk::URL();
  return URLWithNeededEscapes(trimmed);
}

sdk::URL normalized(const sdk::URL& url) {
  if (url.isNull()) return url;
  std::string text = url.absoluteString();
  if (std::optional<std::string> scheme = url.scheme()) {
    // A scheme followed by a host is a real one even when it holds a dot, so this test goes before
    // the dot test.
    if (url.host()) return url;
    // "a.com:8080/x" parses with "a.com" as its scheme: a dotted scheme is a host name.
    if (scheme->find('.') == std::string::npos) return url;
  } else if (text.empty()) {
    return url;
  }
  return sdk::URL::URLWithString(escapeStringWithURL("http://" + text));
}

bool isEquivalent(const sdk::URL& url, const sdk::URL& other) {
  if (url.isNull() || other.isNull()) return false;
  if (url == other) return true;
  return equivalenceKey(url) == equivalenceKey(other);
}

// The folding runs over the whole text, not just the path, so the key serves for comparing only
// and should not be parsed as a URL again.
std::string equivalenceKey(const sdk::URL& url) { return sdk::StringByStandardizingPath(url.absoluteString()); }

sdk::URLProtectionSpace generateProtectionSpace(const sdk::URL& url) {
  int64_t port = url.port().value_or(isHttps(url) ? 443 : 80);
  return sdk::URLProtectionSpace(url.host().value_or(""), port, url.scheme(), std::nullopt,
                                 sdk::kURLAuthenticationMethodServerTrust);
}

sdk::URL originalURL(const sdk::URL& url) {
  std::shared_ptr<sdk::URL> original = url.associatedValue(kOriginalURLKey).object<sdk::URL>();
  return original ? *original : sdk::URL();
}

// The URL can be const because the value goes to what its copies share; a null original clears the
// attached value.
void setOriginalURL(const sdk::URL& url, const sdk::URL& original) {
  url.setAssociatedValue(
      kOriginalURLKey, original.isNull() ? sdk::Value() : sdk::Value::withObject(std::make_shared<sdk::URL>(original)));
}

sdk::URL originalURLOrSelf(const sdk::URL& url) {
  sdk::URL original = originalURL(url);
  return original.isNull() ? url : original;
}

std::optional<std::string> postData(const sdk::URL& url) {
  sdk::Value value = url.associatedValue(kPostDataKey);
  // The type test covers a URL with nothing attached and one whose body was cleared. The bytes are
  // copied by length, so a body may hold zero bytes.
  if (value.type() != sdk::Value::Type::kData) return std::nullopt;
  const sdk::Value::Data& data = value.data();
  return std::string(data.begin(), data.end());
}

void setPostData(const sdk::URL& url, std::optional<std::string> data) {
  url.setAssociatedValue(kPostDataKey, data ? sdk::Value::withData(data->data(), data->size()) : sdk::Value());
}

sdk::URL encodeWithZarvoSchemeAndHost(const sdk::URL& url, std::string_view host) {
  if (url.isNull()) return url;
  std::string text = "zarvo://";
  text += host;
  text += '?';
  text += sdk::Base64Encode(url.absoluteString());
  return sdk::URL::URLWithString(text);
}

bool isZarvoSchemeWithHost(const sdk::URL& url, std::string_view host) {
  std::string text = url.absoluteString();
  std::string prefix = "zarvo://";
  // With "downloadres" the prefix has 19 characters, and the character at index 19 must be "?".
  // The size is tested first, so a text that ends there is never indexed past its end.
  prefix += host;
  // The host must end where the query begins: "zarvo://downloadresX?..." is not a download.
  return StartsWith(text, prefix) && (text.size() == prefix.size() || text[prefix.size()] == '?');
}

sdk::URL decodeFromZarvoSchemeWithHost(const sdk::URL& url, std::string_view host) {
  if (!isZarvoSchemeWithHost(url, host)) return sdk::URL();
  std::optional<std::string> query = url.query();
  if (!query) return sdk::URL();
  std::optional<std::string> inner = sdk::Base64Decode(sdk::Base64Rule::kStrict, *query);
  // An empty text would parse as an empty URL, which no wrapping makes.
  if (!inner || inner->empty() || !sdk::IsUtf8(*inner)) return sdk::URL();
  return sdk::URL::URLWithString(*inner);
}

sdk::URL createZarvoDownloadURL(const sdk::URL& url) { return encodeWithZarvoSchemeAndHost(url, kZarvoDownloadHost); }

bool isZarvoDownloadURL(const sdk::URL& url) { return isZarvoSchemeWithHost(url, kZarvoDownloadHost); }

sdk::URL urlFromZarvoDownloadURL(const sdk::URL& url) { return decodeFromZarvoSchemeWithHost(url, kZarvoDownloadHost); }

std::string textShortened(const sdk::URL& url, bool shortened) {
  if (url.isNull()) return std::string();
  std::string text;
  // An "http" URL skips this block even when it has an original URL attached.
  if (!isHttp(url)) {
    sdk::URL original = originalURL(url);
    std::optional<std::string> scheme;
    if (!original.isNull())
      scheme = original.scheme();
    else if (!isErrorPage(url))
      scheme = url.scheme();
    // A URL without a scheme shows none rather than a bare "://".
    if (scheme) text = *scheme + "://";
  }
  if (std::optional<std::string> host = url.host()) text += *host;
  if (std::optional<int> port = url.port()) text += ":" + std::to_string(*port);
  if (shortened) {
    std::string_view view = text;
    if (StartsWith(view, "https://")) view.remove_prefix(8);
    if (StartsWith(view, "www.")) view.remove_prefix(4);
    return std::string(view);
  }
  text += url.path().value_or("");
  if (std::optional<std::string> query = url.query()) text += "?" + *query;
  if (std::optional<std::string> fragment = url.fragment()) text += "#" + *fragment;
  return text;
}

bool isHttp(const sdk::URL& url) { return SchemeIs(url, "http"); }
bool isHttps(const sdk::URL& url) { return SchemeIs(url, "https"); }
bool isHypertext(const sdk::URL& url) { return isHttp(url) || isHttps(url); }
bool isJavaScript(const sdk::URL& url) { return SchemeIs(url, "javascript"); }
bool isZarvoScheme(const sdk::URL& url) { return SchemeIs(url, "zarvo"); }
bool isStartPage(const sdk::URL& url) {
  return isZarvoScheme(url) && StartsWith(url.absoluteString(), "zarvo:startpage");
}

namespace {
constexpr char kStartPageURL[] = "zarvo:startpage";
// The index is the page number in both directions, so reordering the entries changes what existing
// page numbers and URLs mean.
constexpr const char* kStartPageQueries[] = {"?history", "?favorites", "?news"};
constexpr int kStartPageDefault = 1;
}  // namespace

sdk::URL urlWithStartPage(int page) {
  std::string text = kStartPageURL;
  if (page >= 0 && page < static_cast<int>(std::size(kStartPageQueries))) text += kStartPageQueries[page];
  return sdk::URL::URLWithString(text);
}

int startPageFromURL(const sdk::URL& url) {
  if (!isStartPage(url)) return kStartPageDefault;
  // sizeof counts the closing zero byte, hence the minus one: 16 - 1 = 15. isStartPage has already
  // proved that many characters, so substr cannot throw; its own literal must stay equal to
  // kStartPageURL.
  const std::string query = url.absoluteString().substr(sizeof(kStartPageURL) - 1);
  for (int page = 0; page < static_cast<int>(std::size(kStartPageQueries)); ++page)
    if (query == kStartPageQueries[page]) return page;
  return kStartPageDefault;
}

// The predicates in this namespace compare with the same literals, so a renamed scheme has to
// change in both places.
std::vector<std::string> OwnSchemes() { return {"zarvo", "zarvo-error", "nuvex"}; }

bool isErrorPage(const sdk::URL& url) { return SchemeIs(url, "zarvo-error"); }
bool isNuvex(const sdk::URL& url) { return SchemeIs(url, "nuvex"); }
bool isNuvexView(const sdk::URL& url) { return isNuvex(url) && StartsWith(url.path().value_or(""), "/view/"); }
bool isInternal(const sdk::URL& url) { return isStartPage(url) || isNuvex(url); }

bool isInternalPage(const sdk::URL& url) {
  if (!isZarvoScheme(url)) return false;
  std::string text = url.absoluteString();
  // Without a "#" find gives npos and the whole text stays. A query is not cut off, so
  // "zarvo:about#x" matches and "zarvo:about?x" does not.
  text = text.substr(0, text.find('#'));
  for (const char* page : {kZarvoAboutPage, kZarvoVarkPage, kZarvoVarkHttpPage, kZarvoLongestStringsPage})
    if (text == page) return true;
  return false;
}

}  // namespace zarvo
