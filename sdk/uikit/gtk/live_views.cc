/*
 * Keeps one process-wide table of live views under increasing ids, hands out copies of its
 * entries, and reports each removal to a single observer.
 */
#include "sdk/uikit/gtk/live_views.h"

#include <map>
#include <utility>

namespace sdk::gtk {
namespace {

struct Registry {
  uint64_t next = 1;
  std::map<uint64_t, LiveView> views;  // ids grow: the map keeps the order added
  std::function<void(const LiveView&)> removal;
};

Registry& Shared() {
  static Registry registry;
  return registry;
}

}  // namespace

uint64_t addLiveView(LiveView liveView) {
  Registry& r = Shared();
  uint64_t id = r.next++;
  r.views.emplace(id, std::move(liveView));
  return id;
}

void removeLiveView(uint64_t id) {
  Registry& r = Shared();
  auto it = r.views.find(id);
  if (it == r.views.end()) return;
  // Moved out and erased before the call, so the observer no longer finds this entry in
  // liveViews(); an unknown or already removed id has returned above without telling it.
  LiveView removed = std::move(it->second);
  r.views.erase(it);
  if (r.removal) r.removal(removed);
}

std::vector<LiveView> liveViews() {
  std::vector<LiveView> views;
  for (const auto& [id, view] : Shared().views) views.push_back(view);
  return views;
}

void setLiveViewRemovalObserver(std::function<void(const LiveView& removed)> observer) {
  Shared().removal = std::move(observer);
}

}  // namespace sdk::gtk
