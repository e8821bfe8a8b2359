#include "runtime/natives/nvx_vm_entry.h"

#include <cstring>
#include <type_traits>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_call.h"
#include "runtime/natives/vm_exports.h"

namespace {

// ---- Arguments, typed by kind ------------------------------------------------------------
//
// Each entry names its arguments by kind, so that the compiler checks them against the
// export's row of the table: a row and an entry that disagree do not build.

struct Int {
  int32_t value;
};
struct Bool {
  int32_t value;
};
struct Text {
  const char* bytes;
  int32_t length;
};
struct Bytes {
  const uint8_t* bytes;
  int32_t count;
};
struct Ints {
  const int32_t* ints;
  int32_t count;
};
struct Long {
  int64_t value;
};
struct Ref {
  dovra_ref_t ref;
};

NvxVMArg Arg(Int a) { return NvxVMArg_int(a.value); }
NvxVMArg Arg(Bool a) { return NvxVMArg_bool(a.value); }
NvxVMArg Arg(Text a) { return NvxVMArg_text(a.bytes, a.length); }
NvxVMArg Arg(Bytes a) { return NvxVMArg_bytes(a.bytes, a.count); }
NvxVMArg Arg(Ints a) { return NvxVMArg_ints(a.ints, a.count); }
NvxVMArg Arg(Long a) { return NvxVMArg_long(a.value); }
NvxVMArg Arg(Ref a) { return NvxVMArg_ref(a.ref); }

template <class T>
constexpr int32_t kIntSlots = std::is_same_v<T, Int> || std::is_same_v<T, Bool> ? 1 : 0;

// Bit i set when the i-th int-slot argument is a Bool.
template <class... Args>
constexpr uint32_t BoolSlots() {
  uint32_t bits = 0;
  int32_t slot = 0;
  ((std::is_same_v<Args, Bool> ? (bits |= 1u << slot++) : (slot += kIntSlots<Args>)), ...);
  return bits;
}

// Whether the entry's arguments (and receiver) take exactly the slots of its export's row,
// and the row says the runtime calls it through an entry.
template <int32_t Export, class... Args>
constexpr bool MatchesTable(bool receiver) {
  constexpr vm_export::ArgumentCounts counts = vm_export::CountArguments(Export);
  constexpr int32_t ints = (0 + ... + kIntSlots<Args>);
  constexpr int32_t refs = int32_t(sizeof...(Args)) - ints;
  return vm_export::kRows[Export].callers == vm_export::Callers::entry && counts.ints == ints &&
         counts.refs == refs + (receiver ? 1 : 0) && counts.receiver == receiver &&
         counts.bools == BoolSlots<Args...>();
}

// The most arguments a queued entry takes (readHeader's eight).
constexpr int32_t kMaxQueuedArgs = 8;

// ---- The three kinds of receiver ---------------------------------------------------------

// browser: the page's browser object, 0 for a page without one.
int CallBrowser(_NvxVMInstance* instance, int32_t exportIndex, dovra_ref_t browser, const NvxVMArg* args,
                int32_t count) {
  if (!NvxVMInstance_getVM(instance)) return NVX_INVALID_ARGUMENT;
  // A page whose browser has no listener yet hears nothing; that is no failure.
  dovra_ref_t listener = NvxVMInstance_getBrowserListener(instance, browser);
  if (!listener) return NVX_OK;
  return NvxVMCall_run(instance, exportIndex, &listener, args, count, NVX_VM_RESULT_NONE, nullptr);
}

int CallWithReceiver(_NvxVMInstance* instance, int32_t exportIndex, dovra_ref_t receiver, const NvxVMArg* args,
                     int32_t count, NvxVMResultKind resultKind, int32_t* result) {
  if (result) *result = 0;
  if (!receiver) return NVX_INVALID_ARGUMENT;
  return NvxVMCall_run(instance, exportIndex, &receiver, args, count, resultKind, result);
}

template <int32_t Export, class... Args>
int Page(_NvxVMInstance* instance, NvxObjectWrapper* browser, Args... args) {
  static_assert(MatchesTable<Export, Args...>(true));
  if (!browser) return NVX_INVALID_ARGUMENT;
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return CallBrowser(instance, Export, NvxObjectWrapper_getHandle(browser), list, int32_t(sizeof...(Args)));
}

template <int32_t Export, class... Args>
int Handler(_NvxVMInstance* instance, dovra_ref_t handler, Args... args) {
  static_assert(MatchesTable<Export, Args...>(true));
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return CallWithReceiver(instance, Export, handler, list, int32_t(sizeof...(Args)), NVX_VM_RESULT_NONE, nullptr);
}

template <int32_t Export, class... Args>
int Plain(_NvxVMInstance* instance, Args... args) {
  static_assert(MatchesTable<Export, Args...>(false));
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return NvxVMCall_run(instance, Export, nullptr, list, int32_t(sizeof...(Args)), NVX_VM_RESULT_NONE, nullptr);
}

template <int32_t Export>
int BrowserRects(_NvxVMInstance* instance, dovra_ref_t browser, dovra_ref_t* rects) {
  static_assert(MatchesTable<Export>(true));
  int32_t result = 0;
  int status = CallWithReceiver(instance, Export, browser, nullptr, 0, NVX_VM_RESULT_REF, &result);
  if (rects) *rects = dovra_ref_t(result);
  return status;
}

// ---- Queued calls ------------------------------------------------------------------------

enum class Target : uint8_t { none, page, handler };

// A queued call: its run function, then the entry's arguments in order (texts, bytes and
// ints pointing to private copies; a reference argument holding the index of its handle),
// then the handles: the page's browser object or the handler first, then the references.
struct QueuedCall {
  NvxQueuedCallRun run;
  int32_t exportIndex;
  Target target;
  int32_t argCount;
  NvxVMArg args[kMaxQueuedArgs];
  int32_t handleCount;
  dovra_handle_t handles[2];
};

bool OwnsCopy(const NvxVMArg& arg) {
  return arg.kind == NVX_VM_ARG_TEXT || arg.kind == NVX_VM_ARG_BYTES || arg.kind == NVX_VM_ARG_INTS;
}

void FreeQueuedCall(_NvxVMInstance* instance, QueuedCall* call) {
  for (int32_t i = 0; i < call->argCount; i++)
    if (OwnsCopy(call->args[i])) NvxMemory_free(const_cast<void*>(call->args[i].data));
  // A VM that is gone took its handles' links with it.
  if (dovra_t* vm = NvxVMInstance_getVM(instance))
    for (int32_t i = 0; i < call->handleCount; i++) dovra_handle_unregister(vm, &call->handles[i]);
  NvxMemory_free(call);
}

// The browser object while its page's document engine lives; 0 once it has gone.
dovra_ref_t LiveBrowser(dovra_t* vm, dovra_ref_t ref) {
  NvxObjectWrapper* wrapper = NvxNative_getWrapper(vm, ref);
  if (!wrapper || wrapper->kind != NVX_WRAPPER_RUNTIME || !NvxObjectWrapper_getObject(wrapper)) return 0;
  return ref;
}

int RunQueuedCall(_NvxVMInstance* instance, void* record) {
  auto* call = static_cast<QueuedCall*>(record);
  int status = NVX_INVALID_ARGUMENT;
  dovra_t* vm = NvxVMInstance_getVM(instance);
  // After shutdown the program is entered no more: the call is dropped.
  if (vm && instance->vtbl.isCallable && instance->vtbl.isCallable(instance)) {
    NvxVMArg args[kMaxQueuedArgs];
    for (int32_t i = 0; i < call->argCount; i++) {
      args[i] = call->args[i];
      if (args[i].kind == NVX_VM_ARG_REF) args[i].value = int32_t(call->handles[args[i].value].ptr);
    }
    dovra_ref_t target = call->handleCount > 0 ? call->handles[0].ptr : 0;
    switch (call->target) {
      case Target::page:
        status = CallBrowser(instance, call->exportIndex, LiveBrowser(vm, target), args, call->argCount);
        break;
      case Target::handler:
        status =
            CallWithReceiver(instance, call->exportIndex, target, args, call->argCount, NVX_VM_RESULT_NONE, nullptr);
        break;
      case Target::none:
        status = NvxVMCall_run(instance, call->exportIndex, nullptr, args, call->argCount, NVX_VM_RESULT_NONE, nullptr);
        break;
    }
  }
  FreeQueuedCall(instance, call);
  return status;
}

void Hold(dovra_t* vm, QueuedCall* call, dovra_ref_t ref) {
  dovra_handle_t* handle = &call->handles[call->handleCount++];
  dovra_handle_init(handle);
  dovra_handle_register(vm, handle);
  handle->ptr = ref;
}

// Copies the arguments into a new record, holds the target and the reference arguments,
// and posts the record.
int Queue(_NvxVMInstance* instance, int32_t exportIndex, Target target, dovra_ref_t targetRef, const NvxVMArg* args,
          int32_t count) {
  dovra_t* vm = NvxVMInstance_getVM(instance);
  if (!vm || !instance->vtbl.delayEntry) return NVX_INVALID_ARGUMENT;
  for (int32_t i = 0; i < count; i++)
    if (OwnsCopy(args[i]) && args[i].data && args[i].length < 0 && args[i].kind != NVX_VM_ARG_TEXT)
      return NVX_INVALID_ARGUMENT;
  auto* call = static_cast<QueuedCall*>(NvxMemory_calloc(1, sizeof(QueuedCall)));
  if (!call) return NVX_NO_MEMORY;
  call->run = RunQueuedCall;
  call->exportIndex = exportIndex;
  call->target = target;
  call->argCount = count;
  if (target != Target::none) Hold(vm, call, targetRef);
  bool copied = true;
  for (int32_t i = 0; i < count; i++) {
    NvxVMArg arg = args[i];
    switch (arg.kind) {
      case NVX_VM_ARG_TEXT: arg.data = NvxVMEntry_copyText(static_cast<const char*>(arg.data), &arg.length); break;
      case NVX_VM_ARG_BYTES: arg.data = NvxVMEntry_copyBytes(arg.data, arg.length); break;
      case NVX_VM_ARG_INTS:
        arg.data = arg.length <= INT32_MAX / int32_t(sizeof(int32_t))
                       ? NvxVMEntry_copyBytes(arg.data, arg.length * int32_t(sizeof(int32_t)))
                       : nullptr;
        break;
      case NVX_VM_ARG_BOOL: arg.value = (arg.value & 0xFF) != 0 ? 1 : 0; break;
      case NVX_VM_ARG_REF:
        Hold(vm, call, dovra_ref_t(arg.value));
        arg.value = call->handleCount - 1;
        break;
      default: break;
    }
    call->args[i] = arg;
    if (OwnsCopy(arg) && !arg.data && args[i].data) copied = false;
  }
  if (!copied) {
    FreeQueuedCall(instance, call);
    return NVX_NO_MEMORY;
  }
  // From here the record belongs to the queue; its run function frees it.
  instance->vtbl.delayEntry(instance, exportIndex, call);
  return NVX_OK;
}

template <int32_t Export, class... Args>
int QueuePage(_NvxVMInstance* instance, NvxObjectWrapper* browser, Args... args) {
  static_assert(MatchesTable<Export, Args...>(true) && sizeof...(Args) <= kMaxQueuedArgs);
  if (!browser) return NVX_INVALID_ARGUMENT;
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return Queue(instance, Export, Target::page, NvxObjectWrapper_getHandle(browser), list, int32_t(sizeof...(Args)));
}

template <int32_t Export, class... Args>
int QueueHandler(_NvxVMInstance* instance, dovra_ref_t handler, Args... args) {
  static_assert(MatchesTable<Export, Args...>(true) && sizeof...(Args) <= kMaxQueuedArgs);
  if (!handler) return NVX_INVALID_ARGUMENT;
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return Queue(instance, Export, Target::handler, handler, list, int32_t(sizeof...(Args)));
}

template <int32_t Export, class... Args>
int QueuePlain(_NvxVMInstance* instance, Args... args) {
  static_assert(MatchesTable<Export, Args...>(false) && sizeof...(Args) <= kMaxQueuedArgs);
  const NvxVMArg list[] = {Arg(args)..., NvxVMArg_int(0)};
  return Queue(instance, Export, Target::none, 0, list, int32_t(sizeof...(Args)));
}

}  // namespace

