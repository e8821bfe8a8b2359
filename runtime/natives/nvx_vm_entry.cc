#include "runtime/natives/nvx_vm_entry.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_call.h"
#include "runtime/natives/nvx_vm_entry_forms.h"

// The entries themselves (nvx_vm_entries.cc) are generated from the export table, each one
// call of a form of nvx_vm_entry_forms.h; here are the calls behind the forms.

namespace nvx_vm_entry_forms {

namespace {

// ---- Queued calls ------------------------------------------------------------------------

// A queued call: its run function, then the entry's arguments in order (texts, bytes and
// ints pointing to private copies; a reference argument holding the index of its handle),
// then the handles: the page's browser object or the handler first, then the references.
struct QueuedCall {
  NvxQueuedCallRun run;
  int32_t exportIndex;
  Target target;
  int32_t argCount;
  NvxVMArg args[kMaxQueuedArgs];
  int32_t handleCount;
  dovra_handle_t handles[2];
};

bool OwnsCopy(const NvxVMArg& arg) {
  return arg.kind == NVX_VM_ARG_TEXT || arg.kind == NVX_VM_ARG_BYTES || arg.kind == NVX_VM_ARG_INTS;
}

void FreeQueuedCall(_NvxVMInstance* instance, QueuedCall* call) {
  for (int32_t i = 0; i < call->argCount; i++)
    if (OwnsCopy(call->args[i])) NvxMemory_free(const_cast<void*>(call->args[i].data));
  // A VM that is gone took its handles' links with it.
  if (dovra_t* vm = NvxVMInstance_getVM(instance))
    for (int32_t i = 0; i < call->handleCount; i++) dovra_handle_unregister(vm, &call->handles[i]);
  NvxMemory_free(call);
}

// The browser object while its page's document engine lives; 0 once it has gone.
dovra_ref_t LiveBrowser(dovra_t* vm, dovra_ref_t ref) {
  NvxObjectWrapper* wrapper = NvxNative_getWrapper(vm, ref);
  if (!wrapper || wrapper->kind != NVX_WRAPPER_RUNTIME || !NvxObjectWrapper_getObject(wrapper)) return 0;
  return ref;
}

int RunQueuedCall(_NvxVMInstance* instance, void* record) {
  auto* call = static_cast<QueuedCall*>(record);
  int status = NVX_INVALID_ARGUMENT;
  dovra_t* vm = NvxVMInstance_getVM(instance);
  // After shutdown the program is entered no more: the call is dropped.
  if (vm && instance->vtbl.isCallable && instance->vtbl.isCallable(instance)) {
    NvxVMArg args[kMaxQueuedArgs];
    for (int32_t i = 0; i < call->argCount; i++) {
      args[i] = call->args[i];
      if (args[i].kind == NVX_VM_ARG_REF) args[i].value = int32_t(call->handles[args[i].value].ptr);
    }
    dovra_ref_t target = call->handleCount > 0 ? call->handles[0].ptr : 0;
    switch (call->target) {
      case Target::page:
        status = CallBrowser(instance, call->exportIndex, LiveBrowser(vm, target), args, call->argCount);
        break;
      case Target::handler:
        status =
            CallWithReceiver(instance, call->exportIndex, target, args, call->argCount, NVX_VM_RESULT_NONE, nullptr);
        break;
      case Target::none:
        status = NvxVMCall_run(instance, call->exportIndex, nullptr, args, call->argCount, NVX_VM_RESULT_NONE, nullptr);
        break;
    }
  }
  FreeQueuedCall(instance, call);
  return status;
}

void Hold(dovra_t* vm, QueuedCall* call, dovra_ref_t ref) {
  dovra_handle_t* handle = &call->handles[call->handleCount++];
  dovra_handle_init(handle);
  dovra_handle_register(vm, handle);
  handle->ptr = ref;
}

}  // namespace

// ---- The calls behind the forms ----------------------------------------------------------

int CallBrowser(_NvxVMInstance* instance, int32_t exportIndex, dovra_ref_t browser, const NvxVMArg* args,
                int32_t count) {
  if (!NvxVMInstance_getVM(instance)) return NVX_INVALID_ARGUMENT;
  // A page whose browser has no listener yet hears nothing; that is no failure.
  dovra_ref_t listener = NvxVMInstance_getBrowserListener(instance, browser);
  if (!listener) return NVX_OK;
  return NvxVMCall_run(instance, exportIndex, &listener, args, count, NVX_VM_RESULT_NONE, nullptr);
}

int CallWithReceiver(_NvxVMInstance* instance, int32_t exportIndex, dovra_ref_t receiver, const NvxVMArg* args,
                     int32_t count, NvxVMResultKind resultKind, int32_t* result) {
  if (result) *result = 0;
  if (!receiver) return NVX_INVALID_ARGUMENT;
  return NvxVMCall_run(instance, exportIndex, &receiver, args, count, resultKind, result);
}

int Queue(_NvxVMInstance* instance, int32_t exportIndex, Target target, dovra_ref_t targetRef, const NvxVMArg* args,
          int32_t count) {
  dovra_t* vm = NvxVMInstance_getVM(instance);
  if (!vm || !instance->vtbl.delayEntry) return NVX_INVALID_ARGUMENT;
  for (int32_t i = 0; i < count; i++)
    if (OwnsCopy(args[i]) && args[i].data && args[i].length < 0 && args[i].kind != NVX_VM_ARG_TEXT)
      return NVX_INVALID_ARGUMENT;
  auto* call = static_cast<QueuedCall*>(NvxMemory_calloc(1, sizeof(QueuedCall)));
  if (!call) return NVX_NO_MEMORY;
  call->run = RunQueuedCall;
  call->exportIndex = exportIndex;
  call->target = target;
  call->argCount = count;
  if (target != Target::none) Hold(vm, call, targetRef);
  bool copied = true;
  for (int32_t i = 0; i < count; i++) {
    NvxVMArg arg = args[i];
    switch (arg.kind) {
      case NVX_VM_ARG_TEXT: arg.data = NvxVMEntry_copyText(static_cast<const char*>(arg.data), &arg.length); break;
      case NVX_VM_ARG_BYTES: arg.data = NvxVMEntry_copyBytes(arg.data, arg.length); break;
      case NVX_VM_ARG_INTS:
        arg.data = arg.length <= INT32_MAX / int32_t(sizeof(int32_t))
                       ? NvxVMEntry_copyBytes(arg.data, arg.length * int32_t(sizeof(int32_t)))
                       : nullptr;
        break;
      case NVX_VM_ARG_BOOL: arg.value = (arg.value & 0xFF) != 0 ? 1 : 0; break;
      case NVX_VM_ARG_REF:
        Hold(vm, call, dovra_ref_t(arg.value));
        arg.value = call->handleCount - 1;
        break;
      default: break;
    }
    call->args[i] = arg;
    if (OwnsCopy(arg) && !arg.data && args[i].data) copied = false;
  }
  if (!copied) {
    FreeQueuedCall(instance, call);
    return NVX_NO_MEMORY;
  }
  // From here the record belongs to the queue; its run function frees it.
  instance->vtbl.delayEntry(instance, exportIndex, call);
  return NVX_OK;
}

}  // namespace nvx_vm_entry_forms

