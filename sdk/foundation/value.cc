#include "sdk/foundation/value.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include <plist/plist.h>

#include "sdk/foundation/file_util.h"
#include "sdk/foundation/utf8.h"

namespace sdk {
namespace {

const std::string& EmptyString() {
  static const std::string* s = new std::string;
  return *s;
}
const Value::Data& EmptyData() {
  static const Value::Data* d = new Value::Data;
  return *d;
}
const Value::Array& EmptyArray() {
  static const Value::Array* a = new Value::Array;
  return *a;
}
const Value::Dictionary& EmptyDictionary() {
  static const Value::Dictionary* d = new Value::Dictionary;
  return *d;
}
const Value& NullValue() {
  static const Value* v = new Value;
  return *v;
}

// The leading decimal number of a text, after blanks, as the platform's strings read
// numbers: "  -12.5px" is -12.5; none gives 0.
double LeadingNumber(const std::string& s) {
  const char* p = s.c_str();
  while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
  // strtod would also take hexadecimal, "inf" and "nan"; only decimal counts here.
  const char* q = p;
  if (*q == '+' || *q == '-') q++;
  if (!std::isdigit(static_cast<unsigned char>(*q)) && !(*q == '.' && std::isdigit(static_cast<unsigned char>(q[1]))))
    return 0;
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return 0;
  return std::strtod(p, nullptr);
}

int64_t LeadingInteger(const std::string& s) {
  const char* p = s.c_str();
  while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Saturates on overflow, as the platform does.
  uint64_t limit =
      negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*p)); p++) {
    uint64_t digit = uint64_t(*p - '0');
    if (value > (limit - digit) / 10) {
      value = limit;
      while (std::isdigit(static_cast<unsigned char>(*p))) p++;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? int64_t(0 - value) : int64_t(value);
}

int64_t DoubleToInteger(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

}  // namespace

Value::Value(std::string s) : type_(Type::kString), ptr_(std::make_shared<std::string>(std::move(s))) {}
Value::Value(Array a) : type_(Type::kArray), ptr_(std::make_shared<Array>(std::move(a))) {}
Value::Value(Dictionary d) : type_(Type::kDictionary), ptr_(std::make_shared<Dictionary>(std::move(d))) {}

Value Value::withData(Data bytes) {
  Value v;
  v.type_ = Type::kData;
  v.ptr_ = std::make_shared<Data>(std::move(bytes));
  return v;
}

Value Value::withData(const void* bytes, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  return withData(Data(p, p + (p ? length : 0)));
}

Value Value::withDate(double secondsSince1970) {
  Value v;
  v.type_ = Type::kDate;
  v.d_ = secondsSince1970;
  return v;
}

bool Value::boolValue() const {
  switch (type_) {
    case Type::kBool: return b_;
    case Type::kInteger: return i_ != 0;
    case Type::kReal: return d_ != 0;
    case Type::kString: {
      // "Y", "y", "T", "t" or a digit 1-9 after blanks, a sign and leading zeros.
      const char* p = heldString().c_str();
      while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
      if (*p == '+' || *p == '-') p++;
      while (*p == '0') p++;
      return std::strchr("YyTt123456789", *p) != nullptr && *p != '\0';
    }
    default: return false;
  }
}

int64_t Value::integerValue() const {
  switch (type_) {
    case Type::kBool: return b_ ? 1 : 0;
    case Type::kInteger: return i_;
    case Type::kReal: return DoubleToInteger(d_);
    case Type::kString: return LeadingInteger(heldString());
    default: return 0;
  }
}

double Value::doubleValue() const {
  switch (type_) {
    case Type::kBool: return b_ ? 1 : 0;
    case Type::kInteger: return double(i_);
    case Type::kReal:
    case Type::kDate: return d_;
    case Type::kString: return LeadingNumber(heldString());
    default: return 0;
  }
}

const std::string& Value::string() const { return type_ == Type::kString ? heldString() : EmptyString(); }
const Value::Data& Value::data() const { return type_ == Type::kData ? heldData() : EmptyData(); }
const Value::Array& Value::array() const { return type_ == Type::kArray ? heldArray() : EmptyArray(); }
const Value::Dictionary& Value::dictionary() const {
  return type_ == Type::kDictionary ? heldDictionary() : EmptyDictionary();
}

size_t Value::size() const {
  if (type_ == Type::kArray) return heldArray().size();
  if (type_ == Type::kDictionary) return heldDictionary().size();
  return 0;
}

const Value& Value::operator[](std::string_view key) const {
  if (type_ != Type::kDictionary) return NullValue();
  auto it = heldDictionary().find(key);
  return it == heldDictionary().end() ? NullValue() : it->second;
}

const Value& Value::operator[](size_t index) const {
  if (type_ != Type::kArray || index >= heldArray().size()) return NullValue();
  return heldArray()[index];
}

Value::Array& Value::mutableArray() {
  if (type_ != Type::kArray) *this = Value(Array());
  if (ptr_.use_count() > 1) ptr_ = std::make_shared<Array>(heldArray());
  return heldArray();
}

Value::Dictionary& Value::mutableDictionary() {
  if (type_ != Type::kDictionary) *this = Value(Dictionary());
  if (ptr_.use_count() > 1) ptr_ = std::make_shared<Dictionary>(heldDictionary());
  return heldDictionary();
}

bool Value::remove(std::string_view key) {
  if (type_ != Type::kDictionary || heldDictionary().find(key) == heldDictionary().end()) return false;
  Dictionary& d = mutableDictionary();
  d.erase(d.find(key));
  return true;
}

bool Value::isPropertyList() const {
  switch (type_) {
    case Type::kNull:
    case Type::kObject: return false;
    case Type::kString: return IsUtf8(heldString());
    case Type::kArray:
      for (const Value& v : heldArray())
        if (!v.isPropertyList()) return false;
      return true;
    case Type::kDictionary:
      for (const auto& [k, v] : heldDictionary())
        if (!IsUtf8(k) || !v.isPropertyList()) return false;
      return true;
    default: return true;
  }
}

bool Value::operator==(const Value& other) const {
  if (type_ != other.type_) return false;
  switch (type_) {
    case Type::kNull: return true;
    case Type::kBool: return b_ == other.b_;
    case Type::kInteger: return i_ == other.i_;
    case Type::kReal:
    case Type::kDate: return d_ == other.d_;
    case Type::kString: return heldString() == other.heldString();
    case Type::kData: return heldData() == other.heldData();
    case Type::kArray: return heldArray() == other.heldArray();
    case Type::kDictionary: return heldDictionary() == other.heldDictionary();
    case Type::kObject: return ptr_ == other.ptr_;
  }
  return false;
}

// --- Property lists ---

namespace {

constexpr int kMaxDepth = 512;
// Property-list dates count from 2001-01-01 UTC.
constexpr double kPlistEpoch = 978307200.0;

struct PlistHolder {
  plist_t node = nullptr;
  ~PlistHolder() {
    if (node) plist_free(node);
  }
};

plist_t ToPlist(const Value& v, int depth) {
  if (depth > kMaxDepth) return nullptr;
  switch (v.type()) {
    case Value::Type::kBool: return plist_new_bool(v.boolValue() ? 1 : 0);
    case Value::Type::kInteger: return plist_new_uint(static_cast<uint64_t>(v.integerValue()));
    case Value::Type::kReal: return plist_new_real(v.doubleValue());
    case Value::Type::kString:
      // Property-list strings are Unicode: libplist would write malformed bytes into a
      // binary file that it then cannot read back, so they are refused both ways.
      if (!IsUtf8(v.string())) return nullptr;
      return plist_new_string(v.string().c_str());
    case Value::Type::kData: return plist_new_data(reinterpret_cast<const char*>(v.data().data()), v.data().size());
    case Value::Type::kDate: {
      // Stored as whole seconds and microseconds; the seconds must fit 32 bits.
      double t = v.date() - kPlistEpoch;
      double sec = std::floor(t);
      if (!(sec >= -2147483648.0 && sec <= 2147483647.0)) return nullptr;
      int32_t usec = static_cast<int32_t>(std::lround((t - sec) * 1e6));
      if (usec >= 1000000) {
        if (sec == 2147483647.0) return nullptr;
        sec += 1;
        usec -= 1000000;
      }
      return plist_new_date(static_cast<int32_t>(sec), usec);
    }
    case Value::Type::kArray: {
      plist_t a = plist_new_array();
      for (const Value& item : v.array()) {
        plist_t child = ToPlist(item, depth + 1);
        if (!child) {
          plist_free(a);
          return nullptr;
        }
        plist_array_append_item(a, child);
      }
      return a;
    }
    case Value::Type::kDictionary: {
      plist_t d = plist_new_dict();
      for (const auto& [key, item] : v.dictionary()) {
        plist_t child = IsUtf8(key) ? ToPlist(item, depth + 1) : nullptr;
        if (!child) {
          plist_free(d);
          return nullptr;
        }
        plist_dict_set_item(d, key.c_str(), child);
      }
      return d;
    }
    case Value::Type::kNull:
    case Value::Type::kObject: return nullptr;
  }
  return nullptr;
}

// How dictionary keys are read. libplist's own key reader asserts (ending the process)
// on a key holding a NUL byte, which a damaged binary file can contain. Its XML writer
// writes such a key whole, escaping only '&', '<' and '>', so any key can be read back
// from there, at the price of a small XML document per key: a binary list whose keys were
// all checked in the bytes beforehand takes the direct reader instead.
enum class Keys { kChecked, kUnchecked };

bool KeyText(plist_t keyNode, Keys keys, std::string* out) {
  if (!keyNode || plist_get_node_type(keyNode) != PLIST_KEY) return false;
  if (keys == Keys::kChecked) {
    char* text = nullptr;
    plist_get_key_val(keyNode, &text);
    if (!text) return false;
    out->assign(text);
    std::free(text);
    return true;
  }
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(keyNode, &xml, &length);
  if (!xml) return false;
  std::string_view text(xml, length);
  size_t open = text.find("<key>");
  size_t close = text.rfind("</key>");
  bool ok = open != std::string_view::npos && close != std::string_view::npos && close >= open + 5;
  if (ok) {
    std::string_view escaped = text.substr(open + 5, close - open - 5);
    out->clear();
    for (size_t i = 0; i < escaped.size(); i++) {
      if (escaped[i] != '&') {
        out->push_back(escaped[i]);
      } else if (escaped.compare(i, 5, "&amp;") == 0) {
        out->push_back('&');
        i += 4;
      } else if (escaped.compare(i, 4, "&lt;") == 0) {
        out->push_back('<');
        i += 3;
      } else if (escaped.compare(i, 4, "&gt;") == 0) {
        out->push_back('>');
        i += 3;
      } else {
        ok = false;
        break;
      }
    }
  }
  plist_to_xml_free(xml);
  return ok;
}

bool FromPlist(plist_t node, Keys keys, int depth, Value* out) {
  if (!node || depth > kMaxDepth) return false;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      *out = Value(b != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      *out = Value(static_cast<int64_t>(u));
      return true;
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      *out = Value(d);
      return true;
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      std::string text(s ? s : "", s ? length : 0);
      if (!IsUtf8(text)) return false;
      *out = Value(std::move(text));
      return true;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      *out = Value::withData(p, p ? length : 0);
      return true;
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      *out = Value::withDate(kPlistEpoch + double(sec) + double(usec) / 1e6);
      return true;
    }
    case PLIST_UID: {
      uint64_t uid = 0;
      plist_get_uid_val(node, &uid);
      Value d = Value::emptyDictionary();
      d.set("CF$UID", Value(static_cast<int64_t>(uid)));
      *out = std::move(d);
      return true;
    }
    case PLIST_ARRAY: {
      Value::Array items;
      uint32_t n = plist_array_get_size(node);
      items.reserve(n);
      for (uint32_t i = 0; i < n; i++) {
        Value item;
        if (!FromPlist(plist_array_get_item(node, i), keys, depth + 1, &item)) return false;
        items.push_back(std::move(item));
      }
      *out = Value(std::move(items));
      return true;
    }
    case PLIST_DICT: {
      Value::Dictionary entries;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      bool ok = true;
      for (;;) {
        plist_t item = nullptr;
        plist_dict_next_item(node, it, nullptr, &item);
        if (!item) break;
        std::string key;
        Value value;
        ok = KeyText(plist_dict_item_get_key(item), keys, &key) && IsUtf8(key) &&
             FromPlist(item, keys, depth + 1, &value);
        if (!ok) break;
        entries.insert_or_assign(std::move(key), std::move(value));
      }
      std::free(it);
      if (!ok) return false;
      *out = Value(std::move(entries));
      return true;
    }
    default: return false;
  }
}

// ---- Nesting checks that run before libplist's readers ----
//
// libplist's binary reader descends one native stack frame per level of nesting, before
// FromPlist could apply the limit: a file nested a hundred thousand levels deep would end
// the process. Its object table is therefore walked here first, without recursion.

uint64_t ReadBigEndian(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; i++) v = (v << 8) | p[i];
  return v;
}

