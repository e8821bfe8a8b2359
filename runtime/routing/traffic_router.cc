/*
 * Turns a URL, or a request reduced to its URL and referrer, into one slot number from the proxy's
 * current rules. Each lookup takes its own reference to the rule set, matches, and gives the
 * reference back. Callers see no status codes: a failed match gives the default slot.
 */
#include "runtime/routing/traffic_router.h"

#include <optional>
#include <string>

#include "runtime/core/nvx_status.h"
#include "runtime/routing/traffic_routing.h"

namespace fmt = traffic_routing_format;

uint16_t TrafficRouter::slotForURL(const sdk::URL& url, const sdk::URL& referrer) {
  if (url.isNull()) return fmt::kDefaultSlot;
  std::string text = url.absoluteString();
  std::optional<std::string> referrerText;
  if (!referrer.isNull()) referrerText = referrer.absoluteString();
  // Null when no set is current; the proxy match then gives slot 0 with NVX_OK.
  TrafficRoutingRules* rules = TrafficRouting_acquireKestoRules();
  TrafficSlot slot = fmt::kDefaultSlot;
  int status = TrafficRoutingRules_slotForURLWithTessup(rules, &slot, text.c_str(), int32_t(text.size()),
                                                        referrerText ? referrerText->c_str() : nullptr, -1);
  TrafficRouting_releaseKestoRules(rules);
  return status == NVX_OK ? slot : fmt::kDefaultSlot;
}

uint16_t TrafficRouter::slotForRequst(const sdk::URLRequest& request) {
  sdk::URL referrer;
  if (std::optional<std::string> field = request.valueForHTTPHeaderField("Referer"))
    referrer = sdk::URL::URLWithString(*field, request.url());
  return slotForURL(request.url(), referrer);
}

bool TrafficRouter::isMagicSlot(uint16_t slot) { return slot == fmt::kTessupSlot || slot == fmt::kDirectSlot; }
