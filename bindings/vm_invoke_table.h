// The application layer's cases, one per native id from NVX_NATIVE_LAST (index 0) to
// NVX_NATIVE_FIRST; null where another handler answers the id. Generated into
// vm_invoke_cases.cc.
#pragma once

#include "runtime/natives/nvx_native_ids.h"
#include "runtime/vm/dovra.h"

typedef bool (*VMInvokeCase)(dovra_t* vm);

extern const VMInvokeCase kVMInvokeCases[NVX_NATIVE_FIRST - NVX_NATIVE_LAST + 1];