using namespace vm_export;

// ---- Procedural entries --------------------------------------------------------------------

int NvxVMEntry_metaRefresh(_NvxVMInstance* in, NvxObjectWrapper* browser, const char* url, int32_t urlLength,
                           int32_t number, int32_t flag) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_metaRefresh>(in, browser, Text{url, urlLength},
                                                                            Int{number}, Int{flag});
}

int NvxVMEntry_readHeader(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t a, int32_t b, const char* text1,
                          int32_t length1, const char* text2, int32_t length2, const uint8_t* bytes, int32_t count,
                          int32_t hasThumbnail, int32_t firstFlag, int32_t c) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_readHeader>(
      in, browser, Int{a}, Int{b}, Text{text1, length1}, Text{text2, length2}, Bytes{bytes, count}, Bool{hasThumbnail},
      Bool{firstFlag}, Int{c});
}

int NvxVMEntry_readContentMagic(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t x, int32_t y) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_readContentMagic>(in, browser, Int{x}, Int{y});
}

int NvxVMEntry_updateThumbnail(_NvxVMInstance* in, NvxObjectWrapper* browser) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_updateThumbnail>(in, browser);
}

int NvxVMEntry_stateChanged(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t state) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_stateChanged>(in, browser, Int{state});
}

int NvxVMEntry_invalidatedAreaChanged(_NvxVMInstance* in, NvxObjectWrapper* browser) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_invalidatedAreaChanged>(in, browser);
}