// The binary format: "bplist00", the objects, a table of their offsets, and a 32-byte
// trailer (offset width, reference width, object count, top object, table offset). An
// array, set or dictionary object holds references (object numbers) to its elements
// (a dictionary: its keys, then its values).
constexpr size_t kBinaryHeader = 8;
constexpr size_t kBinaryTrailer = 32;
constexpr uint8_t kBinaryAsciiString = 0x5;
constexpr uint8_t kBinaryUtf16String = 0x6;
constexpr uint8_t kBinaryArray = 0xA;
constexpr uint8_t kBinaryOrderedSet = 0xB;
constexpr uint8_t kBinarySet = 0xC;
constexpr uint8_t kBinaryDictionary = 0xD;

class BinaryObjects {
 public:
  BinaryObjects(const uint8_t* bytes, size_t length) : b_(bytes), length_(length) {}

  // Reads the trailer; false when it cannot describe a well-formed table.
  bool Init() {
    if (length_ < kBinaryHeader + kBinaryTrailer) return false;
    const uint8_t* t = b_ + length_ - kBinaryTrailer;
    offsetWidth_ = t[6];
    refWidth_ = t[7];
    count_ = ReadBigEndian(t + 8, 8);
    top_ = ReadBigEndian(t + 16, 8);
    table_ = ReadBigEndian(t + 24, 8);
    size_t end = length_ - kBinaryTrailer;
    return offsetWidth_ >= 1 && offsetWidth_ <= 8 && refWidth_ >= 1 && refWidth_ <= 8 && count_ >= 1 && count_ <= end &&
           top_ < count_ && table_ >= kBinaryHeader && table_ <= end && count_ <= (end - table_) / offsetWidth_;
  }
  uint64_t count() const { return count_; }
  uint64_t top() const { return top_; }

