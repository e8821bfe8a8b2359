// The font catalogue's cache file: what fontconfig found installed (each face's PostScript
// name, file, face index, the ranges of the Basic Multilingual Plane it covers, its family
// and style), with
// the files and folders whose change times it was found under. Shared by the reader, the
// writer and the tests. All integers little-endian.
//
//   magic "ZFCT", u32 version
//   u32 stamp count, then per stamp: string path, i64 change time in nanoseconds (-1: the
//       path did not exist)
//   string environment (the fontconfig variables the catalogue was read under)
//   u32 face count, then per face: string PostScript name, string file, i32 face index,
//       u32 range count, then per range: u16 first, u16 last; then string family, i32
//       weight, i32 slant, i32 width, i32 spacing (fontconfig's values)
//   string: u32 length, then the bytes
#pragma once

#include <cstdint>

namespace sdk::text_internal::font_catalog_format {

inline constexpr char kMagic[4] = {'Z', 'F', 'C', 'T'};
inline constexpr uint32_t kVersion = 2;
// Limits a reader holds a file to before it allocates anything.
inline constexpr uint32_t kMaxStamps = 4096;
inline constexpr uint32_t kMaxFaces = 100000;
inline constexpr uint32_t kMaxStringLength = 4096;
inline constexpr uint32_t kMaxRanges = 0x8000;  // disjoint ranges of 16-bit values
inline constexpr uint64_t kMaxFileBytes = 64ull << 20;

}  // namespace sdk::text_internal::font_catalog_format
