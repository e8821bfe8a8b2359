// The resource file shipped in the application bundle beside the program, "resource.dat".
// All numbers big-endian:
//
//   u16 L        length of a header block
//   L bytes      header block (skipped)
//   u16 C        number of entries
//   C x 6 bytes  index: per entry a u16 (not used by the reader) and a u32 size
//   ...          entry data, entry 0 first, each directly after the previous one
//
// Entry n begins at 4 + L + 6C + the sizes of entries 0 to n - 1. The program names an
// entry by a number of which the low 15 bits count.
#pragma once

#include <cstdint>

namespace nvx_resource_format {

constexpr const char kFile[] = "~/Zarvo Vesk.app/resource.dat";
constexpr int32_t kIndexEntrySize = 6;  // u16 (unused) and u32 size
constexpr int32_t kEntryNumberMask = 0x7FFF;

// Where the data of the entries begins, after a header block of headerLength bytes and an
// index of count entries.
constexpr int64_t DataStart(int32_t headerLength, int32_t count) {
  return 2 + int64_t(headerLength) + 2 + int64_t(kIndexEntrySize) * count;
}

}  // namespace nvx_resource_format
