/*
 * Connects the page client to the runtime by handing over its native cases and its document-event
 * callback.
 */
#include "vesk/natives/nvx_page_natives.h"

#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_dispatch.h"
#include "vesk/natives/nvx_page_events.h"

void NvxPageNatives_install(void) {
  NvxRuntime_setPageCases(kNvxPageNativeCases);
  NvxVMInstance_setDocumentEventCallback(NvxVMInstance_onDocumentEvent);
}
