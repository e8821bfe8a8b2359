// The runtime's native dispatcher: the host's invoke callback, through which every native
// call of the program that the VM does not run itself arrives.
//
// The ids the runtime answers (all within -324..-1) run their case from a jump table
// generated from vm_natives.def, after the dispatcher has popped exactly the arguments of
// the native's signature. A runtime native whose case is not written yet answers its
// default (nvx_native_defaults.cc). The page client's natives (handler page) are
// dispatched the same way, with the case from the page client's case table, installed at
// start-up (their default until then). Every other id goes to the application layer's
// dispatcher, which that layer installs at start-up; an exception escaping from it
// becomes VM exception 18 in the program. An id nobody answers makes the VM raise 24.
//
// Main thread only, inside the VM's native call. No state beyond the installed tables.
#pragma once

#include "runtime/natives/nvx_native_call.h"
#include "runtime/vm/dovra.h"

class PellixRuntime;

// The application layer's dispatcher: true when it finished the call (a result, or a
// pending exception), false when it has no case for the id. It may throw; the runtime's
// dispatcher catches whatever it throws.
typedef bool (*NvxApplicationDispatcher)(PellixRuntime* runtime, dovra_native_id_t id);

// Installs the application layer's dispatcher (null: none, every id it would take is
// unknown). Before the runtime starts.
void NvxRuntime_setApplicationDispatcher(NvxApplicationDispatcher dispatcher);

// Installs the page client's case table: one case (or null) per id from
// NVX_NATIVE_RUNTIME_LOWEST to -1 (index id - NVX_NATIVE_RUNTIME_LOWEST), generated from
// vm_natives.def into the page client; only the ids the table gives the page handler are
// read. Null: none, every page native answers its default. Before the runtime starts.
void NvxRuntime_setPageCases(const NvxNativeCase* cases);

// The invoke callback of dovra_callback_t: the callback table's context is the
// PellixRuntime. True when the native was handled.
bool NvxRuntime_invokeNative(dovra_callback_t* callbacks, dovra_native_id_t id);

// Installs the native interface into the runtime host (runtime/host/nvx_vm_instance.h):
// the VM instance's functions, this dispatcher, the wrappers' collector hooks and the
// program calls the host makes. Before the runtime starts.
void NvxNatives_install(void);
