/*
 * Builds a settings page with one section of four rows, where a confirmed row calls one or all of
 * the virtual clearing methods. Since the rows call through `this`, an override in a subclass
 * changes both its own row and the row that clears everything. Nothing is cleared while the page
 * is built.
 */
#include "app/settings/clear_menu.h"

#include <optional>
#include <string>

#include "app/settings/settings_text.h"
#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "browser/model/browser_manager.h"
#include "net/raw/raw_requests.h"
#include "sdk/foundation/log.h"
#include "services/shell/notification.h"
#include "stores/history_db/history_db.h"

namespace zarvo {

namespace {

// A row that asks with the message and then clears.
std::shared_ptr<sdk::View> ClearRow(const char* title, const char* message, std::function<void()> clear) {
  // The action is moved into the cell's closure, so it lives as long as the cell rather than
  // ending with this call.
  return std::make_shared<ActionMenuCell>(LocalizedText(title), LocalizedText(message),
                                          [clear = std::move(clear)](ActionMenuCell*) {
                                            clear();
                                            return false;
                                          });
}

}  // namespace

ClearMenu::ClearMenu() : MenuView(LocalizedText("IDS_SETTINGS_CLEAR_MENU_TITLE"), sdk::TableViewStyle::Grouped) {
  // The row closures hold a plain `this`, so no row may run its action after the menu is
  // destroyed.
  setSections({{
      ClearRow("IDS_SETTINGS_CLEAR_SAVED_PASSWORDS_BUTTON", "IDS_CONFIRM_ACTION_QUESTION",
               [this] { clearPasswords(); }),
      ClearRow("IDS_SETTINGS_CLEAR_HISTORY_BUTTON", "IDS_SETTINGS_CLEAR_HISTORY_MESSAGE", [this] { clearHistory(); }),
      ClearRow("IDS_SETTINGS_CLEAR_COOKIES_AND_DATA_BUTTON", "IDS_SETTINGS_CLEAR_COOKIES_AND_DATA_MESSAGE",
               [this] { clearCookies(); }),
      ClearRow("IDS_SETTINGS_CLEAR_ALL_BUTTON", "IDS_CONFIRM_ACTION_QUESTION",
               [this] {
                 // clearPasswords() catches its own DovraException, so a failure there does not
                 // stop the two calls after it.
                 clearPasswords();
                 clearHistory();
                 clearCookies();
               }),
  }});
}

void ClearMenu::clearPasswords() {
  // A program that cannot clear them keeps them; the other clearings still go on.
  try {
    VMEntry::nativeui_api_clearSavedPasswords();
  } catch (const DovraException& e) {
    sdk::Log::write("clear menu: the program did not clear the saved passwords (%s)", e.what());
  }
}

void ClearMenu::clearHistory() {
  if (scoped_refptr<HistoryCollection> history = HistoryDB::collection()) history->Clear();
  // Posted after the clearing, and also when there is no collection to clear, so observers hear of
  // the request in both cases.
  Notification::postNotification(ZARVO_kNotificationHistoryIsCleared, sdk::Value());
}

void ClearMenu::clearCookies() {
  BrowserManager::shared()->deleteBrowserRelatedData();
  // Without a raw-requests instance there is no cache to clear, and the step is skipped.
  if (std::shared_ptr<RawRequests> raw = RawRequests::instance()) raw->clearCache();
}

}  // namespace zarvo
