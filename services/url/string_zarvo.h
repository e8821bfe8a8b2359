// NSString(Zarvo): text between the application's strings (UTF-8 std::string) and the
// UTF-16 strings of the base library, and whether typed text reads as a search.
//
// Thread-safe: no state.
#pragma once

#include <string>
#include <string_view>

#include "sdk/base/string16.h"

namespace zarvo {

// The UTF-16 text as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string stringWithUTF16String(std::u16string_view text);
// The UTF-8 text as UTF-16; a malformed sequence becomes U+FFFD.
base::string16 string16(std::string_view text);

// Whether typed text is a search rather than an address: true for empty text, text
// holding a space (U+0020 only), exactly "tel:", text with neither "." nor ":", and text
// that begins or ends with ".". So a dotted host name, a name with a port and a URL with
// a scheme are addresses; a single word is a search.
bool looksLikeSearch(std::string_view text);

}  // namespace zarvo
