/*
 * Turns lists of saved addresses into tab histories and brings the older client's tabs into this
 * one. The import asks the bindings for that client's records, makes a history and a tab state
 * from each, and adds the resulting tabs. The older session is dropped only once a tab has come
 * over; when none has, a new tab is opened instead.
 */
#include "tabs/session/session_import.h"

#include <optional>
#include <vector>

#include "bindings/dovra_exception.h"
#include "bindings/vm_entry.h"
#include "browser/vark/vark_browser_view.h"
#include "browser/vark/vark_history_point.h"
#include "sdk/foundation/log.h"
#include "services/url/url_zarvo.h"
#include "tabs/content_host.h"
#include "tabs/tabs.h"

namespace {

constexpr char kStartPagePointURL[] = "zarvo:startpage?favorites";

}  // namespace

// Null when there is no factory or it makes no point; history() then adds nothing for that entry.
std::shared_ptr<zarvo::HistoryPoint> SessionImport::createStartPagePoint() {
  TabContentHostFactory* factory = TabHosts::factory();
  std::shared_ptr<zarvo::HistoryPoint> point = factory ? factory->allocStartPagePoint() : nullptr;
  if (point) point->initWithTitle(std::string(), sdk::URL::URLWithString(kStartPagePointURL));
  return point;
}

std::shared_ptr<zarvo::History> SessionImport::history(const std::vector<std::string>& entries, int32_t index) {
  // Compared unsigned: a negative index is out of range too.
  if (uint32_t(index) >= entries.size()) return nullptr;
  auto history = std::make_shared<zarvo::History>();
  std::shared_ptr<zarvo::HistoryPoint> restore;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto before = uint32_t(history->timeline().size());
    std::shared_ptr<zarvo::HistoryPoint> point;
    if (entries[i] == kStartPageEntry) {
      point = createStartPagePoint();
    } else if (sdk::URL url = zarvo::URLWithNeededEscapes(entries[i]); !url.isNull() && url.scheme()) {
      // Only an absolute address names a page: an empty entry would otherwise become a
      // page of no address.
      point = zarvo::VarkBrowserView::createHistoryPointFromURL(url);
    } else if (!history->present() || !history->present()->isInternal()) {
      // An unusable entry gets a start page in its place, but adds nothing straight after an
      // internal point.
      point = createStartPagePoint();
    }
    if (point) history->setPresent(point);
    // Read after the entry is added, so an index on an entry that added nothing selects the point
    // before it.
    if (i == size_t(index)) restore = history->present();
    if (history->present()) history->present()->setInternalIdx(before);
  }
  // The loop leaves the last point present, so the chosen one is set again.
  if (restore) history->setPresent(restore);
  // Entries that all gave nothing (no start page to stand in for them) give no tab.
  return history->isEmpty() ? nullptr : history;
}

bool SessionImport::importOlderSession() {
  std::optional<std::vector<std::shared_ptr<DovraSessionRestoreTab>>> records;
  try {
    records = VMEntry::nativeui_api_getSessionRestoreTabs();
  } catch (const DovraException& e) {
    sdk::Log::write("session: the older client's session could not be read (%s); none imported", e.what());
  }
  const std::shared_ptr<Tabs>& tabs = Tabs::instance();
  bool imported = false;
  std::shared_ptr<Tab> active;
  if (records) {
    for (const std::shared_ptr<DovraSessionRestoreTab>& record : *records) {
      if (!record) continue;
      std::shared_ptr<TabState> state = TabState::create(history(*record));
      if (!state) continue;
      imported = true;
      std::shared_ptr<Tab> tab = tabs->addNewTabFromState(state);
      // With several active records the last one wins; with none, the first open tab comes to the
      // front.
      if (record->active()) active = tab;
    }
    if (imported) {
      if (!active) {
        TabList open = tabs->tabs();
        if (!open.empty()) active = open.front();
      }
      tabs->setForegroundTab(active);
    }
  }
  if (imported) {
    try {
      VMEntry::nativeui_api_removeSessionRestore();
    } catch (const DovraException& e) {
      sdk::Log::write("session: the program could not drop the older client's session (%s)", e.what());
    }
  } else {
    tabs->addNewTab();
  }
  return imported;
}
