#include "runtime/natives/nvx_instance.h"

#include <cstring>
#include <string_view>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_object_manager.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_native_request.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/vm/dovra_image_format.h"

namespace {

// fontProgress while no font calculation runs (-1 as a signed byte).
constexpr uint8_t kNoFontCalculation = 255;
constexpr int32_t kFontCalculationDone = 100;

// The text-block scratch list: 16-byte areas, room for 10 at first.
constexpr uint16_t kTextBlockSize = 16;
constexpr uint16_t kTextBlockRoom = 10;

// Setting names are copied here unless they are longer.
constexpr size_t kSettingNameBuffer = 64;

// The program's network types.
constexpr int32_t kNetworkDirect = 6;
constexpr int32_t kNetworkCellular = 1;
constexpr int32_t kNoNetwork = -1;

// Load-state events 0-8 as the program's states.
constexpr int32_t kLoadStates[] = {0, 1, 2, 0, 3, 3, 5, 6, 7};
// Load-state codes that carry no error, and the errors the program tells apart.
constexpr int32_t kNoDocumentMemory = 512;
constexpr int32_t kServerError = 3;
constexpr int32_t kLoginRequired = 337;
constexpr int32_t kLoginPage = 338;
// The connection-error kinds of those errors (0 for any other).
constexpr int32_t kKindServerError = 3;
constexpr int32_t kKindLoginRequired = 1;
constexpr int32_t kKindLoginPage = 4;

// The browser object of a page: field 1 holds the soft reference to the page's listener,
// field 2 the node path of the current find position.
constexpr int32_t kBrowserListenerField = 1;
constexpr int32_t kBrowserNodePathField = 2;
constexpr int32_t kNodePathFirstElement = 2;

// VM exception codes (class slots).
constexpr int32_t kExceptionRange = 23;
constexpr int32_t kExceptionOther = 26;
constexpr int32_t kException27 = 27;
constexpr int32_t kExceptionNull = 28;
constexpr int32_t kExceptionMemory = 29;
constexpr int32_t kExceptionIO = 33;
constexpr int32_t kExceptionEOF = 34;

dovra_t* VMOf(_NvxVMInstance* instance) {
  return instance && instance->vtbl.getVM ? instance->vtbl.getVM(instance) : nullptr;
}

bool IsCallable(_NvxVMInstance* instance) { return instance->vtbl.isCallable && instance->vtbl.isCallable(instance); }

NvxDocumentEventCallback GetDocLiteCallback(_NvxVMInstance*) { return NvxVMInstance_onDocumentEvent; }
void Nothing(_NvxVMInstance*) {}

bool FontCalculationRuns(const _NvxVMInstance* instance) { return int8_t(instance->varkInfo.fontProgress) >= 0; }

void OnReachability(void* userData, int32_t flags) {
  auto* instance = static_cast<_NvxVMInstance*>(userData);
  if (!IsCallable(instance)) return;
  int32_t type = (flags & NVX_NETWORK_DIRECT)     ? kNetworkDirect
                 : (flags & NVX_NETWORK_CELLULAR) ? kNetworkCellular
                                                  : kNoNetwork;
  NvxVMEntry_connectionTypeChanged(instance, type);
}

std::string_view View(const NvxEventText& text) {
  return text.bytes ? std::string_view(text.bytes, text.length) : std::string_view();
}

// ---- Document events ------------------------------------------------------------------------

void OnLoadState(_NvxVMInstance* instance, int32_t event, int32_t code, _NvxDocumentLite* document) {
  if (code != 0 && code != kNoDocumentMemory) {
    int32_t kind = code == kServerError     ? kKindServerError
                   : code == kLoginRequired ? kKindLoginRequired
                   : code == kLoginPage     ? kKindLoginPage
                                            : 0;
    // A failed load ends a font calculation it started.
    if (FontCalculationRuns(instance)) NvxVMInstance_setFontProgress(instance, kFontCalculationDone);
    NvxVMEntry_queueConnectionError(instance, document, kind);
  }
  if (event == 6 || event == 8) NvxLruCache_updateByteLimit();
  NvxVMEntry_queueStateChanged(instance, document, kLoadStates[event]);
}

// The server name is the last text; when the server leaves it empty it may be given in
// the third as "auth_server=<name>", up to the next "&" or the end of the text.
void OnAuthentication(_NvxVMInstance* instance, _NvxDocumentLite* document, const NvxAuthenticationRecord* record) {
  if (!record) return;
  std::string_view server = View(record->texts[3]);
  std::string_view third = View(record->texts[2]);
  if (server.empty() && !third.empty()) {
    static constexpr std::string_view kKey = "auth_server=";
    size_t at = third.find(kKey);
    if (at != std::string_view::npos) {
      std::string_view value = third.substr(at + kKey.size());
      server = value.substr(0, value.find('&'));
    }
  }
  std::string_view t0 = View(record->texts[0]), t1 = View(record->texts[1]);
  NvxVMEntry_queueAuthenticationRequired(instance, document, server.data(), int32_t(server.size()), t0.data(),
                                         int32_t(t0.size()), t1.data(), int32_t(t1.size()), third.data(),
                                         int32_t(third.size()));
}

void OnDownload(_NvxVMInstance* instance, _NvxDocumentLite* document, const NvxDownloadRecord* record) {
  if (!document || !record || !NvxVMInstance_getBrowserListener(instance, document)) return;
  NvxEventText origin = {nullptr, 0};
  for (int32_t i = 0; i < record->attributeCount && record->attributes; i++) {
    if (record->attributes[i].type == 'o') {
      origin = record->attributes[i].value;
      break;
    }
  }
  const NvxEventText* t = record->texts;
  NvxVMEntry_queueDownloadRequest(instance, document, t[0].bytes, t[0].length, t[1].bytes, t[1].length, t[2].bytes,
                                  t[2].length, origin.bytes, origin.length, nullptr, 0, record->number, 0);
}

void OnScriptDialog(_NvxVMInstance* instance, _NvxDocumentLite* document, const NvxScriptDialogRecord* record) {
  if (!record) return;
  const NvxEventText* t = record->texts;
  NvxVMEntry_queueVarkShowJSDialog(instance, document, record->kind, t[0].bytes, t[0].length, t[1].bytes, t[1].length,
                                   t[2].bytes, t[2].length, t[3].bytes, t[3].length, t[4].bytes, t[4].length,
                                   t[5].bytes, t[5].length);
}

void OnContentMagic(_NvxVMInstance* instance, _NvxDocumentLite* document) {
  const NvxPageEngineServices* engine = NvxPageEngineServices_get();
  VarkPage* page = document ? engine->getPage(document) : nullptr;
  if (!page) return;
  int32_t x = 0, y = 0;
  engine->getMagicPosition(page, &x, &y);
  NvxVMEntry_queueReadContentMagic(instance, document, x, y);
}

// The page header: its size, title and URL base, second header text, whether there is a
// thumbnail, its first flag and its maximum age.
void OnHeaderRead(_NvxVMInstance* instance, _NvxDocumentLite* document) {
  const NvxPageEngineServices* engine = NvxPageEngineServices_get();
  VarkPage* page = document ? engine->getPage(document) : nullptr;
  if (!page) return;
  NvxPageInfo info;
  std::memset(&info, 0, sizeof(info));
  if (engine->getPageInfo(page, &info, NVX_PAGE_INFO_ALL) != NVX_OK) return;
  NvxVMEntry_queueReadHeader(instance, document, info.width, info.height, info.title, -1, info.urlBase, -1,
                             info.secondText, info.secondTextLength, engine->hasThumbnail(document) ? 1 : 0,
                             info.flags & 1, info.maxAge);
  engine->freePageInfo(&info);
}

// A new push sequence number wakes every push channel once.
void OnPushSequence(_NvxVMInstance* instance, int32_t sequence) {
  _NvxObjectManager* requests = instance->nativeRequests;
  if (sequence <= instance->lastLinkEvent || !requests) return;
  instance->lastLinkEvent = sequence;
  for (int32_t id = NvxObjectManager_next(requests, -1); id != -1; id = NvxObjectManager_next(requests, id)) {
    auto* request = static_cast<_NvxNativeRequest*>(NvxObjectManager_get(requests, id));
    if (request && NvxNativeRequest_getMode(request) == NVX_NATIVE_REQUEST_PUSH_SERVICE)
      NvxNativeRequest_dispatch(request, NVX_NATIVE_REQUEST_EVENT_NOTIFICATION, nullptr, 0);
  }
}

// The page's browser object: the VM object of the document's handle.
dovra_ref_t BrowserObject(_NvxDocumentLite* document) {
  if (!document) return 0;
  return NvxObjectWrapper_getHandle(NvxPageEngineServices_get()->getWrapper(document));
}

// Field `field` of an object that has it; 0 otherwise.
dovra_ref_t FieldOf(dovra_t* vm, dovra_ref_t object, int32_t field) {
  if (!object || dovra_object_size(vm, object) <= field) return 0;
  return dovra_ref_t(dovra_get_field(vm, object, field));
}

void OnFindPosition(_NvxVMInstance* instance, _NvxDocumentLite* document, NvxNodePathView* view) {
  if (!view) return;
  view->elements = nullptr;
  view->count = 0;
  dovra_t* vm = VMOf(instance);
  if (vm) NvxNative_getNodePath(vm, FieldOf(vm, BrowserObject(document), kBrowserNodePathField), view);
}

}  // namespace

