/*
 * Finishes native calls for the other natives: a runtime status is turned into an exception code
 * and thrown into the VM, and a new native object is handed back wrapped in a VM object.
 */
#include "runtime/natives/nvx_native_support.h"

#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/vm/dovra_image_format.h"

int32_t NvxNative_exceptionForStatus(int status) {
  // A short read or write is an I/O failure here; everything else as everywhere.
  return status == NVX_FAILED ? NVX_VM_IO_EXCEPTION : NvxVM_exceptionFromError(status);
}

void NvxNative_throw(NvxNativeCall* call, int32_t code, const char* message) {
  dovra_native_throw_code(call->vm, code, message);
}

void NvxNative_throwStatus(NvxNativeCall* call, int status, const char* message) {
  NvxNative_throw(call, NvxNative_exceptionForStatus(status), message);
}

void NvxNative_returnNewWrapper(NvxNativeCall* call, NvxObjectWrapper* wrapper) {
  dovra_ref_t ref = 0;
  if (dovra_exception_t* e = NvxObjectWrapper_toVM(wrapper, call->vm, &ref)) {
    // The caller's reference is used up on both paths, so a caller must not release the wrapper
    // after this call.
    NvxObjectWrapper_release(wrapper);
    dovra_native_throw(call->vm, e);
    return;
  }
  NvxObjectWrapper_release(wrapper);
  dovra_native_return_ref(call->vm, ref);
}

dovra_exception_t* NvxNative_checkByteArray(dovra_t* vm, dovra_ref_t array, bool allowNull) {
  if (!array) return allowNull ? nullptr : dovra_make_exception(vm, NVX_VM_NULL_POINTER, "Null pointer exception");
  // Only the exact byte array class passes; another object gets the code of a null array, but
  // without a message.
  if (dovra_class_of(vm, array) != dovra_class_at(vm, dovra_format::kSlotByteArray))
    return dovra_make_exception(vm, NVX_VM_NULL_POINTER, nullptr);
  return nullptr;
}
