// Cases of the browser natives: the program makes a page's document engine, configures it
// and starts its load, then reads its progress, its page facts, links and forms, and saves
// the page.
#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_device.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_support.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_saved_pages.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/natives/nvx_vm_string.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "runtime/vm/dovra_image_format.h"
#include "vesk/connection/quor_connection.h"
#include "vesk/engine/nvx_document_elements.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/natives/nvx_native_vark.h"
#include "vesk/natives/nvx_page_native_cases.h"
#include "vesk/page/vark_page.h"
#include "vesk/vark/vark_document.h"

namespace ini = nvx_settings_format;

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
// A node path in an int[] starts at element 2.
constexpr int32_t kNodePathFirstElement = 2;

// The engine reports to the VM instance through the callback the instance names, with
// the instance as the engine's user data.
void ForwardToInstance(void* userData, int32_t event, int32_t value, void* record, _NvxDocumentLite* document) {
  auto* instance = static_cast<_NvxVMInstance*>(userData);
  NvxDocumentEventCallback callback = instance->vtbl.getDocLiteCallback(instance);
  if (callback) callback(instance, event, value, record, document);
}

void DestroyDocument(void* document) { NvxDocumentLite_destroy(static_cast<NvxDocumentLite*>(document)); }

// The page's handle on the VM: the wrapper becomes the engine's, and the engine is
// destroyed when the wrapper goes.
int CreateBrowserWrapper(NvxObjectWrapper** out, NvxDocumentLite* document) {
  int status = NvxObjectWrapper_create(out, document, DestroyDocument, NVX_CLASS_SLOT_VMNativeVARKBrowser,
                                       NVX_OBJECT_WORDS_VMNativeVARKBrowser);
  if (status == NVX_OK) NvxDocumentLite_setWrapper(document, *out);
  return status;
}

int SetThumbnailSize(NvxNativeCall* call, _NvxDocumentLite* document) {
  int status = NVX_OK;
  char* size = NvxNativeVark_copyText(call->vm, call->refs[kThumbnailSize], false, &status);
  if (status == NVX_OK) status = NvxDocumentLite_setThumbnailSize(document, size);
  NvxMemory_free(size);
  return status;
}

int OpenURL(NvxNativeCall* call, _NvxDocumentLite* document) {
  int status = NVX_OK;
  char* url = NvxNativeVark_copyText(call->vm, call->refs[kUrl], false, &status);
  char* referrer = NvxNativeVark_copyText(call->vm, call->refs[kReferrer], true, &status);
  char* formData = NvxNativeVark_copyText(call->vm, call->refs[kFormData], true, &status);
  if (status == NVX_OK) status = NvxDocumentLite_openURL(document, call->ints[kOpenMode], url, referrer, formData);
  NvxMemory_free(url);
  NvxMemory_free(referrer);
  NvxMemory_free(formData);
  return status;
}