  // The element references of object i: their first byte and their count (0 for objects
  // that are not containers), and whether it is a dictionary (its first n / 2 references
  // are its keys). False when the object lies outside the data.
  bool Elements(uint64_t i, size_t* first, uint64_t* n, bool* dictionary) const {
    uint64_t at = 0;
    if (!Offset(i, &at)) return false;
    uint8_t kind = b_[at] >> 4;
    *n = 0;
    *dictionary = kind == kBinaryDictionary;
    if (kind != kBinaryArray && kind != kBinaryOrderedSet && kind != kBinarySet && kind != kBinaryDictionary)
      return true;
    uint64_t count = 0, pos = 0;
    if (!Count(at, &count, &pos)) return false;
    if (kind == kBinaryDictionary) {
      if (count > UINT64_MAX / 2) return false;
      count *= 2;
    }
    if (count > (table_ - pos) / refWidth_) return false;
    *first = size_t(pos);
    *n = count;
    return true;
  }
  uint64_t Ref(size_t first, uint64_t k) const { return ReadBigEndian(b_ + first + k * refWidth_, refWidth_); }

  // Whether object i is a string, within the data, holding no NUL character: a key
  // libplist's key reader takes as it stands.
  bool IsStringWithoutNul(uint64_t i) const {
    uint64_t at = 0, count = 0, pos = 0;
    if (i >= count_ || !Offset(i, &at)) return false;
    uint8_t kind = b_[at] >> 4;
    if ((kind != kBinaryAsciiString && kind != kBinaryUtf16String) || !Count(at, &count, &pos)) return false;
    const uint8_t* text = b_ + pos;
    if (kind == kBinaryAsciiString) return count <= table_ - pos && std::memchr(text, 0, size_t(count)) == nullptr;
    if (count > (table_ - pos) / 2) return false;
    for (uint64_t k = 0; k < count; k++)
      if (text[2 * k] == 0 && text[2 * k + 1] == 0) return false;
    return true;
  }

