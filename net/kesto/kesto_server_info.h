// Which proxy server a proxied request goes to. A route is a slot of the proxy's routing
// rules (runtime/routing/) and the browsing privacy; KestoConnectionSelector is that
// route as the key of a connection, and KestoServerInfo the server a slot dials: host,
// port and SSL. Where the proxy's rules name no server for a slot, the host comes from
// one of two built-in clusters, the regional one for carriers of country "460" or "461"
// (or, without a carrier, a user whose first language begins with "zh-Han") and the
// global one otherwise.
//
// The clusters' names and their shared domain are deployment values, read from the user
// defaults (kKestoClusterDomainKey, kKestoGlobalClusterKey, kKestoRegionalClusterKey)
// when a cluster is first needed and kept for the process's life; an unconfigured value
// falls back to names under "kesto.invalid", which never resolve.
//
// Threads: every class method and every selector may be used from any thread. Server
// information is cached per slot, process-wide, under its own lock, until reset().
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

inline constexpr char kKestoClusterDomainKey[] = "KestoClusterDomain";
inline constexpr char kKestoGlobalClusterKey[] = "KestoGlobalCluster";
inline constexpr char kKestoRegionalClusterKey[] = "KestoRegionalCluster";

// A cluster of proxy servers: hosts "<name>.<domain>" (slot 0) and "<name>-<slot>.<domain>".
// Immutable once made.
class KestoClusterInfo {
 public:
  KestoClusterInfo(std::string name, std::string domain);

  const std::string& name() const { return name_; }
  const std::string& domain() const { return domain_; }
  const std::string& defaultHost() const { return defaultHost_; }

  std::string hostForSlot(uint16_t slot) const;

 private:
  const std::string name_;
  const std::string domain_;
  const std::string defaultHost_;
};

// The server of a slot. Immutable; shared, never copied.
class KestoServerInfo {
 public:
  KestoServerInfo(bool useSSL, uint16_t port, std::string host);
  // The slot's server by the current proxy rules: the entry's host (or, without one, the
  // built-in cluster's host of the slot) and socket port (443 without an entry); SSL.
  explicit KestoServerInfo(uint16_t slot);

  bool useSSL() const { return useSSL_; }
  uint16_t port() const { return port_; }
  const std::string& host() const { return host_; }

  // Of exactly the same class, with equal host, port and SSL.
  bool isEqual(const KestoServerInfo& other) const;
  // 16337 + 31 x the host's hash + port, in 32 bits.
  uint32_t hash() const;

  // The built-in cluster's host of the slot, by the carrier's country or the language.
  static std::string defaultHostForSlot(uint16_t slot);
  // The cached server of the slot (Tessup and direct count as 0), made on first request.
  static std::shared_ptr<const KestoServerInfo> infoForSlot(uint16_t slot);
  // Forgets every cached server: the proxy pushed new rules.
  static void reset();

  virtual ~KestoServerInfo() = default;

 private:
  const bool useSSL_;
  const uint16_t port_;
  const std::string host_;
};

// The key of a proxy connection: a slot (Tessup and direct stored as 0) and the privacy.
// Selectors are compared by value; each fetches its server when first asked and keeps it
// until updateServerInfo.
class KestoConnectionSelector {
 public:
  static std::shared_ptr<KestoConnectionSelector> selectorWithSlot(uint16_t slot, bool isPrivate);
  // Slot 1, not private: the control connection's.
  static std::shared_ptr<KestoConnectionSelector> controlSelector();

  bool isPrivate() const { return isPrivate_; }
  uint16_t slot() const { return slot_; }
  bool isControl() const;

  // The server, fetched under the selector's lock on first use.
  std::shared_ptr<const KestoServerInfo> serverInfo();
  // When a server is held, fetches the slot's server again and holds it (under the
  // selector's lock): true when it differs from the one held before (the connection then
  // reopens). False, changing nothing, when none was held.
  bool updateServerInfo();
  std::string host();
  int port();
  bool useSSL();

  // Of exactly the same class, with equal slot and privacy; equal selectors hash equally.
  bool isEqual(const KestoConnectionSelector& other) const;
  uint32_t hash() const;

  virtual ~KestoConnectionSelector() = default;

 protected:
  KestoConnectionSelector(uint16_t slot, bool isPrivate);

 private:
  const bool isPrivate_;
  const uint16_t slot_;
  std::mutex lock_;
  std::shared_ptr<const KestoServerInfo> serverInfo_;
};
