// Coder: what NSCoder is to an object that writes its state into a coder it is handed and
// reads it back from one, by key. The coder decides what becomes of the values; a view's
// restorable state (WebView::encodeRestorableStateWithCoder) is written this way.
//
// Used by one thread at a time.
#pragma once

#include <string_view>

#include "sdk/foundation/value.h"

namespace sdk {

class Coder {
 public:
  virtual ~Coder() = default;
  // The value under the key; a coder may ignore keys it does not take.
  virtual void encodeObject(const Value& value, std::string_view key) = 0;
  // The value under the key; null when the coder has none.
  virtual Value decodeObjectForKey(std::string_view key) = 0;
};

}  // namespace sdk
