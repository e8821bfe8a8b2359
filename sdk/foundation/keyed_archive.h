// Keyed archives (format: sdk/foundation/keyed_archive_format.h): objects written as
// dictionaries of named values into one property list, and read back by name.
//
// An archivable class has a className() and an encodeWithCoder(KeyedArchiver&) member, and
// a static initWithCoder(const KeyedUnarchiver&) that rebuilds it: it returns the class's
// empty value (a null pointer, the null URL) when the coder does not hold a sound object
// of the class. Decoding outside bytes never fails harder than that: bytes that are no
// archive, missing keys, values of the wrong kind and objects nested too deep all read as
// nothing.
//
// Archivers and unarchivers are used by one thread at a time.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/foundation/keyed_archive_format.h"
#include "sdk/foundation/value.h"

namespace sdk {

class BinaryPlistView;
class KeyedArchiver;
class KeyedUnarchiver;

template <typename T>
concept Archivable = requires(const T& object, KeyedArchiver& coder) {
  { object.className() } -> std::convertible_to<std::string>;
  object.encodeWithCoder(coder);
};

class KeyedArchiver {
 public:
  KeyedArchiver();
  KeyedArchiver(const KeyedArchiver&) = delete;
  KeyedArchiver& operator=(const KeyedArchiver&) = delete;

  // A property-list value under the key (a null value encodes nothing). A value that
  // cannot go into a property list, or holds a text with a NUL character, makes
  // finishEncoding fail.
  void encodeObject(const Value& value, std::string_view key);
  // The same, and the value is known as the object `identity` (any address that names
  // it), so that conditional encodings of that object are kept.
  void encodeObject(const Value& value, std::string_view key, const void* identity);
  // The value under the key only when the same object (`identity`) is also encoded
  // unconditionally somewhere in this archive, before or after; otherwise the key is left
  // out and reads back as absent. A null value encodes nothing.
  void encodeConditionalObject(const Value& value, const void* identity, std::string_view key);
  // Data under the key that `make` answers when the archive is finished, on the thread
  // that finishes it: an archiver handed to another thread to be finished there has a
  // costly value (a picture's PNG bytes) made there too. Empty bytes leave the key out.
  void encodeDataWhenFinished(std::function<std::string()> make, std::string_view key);
  // An object under the key, as a nested dictionary with its class name.
  template <Archivable T>
  void encodeObject(const T& object, std::string_view key) {
    beginObject(object.className());
    object.encodeWithCoder(*this);
    endObject(key);
  }
  // An object without a key: the next in the sequence of the object being encoded (read
  // back in the same order with KeyedUnarchiver's unkeyed decodeObjectOfClass).
  template <Archivable T>
  void encodeObject(const T& object) {
    std::string key = unkeyedKey(unkeyedCounts_.back()++);
    encodeObject(object, key);
  }
  // A property-list value without a key: it takes the next place of the sequence as an
  // object would, also when it is null (then nothing is stored there).
  void encodeObject(const Value& value) { encodeObject(value, unkeyedKey(unkeyedCounts_.back()++)); }
  void encodeBool(bool value, std::string_view key) { encodeObject(Value(value), key); }
  void encodeInt64(int64_t value, std::string_view key) { encodeObject(Value(value), key); }
  void encodeDouble(double value, std::string_view key) { encodeObject(Value(value), key); }

  // The key under which the object of that place in an unkeyed sequence is stored.
  static std::string unkeyedKey(int64_t index);

  // The archive's bytes; false (and *out untouched) when something encoded was no
  // property list. The archiver takes no more keys afterwards.
  bool finishEncoding(std::string* out);

  // An archive holding the value or the object under "root".
  static bool archivedDataWithRootObject(const Value& value, std::string* out);
  template <Archivable T>
  static bool archivedDataWithRootObject(const T& object, std::string* out) {
    KeyedArchiver coder;
    coder.encodeObject(object, kArchiveRootKey);
    return coder.finishEncoding(out);
  }

 private:
  void beginObject(const std::string& className);
  void endObject(std::string_view key);
  // Puts each conditional value where it was encoded when its object was also encoded
  // unconditionally, and takes out the others' stand-ins.
  void resolveConditionals(Value& object);
  // Puts the data made for each encodeDataWhenFinished where it was encoded.
  static void makeDeferredData(Value& object);

  // A conditional value waiting for the end of encoding.
  struct Conditional {
    Value value;
    const void* identity;
  };

