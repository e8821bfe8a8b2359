// Cases of the natives through which the program sends its own page-server requests and
// keeps push channels open (nvx_native_request.h).
#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_cases.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_request.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_object_wrapper.h"

namespace {

typedef int (*WrapRecord)(NvxObjectWrapper** out, _NvxNativeRequest* record);

// Finishes an opening native: the record's new VM object, the null reference when no
// wrapper can be made (the record is then let go), or the status's exception.
void ReturnRecord(NvxNativeCall* call, int status, _NvxNativeRequest* record, WrapRecord wrap) {
  if (status != NVX_OK) return NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
  NvxObjectWrapper* wrapper = nullptr;
  if (wrap(&wrapper, record) != NVX_OK) {
    NvxNativeRequest_release(record);
    return dovra_native_return_ref(call->vm, 0);
  }
  NvxNative_returnNewWrapper(call, wrapper);
}

// The receiver's record, or the call finished with 28.
_NvxNativeRequest* Receiver(NvxNativeCall* call, dovra_class_slot_t slot) {
  auto* record = static_cast<_NvxNativeRequest*>(NvxNative_getRecord(call->vm, call->refs[0], slot));
  if (!record) NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  return record;
}

bool NullArgument(NvxNativeCall* call, dovra_ref_t url, dovra_ref_t listener) {
  if (url && listener) return false;
  NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  return true;
}

}  // namespace

// URL, header array, body, listener; mode, flag, load reason.
void NvxQUORRequest_createRequest(NvxNativeCall* call) {
  if (NullArgument(call, call->refs[0], call->refs[3])) return;
  _NvxNativeRequest* record = nullptr;
  int status =
      NvxNativeQuorRequest_createRequest(call->instance, call->refs[0], call->refs[1], call->refs[2], call->ints[0],
                                         (call->ints[1] & 0xFF) != 0, call->refs[3], uint8_t(call->ints[2]), &record);
  ReturnRecord(call, status, record, NvxObjectWrapper_createQuorRequest);
}

void NvxQUORRequest_cancel(NvxNativeCall* call) {
  if (_NvxNativeRequest* record = Receiver(call, NVX_CLASS_SLOT_VMQUORRequest)) {
    NvxNativeQuorRequest_cancel(record);
    dovra_native_return_void(call->vm);
  }
}

// URL, header array, listener.
void NvxPushService_setup(NvxNativeCall* call) {
  if (NullArgument(call, call->refs[0], call->refs[2])) return;
  _NvxNativeRequest* record = nullptr;
  int status = NvxNativePushService_setup(call->instance, call->refs[0], call->refs[1], call->refs[2], &record);
  ReturnRecord(call, status, record, NvxObjectWrapper_createPushService);
}

void NvxPushService_subscribe(NvxNativeCall* call) {
  if (_NvxNativeRequest* record = Receiver(call, NVX_CLASS_SLOT_VMPushService)) {
    NvxNativePushService_subscribe(record);
    dovra_native_return_void(call->vm);
  }
}

void NvxPushService_cancel(NvxNativeCall* call) {
  if (_NvxNativeRequest* record = Receiver(call, NVX_CLASS_SLOT_VMPushService)) {
    NvxNativeQuorRequest_cancel(record);
    dovra_native_return_void(call->vm);
  }
}
