// Vendor messages: everything the proxy and the client exchange outside HTTP streams. Each
// travels in one SPDY control frame (spdy_format.h) of version 2, type 0xFFFE and flags 0,
// whose payload is a u8 subtype followed by the subtype's fields. Shared by the engine's
// writers and decoder, the test proxy, the tests and the fuzz targets.
//
// Integers are big-endian. str16: u16 byte count, then the bytes (UTF-8 text, or binary
// where noted; a missing string is the empty str16). u32 list: u32 count n, n u32 values.
//
// Client to proxy:
//   0  cache sync, full     u32 list: checksums of every URL the cache holds
//   1  cache sync, delta    u32 list added; u32 list removed
//   2  (no sender)          str16; str16
//   3  expired pushes       u32 list of stream ids
//   4  handshake            str16 client id (from subtype 8 earlier in this process run,
//                           else empty); str16 user id (32 binary bytes); five str16
//                           client strings; str16 MCC; str16 MNC; str16 data key (Base64,
//                           empty without SSL); then, only when the caller gives a pair
//                           list: u16 n, n times (str16 name, str16 value)
//   5  challenge answer     str16 of the 32-byte SHA-256 of (challenge bytes, proof)
//   9  image quality        u8 level
//   10 rejected pushes      u32 list of stream ids
//   11 (no sender)          str16; u8 n; n str16
//   12 clear cookies        nothing
//   13 (no sender)          u8; str16; u32; a second u32 only when it is not 0
//   14 features             u16; u16; u32 feature bits
//   17 data-file versions   u16 n; n times (u8 data-file id, u32 version)
//   23 cookie mode          u8 mode (1: the user refuses cookies)
//   any subtype alone       nothing
// Proxy to client:
//   6  challenge            str16 challenge bytes
//   7  counters             u32 compressed bytes; u32 uncompressed bytes
//   8  client id            str16 id
//   18 data file            u8 data-file id; u32 version; u32 n; n bytes
//   other subtypes, and an empty payload, are ignored.
// Fields that the payload is too short to hold read as -1 (u32 and u8 ids) or as the empty
// string (a str16 whose count exceeds what is left); nothing reads past the payload.
#pragma once

#include <cstdint>

enum class KestoVendorFrame : uint8_t {
  kCacheSyncFull = 0,
  kCacheSyncDelta = 1,
  kSubtype2 = 2,
  kExpiredPushes = 3,
  kHandshake = 4,
  kChallengeAnswer = 5,
  kChallenge = 6,
  kCounters = 7,
  kClientId = 8,
  kImageQuality = 9,
  kRejectedPushes = 10,
  kSubtype11 = 11,
  kClearCookies = 12,
  kSubtype13 = 13,
  kFeatures = 14,
  kDataFileVersions = 17,
  kDataFile = 18,
  kCookieMode = 23,
};

// The data files named by their id in subtypes 17 and 18.
enum KestoDataFile : int32_t {
  // The proxy's traffic-routing rules (a rules blob of format 2).
  kKestoDataFileRules = 0,
  // A URL that the client requests once directly: u16 byte count, the URL as UTF-8.
  kKestoDataFileProbeURL = 1,
};

// The five client strings of the handshake.
constexpr int kKestoClientStringCount = 5;
// The user id of the handshake.
constexpr uint32_t kKestoUserIdLength = 32;
// The secret appended to the challenge bytes before hashing; the proxy knows it too.
constexpr uint32_t kKestoProofLength = 64;
// The SHA-256 digest of the challenge answer.
constexpr uint32_t kKestoChallengeAnswerLength = 32;
// The two u16 fields of every features message the client sends.
constexpr uint16_t kKestoFeaturesFirst = 2;
constexpr uint16_t kKestoFeaturesSecond = 0;

// One item of a data-file versions message (subtype 17).
struct KestoDataFileVersion {
  int32_t fileId;  // goes out as one byte
  int32_t version;
};
