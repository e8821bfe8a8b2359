/*
 * Bridges the page client to traffic routing: each function puts one routing call between acquire
 * and release, so an early return added in between would leak the rules.
 */
#include "vesk/connection/quor_routing.h"

#include "runtime/routing/traffic_routing.h"

uint16_t QuorRouting_slotForURL(const char* url, int32_t urlLength, const char* referrer, int32_t referrerLength) {
  TrafficRoutingRules* rules = TrafficRouting_acquireVeskRules();
  // Starts at 0 because the lookup's status is ignored; if nothing is written, callers get 0.
  TrafficSlot slot = 0;
  TrafficRoutingRules_slotForURL(rules, &slot, url, urlLength, referrer, referrerLength);
  TrafficRoutingRules_release(rules);
  return slot;
}

int QuorRouting_serverAddressForSlot(uint16_t slot, TrafficRoutingAddress* out) {
  TrafficRoutingRules* rules = TrafficRouting_acquireVeskRules();
  int status = TrafficRouting_serverAddressForSlot(rules, slot, out);
  TrafficRoutingRules_release(rules);
  return status;
}

void QuorRouting_fallBackToDefaultCluster(TrafficRoutingAddress* address) {
  TrafficRoutingRules* rules = TrafficRouting_acquireVeskRules();
  TrafficRouting_checkServerAddress(rules, address);
  TrafficRoutingRules_release(rules);
}
