// Servers of traffic-routing slots. The server table of a rules object (traffic_routing.h)
// gives slots their servers, each entry merged over the defaults entry 255. This turns a
// slot into a usable server: for the proxy client a copy of the merged entry; for the
// page client a page-server address (an HTTP URL, optionally a socket URL, and the key
// that signs the server's key) built over the page-server descriptors of the runtime's
// settings (VeskServer "Cluster", default 1; "UseThumbnailsServer", default true), and
// the check that falls back to the default cluster.
//
// Everything a result holds is its own copy, so the rules may be released before the
// result is used. Without rules (before the runtime's start, after its end) every server
// lookup answers 531. The rules are only read; the address functions read the settings
// store and so run on the main thread, the server copies on any thread.
#pragma once

#include <cstdint>

#include "runtime/routing/traffic_routing.h"

// The page-server address of a slot. Owns its URLs and key.
struct TrafficRoutingAddress {
  uint16_t slot;
  uint8_t flags;    // the server entry's options
  char* socketUrl;  // "socket://host:port", null when the slot has none
  char* httpUrl;    // "http://host[:port][/path]"
  uint8_t* key;     // the master public key; null when none
  uint32_t keyLength;
};

// The slot's entry merged over entry 255, with its own host and key: an inherited host
// gets the slot's suffix ("name.rest" for slot 5: "name-5.rest"), an empty host becomes
// null. 0; 531 when neither the slot nor 255 has an entry, or without rules; 4 without
// `out`; 2 out of memory. `out` is cleared first and after a failure.
int TrafficRoutingRules_serverForSlot(const TrafficRoutingRules* rules, TrafficSlot slot, TrafficRoutingServer* out);
// The proxy client's name for the same.
int TrafficRoutingRules_kestoServerForSlot(const TrafficRoutingRules* rules, TrafficSlot slot,
                                           TrafficRoutingServer* out);
// Frees a copy's host and key and zeroes it; null is allowed.
void TrafficRoutingServer_free(TrafficRoutingServer* server);

// Fills a cleared address for the slot: 257 the thumbnails server (the China cluster's in
// the China region; with "UseThumbnailsServer" false, slot 0's address), 256 the default
// cluster's HTTP URL alone, any other slot its merged entry over the default cluster. 0;
// 531 without rules; the settings store's or the URL parser's failure; 2. The address is
// cleared after any failure.
int TrafficRouting_serverAddressForSlot(const TrafficRoutingRules* rules, TrafficSlot slot, TrafficRoutingAddress* out);
// 1 when the address is the default cluster's already (same key, same HTTP port, same
// HTTP host apart from a slot suffix): nothing to fall back to. Otherwise the address is
// replaced by the default cluster's and 0 returned. Another status (address unchanged)
// when the default cluster's address cannot be made.
int TrafficRouting_checkServerAddress(const TrafficRoutingRules* rules, TrafficRoutingAddress* address);

// Frees the owned parts and zeroes the address; null is allowed.
void TrafficRoutingAddress_clear(TrafficRoutingAddress* address);
// A deep copy into `out` (cleared first). 0; 2 out of memory (out stays cleared).
int TrafficRoutingAddress_copy(const TrafficRoutingAddress* source, TrafficRoutingAddress* out);
// Whether two addresses name the same server: slot, URLs and key.
bool TrafficRoutingAddress_equal(const TrafficRoutingAddress* a, const TrafficRoutingAddress* b);
