// What the address-field row (OmniFieldHeader) reports to the bar that holds it: the bar
// becomes its delegate when the row joins it.
//
// Main thread only.
#pragma once

#include <string>

#include "sdk/foundation/url.h"

class OmniFieldDelegate {
 public:
  virtual ~OmniFieldDelegate() = default;
  virtual void didBeginEditing() = 0;
  virtual void didEndEditing() = 0;
  virtual void omnibarSearch(const std::string&) {}
  // The URL object itself: a search sent as a POST carries its body attached to it.
  virtual void omnibarOpenURL(const sdk::URL&) {}
};
