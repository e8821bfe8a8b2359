// Stand-in for the VM instance's part that comes later: the page engine
// (nvx_document_events.h), with the page engine's table.
#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_document_events.h"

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
int StandInSetRequestParameter(_NvxDocumentLite*, int32_t, const uint8_t*, uint32_t) { return NVX_OK; }

const NvxPageEngineServices kPageEngineStandIn = {StandInGetWrapper,    StandInGetPage,        StandInHasThumbnail,
                                                  StandInMagicPosition, StandInPageInfo,       StandInFreePageInfo,
                                                  StandInSaveDocument,  StandInDocumentVersion, StandInSetRequestParameter};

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
