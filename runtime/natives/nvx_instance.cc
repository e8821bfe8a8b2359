/*
 * Sets up and tears down the record of a VM instance and moves state between the host and the
 * program that runs in it. Init zeroes the record and gives it defaults and owned parts, and has
 * to run before the other functions; destroy also takes a record that init left half filled. Named
 * settings come in through a handler stored in the record and end in its fields or in the settings
 * store. Font progress and network changes go out to the program through NvxVMEntry calls. The
 * document event callback is shared by all instances, and the last functions translate status
 * codes.
 */
#include "runtime/natives/nvx_instance.h"

#include <cstring>
#include <string_view>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_object_manager.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_native_request.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/net/nvx_reachability.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"

namespace ini = nvx_settings_format;

namespace {

// fontProgress while no font calculation runs (-1 as a signed byte).
constexpr uint8_t kNoFontCalculation = 255;
// Doubles as the value reported to the program when a calculation starts and as the answer while
// none runs.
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

// A document engine's status for a document it had no memory for.
constexpr int32_t kNoDocumentMemory = 512;

// The browser object of a page: field 1 holds the soft reference to the page's listener.
constexpr int32_t kBrowserListenerField = 1;

// VM exception codes (class slots).
constexpr int32_t kExceptionRange = 23;
constexpr int32_t kExceptionOther = 26;
constexpr int32_t kException27 = 27;
constexpr int32_t kExceptionNull = 28;
constexpr int32_t kExceptionMemory = 29;
constexpr int32_t kExceptionIO = 33;
constexpr int32_t kExceptionEOF = 34;

// An empty slot counts as not callable, which is the state init leaves, so reports are dropped
// until the host fills it.
bool IsCallable(_NvxVMInstance* instance) { return instance->vtbl.isCallable && instance->vtbl.isCallable(instance); }

// The page client's callback of its document engines' events; none until it is installed.
NvxDocumentEventCallback gDocumentEvents = nullptr;

// Reads the global at each call instead of storing it in the record, so a callback installed after
// init still reaches existing instances.
NvxDocumentEventCallback GetDocLiteCallback(_NvxVMInstance*) { return gDocumentEvents; }
void Nothing(_NvxVMInstance*) {}

// The byte is stored unsigned but judged signed: 0 to 127 means running, while 255 reads as -1 and
// means none.
bool FontCalculationRuns(const _NvxVMInstance* instance) { return int8_t(instance->varkInfo.fontProgress) >= 0; }

// The direct flag is tested first, so flags with both bits set give 6, not 1. Reports that come
// while the instance isn't callable are dropped, not kept for later.
void OnReachability(void* userData, int32_t flags) {
  auto* instance = static_cast<_NvxVMInstance*>(userData);
  if (!IsCallable(instance)) return;
  int32_t type = (flags & NVX_NETWORK_DIRECT)     ? kNetworkDirect
                 : (flags & NVX_NETWORK_CELLULAR) ? kNetworkCellular
                                                  : kNoNetwork;
  NvxVMEntry_connectionTypeChanged(instance, type);
}

// Field `field` of an object that has it; 0 otherwise.
dovra_ref_t FieldOf(dovra_t* vm, dovra_ref_t object, int32_t field) {
  // A field index must be below the object's size: an object of size 1 has no field 1 and gives 0.
  // Because null gives 0 too, lookups can be chained without checks between them.
  if (!object || dovra_object_size(vm, object) <= field) return 0;
  return dovra_ref_t(dovra_get_field(vm, object, field));
}

}  // namespace

// ---- Life cycle -------------------------------------------------------------------------------

