/*
 * Writes named values into one binary property list and reads them back key by key. While
 * encoding, stack_ holds the top dictionary with the open objects above it, and unkeyedCounts_
 * grows and shrinks in step with it. Conditional and deferred entries go in as placeholders, which
 * finishEncoding must replace or take out before it serializes. A refused value only sets failed_,
 * so the caller learns of it from finishEncoding. A reader stands either on a BinaryPlistView over
 * the bytes or on a parsed Value, and its lookups test view_ to tell which.
 */
#include "sdk/foundation/keyed_archive.h"

#include <algorithm>
#include <memory>

#include "sdk/foundation/binary_plist_view.h"
#include "sdk/foundation/keyed_archive_format.h"

namespace sdk {
namespace {

// The property-list writer ends strings at a NUL character; an archive refuses them
// rather than keep a shortened text.
bool HoldsNul(const Value& value) {
  // Walks arrays and dictionaries to any depth and looks at dictionary keys as well as at values.
  // Data may hold zero bytes, so it falls to the default case and passes.
  switch (value.type()) {
    case Value::Type::kString: return value.string().find('\0') != std::string::npos;
    case Value::Type::kArray:
      for (const Value& item : value.array())
        if (HoldsNul(item)) return true;
      return false;
    case Value::Type::kDictionary:
      for (const auto& [key, item] : value.dictionary())
        if (key.find('\0') != std::string::npos || HoldsNul(item)) return true;
      return false;
    default: return false;
  }
}

// Where a conditional value was encoded, until the end of encoding decides on it: the
// index of the value among the archiver's conditionals. Not a property-list value, so it
// cannot be mistaken for anything a caller encoded, and it never reaches the bytes.
struct ConditionalSlot {
  size_t index;
};

// Where data made at the end of encoding goes, until then.
struct DeferredData {
  std::function<std::string()> make;
};

}  // namespace

// The bottom of stack_ is the archive's top dictionary and stays there until the end. Its counter
// is pushed with it, because encoding without a key reads unkeyedCounts_.back().
KeyedArchiver::KeyedArchiver() {
  Value top = Value::emptyDictionary();
  top.set(kArchiveVersionKey, Value(kArchiveVersion));
  stack_.push_back(std::move(top));
  unkeyedCounts_.push_back(0);
}

std::string KeyedArchiver::unkeyedKey(int64_t index) { return kArchiveUnkeyedPrefix + std::to_string(index); }

void KeyedArchiver::encodeObject(const Value& value, std::string_view key) {
  if (finished_ || value.isNull()) return;
  // The failure sticks: later values are still stored, but finishEncoding answers false whatever
  // follows.
  if (!value.isPropertyList() || HoldsNul(value)) {
    failed_ = true;
    return;
  }
  stack_.back().set(std::string(key), value);
}

void KeyedArchiver::encodeObject(const Value& value, std::string_view key, const void* identity) {
  encodeObject(value, key);
  // A null value was not stored, so it must not vouch for a conditional one. Identities are
  // compared as bare addresses, so the object has to stay alive until encoding ends, or another at
  // the same address would match.
  if (!value.isNull() && identity) unconditional_.push_back(identity);
}

void KeyedArchiver::encodeConditionalObject(const Value& value, const void* identity, std::string_view key) {
  if (finished_ || value.isNull()) return;
  // Checked here because resolveConditionals later puts the value in place without looking at it
  // again.
  if (!value.isPropertyList() || HoldsNul(value)) {
    failed_ = true;
    return;
  }
  // The slot takes its index before the push below, so the first conditional gets 0 and finds its
  // value at conditionals_[0].
  stack_.back().set(std::string(key),
                    Value::withObject(std::make_shared<ConditionalSlot>(ConditionalSlot{conditionals_.size()})));
  conditionals_.push_back({value, identity});
}

void KeyedArchiver::encodeDataWhenFinished(std::function<std::string()> make, std::string_view key) {
  if (finished_ || !make) return;
  stack_.back().set(std::string(key), Value::withObject(std::make_shared<DeferredData>(DeferredData{std::move(make)})));
  deferred_ = true;
}

void KeyedArchiver::makeDeferredData(Value& object) {
  std::vector<std::string> empty;
  // Goes down only into dictionaries with a class name, since placeholders are set on open objects
  // and callers' own values were checked to be free of them. Keys without data are gathered and
  // removed after the loop, as removing them inside it would disturb the iteration.
  for (auto& [key, item] : object.mutableDictionary()) {
    if (std::shared_ptr<DeferredData> slot = item.object<DeferredData>()) {
      const std::string bytes = slot->make();
      if (bytes.empty())
        empty.push_back(key);
      else
        item = Value::withData(bytes.data(), bytes.size());
    } else if (item.isDictionary() && item[kArchiveClassKey].isString()) {
      makeDeferredData(item);
    }
  }
  for (const std::string& key : empty) object.remove(key);
}

void KeyedArchiver::resolveConditionals(Value& object) {
  std::vector<std::string> dropped;
  for (auto& [key, item] : object.mutableDictionary()) {
    if (std::shared_ptr<ConditionalSlot> slot = item.object<ConditionalSlot>()) {
      const Conditional& conditional = conditionals_[slot->index];
      // A null identity is never put into unconditional_, so a conditional value encoded with one
      // is dropped.
      bool kept = std::find(unconditional_.begin(), unconditional_.end(), conditional.identity) != unconditional_.end();
      if (kept)
        item = conditional.value;
      else
        dropped.push_back(key);
    } else if (item.isDictionary() && item[kArchiveClassKey].isString()) {
      // Only encoded objects hold conditional values; plain dictionaries are callers' values.
      resolveConditionals(item);
    }
  }
  for (const std::string& key : dropped) object.remove(key);
}

// Opens an object that the following encode calls write into. Its own counter starts at 0, so its
// unkeyed sequence is separate from the enclosing object's.
void KeyedArchiver::beginObject(const std::string& className) {
  Value object = Value::emptyDictionary();
  object.set(kArchiveClassKey, Value(className));
  stack_.push_back(std::move(object));
  unkeyedCounts_.push_back(0);
}

void KeyedArchiver::endObject(std::string_view key) {
  Value object = std::move(stack_.back());
  stack_.pop_back();
  unkeyedCounts_.pop_back();
  // Tested after the pops, so that beginObject and endObject stay balanced on a finished archiver;
  // the object is then dropped.
  if (finished_) return;
  stack_.back().set(std::string(key), std::move(object));
}

bool KeyedArchiver::finishEncoding(std::string* out) {
  // A size other than 1 means an object is still open, as when this is called from inside an
  // encodeWithCoder. That refusal leaves finished_ unset, and none of the deferred functions has
  // run.
  if (finished_ || failed_ || stack_.size() != 1) return false;
  finished_ = true;
  if (!conditionals_.empty()) resolveConditionals(stack_.back());
  if (deferred_) makeDeferredData(stack_.back());
  return PropertyList::serialize(stack_.back(), PropertyList::Format::kBinary, out);
}

bool KeyedArchiver::archivedDataWithRootObject(const Value& value, std::string* out) {
  KeyedArchiver coder;
  coder.encodeObject(value, kArchiveRootKey);
  return coder.finishEncoding(out);
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::forReadingWithData(std::string_view data) {
  // A null view means that the bytes are not ones it reads in place, which is not yet an error:
  // the full parser gets its turn. Once a view is open, a wrong version is final.
  if (std::shared_ptr<const BinaryPlistView> view = BinaryPlistView::open(data))
    return forReadingWithView(std::move(view));
  return forReadingWithParsedData(data);
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::forReadingWithOwnedData(std::string data) {
  if (std::shared_ptr<const BinaryPlistView> view = BinaryPlistView::openOwning(std::move(data)))
    return forReadingWithView(std::move(view));
  return forReadingWithParsedData(data);  // the view declined and left the bytes here
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::forReadingWithView(std::shared_ptr<const BinaryPlistView> view) {
  const BinaryPlistView::Object top = view->top();
  std::optional<BinaryPlistView::Object> version = view->find(top, kArchiveVersionKey);
  if (!version || !view->isInteger(*version) || view->integer(*version) != kArchiveVersion) return std::nullopt;
  return KeyedUnarchiver(std::move(view), top, std::string(), 0);
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::forReadingWithParsedData(std::string_view data) {
  Value top;
  if (!PropertyList::parse(data.data(), data.size(), &top)) return std::nullopt;
  // The kind is tested as well as the number, so a version stored as something other than an
  // integer is refused.
  if (!top.isDictionary() || top[kArchiveVersionKey].type() != Value::Type::kInteger ||
      top[kArchiveVersionKey].integerValue() != kArchiveVersion)
    return std::nullopt;
  return KeyedUnarchiver(std::move(top), std::string(), 0);
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const {
  if (view_) return view_->find(object_, key).has_value();
  return !dictionary_[key].isNull();
}

Value KeyedUnarchiver::decodeObjectForKey(std::string_view key) const {
  if (view_) {
    std::optional<BinaryPlistView::Object> object = view_->find(object_, key);
    return object ? view_->value(*object) : Value();
  }
  return dictionary_[key];
}

std::optional<std::string> KeyedUnarchiver::decodeStringForKey(std::string_view key) const {
  if (view_) {
    std::optional<BinaryPlistView::Object> object = view_->find(object_, key);
    if (!object || !view_->isString(*object)) return std::nullopt;
    return view_->string(*object);
  }
  const Value& value = dictionary_[key];
  if (!value.isString()) return std::nullopt;
  return value.string();
}

bool KeyedUnarchiver::decodeStringPairsForKey(std::string_view key,
                                              std::vector<std::pair<std::string, std::string>>* pairs) const {
  if (view_) {
    std::optional<BinaryPlistView::Object> array = view_->find(object_, key);
    if (!array || !view_->isArray(*array)) return true;
    const uint32_t count = view_->count(*array);
    // Counts what *pairs already holds, since the new pairs are appended to it.
    pairs->reserve(pairs->size() + count);
    for (uint32_t i = 0; i < count; ++i) {
      const BinaryPlistView::Object pair = view_->element(*array, i);
      if (view_->count(pair) != 2) return false;
      const BinaryPlistView::Object first = view_->element(pair, 0), second = view_->element(pair, 1);
      if (!view_->isString(first) || !view_->isString(second)) return false;
      pairs->emplace_back(view_->string(first), view_->string(second));
    }
    return true;
  }
  const Value& array = dictionary_[key];
  pairs->reserve(pairs->size() + array.array().size());
  for (const Value& pair : array.array()) {
    // isArray comes first, so a dictionary of two entries is not taken for a pair. The size_t
    // casts ask for an element by place, not by key.
    if (!pair.isArray() || pair.size() != 2 || !pair[size_t(0)].isString() || !pair[size_t(1)].isString()) return false;
    pairs->emplace_back(pair[size_t(0)].string(), pair[size_t(1)].string());
  }
  return true;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::nestedCoder(std::string_view key) const {
  // The top coder has depth 0 and the root object 1. A coder at depth 63 may still open one at 64;
  // a coder at 64 opens nothing.
  if (depth_ >= kArchiveMaxObjectDepth) return std::nullopt;
  if (view_) {
    std::optional<BinaryPlistView::Object> object = view_->find(object_, key);
    if (!object || !view_->isDictionary(*object)) return std::nullopt;
    std::optional<BinaryPlistView::Object> className = view_->find(*object, kArchiveClassKey);
    if (!className || !view_->isString(*className)) return std::nullopt;
    // The nested coder shares the view, which keeps the archive readable after the outer coder is
    // gone, and starts its own unkeyed sequence at 0.
    return KeyedUnarchiver(view_, *object, view_->string(*className), depth_ + 1);
  }
  const Value& object = dictionary_[key];
  const Value& className = object[kArchiveClassKey];
  if (!object.isDictionary() || !className.isString()) return std::nullopt;
  return KeyedUnarchiver(object, className.string(), depth_ + 1);
}

Value KeyedUnarchiver::unarchiveObjectWithData(std::string_view data) {
  std::optional<KeyedUnarchiver> coder = forReadingWithData(data);
  // Null stands both for bytes that are no archive and for an archive without a root.
  return coder ? coder->decodeObjectForKey(kArchiveRootKey) : Value();
}

}  // namespace sdk
