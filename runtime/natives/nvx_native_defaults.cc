// The answers of runtime natives whose case is not written yet: the zero of the result, or
// -1 where the program takes -1 for "unknown". The arguments are already popped.
#include "runtime/natives/nvx_native_table.h"

void NvxNativeDefault_none(NvxNativeCall* call) { dovra_native_return_void(call->vm); }
void NvxNativeDefault_zero(NvxNativeCall* call) { dovra_native_return_int(call->vm, 0); }
void NvxNativeDefault_minusOne(NvxNativeCall* call) { dovra_native_return_int(call->vm, -1); }
void NvxNativeDefault_null(NvxNativeCall* call) { dovra_native_return_ref(call->vm, 0); }
void NvxNativeDefault_longZero(NvxNativeCall* call) { dovra_native_return_long(call->vm, 0, 0); }
void NvxNativeDefault_longMinusOne(NvxNativeCall* call) { dovra_native_return_long(call->vm, -1, -1); }