// Steps 2 to 16: the new engine, configured for the page request. The engine is left in
// *out even when a later step fails, for the caller to free.
int CreateAndConfigure(NvxNativeCall* call, _NvxDocumentLite* previous, _NvxDocumentLite** out) {
  _NvxVMInstance* instance = call->instance;
  const int32_t* ints = call->ints;
  int status = NvxDocumentLite_create(out, ForwardToInstance, instance, instance->fonts,
                                      uint16_t(int16_t(ints[kWidth])), uint16_t(int16_t(ints[kHeight])));
  if (status != NVX_OK) return status;
  _NvxDocumentLite* document = *out;
  NvxDocumentLite_setGraphicsContext(document, instance->gContext);
  VarkDocument* cached = nullptr;
  if (previous) {
    NvxDocumentLite_clearFindIndex(previous);
    cached = NvxDocumentLite_getDocument(previous);
  }
  NvxDocumentLite_setCachedDocument(document, cached);
  NvxDocumentLite_setParam15(document, ints[kParam15]);

  int32_t sizeIndex = ints[kFontSizeIndex];
  if (sizeIndex < 0 || sizeIndex > 2) sizeIndex = 0;
  int32_t fontId = 0;
  NvxVMInstance_getFontSize(instance, sizeIndex, nullptr, &fontId);
  status = NvxDocumentLite_setRenderSettings(document, uint8_t(ints[kRenderMode]), uint8_t(ints[kImageMode]),
                                             uint8_t(ints[kRenderFlag3]), uint16_t(fontId),
                                             instance->varkInfo.acceptCookies, uint8_t(ints[kRenderValue]));
  if (status != NVX_OK) return status;
  NvxDocumentLite_setOption123(document, uint8_t(ints[kOption]));
  NvxDocumentLite_setExtraCapability(document, dovra_get_int_static(call->vm, kExtraCapabilityStatic) != 0);
  NvxDocumentLite_setParam80(document, uint16_t(ints[kParam80]));
  NvxDocumentLite_setScalePercent(document, instance->varkInfo.normalZoom);
  if (NvxSettings* settings = NvxSettings_get()) {
    status = NvxSettings_setUInt(settings, ini::kGeneralSection, ini::kDefaultFontKey, uint32_t(sizeIndex));
    if (status != NVX_OK) return status;
  }
  NvxDocumentLite_setParam56(document, ints[kParam56] != 0 || ints[kLoadReason] == kReloadReason);
  NvxDocumentLite_setLoadReason(document, uint8_t(ints[kLoadReason]));
  status = SetThumbnailSize(call, document);
  if (status != NVX_OK) return status;
  if (instance->varkInfo.clearCookies) {
    status = NvxDocumentLite_requestCookieReset(document);
    if (status != NVX_OK) return status;
    NvxVMInstance_setClearCookies(instance, false);
  }
  NvxDocumentLite_setCapabilityBit100000(document, 1);
  return NvxDynamicContent_writeRequestHeaders(instance->dynamicContent, NvxNativeVark_setRequestParameter, document);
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
    NvxDocumentLite_destroy(document);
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

void NvxNative_getNodePath(dovra_t* vm, dovra_ref_t array, NvxNodePathView* view) {
  if (!view) return;
  view->elements = nullptr;
  view->count = 0;
  if (!vm || !array || dovra_class_of(vm, array) != dovra_class_at(vm, dovra_format::kSlotIntArray)) return;
  int32_t length = dovra_int_array_length(vm, array);
  if (length <= kNodePathFirstElement) return;
  view->elements = dovra_int_array_data(vm, array, kNodePathFirstElement);
  view->count = length - kNodePathFirstElement;
}

const uint32_t* NvxNativeVark_offsetsOf(const NvxNodePathView* path) {
  return path && path->elements && path->count > 0
             ? reinterpret_cast<const uint32_t*>(path->elements) - VARK_BLOCK_OFFSETS_HEADER
             : nullptr;
}

int32_t NvxNativeVark_countOf(const NvxNodePathView* path) { return NvxNativeVark_offsetsOf(path) ? path->count : 0; }

NvxNativeVarkFolds::NvxNativeVarkFolds(const NvxDocumentLite* document, const NvxNodePathView* path)
    : count_(path && path->elements ? path->count : 0) {
  if (!path || !path->elements) return;
  const uint32_t* whole = reinterpret_cast<const uint32_t*>(path->elements) - VARK_BLOCK_OFFSETS_HEADER;
  int32_t blocks = NvxDocumentLite_getContentBlockCount(document);
  if (count_ >= blocks) {
    words_ = whole;
    return;
  }
  copy_.assign(whole, whole + VARK_BLOCK_OFFSETS_HEADER + count_);
  copy_.resize(size_t(VARK_BLOCK_OFFSETS_HEADER + blocks), 0);
  words_ = copy_.data();
}

int NvxNativeVark_setRequestParameter(void* target, int32_t parameter, const uint8_t* bytes, uint32_t length) {
  auto* document = static_cast<NvxDocumentLite*>(target);
  switch (parameter) {
    case 77: return NvxDocumentLite_setDynamicContentChecksums(document, bytes, length);
    case 73: return NvxDocumentLite_setDynamicHeader73(document, bytes, length);
    case 79: return NvxDocumentLite_setDynamicHeader79(document, bytes, length);
    case 107: return NvxDocumentLite_setSpeedDialPushV2Header(document, bytes, length);
    case 108: return NvxDocumentLite_setClearedSpeedDialsV2(document, bytes, length);
    case 112: return NvxDocumentLite_setSpeedDialV2UsageHeader(document, bytes, length);
    default: return NVX_FAILED;
  }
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
  if (status == NVX_OK) status = CreateBrowserWrapper(&wrapper, document);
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
  NvxProgressInfo progress = NvxDocumentLite_getProgressInfo(document);
  const int32_t words[5] = {progress.state, progress.percent, progress.declaredLength, progress.received,
                            progress.expected};
  uint32_t first = 0, second = 0;
  NvxDocumentLite_getTrafficCounters(document, &first, &second);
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
  uint8_t status = NvxDocumentLite_getLoadStatus(document);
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
  // The route the shared page-server connection would take for the URL (no referrer).
  uint32_t route = 0;
  QuorConnection* connection = QuorConnection_retainShared();
  if (connection) {
    route = QuorConnection_getConnectionTypeForURL(connection, url ? url : "", url ? int32_t(std::strlen(url)) : 0,
                                                   nullptr, -1);
    QuorConnection_release(connection);
  }
  NvxMemory_free(url);
  if (!connection) {
    NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
    return;
  }
  dovra_native_return_int(call->vm, route == 0 ? 1 : route == 1 ? 2 : 0);
}

namespace {

bool Live(const NvxDocumentLite* document) { return NvxNativeVark_isLive(document); }

// A String of the engine's text, the empty String for a text of no bytes.
void ReturnText(NvxNativeCall* call, const char* text, int32_t length) {
  NvxNative_returnString(call->instance, text && length > 0 ? text : "", text && length > 0 ? length : 0);
}

// An instance native whose only reference is the receiver: `act` on its document, then
// nothing to return; 28 without a document.
template <typename Act>
void OnDocument(NvxNativeCall* call, Act act) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  act(document);
  dovra_native_return_void(call->vm);
}

// ... or answering the int `read` gives for its document.
template <typename Read>
void ReturnIntOf(NvxNativeCall* call, Read read) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (document) dovra_native_return_int(call->vm, int32_t(read(document)));
}

