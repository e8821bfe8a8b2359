// The proxy's reading of the client's vendor messages (layouts in
// kesto/protocol/kesto_vendor_format.h), field by field, for the test proxy and the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kesto/protocol/kesto_vendor_format.h"

// The fields of a client's handshake, as the proxy reads them.
struct TestProxyHandshake {
  std::string clientId;
  std::string userId;
  std::string clientStrings[kKestoClientStringCount];
  std::string mcc;
  std::string mnc;
  std::string dataKey;
  // Whether the pair count was there; the pairs that followed it.
  bool hasPairs = false;
  std::vector<std::pair<std::string, std::string>> pairs;
};

// One client message as its fields. Which members are filled depends on the subtype:
//   0, 1, 3, 10   lists (one or two u32 lists)
//   2, 5          strings
//   4             handshake
//   9, 23         numbers: the u8
//   11            strings: the first str16, then the n str16
//   13            numbers: u8, u32[, u32]; strings: the str16
//   14            numbers: u16, u16, u32
//   17            versions
//   12 and any bare subtype: nothing
struct TestProxyMessage {
  uint8_t subtype = 0;
  std::vector<std::vector<uint32_t>> lists;
  std::vector<std::string> strings;
  std::vector<uint32_t> numbers;
  std::vector<KestoDataFileVersion> versions;
  TestProxyHandshake handshake;
};

// Reads the payload of a client vendor frame (subtype byte first). False when a field is
// missing or bytes are left over; a subtype the client has no layout for must be bare.
// Never reads past the payload, and never believes a count the payload cannot hold.
bool TestProxyDecodeClientMessage(std::string_view payload, TestProxyMessage* message);

// The payload of a data file the proxy sends (subtype first): u8 id, u32 version, u32
// count, the bytes.
std::string TestProxyDataFile(int32_t fileId, int32_t version, const std::string& bytes);

// The payload of the proxy's byte counts for the client (subtype first): u32 compressed,
// u32 uncompressed.
std::string TestProxyCounters(int32_t compressed, int32_t uncompressed);
