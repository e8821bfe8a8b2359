/*
 * Routes native ids to their generated cases by table position and installs that routing behind
 * the runtime's own dispatcher.
 */
#include "bindings/vm_invoke.h"

#include "bindings/vm_invoke_table.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_native_dispatch.h"

bool VMInvoke::dispatch(PellixRuntime* runtime, dovra_native_id_t function) {
  dovra_t* vm = runtime ? runtime->dovra() : nullptr;
  // Id -415 gives index 0, id -1 index 414.
  int32_t index = function - NVX_NATIVE_LAST;
  if (!vm || index < 0 || index > NVX_NATIVE_FIRST - NVX_NATIVE_LAST) return false;
  VMInvokeCase run = kVMInvokeCases[index];
  return run && run(vm);
}

void VMInvoke::install() {
  NvxNatives_install();
  NvxRuntime_setApplicationDispatcher(VMInvoke::dispatch);
}