// ---- Helpers -------------------------------------------------------------------------------

char* NvxVMEntry_copyText(const char* text, int32_t* length) {
  if (!text || !length) return nullptr;
  if (*length < 0) {
    size_t n = std::strlen(text);
    if (n > size_t(INT32_MAX)) return nullptr;
    *length = int32_t(n);
  }
  auto* copy = static_cast<char*>(NvxMemory_alloc(size_t(*length) + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, size_t(*length));
  copy[*length] = 0;
  return copy;
}

void* NvxVMEntry_copyBytes(const void* bytes, int32_t count) {
  if (!bytes || count < 0) return nullptr;
  void* copy = NvxMemory_alloc(count > 0 ? size_t(count) : 1);
  if (copy && count > 0) std::memcpy(copy, bytes, size_t(count));
  return copy;
}

int NvxVMEntry_sendDataUsage(_NvxVMInstance* in, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  dovra_t* vm = NvxVMInstance_getVM(in);
  if (!vm) return NVX_INVALID_ARGUMENT;
  // The object is held by a handle from its making until the call's slot holds it.
  dovra_handle_t record;
  dovra_handle_init(&record);
  dovra_handle_register(vm, &record);
  int status;
  if (dovra_exception_t* ex =
          dovra_new_object(vm, NVX_OBJECT_WORDS_VMVarkDataUsage, NVX_CLASS_SLOT_VMVarkDataUsage, &record.ptr)) {
    status = NvxVM_errorFromException(vm, ex);
  } else {
    const int32_t counters[] = {a, b, c, d, e};
    for (int32_t i = 0; i < 5; i++) {
      dovra_set_field(vm, record.ptr, 2 * i, counters[i]);
      dovra_set_field(vm, record.ptr, 2 * i + 1, counters[i] < 0 ? -1 : 0);
    }
    status = NvxVMEntry_varkNotifyDataUsage(in, record.ptr);
  }
  dovra_handle_unregister(vm, &record);
  return status;
}
