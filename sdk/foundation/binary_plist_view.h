// BinaryPlistView: a binary property list read where it lies, one value at a time, for
// readers that want a few values of a small list (a cached response's archive, read on
// every cache hit) without building the whole tree of values first.
//
// It opens only the lists it reads exactly as PropertyList::parse does: every object of
// the table well-formed; booleans, integers of up to 64 bits, reals, data, strings without
// a NUL character (ASCII, or UTF-16 without a lone surrogate), arrays, and dictionaries
// of at most kMaxKeys distinct ASCII keys; each array or dictionary held by one container
// at most, placed after it in the table (so no cycles and no shared subtrees), nesting
// less than kMaxDepth levels. Anything else (dates, UIDs, sets, damaged tables, deep or
// wide lists) opens nothing, and the caller parses the whole list instead: the view never
// reads a list differently from the parser, it only declines more of them.
//
// Immutable once open; any thread may read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/foundation/value.h"

namespace sdk {

class BinaryPlistView {
 public:
  // An object of the list: its number in the table.
  using Object = uint32_t;

  static constexpr int kMaxDepth = 256;
  static constexpr uint64_t kMaxKeys = 64;

  // The view of a copy of the bytes; null when they are no list the view reads (above).
  static std::shared_ptr<const BinaryPlistView> open(std::string_view bytes);
  // The same, taking the bytes themselves instead of a copy; when it opens nothing the
  // bytes are left in `bytes` as they were.
  static std::shared_ptr<const BinaryPlistView> openOwning(std::string&& bytes);

  Object top() const { return top_; }

  bool isDictionary(Object object) const { return kind(object) == kDictionaryKind; }
  bool isString(Object object) const { return kind(object) == kAsciiKind || kind(object) == kUtf16Kind; }
  bool isInteger(Object object) const { return kind(object) == kIntegerKind; }
  bool isArray(Object object) const { return kind(object) == kArrayKind; }

  // An array's number of elements; 0 for other objects.
  uint32_t count(Object array) const { return isArray(array) ? markers_[array].count : 0; }
  // An array's element at an index below count(array).
  Object element(Object array, uint32_t index) const { return ref(markers_[array].contents, index); }

  // The value under the ASCII key in a dictionary; nothing when absent or when the object
  // is no dictionary.
  std::optional<Object> find(Object dictionary, std::string_view key) const;
  // An integer object's value (unsigned in the file, read as a signed 64-bit number as
  // the parser does); 0 for other objects.
  int64_t integer(Object object) const;
  // A string object's text in UTF-8; "" for other objects.
  std::string string(Object object) const;
  // The object and everything in it as the parser would give it.
  Value value(Object object) const;

  // For make_shared; use open().
  explicit BinaryPlistView(std::string bytes) : bytes_(std::move(bytes)) {}

 private:
  static constexpr uint8_t kIntegerKind = 0x1;
  static constexpr uint8_t kAsciiKind = 0x5;
  static constexpr uint8_t kUtf16Kind = 0x6;
  static constexpr uint8_t kArrayKind = 0xA;
  static constexpr uint8_t kDictionaryKind = 0xD;

  // An object's marker, read once when the view opens: its kind (the marker's high four
  // bits) and low four bits, its count (of bytes, characters or elements) and where its
  // contents begin.
  struct Marker {
    uint32_t contents;
    uint32_t count;
    uint8_t kind;
    uint8_t low;
    // While the view opens: a container's level below the top (1 for the top), 0 until
    // a container holds it.
    uint16_t depth;
  };

  bool check();
  bool checkObject(Object object);
  // The marker of the object at the offset, its contents inside the objects; false when
  // it is not.
  bool readMarker(size_t at, Marker* marker) const;
  uint8_t kind(Object object) const { return object < markers_.size() ? markers_[object].kind : 0xFF; }
  Object ref(size_t at, uint64_t index) const;
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(bytes_.data()); }
  Value valueAt(Object object) const;
  static void appendUtf16(const uint8_t* units, uint64_t count, std::string* out);

  std::string bytes_;
  std::vector<Marker> markers_;  // one per object of the table
  uint8_t offsetWidth_ = 0;
  uint8_t refWidth_ = 0;
  uint64_t count_ = 0;
  Object top_ = 0;
  size_t table_ = 0;
};

}  // namespace sdk
