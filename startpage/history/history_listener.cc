#include "startpage/history/history_listener.h"

#include "services/shell/notification.h"
#include "startpage/history/history_page_interface.h"

void HistoryListener::OnHistoryLoaded(bool success) {
  // A store that could not be opened has nothing to show and nothing changed.
  if (!success) return;
  if (auto view = view_.lock()) {
    view->setDirty(true);
    view->feedHistoryCollection();
  }
  Notification::postNotification(ZARVO_kNotificationHistoryLoaded, sdk::Value());
}

void HistoryListener::OnHistoryCollectionDeleting() {
  if (auto view = view_.lock()) view->setHistoryCollection(nullptr);
}

void HistoryListener::OnHistoryCleared() {
  auto view = view_.lock();
  if (!view) return;
  view->setDirty(true);
  // Off screen the page waits for its next refresh trigger.
  if (view->isInWindow()) view->refreshHistory(true);
}

void HistoryListener::OnHistoryEntryAdded(const scoped_refptr<zarvo::HistoryEntry>&) { markDirty(); }
void HistoryListener::OnHistoryEntryChanged(const scoped_refptr<zarvo::HistoryEntry>&) { markDirty(); }
void HistoryListener::OnHistoryEntryRemoved(const scoped_refptr<zarvo::HistoryEntry>&) { markDirty(); }

void HistoryListener::markDirty() {
  if (auto view = view_.lock()) view->setDirty(true);
}
