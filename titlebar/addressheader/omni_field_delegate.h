// What the address-field row (OmniFieldHeader) reports to the bar that holds it: the bar
// becomes its delegate when the row joins it.
//
// Main thread only.
#pragma once

#include <string>

class OmniFieldDelegate {
 public:
  virtual ~OmniFieldDelegate() = default;
  virtual void didBeginEditing() = 0;
  virtual void didEndEditing() = 0;
  virtual void omnibarSearch(const std::string&) {}
  virtual void omnibarOpenURL(const std::string&) {}
};
