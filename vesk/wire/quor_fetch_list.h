// QuorFetchList: the URLs a page server asks the client to fetch (server message 20),
// fetched with an HTTP GET each (vesk_http_transport.h) and forgotten: the answer is
// read only as far as its status. A redirect is followed, at most four times in a row.
//
// The server names these URLs, so the client fetches only what cannot reach into the
// user's own network: plain http URLs whose host resolves to a public address (never
// loopback, private, link-local, multicast or unspecified addresses, after redirects
// too), and only a few per response. Through the system's HTTP proxy the proxy resolves
// the host; an address literal in the URL is still checked.
//
// Main thread only: entries are removed from a zero-delay runtime timer, never inside
// their transport's callback.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_list.h"
#include "vesk/wire/vesk_socket_transport.h"

struct NvxTimer;
struct QuorFetchList;
struct VeskHttpTransport;

// Redirects followed in a row, and fetches started per response.
constexpr uint8_t QUOR_FETCH_REDIRECT_LIMIT = 4;
constexpr uint8_t QUOR_FETCH_PER_RESPONSE = 3;

struct QuorFetchEntry {
  NvxListNode node;
  VeskHttpTransport* transport;  // owned, GET mode
  QuorFetchList* list;
  uint8_t redirects;  // followed to reach this fetch
};

struct QuorFetchList {
  NvxList entries;  // of QuorFetchEntry
  NvxTimer* timer;
  QuorFetchEntry* removal;  // dropped, waiting for the timer to free it
  uint8_t started;          // fetches of the current response
  VeskAddressCheck addressCheck;
};

// 0; 4 without out; 2 out of memory; 1 without the runtime's timer list.
int QuorFetchList_create(QuorFetchList** out);
// Closes and frees every fetch; null is allowed.
void QuorFetchList_destroy(QuorFetchList* list);
// Starts fetching the URL. 0 when started; 1 when refused (not an http URL, a host
// that is no public address, the response's fetches used up); 2 out of memory; else the
// transport's failure.
int QuorFetchList_fetch(QuorFetchList* list, const char* url);
// A new response begins: its fetches count from 0.
void QuorFetchList_newResponse(QuorFetchList* list);
// Replaces the check of resolved addresses (tests fetch from loopback servers).
void QuorFetchList_setAddressCheck(QuorFetchList* list, VeskAddressCheck check);
// Whether an address is one the public internet routes (1) or not (0).
int QuorFetchList_isPublicAddress(const NvxSocketAddress* address);