// ---- Life cycle -------------------------------------------------------------------------------

int NvxVMInstance_init(_NvxVMInstance* instance) {
  if (!instance) return NVX_INVALID_ARGUMENT;
  std::memset(instance, 0, sizeof(*instance));
  instance->vtbl.getDocLiteCallback = GetDocLiteCallback;
  instance->vtbl.scheduleMainEntry = Nothing;
  instance->vtbl.scheduleAfterEntry = Nothing;
  instance->generalSettingsHandler = NvxVMInstance_generalSettingsHandler;
  instance->varkInfo.fontProgress = kNoFontCalculation;
  instance->varkInfo.acceptCookies = 1;
  for (NvxFontSize& size : instance->fontSizes) size = {-1, -1};

  int status = NvxVector_create(&instance->varkInfo.textBlocksBuffer, kTextBlockSize, nullptr, kTextBlockRoom);
  if (status == NVX_OK) status = NvxClipboard_create(&instance->clipboard);
  if (status == NVX_OK) status = NvxDynamicContent_create(&instance->dynamicContent, instance);
  if (status == NVX_OK) status = NvxObjectManager_create(&instance->nativeRequests, NvxNativeRequest_free);
  if (status == NVX_OK) {
    const QuorConnectionServices* quor = QuorConnectionServices_get();
    status = quor->create(&instance->nrConnection, quor->readDefaultServerType());
  }
  return status;
}

