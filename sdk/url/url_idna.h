// The IDNA and Punycode conversion that host canonicalization uses for a host with
// characters outside ASCII.
#pragma once

#include <string_view>

#include "sdk/base/string16.h"

namespace url {

// Converts the UTF-16 host to UTF-8, converts that to its ASCII form with the IDNA
// converter (libidn2: UTS #46 mapping, non-transitional, then IDNA2008 checks) and
// appends the result, as UTF-16, to *output. Answers false, leaving *output unchanged,
// when the host is not valid UTF-16 or the converter gives nothing. Thread-safe.
bool IDNToASCII(const base::char16* src, int src_len, base::string16* output);

// Whether every label of the ASCII host that is written in its encoded form ("xn--",
// any case) decodes as Punycode to a name the IDNA converter turns back into that same
// label. Other labels are not looked at: a host without such a label answers true.
// A label that does not decode, or decodes to characters a host name may not hold, is a
// name no server has. Thread-safe.
bool HostACELabelsValid(std::string_view host);

}  // namespace url
