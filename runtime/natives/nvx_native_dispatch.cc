/*
 * Routes each native call of the program to the code that answers it. An id in the runtime's range
 * selects a jump table entry, whose argument counts drive the popping before the case runs; ids
 * without a case go to the application's dispatcher. The page cases and that dispatcher are
 * process-wide pointers, set before the runtime starts. NvxNatives_install hands the host this
 * dispatcher together with the collector hooks and the calls the host makes into the program.
 */
#include "runtime/natives/nvx_native_dispatch.h"

#include <memory>

#include "runtime/core/nvx_status.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_table.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_call.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/natives/vm_exports.h"

namespace {

// The VM exception an application-layer exception becomes.
constexpr int32_t kApplicationException = 18;

NvxApplicationDispatcher gApplicationDispatcher = nullptr;
const NvxNativeCase* gPageCases = nullptr;

bool DispatchToApplication(PellixRuntime* runtime, dovra_native_id_t id) {
  if (!gApplicationDispatcher) return false;
  try {
    return gApplicationDispatcher(runtime, id);
  } catch (...) {
    // The exception must not unwind through the VM's frames, so it becomes a pending VM exception.
    // Returning true marks the call as finished; false would report the id as unknown.
    dovra_native_throw_code(runtime->dovra(), kApplicationException, nullptr);
    return true;
  }
}

void ObjectMoved(dovra_callback_t* callbacks, dovra_ref_t oldRef, dovra_ref_t newRef) {
  NvxObjectWrapper_onObjectMoved(callbacks->instance, oldRef, newRef);
}

void ObjectDestroyed(dovra_callback_t* callbacks, dovra_ref_t ref) {
  NvxObjectWrapper_onObjectDestroyed(callbacks->instance, ref);
}

// The program exports the host calls on its own, through the common protocol.
int OomSignalled(_NvxVMInstance* instance, int32_t level) {
  const NvxVMArg args[] = {NvxVMArg_int(level)};
  return NvxVMCall_run(instance, vm_export::mobile_api_oomSignalled, nullptr, args, 1, NVX_VM_RESULT_NONE, nullptr);
}

int SetBooleanSetting(_NvxVMInstance* instance, const char* name, bool value) {
  // Rejected before any argument is built, so the program is never entered with a null name.
  if (!name) return NVX_INVALID_ARGUMENT;
  const NvxVMArg args[] = {NvxVMArg_text(name, -1), NvxVMArg_bool(value)};
  return NvxVMCall_run(instance, vm_export::nativeui_api_setBooleanSetting, nullptr, args, 2, NVX_VM_RESULT_NONE,
                       nullptr);
}

int EnablePasswordStorage(_NvxVMInstance* instance, bool enable) {
  const NvxVMArg args[] = {NvxVMArg_bool(enable)};
  return NvxVMCall_run(instance, vm_export::nativeui_api_enablePasswordStorage, nullptr, args, 1, NVX_VM_RESULT_NONE,
                       nullptr);
}

}  // namespace

void NvxRuntime_setApplicationDispatcher(NvxApplicationDispatcher dispatcher) { gApplicationDispatcher = dispatcher; }

void NvxRuntime_setPageCases(const NvxNativeCase* cases) { gPageCases = cases; }

bool NvxRuntime_invokeNative(dovra_callback_t* callbacks, dovra_native_id_t id) {
  auto* runtime = static_cast<PellixRuntime*>(callbacks->context);
  // A native may run the program again and so reach code that lets the runtime go.
  std::shared_ptr<PellixRuntime> keep = runtime->weak_from_this().lock();
  dovra_t* vm = runtime->dovra();
  if (id >= NVX_NATIVE_RUNTIME_LOWEST && id < 0) {
    // The lowest id maps to index 0 and -1 to the last entry; the range test above keeps the index
    // inside the table.
    const NvxNativeCaseEntry& entry = kNvxNativeJumpTable[id - NVX_NATIVE_RUNTIME_LOWEST];
    NvxNativeCase run = entry.run;
    // A page entry without a case of its own keeps the table's run, which is its default.
    if (entry.page && gPageCases && gPageCases[id - NVX_NATIVE_RUNTIME_LOWEST])
      run = gPageCases[id - NVX_NATIVE_RUNTIME_LOWEST];
    if (run) {
      int32_t ints[NVX_NATIVE_MAX_INTS];
      dovra_ref_t* refs = nullptr;
      // Pops by the entry's counts, so a table that disagrees with the native's signature would
      // unbalance the VM's stack.
      dovra_native_args(vm, ints, entry.intCount, &refs, entry.refCount);
      // With the temporary roots used up the references are popped all the same; the
      // case then sees nulls.
      dovra_ref_t none[NVX_NATIVE_MAX_REFS] = {};
      NvxNativeCall call = {runtime, &runtime->vm()->base, vm, id, ints, refs ? refs : none};
      run(&call);
      return true;
    }
  }
  // Reached for ids outside the range and for entries without a case; no arguments have been
  // popped at this point.
  return DispatchToApplication(runtime, id);
}

void NvxNatives_install(void) {
  // Zeroed first, so a member not assigned below is null rather than indeterminate.
  NvxNativeInterface table = {};
  table.instanceInit = NvxVMInstance_init;
  table.instanceDestroy = NvxVMInstance_destroy;
  table.generalSettingsHandler = NvxVMInstance_generalSettingsHandler;
  table.startReachability = NvxVMInstance_startReachability;
  table.runQueuedCall = NvxVMInstance_runQueuedCall;
  table.dispatch = NvxRuntime_invokeNative;
  table.onObjectMoved = ObjectMoved;
  table.onObjectDestroyed = ObjectDestroyed;
  table.timerExpired = NvxVMEntry_timerExpired;
  table.oomSignalled = OomSignalled;
  table.setBooleanSetting = SetBooleanSetting;
  table.enablePasswordStorage = EnablePasswordStorage;
  NvxNativeInterface_install(&table);
}
