// Outside bytes through the in-place reader of binary property lists (the cache's stored
// response archives): no input may crash it, and whatever it opens must read exactly as
// the whole-list parser reads it, key by key and as a whole.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "sdk/foundation/binary_plist_view.h"
#include "sdk/foundation/value.h"

namespace {

// Value equality, except that a NaN equals a NaN: both readers give the same bits.
bool Same(const sdk::Value& a, const sdk::Value& b) {
  if (a.type() == sdk::Value::Type::kReal && b.type() == sdk::Value::Type::kReal && std::isnan(a.doubleValue()))
    return std::isnan(b.doubleValue());
  if (a.type() != b.type()) return false;
  if (a.isArray()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!Same(a[i], b[i])) return false;
    return true;
  }
  if (a.isDictionary()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.dictionary())
      if (!Same(value, b[key])) return false;
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<const sdk::BinaryPlistView> view = sdk::BinaryPlistView::open(bytes);
  if (!view) return 0;
  sdk::Value parsed;
  if (!sdk::PropertyList::parse(data, size, &parsed)) std::abort();
  const sdk::Value whole = view->value(view->top());
  if (!Same(whole, parsed)) std::abort();
  if (view->isDictionary(view->top()) != parsed.isDictionary()) std::abort();
  if (parsed.isDictionary()) {
    for (const auto& [key, value] : parsed.dictionary()) {
      std::optional<sdk::BinaryPlistView::Object> found = view->find(view->top(), key);
      if (!found || !Same(view->value(*found), value)) std::abort();
      if (view->isString(*found) && view->string(*found) != value.string()) std::abort();
      if (view->isInteger(*found) && view->integer(*found) != value.integerValue()) std::abort();
    }
  }
  return 0;
}
