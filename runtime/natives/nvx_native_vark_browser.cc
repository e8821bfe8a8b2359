// Cases of the browser natives: the program makes a page's document engine, configures it
// and starts its load, then reads its progress. The engine lives in the page client above
// the runtime and is reached only through the page engine's table (nvx_document_events.h).
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_document_events.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_cases.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_native_vark.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/natives/nvx_vm_string.h"
#include "runtime/store/nvx_settings.h"

namespace {

// loadDocument's arguments on the int stack, in declared order.
enum LoadInt {
  kParam15,
  kWidth,
  kHeight,
  kParam56,
  kRenderMode,
  kUnused1,
  kImageMode,
  kRenderFlag3,
  kFontSizeIndex,
  kParam80,
  kLoadReason,
  kRenderValue,
  kOption = 16,
  kOpenMode = 17,
};

// ... and on the reference stack.
enum LoadRef { kListener, kPrevious, kUrl, kReferrer, kFormData, kThumbnailSize };

// The soft reference that holds the page's listener: field 0 the referent, field 1 the
// collector's mark, 0 while it is alive.
constexpr dovra_class_slot_t kSoftReferenceSlot = 16;
constexpr int32_t kSoftReferenceWords = 2;
constexpr int32_t kListenerField = 1;
// The program's int static that turns on the engine's extra capability.
constexpr int32_t kExtraCapabilityStatic = 13;
// A load asked for by the program's reload ('r') always carries the reload flag.
constexpr int32_t kReloadReason = 114;

int SetThumbnailSize(NvxNativeCall* call, _NvxDocumentLite* document) {
  int status = NVX_OK;
  char* size = NvxNativeVark_copyText(call->vm, call->refs[kThumbnailSize], false, &status);
  if (status == NVX_OK) status = NvxPageEngineServices_get()->setThumbnailSize(document, size);
  NvxMemory_free(size);
  return status;
}

int OpenURL(NvxNativeCall* call, _NvxDocumentLite* document) {
  int status = NVX_OK;
  char* url = NvxNativeVark_copyText(call->vm, call->refs[kUrl], false, &status);
  char* referrer = NvxNativeVark_copyText(call->vm, call->refs[kReferrer], true, &status);
  char* formData = NvxNativeVark_copyText(call->vm, call->refs[kFormData], true, &status);
  if (status == NVX_OK)
    status = NvxPageEngineServices_get()->openURL(document, uint8_t(call->ints[kOpenMode]), url, referrer, formData);
  NvxMemory_free(url);
  NvxMemory_free(referrer);
  NvxMemory_free(formData);
  return status;
}

// Steps 2 to 16: the new engine, configured for the page request. The engine is left in
// *out even when a later step fails, for the caller to free.
int CreateAndConfigure(NvxNativeCall* call, _NvxDocumentLite* previous, _NvxDocumentLite** out) {
  _NvxVMInstance* instance = call->instance;
  const NvxPageEngineServices* engine = NvxPageEngineServices_get();
  const int32_t* ints = call->ints;
  int status =
      engine->create(out, instance, instance->fonts, uint16_t(int16_t(ints[kWidth])), uint16_t(int16_t(ints[kHeight])));
  if (status != NVX_OK) return status;
  _NvxDocumentLite* document = *out;
  engine->setGraphicsContext(document, instance->gContext);
  VarkDocument* cached = nullptr;
  if (previous) {
    engine->clearFindIndex(previous);
    cached = engine->getDocument(previous);
  }
  engine->setCachedDocument(document, cached);
  engine->setParam15(document, ints[kParam15]);

  int32_t sizeIndex = ints[kFontSizeIndex];
  if (sizeIndex < 0 || sizeIndex > 2) sizeIndex = 0;
  int32_t fontId = 0;
  NvxVMInstance_getFontSize(instance, sizeIndex, nullptr, &fontId);
  status = engine->setRenderSettings(document, uint8_t(ints[kRenderMode]), uint8_t(ints[kImageMode]),
                                     uint8_t(ints[kRenderFlag3]), uint16_t(fontId), instance->varkInfo.acceptCookies,
                                     uint8_t(ints[kRenderValue]));
  if (status != NVX_OK) return status;
  engine->setOption123(document, uint8_t(ints[kOption]));
  engine->setExtraCapability(document, dovra_get_int_static(call->vm, kExtraCapabilityStatic) != 0);
  engine->setParam80(document, uint16_t(ints[kParam80]));
  engine->setScalePercent(document, instance->varkInfo.normalZoom);
  if (NvxSettings* settings = NvxSettings_get()) {
    status = NvxSettings_setUInt(settings, "General", "DefaultFont", uint32_t(sizeIndex));
    if (status != NVX_OK) return status;
  }
  engine->setParam56(document, ints[kParam56] != 0 || ints[kLoadReason] == kReloadReason);
  engine->setLoadReason(document, uint8_t(ints[kLoadReason]));
  status = SetThumbnailSize(call, document);
  if (status != NVX_OK) return status;
  if (instance->varkInfo.clearCookies) {
    status = engine->requestCookieReset(document);
    if (status != NVX_OK) return status;
    NvxVMInstance_setClearCookies(instance, false);
  }
  engine->setCapabilityBit100000(document, 1);
  return NvxDynamicContent_writeRequestHeaders(instance->dynamicContent, document);
}

// Steps 17 and 18: the browser object in *browser (a temporary root) with the listener's
// soft reference in its field 1. Null or the VM's exception to raise.
dovra_exception_t* MakeBrowserObject(NvxNativeCall* call, NvxObjectWrapper* wrapper, dovra_ref_t* browser,
                                     dovra_ref_t* soft) {
  if (dovra_exception_t* e = NvxObjectWrapper_toVM(wrapper, call->vm, browser)) return e;
  if (dovra_exception_t* e = dovra_new_object(call->vm, kSoftReferenceWords, kSoftReferenceSlot, soft)) return e;
  // The references are read again: making the soft reference may have moved them.
  dovra_set_field(call->vm, *soft, 1, 0);
  dovra_set_field(call->vm, *soft, 0, int32_t(call->refs[kListener]));
  dovra_set_field(call->vm, *browser, kListenerField, int32_t(*soft));
  return nullptr;
}

// Step 21's clean-up: the wrapper, when one was made, frees the engine with it.
void Discard(NvxObjectWrapper* wrapper, _NvxDocumentLite* document) {
  if (wrapper)
    NvxObjectWrapper_release(wrapper);
  else if (document)
    NvxPageEngineServices_get()->destroy(document);
}

}  // namespace