 private:
  // Where object i begins; false when that is outside the objects.
  bool Offset(uint64_t i, uint64_t* at) const {
    *at = ReadBigEndian(b_ + table_ + i * offsetWidth_, offsetWidth_);
    return *at >= kBinaryHeader && *at < table_;
  }
  // The count in the marker of the object at `at` (elements, characters or bytes) and
  // where its contents begin.
  bool Count(uint64_t at, uint64_t* count, uint64_t* contents) const {
    *count = b_[at] & 0x0F;
    uint64_t pos = at + 1;
    if (*count == 0x0F) {
      // The count follows as an integer object: 0x1N and 2^N big-endian bytes.
      if (pos >= table_ || (b_[pos] >> 4) != 1 || (b_[pos] & 0x0F) > 3) return false;
      size_t width = size_t(1) << (b_[pos] & 0x0F);
      if (pos + 1 + width > table_) return false;
      *count = ReadBigEndian(b_ + pos + 1, width);
      pos += 1 + width;
    }
    *contents = pos;
    return true;
  }

  const uint8_t* b_;
  size_t length_;
  uint8_t offsetWidth_ = 0, refWidth_ = 0;
  uint64_t count_ = 0, top_ = 0, table_ = 0;
};

// Whether the binary property list's objects nest at most kMaxDepth levels below the top
// one, reach only objects of the table, form no cycle, and make a tree of a bounded size.
// The readers copy a shared object at every place that refers to it: thirty arrays, each
// holding the next twice, would make a billion. The tree may hold 16 times as many
// objects as the table, or a million. A depth-first walk with its own stack, which never
// grows beyond the limit; each object's height and size are kept, so that shared objects
// are walked once. *keys says whether every dictionary key was found to be a string
// without a NUL character.
bool BinaryNestingAllowed(const uint8_t* bytes, size_t length, Keys* keys) {
  BinaryObjects objects(bytes, length);
  if (!objects.Init()) return false;
  const uint64_t maxTree = std::max<uint64_t>(objects.count() * 16, uint64_t(1) << 20);
  constexpr int kUnvisited = -1, kOnPath = -2;
  std::vector<int> height(size_t(objects.count()), kUnvisited);
  std::vector<uint64_t> size(size_t(objects.count()), 0);  // of the tree below, itself included
  struct Level {
    uint64_t object;
    size_t first;
    uint64_t count;
    uint64_t next;
    int height;     // the highest child so far, plus one
    uint64_t size;  // 1 and the sizes of the children so far
  };
  std::vector<Level> path;
  *keys = Keys::kChecked;
  auto enter = [&](uint64_t object) {
    Level level{object, 0, 0, 0, 0, 1};
    bool dictionary = false;
    if (!objects.Elements(object, &level.first, &level.count, &dictionary)) return false;
    for (uint64_t k = 0; dictionary && *keys == Keys::kChecked && k < level.count / 2; k++)
      if (!objects.IsStringWithoutNul(objects.Ref(level.first, k))) *keys = Keys::kUnchecked;
    height[size_t(object)] = kOnPath;
    path.push_back(level);
    return path.size() <= size_t(kMaxDepth) + 1;
  };
  // Adds a finished child to the level above it; false when the tree grows too large.
  auto addChild = [&](Level& parent, int childHeight, uint64_t childSize) {
    parent.height = std::max(parent.height, childHeight + 1);
    parent.size += childSize;
    return parent.size <= maxTree;
  };
  if (!enter(objects.top())) return false;
  while (!path.empty()) {
    Level& level = path.back();
    if (level.next == level.count) {
      const int h = level.height;
      const uint64_t n = level.size;
      height[size_t(level.object)] = h;
      size[size_t(level.object)] = n;
      path.pop_back();
      if (!path.empty() && !addChild(path.back(), h, n)) return false;
      continue;
    }
    uint64_t child = objects.Ref(level.first, level.next++);
    if (child >= objects.count()) return false;
    int h = height[size_t(child)];
    if (h == kOnPath) return false;  // a cycle: an object inside itself
    if (h == kUnvisited) {
      if (!enter(child)) return false;
      continue;
    }
    if (path.size() + size_t(h) > size_t(kMaxDepth)) return false;
    if (!addChild(level, h, size[size_t(child)])) return false;
  }
  return true;
}

