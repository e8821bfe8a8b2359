// The page's events, as the page client hands them to the program: the event callback of
// the pages' document engines (nvx_document_lite_events.h), which the VM instance answers
// through its getDocLiteCallback once the page client has installed it.
//
// Most events become queued calls of the program (runtime/natives/nvx_vm_entry.h), so that
// the program is never entered from inside the page engine; font progress and data usage
// call it at once. The pushed configuration goes to the instance's dynamic content.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/host/nvx_vm_instance.h"

// (instance, event, code, record, document): an NvxDocumentEventCallback.
void NvxVMInstance_onDocumentEvent(_NvxVMInstance* instance, int32_t event, int32_t code, void* record, void* document);