int NvxVMInstance_init(_NvxVMInstance* instance) {
  if (!instance) return NVX_INVALID_ARGUMENT;
  // Every pointer starts null, so destroy can tell what was made if a later step fails. It also
  // means a record that still owns parts must be destroyed before it is filled again.
  std::memset(instance, 0, sizeof(*instance));
  instance->vtbl.getDocLiteCallback = GetDocLiteCallback;
  instance->vtbl.scheduleMainEntry = Nothing;
  instance->vtbl.scheduleAfterEntry = Nothing;
  instance->generalSettingsHandler = NvxVMInstance_generalSettingsHandler;
  // The zeroed byte would read as a calculation running at 0, and the first real progress would
  // then not be announced.
  instance->varkInfo.fontProgress = kNoFontCalculation;
  instance->varkInfo.acceptCookies = 1;
  for (NvxFontSize& size : instance->fontSizes) size = {-1, -1};

  // Each step runs only while the status is still NVX_OK, so the first failure skips the rest and
  // its code is the one returned.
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
  // The listener goes before any part is freed, so that no later network report reaches an
  // instance being taken apart. Callback and instance must be the same pair that startReachability
  // registered.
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
  // The release function is reached through the context itself, so a null context has to be
  // skipped here.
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
  // A record starts with its run function, whatever follows it. Copying the pointer out makes no
  // demand on the record's alignment. The record isn't freed here; the function receives it whole.
  std::memcpy(&run, record, sizeof(run));
  run(instance, record);
}

// ---- Accessors ---------------------------------------------------------------------------------

dovra_t* NvxVMInstance_getVM(_NvxVMInstance* instance) {
  return instance && instance->vtbl.getVM ? instance->vtbl.getVM(instance) : nullptr;
}

bool NvxVMInstance_getAcceptCookies(const _NvxVMInstance* instance) { return instance->varkInfo.acceptCookies != 0; }

void NvxVMInstance_setAcceptCookies(_NvxVMInstance* instance, bool accept) {
  instance->varkInfo.acceptCookies = accept ? 1 : 0;
}

bool NvxVMInstance_getClearCookies(const _NvxVMInstance* instance) { return instance->varkInfo.clearCookies != 0; }

void NvxVMInstance_setClearCookies(_NvxVMInstance* instance, bool clear) {
  instance->varkInfo.clearCookies = clear ? 1 : 0;
  // Taking the flag back changes the record alone; a reset already written to the settings store
  // stays there.
  if (!clear) return;
  if (NvxSettings* settings = NvxSettings_get())
    NvxSettings_setBool(settings, ini::kVeskServerSection, ini::kCookieResetKey, true);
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
  // Must be read before the new value is stored, since the store changes the answer. From idle, 40
  // then 70 announces one start, at 40. From idle, 100 announces the start and the end in the same
  // call.
  bool wasRunning = FontCalculationRuns(instance);
  instance->varkInfo.fontProgress = uint8_t(progress);
  if (!wasRunning) NvxVMEntry_varkCalculatingFontData(instance, kFontCalculationDone);
  if (progress == kFontCalculationDone) {
    NvxVMEntry_varkCalculatingFontDataFinished(instance);
    // Left at 100, the byte would still read as running, and the next calculation would start
    // without being announced.
    instance->varkInfo.fontProgress = kNoFontCalculation;
  }
}

int32_t NvxVMInstance_getFontProgress(const _NvxVMInstance* instance) {
  return FontCalculationRuns(instance) ? int32_t(instance->varkInfo.fontProgress) : kFontCalculationDone;
}

void NvxVMInstance_endFontCalculation(_NvxVMInstance* instance) {
  // Without this check, an idle instance would announce a start and an end that never took place.
  if (FontCalculationRuns(instance)) NvxVMInstance_setFontProgress(instance, kFontCalculationDone);
}

// ---- Settings ---------------------------------------------------------------------------------

