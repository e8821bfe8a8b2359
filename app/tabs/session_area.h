// The session as the shell runs it: the delegate's session area over the process-wide
// SessionRestore (tabs/session/), which keeps the tabs, the watchdog and the cookie
// backup in the session files.
//
// Main thread only.
#pragma once

#include "app/delegate/app_areas.h"
#include "tabs/session/session_restore.h"

class SessionRestoreArea : public SessionArea {
 public:
  void restoreState() override { SessionRestore::instance()->restoreState(); }
  void enterBackground() override { SessionRestore::instance()->enterBackground(); }
  void saveState() override { SessionRestore::instance()->saveState(); }
  void invalidateState() override { SessionRestore::instance()->invalidateState(); }
  void enterForegroundWithIncognito(bool incognito) override {
    SessionRestore::instance()->enterForegroundWithIncognito(incognito);
  }
};
