/*
 * Carries one call into the VM: arguments are counted by slot type, compared with what the export
 * declares, converted into the prepared call's slots, and then the call is invoked. Ints and
 * references have separate slot arrays, each filled in argument order, with the receiver last
 * among the references. A prepared call that is given up before its invoke must be released, and
 * an exception must be turned into a status before anything else is asked of the VM.
 */
#include "runtime/natives/nvx_vm_call.h"

#include <cstring>

#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_instance.h"

namespace {

bool IsIntKind(NvxVMArgKind kind) { return kind == NVX_VM_ARG_INT || kind == NVX_VM_ARG_BOOL; }

// The bytes of a text up to its first NUL, as a String in *slot.
dovra_exception_t* MakeText(dovra_t* vm, const NvxVMArg& arg, dovra_ref_t* slot) {
  const char* bytes = static_cast<const char*>(arg.data);
  // Null data leaves the slot at the 0 MakeRef put there. Length 0 with data does not stop here
  // and goes on to make an empty String.
  if (!bytes) return nullptr;
  size_t length = arg.length < 0 ? std::strlen(bytes) : size_t(arg.length);
  // Bytes "ab\0cd" with length 5 are cut to length 2.
  const void* nul = std::memchr(bytes, 0, length);
  if (nul) length = size_t(static_cast<const char*>(nul) - bytes);
  return dovra_new_string_utf8(vm, bytes, int32_t(length), slot);
}

dovra_exception_t* MakeBytes(dovra_t* vm, const NvxVMArg& arg, dovra_ref_t* slot) {
  // Tests for null before the length is used, which is why HasNegativeCount lets a negative count
  // pass when there is no data.
  if (!arg.data || arg.length == 0) return nullptr;
  uint8_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_byte_array(vm, arg.length, slot, &data)) return e;
  std::memcpy(data, arg.data, size_t(arg.length));
  return nullptr;
}

dovra_exception_t* MakeInts(dovra_t* vm, const NvxVMArg& arg, dovra_ref_t* slot) {
  if (!arg.data || arg.length == 0) return nullptr;
  int32_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_int_array(vm, arg.length, slot, &data)) return e;
  std::memcpy(data, arg.data, size_t(arg.length) * sizeof(int32_t));
  return nullptr;
}

// Makes the argument's VM value straight into its slot (a root of the prepared call).
dovra_exception_t* MakeRef(dovra_t* vm, const NvxVMArg& arg, dovra_ref_t* slot) {
  *slot = 0;
  switch (arg.kind) {
    case NVX_VM_ARG_TEXT: return MakeText(vm, arg, slot);
    case NVX_VM_ARG_BYTES: return MakeBytes(vm, arg, slot);
    case NVX_VM_ARG_INTS: return MakeInts(vm, arg, slot);
    case NVX_VM_ARG_LONG: return dovra_new_long(vm, arg.value, arg.high, slot);
    case NVX_VM_ARG_REF: *slot = dovra_ref_t(arg.value); return nullptr;
    default: return nullptr;
  }
}

// Such a count would turn into a huge size in memcpy. Texts are left out because a negative length
// there means "up to the NUL".
bool HasNegativeCount(const NvxVMArg* args, int32_t count) {
  for (int32_t i = 0; i < count; i++)
    if ((args[i].kind == NVX_VM_ARG_BYTES || args[i].kind == NVX_VM_ARG_INTS) && args[i].data && args[i].length < 0)
      return true;
  return false;
}

}  // namespace

int NvxVMCall_run(_NvxVMInstance* instance, dovra_export_index_t exportIndex, const dovra_ref_t* receiver,
                  const NvxVMArg* args, int32_t count, NvxVMResultKind resultKind, int32_t* result) {
  if (result) *result = 0;
  dovra_t* vm = NvxVMInstance_getVM(instance);
  if (!vm || count < 0 || (count > 0 && !args) || HasNegativeCount(args, count)) return NVX_INVALID_ARGUMENT;

  int32_t wantInts = 0, wantRefs = receiver ? 1 : 0;
  // For an int, a text and a bool with a receiver this gives 2 ints and 2 references; the text
  // then lands in refs[0] and the receiver in refs[1].
  for (int32_t i = 0; i < count; i++) ++*(IsIntKind(args[i].kind) ? &wantInts : &wantRefs);

  int32_t intCount = 0, refCount = 0;
  int32_t* ints = nullptr;
  dovra_ref_t* refs = nullptr;
  dovra_call_t* call = nullptr;
  if (dovra_exception_t* e = dovra_prepare_call(vm, exportIndex, &intCount, &refCount, &ints, &refs, &call))
    return NvxVM_errorFromException(vm, e);
  // A function that declares other arguments (an image that does not match the table)
  // gets none: its slots are never written.
  if (intCount != wantInts || refCount != wantRefs) {
    dovra_release_call(vm, call);
    return NVX_OVERFLOW;
  }
  // The index is valid because a receiver was counted in wantRefs and the counts were found equal.
  if (receiver) refs[refCount - 1] = *receiver;
  int32_t nextInt = 0, nextRef = 0;
  for (int32_t i = 0; i < count; i++) {
    const NvxVMArg& arg = args[i];
    if (arg.kind == NVX_VM_ARG_INT) {
      ints[nextInt++] = arg.value;
    } else if (arg.kind == NVX_VM_ARG_BOOL) {
      // Only the low byte counts: 256 gives 0, and 257 gives 1.
      ints[nextInt++] = (arg.value & 0xFF) != 0 ? 1 : 0;
    } else if (dovra_exception_t* e = MakeRef(vm, arg, &refs[nextRef++])) {
      // The status is taken before the release, since the release is itself a VM call and could
      // end the exception record.
      int status = NvxVM_errorFromException(vm, e);
      dovra_release_call(vm, call);
      return status;
    }
  }

  dovra_exception_t* e = nullptr;
  switch (resultKind) {
    case NVX_VM_RESULT_NONE: e = dovra_invoke(vm, call); break;
    case NVX_VM_RESULT_INT: e = dovra_invoke_int(vm, call, result); break;
    case NVX_VM_RESULT_REF: {
      dovra_ref_t ref = 0;
      e = dovra_invoke_ref(vm, call, &ref);
      if (result) *result = int32_t(ref);
      break;
    }
  }
  // The exception record lasts only until the next VM call: read it first.
  int status = e ? NvxVM_errorFromException(vm, e) : NVX_OK;
  // Clears what the invoke may have left in the result, so a failed call gives 0.
  if (e && result) *result = 0;
  // Runs after an exception too, but not after the early returns above, where the program was
  // never entered. It comes after the status is read because it may call the VM again.
  if (instance->vtbl.scheduleAfterEntry) instance->vtbl.scheduleAfterEntry(instance);
  return status;
}