  std::vector<Value> stack_;            // the archive's top dictionary, then the open objects
  std::vector<int64_t> unkeyedCounts_;  // unkeyed objects encoded so far, per stack_ entry
  std::vector<Conditional> conditionals_;
  std::vector<const void*> unconditional_;  // identities encoded unconditionally
  bool failed_ = false;
  bool finished_ = false;
  bool deferred_ = false;  // some data is made at the end
};

class KeyedUnarchiver {
 public:
  // An unarchiver over archive bytes; nothing when they are no archive.
  static std::optional<KeyedUnarchiver> forReadingWithData(std::string_view data);
  // The same over bytes it keeps, without copying them (a lookup's freshly read row).
  static std::optional<KeyedUnarchiver> forReadingWithOwnedData(std::string data);

  // The class name of the object this coder reads (empty at the archive's top).
  const std::string& className() const { return className_; }

  bool containsValueForKey(std::string_view key) const;
  // The value under the key as stored: a property-list value, or an encoded object's
  // dictionary; null when absent.
  Value decodeObjectForKey(std::string_view key) const;
  // The object under the key rebuilt by T::initWithCoder; T's empty value when the key
  // holds no encoded object or the objects nest too deep.
  template <typename T>
  auto decodeObjectOfClass(std::string_view key) const -> decltype(T::initWithCoder(*this)) {
    std::optional<KeyedUnarchiver> nested = nestedCoder(key);
    if (!nested) return decltype(T::initWithCoder(*this))();
    return T::initWithCoder(*nested);
  }
  // The next object of this coder's unkeyed sequence (each call moves on by one, whether
  // it decoded or not); T's empty value past the sequence's end.
  template <typename T>
  auto decodeObjectOfClass() const -> decltype(T::initWithCoder(*this)) {
    return decodeObjectOfClass<T>(KeyedArchiver::unkeyedKey(nextUnkeyed_++));
  }
  // The next value of this coder's unkeyed sequence as stored (moves on by one); null
  // past the sequence's end or where a null was encoded.
  Value decodeObject() const { return decodeObjectForKey(KeyedArchiver::unkeyedKey(nextUnkeyed_++)); }
  // The text under the key; nothing when absent or no text. No value is built, so a
  // reader after a few texts of a large object pays for those texts only.
  std::optional<std::string> decodeStringForKey(std::string_view key) const;
  // The array under the key whose elements are each an array of two texts (name/value
  // pairs such as header fields), appended to *pairs in order without building values.
  // False when the array holds anything else (the pairs before it are appended all the
  // same); an absent key, or one holding no array, appends nothing and is no error.
  bool decodeStringPairsForKey(std::string_view key, std::vector<std::pair<std::string, std::string>>* pairs) const;
  // Numbers read as Value reads them (0 or false when absent or no number).
  bool decodeBoolForKey(std::string_view key) const { return decodeObjectForKey(key).boolValue(); }
  int64_t decodeInt64ForKey(std::string_view key) const { return decodeObjectForKey(key).integerValue(); }
  double decodeDoubleForKey(std::string_view key) const { return decodeObjectForKey(key).doubleValue(); }

  // The root value or object of an archive made by archivedDataWithRootObject; null (the
  // empty value) when the bytes hold none.
  static Value unarchiveObjectWithData(std::string_view data);
  template <typename T>
  static auto unarchiveObjectOfClassWithData(std::string_view data)
      -> decltype(T::initWithCoder(std::declval<const KeyedUnarchiver&>())) {
    std::optional<KeyedUnarchiver> coder = forReadingWithData(data);
    if (!coder) return decltype(T::initWithCoder(*coder))();
    return coder->decodeObjectOfClass<T>(kArchiveRootKey);
  }

 private:
  KeyedUnarchiver(Value dictionary, std::string className, int depth)
      : dictionary_(std::move(dictionary)), className_(std::move(className)), depth_(depth) {}
  KeyedUnarchiver(std::shared_ptr<const BinaryPlistView> view, uint32_t object, std::string className, int depth)
      : view_(std::move(view)), object_(object), className_(std::move(className)), depth_(depth) {}
  std::optional<KeyedUnarchiver> nestedCoder(std::string_view key) const;
  static std::optional<KeyedUnarchiver> forReadingWithView(std::shared_ptr<const BinaryPlistView> view);
  static std::optional<KeyedUnarchiver> forReadingWithParsedData(std::string_view data);

  // The object's dictionary: read in place from the archive's bytes when the view takes
  // them (most archives: a lookup reads a few keys, and nothing else is built), else
  // parsed whole.
  Value dictionary_;
  std::shared_ptr<const BinaryPlistView> view_;
  uint32_t object_ = 0;  // the object of view_
  std::string className_;
  int depth_;
  mutable int64_t nextUnkeyed_ = 0;
};

}  // namespace sdk
