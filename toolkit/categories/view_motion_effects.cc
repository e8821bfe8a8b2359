/*
 * Keeps effects in a table keyed by view address. Adding, removing and listing all look a view up
 * through one function, which drops the entry of a dead owner before anyone sees it.
 */
#include "toolkit/categories/view_motion_effects.h"

#include <algorithm>
#include <map>

#include "sdk/uikit/view.h"

namespace zarvo {

namespace {

struct Attached {
  std::weak_ptr<const sdk::View> owner;
  std::vector<std::shared_ptr<sdk::MotionEffect>> effects;
};

// Allocated once and not destroyed at exit, so the table outlasts other static objects.
std::map<const sdk::View*, Attached>& Table() {
  static auto* table = new std::map<const sdk::View*, Attached>();
  return *table;
}

// The view's entry, dropped first when it belonged to a view now gone; null when the
// view has none.
Attached* EntryOf(const sdk::View& view) {
  auto it = Table().find(&view);
  if (it == Table().end()) return nullptr;
  // The address matches, but the owner recorded with it is gone, so these effects belonged to an
  // earlier view.
  if (it->second.owner.expired()) {
    Table().erase(it);
    return nullptr;
  }
  return &it->second;
}

}  // namespace

void addMotionEffect(sdk::View& view, std::shared_ptr<sdk::MotionEffect> effect) {
  std::weak_ptr<const sdk::View> owner = view.weak_from_this();
  // A view that no shared pointer owns has an empty weak reference, which counts as expired.
  if (!effect || owner.expired()) return;
  Attached* entry = EntryOf(view);
  if (!entry) entry = &(Table()[&view] = Attached{std::move(owner), {}});
  if (std::find(entry->effects.begin(), entry->effects.end(), effect) == entry->effects.end())
    entry->effects.push_back(std::move(effect));
}

void removeMotionEffect(sdk::View& view, const sdk::MotionEffect* effect) {
  Attached* entry = EntryOf(view);
  if (!entry) return;
  std::erase_if(entry->effects, [effect](const std::shared_ptr<sdk::MotionEffect>& e) { return e.get() == effect; });
  // Removing the last effect removes the entry too.
  if (entry->effects.empty()) Table().erase(&view);
}

std::vector<std::shared_ptr<sdk::MotionEffect>> motionEffects(const sdk::View& view) {
  const Attached* entry = EntryOf(view);
  return entry ? entry->effects : std::vector<std::shared_ptr<sdk::MotionEffect>>();
}

}  // namespace zarvo
