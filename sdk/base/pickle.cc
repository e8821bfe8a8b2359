/*
 * Packs values into one flat byte buffer and reads them back. The first four header bytes hold the
 * payload size, and each value is zero-padded to a multiple of four. No types are recorded, so a
 * reader must ask for the same types in the order they were written. PickleIterator works through
 * pointers into the pickle, which must therefore stay alive and unwritten while it is read.
 */
#include "sdk/base/pickle.h"

#include <bit>
#include <cstring>
#include <limits>

namespace base {
namespace {

static_assert(std::endian::native == std::endian::little,
              "pickles are stored little-endian; add byte swapping for this host");

constexpr size_t kAlignment = 4;
// Rounds up to a multiple of four by clearing the low two bits: 5 becomes 8, while 0 and 8 stay as
// they are.
size_t AlignUp(size_t n) { return (n + kAlignment - 1) & ~(kAlignment - 1); }

uint32_t ReadLE32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

PickleIterator::PickleIterator(const Pickle& pickle) {
  // A pickle made from rejected bytes has no header; the pointers then stay unset and reads fail.
  if (pickle.size() >= Pickle::kHeaderSize) {
    read_ptr_ = pickle.payload();
    read_end_ptr_ = pickle.end_of_payload();
  }
}

// Every read goes through here. The size is compared with the bytes left, not added to the
// pointer, so a huge size cannot wrap, and a refused read does not move. With 6 bytes left, a
// 5-byte read advances by min(8, 6) = 6.
const char* PickleIterator::GetReadPointerAndAdvance(size_t size) {
  if (!read_ptr_) return nullptr;
  const size_t available = static_cast<size_t>(read_end_ptr_ - read_ptr_);
  if (size > available) return nullptr;
  const char* current = read_ptr_;
  // The last value's padding may be missing from bytes made elsewhere; stop at the end.
  read_ptr_ += std::min(AlignUp(size), available);
  return current;
}

template <typename T>
bool PickleIterator::ReadPod(T* result) {
  const char* p = GetReadPointerAndAdvance(sizeof(T));
  if (!p) return false;
  // Values are aligned to four bytes only, so an eight-byte one is copied rather than read through
  // a cast pointer.
  std::memcpy(result, p, sizeof(T));
  return true;
}

bool PickleIterator::ReadBool(bool* result) {
  int value;
  if (!ReadInt(&value)) return false;
  *result = value != 0;
  return true;
}

bool PickleIterator::ReadInt(int* result) { return ReadPod(result); }
bool PickleIterator::ReadUInt32(uint32_t* result) { return ReadPod(result); }
bool PickleIterator::ReadInt64(int64_t* result) { return ReadPod(result); }
bool PickleIterator::ReadUInt64(uint64_t* result) { return ReadPod(result); }

bool PickleIterator::ReadLength(int* result) {
  int value;
  const char* saved = read_ptr_;
  if (!ReadInt(&value)) return false;
  if (value < 0) {
    // Steps back over the length, so a failed read leaves the iterator where it was.
    read_ptr_ = saved;
    return false;
  }
  *result = value;
  return true;
}

// Gives out a pointer into the pickle's own bytes, not a copy.
bool PickleIterator::ReadBytes(const char** data, int length) {
  if (length < 0) return false;
  const char* p = GetReadPointerAndAdvance(static_cast<size_t>(length));
  if (!p) return false;
  *data = p;
  return true;
}

bool PickleIterator::ReadData(const char** data, int* length) {
  const char* saved = read_ptr_;
  int len;
  if (!ReadLength(&len)) return false;
  if (!ReadBytes(data, len)) {
    read_ptr_ = saved;
    return false;
  }
  *length = len;
  return true;
}

bool PickleIterator::ReadString(std::string* result) {
  const char* data;
  int len;
  if (!ReadData(&data, &len)) return false;
  result->assign(data, static_cast<size_t>(len));
  return true;
}

bool PickleIterator::ReadString16(string16* result) {
  const char* saved = read_ptr_;
  int len;
  if (!ReadLength(&len)) return false;
  // The length counts char16 units, so 3 units read 6 bytes and advance 8. Multiplying as size_t
  // keeps a large count from overflowing int.
  const char* data = GetReadPointerAndAdvance(static_cast<size_t>(len) * sizeof(char16));
  if (!data) {
    read_ptr_ = saved;
    return false;
  }
  // Sized only once the data is known to be there, so a false length cannot cause a large
  // allocation.
  result->resize(static_cast<size_t>(len));
  std::memcpy(result->data(), data, static_cast<size_t>(len) * sizeof(char16));
  return true;
}

bool PickleIterator::SkipBytes(int num_bytes) {
  const char* unused;
  return ReadBytes(&unused, num_bytes);
}

Pickle::Pickle() : bytes_(kHeaderSize, 0) {}

Pickle::Pickle(const char* data, size_t data_len) {
  if (data_len < kHeaderSize) return;
  const uint32_t payload = ReadLE32(data);
  // Subtracting is sound after the size check above, whereas adding the header to payload could
  // wrap. Bytes beyond the stated payload are not copied.
  if (payload > data_len - kHeaderSize) return;
  bytes_.assign(data, data + kHeaderSize + payload);
}

void Pickle::UpdateHeader() {
  const uint32_t payload = static_cast<uint32_t>(bytes_.size() - kHeaderSize);
  std::memcpy(bytes_.data(), &payload, 4);
}

bool Pickle::WriteBytes(const void* data, int length) {
  if (length < 0) return false;
  if (bytes_.empty()) bytes_.assign(kHeaderSize, 0);  // a pickle read from bad bytes
  const size_t n = static_cast<size_t>(length);
  // Keeps the total within what the 32-bit size in the header can state.
  if (bytes_.size() + AlignUp(n) > std::numeric_limits<uint32_t>::max()) return false;
  const size_t offset = bytes_.size();
  bytes_.resize(offset + AlignUp(n), 0);
  // With no bytes to copy, data may be null.
  if (n) std::memcpy(bytes_.data() + offset, data, n);
  UpdateHeader();
  return true;
}

bool Pickle::WriteInt(int value) { return WriteBytes(&value, sizeof(value)); }
bool Pickle::WriteUInt32(uint32_t value) { return WriteBytes(&value, sizeof(value)); }
bool Pickle::WriteInt64(int64_t value) { return WriteBytes(&value, sizeof(value)); }
bool Pickle::WriteUInt64(uint64_t value) { return WriteBytes(&value, sizeof(value)); }

bool Pickle::WriteData(const char* data, int length) {
  // A negative length is refused before anything is written. Three bytes of data take 4 for the
  // length and 4 with padding.
  return length >= 0 && WriteInt(length) && WriteBytes(data, length);
}

bool Pickle::WriteString(const std::string& value) {
  if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  return WriteData(value.data(), static_cast<int>(value.size()));
}

bool Pickle::WriteString16(const string16& value) {
  // Dividing the limit keeps the byte count computed below within int.
  if (value.size() > static_cast<size_t>(std::numeric_limits<int>::max()) / sizeof(char16))
    return false;
  const int len = static_cast<int>(value.size());
  return WriteInt(len) && WriteBytes(value.data(), len * static_cast<int>(sizeof(char16)));
}

}  // namespace base
