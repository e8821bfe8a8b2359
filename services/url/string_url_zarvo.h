// NSString(NSURL_Zarvo): repair of text that may mix escaped and unescaped parts of a URL
// (typed addresses, links written loosely), so that the strict URL parser takes it.
//
// Thread-safe: no state.
#pragma once

#include <string>
#include <string_view>

namespace zarvo {

// The text with every character that may not stand in a URL percent-escaped (as "%" and
// two upper-case hexadecimal digits of each UTF-8 byte): controls, space, '"', "%", "<",
// ">", "{", "}", "|", "\", "^", "[", "]", "`", every "#" after the first, and every
// non-ASCII character. The reserved and unreserved characters stay as they are.
//
// An escape already in the text ("%" and two hexadecimal digits) is kept as written,
// never decoded: decoding "%2F", "%3F", "%26", "%3D" or "%23" would change what the URL
// means. A "%" that starts no escape becomes "%25". The first "#" stays, as the
// fragment's separator.
std::string escapeStringWithURL(std::string_view text);

}  // namespace zarvo
