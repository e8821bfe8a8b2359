// A stand-in for the theme model, until the model of themes exists: it knows one theme,
// whose skin is a DefaultSkin made on first use and kept for the process. Skin::current()
// reads it on every call, as it will read the model's current theme.
//
// Main thread only.
#pragma once

#include <memory>

class Skin;

class ThemeModelStandIn {
 public:
  ThemeModelStandIn() = delete;

  // The skin of the one theme; never null.
  static std::shared_ptr<Skin> currentSkin();
};
