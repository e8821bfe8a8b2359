// PushedContentListener: told by the program when a check for pushed content ended. It
// keeps the outcome in the settings and tells the application (the first-run flow waits
// for it). The root controller makes it and hands it to the program.
//
// Main thread only.
#pragma once

#include "bindings/vm_pushed_content_listener.h"

class PushedContentListener : public VMPushedContentListener {
 public:
  // Stores kSettingsPushContentSucceeded, then posts
  // ZARVO_kNotificationPushedContentChecked with the outcome as a number.
  void finished(bool success) override;
};
