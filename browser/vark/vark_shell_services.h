// What the Vesk mode's own screens need of the shell above them: the foreground tab
// loads an address. The shell installs its services at launch; tests install a double.
// Without any, nothing is loaded.
//
// Main thread only.
#pragma once

#include <memory>

#include "sdk/foundation/url.h"
#include "services/shell/page_load_reason.h"

namespace zarvo {

class VarkShellServices {
 public:
  virtual ~VarkShellServices() = default;
  // The address (null when it was no URL) in the tab in front, for the reason.
  virtual void loadInForegroundTab(const sdk::URL& url, PageLoadReason reason) = 0;

  static void install(std::shared_ptr<VarkShellServices> services);
  static std::shared_ptr<VarkShellServices> installed();
};

}  // namespace zarvo
