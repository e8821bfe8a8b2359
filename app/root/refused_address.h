// The addresses typed in the address field (or handed to the root controller as typed)
// that the browser will not open, and the reason the person is told: a script, a local
// file other than a saved page, an address holding a null character, a host whose
// encoded ("xn--") label is no name, and an address of a kind that neither the browser
// nor another application opens. Main thread only (the saved pages' folder is the
// runtime's).
#pragma once

#include <functional>
#include <string>

#include "sdk/foundation/url.h"

struct AddressRefusal {
  // The strings-table key of the reason; null when the address is opened.
  const char* key = nullptr;
  // What the reason's "%@" names; empty for a reason without one.
  std::string value;

  explicit operator bool() const { return key != nullptr; }
};

// Why `url` is not opened, or no refusal. `otherApplicationOpens` answers whether
// another application of the device opens an address the browser does not.
AddressRefusal RefusalOfTypedAddress(const sdk::URL& url,
                                     const std::function<bool(const sdk::URL&)>& otherApplicationOpens);

// The reason as the person reads it, from the strings table.
std::string RefusalText(const AddressRefusal& refusal);
