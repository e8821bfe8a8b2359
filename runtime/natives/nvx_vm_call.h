// The one way native code of the runtime enters the bytecode program: a call of one of its
// exports (vm_exports.def) with native values as arguments.
//
// A call prepares the export's call record, checks that the function declares exactly the
// int and reference arguments given (receiver included), stores the receiver in the last
// reference slot, fills the other slots in order (making Strings, arrays and Longs straight
// into the call's slots, which the collector sees), runs it and maps an exception that
// left the program to a runtime status (NvxVM_errorFromException). Nothing is written
// into a slot the function does not declare.
//
// Main thread only. A call may be made from inside a native the program is running; it
// runs to completion before that native goes on.
#pragma once

#include <cstdint>

#include "runtime/host/nvx_vm_instance.h"
#include "runtime/vm/dovra.h"

enum NvxVMArgKind : uint8_t {
  NVX_VM_ARG_INT,    // value, unchanged
  NVX_VM_ARG_BOOL,   // 1 when the low byte of value is not zero, else 0
  NVX_VM_ARG_TEXT,   // a String of length bytes of data (negative: up to its NUL); the
                     // String ends at a NUL byte within them; null data: null
  NVX_VM_ARG_BYTES,  // a byte[] copy of length bytes; null data or length 0: null
  NVX_VM_ARG_INTS,   // an int[] copy of length ints; null data or length 0: null
  NVX_VM_ARG_LONG,   // a Long of value (low half) and high
  NVX_VM_ARG_REF,    // the reference in value, unchanged
};

struct NvxVMArg {
  NvxVMArgKind kind;
  int32_t value;
  int32_t high;
  const void* data;
  int32_t length;
};

inline NvxVMArg NvxVMArg_int(int32_t value) { return {NVX_VM_ARG_INT, value, 0, nullptr, 0}; }
inline NvxVMArg NvxVMArg_bool(int32_t value) { return {NVX_VM_ARG_BOOL, value, 0, nullptr, 0}; }
inline NvxVMArg NvxVMArg_text(const char* bytes, int32_t length) { return {NVX_VM_ARG_TEXT, 0, 0, bytes, length}; }
inline NvxVMArg NvxVMArg_bytes(const uint8_t* bytes, int32_t count) { return {NVX_VM_ARG_BYTES, 0, 0, bytes, count}; }
inline NvxVMArg NvxVMArg_ints(const int32_t* ints, int32_t count) { return {NVX_VM_ARG_INTS, 0, 0, ints, count}; }
inline NvxVMArg NvxVMArg_long(int64_t value) {
  return {NVX_VM_ARG_LONG, int32_t(uint32_t(uint64_t(value))), int32_t(uint32_t(uint64_t(value) >> 32)), nullptr, 0};
}
inline NvxVMArg NvxVMArg_ref(dovra_ref_t ref) { return {NVX_VM_ARG_REF, int32_t(ref), 0, nullptr, 0}; }

// How the call is run and what it gives back.
enum NvxVMResultKind : uint8_t {
  NVX_VM_RESULT_NONE,  // dovra_invoke
  NVX_VM_RESULT_INT,   // dovra_invoke_int
  NVX_VM_RESULT_REF,   // dovra_invoke_ref
};

// Calls export `exportIndex` with `args` and, when `receiver` is not null, *receiver in the
// last reference slot. On success *result (when given) holds the int or reference result
// (0 for NVX_VM_RESULT_NONE) and the instance's scheduleAfterEntry has run. Returns 0;
// 4 without a VM or for a negative count of bytes or ints; 5 when the function declares
// other argument counts (nothing is made or run); otherwise the status of the VM's
// exception (a failed preparation, a String that is not strict UTF-8 or no memory for an
// argument: the call is given back; an exception the program did not catch). *result is 0
// on failure.
int NvxVMCall_run(_NvxVMInstance* instance, dovra_export_index_t exportIndex, const dovra_ref_t* receiver,
                  const NvxVMArg* args, int32_t count, NvxVMResultKind resultKind, int32_t* result);