int NvxVMEntry_contentBlocksChanged(_NvxVMInstance* in, NvxObjectWrapper* browser, const int32_t* blocks,
                                    int32_t count) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_contentBlocksChanged>(in, browser, Ints{blocks, count});
}

int NvxVMEntry_authenticationRequired(_NvxVMInstance* in, NvxObjectWrapper* browser, const char* text1, int32_t length1,
                                      const char* text2, int32_t length2, const char* text3, int32_t length3,
                                      const char* text4, int32_t length4) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_authenticationRequired>(
      in, browser, Text{text1, length1}, Text{text2, length2}, Text{text3, length3}, Text{text4, length4});
}

int NvxVMEntry_downloadRequest(_NvxVMInstance* in, NvxObjectWrapper* browser, const char* text1, int32_t length1,
                               const char* text2, int32_t length2, const char* text3, int32_t length3,
                               const char* text4, int32_t length4, const char* text5, int32_t length5, int64_t number,
                               int32_t flag) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_downloadRequest>(
      in, browser, Text{text1, length1}, Text{text2, length2}, Text{text3, length3}, Text{text4, length4},
      Text{text5, length5}, Long{number}, Bool{flag});
}

int NvxVMEntry_varkShowJSDialog(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t kind, const char* text1,
                                int32_t length1, const char* text2, int32_t length2, const char* text3, int32_t length3,
                                const char* text4, int32_t length4, const char* text5, int32_t length5,
                                const char* text6, int32_t length6) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_varkShowJSDialog>(
      in, browser, Int{kind}, Text{text1, length1}, Text{text2, length2}, Text{text3, length3}, Text{text4, length4},
      Text{text5, length5}, Text{text6, length6});
}

