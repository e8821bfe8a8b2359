#include "browser/webview/binary_property_list_writer.h"

#include <algorithm>
#include <cstring>

#include "sdk/base/utf_string_conversions.h"

namespace zarvo {
namespace {

// Small objects gather here before they reach the sink; anything at least this large
// goes to the sink as it stands, never copied.
constexpr size_t kBufferBytes = 64 * 1024;

// The high half of each object's first byte.
constexpr uint8_t kIntegerKind = 0x1;
constexpr uint8_t kRealKind = 0x2;
constexpr uint8_t kDataKind = 0x4;
constexpr uint8_t kASCIIStringKind = 0x5;
constexpr uint8_t kUTF16StringKind = 0x6;
constexpr uint8_t kArrayKind = 0xA;
constexpr uint8_t kDictionaryKind = 0xD;
// A count of this or more follows the first byte as an integer object.
constexpr uint64_t kLongCount = 0xF;

// The width's power of two, as an integer's first byte holds it.
uint8_t Log2(unsigned width) { return width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3; }

}  // namespace

BinaryPropertyListWriter::BinaryPropertyListWriter(uint64_t objectCount, Sink sink)
    : sink_(std::move(sink)), objectCount_(objectCount), refWidth_(WidthFor(objectCount ? objectCount - 1 : 0)) {
  if (objectCount == 0 || !sink_) {
    failed_ = true;
    return;
  }
  offsets_.reserve(static_cast<size_t>(std::min<uint64_t>(objectCount, 1 << 20)));
  buffer_.reserve(kBufferBytes);
  put("bplist00", 8);
}

unsigned BinaryPropertyListWriter::WidthFor(uint64_t largest) {
  if (largest <= 0xFF) return 1;
  if (largest <= 0xFFFF) return 2;
  if (largest <= 0xFFFFFFFFu) return 4;
  return 8;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::begin() {
  if (failed_) return 0;
  if (finished_ || offsets_.size() == objectCount_) {
    failed_ = true;
    return 0;
  }
  offsets_.push_back(position_);
  return offsets_.size() - 1;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::integer(int64_t value) {
  Ref ref = begin();
  if (failed_) return ref;
  if (value >= 0) {
    unsignedInteger(static_cast<uint64_t>(value));
  } else {
    // Only the 8-byte form is read as signed.
    uint8_t first = static_cast<uint8_t>(kIntegerKind << 4 | Log2(8));
    put(reinterpret_cast<const char*>(&first), 1);
    bigEndian(static_cast<uint64_t>(value), 8);
  }
  return ref;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::real(double value) {
  Ref ref = begin();
  if (failed_) return ref;
  uint8_t first = static_cast<uint8_t>(kRealKind << 4 | Log2(8));
  put(reinterpret_cast<const char*>(&first), 1);
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  bigEndian(bits, 8);
  return ref;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::string(std::string_view text) {
  Ref ref = begin();
  if (failed_) return ref;
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    marker(kASCIIStringKind, text.size());
    put(text.data(), text.size());
    return ref;
  }
  const base::string16 wide = base::UTF8ToUTF16(text);
  std::string units;
  units.reserve(wide.size() * 2);
  for (base::char16 unit : wide) {
    units.push_back(static_cast<char>(unit >> 8));
    units.push_back(static_cast<char>(unit & 0xFF));
  }
  marker(kUTF16StringKind, units.size() / 2);
  put(units.data(), units.size());
  return ref;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::data(std::string_view bytes) {
  Ref ref = begin();
  if (failed_) return ref;
  marker(kDataKind, bytes.size());
  put(bytes.data(), bytes.size());
  return ref;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::array(const std::vector<Ref>& items) {
  Ref ref = begin();
  if (failed_) return ref;
  marker(kArrayKind, items.size());
  for (Ref item : items) {
    if (item >= objectCount_) failed_ = true;
    bigEndian(item, refWidth_);
  }
  return ref;
}

BinaryPropertyListWriter::Ref BinaryPropertyListWriter::dictionary(const std::vector<std::pair<Ref, Ref>>& entries) {
  Ref ref = begin();
  if (failed_) return ref;
  marker(kDictionaryKind, entries.size());
  for (const auto& entry : entries) {
    if (entry.first >= objectCount_ || entry.second >= objectCount_) failed_ = true;
    bigEndian(entry.first, refWidth_);
  }
  for (const auto& entry : entries) bigEndian(entry.second, refWidth_);
  return ref;
}

bool BinaryPropertyListWriter::finish(Ref top) {
  if (failed_ || finished_) return false;
  if (offsets_.size() != objectCount_ || top >= objectCount_) {
    failed_ = true;
    return false;
  }
  finished_ = true;
  uint64_t tableOffset = position_;
  // Offsets only grow: the last object's is the largest.
  unsigned offsetWidth = WidthFor(offsets_.back());
  for (uint64_t offset : offsets_) bigEndian(offset, offsetWidth);
  // The trailer: five unused bytes, the sort version, the two widths, then the object
  // count, the root's reference and where the offset table starts.
  const char head[8] = {0, 0, 0, 0, 0, 0, static_cast<char>(offsetWidth), static_cast<char>(refWidth_)};
  put(head, sizeof head);
  bigEndian(objectCount_, 8);
  bigEndian(top, 8);
  bigEndian(tableOffset, 8);
  flush();
  std::vector<uint64_t>().swap(offsets_);
  return !failed_;
}

void BinaryPropertyListWriter::marker(uint8_t kind, uint64_t count) {
  uint8_t first = static_cast<uint8_t>(kind << 4 | (count < kLongCount ? count : kLongCount));
  put(reinterpret_cast<const char*>(&first), 1);
  if (count >= kLongCount) unsignedInteger(count);
}

void BinaryPropertyListWriter::unsignedInteger(uint64_t value) {
  // Counts and non-negative integers only: they stay within the signed range that the
  // eight-byte form is read in.
  unsigned width = WidthFor(value);
  uint8_t first = static_cast<uint8_t>(kIntegerKind << 4 | Log2(width));
  put(reinterpret_cast<const char*>(&first), 1);
  bigEndian(value, width);
}

void BinaryPropertyListWriter::bigEndian(uint64_t value, unsigned width) {
  char bytes[8];
  for (unsigned i = 0; i < width; i++) bytes[i] = static_cast<char>(value >> (8 * (width - 1 - i)));
  put(bytes, width);
}

void BinaryPropertyListWriter::put(const char* bytes, size_t length) {
  if (failed_) return;
  position_ += length;
  if (buffer_.size() + length <= kBufferBytes) {
    buffer_.append(bytes, length);
    return;
  }
  flush();
  if (failed_) return;
  if (length >= kBufferBytes) {
    if (!sink_(bytes, length)) failed_ = true;
    return;
  }
  buffer_.append(bytes, length);
}

void BinaryPropertyListWriter::flush() {
  if (failed_ || buffer_.empty()) return;
  if (!sink_(buffer_.data(), buffer_.size())) failed_ = true;
  buffer_.clear();
}

}  // namespace zarvo
