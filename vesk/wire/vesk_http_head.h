// Reading HTTP response heads as the transports need it: the status, the head's end, one
// header's value, and whether a URL the network handed over may be offered to the user.
// Works on bytes that need no terminator. Stateless.
#pragma once

#include <cstdint>

// The decimal number at the status offset; -1 when no digit stands there.
int32_t VeskHttp_status(const uint8_t* data, uint32_t length);
// The offset just after the first "\r\n\r\n" (or, with bareLineFeeds, also "\n\n") at or
// after `from`; -1 when the head has not ended within the bytes.
int32_t VeskHttp_headEnd(const uint8_t* data, uint32_t length, uint32_t from, bool bareLineFeeds);

enum VeskHttpHeaderResult : int {
  VESK_HEADER_ABSENT = 0,
  VESK_HEADER_FOUND = 1,
  VESK_HEADER_NO_COLON = -1,  // a line begins with the name but no ':' follows it
};
// The value of the first header line named `name` (any case) within the head: after the
// colon, spaces and tabs skipped, up to the end of its line ('\r' or '\n') or the bytes.
int VeskHttp_headerValue(const uint8_t* head, uint32_t length, const char* name, const uint8_t** value,
                         uint32_t* valueLength);
// Whether the bytes begin with "http://" or "https://" (any case) and a host follows:
// the only URLs a network's redirect or login page may put before the user.
bool VeskHttp_isOfferableUrl(const uint8_t* url, uint32_t length);
// Replaces *kept (runtime allocator) with a terminated copy of an offerable URL, or with
// null for any other bytes. False when nothing is kept (also when memory runs out).
bool VeskHttp_keepOfferableUrl(char** kept, const uint8_t* url, uint32_t length);
// The length of a login URL at the start of a body: its bytes up to the first byte below
// '!', at most `max`. *terminated tells whether that byte was seen within the bytes.
uint32_t VeskHttp_loginUrlLength(const uint8_t* body, uint32_t length, uint32_t max, bool* terminated);
// Whether the bytes begin with "http" (any case).
bool VeskHttp_startsWithHttp(const uint8_t* data, uint32_t length);
