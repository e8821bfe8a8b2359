// The page client's part of the native interface: the cases of the natives that
// vm_natives.def gives the page handler (the Vark browser, its context menu and select
// widget, the Vark utilities), which work on the page's document engine, and the callback
// through which those engines' events reach the program (nvx_page_events.h). The cases
// are generated into a case table (nvx_page_native_table.cc) that the runtime's dispatcher
// runs them from once it is installed.
//
// Main thread only.
#pragma once

#include "runtime/natives/nvx_native_call.h"
#include "runtime/natives/nvx_native_ids.h"

// One case (or null) per id from NVX_NATIVE_RUNTIME_LOWEST to -1.
extern const NvxNativeCase kNvxPageNativeCases[-NVX_NATIVE_RUNTIME_LOWEST];

// Installs the page client's cases into the runtime's dispatcher and its event callback
// into the VM instances. Before the runtime starts.
void NvxPageNatives_install(void);
