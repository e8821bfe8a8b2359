// Test helper: writes traffic-routing rules blobs (layout: traffic_routing_format.h) from
// lists of server entries and rules, for the tests, benchmarks and fuzz seeds that need
// rules the way a server pushes them. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/routing/traffic_routing_format.h"

namespace traffic_routing_testing {

struct Server {
  uint8_t slot;
  std::string host;
  uint16_t httpPort = 0;
  uint16_t socketPort = 0;
  std::string key;  // hexadecimal text, as the blob carries it
  uint8_t flags = 0;
};

struct Rule {
  std::string scheme;
  std::string host;
  uint16_t port;
  std::string path;
  uint8_t slot;
};

inline void PutU8(std::string* out, uint8_t v) { out->push_back(char(v)); }
inline void PutU16(std::string* out, uint16_t v) {
  out->push_back(char(v >> 8));
  out->push_back(char(v & 0xFF));
}
inline void PutString(std::string* out, const std::string& text) {
  PutU16(out, uint16_t(text.size()));
  out->append(text);
}

inline void PutServer(std::string* out, const Server& s) {
  PutU8(out, s.slot);
  PutU8(out, s.flags);
  PutString(out, s.host);
  PutU16(out, s.httpPort);
  PutU16(out, s.socketPort);
  PutString(out, s.key);
}

inline void PutRule(std::string* out, const Rule& r) {
  PutString(out, r.scheme);
  PutString(out, r.host);
  PutU16(out, r.port);
  PutString(out, r.path);
  PutU8(out, r.slot);
}

// A blob of format 0 or 2 (servers as given: the format wants them in descending slot
// order), or 1 (no servers). `ruleCount` overrides the count written (-1: the rules').
inline std::string Blob(int format, const std::vector<Server>& servers, const std::vector<Rule>& rules,
                        int ruleCount = -1) {
  namespace fmt = traffic_routing_format;
  uint16_t count = uint16_t(ruleCount < 0 ? int(rules.size()) : ruleCount);
  std::string out;
  if (format == fmt::kOlderProxyFormat) {
    PutU8(&out, 0);
    PutU8(&out, uint8_t(count));
  } else {
    PutU8(&out, uint8_t(servers.size()));
    for (const Server& s : servers) PutServer(&out, s);
    if (format == fmt::kProxyFormat)
      PutU16(&out, count);
    else
      PutU8(&out, uint8_t(count));
  }
  for (const Rule& r : rules) PutRule(&out, r);
  return out;
}

inline std::string VeskBlob(const std::vector<Server>& servers, const std::vector<Rule>& rules) {
  return Blob(traffic_routing_format::kPageServerFormat, servers, rules);
}
inline std::string KestoBlob(const std::vector<Server>& servers, const std::vector<Rule>& rules) {
  return Blob(traffic_routing_format::kProxyFormat, servers, rules);
}

inline const uint8_t* Bytes(const std::string& blob) { return reinterpret_cast<const uint8_t*>(blob.data()); }

}  // namespace traffic_routing_testing