int NvxVMInstance_applySetting(_NvxVMInstance* instance, const char* name, int32_t length, int32_t value) {
  if (!instance || !name || !instance->generalSettingsHandler) return NVX_OK;
  size_t n = length < 0 ? std::strlen(name) : size_t(length);
  char buffer[kSettingNameBuffer];
  // The buffer takes names of up to 63 bytes plus the NUL; a name of 64 bytes gets a heap block of
  // 65.
  char* copy = n < sizeof(buffer) ? buffer : static_cast<char*>(NvxMemory_alloc(n + 1));
  // When memory runs out the setting is dropped, yet the caller still gets NVX_OK.
  if (!copy) return NVX_OK;
  std::memcpy(copy, name, n);
  // With a length given, the name need not end in a NUL, but the handler expects one.
  copy[n] = 0;
  instance->generalSettingsHandler(instance, copy, value);
  // The copy ends with this call, whether on the stack or the heap, so a handler must not keep the
  // name pointer.
  if (copy != buffer) NvxMemory_free(copy);
  return NVX_OK;
}

int NvxVMInstance_generalSettingsHandler(_NvxVMInstance* instance, const char* name, int32_t value) {
  if (!instance || !name) return NVX_OK;
  NvxSettings* settings = NvxSettings_get();
  std::string_view setting = name;
  if (setting == "cookies") {
    // Cookies and zoom change the instance's record; the other settings go to the settings store
    // and are skipped when there is none.
    instance->varkInfo.acceptCookies = value != 0 ? 1 : 0;
  } else if (setting == "protocol") {
    if (settings &&
        NvxSettings_setBool(settings, ini::kVeskServerSection, ini::kEnableSocketsKey, value != 0) == NVX_OK) {
      const QuorConnectionServices* quor = QuorConnectionServices_get();
      // A network test is requested only once the new protocol choice has been stored. The shared
      // connection may be absent; if present, the reference taken here is given back after the
      // request.
      if (_QuorConnection* shared = quor->retainShared()) {
        quor->requestNetworkTest(shared, 0);
        quor->release(shared);
      }
    }
  } else if (setting == "imagequality") {
    // Values below 1 are stored as 0, so -3 becomes 0 while 2 stays 2.
    if (settings) NvxSettings_setInt(settings, ini::kGeneralSection, ini::kImagesKey, value < 1 ? 0 : value);
  } else if (setting == "fullscreen") {
    if (settings) NvxSettings_setBool(settings, ini::kGeneralSection, ini::kFullscreenModeKey, value != 0);
  } else if (setting == "zoom") {
    instance->varkInfo.normalZoom = uint16_t(value);
  } else if (setting == "eula_agreed") {
    if (settings) NvxSettings_setBool(settings, ini::kGeneralSection, ini::kEulaKey, value != 0);
  }
  return NVX_OK;
}

// ---- Network type ------------------------------------------------------------------------------

void NvxVMInstance_startReachability(_NvxVMInstance* instance) {
  NvxReachability* reachability = NvxReachability_getGlobal();
  if (!instance || !reachability) return;
  // The query asks for the present state and the listener covers later changes; both end in
  // OnReachability.
  NvxReachability_query(reachability, OnReachability, instance);
  NvxReachability_addListener(reachability, OnReachability, instance);
}

// ---- Document events ----------------------------------------------------------------------------

void NvxVMInstance_setDocumentEventCallback(NvxDocumentEventCallback callback) { gDocumentEvents = callback; }

dovra_ref_t NvxVMInstance_getBrowserListener(_NvxVMInstance* instance, dovra_ref_t browser) {
  dovra_t* vm = NvxVMInstance_getVM(instance);
  if (!vm) return 0;
  // The inner call fetches the object in field 1, the outer one that object's field 0. A null at
  // either step comes through as 0.
  return FieldOf(vm, FieldOf(vm, browser, kBrowserListenerField), 0);
}

// ---- Status mappings ----------------------------------------------------------------------------

int32_t NvxVM_exceptionFromError(int status) {
  // The two exception mappings are not inverses. End of stream goes to 34 and back unchanged, but
  // NVX_NOT_FOUND becomes 33, which comes back as NVX_FAILED.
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
  // The VM is checked first, so a null VM is an error even when there is no exception.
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