void NvxVMInstance_destroy(_NvxVMInstance* instance) {
  if (!instance) return;
  if (NvxReachability* reachability = NvxReachability_getGlobal())
    NvxReachability_removeListener(reachability, OnReachability, instance);
  NvxObjectManager_destroy(instance->nativeRequests);
  instance->nativeRequests = nullptr;
  // The connection is cleared as well, so that a second destroy releases nothing twice.
  if (instance->nrConnection) QuorConnectionServices_get()->release(instance->nrConnection);
  instance->nrConnection = nullptr;
  NvxDynamicContent_destroy(instance->dynamicContent);
  instance->dynamicContent = nullptr;
  NvxClipboard_destroy(instance->clipboard);
  instance->clipboard = nullptr;
  if (instance->gContext) instance->gContext->release(instance->gContext);
  instance->gContext = nullptr;
  NvxFontsCollection_release(instance->fonts);
  instance->fonts = nullptr;
  NvxVector_destroy(instance->varkInfo.textBlocksBuffer);
  instance->varkInfo.textBlocksBuffer = nullptr;
}

void NvxVMInstance_runQueuedCall(_NvxVMInstance* instance, int32_t, void* record) {
  if (!record) return;
  NvxQueuedCallRun run;
  std::memcpy(&run, record, sizeof(run));
  run(instance, record);
}