// Whether the XML property list's arrays and dictionaries nest at most kMaxDepth levels:
// a count of their opening and closing tags, which text cannot hold unescaped. Comments,
// CDATA sections and declarations are skipped.
bool XmlNestingAllowed(const char* text, size_t length) {
  std::string_view s(text, length);
  auto isContainer = [](std::string_view name) { return name == "array" || name == "dict"; };
  int depth = 0;
  size_t i = 0;
  while ((i = s.find('<', i)) != std::string_view::npos) {
    std::string_view rest = s.substr(i);
    const char* close = ">";
    if (rest.substr(0, 4) == "<!--")
      close = "-->";
    else if (rest.substr(0, 9) == "<![CDATA[")
      close = "]]>";
    else if (rest.substr(0, 2) == "<?")
      close = "?>";
    size_t end = s.find(close, i + 1);
    if (end == std::string_view::npos) return true;  // cut short: libplist refuses it
    if (close[0] == '>' && rest.size() > 1 && rest[1] != '!') {
      std::string_view tag = s.substr(i + 1, end - i - 1);
      bool closing = !tag.empty() && tag.front() == '/';
      bool empty = !tag.empty() && tag.back() == '/';
      if (closing) tag.remove_prefix(1);
      size_t nameEnd = tag.find_first_of(" \t\r\n/");
      if (isContainer(tag.substr(0, nameEnd))) {
        if (closing) {
          depth--;
        } else if (!empty && ++depth > kMaxDepth + 1) {
          return false;
        }
      }
    }
    i = end + 1;
  }
  return true;
}

