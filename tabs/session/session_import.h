// The one-time import of the older client's session, which the bytecode program keeps:
// when the session files hold no session, its tabs become normal tabs in the
// server-rendered mode, each with its back and forward history, the one that was active
// in front; then the program forgets its copy, so the import never repeats.
//
// Main thread only, like every call into the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bindings/dovra_session_restore_tab.h"
#include "browser/model/history.h"

class SessionImport {
 public:
  SessionImport() = delete;

  // The URL a start-page entry of the older session stands for.
  static constexpr char kStartPageEntry[] = "zarvo:startpage";

  // The history a record's entries give, the present point on the entry it showed; null
  // when its index is no position among its entries. An entry that is no URL adds a
  // start-page point unless the point before it is internal already.
  static std::shared_ptr<zarvo::History> history(const DovraSessionRestoreTab& record) {
    return history(record.navigationStack(), record.stackIndex());
  }
  static std::shared_ptr<zarvo::History> history(const std::vector<std::string>& entries, int32_t index);
  // A new start-page point on the Speed Dial, from the start page's own point class (the
  // tab model's host factory makes it); null when the hosts show no start page.
  static std::shared_ptr<zarvo::HistoryPoint> createStartPagePoint();

  // Asks the program for its session and makes a tab of every record that gives a
  // history; brings the active one (the last marked, else the first tab) to the
  // foreground and tells the program to drop its session. A failing program call counts
  // as no session. Without any imported tab, one new tab opens and the program keeps its
  // session. Whether a tab was imported.
  static bool importOlderSession();
};