int NvxVMEntry_connectionError(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t code) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_connectionError>(in, browser, Int{code});
}

int NvxVMEntry_updateMetaViewport(_NvxVMInstance* in, NvxObjectWrapper* browser) {
  return Page<component_web_vark_api_NativeVARKBrowserListener_updateMetaViewport>(in, browser);
}

int NvxVMEntry_varkCalculatingFontData(_NvxVMInstance* in, int32_t percent) {
  return Plain<component_web_vark_api_varkCalculatingFontData>(in, Int{percent});
}

int NvxVMEntry_varkCalculatingFontDataFinished(_NvxVMInstance* in) {
  return Plain<component_web_vark_api_varkCalculatingFontDataFinished>(in);
}

int NvxVMEntry_forcedVARKAreaRendered(_NvxVMInstance* in) {
  return Plain<component_web_vark_api_forcedVARKAreaRendered>(in);
}

int NvxVMEntry_dynamicContentNewCampaign(_NvxVMInstance* in, const char* text, int32_t length) {
  return Plain<component_web_vark_api_dynamicContentNewCampaign>(in, Text{text, length});
}

int NvxVMEntry_dynamicContentNewPayload(_NvxVMInstance* in, int32_t a, int32_t b, const uint8_t* bytes, int32_t count) {
  return Plain<component_web_vark_api_dynamicContentNewPayload>(in, Int{a}, Int{b}, Bytes{bytes, count});
}