// parse with the reason of a refusal.
bool Parse(const void* bytes, size_t length, Value* out, PropertyList::Format* format, std::string* why) {
  auto refuse = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (!bytes || length == 0 || length > std::numeric_limits<uint32_t>::max()) return refuse("is no property list");
  const char* p = static_cast<const char*>(bytes);
  bool binary = plist_is_binary(p, static_cast<uint32_t>(length)) != 0;
  Keys keys = Keys::kUnchecked;
  bool allowed =
      binary ? BinaryNestingAllowed(reinterpret_cast<const uint8_t*>(p), length, &keys) : XmlNestingAllowed(p, length);
  if (!allowed) return refuse("is no property list, nests deeper than 512 levels or holds too many objects");
  PlistHolder root;
  if (binary) {
    plist_from_bin(p, static_cast<uint32_t>(length), &root.node);
  } else {
    plist_from_xml(p, static_cast<uint32_t>(length), &root.node);
  }
  Value value;
  if (!root.node || !FromPlist(root.node, keys, 0, &value)) return refuse("is no property list");
  if (out) *out = std::move(value);
  if (format) *format = binary ? PropertyList::Format::kBinary : PropertyList::Format::kXml;
  return true;
}

}  // namespace

bool PropertyList::parse(const void* bytes, size_t length, Value* out, Format* format) {
  return Parse(bytes, length, out, format, nullptr);
}

bool PropertyList::serialize(const Value& value, Format format, std::string* out) {
  PlistHolder root;
  root.node = ToPlist(value, 0);
  if (!root.node) return false;
  char* bytes = nullptr;
  uint32_t length = 0;
  if (format == Format::kBinary) {
    plist_to_bin(root.node, &bytes, &length);
  } else {
    plist_to_xml(root.node, &bytes, &length);
  }
  bool ok = bytes && length > 0;
  if (ok && out) out->assign(bytes, length);
  if (bytes) {
    if (format == Format::kBinary) {
      plist_to_bin_free(bytes);
    } else {
      plist_to_xml_free(bytes);
    }
  }
  return ok;
}

bool PropertyList::readFile(const std::string& path, Value* out, Format* format) {
  std::string bytes;
  if (!FileData::read(path, &bytes)) return false;
  return parse(bytes.data(), bytes.size(), out, format);
}

FileData::Status PropertyList::load(const std::string& path, size_t maxLength, Value* out, std::string* why) {
  std::string bytes;
  FileData::Status status = FileData::read(path, maxLength, &bytes, why);
  if (status != FileData::Status::kRead) return status;
  return Parse(bytes.data(), bytes.size(), out, nullptr, why) ? status : FileData::Status::kFailed;
}

bool PropertyList::writeFile(const std::string& path, const Value& value, Format format, unsigned mode) {
  std::string bytes;
  if (!serialize(value, format, &bytes)) {
    errno = EINVAL;
    return false;
  }
  return FileData::writeAtomically(path, bytes.data(), bytes.size(), mode);
}

}  // namespace sdk
