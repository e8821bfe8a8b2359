// The page client's view of traffic routing: which server slot a URL goes to and the
// address of a slot (its socket and HTTP URLs, the master key that signs its server key,
// and the server's options), from the page server's current rules
// (runtime/routing/traffic_routing_address.h). Each call takes the rules for itself and
// releases them before it returns; the addresses own what they hold.
//
// Main thread only (addresses read the settings store).
#pragma once

#include <cstdint>

#include "runtime/routing/traffic_routing_address.h"

// The server options of an address, as the page client reads them.
enum TrafficRoutingAddressFlags : uint8_t {
  TRAFFIC_ADDRESS_REDIRECTS = 0x1,    // the server may redirect the transport
  TRAFFIC_ADDRESS_PATH_SUFFIX = 0x2,  // page requests over HTTP carry the page URL in the path
  TRAFFIC_ADDRESS_NO_DYNAMIC = 0x4,   // the dynamic-content parameters are not sent
};

// The slot of the URL and its referrer (lengths below 0: up to the terminator); 0 when
// nothing decides, the URL cannot be read or there are no rules.
uint16_t QuorRouting_slotForURL(const char* url, int32_t urlLength, const char* referrer, int32_t referrerLength);
// Fills a cleared address for the slot. 0; 531 when there are no rules; the routing's
// failure otherwise (the address is then cleared).
int QuorRouting_serverAddressForSlot(uint16_t slot, TrafficRoutingAddress* out);
// Replaces the address with the default cluster's unless it is that already.
void QuorRouting_fallBackToDefaultCluster(TrafficRoutingAddress* address);
