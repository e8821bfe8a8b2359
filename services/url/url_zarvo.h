// NSURL(Zarvo): how the system turns typed text into URLs, repairs URLs the strict parser
// refuses, compares them, wraps one URL inside another and recognises its own schemes.
//
// Every URL here is the sdk's URL (sdk/foundation/url.h), the platform's strict RFC 2396
// parse; a function that cannot make a URL answers the null URL. Functions given the null
// URL answer the null URL, false or empty text.
//
// Internal schemes: "zarvo" (the system's own; "zarvo:startpage..." is the start page),
// "zarvo-error" (error pages), "nuvex" (the news feed; "/view/..." paths are articles).
// A wrapped URL is "zarvo://<host>?<Base64 of the inner URL's text>"; downloads use the
// host "downloadres", the Vark views "empty".
//
// Thread-safe: no state but the values attached to a URL (setOriginalURL, setPostData),
// which are set and read atomically.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/foundation/url.h"
#include "sdk/foundation/url_authentication.h"

namespace zarvo {

// The schemes of the browser's own pages, which no network serves (see above): the launch
// hands them to the page engine.
std::vector<std::string> OwnSchemes();

inline constexpr char kZarvoDownloadHost[] = "downloadres";
inline constexpr char kZarvoEmptyHost[] = "empty";

// The internal pages a person opens by name: the about page, the Vark test container, the
// switch of the page server's transport and the longest-strings switch.
inline constexpr char kZarvoAboutPage[] = "zarvo:about";
inline constexpr char kZarvoVarkPage[] = "zarvo:vark";
inline constexpr char kZarvoVarkHttpPage[] = "zarvo:varkhttp";
inline constexpr char kZarvoLongestStringsPage[] = "zarvo:longest-strings";

// --- Making URLs ---

// The text parsed as it stands when it is ASCII; otherwise with every byte of 0x80 or
// above written as "%" and two lower-case hexadecimal digits first.
sdk::URL URLWithUTF8String(std::string_view text);
// A URL of text that may be partly escaped: the strict parse when it succeeds (normalized);
// otherwise the text repaired with escapeStringWithURL and then canonicalised (a host
// name written in any script becomes its ASCII form), normalized.
sdk::URL URLWithNeededEscapes(std::string_view text);
// Typed text as a URL: white space and line ends trimmed at both ends; the null URL when
// the text looks like a search (looksLikeSearch), so that the caller searches for it.
sdk::URL URLFromQuery(std::string_view text);
// The text without the white space and line ends at both ends, as URLFromQuery reads it.
std::string_view trimmedQuery(std::string_view text);

// A URL without scheme, or whose "scheme" is really a dotted host name followed by a port
// ("a.com:8080/x"), as an "http" URL; every other URL as it is. Escapes in the text are
// kept (see escapeStringWithURL).
sdk::URL normalized(const sdk::URL& url);

// Whether two URLs are equal, or their texts are once repeated slashes and "." components
// are folded away. False when either is the null URL.
bool isEquivalent(const sdk::URL& url, const sdk::URL& other);
// The text two URLs that are not null have in common exactly when they are equivalent:
// for comparing many URLs with one without folding its text each time.
std::string equivalenceKey(const sdk::URL& url);

// The server-trust protection space of the URL's server: its host, its explicit port or
// else 443 for https and 80 for everything else, its scheme, no realm.
sdk::URLProtectionSpace generateProtectionSpace(const sdk::URL& url);

// --- Values attached to a URL ---
// They travel with the URL's copies, never with a URL parsed again from the same text.

// The address this URL stands in for (an error page stands in for the address that failed).
sdk::URL originalURL(const sdk::URL& url);
void setOriginalURL(const sdk::URL& url, const sdk::URL& original);
// originalURL when one is attached, else the URL itself.
sdk::URL originalURLOrSelf(const sdk::URL& url);
// The body to send with a request for this URL.
std::optional<std::string> postData(const sdk::URL& url);
void setPostData(const sdk::URL& url, std::optional<std::string> data);

// --- Wrapped URLs ---

// "zarvo://<host>?<Base64 of the URL's absolute text>"; the null URL when that is no URL.
sdk::URL encodeWithZarvoSchemeAndHost(const sdk::URL& url, std::string_view host);
// Whether the URL's text begins with "zarvo://" and the host, followed by "?" or nothing.
bool isZarvoSchemeWithHost(const sdk::URL& url, std::string_view host);
// The URL wrapped by encodeWithZarvoSchemeAndHost with that host; the null URL when the
// URL is no such wrapping or its query is not Base64 of a UTF-8 URL.
sdk::URL decodeFromZarvoSchemeWithHost(const sdk::URL& url, std::string_view host);
// The same with the host of downloads.
sdk::URL createZarvoDownloadURL(const sdk::URL& url);
bool isZarvoDownloadURL(const sdk::URL& url);
sdk::URL urlFromZarvoDownloadURL(const sdk::URL& url);

// --- Display ---

// The URL as the address field shows it. Full: "http" URLs without their scheme, others
// with "<scheme>://" (the attached original URL's scheme when there is one; none for an
// error page), then host, ":port" when explicit, path, "?query" and "#fragment".
// Shortened: scheme (as above), host and port only, without a leading "https://" and
// then a leading "www.".
std::string textShortened(const sdk::URL& url, bool shortened);

// --- Schemes (compared as written, case-sensitively) ---

bool isHttp(const sdk::URL& url);
bool isHttps(const sdk::URL& url);
// http or https.
bool isHypertext(const sdk::URL& url);
bool isJavaScript(const sdk::URL& url);
bool isZarvoScheme(const sdk::URL& url);
// A "zarvo" URL whose text begins with "zarvo:startpage".
bool isStartPage(const sdk::URL& url);
// The start page's pages: 0 history, 1 Speed Dial, 2 news. The URL names its page with a
// query right after "zarvo:startpage": "?history", "?favorites" or "?news"; another page
// number gives the bare "zarvo:startpage".
sdk::URL urlWithStartPage(int page);
// The page a URL names: 1 (Speed Dial) for a URL that is not the start page's and for one
// whose text after "zarvo:startpage" is not exactly one of the three queries.
int startPageFromURL(const sdk::URL& url);
bool isErrorPage(const sdk::URL& url);
bool isNuvex(const sdk::URL& url);
// A "nuvex" URL whose path begins with "/view/".
bool isNuvexView(const sdk::URL& url);
// The start page or the news feed (an error page is not internal).
bool isInternal(const sdk::URL& url);
// One of the four internal pages above, a fragment aside.
bool isInternalPage(const sdk::URL& url);

}  // namespace zarvo
