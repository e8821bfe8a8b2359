// The program's saved pages: where they live and the parts of a saved page file that the
// readers use. The file itself is the page's Vark document as the page engine saves it;
// the readers rely only on this much of its head, numbers big-endian:
//
//   prefix       any number of 2-byte units whose first byte is 0xFF
//   lead         1 byte, the first byte that is not 0xFF
//   (skipped)    8 bytes
//   format       1 byte, the document's format version
//   (skipped)    5 bytes, then 3 more when the format is 15 or lower, then 2
//   title        u16 length, UTF-8 bytes
//   favicon      u16 length, image bytes
//   URL          u16 length, bytes
//   URL tail     u16 length, bytes; when not empty and its first byte is 0, the rest of
//                the URL after that byte
//
// Page N is the file "file" + decimal N in the folder; number 0 names no page.
#pragma once

#include <cstdint>

namespace nvx_saved_page_format {

// The folder, as a runtime path with its separator.
inline constexpr char kFolder[] = "~/Documents/savedpages/";

inline constexpr uint8_t kPrefixMarker = 0xFF;
inline constexpr int32_t kSkipAfterLead = 8;
inline constexpr int32_t kSkipAfterFormat = 5;
// Formats up to this one carry 3 more bytes before the title.
inline constexpr int32_t kLastLongHeaderFormat = 15;
inline constexpr int32_t kSkipLongHeader = 3;
inline constexpr int32_t kSkipBeforeTitle = 2;

// What the program can open: formats up to 16 other than 1 to 5.
inline constexpr int32_t kNewestOpenableFormat = 16;
inline constexpr int32_t kFirstRefusedFormat = 1;
inline constexpr int32_t kLastRefusedFormat = 5;

// The URL tail joins the URL only when its first byte is this one.
inline constexpr uint8_t kUrlTailJoin = 0;

}  // namespace nvx_saved_page_format
