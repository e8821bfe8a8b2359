#include "startpage/history/history_listener.h"

#include "sdk/foundation/dispatch.h"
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
  auto view = view_.lock();
  if (!view) return;
  view->setDirty(true);
  if (!view->isShowing()) return;
  // On the next turn: the store counts an added entry only after telling its observers, so
  // it would still read as empty now. A walk under way walks again at its end, and the
  // events of a burst cost one walk more.
  sdk::DispatchQueue::main()->async([weak = view_] {
    auto page = weak.lock();
    if (page && page->isDirty() && page->isShowing()) page->refreshHistory(true);
  });
}