_NvxDocumentLite* NvxNativeVark_document(NvxNativeCall* call, int32_t index) {
  return static_cast<_NvxDocumentLite*>(
      NvxNative_getRecord(call->vm, call->refs[index], NVX_CLASS_SLOT_VMNativeVARKBrowser));
}

_NvxDocumentLite* NvxNativeVark_requireDocument(NvxNativeCall* call, int32_t receiver) {
  _NvxDocumentLite* document = NvxNativeVark_document(call, receiver);
  if (!document) NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  return document;
}

char* NvxNativeVark_copyText(dovra_t* vm, dovra_ref_t text, bool emptyIsAbsent, int* status) {
  if (!text || (emptyIsAbsent && NvxVMString_length(vm, text) == 0)) return nullptr;
  char* copy = NvxVMString_dup(vm, text);
  if (!copy) *status = NVX_NO_MEMORY;
  return copy;
}

// -16: a new page: its engine made, configured, wrapped and loading.
void NvxNativeVARKBrowser_loadDocument(NvxNativeCall* call) {
  _NvxDocumentLite* previous = NvxNativeVark_document(call, kPrevious);
  dovra_ref_t* browserRoot = dovra_temp_root(call->vm);
  dovra_ref_t* softRoot = browserRoot ? dovra_temp_root(call->vm) : nullptr;
  if (!softRoot) {
    NvxNative_throw(call, NVX_VM_OUT_OF_MEMORY, nullptr);
    return;
  }
  _NvxDocumentLite* document = nullptr;
  NvxObjectWrapper* wrapper = nullptr;
  int status = CreateAndConfigure(call, previous, &document);
  if (status == NVX_OK) status = NvxObjectWrapper_createBrowser(&wrapper, document);
  if (status == NVX_OK) {
    if (dovra_exception_t* e = MakeBrowserObject(call, wrapper, browserRoot, softRoot)) {
      *browserRoot = *softRoot = 0;
      Discard(wrapper, document);
      dovra_native_throw(call->vm, e);
      return;
    }
    status = OpenURL(call, document);
  }
  *browserRoot = *softRoot = 0;
  if (status == NVX_OK || status == NVX_NOT_FOUND) {
    // A saved page that has gone: the program rereads its list before it sees the page.
    if (status == NVX_NOT_FOUND) NvxVMEntry_synchronizeSavedPages(call->instance);
    NvxNative_returnWrapper(call->instance, wrapper);
    return;
  }
  Discard(wrapper, document);
  NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
}

// -23: the progress words and traffic counters into fields 3 to 8 of the receiver.
void NvxNativeVARKBrowser_updateProgressInfo(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  const NvxPageEngineServices* engine = NvxPageEngineServices_get();
  int32_t words[5] = {};
  engine->getProgress(document, words);
  uint32_t first = 0, second = 0;
  engine->getTrafficCounters(document, &first, &second);
  uint32_t declared = uint32_t(words[2]), received = uint32_t(words[3]), expected = uint32_t(words[4]);
  // The share of the declared length that the received part of the current document
  // stands for, in 64ths so that 32-bit arithmetic keeps it.
  uint32_t share = received >= expected ? declared : ((received * 64) / expected * declared) / 64;
  dovra_ref_t receiver = call->refs[0];
  dovra_set_field(call->vm, receiver, 3, words[1] & 0xFF);
  dovra_set_field(call->vm, receiver, 4, int32_t(share));
  dovra_set_field(call->vm, receiver, 5, words[2]);
  dovra_set_field(call->vm, receiver, 6, words[4]);
  dovra_set_field(call->vm, receiver, 7, int32_t(first));
  dovra_set_field(call->vm, receiver, 8, int32_t(second));
  dovra_native_return_void(call->vm);
}

// -52: 0 while the page is starting or reading its header, 2 after.
void NvxNativeVARKBrowser_getLoadStatus(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  uint8_t status = NvxPageEngineServices_get()->getLoadStatus(document);
  dovra_native_return_int(call->vm, status == 1 || status == 2 ? 0 : 2);
}

// -56: 1 when the shared connection would carry the URL over its route 0, 2 over route 1,
// 0 for any other route.
void NvxNativeVARKBrowser_getConnectionType(NvxNativeCall* call) {
  int status = NVX_OK;
  char* url = NvxNativeVark_copyText(call->vm, call->refs[0], false, &status);
  if (status != NVX_OK) {
    NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
    return;
  }
  uint32_t route = 0;
  status = NvxPageEngineServices_get()->getConnectionRoute(url ? url : "", url ? int32_t(std::strlen(url)) : 0, &route);
  NvxMemory_free(url);
  if (status != NVX_OK) {
    NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
    return;
  }
  dovra_native_return_int(call->vm, route == 0 ? 1 : route == 1 ? 2 : 0);
}