// ---- Accessors ---------------------------------------------------------------------------------

bool NvxVMInstance_getAcceptCookies(const _NvxVMInstance* instance) { return instance->varkInfo.acceptCookies != 0; }

void NvxVMInstance_setAcceptCookies(_NvxVMInstance* instance, bool accept) {
  instance->varkInfo.acceptCookies = accept ? 1 : 0;
}

bool NvxVMInstance_getClearCookies(const _NvxVMInstance* instance) { return instance->varkInfo.clearCookies != 0; }

void NvxVMInstance_setClearCookies(_NvxVMInstance* instance, bool clear) {
  instance->varkInfo.clearCookies = clear ? 1 : 0;
  if (!clear) return;
  if (NvxSettings* settings = NvxSettings_get()) NvxSettings_setBool(settings, "VeskServer", "CookieReset", true);
}

uint16_t NvxVMInstance_getNormalZoom(const _NvxVMInstance* instance) { return instance->varkInfo.normalZoom; }

_NvxVector* NvxVMInstance_getTextBlocksBuffer(const _NvxVMInstance* instance) {
  return instance->varkInfo.textBlocksBuffer;
}

NvxGraphicsContext* NvxVMInstance_getGraphicsContext(const _NvxVMInstance* instance) { return instance->gContext; }
NvxFontsCollection* NvxVMInstance_getFonts(const _NvxVMInstance* instance) { return instance->fonts; }
_NvxObjectManager* NvxVMInstance_getNativeRequests(const _NvxVMInstance* instance) { return instance->nativeRequests; }
_QuorConnection* NvxVMInstance_getConnection(const _NvxVMInstance* instance) { return instance->nrConnection; }

void NvxVMInstance_setFontSize(_NvxVMInstance* instance, int32_t index, int32_t size, int32_t id) {
  if (index < 0 || index > 2) return;
  instance->fontSizes[index] = {size, id};
}

int NvxVMInstance_getFontSize(const _NvxVMInstance* instance, int32_t index, int32_t* size, int32_t* id) {
  if (index < 0 || index > 2) return NVX_FAILED;
  if (size) *size = instance->fontSizes[index].size;
  if (id) *id = instance->fontSizes[index].id;
  return NVX_OK;
}

// ---- Font progress ----------------------------------------------------------------------------

void NvxVMInstance_setFontProgress(_NvxVMInstance* instance, int32_t progress) {
  bool wasRunning = FontCalculationRuns(instance);
  instance->varkInfo.fontProgress = uint8_t(progress);
  if (!wasRunning) NvxVMEntry_varkCalculatingFontData(instance, kFontCalculationDone);
  if (progress == kFontCalculationDone) {
    NvxVMEntry_varkCalculatingFontDataFinished(instance);
    instance->varkInfo.fontProgress = kNoFontCalculation;
  }
}

int32_t NvxVMInstance_getFontProgress(const _NvxVMInstance* instance) {
  return FontCalculationRuns(instance) ? int32_t(instance->varkInfo.fontProgress) : kFontCalculationDone;
}

// ---- Settings ---------------------------------------------------------------------------------

int NvxVMInstance_applySetting(_NvxVMInstance* instance, const char* name, int32_t length, int32_t value) {
  if (!instance || !name || !instance->generalSettingsHandler) return NVX_OK;
  size_t n = length < 0 ? std::strlen(name) : size_t(length);
  char buffer[kSettingNameBuffer];
  char* copy = n < sizeof(buffer) ? buffer : static_cast<char*>(NvxMemory_alloc(n + 1));
  if (!copy) return NVX_OK;
  std::memcpy(copy, name, n);
  copy[n] = 0;
  instance->generalSettingsHandler(instance, copy, value);
  if (copy != buffer) NvxMemory_free(copy);
  return NVX_OK;
}

