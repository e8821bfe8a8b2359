// HistoryListener: the history page's observer of the history store. It reads nothing: a
// change marks the page dirty and refreshes it when a person sees it (a visit stored after
// the page came on screen would otherwise wait for some later refresh), the store's load
// starts the first walk, a clear refreshes a page that is in a window, and the store going
// away drops the page's reference to it.
//
// Main thread only; every call goes through a weak reference to the page.
#pragma once

#include <memory>

#include "stores/history/history_collection.h"

class HistoryPageInterface;

class HistoryListener : public zarvo::HistoryCollectionObserver {
 public:
  explicit HistoryListener(std::weak_ptr<HistoryPageInterface> view) : view_(std::move(view)) {}
  ~HistoryListener() override = default;

  void OnHistoryLoaded(bool success) override;
  void OnHistoryCollectionDeleting() override;
  void OnHistoryCleared() override;
  void OnHistoryEntryAdded(const scoped_refptr<zarvo::HistoryEntry>& entry) override;
  void OnHistoryEntryChanged(const scoped_refptr<zarvo::HistoryEntry>& entry) override;
  void OnHistoryEntryRemoved(const scoped_refptr<zarvo::HistoryEntry>& entry) override;

 private:
  void markDirty();

  std::weak_ptr<HistoryPageInterface> view_;
};
