// VeskHttpTransport: the page-server connection's frames inside HTTP/1.0 requests, for
// networks where a raw socket to the page server is not possible (transport kind 1). In
// POST mode the whole request (preamble and frames) is the body of one POST and the frames
// come back in the response body; one transport carries one request. In GET mode it
// fetches a URL and reads the answer (QuorFetchList, quor_fetch_list.h). The request head
// is described in vesk_http_format.h.
//
// Statuses of a read: 200 and 206 deliver the body; 301, 302, 303 and 307 raise event 18
// with the location kept (an http or https URL only) and still deliver the body; 403 is a
// network's login page: reads fail with 338 and the login URL at the start of its body,
// when there is one, is kept; any other status, or a malformed head, fails with 1.
//
// Writes (POST) buffer the body; while more than 32767 unsent body bytes wait, writes
// answer 256 and event 1 follows once they have gone.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "vesk/wire/vesk_socket_transport.h"

struct NvxBuffer;

enum VeskHttpMode : uint32_t {
  VESK_HTTP_MODE_GET = 0,
  VESK_HTTP_MODE_POST = 1,
};

enum VeskHttpFlags : uint8_t {
  VESK_HTTP_LENGTH_ANNOUNCED = 0x1,
  VESK_HTTP_SENDING = 0x2,
  VESK_HTTP_HEAD_SENT = 0x4,
  VESK_HTTP_BODY_WAITING = 0x8,  // more than VESK_HTTP_BODY_LIMIT unsent body bytes
};

constexpr uint32_t VESK_HTTP_BODY_LIMIT = 32767;
// The longest path suffix a page request adds to the request URL.
constexpr uint32_t VESK_HTTP_PATH_SUFFIX_MAX = 512;

struct VeskHttpTransport {
  VeskSocketBase base;
  uint32_t mode;  // VeskHttpMode
  NvxBuffer* response;
  uint32_t headLength;     // 0 while the response head is not parsed
  uint32_t status;         // HTTP status of the response; 0 before one came
  NvxBuffer* body;         // request body, from the mark
  uint8_t flags;           // VeskHttpFlags
  uint32_t contentLength;  // POST: body bytes still to send; GET: announced by the response
  NvxBuffer* head;         // request head, from the mark
  uint8_t throughProxy;
  char* url;
  char* pathSuffix;  // used by the next request head only
  char* location;    // redirect or login URL
  VeskListener upper;
  void* upperData;
};

// 0; 4 without out; 2 out of memory; the base's failure.
int VeskHttpTransport_create(VeskHttpTransport** out, uint32_t mode);
// Keeps the URL ("http://host[:port]/..."); unless a proxy is set, the base's host and
// port come from it (port 80 when it names none). 1 for a URL without a host; 2; 4.
int VeskHttpTransport_setURL(VeskHttpTransport* t, const char* url);
// 0 when equal to the kept URL; -1 without one; else 1.
int VeskHttpTransport_compareURL(const VeskHttpTransport* t, const char* url);
// On: the "host:port" text becomes the base's address (1 without a port); the request
// line carries an absolute URL. Off: the URL's own host and port again.
int VeskHttpTransport_setProxy(VeskHttpTransport* t, bool on, const char* hostAndPort);
// Takes ownership of a suffix made with VeskHttpTransport_makePathSuffix (null clears it).
void VeskHttpTransport_setPathSuffix(VeskHttpTransport* t, char* suffix);
// POST only, once per request: the body length the request head announces; sending then
// starts with the first write. 1 otherwise.
int VeskHttpTransport_setContentLength(VeskHttpTransport* t, uint32_t n);
// The redirect or login URL kept from the response; null when none.
const char* VeskHttpTransport_location(const VeskHttpTransport* t);
uint32_t VeskHttpTransport_status(const VeskHttpTransport* t);
// What a writable socket does: sends the queued head and body (the fetch list calls it
// once the connection stands, to send a GET's head).
int VeskHttpTransport_push(VeskHttpTransport* t);

// The path suffix of a page request on the HTTP transport, as a new text (free with
// NvxMemory_free), or null when there is none: the page URL (the referrer instead for a
// "b:" or "javascript:" URL), with "http://" put before a text without scheme, cut after
// the host of an https URL, stripped of spaces, controls and the characters " # ; < > [ ]
// ^ ` { | } ~ \, at most 512 bytes and never ending inside a '%' escape. Form data never
// goes into it, and an encrypted connection's request path carries no page URL at all
// (null). 2 when memory runs out, else 0.
int VeskHttpTransport_makePathSuffix(const char* url, uint32_t urlLength, const char* referrer, uint32_t referrerLength,
                                     bool encrypted, char** outSuffix);