// The page of an instance native whose only reference is the receiver; null with the call
// finished with 28 when there is no document or no page.
VarkPage* RequirePage(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return nullptr;
  VarkPage* page = NvxDocumentLite_getPage(document);
  if (!page) NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
  return page;
}

// The initial scroll point's x (axis 0) or y.
void ReturnMagic(NvxNativeCall* call, int axis) {
  VarkPage* page = RequirePage(call);
  if (!page) return;
  int32_t x = 0, y = 0;
  VarkPage_getMagicPosition(page, &x, &y);
  dovra_native_return_int(call->vm, axis == 0 ? x : y);
}

// The x (axis 0) or y of a named link's target.
void ReturnNamedTarget(NvxNativeCall* call, int axis) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  int32_t x = 0, y = 0;
  if (Live(document)) NvxDocumentLite_getNamedLinkTarget(document, call->ints[0], &x, &y);
  dovra_native_return_int(call->vm, axis == 0 ? x : y);
}

using ElementText = const char* (*)(_NvxDocumentLite*, int32_t, int32_t*);
using FormText = int (*)(_NvxDocumentLite*, int32_t, const char**, int32_t*);

// A link text of the element: null without one.
void ReturnLinkText(NvxNativeCall* call, ElementText read) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  int32_t length = 0;
  const char* text = Live(document) ? read(document, call->ints[0], &length) : nullptr;
  NvxNative_returnString(call->instance, text, text ? length : 0);
}

// A form text of the element: null when the engine fails, the empty String without text.
void ReturnFormText(NvxNativeCall* call, FormText read) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  const char* text = nullptr;
  int32_t length = 0;
  if (!Live(document) || read(document, call->ints[0], &text, &length) != NVX_OK) {
    dovra_native_return_ref(call->vm, 0);
    return;
  }
  ReturnText(call, text, length);
}