int NvxVMEntry_speedDialPushNewPayload(_NvxVMInstance* in, int32_t a, int32_t b, const char* text1, int32_t length1,
                                       const char* text2, int32_t length2, const uint8_t* bytes, int32_t count) {
  return Plain<component_web_vark_api_speedDialPushNewPayload>(in, Int{a}, Int{b}, Text{text1, length1},
                                                               Text{text2, length2}, Bytes{bytes, count});
}

int NvxVMEntry_speedDialPushClearDeleted(_NvxVMInstance* in) {
  return Plain<component_web_vark_api_speedDialPushClearDeleted>(in);
}

int NvxVMEntry_synchronizeSavedPages(_NvxVMInstance* in) { return Plain<component_web_api_synchronizeSavedPages>(in); }

int NvxVMEntry_varkNotifyDataUsage(_NvxVMInstance* in, dovra_ref_t record) {
  return Plain<component_web_api_varkNotifyDataUsage>(in, Ref{record});
}

int NvxVMEntry_timerExpired(_NvxVMInstance* in) { return Plain<dovra_util_timerExpired>(in); }

int NvxVMEntry_dataHandlerConnected(_NvxVMInstance* in, dovra_ref_t handler, int32_t status, const char* text,
                                    int32_t length, dovra_ref_t headers) {
  return Handler<dovra_io_api_DataHandler_connected>(in, handler, Int{status}, Text{text, length}, Ref{headers});
}

int NvxVMEntry_dataHandlerPayload(_NvxVMInstance* in, dovra_ref_t handler, const uint8_t* bytes, int32_t count,
                                  int32_t offset, int32_t length) {
  return Handler<dovra_io_api_DataHandler_payload>(in, handler, Bytes{bytes, count}, Int{offset}, Int{length});
}

int NvxVMEntry_dataHandlerClosed(_NvxVMInstance* in, dovra_ref_t handler) {
  return Handler<dovra_io_api_DataHandler_closed>(in, handler);
}

int NvxVMEntry_dataHandlerError(_NvxVMInstance* in, dovra_ref_t handler, int32_t code, const char* text,
                                int32_t length) {
  return Handler<dovra_io_api_DataHandler_error>(in, handler, Int{code}, Text{text, length});
}

