// Splitting a URL in place into scheme, user info, host, port and rest, and putting the
// parts together again. Nothing is copied: the parts point into the caller's text. A part
// that is absent has a null start and length 0. Stateless and thread-safe.
#pragma once

#include <cstdint>

struct NvxUrlParts {
  const char* scheme;  // with its ":" and up to two "/" after it
  uint32_t schemeLength;
  const char* userInfo;  // without the "@"
  uint32_t userInfoLength;
  const char* host;  // an IPv6 literal keeps its brackets
  uint32_t hostLength;
  uint16_t port;     // 0 when absent
  const char* rest;  // path, query and fragment: from the first "/" or "?" after the host
  uint32_t restLength;
};

// Splits `length` bytes of url (negative: up to the terminator). 0; 4 for a null record
// or URL; 1 for an empty or malformed URL: an "@" or ":" as the URL's last character, a
// "[" without "]", a port that is not a decimal number up to 65535.
int NvxUrl_parse(NvxUrlParts* parts, const char* url, int32_t length);
// The bytes NvxUrl_compose writes before its terminator, counting 6 for any port.
uint32_t NvxUrl_composedLength(const NvxUrlParts* parts);
// Writes scheme, user info and "@", host, ":" and the port when it is not 0, the rest,
// and a terminator. `out` holds NvxUrl_composedLength + 1 bytes. Returns the terminator.
char* NvxUrl_compose(const NvxUrlParts* parts, char* out);
