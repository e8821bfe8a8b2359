/*
 * Splits a URL into pieces that point into the caller's text, and joins such pieces again. One
 * cursor moves from left to right over scheme, user info, host, port and rest; nothing is copied,
 * so the text must outlive the parts. The scheme keeps its colon and slashes and the rest its
 * leading "/" or "?", while the "@" and the port's colon are left out and written back when
 * composing.
 */
#include "runtime/core/nvx_url.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_string.h"

namespace {

const char* Find(const char* from, const char* end, char c) {
  return static_cast<const char*>(memchr(from, c, size_t(end - from)));
}

const char* FindLast(const char* from, const char* end, char c) {
  return static_cast<const char*>(memrchr(from, c, size_t(end - from)));
}

// Absent pieces are null pointers, which memcpy must not be given even for zero bytes.
char* Append(char* w, const char* text, uint32_t length) {
  if (length) memcpy(w, text, length);
  return w + length;
}

}  // namespace

// A negative length means zero-terminated text. Parts are cleared first, so absent pieces read as
// null or 0; a failure further on can leave earlier pieces filled in.
int NvxUrl_parse(NvxUrlParts* parts, const char* url, int32_t length) {
  if (!parts || !url) return NVX_INVALID_ARGUMENT;
  memset(parts, 0, sizeof(*parts));
  const char* end = url + (length < 0 ? strlen(url) : size_t(length));
  if (end == url) return NVX_FAILED;

  // Scheme, unless the first ":" separates a host from its port ("host:80/path").
  const char* pos = url;
  const char* colon = Find(url, end, ':');
  // A leading "[" opens an IPv6 address, whose colons end no scheme.
  if (colon && url[0] != '[') {
    const char* d = colon + 1;
    bool hostAndPort = false;
    if (d < end && NvxChar_isDigit(*d)) {
      while (d < end && NvxChar_isDigit(*d)) d++;
      hostAndPort = d == end || *d == '/' || *d == '?';
    }
    if (!hostAndPort) {
      pos = colon + 1;
      for (int i = 0; i < 2 && pos < end && *pos == '/'; i++) pos++;
      parts->scheme = url;
      parts->schemeLength = uint32_t(pos - url);
    }
  }

  // Authority: up to the first "/" or "?", whichever comes first, so that a "/" inside a
  // query never moves the host's end.
  const char* slash = Find(pos, end, '/');
  const char* query = Find(pos, slash ? slash : end, '?');
  const char* authorityEnd = query ? query : slash ? slash : end;
  bool hasRest = authorityEnd != end;
  // The host follows the last "@": user info may itself hold one.
  if (const char* at = FindLast(pos, authorityEnd, '@')) {
    if (at == end - 1) return NVX_FAILED;
    parts->userInfo = pos;
    parts->userInfoLength = uint32_t(at - pos);
    pos = at + 1;
  }
  static const char kDocuments[] = "~/Documents/";
  constexpr size_t kDocumentsLength = sizeof(kDocuments) - 1;
  bool localFile = parts->scheme && parts->schemeLength >= 5 && strncmp(parts->scheme, "file:", 5) == 0 &&
                   size_t(end - pos) >= kDocumentsLength && memcmp(pos, kDocuments, kDocumentsLength) == 0;
  if (localFile || pos == authorityEnd) {
    if (localFile || hasRest) {
      parts->rest = pos;
      parts->restLength = uint32_t(end - pos);
    }
    return NVX_OK;
  }

  // Host and port.
  const char* host = pos;
  const char* portStart = nullptr;
  const char* hostEnd = authorityEnd;
  if (*host == '[') {
    const char* close = Find(host, authorityEnd, ']');
    if (!close) return NVX_FAILED;
    if (close + 1 < authorityEnd && close[1] == ':') {
      // The brackets stay in the host: "[::1]:80" gives "[::1]" and port 80.
      hostEnd = close + 1;
      portStart = close + 2;
    }
  } else if (const char* c = Find(host, authorityEnd, ':')) {
    hostEnd = c;
    portStart = c + 1;
  }
  if (portStart && portStart == end) return NVX_FAILED;
  parts->host = host;
  parts->hostLength = uint32_t(hostEnd - host);
  if (portStart) {
    uint32_t port = 0;
    for (const char* d = portStart; d < authorityEnd; d++) {
      if (!NvxChar_isDigit(*d)) return NVX_FAILED;
      port = port * 10 + uint32_t(*d - '0');
      // Checking after each digit also keeps the sum far below 32-bit overflow.
      if (port > 0xFFFF) return NVX_FAILED;  // never wrapped into another port
    }
    parts->port = uint16_t(port);
  }

  if (hasRest) {
    parts->rest = authorityEnd;
    parts->restLength = uint32_t(end - authorityEnd);
  }
  return NVX_OK;
}

// An upper bound without the final zero: a port counts as 6, enough for ":65535", though ":80"
// takes 3.
uint32_t NvxUrl_composedLength(const NvxUrlParts* parts) {
  return parts->schemeLength + (parts->userInfo ? parts->userInfoLength + 1 : 0) + parts->hostLength +
         (parts->port ? 6 : 0) + parts->restLength;
}

// The buffer needs the composed length plus one byte. Returns the address of the final zero, so
// the result minus out is the length written.
char* NvxUrl_compose(const NvxUrlParts* parts, char* out) {
  char* w = Append(out, parts->scheme, parts->schemeLength);
  // Tests the pointer, not the length, so that the "@" of an empty user info survives.
  if (parts->userInfo) {
    w = Append(w, parts->userInfo, parts->userInfoLength);
    *w++ = '@';
  }
  w = Append(w, parts->host, parts->hostLength);
  if (parts->port) w += sprintf(w, ":%u", unsigned(parts->port));
  w = Append(w, parts->rest, parts->restLength);
  *w = 0;
  return w;
}
