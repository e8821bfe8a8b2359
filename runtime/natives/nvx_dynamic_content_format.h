// The bytes of the server-pushed configuration: the six header blocks every page request
// carries, the version header in block 0, the rejected Speed Dial ids in block 2, and the
// data of the pushed records the client reads itself. Numbers big-endian.
//
// Version header (block 0):
//   count        1 byte: the records in the block (the program's own count + 2)
//   checksums    the program's checksum bytes after their first (count) byte, if any
//   campaign     1 byte type 4, u32 General/"Campaign Version"
//   routing      1 byte type 17, u32 "Traffic Routing"/"Version"
// The two version records are always the last ten bytes.
//
// Rejected Speed Dial pushes (block 2):
//   count        1 byte
//   ids          count × u32
//
// Pushed records: the first key byte is the record's type. A campaign's data is a u16
// length and that many bytes of text; a routing record's data is the page server's
// routing rules, kept in "~/Documents/trmkii.dat".
#pragma once

#include <cstdint>

namespace nvx_dynamic_content_format {

inline constexpr int32_t kBlockCount = 6;
// The page-request parameter each block is sent as; block 1 is never filled.
inline constexpr int32_t kBlockParameters[kBlockCount] = {77, 73, 79, 107, 108, 112};
inline constexpr int32_t kVersionBlock = 0;
inline constexpr int32_t kRejectedSpeedDialBlock = 2;
inline constexpr int32_t kSpeedDialPushBlock = 3;
inline constexpr int32_t kClearedSpeedDialsBlock = 4;
inline constexpr int32_t kSpeedDialUsageBlock = 5;

// Record types.
inline constexpr uint8_t kTypeCampaign = 4;
inline constexpr uint8_t kTypeRouting = 17;
inline constexpr uint8_t kTypeExtraConfig = 31;

// A version record: its type byte and the u32.
inline constexpr uint32_t kVersionRecordSize = 5;
inline constexpr uint32_t kVersionRecordsSize = 2 * kVersionRecordSize;
// From the end of block 0: where each record's u32 begins.
inline constexpr uint32_t kCampaignVersionFromEnd = kVersionRecordsSize - 1;  // 9
inline constexpr uint32_t kRoutingVersionFromEnd = kVersionRecordSize - 1;    // 4
// The block's count byte also counts the two version records.
inline constexpr uint8_t kVersionRecordCount = 2;
// A fresh block 0: the count byte and the two records.
inline constexpr uint32_t kFreshVersionBlockSize = 1 + kVersionRecordsSize;

// Block 2: a count byte, then u32 ids; the count byte caps the ids it can count.
inline constexpr uint32_t kRejectedIdSize = 4;
inline constexpr uint32_t kMaxRejectedIds = 255;

// A campaign record's data: the text's length before the text.
inline constexpr uint32_t kCampaignLengthSize = 2;

// Speed Dial push types the program takes.
inline constexpr uint8_t kFirstSpeedDialType = 1;
inline constexpr uint8_t kLastSpeedDialType = 9;

// The settings the version records mirror are General/"Campaign Version" and "Traffic
// Routing"/"Version" (runtime/store/nvx_settings_format.h).

}  // namespace nvx_dynamic_content_format