// The font of a form element, scaled by numerator / denominator when they differ, as a
// new font object of the program. The document is not required: without one there are no
// fonts, which raises 28.
void ReturnFormFont(NvxNativeCall* call, int32_t numerator, int32_t denominator) {
  _NvxDocumentLite* document = NvxNativeVark_document(call, 0);
  int32_t id = Live(document) ? NvxDocumentLite_getFormFontId(document, call->ints[0]) : 0;
  NvxFontsCollection* fonts = Live(document) ? NvxDocumentLite_getFonts(document) : nullptr;
  NvxFont* font = fonts ? NvxFontsCollection_getFont(fonts, id) : nullptr;
  if (!font) {
    NvxNative_throw(call, NvxVM_exceptionFromError(NVX_INVALID_ARGUMENT), nullptr);
    return;
  }
  void* scaled = nullptr;
  if (numerator != denominator) {
    bool scalesItself = false;
    if (NvxFontObject_getProperty(font, NVX_FONT_PROPERTY_CAN_SCALE, &scalesItself) && scalesItself) {
      int status = NvxFontObject_createScaled(font, numerator, denominator, &scaled);
      if (status != NVX_OK) {
        NvxFontObject_release(scaled);
        NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
        return;
      }
    } else {
      scaled = NvxFontsCollection_createScaled(fonts, font, numerator, denominator);
    }
  }
  NvxObjectWrapper* wrapper = nullptr;
  int status = NvxObjectWrapper_createFont(&wrapper, scaled ? scaled : static_cast<void*>(font));
  NvxFontObject_release(scaled);  // the wrapper holds its own reference
  if (status != NVX_OK) {
    NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
    return;
  }
  NvxNative_returnNewWrapper(call, wrapper);
}

// The meta-viewport info object: three 16-bit values and a byte.
constexpr dovra_class_slot_t kMetaViewportSlot = NVX_CLASS_SLOT_VMMetaViewportInfo;
constexpr int32_t kMetaViewportWords = NVX_OBJECT_WORDS_VMMetaViewportInfo;

}  // namespace

// ---- Page lifetime ----

// -69.
void NvxNativeVARKBrowser_dispose(NvxNativeCall* call) {
  OnDocument(call, [](_NvxDocumentLite* document) { NvxDocumentLite_dispose(document); });
}

// -25.
void NvxNativeVARKBrowser_stop(NvxNativeCall* call) {
  OnDocument(call, [](_NvxDocumentLite* document) {
    if (Live(document)) NvxDocumentLite_stop(document);
  });
}

// -67.
void NvxNativeVARKBrowser_markActive(NvxNativeCall* call) {
  OnDocument(call, [](_NvxDocumentLite* document) {
    if (Live(document)) NvxDocumentLite_markActive(document);
  });
}

// -18: with the flag, every cached image of the page goes, not only those out of view.
void NvxNativeVARKBrowser_clearImageCache(NvxNativeCall* call) {
  OnDocument(call, [call](_NvxDocumentLite* document) {
    if (Live(document)) NvxDocumentLite_clearImageCache(document, call->ints[0] != 0 ? 1 : 0);
  });
}

// -17: a copy of the page's picture, null without one.
void NvxNativeVARKBrowser_getThumbnailData(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  int32_t length = 0;
  const uint8_t* bytes = Live(document) ? NvxDocumentLite_getThumbnailData(document, &length) : nullptr;
  if (!bytes || length <= 0) {
    dovra_native_return_ref(call->vm, 0);
    return;
  }
  dovra_ref_t array = 0;
  uint8_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_byte_array(call->vm, length, &array, &data)) {
    dovra_native_throw(call->vm, e);
    return;
  }
  std::memcpy(data, bytes, size_t(length));
  dovra_native_return_ref(call->vm, array);
}

// -22: pages are always painted into a buffer of their own first.
void NvxNativeVARKBrowser_isBackBuffered(NvxNativeCall* call) { dovra_native_return_int(call->vm, 1); }

// ---- Load state and page facts ----

