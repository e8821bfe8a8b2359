// What a case of the runtime's native dispatcher works with. The dispatcher pops the
// native's arguments with exactly the counts of its signature (vm_natives.def) before the
// case runs, so a case never balances the VM's stacks itself: it reads its arguments here,
// does its work and finishes the call with exactly one of the VM's return or throw
// functions (dovra.h) or NvxNative_returnWrapper / NvxNative_returnString.
//
// A case is named in the body column of its native in vm_natives.def and declared, with
// this signature, in the generated nvx_native_cases.h. Main thread only.
#pragma once

#include <cstdint>

#include "runtime/vm/dovra.h"

class PellixRuntime;
struct _NvxVMInstance;

struct NvxNativeCall {
  PellixRuntime* runtime;    // the host; kept alive for the call
  _NvxVMInstance* instance;  // the runtime's VM instance
  dovra_t* vm;
  dovra_native_id_t id;
  // The int and boolean arguments in declared order.
  const int32_t* ints;
  // The other arguments in declared order, the receiver of an instance native last. They
  // live in the call's temporary roots: the collector sees them and rewrites them when
  // objects move, so read them again after anything that may allocate in the VM.
  dovra_ref_t* refs;
};

typedef void (*NvxNativeCase)(NvxNativeCall* call);

// Out-arguments that a native fills: null for a usable one, else the VM's exception
// record to throw (28 for null or an object of the wrong class, 23 "offset=%d length=%d
// size=%d" when it is too short). A native checks before it writes, so a wrong argument
// never writes past an object.
// An int[] of at least count elements.
dovra_exception_t* NvxNative_checkIntArray(dovra_t* vm, dovra_ref_t array, int32_t count);
// An object of at least fields words (a result object the program made and the native
// fills in).
dovra_exception_t* NvxNative_checkFields(dovra_t* vm, dovra_ref_t object, int32_t fields);
