// The page client's view of traffic routing: which server slot a URL goes to, and the
// address of a slot (its socket and HTTP URLs, the master key that signs its server key,
// and what the address allows). The routing rules belong to the URL loading layer, which
// installs its table at start-up (QuorRoutingServices_install).
//
// Until that layer is installed a stand-in serves, named as such: every URL goes to slot
// 0, and every slot has the address of the server configured in the settings (VeskServer
// "Socket" and "Http", the master key from Encryption "MasterKey" as Base64) with no
// flags; the check of a server address accepts it.
//
// Main thread only; the table is copied.
#pragma once

#include <cstdint>

// Slots with a meaning of their own.
constexpr uint16_t QUOR_SLOT_CONFIGURED = 256;  // the cluster the settings name
constexpr uint16_t QUOR_SLOT_THUMBNAILS = 257;

enum TrafficRoutingAddressFlags : uint8_t {
  TRAFFIC_ADDRESS_REDIRECTS = 0x1,    // the server may redirect the transport
  TRAFFIC_ADDRESS_PATH_SUFFIX = 0x2,  // page requests over HTTP carry the page URL in the path
  TRAFFIC_ADDRESS_NO_DYNAMIC = 0x4,   // the dynamic-content parameters are not sent
};

struct TrafficRoutingAddress {
  uint16_t slot;
  uint8_t flags;    // TrafficRoutingAddressFlags
  char* socketUrl;  // owned; "socket://host:port", null when the slot has none
  char* httpUrl;    // owned; "http://host:port/..."
  uint8_t* key;     // owned; the master public key (RSA modulus), null when none
  uint32_t keyLength;
};

// Frees the owned parts and zeroes the address; null is allowed.
void TrafficRoutingAddress_clear(TrafficRoutingAddress* address);
// A deep copy into a cleared `out`. 0; 2 out of memory (out stays cleared).
int TrafficRoutingAddress_copy(const TrafficRoutingAddress* source, TrafficRoutingAddress* out);
// Whether two addresses name the same server: slot, URLs and key.
bool TrafficRoutingAddress_equal(const TrafficRoutingAddress* a, const TrafficRoutingAddress* b);

struct QuorRoutingServices {
  // The slot of the URL (and its referrer, either length -1: up to the terminator); 0
  // when nothing decides. 0 or the failure (4 without URL).
  int (*slotForURL)(uint16_t* outSlot, const char* url, int32_t urlLength, const char* referrer,
                    int32_t referrerLength);
  // Fills a cleared address for the slot. 0; 531 when the slot has no server; 2.
  int (*serverAddressForSlot)(uint16_t slot, TrafficRoutingAddress* out);
  // 1 when the address is the default cluster's (apart from the slot's host suffix);
  // else replaces it with the default address and answers 0.
  int (*checkServerAddress)(TrafficRoutingAddress* address);
};

// Install a copy (null: the stand-in again).
void QuorRoutingServices_install(const QuorRoutingServices* services);
const QuorRoutingServices* QuorRoutingServices_get(void);
