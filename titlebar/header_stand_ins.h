// Rows of the title bar whose own classes live above the bar's library, the address field
// and find in page, until the shell installs their makers. Each stand-in is an empty row of
// the real row's height and insets, so that the bar's stacks, heights and transitions are
// those of the finished bar; each says in its class name what it stands in for.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "sdk/graphics/geometry.h"
#include "titlebar/header.h"
#include "toolkit/categories/incognito.h"

class HeaderStandIn : public HeaderView, public zarvo::Incognito {
 public:
  HeaderStandIn(const char* name, sdk::CGFloat height, const sdk::EdgeInsets& insets);

  const char* className() const override { return name_; }
  sdk::EdgeInsets headerInsets() const override { return insets_; }
  bool isIncognito() const override { return incognito_; }
  void setIncognito(bool incognito) override { incognito_ = incognito; }

  // The address-field row: 28 points on the phone with insets (4, 9, 3, 9), 34 on a
  // tablet with 9 on every side.
  static std::shared_ptr<HeaderStandIn> omniFieldHeader();
  // The find-in-page row: as high as the address field's, insets (4, 9, 3, 9) on the
  // phone, 9 on every side on a tablet.
  static std::shared_ptr<HeaderStandIn> findInPageHeader();

 private:
  const char* name_;
  sdk::EdgeInsets insets_;
  bool incognito_ = false;
};
