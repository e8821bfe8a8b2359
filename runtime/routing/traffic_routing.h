// Traffic routing: every URL that travels over a compressing route gets a slot, a small
// number that selects the server (or the special route) it goes through. Slots come from
// rules the servers push (blob layout and slot numbers: traffic_routing_format.h). Two
// rule sets live side by side in the global record: the page server's, which route the
// page client's own requests, and the proxy's, which route the proxied requests.
//
// A rules object is immutable once parsed and shared by reference count; each takes five
// allocations besides the object (servers, host pool, key pool, rules, pattern pool).
// Matching splits a URL into a caller's scratch buffer of TRAFFIC_ROUTING_SCRATCH_UNITS
// UTF-16 units and allocates nothing for an ordinary URL.
//
// Threads: parsing, matching and retain/release may run on any thread. The global
// record's mutex guards only the two current-rules pointers: acquire takes a reference
// under it, install swaps under it, and matching runs on the referenced object without
// it. The settings functions run on the main thread (the settings store's thread).
#pragma once

#include <cstdint>

#include "runtime/routing/traffic_routing_format.h"

// A slot (traffic_routing_format.h: 0 default, 1-252 servers, 253 Tessup, 254 direct,
// 255 referrer / defaults entry, 256 default cluster, 257 thumbnails).
typedef uint16_t TrafficSlot;

// A slot's server entry. In a rules object host and key point into its pools; a copy
// from TrafficRoutingRules_serverForSlot owns both (TrafficRoutingServer_free).
struct TrafficRoutingServer {
  uint16_t slot;
  uint8_t flags;        // server options, handed on unchanged to the page client
  char* host;           // NUL-terminated, may be empty (inherit the defaults entry's host)
  uint16_t socketPort;  // 0: none
  uint16_t httpPort;    // 0: none
  uint8_t* key;         // null: no key
  uint32_t keyLength;
};

// Patterns are case-folded UTF-16, NUL-terminated, "*" matching any run of characters.
struct TrafficRoutingRule {
  const uint16_t* scheme;
  const uint16_t* host;
  const uint16_t* path;
  uint16_t port;  // 0: any port
  uint16_t slot;
};

struct TrafficRoutingRules {
  TrafficRoutingServer* servers;  // descending slot order
  uint16_t serverCount;
  char* hostPool;
  uint8_t* keyPool;
  TrafficRoutingRule* rules;  // in matching order
  uint16_t ruleCount;
  uint16_t* patternPool;
  int32_t refCount;  // atomic
};

// What a URL is split into for matching: case-folded UTF-16 strings or null.
constexpr int32_t TRAFFIC_ROUTING_SCRATCH_UNITS = 256;

enum TrafficRoutingURLPartsFlags : uint8_t {
  TRAFFIC_URL_HOST_ALLOCATED = 0x01,
  TRAFFIC_URL_PATH_ALLOCATED = 0x02,
  TRAFFIC_URL_SCHEME_ALLOCATED = 0x04,
};

struct TrafficRoutingURLParts {
  uint16_t* scheme;
  uint16_t* host;  // null for schemes without a default port
  uint16_t* path;  // null when the URL has none
  uint16_t port;   // the URL's, else its scheme's default, else 0
  uint8_t flags;   // which strings did not fit the scratch buffer
};

// ---- Rules objects ----

// Parses a blob of the format (traffic_routing_format::Format) into a new object with one
// reference. Without a blob (null) format 0 gives its five built-in rules and no servers,
// formats 1 and 2 an empty object. 0; 4 without `out` or for another format; 1 for a blob
// under two bytes or a bad key in the last server entry (a bad key in an earlier entry
// only drops that key); 11 when a field, or a rule the count announces, runs past the
// end; 2 out of memory. `out` is null after any failure.
int TrafficRoutingRules_parse(TrafficRoutingRules** out, const uint8_t* blob, int32_t length, int format);
int TrafficRoutingRules_parseVesk(TrafficRoutingRules** out, const uint8_t* blob, int32_t length);
int TrafficRoutingRules_parseKesto(TrafficRoutingRules** out, const uint8_t* blob, int32_t length, bool formatOne);
void TrafficRoutingRules_retain(TrafficRoutingRules* rules);
// Null is allowed; the last reference frees the object.
void TrafficRoutingRules_release(TrafficRoutingRules* rules);

// ---- The current rule sets of the global record ----

// The current rules with one more reference (release them), or null before the runtime's
// start and after its end.
TrafficRoutingRules* TrafficRouting_acquireVeskRules(void);
TrafficRoutingRules* TrafficRouting_acquireKestoRules(void);
void TrafficRouting_releaseKestoRules(TrafficRoutingRules* rules);
// Parses the blob and makes it the current rule set (the old one is released); the page
// server's also stores "Verified" = FALSE (main thread). On failure the parse status, and
// the current rules stay; 1 when the runtime has no global mutex (not started).
int TrafficRouting_installVeskRules(const uint8_t* blob, int32_t length);
int TrafficRouting_installKestoRules(const uint8_t* blob, int32_t length, bool formatOne);

// ---- Settings (main thread) ----

// Removes "Verified" and sets "Version" to 0: the page-server rules held are not trusted.
void TrafficRouting_resetVeskRulesSettings(void);
// Sets "Kesto2 Rules Version" to 0.
void TrafficRouting_resetKestoRulesVersion(void);
// Stores "Active Tessup": a carrier data pass is active.
void TrafficRouting_setTessupActive(bool active);
// Takes "Active Tessup" from the settings store as it is (the runtime's start). Matching
// on other threads reads the flag kept here, never the settings store.
void TrafficRouting_loadTessupSetting(void);
bool TrafficRouting_isTessupActive(void);

// ---- Matching ----

// The slot of the URL: the slot of the first rule whose scheme, host and path patterns
// match and whose port is 0 or the URL's; a rule slot of 255 decides by the referrer
// (null: none), whose own 255 gives 0. Lengths below 0 mean NUL-terminated. *outSlot is
// 0 first; without rules it stays 0. 0; 4 without URL or outSlot; 1 for a URL that opens
// a "<" group it never closes; 2 out of memory.
int TrafficRoutingRules_slotForURL(const TrafficRoutingRules* rules, TrafficSlot* outSlot, const char* url,
                                   int32_t urlLength, const char* referrer, int32_t referrerLength);
// The same, but while a carrier data pass is active a URL that the page server's rules
// route to any slot but 0 gets the Tessup slot 253.
int TrafficRoutingRules_slotForURLWithTessup(const TrafficRoutingRules* rules, TrafficSlot* outSlot, const char* url,
                                             int32_t urlLength, const char* referrer, int32_t referrerLength);

// Splits the URL for matching, into `scratch` where the strings fit (free the parts with
// TrafficRouting_freeURLParts). 0; 1 for an unclosed "<" group; 2 out of memory.
int TrafficRouting_splitURL(TrafficRoutingURLParts* parts, const char* url, int32_t length,
                            uint16_t scratch[TRAFFIC_ROUTING_SCRATCH_UNITS]);
void TrafficRouting_freeURLParts(TrafficRoutingURLParts* parts);
// The first matching rule's slot, or 0.
TrafficSlot TrafficRoutingRules_matchParts(const TrafficRoutingRules* rules, const TrafficRoutingURLParts* parts);
// Whether the folded text (null: none) matches the folded pattern (null: none).
bool TrafficRouting_wildcardMatch(const uint16_t* text, const uint16_t* pattern);