int NvxVMEntry_connectionTypeChanged(_NvxVMInstance* in, int32_t type) {
  return Plain<dovra_io_api_connectionTypeChanged>(in, Int{type});
}

int NvxVMEntry_pushNotification(_NvxVMInstance* in, dovra_ref_t handler) {
  return Handler<dovra_io_api_PushHandler_notification>(in, handler);
}

int NvxVMEntry_startProcessPushedSpeedDials(_NvxVMInstance* in, const uint8_t* bytes, int32_t count) {
  return Plain<nativeui_pushedcontent_api_startProcessPushedSpeedDials>(in, Bytes{bytes, count});
}

int NvxVMEntry_processPushedSpeedDialGroup(_NvxVMInstance* in, int32_t flag, const char* text, int32_t length,
                                           const uint8_t* bytes, int32_t count) {
  return Plain<nativeui_pushedcontent_api_processPushedSpeedDialGroup>(in, Bool{flag}, Text{text, length},
                                                                       Bytes{bytes, count});
}

int NvxVMEntry_processPushedSpeedDial(_NvxVMInstance* in, int32_t flag, const uint8_t* bytes, int32_t count,
                                      const char* text1, int32_t length1, const char* text2, int32_t length2, int32_t a,
                                      int32_t b) {
  return Plain<nativeui_pushedcontent_api_processPushedSpeedDial>(
      in, Bool{flag}, Bytes{bytes, count}, Text{text1, length1}, Text{text2, length2}, Int{a}, Int{b});
}

int NvxVMEntry_endProcessPushedSpeedDials(_NvxVMInstance* in) {
  return Plain<nativeui_pushedcontent_api_endProcessPushedSpeedDials>(in);
}

int NvxVMEntry_resetClearedSpeedDials(_NvxVMInstance* in, const uint8_t* bytes, int32_t count) {
  return Plain<nativeui_pushedcontent_api_resetClearedSpeedDials>(in, Bytes{bytes, count});
}

int NvxVMEntry_resetSpeedDialV2Usage(_NvxVMInstance* in, const uint8_t* bytes, int32_t count) {
  return Plain<nativeui_pushedcontent_api_resetSpeedDialV2Usage>(in, Bytes{bytes, count});
}

int NvxVMEntry_getFocusedLinkRects(_NvxVMInstance* in, dovra_ref_t browser, dovra_ref_t* rects) {
  return BrowserRects<nativeui_api_NativeUIBrowser_getFocusedLinkRects>(in, browser, rects);
}

int NvxVMEntry_getLinkCandidateRects(_NvxVMInstance* in, dovra_ref_t browser, dovra_ref_t* rects) {
  return BrowserRects<nativeui_api_NativeUIBrowser_getLinkCandidateRects>(in, browser, rects);
}

// ---- Queued forms --------------------------------------------------------------------------

int NvxVMEntry_queueMetaRefresh(_NvxVMInstance* in, NvxObjectWrapper* browser, const char* url, int32_t urlLength,
                                int32_t number, int32_t flag) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_metaRefresh>(in, browser, Text{url, urlLength},
                                                                                 Int{number}, Int{flag});
}

int NvxVMEntry_queueReadHeader(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t a, int32_t b, const char* text1,
                               int32_t length1, const char* text2, int32_t length2, const uint8_t* bytes, int32_t count,
                               int32_t hasThumbnail, int32_t firstFlag, int32_t c) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_readHeader>(
      in, browser, Int{a}, Int{b}, Text{text1, length1}, Text{text2, length2}, Bytes{bytes, count}, Bool{hasThumbnail},
      Bool{firstFlag}, Int{c});
}

int NvxVMEntry_queueReadContentMagic(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t x, int32_t y) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_readContentMagic>(in, browser, Int{x}, Int{y});
}

int NvxVMEntry_queueUpdateThumbnail(_NvxVMInstance* in, NvxObjectWrapper* browser) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_updateThumbnail>(in, browser);
}

