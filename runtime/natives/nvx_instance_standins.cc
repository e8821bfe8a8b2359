// Stand-ins for the VM instance's parts that come later: the pushed configuration
// (nvx_dynamic_content.h), the program's own requests (nvx_native_request.h) and the page
// engine (nvx_document_events.h), with the page engine's table.
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_document_events.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_native_request.h"
#include "runtime/natives/nvx_vm_entry.h"

struct _NvxDynamicContent {
  _NvxVMInstance* instance;
};

int NvxDynamicContent_create(_NvxDynamicContent** out, _NvxVMInstance* instance) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = static_cast<_NvxDynamicContent*>(NvxMemory_alloc(sizeof(_NvxDynamicContent)));
  if (!*out) return NVX_NO_MEMORY;
  (*out)->instance = instance;
  return NVX_OK;
}

void NvxDynamicContent_destroy(_NvxDynamicContent* record) { NvxMemory_free(record); }

int NvxDynamicContent_writeRequestHeaders(_NvxDynamicContent*, _NvxDocumentLite*) { return NVX_OK; }
void NvxDynamicContent_applyRecords(_NvxDynamicContent*, _NvxVector*) {}
void NvxDynamicContent_applySpeedDialPush(_NvxDynamicContent*, _NvxVector*) {}

void NvxDynamicContent_flushSpeedDialPush(_NvxDynamicContent* record) {
  if (record) NvxVMEntry_speedDialPushClearDeleted(record->instance);
}

void NvxDynamicContent_applyPushedSpeedDials(_NvxDynamicContent*, const void*) {}

void NvxNativeRequest_free(void* record) { NvxMemory_free(record); }
int32_t NvxNativeRequest_getMode(const _NvxNativeRequest*) { return NVX_NATIVE_REQUEST_PLAIN; }
void NvxNativeRequest_dispatch(_NvxNativeRequest*, int32_t, const void*, int32_t) {}

// ---- Page engine: no document has a VM object, a page, a thumbnail or a Vark document ----

namespace {

NvxObjectWrapper* StandInGetWrapper(_NvxDocumentLite*) { return nullptr; }
VarkPage* StandInGetPage(_NvxDocumentLite*) { return nullptr; }
bool StandInHasThumbnail(_NvxDocumentLite*) { return false; }
void StandInMagicPosition(VarkPage*, int32_t* x, int32_t* y) {
  if (x) *x = 0;
  if (y) *y = 0;
}
int StandInPageInfo(VarkPage*, NvxPageInfo*, int32_t) { return NVX_FAILED; }
void StandInFreePageInfo(NvxPageInfo*) {}
int StandInSaveDocument(_NvxDocumentLite*, const char*) { return NVX_FAILED; }
int32_t StandInDocumentVersion(_NvxDocumentLite*) { return 0; }

const NvxPageEngineServices kPageEngineStandIn = {StandInGetWrapper,    StandInGetPage,        StandInHasThumbnail,
                                                  StandInMagicPosition, StandInPageInfo,       StandInFreePageInfo,
                                                  StandInSaveDocument,  StandInDocumentVersion};

NvxPageEngineServices gPageEngine;
bool gPageEngineInstalled = false;

}  // namespace

void NvxPageEngineServices_install(const NvxPageEngineServices* services) {
  gPageEngineInstalled = services != nullptr;
  if (services) gPageEngine = *services;
}

const NvxPageEngineServices* NvxPageEngineServices_get(void) {
  return gPageEngineInstalled ? &gPageEngine : &kPageEngineStandIn;
}
