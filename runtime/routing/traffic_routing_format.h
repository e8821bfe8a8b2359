// The traffic-routing rules blob, as the page server and the proxy push it and as the
// client keeps it in its documents folder, and the settings that go with it. Shared by
// the parser, the blob writer of the tests and tools, and the fuzz target.
//
// All numbers are big-endian; a string is a u16 byte count followed by that many UTF-8
// bytes, without a terminator.
//
//   format 0 (page server, "trmkii.dat"):  u8 server count, servers, u8 rule count, rules
//   format 2 (proxy, "kestorules2.dat"):   u8 server count, servers, u16 rule count, rules
//   format 1 (proxy, older):               byte 0 unused, u8 rule count, rules; no servers
//
//   server: u8 slot, u8 flags, string host, u16 HTTP port, u16 socket port,
//           u16 key length (hexadecimal characters, even), key characters
//   rule:   string scheme pattern, string host pattern, u16 port (0: any),
//           string path pattern, u8 slot
//
// Servers stand in strictly descending order of slot, so the defaults entry 255 comes
// first; lookups search them by halving on that order.
#pragma once

#include <cstdint>

namespace traffic_routing_format {

enum Format : int {
  kPageServerFormat = 0,
  kOlderProxyFormat = 1,
  kProxyFormat = 2,
};

// Slots (16 bits in memory, 8 bits in blobs).
inline constexpr uint16_t kDefaultSlot = 0;       // no rule decided: the default server
inline constexpr uint16_t kLastServerSlot = 252;  // 1 to 252 select a server entry
inline constexpr uint16_t kTessupSlot = 253;      // a carrier data pass carries the URL
inline constexpr uint16_t kDirectSlot = 254;      // the request bypasses the compressing route
// In a rule: decide by the referrer. In the server table: the defaults entry that every
// other entry is merged over.
inline constexpr uint16_t kReferrerSlot = 255;
inline constexpr uint16_t kDefaultsEntrySlot = 255;
inline constexpr uint16_t kDefaultClusterSlot = 256;  // asked for by the page client only
inline constexpr uint16_t kThumbnailsSlot = 257;      // the built-in thumbnail rules

// Field widths.
inline constexpr uint32_t kCountSize = 1;
inline constexpr uint32_t kProxyRuleCountSize = 2;
inline constexpr uint32_t kStringLengthSize = 2;
inline constexpr uint32_t kServerHeadSize = 2;   // slot, flags
inline constexpr uint32_t kServerPortsSize = 4;  // HTTP port, socket port
inline constexpr uint32_t kPortSize = 2;
inline constexpr uint32_t kSlotSize = 1;
// Format 1: its rule count is byte 1, its rules start at byte 2.
inline constexpr uint32_t kOlderCountOffset = 1;
inline constexpr uint32_t kOlderRulesOffset = 2;
// The shortest blob a parser reads.
inline constexpr uint32_t kMinimumBlobSize = 2;

// The rules of format 0 that no blob carries: one before the blob's rules, four after.
inline constexpr uint32_t kBuiltInRulesBefore = 1;
inline constexpr uint32_t kBuiltInRulesAfter = 4;

// The files, in the documents folder, and their temporary names while they are written.
inline constexpr char kPageServerRulesFile[] = "~/Documents/trmkii.dat";
inline constexpr char kProxyRulesFile[] = "~/Documents/kestorules2.dat";
inline constexpr char kNewFileSuffix[] = ".new";

// The runtime settings of the rules are section "Traffic Routing" of
// runtime/store/nvx_settings_format.h.

}  // namespace traffic_routing_format
