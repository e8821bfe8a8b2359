// Value: the property-list value type that user defaults, notifications, keyed archives
// and bundle files share: null, boolean, integer, real, string (UTF-8), data, date,
// array and dictionary (string keys, kept sorted). For in-process use it also carries a
// reference to any object (a notification's sender, a tab in a user-info dictionary);
// such a value can never be written to a property list.
//
// Values are plain values: copies are independent (arrays and dictionaries share their
// storage until one side changes). A value may be read from several threads at once; a
// value that one thread changes must not be read by another at the same time.
//
// Reads never fail: asking a value for a kind it does not hold gives that kind's empty
// value (false, 0, "", an empty array...), as a message to nil would.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "sdk/foundation/file_util.h"

namespace sdk {

class Value {
 public:
  enum class Type { kNull, kBool, kInteger, kReal, kString, kData, kDate, kArray, kDictionary, kObject };
  using Array = std::vector<Value>;
  using Dictionary = std::map<std::string, Value, std::less<>>;
  using Data = std::vector<uint8_t>;

  Value() = default;
  Value(bool b) : type_(Type::kBool), b_(b) {}
  Value(int i) : type_(Type::kInteger), i_(i) {}
  Value(int64_t i) : type_(Type::kInteger), i_(i) {}
  Value(uint32_t i) : type_(Type::kInteger), i_(i) {}
  Value(double d) : type_(Type::kReal), d_(d) {}
  Value(const char* s) : Value(std::string(s ? s : "")) {}
  Value(std::string s);
  Value(std::string_view s) : Value(std::string(s)) {}
  Value(Array a);
  Value(Dictionary d);

  static Value withData(Data bytes);
  static Value withData(const void* bytes, size_t length);
  // A date in seconds since 1970-01-01 UTC.
  static Value withDate(double secondsSince1970);
  static Value emptyArray() { return Value(Array()); }
  static Value emptyDictionary() { return Value(Dictionary()); }
  // A reference to an object, read back with object<T>() as the same T.
  template <typename T>
  static Value withObject(std::shared_ptr<T> object) {
    Value v;
    if (!object) return v;
    v.type_ = Type::kObject;
    v.objectType_ = &typeid(T);
    v.ptr_ = std::move(object);
    return v;
  }

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::kNull; }
  bool isNumber() const { return type_ == Type::kInteger || type_ == Type::kReal || type_ == Type::kBool; }
  bool isString() const { return type_ == Type::kString; }
  bool isArray() const { return type_ == Type::kArray; }
  bool isDictionary() const { return type_ == Type::kDictionary; }

  // Numbers read as numbers of any kind. Strings read as the platform's strings do: a
  // leading decimal number ("  42abc" is 42), and for booleans "YES"/"true" (any case)
  // or a non-zero number.
  bool boolValue() const;
  int64_t integerValue() const;
  double doubleValue() const;

  const std::string& string() const;
  const Data& data() const;
  double date() const { return type_ == Type::kDate ? d_ : 0; }
  const Array& array() const;
  const Dictionary& dictionary() const;
  template <typename T>
  std::shared_ptr<T> object() const {
    if (type_ != Type::kObject || *objectType_ != typeid(T)) return nullptr;
    return std::static_pointer_cast<T>(ptr_);
  }
  // The referenced object's address (for matching senders); null for other kinds.
  const void* objectIdentity() const { return type_ == Type::kObject ? ptr_.get() : nullptr; }

  // Array and dictionary sizes; 0 for other kinds.
  size_t size() const;
  // The entry under the key of a dictionary; null when absent or not a dictionary.
  const Value& operator[](std::string_view key) const;
  // The element at the index of an array; null when out of range or not an array.
  const Value& operator[](size_t index) const;
  // Changing a null value makes it an array or a dictionary; changing a value of another
  // kind replaces it with one.
  Array& mutableArray();
  Dictionary& mutableDictionary();
  void set(std::string key, Value value) { mutableDictionary()[std::move(key)] = std::move(value); }
  void append(Value value) { mutableArray().push_back(std::move(value)); }
  // Removes the key of a dictionary; false when it was not there.
  bool remove(std::string_view key);

  // Whether the value and everything in it can go into a property list: no null, no
  // object, every string and key valid UTF-8.
  bool isPropertyList() const;

  // Same kind and same contents; objects compare by identity; reals compare as doubles
  // (so NaN is unequal to itself).
  bool operator==(const Value& other) const;
  bool operator!=(const Value& other) const { return !(*this == other); }

 private:
  Type type_ = Type::kNull;
  union {
    bool b_;
    int64_t i_;
    double d_ = 0;
  };
  // The string, data, array or dictionary (shared until changed), or the object: one
  // pointer whatever the kind, so that copying and freeing a value touches one count.
  std::shared_ptr<void> ptr_;
  const std::type_info* objectType_ = nullptr;

  const std::string& heldString() const { return *static_cast<const std::string*>(ptr_.get()); }
  const Data& heldData() const { return *static_cast<const Data*>(ptr_.get()); }
  Array& heldArray() const { return *static_cast<Array*>(ptr_.get()); }
  Dictionary& heldDictionary() const { return *static_cast<Dictionary*>(ptr_.get()); }
};

// Property lists in the XML and binary formats of the platform, through libplist.
class PropertyList {
 public:
  enum class Format { kXml, kBinary };

  // Parses a property list of either format. False (and *out untouched) when the bytes
  // are no property list or hold a string that is not valid UTF-8. Dates come back to the
  // microsecond in binary, to the second in XML; keyed-archive UIDs come back as
  // dictionaries {"CF$UID": n}. Nesting deeper than 512 levels, a binary list whose objects
  // contain themselves, and one whose shared objects would make a tree of more than 16
  // times as many objects as it holds (and over a million), are refused before libplist
  // reads them (its readers recurse, and copy a shared object wherever it is used).
  static bool parse(const void* bytes, size_t length, Value* out, Format* format = nullptr);
  // False when the value is not a property list (see Value::isPropertyList) or nests
  // deeper than 512 levels. Strings and
  // keys stop at an embedded NUL character.
  static bool serialize(const Value& value, Format format, std::string* out);

  // Whole files. read: false when the file cannot be read or is no property list. write:
  // atomic (a failed write leaves the old file), false on any failure.
  static bool readFile(const std::string& path, Value* out, Format* format = nullptr);
  // A file of the home: FileData::read's answer for a file of at most maxLength bytes,
  // and kFailed too when it is no property list (*why says which).
  static FileData::Status load(const std::string& path, size_t maxLength, Value* out, std::string* why);
  static bool writeFile(const std::string& path, const Value& value, Format format, unsigned mode = 0644);
};

}  // namespace sdk
