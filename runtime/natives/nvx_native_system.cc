// Cases of the system natives: the runtime's clock and the VM timer.
#include "runtime/core/nvx_time.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_native_cases.h"

void NvxNativeSystem_getCurrentTick(NvxNativeCall* call) {
  dovra_native_return_int(call->vm, int32_t(NvxTime_getTickCount()));
}

void NvxNativeSystem_setTimer(NvxNativeCall* call) {
  call->runtime->scheduleDovraTimer(call->ints[0]);
  dovra_native_return_void(call->vm);
}
