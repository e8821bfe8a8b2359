// Pickle: a byte buffer of typed values, the serialized form the stores keep in their
// files, so its layout is fixed:
//
//   offset 0  uint32 payload size: the number of bytes after this 4-byte header
//   offset 4  the values, in writing order, each starting on a multiple of 4 bytes
//             (counted from the start of the buffer) and padded with zero bytes:
//     bool, int, uint32   4 bytes, little-endian (a bool as 0 or 1)
//     int64, uint64       8 bytes, little-endian
//     string              int32 length in bytes, then the bytes
//     string16            int32 length in UTF-16 units, then 2 bytes per unit (LE)
//     data                int32 length in bytes, then the bytes
//
// PickleIterator reads the values back in the same order; every read answers false, and
// leaves its output alone, when the value is not there whole. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sdk/base/string16.h"

namespace base {

class Pickle;

class PickleIterator {
 public:
  PickleIterator() = default;
  explicit PickleIterator(const Pickle& pickle);

  bool ReadBool(bool* result);
  bool ReadInt(int* result);
  bool ReadUInt32(uint32_t* result);
  bool ReadInt64(int64_t* result);
  bool ReadUInt64(uint64_t* result);
  bool ReadString(std::string* result);
  bool ReadString16(string16* result);
  // Points *data into the pickle (valid while it lives unchanged).
  bool ReadData(const char** data, int* length);
  bool ReadBytes(const char** data, int length);
  bool ReadLength(int* result);  // an int that must not be negative
  bool SkipBytes(int num_bytes);

 private:
  template <typename T>
  bool ReadPod(T* result);
  // Advances past `size` bytes plus padding; null when they are not all there.
  const char* GetReadPointerAndAdvance(size_t size);

  const char* read_ptr_ = nullptr;
  const char* read_end_ptr_ = nullptr;
};

class Pickle {
 public:
  static const size_t kHeaderSize = 4;

  // An empty pickle: a header with payload size 0.
  Pickle();
  // A copy of serialized bytes. Bytes shorter than the header, or whose header claims
  // more payload than they hold, give a pickle with no data (size 0) whose reads fail.
  Pickle(const char* data, size_t data_len);
  Pickle(const Pickle& other) = default;
  Pickle& operator=(const Pickle& other) = default;

  // The whole serialized form, header included.
  const void* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }
  size_t payload_size() const { return bytes_.empty() ? 0 : bytes_.size() - kHeaderSize; }

  bool WriteBool(bool value) { return WriteInt(value ? 1 : 0); }
  bool WriteInt(int value);
  bool WriteUInt32(uint32_t value);
  bool WriteInt64(int64_t value);
  bool WriteUInt64(uint64_t value);
  bool WriteString(const std::string& value);
  bool WriteString16(const string16& value);
  bool WriteData(const char* data, int length);
  bool WriteBytes(const void* data, int length);

 private:
  friend class PickleIterator;
  const char* payload() const { return bytes_.data() + kHeaderSize; }
  const char* end_of_payload() const { return bytes_.data() + bytes_.size(); }
  void UpdateHeader();

  std::vector<char> bytes_;
};

}  // namespace base