// -53.
void NvxNativeVARKBrowser_getHttpStatus(NvxNativeCall* call) {
  ReturnIntOf(call, [](_NvxDocumentLite* document) { return NvxDocumentLite_getHttpStatus(document); });
}

// -54.
void NvxNativeVARKBrowser_getCacheInfo(NvxNativeCall* call) {
  ReturnIntOf(call, [](_NvxDocumentLite* document) { return NvxDocumentLite_getCacheInfo(document); });
}

// -55.
void NvxNativeVARKBrowser_getMaxAge(NvxNativeCall* call) {
  ReturnIntOf(call,
              [](_NvxDocumentLite* document) { return Live(document) ? NvxDocumentLite_getMaxAge(document) : 0; });
}

// -51: 1 while the page's header cannot be read.
void NvxNativeVARKBrowser_getSecurityLevel(NvxNativeCall* call) {
  VarkPage* page = RequirePage(call);
  if (!page) return;
  VarkPageInfo info{};
  if (VarkPage_getInfo(page, &info, VARK_INFO_FLAGS) != NVX_OK) return dovra_native_return_int(call->vm, 1);
  int32_t level = VarkPageInfo_getSecurityLevel(&info);
  VarkPageInfo_free(&info);
  dovra_native_return_int(call->vm, level);
}

// -49, -50.
void NvxNativeVARKBrowser_getMagicX(NvxNativeCall* call) { ReturnMagic(call, 0); }
void NvxNativeVARKBrowser_getMagicY(NvxNativeCall* call) { ReturnMagic(call, 1); }

// -103.
void NvxNativeVARKBrowser_getPrivateTabContext(NvxNativeCall* call) {
  ReturnIntOf(call, [](_NvxDocumentLite* document) { return NvxDocumentLite_getPrivateTabContext(document); });
}

// -68.
void NvxNativeVARKBrowser_canBeShared(NvxNativeCall* call) {
  ReturnIntOf(
      call, [](_NvxDocumentLite* document) { return Live(document) && NvxDocumentLite_canBeShared(document) ? 1 : 0; });
}

// -105: a new meta-viewport info object, null when the page has no meta viewport.
void NvxNativeVARKBrowser_getMetaViewportInfo(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  VarkViewport viewport{};
  if (!Live(document) || NvxDocumentLite_getMetaViewportInfo(document, &viewport) != NVX_OK) {
    dovra_native_return_ref(call->vm, 0);
    return;
  }
  dovra_ref_t info = 0;
  if (dovra_exception_t* e = dovra_new_object(call->vm, kMetaViewportWords, kMetaViewportSlot, &info)) {
    dovra_native_throw(call->vm, e);
    return;
  }
  for (int32_t i = 0; i < 3; i++) dovra_set_field(call->vm, info, i, viewport.values[i]);
  dovra_set_field(call->vm, info, 3, viewport.last);
  dovra_native_return_ref(call->vm, info);
}

// ---- Links ----

// -26.
void NvxNativeVARKBrowser_getLinkType(NvxNativeCall* call) {
  ReturnIntOf(call, [call](_NvxDocumentLite* document) {
    return Live(document) ? NvxDocumentLite_getLinkType(document, call->ints[0]) : uint8_t('D');
  });
}

// -27, -28.
void NvxNativeVARKBrowser_getLinkText(NvxNativeCall* call) { ReturnLinkText(call, NvxDocumentLite_getLinkText); }
void NvxNativeVARKBrowser_getLinkOriginalURL(NvxNativeCall* call) {
  ReturnLinkText(call, NvxDocumentLite_getLinkOriginalURL);
}

// -29: null when the engine fails or the element has no target.
void NvxNativeVARKBrowser_getLinkTarget(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  char* target = nullptr;
  if (!Live(document) || NvxDocumentLite_getLinkTarget(document, call->ints[0], &target) != NVX_OK) {
    NvxMemory_free(target);
    target = nullptr;
  }
  NvxNative_returnString(call->instance, target, -1);
  NvxMemory_free(target);
}

