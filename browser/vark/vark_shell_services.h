// What the Vesk mode's own screens need of the shell above them: the foreground tab
// loads an address. A screen gets the shell's services when it is made; tests give a
// double. Without any, nothing is loaded.
//
// Main thread only.
#pragma once

#include "sdk/foundation/url.h"
#include "services/shell/page_load_reason.h"

namespace zarvo {

class VarkShellServices {
 public:
  virtual ~VarkShellServices() = default;
  // The address (null when it was no URL) in the tab in front, for the reason.
  virtual void loadInForegroundTab(const sdk::URL& url, PageLoadReason reason) = 0;
};

}  // namespace zarvo
