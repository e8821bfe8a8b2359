/*
 * Answers questions about raw response bytes by scanning forward within a given length. A caller
 * takes the status and the head's end first, looks for header values inside that head, and passes
 * a URL found there or in a login body through the offerable check before a copy is kept. While
 * the head is incomplete, the caller asks again with the longer bytes.
 */
#include "vesk/wire/vesk_http_head.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_string.h"
#include "vesk/wire/vesk_http_format.h"

namespace {

bool StartsWithNoCase(const uint8_t* data, uint32_t length, const char* prefix) {
  size_t n = strlen(prefix);
  if (length < n) return false;
  for (size_t i = 0; i < n; i++) {
    if (NvxChar_toLower(data[i]) != NvxChar_toLower(static_cast<unsigned char>(prefix[i]))) return false;
  }
  return true;
}

}  // namespace

int32_t VeskHttp_status(const uint8_t* data, uint32_t length) {
  uint32_t i = VESK_HTTP_STATUS_OFFSET;
  if (!data || i >= length || !NvxChar_isDigit(data[i])) return -1;
  int32_t value = 0;
  // The value bound ends a long run of digits before int32_t can overflow: the result stays at or
  // below 999999.
  for (; i < length && NvxChar_isDigit(data[i]) && value < 100000; i++) value = value * 10 + (data[i] - '0');
  return value;
}

int32_t VeskHttp_headEnd(const uint8_t* data, uint32_t length, uint32_t from, bool bareLineFeeds) {
  if (!data) return -1;
  for (uint32_t i = from; i < length; i++) {
    if (data[i] != '\n') continue;
    if (bareLineFeeds && i + 1 < length && data[i + 1] == '\n') return int32_t(i + 2);
    // Both line ends are found from the first '\n': with "\r\n\r\n" at offset 20, i is 21 and the
    // result is 24.
    if (i >= 1 && data[i - 1] == '\r' && i + 2 < length && data[i + 1] == '\r' && data[i + 2] == '\n')
      return int32_t(i + 3);
  }
  return -1;
}

int VeskHttp_headerValue(const uint8_t* head, uint32_t length, const char* name, const uint8_t** value,
                         uint32_t* valueLength) {
  *value = nullptr;
  *valueLength = 0;
  size_t nameLength = strlen(name);
  // Header names stand at the start of a line; the status line comes first.
  for (uint32_t i = 0; i < length; i++) {
    if (head[i] != '\n') continue;
    uint32_t start = i + 1;
    if (!StartsWithNoCase(head + start, length - start, name)) continue;
    uint32_t p = start + uint32_t(nameLength);
    // The first line that begins with the name decides the result; later lines are not looked at.
    if (p >= length || head[p] != ':') return VESK_HEADER_NO_COLON;
    p++;
    while (p < length && (head[p] == ' ' || head[p] == '\t')) p++;
    uint32_t end = p;
    while (end < length && head[end] != '\r' && head[end] != '\n') end++;
    *value = head + p;
    *valueLength = end - p;
    return VESK_HEADER_FOUND;
  }
  return VESK_HEADER_ABSENT;
}

bool VeskHttp_isOfferableUrl(const uint8_t* url, uint32_t length) {
  if (!url) return false;
  uint32_t skip;
  if (StartsWithNoCase(url, length, "http://")) {
    skip = 7;
  } else if (StartsWithNoCase(url, length, "https://")) {
    skip = 8;
  } else {
    return false;
  }
  // A '/' right after the scheme means an empty host.
  if (length <= skip || url[skip] == '/') return false;
  for (uint32_t i = 0; i < length; i++) {
    if (url[i] < '!' || url[i] == 0x7F) return false;
  }
  return true;
}

bool VeskHttp_keepOfferableUrl(char** kept, const uint8_t* url, uint32_t length) {
  // The old text goes first, so url must not point into it.
  NvxMemory_free(*kept);
  *kept =
      VeskHttp_isOfferableUrl(url, length) ? NvxString_duplicateN(reinterpret_cast<const char*>(url), length) : nullptr;
  return *kept != nullptr;
}

uint32_t VeskHttp_loginUrlLength(const uint8_t* body, uint32_t length, uint32_t max, bool* terminated) {
  *terminated = false;
  uint32_t n = 0;
  // Stopping at max leaves *terminated false, so a caller has to compare the length with max too.
  while (n < length && n < max) {
    if (body[n] < '!') {
      *terminated = true;
      break;
    }
    n++;
  }
  return n;
}

bool VeskHttp_startsWithHttp(const uint8_t* data, uint32_t length) {
  return data && StartsWithNoCase(data, length, "http");
}