// -30, -31.
void NvxNativeVARKBrowser_getNamedLinkTargetX(NvxNativeCall* call) { ReturnNamedTarget(call, 0); }
void NvxNativeVARKBrowser_getNamedLinkTargetY(NvxNativeCall* call) { ReturnNamedTarget(call, 1); }

// -64: the search for the elements in a rectangle of the view of the node path.
void NvxNativeVARKBrowser_findLinkAreasInit(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 1);
  if (!document) return;
  NvxNodePathView path{};
  NvxNative_getNodePath(call->vm, call->refs[0], &path);
  const int32_t* r = call->ints;
  if (Live(document))
    NvxDocumentLite_findLinkAreasInit(document, NvxNativeVark_offsetsOf(&path), NvxNativeVark_countOf(&path), r[0],
                                      r[1], r[2], r[3]);
  dovra_native_return_void(call->vm);
}

// ---- Forms ----

// -35.
void NvxNativeVARKBrowser_getInputType(NvxNativeCall* call) {
  ReturnIntOf(call, [call](_NvxDocumentLite* document) {
    return Live(document) ? NvxDocumentLite_getInputType(document, call->ints[0]) : uint8_t(255);
  });
}

// -39, -40, -42.
void NvxNativeVARKBrowser_getFormValue(NvxNativeCall* call) { ReturnFormText(call, NvxDocumentLite_getFormValue); }
void NvxNativeVARKBrowser_getCurrentFormValue(NvxNativeCall* call) {
  ReturnFormText(call, NvxDocumentLite_getCurrentFormValue);
}
void NvxNativeVARKBrowser_getFormName(NvxNativeCall* call) { ReturnFormText(call, NvxDocumentLite_getFormName); }

// -43: the first control of that name and type letter takes the value. The name and the
// value are passed whole: a cut value would fill a login form wrongly.
void NvxNativeVARKBrowser_updateFormValue(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 2);
  if (!document) return;
  if (!call->refs[0] || !call->refs[1]) {
    NvxNative_throw(call, NVX_VM_NULL_POINTER, "Null pointer exception");
    return;
  }
  int status = NVX_OK;
  char* name = NvxNativeVark_copyText(call->vm, call->refs[0], false, &status);
  char* value = NvxNativeVark_copyText(call->vm, call->refs[1], false, &status);
  if (status == NVX_OK && Live(document))
    NvxDocumentLite_updateFormValue(document, name, uint8_t(call->ints[0]), value);
  NvxMemory_free(name);
  NvxMemory_free(value);
  if (status != NVX_OK) {
    NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
    return;
  }
  dovra_native_return_void(call->vm);
}

// -36.
void NvxNativeVARKBrowser_clearPasswordFields(NvxNativeCall* call) {
  OnDocument(call, [](_NvxDocumentLite* document) {
    if (Live(document)) NvxDocumentLite_clearPasswordFields(document);
  });
}

// -45: the user field's name (0) or the password field's (1) of the login form the server
// described; the empty String when none is known.
void NvxNativeVARKBrowser_getAutoCompleteField(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  uint32_t which = uint32_t(call->ints[0]);
  if (which > 1) {
    NvxNative_throw(call, NVX_VM_ILLEGAL_ARGUMENT, nullptr);
    return;
  }
  const char* text = nullptr;
  int32_t length = 0;
  if (!Live(document) || NvxDocumentLite_getAutoCompleteField(document, int32_t(which), &text, &length) != NVX_OK)
    text = nullptr;
  ReturnText(call, text, length);
}

// -63: asks the user for a file for the named field of this page; the first String is not
// used.
void NvxNativeVARKBrowser_setFileForUpload(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 2);
  if (!document) return;
  int status = NVX_OK;
  char* field = NvxNativeVark_copyText(call->vm, call->refs[1], false, &status);
  if (field && Live(document)) NvxPhotoUploader_getPhotoForForm(document, field, NvxDocumentLite_photoPicked);
  NvxMemory_free(field);
  if (status != NVX_OK) {
    NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
    return;
  }
  dovra_native_return_void(call->vm);
}

// -41.
void NvxNativeVARKBrowser_getFormFont(NvxNativeCall* call) { ReturnFormFont(call, 1, 1); }

