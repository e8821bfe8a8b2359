// Cases of the system, keyboard and clipboard natives: clocks, the VM timer, memory facts,
// the device language and the instance's clipboard. The keyboard and default-browser facts
// belong to the application layer, so the program is given constants for them.
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_memory_events.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_time.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/device/nvx_device.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/host/pellix_runtime.h"
#include "runtime/natives/nvx_native_cases.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_string.h"

namespace {

void ReturnLong(NvxNativeCall* call, int64_t value) {
  dovra_native_return_long(call->vm, int32_t(uint64_t(value)), int32_t(uint64_t(value) >> 32));
}

// The device's language, or the fallback when it cannot be had.
void ReturnLanguage(NvxNativeCall* call, const char* fallback) {
  char* text = nullptr;
  int owned = 0;
  if (NvxDevice_copyLanguage(&text, &owned) != NVX_OK || !text) {
    NvxNative_returnString(call->instance, fallback, -1);
    return;
  }
  NvxNative_returnString(call->instance, text, -1);
  if (owned) NvxMemory_free(text);
}

}  // namespace

void NvxNativeSystem_getCurrentTick(NvxNativeCall* call) {
  dovra_native_return_int(call->vm, int32_t(NvxTime_getTickCount()));
}

void NvxNativeSystem_setTimer(NvxNativeCall* call) {
  call->runtime->scheduleDovraTimer(call->ints[0]);
  dovra_native_return_void(call->vm);
}

void NvxNativeSystem_signalDovraOOM(NvxNativeCall* call) {
  dovra_gc(call->vm, 0);
  for (int level = 0; level <= 2; level++) NvxMemoryEvents_notify(level);
  dovra_native_return_void(call->vm);
}

void NvxNativeSystem_getFreeMemory(NvxNativeCall* call) {
  // The program takes 0 for "no memory at all": an unknown answer is -1 instead.
  int64_t free = NvxDevice_getFreeMemory();
  ReturnLong(call, free < 1 ? -1 : free);
}

void NvxNativeSystem_getCurrentTime(NvxNativeCall* call) { ReturnLong(call, NvxTime_getCurrentTimeMillis()); }

void NvxNativeSystem_getTimezone(NvxNativeCall* call) { ReturnLong(call, int64_t(NvxTime_getTimeZoneOffset()) * 1000); }

void NvxNativeSystem_getLocale(NvxNativeCall* call) { ReturnLanguage(call, ""); }

void NvxNativeSystem_getLanguage(NvxNativeCall* call) { ReturnLanguage(call, "en"); }

// ---- Clipboard ----

void NvxNativeClipboard_placeText(NvxNativeCall* call) {
  if (!call->refs[0]) return NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  char buffer[256];
  char* text = NvxVMString_toBuffer(call->vm, call->refs[0], buffer, sizeof buffer);
  if (!text) return NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
  int status = NvxClipboard_setText(call->instance->clipboard, text, -1);
  NvxVMString_release(text, buffer);
  if (status != NVX_OK) return NvxNative_throwStatus(call, status, nullptr);
  dovra_native_return_void(call->vm);
}

void NvxNativeClipboard_getText(NvxNativeCall* call) {
  _NvxClipboard* clipboard = call->instance->clipboard;
  const char* text = clipboard && NvxClipboard_hasText(clipboard) ? NvxClipboard_getText(clipboard) : nullptr;
  NvxNative_returnString(call->instance, text, -1);
}

void NvxNativeClipboard_hasText(NvxNativeCall* call) {
  _NvxClipboard* clipboard = call->instance->clipboard;
  dovra_native_return_int(call->vm, clipboard && NvxClipboard_hasText(clipboard));
}

// ---- Constant answers (0 also stands for false) ----

void NvxNativeAnswer_none(NvxNativeCall* call) { dovra_native_return_void(call->vm); }
void NvxNativeAnswer_true(NvxNativeCall* call) { dovra_native_return_int(call->vm, 1); }
void NvxNativeAnswer_zero(NvxNativeCall* call) { dovra_native_return_int(call->vm, 0); }
void NvxNativeAnswer_null(NvxNativeCall* call) { dovra_native_return_ref(call->vm, 0); }
void NvxNativeAnswer_longMinusOne(NvxNativeCall* call) { ReturnLong(call, -1); }
