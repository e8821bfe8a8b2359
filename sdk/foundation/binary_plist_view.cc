#include "sdk/foundation/binary_plist_view.h"

#include <cstring>
#include <utility>
#include <vector>

namespace sdk {
namespace {

// The binary format: "bplist00", the objects, a table of their offsets, and a 32-byte
// trailer (offset width, reference width, object count, top object, table offset). A
// marker byte starts each object: its kind in the high four bits, and in the low four its
// size, or 15 with the count following as an integer object.
constexpr char kMagic[] = "bplist00";
constexpr size_t kHeader = 8;
constexpr size_t kTrailer = 32;

constexpr uint8_t kSimple = 0x0;  // 8 false, 9 true
constexpr uint8_t kInteger = 0x1;
constexpr uint8_t kReal = 0x2;
constexpr uint8_t kData = 0x4;
constexpr uint8_t kAscii = 0x5;
constexpr uint8_t kUtf16 = 0x6;
constexpr uint8_t kArray = 0xA;
constexpr uint8_t kDictionary = 0xD;

uint64_t ReadBigEndian(const uint8_t* p, size_t n) {
  // Most references and offsets of a small list: one or two bytes.
  if (n == 1) return p[0];
  if (n == 2) return uint64_t(p[0]) << 8 | p[1];
  uint64_t v = 0;
  for (size_t i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

// Whether every byte is in 1...0x7F: a NUL would end the parser's copy of the text, and
// bytes above 0x7F are the parser's to judge. Eight bytes at a time.
bool IsPlainAscii(const uint8_t* text, size_t length) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    if ((word & kHighs) != 0 || ((word - kOnes) & ~word & kHighs) != 0) return false;
  }
  for (; i < length; i++)
    if (text[i] == 0 || text[i] > 0x7F) return false;
  return true;
}

bool IsContainer(uint8_t kind) { return kind == kArray || kind == kDictionary; }

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

namespace {

bool MayBeList(std::string_view bytes) {
  return bytes.size() >= kHeader + kTrailer && bytes.size() <= UINT32_MAX &&
         std::memcmp(bytes.data(), kMagic, kHeader) == 0;
}

}  // namespace

std::shared_ptr<const BinaryPlistView> BinaryPlistView::open(std::string_view bytes) {
  // Text that is no list at all is never copied.
  return MayBeList(bytes) ? openOwning(std::string(bytes)) : nullptr;
}

std::shared_ptr<const BinaryPlistView> BinaryPlistView::openOwning(std::string&& bytes) {
  if (!MayBeList(bytes)) return nullptr;
  auto view = std::make_shared<BinaryPlistView>(std::move(bytes));
  if (view->check()) return view;
  bytes = std::move(view->bytes_);  // unread, for the caller's parser
  return nullptr;
}

bool BinaryPlistView::readMarker(size_t at, Marker* marker) const {
  if (at < kHeader || at >= table_) return false;
  const uint8_t* b = bytes();
  marker->kind = b[at] >> 4;
  marker->low = b[at] & 0x0F;
  uint64_t count = marker->low;
  size_t pos = at + 1;
  const bool counted = marker->kind == kData || marker->kind == kAscii || marker->kind == kUtf16 ||
                       marker->kind == kArray || marker->kind == kDictionary;
  if (counted && marker->low == 0x0F) {
    // The count as an integer object: 0x1N and 2^N big-endian bytes.
    if (pos >= table_ || (b[pos] >> 4) != kInteger || (b[pos] & 0x0F) > 3) return false;
    size_t width = size_t(1) << (b[pos] & 0x0F);
    if (pos + 1 + width > table_) return false;
    count = ReadBigEndian(b + pos + 1, width);
    pos += 1 + width;
  }
  const uint64_t room = table_ - pos;
  bool fits = false;
  switch (marker->kind) {
    case kSimple: fits = marker->low == 8 || marker->low == 9; break;
    case kInteger: fits = marker->low <= 3 && (uint64_t(1) << marker->low) <= room; break;
    case kReal: fits = (marker->low == 2 || marker->low == 3) && (uint64_t(1) << marker->low) <= room; break;
    case kData:
    case kAscii: fits = count <= room; break;
    case kUtf16: fits = count <= room / 2; break;
    case kArray: fits = count <= room / refWidth_; break;
    case kDictionary: fits = count <= kMaxKeys && count * 2 <= room / refWidth_; break;
    default: break;  // dates, UIDs, sets and the rest: the parser's to read
  }
  // Everything lies below the table, so that positions and counts fit 32 bits.
  marker->contents = uint32_t(pos);
  marker->count = uint32_t(count);
  marker->depth = 0;
  return fits;
}

BinaryPlistView::Object BinaryPlistView::ref(size_t at, uint64_t index) const {
  return Object(ReadBigEndian(bytes() + at + index * refWidth_, refWidth_));
}

bool BinaryPlistView::check() {
  const uint8_t* t = bytes() + bytes_.size() - kTrailer;
  offsetWidth_ = t[6];
  refWidth_ = t[7];
  count_ = ReadBigEndian(t + 8, 8);
  uint64_t top = ReadBigEndian(t + 16, 8);
  uint64_t table = ReadBigEndian(t + 24, 8);
  const size_t end = bytes_.size() - kTrailer;
  if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 4 || count_ < 1 || count_ > end ||
      top >= count_ || table < kHeader || table > end || count_ > (end - table) / offsetWidth_)
    return false;
  top_ = Object(top);
  table_ = size_t(table);
  markers_.resize(size_t(count_));
  for (uint64_t object = 0; object < count_; object++) {
    size_t at = size_t(ReadBigEndian(bytes() + table_ + object * offsetWidth_, offsetWidth_));
    if (!readMarker(at, &markers_[size_t(object)])) return false;
  }
  if (IsContainer(kind(top_))) markers_[top_].depth = 1;
  for (uint64_t object = 0; object < count_; object++)
    if (!checkObject(Object(object))) return false;
  return true;
}

bool BinaryPlistView::checkObject(Object object) {
  const Marker& m = markers_[object];
  const uint8_t* text = bytes() + m.contents;
  switch (m.kind) {
    case kAscii: return IsPlainAscii(text, m.count);
    case kUtf16:
      if (m.count == 0) return false;  // the parser refuses an empty UTF-16 text
      for (uint64_t i = 0; i < m.count; i++) {
        uint32_t unit = uint32_t(ReadBigEndian(text + 2 * i, 2));
        if (unit == 0 || IsLowSurrogate(unit)) return false;
        if (IsHighSurrogate(unit)) {
          if (i + 1 >= m.count || !IsLowSurrogate(uint32_t(ReadBigEndian(text + 2 * (i + 1), 2)))) return false;
          i++;
        }
      }
      return true;
    case kArray:
    case kDictionary: break;
    default: return true;
  }
  const uint64_t keys = m.kind == kDictionary ? m.count : 0;
  // Keys: distinct ASCII strings (their own checks come with their objects). Each key is
  // held to those before it, gathered here as they come (at most kMaxKeys).
  const Marker* names[kMaxKeys];
  for (uint64_t k = 0; k < keys; k++) {
    Object key = ref(m.contents, k);
    if (kind(key) != kAscii) return false;
    const Marker* name = &markers_[key];
    for (uint64_t j = 0; j < k; j++)
      if (names[j]->count == name->count &&
          std::memcmp(bytes() + names[j]->contents, bytes() + name->contents, name->count) == 0)
        return false;
    names[k] = name;
  }
  // Elements and values: a container inside is held here only, and comes later in the
  // table, so that reading never loops or copies a subtree twice.
  const int level = m.depth == 0 ? 1 : m.depth;
  const uint64_t elements = m.kind == kDictionary ? uint64_t(m.count) * 2 : m.count;
  for (uint64_t k = keys; k < elements; k++) {
    Object element = ref(m.contents, k);
    if (element >= count_) return false;
    if (!IsContainer(kind(element))) continue;
    Marker& held = markers_[element];
    if (element <= object || element == top_ || held.depth != 0 || level + 1 >= kMaxDepth) return false;
    held.depth = uint16_t(level + 1);
  }
  return true;
}

std::optional<BinaryPlistView::Object> BinaryPlistView::find(Object dictionary, std::string_view key) const {
  if (kind(dictionary) != kDictionary) return std::nullopt;
  const Marker& m = markers_[dictionary];
  for (uint64_t k = 0; k < m.count; k++) {
    const Marker& name = markers_[ref(m.contents, k)];
    if (name.count == key.size() && std::memcmp(bytes() + name.contents, key.data(), key.size()) == 0)
      return ref(m.contents, m.count + k);
  }
  return std::nullopt;
}

int64_t BinaryPlistView::integer(Object object) const {
  if (kind(object) != kInteger) return 0;
  const Marker& m = markers_[object];
  return static_cast<int64_t>(ReadBigEndian(bytes() + m.contents, size_t(1) << m.low));
}

void BinaryPlistView::appendUtf16(const uint8_t* units, uint64_t count, std::string* out) {
  out->reserve(out->size() + count * 3);
  for (uint64_t i = 0; i < count; i++) {
    uint32_t c = uint32_t(ReadBigEndian(units + 2 * i, 2));
    if (IsHighSurrogate(c)) {  // always paired in an opened view
      uint32_t low = uint32_t(ReadBigEndian(units + 2 * ++i, 2));
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    }
    if (c < 0x80) {
      out->push_back(char(c));
    } else if (c < 0x800) {
      out->push_back(char(0xC0 | (c >> 6)));
      out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(char(0xE0 | (c >> 12)));
      out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(char(0x80 | (c & 0x3F)));
    } else {
      out->push_back(char(0xF0 | (c >> 18)));
      out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(char(0x80 | (c & 0x3F)));
    }
  }
}

std::string BinaryPlistView::string(Object object) const {
  if (!isString(object)) return std::string();
  const Marker& m = markers_[object];
  const char* text = reinterpret_cast<const char*>(bytes() + m.contents);
  if (m.kind == kAscii) return std::string(text, size_t(m.count));
  std::string out;
  appendUtf16(bytes() + m.contents, m.count, &out);
  return out;
}

Value BinaryPlistView::value(Object object) const {
  if (object >= count_) return Value();
  return valueAt(object);
}

Value BinaryPlistView::valueAt(Object object) const {
  const Marker& m = markers_[object];
  const uint8_t* contents = bytes() + m.contents;
  switch (m.kind) {
    case kSimple: return Value(m.low == 9);
    case kInteger: return Value(static_cast<int64_t>(ReadBigEndian(contents, size_t(1) << m.low)));
    case kReal:
      if (m.low == 2) {
        uint32_t bits = uint32_t(ReadBigEndian(contents, 4));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return Value(double(f));
      } else {
        uint64_t bits = ReadBigEndian(contents, 8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return Value(d);
      }
    case kData: return Value::withData(contents, size_t(m.count));
    case kAscii:
    case kUtf16: return Value(string(object));
    case kArray: {
      Value::Array items;
      items.reserve(size_t(m.count));
      for (uint64_t k = 0; k < m.count; k++) items.push_back(valueAt(ref(m.contents, k)));
      return Value(std::move(items));
    }
    case kDictionary: {
      Value::Dictionary entries;
      for (uint64_t k = 0; k < m.count; k++)
        entries.emplace(string(ref(m.contents, k)), valueAt(ref(m.contents, m.count + k)));
      return Value(std::move(entries));
    }
    default: return Value();
  }
}

}  // namespace sdk