int NvxVMEntry_queueStateChanged(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t state) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_stateChanged>(in, browser, Int{state});
}

int NvxVMEntry_queueInvalidatedAreaChanged(_NvxVMInstance* in, NvxObjectWrapper* browser) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_invalidatedAreaChanged>(in, browser);
}

int NvxVMEntry_queueContentBlocksChanged(_NvxVMInstance* in, NvxObjectWrapper* browser, const int32_t* blocks,
                                         int32_t count) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_contentBlocksChanged>(in, browser,
                                                                                          Ints{blocks, count});
}

int NvxVMEntry_queueAuthenticationRequired(_NvxVMInstance* in, NvxObjectWrapper* browser, const char* text1,
                                           int32_t length1, const char* text2, int32_t length2, const char* text3,
                                           int32_t length3, const char* text4, int32_t length4) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_authenticationRequired>(
      in, browser, Text{text1, length1}, Text{text2, length2}, Text{text3, length3}, Text{text4, length4});
}

int NvxVMEntry_queueDownloadRequest(_NvxVMInstance* in, NvxObjectWrapper* browser, const char* text1, int32_t length1,
                                    const char* text2, int32_t length2, const char* text3, int32_t length3,
                                    const char* text4, int32_t length4, const char* text5, int32_t length5,
                                    int64_t number, int32_t flag) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_downloadRequest>(
      in, browser, Text{text1, length1}, Text{text2, length2}, Text{text3, length3}, Text{text4, length4},
      Text{text5, length5}, Long{number}, Bool{flag});
}

int NvxVMEntry_queueVarkShowJSDialog(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t kind, const char* text1,
                                     int32_t length1, const char* text2, int32_t length2, const char* text3,
                                     int32_t length3, const char* text4, int32_t length4, const char* text5,
                                     int32_t length5, const char* text6, int32_t length6) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_varkShowJSDialog>(
      in, browser, Int{kind}, Text{text1, length1}, Text{text2, length2}, Text{text3, length3}, Text{text4, length4},
      Text{text5, length5}, Text{text6, length6});
}

int NvxVMEntry_queueConnectionError(_NvxVMInstance* in, NvxObjectWrapper* browser, int32_t code) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_connectionError>(in, browser, Int{code});
}

int NvxVMEntry_queueUpdateMetaViewport(_NvxVMInstance* in, NvxObjectWrapper* browser) {
  return QueuePage<component_web_vark_api_NativeVARKBrowserListener_updateMetaViewport>(in, browser);
}

int NvxVMEntry_queueDataHandlerConnected(_NvxVMInstance* in, dovra_ref_t handler, int32_t status, const char* text,
                                         int32_t length, dovra_ref_t headers) {
  return QueueHandler<dovra_io_api_DataHandler_connected>(in, handler, Int{status}, Text{text, length}, Ref{headers});
}

int NvxVMEntry_queueDataHandlerPayload(_NvxVMInstance* in, dovra_ref_t handler, const uint8_t* bytes, int32_t count,
                                       int32_t offset, int32_t length) {
  return QueueHandler<dovra_io_api_DataHandler_payload>(in, handler, Bytes{bytes, count}, Int{offset}, Int{length});
}

int NvxVMEntry_queueDataHandlerClosed(_NvxVMInstance* in, dovra_ref_t handler) {
  return QueueHandler<dovra_io_api_DataHandler_closed>(in, handler);
}

int NvxVMEntry_queueDataHandlerError(_NvxVMInstance* in, dovra_ref_t handler, int32_t code, const char* text,
                                     int32_t length) {
  return QueueHandler<dovra_io_api_DataHandler_error>(in, handler, Int{code}, Text{text, length});
}

int NvxVMEntry_queuePushNotification(_NvxVMInstance* in, dovra_ref_t handler) {
  return QueueHandler<dovra_io_api_PushHandler_notification>(in, handler);
}

