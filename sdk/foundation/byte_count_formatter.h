// Byte counts as a person reads them, the way the platform's byte-count formatter writes
// them in English: "Zero KB", "1 byte", "999 bytes", "250 KB", "1.5 MB", "2.25 GB". The
// unit grows by 1000 in the decimal style (file sizes, data transferred) and by 1024 in the
// binary style (memory). Kilobytes are written whole, megabytes with up to one decimal,
// larger units with up to two; trailing zeros after the point are dropped ("1 MB"). A
// count that rounds up to 1000 of a unit is written in the next unit ("1 MB", not
// "1000 KB"). Negative counts carry a minus sign.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace sdk {

enum class ByteCountFormatterCountStyle { File = 0, Memory = 1, Decimal = 2, Binary = 3 };

class ByteCountFormatter {
 public:
  static std::string stringFromByteCount(int64_t byteCount, ByteCountFormatterCountStyle countStyle);
};

}  // namespace sdk