int NvxVMInstance_generalSettingsHandler(_NvxVMInstance* instance, const char* name, int32_t value) {
  if (!instance || !name) return NVX_OK;
  NvxSettings* settings = NvxSettings_get();
  std::string_view setting = name;
  if (setting == "cookies") {
    instance->varkInfo.acceptCookies = value != 0 ? 1 : 0;
  } else if (setting == "protocol") {
    if (settings && NvxSettings_setBool(settings, "VeskServer", "EnableSockets", value != 0) == NVX_OK) {
      const QuorConnectionServices* quor = QuorConnectionServices_get();
      if (_QuorConnection* shared = quor->retainShared()) {
        quor->requestNetworkTest(shared, 0);
        quor->release(shared);
      }
    }
  } else if (setting == "imagequality") {
    if (settings) NvxSettings_setInt(settings, "General", "Images", value < 1 ? 0 : value);
  } else if (setting == "fullscreen") {
    if (settings) NvxSettings_setBool(settings, "General", "FullscreenMode", value != 0);
  } else if (setting == "zoom") {
    instance->varkInfo.normalZoom = uint16_t(value);
  } else if (setting == "eula_agreed") {
    if (settings) NvxSettings_setBool(settings, "General", "Eula", value != 0);
  }
  return NVX_OK;
}

// ---- Network type ------------------------------------------------------------------------------

void NvxVMInstance_startReachability(_NvxVMInstance* instance) {
  NvxReachability* reachability = NvxReachability_getGlobal();
  if (!instance || !reachability) return;
  NvxReachability_query(reachability, OnReachability, instance);
  NvxReachability_addListener(reachability, OnReachability, instance);
}

// ---- Document events ----------------------------------------------------------------------------

void NvxVMInstance_onDocumentEvent(_NvxVMInstance* instance, int32_t event, int32_t code, void* record,
                                   void* documentPointer) {
  if (!instance) return;
  auto* document = static_cast<_NvxDocumentLite*>(documentPointer);
  if (event >= 0 && event <= NVX_DOCUMENT_EVENT_LAST_LOAD_STATE) {
    OnLoadState(instance, event, code, document);
    return;
  }
  _NvxDynamicContent* pushed = instance->dynamicContent;
  switch (event) {
    case NVX_DOCUMENT_EVENT_REQUEST_HEADERS:
      if (pushed) NvxDynamicContent_writeRequestHeaders(pushed, document);
      break;
    case NVX_DOCUMENT_EVENT_FONT_PROGRESS: NvxVMInstance_setFontProgress(instance, int8_t(code)); break;
    case NVX_DOCUMENT_EVENT_AUTHENTICATION:
      OnAuthentication(instance, document, static_cast<const NvxAuthenticationRecord*>(record));
      break;
    case NVX_DOCUMENT_EVENT_DOWNLOAD:
      OnDownload(instance, document, static_cast<const NvxDownloadRecord*>(record));
      break;
    case NVX_DOCUMENT_EVENT_SCRIPT_DIALOG:
      OnScriptDialog(instance, document, static_cast<const NvxScriptDialogRecord*>(record));
      break;
    case NVX_DOCUMENT_EVENT_INVALIDATED: NvxVMEntry_queueInvalidatedAreaChanged(instance, document); break;
    case NVX_DOCUMENT_EVENT_CONTENT_MAGIC: OnContentMagic(instance, document); break;
    case NVX_DOCUMENT_EVENT_HEADER_READ: OnHeaderRead(instance, document); break;
    case NVX_DOCUMENT_EVENT_CONTENT_BLOCKS:
      NvxVMEntry_queueContentBlocksChanged(instance, document, static_cast<const int32_t*>(record), code);
      break;
    case NVX_DOCUMENT_EVENT_PUSH_SEQUENCE: OnPushSequence(instance, code); break;
    case NVX_DOCUMENT_EVENT_PUSHED_RECORDS:
      if (pushed) NvxDynamicContent_applyRecords(pushed, static_cast<_NvxVector*>(record));
      break;
    case NVX_DOCUMENT_EVENT_SPEED_DIAL_PUSH:
      if (pushed) NvxDynamicContent_applySpeedDialPush(pushed, static_cast<_NvxVector*>(record));
      break;
    case NVX_DOCUMENT_EVENT_SPEED_DIAL_FLUSH:
      if (pushed) NvxDynamicContent_flushSpeedDialPush(pushed);
      break;
    case NVX_DOCUMENT_EVENT_PUSHED_GROUPS:
      if (pushed) NvxDynamicContent_applyPushedSpeedDials(pushed, record);
      break;
    case NVX_DOCUMENT_EVENT_CLEARED_SPEED_DIALS:
      NvxVMEntry_queueResetClearedSpeedDials(instance, static_cast<const uint8_t*>(record), code);
      break;
    case NVX_DOCUMENT_EVENT_SPEED_DIAL_USAGE:
      NvxVMEntry_queueResetSpeedDialV2Usage(instance, static_cast<const uint8_t*>(record), code);
      break;
    case NVX_DOCUMENT_EVENT_THUMBNAIL:
      if (document && NvxPageEngineServices_get()->hasThumbnail(document))
        NvxVMEntry_queueUpdateThumbnail(instance, document);
      break;
    case NVX_DOCUMENT_EVENT_META_VIEWPORT: NvxVMEntry_queueUpdateMetaViewport(instance, document); break;
    case NVX_DOCUMENT_EVENT_META_REFRESH:
      if (auto* refresh = static_cast<const NvxMetaRefreshRecord*>(record))
        NvxVMEntry_queueMetaRefresh(instance, document, refresh->url.bytes, refresh->url.length, refresh->number,
                                    refresh->flag);
      break;
    case NVX_DOCUMENT_EVENT_DATA_USAGE:
      if (auto* usage = static_cast<const NvxDataUsageRecord*>(record))
        NvxVMEntry_sendDataUsage(instance, usage->second, usage->first, usage->second, 0, 0);
      break;
    case NVX_DOCUMENT_EVENT_FIND_POSITION:
      OnFindPosition(instance, document, static_cast<NvxNodePathView*>(record));
      break;
    default: break;  // 13, 29 and unknown events: nothing
  }
}

