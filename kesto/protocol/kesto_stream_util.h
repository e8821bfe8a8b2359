// Text rules of the stream layer, shared with the test proxy, which must stamp pushes the
// way the engine checks them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The cookie text in the form the proxy checksums: pairs split at ";", each name and value
// trimmed of white space at both ends, a piece without "=" taken as a name with an empty
// value, blank pieces left out, sorted by name in byte order (a later equal name replacing
// an earlier one), joined as name=value with ";" between. "b=2; a=1" gives "a=1;b=2".
std::string KestoNormalizeCookies(std::string_view text);

// A signed decimal integer as the C library reads one: leading white space and a sign,
// digits up to the first other character (none: 0); values beyond 32 bits saturate.
int32_t KestoParseDecimal(std::string_view text);
