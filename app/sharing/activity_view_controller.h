// ActivityViewController: the share sheet as the browser shows it, the platform's sheet
// with the status bar the browser's root controller wants (light over the tablet's dark
// bars, over a private tab or the phone's tab gallery), so that presenting it changes
// nothing up there.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "sdk/uikit/activity_view_controller.h"
#include "services/shell/view_controller.h"

class ActivityViewController : public sdk::ActivityViewController {
 public:
  using sdk::ActivityViewController::ActivityViewController;

  // The key window's root controller's style; the default without one.
  StatusBarStyle preferredStatusBarStyle() const;
};
