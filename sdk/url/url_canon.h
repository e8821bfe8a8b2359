// URL canonicalization: turns text into the one canonical spelling of the URL it names,
// or fails. The rules are those of the WHATWG URL standard, without a base URL:
//
// - Leading and trailing control characters and spaces are dropped, and tabs and line
//   breaks removed anywhere. The scheme is required and lower-cased.
// - Special schemes (http, https, ws, wss, ftp, file) have a host: percent escapes in
//   it are decoded, an internationalized name goes through IDNA (IDNToASCII), names are
//   lower-cased, IPv4 numbers in any of their forms are written in dotted decimal and
//   IPv6 addresses in their shortest form; forbidden characters fail. A port is decimal,
//   at most 65535, and dropped when it is the scheme's default. Backslashes count as
//   slashes. The path loses "." and ".." segments (escaped ones too) and is at least "/".
// - Other schemes keep their host (when written after "//") and path as given, apart from
//   the escaping below.
// - Characters that may not stand in a component are percent-escaped as UTF-8, each
//   component with its own set; existing escapes are kept.
//
// Differences from the standard, on purpose: IDNA is libidn2's IDNA2008 with the UTS #46
// mapping, which refuses some names the standard's looser UTS #46 processing accepts
// (symbols such as U+2603, labels with "--" in third and fourth place or with a leading
// or trailing hyphen); and a file URL's Windows drive letter gets no special treatment
// beyond being taken for the path when it stands where a host would.
#pragma once

#include <string>
#include <string_view>

#include "sdk/base/string16.h"
#include "sdk/url/url_parse.h"

namespace url {

// Canonicalizes UTF-8 (malformed sequences read as U+FFFD) or UTF-16 input. On success
// *output is the canonical spec and *parsed its components; on failure both are unspecified.
bool Canonicalize(std::string_view input, std::string* output, Parsed* parsed);
bool Canonicalize(std::u16string_view input, std::string* output, Parsed* parsed);
// The same for UTF-8 text that becomes its own canonical spec; text that is canonical
// already (as stored URLs are) stays where it is. Unchanged on failure.
bool CanonicalizeInPlace(std::string* text, Parsed* parsed);

// True for the schemes with hosts, default ports and dot-segment paths.
bool IsSpecialScheme(std::string_view lower_scheme);

}  // namespace url
