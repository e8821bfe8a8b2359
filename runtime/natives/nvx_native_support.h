// Helpers shared by the cases of the stream, data-store, file, system and UI-store
// natives: how a runtime status finishes a call, and the checks of what the program
// passes. Internal to runtime/natives.
#pragma once

#include <cstdint>

#include "runtime/natives/nvx_native_call.h"

struct _NvxObjectWrapper;

// VM exception codes the natives raise.
constexpr int32_t NVX_VM_INDEX_OUT_OF_RANGE = 23;
constexpr int32_t NVX_VM_ILLEGAL_ARGUMENT = 26;
constexpr int32_t NVX_VM_NULL_POINTER = 28;
constexpr int32_t NVX_VM_OUT_OF_MEMORY = 29;
constexpr int32_t NVX_VM_IO_EXCEPTION = 33;
constexpr int32_t NVX_VM_EOF_EXCEPTION = 34;

// The exception a runtime status raises in the stream and file natives: 1 (a short read
// or write) 33, any other as NvxVM_exceptionFromError maps it.
int32_t NvxNative_exceptionForStatus(int status);
// Finishes the call with that exception; the message may be null.
void NvxNative_throwStatus(NvxNativeCall* call, int status, const char* message);
void NvxNative_throw(NvxNativeCall* call, int32_t code, const char* message);

// Finishes the call with a new VM object for a wrapper that holds a new native object
// and drops the native reference. When the VM object cannot be made the wrapper (and so
// its object) is released and the VM's exception raised.
void NvxNative_returnNewWrapper(NvxNativeCall* call, _NvxObjectWrapper* wrapper);

// Null for a byte[] (or null when allowNull), else the exception to raise: 28 for a null
// array or an object of another class.
dovra_exception_t* NvxNative_checkByteArray(dovra_t* vm, dovra_ref_t array, bool allowNull);
