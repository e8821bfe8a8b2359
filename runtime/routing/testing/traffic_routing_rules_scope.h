// Test helper: the global record's current rule sets for a test that runs without the
// runtime's start (which makes the global mutex and loads the rules from their files).
// While a scope lives the record has a mutex (made here when it had none) and both rule
// sets: the page server's built-in rules and empty proxy rules unless the test installs
// others (TrafficRouting_install*Rules). It replaces no rules the record holds: begin it
// where the runtime has not started, end it before NvxGlobals_shutdown. Main thread;
// header-only.
#pragma once

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_thread.h"
#include "runtime/routing/traffic_routing.h"

namespace traffic_routing_testing {

class RulesScope {
 public:
  RulesScope() {
    NvxGlobals* g = NvxGlobals_get();
    if (!g->mutex) madeMutex_ = g->mutex = NvxMutex_create();
    TrafficRoutingRules_parseVesk(&g->veskRoutingRules, nullptr, 0);
    TrafficRoutingRules_parseKesto(&g->proxyRoutingRules, nullptr, 0, false);
  }
  ~RulesScope() {
    NvxGlobals* g = NvxGlobals_get();
    TrafficRoutingRules_release(g->veskRoutingRules);
    TrafficRoutingRules_release(g->proxyRoutingRules);
    g->veskRoutingRules = g->proxyRoutingRules = nullptr;
    if (madeMutex_) {
      NvxMutex_release(madeMutex_);
      g->mutex = nullptr;
    }
  }
  RulesScope(const RulesScope&) = delete;
  RulesScope& operator=(const RulesScope&) = delete;

 private:
  _ThreadMutex* madeMutex_ = nullptr;
};

}  // namespace traffic_routing_testing
