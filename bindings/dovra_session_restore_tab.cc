#include "bindings/dovra_session_restore_tab.h"

#include "bindings/vm_utilities.h"

namespace {

constexpr int32_t kStackField = 0;
constexpr int32_t kIndexField = 1;
constexpr int32_t kActiveField = 2;

}  // namespace

std::shared_ptr<DovraSessionRestoreTab> DovraSessionRestoreTab::create(dovra_t* vm, dovra_ref_t ref) {
  // A record too small for its three fields is not one the program made.
  if (!vm || !ref || dovra_object_size(vm, ref) <= kActiveField) return nullptr;
  auto tab = std::make_shared<DovraSessionRestoreTab>();
  VMStringArray stack = VMUtilities::loadStringArray(vm, dovra_ref_t(dovra_get_field(vm, ref, kStackField)));
  if (stack) tab->navigationStack_ = std::move(*stack);
  tab->stackIndex_ = dovra_get_field(vm, ref, kIndexField);
  tab->active_ = dovra_get_field(vm, ref, kActiveField) != 0;
  return tab;
}
