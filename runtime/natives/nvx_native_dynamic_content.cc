// Cases of the natives through which the program fills the header blocks of the pushed
// configuration (nvx_dynamic_content.h).
#include "runtime/core/nvx_status.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_native_cases.h"
#include "runtime/natives/nvx_native_support.h"

namespace {

// The byte[] argument's bytes: null for the null reference, never null for an empty
// array. False when the call was finished with 28 for an object of another class.
bool BytesOf(NvxNativeCall* call, const uint8_t** bytes, uint32_t* length) {
  static const uint8_t kEmpty = 0;
  dovra_ref_t array = call->refs[0];
  *bytes = nullptr;
  *length = 0;
  if (dovra_exception_t* e = NvxNative_checkByteArray(call->vm, array, true)) {
    dovra_native_throw(call->vm, e);
    return false;
  }
  if (!array) return true;
  int32_t n = dovra_byte_array_length(call->vm, array);
  *length = n > 0 ? uint32_t(n) : 0;
  *bytes = n > 0 ? dovra_byte_array_data(call->vm, array, 0) : &kEmpty;
  return true;
}

using HeaderSetter = int (*)(_NvxDynamicContent*, const uint8_t*, uint32_t);

void SetHeader(NvxNativeCall* call, HeaderSetter setter) {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  if (!BytesOf(call, &bytes, &length)) return;
  int status = setter(call->instance->dynamicContent, bytes, length);
  if (status == NVX_OK)
    dovra_native_return_void(call->vm);
  else
    NvxNative_throwStatus(call, status, nullptr);
}

}  // namespace

// -85: a null array is no checksums.
void NvxNativeVARKBrowser_setDynamicContentChecksums(NvxNativeCall* call) {
  SetHeader(call, NvxDynamicContent_setChecksums);
}

// -86, -87, -88: a null array raises 28.
void NvxNativeVARKBrowser_setSpeedDialPushV2Header(NvxNativeCall* call) {
  SetHeader(call, NvxDynamicContent_setSpeedDialPushHeader);
}

void NvxNativeVARKBrowser_setSpeedDialV2UsageHeader(NvxNativeCall* call) {
  SetHeader(call, NvxDynamicContent_setSpeedDialUsageHeader);
}

void NvxNativeVARKBrowser_setClearedSpeedDialsV2(NvxNativeCall* call) {
  SetHeader(call, NvxDynamicContent_setClearedSpeedDialsHeader);
}