dovra_ref_t NvxVMInstance_getBrowserListener(_NvxVMInstance* instance, _NvxDocumentLite* document) {
  dovra_t* vm = VMOf(instance);
  if (!vm) return 0;
  return FieldOf(vm, FieldOf(vm, BrowserObject(document), kBrowserListenerField), 0);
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

// ---- Status mappings ----------------------------------------------------------------------------

int32_t NvxVM_exceptionFromError(int status) {
  switch (status) {
    case NVX_OK: return 0;
    case NVX_NO_MEMORY:
    case kNoDocumentMemory: return kExceptionMemory;
    case NVX_INVALID_ARGUMENT: return kExceptionNull;
    case NVX_NOT_FOUND:
    case NVX_SHORT_READ:
    case NVX_WRITE_FAILED:
    case 10: return kExceptionIO;
    case NVX_END_OF_STREAM: return kExceptionEOF;
    default: return kExceptionOther;
  }
}

int NvxVM_errorFromException(dovra_t* vm, const dovra_exception_t* exception) {
  if (!vm) return NVX_INVALID_ARGUMENT;
  if (!exception) return NVX_OK;
  switch (dovra_exception_code(exception)) {
    case kExceptionRange:
    case kException27: return NVX_OVERFLOW;
    case kExceptionNull: return NVX_INVALID_ARGUMENT;
    case kExceptionMemory: return NVX_NO_MEMORY;
    case kExceptionEOF: return NVX_END_OF_STREAM;
    default: return NVX_FAILED;
  }
}

int NvxVM_bootStatusFromError(int status) {
  if (status == NVX_OK) return 0;
  return status == NVX_INVALID_ARGUMENT ? 2 : 1;
}

void NvxNative_collectGarbage(dovra_t* vm, int32_t level) {
  if (vm) dovra_gc(vm, level);
}
