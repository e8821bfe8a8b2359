// Test helper: binary property lists written byte by byte, for tests of what the readers
// refuse. Header-only.
#pragma once

#include <cstdint>
#include <string>

namespace sdk_test {

// A binary property list of `depth` arrays (at least 1), each holding the next `copies`
// times (the same object each time), the last one empty: "bplist00", the objects, their
// offsets (4 bytes each) and the 32-byte trailer (offset width 4, reference width 4,
// object count, top object 0, table offset).
inline std::string NestedBinaryPropertyList(uint32_t depth, uint32_t copies = 1) {
  auto put = [](std::string* out, uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out->push_back(char((value >> shift) & 0xFF));
  };
  std::string bytes = "bplist00";
  std::string offsets;
  for (uint32_t i = 0; i < depth; ++i) {
    put(&offsets, bytes.size(), 4);
    if (i + 1 < depth) {
      bytes.push_back(char(0xA0 | copies));  // an array of `copies` elements (at most 14)
      for (uint32_t k = 0; k < copies; ++k) put(&bytes, i + 1, 4);
    } else {
      bytes.push_back(char(0xA0));  // an empty array
    }
  }
  uint64_t table = bytes.size();
  bytes += offsets;
  bytes.append(6, '\0');
  bytes.push_back(4);
  bytes.push_back(4);
  put(&bytes, depth, 8);
  put(&bytes, 0, 8);
  put(&bytes, table, 8);
  return bytes;
}

}  // namespace sdk_test