// -106: the font scaled by a / b.
void NvxNativeVARKBrowser_getScaledFormFont(NvxNativeCall* call) { ReturnFormFont(call, call->ints[1], call->ints[2]); }

// ---- Settings, configuration and downloads ----

// -47: the instance's settings handler takes the named setting.
void NvxNativeVARKBrowser_applySetting(NvxNativeCall* call) {
  int status = NVX_OK;
  char* name = NvxNativeVark_copyText(call->vm, call->refs[0], false, &status);
  if (status != NVX_OK) {
    NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
    return;
  }
  int result = NvxVMInstance_applySetting(call->instance, name, -1, call->ints[0]);
  NvxMemory_free(name);
  dovra_native_return_int(call->vm, result);
}

// -97: the next page request asks the server to reset the cookies.
void NvxNativeVARKBrowser_clearCookiesAndSensitiveData(NvxNativeCall* call) {
  NvxVMInstance_setClearCookies(call->instance, true);
  dovra_native_return_void(call->vm);
}

// -102: the user asks for a network test of the shared page-server connection.
void NvxNativeVARKBrowser_enableNetworkTest(NvxNativeCall* call) {
  const QuorConnectionServices* quor = QuorConnectionServices_get();
  if (_QuorConnection* connection = quor->retainShared()) {
    quor->requestNetworkTest(connection, 1);
    quor->release(connection);
  }
  dovra_native_return_void(call->vm);
}

// -104: the client keeps no entropy of its own.
void NvxNativeVARKBrowser_saveEntropy(NvxNativeCall* call) { dovra_native_return_void(call->vm); }

// -98, -99: the client has neither page.
void NvxNativeVARKBrowser_getLandingPageURL(NvxNativeCall* call) { dovra_native_return_ref(call->vm, 0); }
void NvxNativeVARKBrowser_getBlockInfoURL(NvxNativeCall* call) { dovra_native_return_ref(call->vm, 0); }

// -57 .. -62: the client has no download manager: no download is ever made, so every
// other download native has nothing to act on.
void NvxNativeVARKBrowser_createDownload(NvxNativeCall* call) { dovra_native_return_int(call->vm, 0); }
void NvxNativeVARKBrowser_startDownload(NvxNativeCall* call) { dovra_native_return_void(call->vm); }
void NvxNativeVARKBrowser_pauseDownload(NvxNativeCall* call) { dovra_native_return_void(call->vm); }
void NvxNativeVARKBrowser_abortDownload(NvxNativeCall* call) { dovra_native_return_void(call->vm); }
void NvxNativeVARKBrowser_deleteDownloadedFile(NvxNativeCall* call) { dovra_native_return_void(call->vm); }
void NvxNativeVARKBrowser_getDownloadByteProgress(NvxNativeCall* call) { dovra_native_return_int(call->vm, 0); }

// ---- Saving the page ----

// -72: the receiver's page to a new file; int[2] {number, format version}.
void NvxNativeVARKBrowser_savePage(NvxNativeCall* call) {
  _NvxDocumentLite* document = NvxNativeVark_requireDocument(call, 0);
  if (!document) return;
  char* path = nullptr;
  int32_t number = 0;
  int status = NvxSavedPages_makeName(&path, &number);
  if (status != NVX_OK) {
    NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
    return;
  }
  status = NvxDocumentLite_saveDocument(document, path);
  NvxMemory_free(path);
  if (status != NVX_OK) {
    NvxSavedPages_remove(number);  // a page not saved whole
    NvxNative_throw(call, NvxVM_exceptionFromError(status), nullptr);
    return;
  }
  dovra_ref_t array = 0;
  int32_t* data = nullptr;
  if (dovra_exception_t* e = dovra_new_int_array(call->vm, 2, &array, &data)) {
    NvxSavedPages_remove(number);  // a page the program never learns of
    dovra_native_throw(call->vm, e);
    return;
  }
  data[0] = number;
  VarkDocument* saved = NvxDocumentLite_getDocument(document);
  data[1] = saved ? VarkDocument_getVersion(saved) : 0;
  dovra_native_return_ref(call->vm, array);
}
