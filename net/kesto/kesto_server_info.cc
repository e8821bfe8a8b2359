/*
 * Turns a routing slot into the host, port and SSL flag to dial, and keeps the answer in two
 * layers. A selector asks infoForSlot, which folds magic slots to 0, looks in the process-wide
 * cache and on a miss builds the server from the proxy rules, with a built-in cluster host as
 * fallback. The selector then holds that shared object itself, so after new rules the cache has to
 * be reset first and the selector updated second; an update without the reset gets the old cached
 * object back. Locks nest in one order: the selector's, then the cache's.
 */
#include "net/kesto/kesto_server_info.h"

#include <functional>
#include <mutex>
#include <optional>
#include <typeinfo>
#include <unordered_map>

#include "runtime/core/nvx_status.h"
#include "runtime/routing/traffic_router.h"
#include "runtime/routing/traffic_routing.h"
#include "runtime/routing/traffic_routing_address.h"
#include "sdk/foundation/user_defaults.h"
#include "sdk/uikit/device.h"

namespace {

constexpr uint16_t kDefaultPort = 443;
constexpr uint16_t kControlSlot = 1;
constexpr size_t kInitialBuckets = 10;

// Names that never resolve, for a deployment that configured none.
constexpr char kUnconfiguredDomain[] = "kesto.invalid";
constexpr char kUnconfiguredGlobal[] = "global";
constexpr char kUnconfiguredRegional[] = "regional";

struct Clusters {
  KestoClusterInfo regional;
  KestoClusterInfo global;
};

std::string Configured(const char* key, const char* unconfigured) {
  std::string value = sdk::UserDefaults::standard()->stringForKey(key);
  return value.empty() ? unconfigured : value;
}

const Clusters& BuiltInClusters() {
  // Threads arriving together still run this initializer once. Defaults registered after the first
  // call have no effect, so configuration has to come before the first host lookup.
  static const Clusters clusters = [] {
    std::string domain = Configured(kKestoClusterDomainKey, kUnconfiguredDomain);
    return Clusters{KestoClusterInfo(Configured(kKestoRegionalClusterKey, kUnconfiguredRegional), domain),
                    KestoClusterInfo(Configured(kKestoGlobalClusterKey, kUnconfiguredGlobal), domain)};
  }();
  return clusters;
}

bool RegionalCarrier(const std::string& mobileCountryCode) {
  return mobileCountryCode == "460" || mobileCountryCode == "461";
}

bool ChineseFirstLanguage() {
  sdk::Value::Array languages = sdk::UserDefaults::standard()->arrayForKey(sdk::kAppleLanguagesKey);
  // The prefix takes in "zh-Hans" and "zh-Hant-TW" but not a bare "zh", and a Chinese language
  // further down the list does not count.
  return !languages.empty() && languages.front().isString() && languages.front().string().starts_with("zh-Han");
}

uint16_t RouteSlot(uint16_t slot) { return TrafficRouter::isMagicSlot(slot) ? 0 : slot; }

// The process-wide cache of servers by slot.
struct ServerCache {
  std::recursive_mutex lock;
  std::unordered_map<uint16_t, std::shared_ptr<const KestoServerInfo>> servers{kInitialBuckets};
};

ServerCache& Cache() {
  static ServerCache* cache = new ServerCache;  // used until the process ends
  return *cache;
}

// The slot's server entry by the current proxy rules: host (left empty when it has none)
// and socket port (left as it is when the rules have no entry for the slot, or there are
// no rules).
void EntryOfSlot(uint16_t slot, std::string* host, uint16_t* port) {
  TrafficRoutingRules* rules = TrafficRouting_acquireKestoRules();
  // Zeroed because it is freed below whatever status the lookup returns.
  TrafficRoutingServer server{};
  int status = TrafficRoutingRules_kestoServerForSlot(rules, slot, &server);
  TrafficRouting_releaseKestoRules(rules);
  if (status == NVX_OK) {
    if (server.host) *host = server.host;
    *port = server.socketPort;
  }
  TrafficRoutingServer_free(&server);
}

}  // namespace

// ---- KestoClusterInfo ----

KestoClusterInfo::KestoClusterInfo(std::string name, std::string domain)
    : name_(std::move(name)), domain_(std::move(domain)), defaultHost_(name_ + "." + domain_) {}

std::string KestoClusterInfo::hostForSlot(uint16_t slot) const {
  if (slot == 0) return defaultHost_;
  return name_ + "-" + std::to_string(slot) + "." + domain_;
}

// ---- KestoServerInfo ----