int NvxVMEntry_queueStartProcessPushedSpeedDials(_NvxVMInstance* in, const uint8_t* bytes, int32_t count) {
  return QueuePlain<nativeui_pushedcontent_api_startProcessPushedSpeedDials>(in, Bytes{bytes, count});
}

int NvxVMEntry_queueProcessPushedSpeedDialGroup(_NvxVMInstance* in, int32_t flag, const char* text, int32_t length,
                                                const uint8_t* bytes, int32_t count) {
  return QueuePlain<nativeui_pushedcontent_api_processPushedSpeedDialGroup>(in, Bool{flag}, Text{text, length},
                                                                            Bytes{bytes, count});
}

int NvxVMEntry_queueProcessPushedSpeedDial(_NvxVMInstance* in, int32_t flag, const uint8_t* bytes, int32_t count,
                                           const char* text1, int32_t length1, const char* text2, int32_t length2,
                                           int32_t a, int32_t b) {
  return QueuePlain<nativeui_pushedcontent_api_processPushedSpeedDial>(
      in, Bool{flag}, Bytes{bytes, count}, Text{text1, length1}, Text{text2, length2}, Int{a}, Int{b});
}

int NvxVMEntry_queueEndProcessPushedSpeedDials(_NvxVMInstance* in) {
  return QueuePlain<nativeui_pushedcontent_api_endProcessPushedSpeedDials>(in);
}

int NvxVMEntry_queueResetClearedSpeedDials(_NvxVMInstance* in, const uint8_t* bytes, int32_t count) {
  return QueuePlain<nativeui_pushedcontent_api_resetClearedSpeedDials>(in, Bytes{bytes, count});
}

int NvxVMEntry_queueResetSpeedDialV2Usage(_NvxVMInstance* in, const uint8_t* bytes, int32_t count) {
  return QueuePlain<nativeui_pushedcontent_api_resetSpeedDialV2Usage>(in, Bytes{bytes, count});
}

// ---- Helpers -------------------------------------------------------------------------------

char* NvxVMEntry_copyText(const char* text, int32_t* length) {
  if (!text || !length) return nullptr;
  if (*length < 0) {
    size_t n = std::strlen(text);
    if (n > size_t(INT32_MAX)) return nullptr;
    *length = int32_t(n);
  }
  auto* copy = static_cast<char*>(NvxMemory_alloc(size_t(*length) + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, size_t(*length));
  copy[*length] = 0;
  return copy;
}

void* NvxVMEntry_copyBytes(const void* bytes, int32_t count) {
  if (!bytes || count < 0) return nullptr;
  void* copy = NvxMemory_alloc(count > 0 ? size_t(count) : 1);
  if (copy && count > 0) std::memcpy(copy, bytes, size_t(count));
  return copy;
}

int NvxVMEntry_sendDataUsage(_NvxVMInstance* in, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  dovra_t* vm = NvxVMInstance_getVM(in);
  if (!vm) return NVX_INVALID_ARGUMENT;
  // The object is held by a handle from its making until the call's slot holds it.
  dovra_handle_t record;
  dovra_handle_init(&record);
  dovra_handle_register(vm, &record);
  int status;
  if (dovra_exception_t* ex =
          dovra_new_object(vm, NVX_OBJECT_WORDS_VMVarkDataUsage, NVX_CLASS_SLOT_VMVarkDataUsage, &record.ptr)) {
    status = NvxVM_errorFromException(vm, ex);
  } else {
    const int32_t counters[] = {a, b, c, d, e};
    for (int32_t i = 0; i < 5; i++) {
      dovra_set_field(vm, record.ptr, 2 * i, counters[i]);
      dovra_set_field(vm, record.ptr, 2 * i + 1, counters[i] < 0 ? -1 : 0);
    }
    status = NvxVMEntry_varkNotifyDataUsage(in, record.ptr);
  }
  dovra_handle_unregister(vm, &record);
  return status;
}