KestoServerInfo::KestoServerInfo(bool useSSL, uint16_t port, std::string host)
    : useSSL_(useSSL), port_(port), host_(std::move(host)) {}

namespace {

KestoServerInfo ServerOfSlot(uint16_t slot) {
  std::string host;
  uint16_t port = kDefaultPort;
  EntryOfSlot(slot, &host, &port);
  // An entry without a host still gives its port, so a cluster host can be paired with a port from
  // the rules.
  return KestoServerInfo(true, port, host.empty() ? KestoServerInfo::defaultHostForSlot(slot) : host);
}

}  // namespace

// The members are const, so host and port are worked out in ServerOfSlot before construction and
// copied in.
KestoServerInfo::KestoServerInfo(uint16_t slot) : KestoServerInfo(ServerOfSlot(slot)) {}

bool KestoServerInfo::isEqual(const KestoServerInfo& other) const {
  return typeid(*this) == typeid(other) && host_ == other.host_ && port_ == other.port_ && useSSL_ == other.useSSL_;
}

// SSL is left out, which is allowed: equal servers still hash equally. The unsigned arithmetic
// wraps on overflow.
uint32_t KestoServerInfo::hash() const { return 16337u + 31u * uint32_t(std::hash<std::string>{}(host_)) + port_; }

std::string KestoServerInfo::defaultHostForSlot(uint16_t slot) {
  const Clusters& clusters = BuiltInClusters();
  std::optional<sdk::Carrier> carrier = sdk::Device::current().carrier;
  // A carrier with an empty country code counts as no carrier, and the language decides.
  bool regional = carrier && !carrier->mobileCountryCode.empty() ? RegionalCarrier(carrier->mobileCountryCode)
                                                                 : ChineseFirstLanguage();
  return (regional ? clusters.regional : clusters.global).hostForSlot(slot);
}

std::shared_ptr<const KestoServerInfo> KestoServerInfo::infoForSlot(uint16_t slot) {
  slot = RouteSlot(slot);
  ServerCache& cache = Cache();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  // A missing slot is inserted as null and filled before the lock is released, so threads asking
  // together get one object. info refers to the map's own element: nothing run while building may
  // clear the cache, and the recursive lock would not stop that on the same thread.
  std::shared_ptr<const KestoServerInfo>& info = cache.servers[slot];
  if (!info) info = std::make_shared<const KestoServerInfo>(slot);
  return info;
}

void KestoServerInfo::reset() {
  ServerCache& cache = Cache();
  std::lock_guard<std::recursive_mutex> hold(cache.lock);
  // Servers that selectors still hold stay alive through their shared pointers.
  cache.servers.clear();
}

// ---- KestoConnectionSelector ----

KestoConnectionSelector::KestoConnectionSelector(uint16_t slot, bool isPrivate)
    : isPrivate_(isPrivate), slot_(RouteSlot(slot)) {}

std::shared_ptr<KestoConnectionSelector> KestoConnectionSelector::selectorWithSlot(uint16_t slot, bool isPrivate) {
  return std::shared_ptr<KestoConnectionSelector>(new KestoConnectionSelector(slot, isPrivate));
}

std::shared_ptr<KestoConnectionSelector> KestoConnectionSelector::controlSelector() {
  return selectorWithSlot(kControlSlot, false);
}

bool KestoConnectionSelector::isControl() const { return slot_ == kControlSlot && !isPrivate_; }

std::shared_ptr<const KestoServerInfo> KestoConnectionSelector::serverInfo() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!serverInfo_) serverInfo_ = KestoServerInfo::infoForSlot(slot_);
  return serverInfo_;
}

bool KestoConnectionSelector::updateServerInfo() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!serverInfo_) return false;
  std::shared_ptr<const KestoServerInfo> fresh = KestoServerInfo::infoForSlot(slot_);
  // Compared by value, because a reset cache hands back a new object even when the server is the
  // same.
  bool changed = !fresh->isEqual(*serverInfo_);
  serverInfo_ = std::move(fresh);
  return changed;
}

std::string KestoConnectionSelector::host() { return serverInfo()->host(); }
int KestoConnectionSelector::port() { return serverInfo()->port(); }
bool KestoConnectionSelector::useSSL() { return serverInfo()->useSSL(); }

bool KestoConnectionSelector::isEqual(const KestoConnectionSelector& other) const {
  return typeid(*this) == typeid(other) && slot_ == other.slot_ && isPrivate_ == other.isPrivate_;
}

// Slot 7 private gives 15 and slot 1 not private gives 2; different keys have different hashes.
uint32_t KestoConnectionSelector::hash() const { return uint32_t(slot_) << 1 | (isPrivate_ ? 1u : 0u); }
