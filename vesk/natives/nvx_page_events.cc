/*
 * Receives one numbered page event at a time and turns it into a call on the VM instance or on its
 * dynamic content. Load-state events are split off first and may report an error ahead of the new
 * state; the others go through a switch that casts the untyped record to the type its event number
 * implies. Helpers unpack the larger records, and page data such as the header or scroll point is
 * fetched from the document when its event arrives. Find position runs the other way: it fills the
 * caller's record before returning. Nothing is kept here between events; lasting state belongs to
 * the instance and the document.
 */
#include "vesk/natives/nvx_page_events.h"

#include <string_view>

#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_lru_cache.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_request.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/nvx_document_lite_events.h"
#include "vesk/natives/nvx_native_vark.h"
#include "vesk/page/vark_page.h"

namespace {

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

// The browser object of a page: field 2 holds the node path of the current find position.
constexpr int32_t kBrowserNodePathField = 2;

// Every part of the page's header.
constexpr uint32_t kAllPageInfo = 0xFF;

// The page's handle on the VM; null before the program got the page.
NvxObjectWrapper* BrowserOf(_NvxDocumentLite* document) {
  return static_cast<NvxObjectWrapper*>(NvxDocumentLite_getWrapper(document));
}

// The page's browser object: the VM object of the document's handle.
dovra_ref_t BrowserObject(_NvxDocumentLite* document) { return NvxObjectWrapper_getHandle(BrowserOf(document)); }

// A text with null bytes becomes a view with null data and size 0, whatever its length field says,
// so it can be searched and measured without a further check.
std::string_view View(const NvxEventText& text) {
  return text.bytes ? std::string_view(text.bytes, text.length) : std::string_view();
}

// `event` indexes kLoadStates unchecked, so the dispatcher's range test has to match the table's
// nine entries. Event 2 with code 338 queues error kind 4 and then state 2; with code 512 it
// queues state 2 alone.
void OnLoadState(_NvxVMInstance* instance, int32_t event, int32_t code, _NvxDocumentLite* document) {
  if (code != 0 && code != kNoDocumentMemory) {
    int32_t kind = code == kServerError     ? kKindServerError
                   : code == kLoginRequired ? kKindLoginRequired
                   : code == kLoginPage     ? kKindLoginPage
                                            : 0;
    // A failed load ends a font calculation it started.
    NvxVMInstance_endFontCalculation(instance);
    // Queued ahead of the state change below, so the program hears the reason before the state. A
    // code such as -7 is still reported, as kind 0.
    NvxVMEntry_queueConnectionError(instance, BrowserOf(document), kind);
  }
  // This tests the raw event number, not the mapped state: events 6 and 8 are the ones that become
  // states 5 and 7.
  if (event == 6 || event == 8) NvxLruCache_updateByteLimit();
  NvxVMEntry_queueStateChanged(instance, BrowserOf(document), kLoadStates[event]);
}

// The server name is the last text; when the server leaves it empty it may be given in
// the third as "auth_server=<name>", up to the next "&" or the end of the text.
void OnAuthentication(_NvxVMInstance* instance, _NvxDocumentLite* document, const NvxAuthenticationRecord* record) {
  if (!record) return;
  std::string_view server = View(record->texts[3]);
  std::string_view third = View(record->texts[2]);
  // A server name in the last text wins; the third text is searched only when that one is empty.
  if (server.empty() && !third.empty()) {
    static constexpr std::string_view kKey = "auth_server=";
    size_t at = third.find(kKey);
    if (at != std::string_view::npos) {
      std::string_view value = third.substr(at + kKey.size());
      // With "a=1&auth_server=host&b=2" the key is found at 4, the value starts at 16 and the "&"
      // lies 4 characters on, giving "host". Without a later "&", find returns npos and substr
      // keeps the whole rest.
      server = value.substr(0, value.find('&'));
    }
  }
  std::string_view t0 = View(record->texts[0]), t1 = View(record->texts[1]);
  // The server goes first although it is last in the record, and the third text is passed whole
  // even when the server was cut out of it. Such a server points into the middle of that text with
  // no terminator of its own, so its length must go with it.
  NvxVMEntry_queueAuthenticationRequired(instance, BrowserOf(document), server.data(), int32_t(server.size()),
                                         t0.data(), int32_t(t0.size()), t1.data(), int32_t(t1.size()), third.data(),
                                         int32_t(third.size()));
}

// Unlike the other page events, a download is dropped when the page's browser object has no
// listener. The document is tested first because the listener lookup goes through it.
void OnDownload(_NvxVMInstance* instance, _NvxDocumentLite* document, const NvxDownloadRecord* record) {
  if (!document || !record || !NvxVMInstance_getBrowserListener(instance, BrowserObject(document))) return;
  NvxEventText origin = {nullptr, 0};
  // The first attribute of type 'o' supplies the origin and later ones are ignored; with none, the
  // origin stays null with length 0.
  for (int32_t i = 0; i < record->attributeCount && record->attributes; i++) {
    if (record->attributes[i].type == 'o') {
      origin = record->attributes[i].value;
      break;
    }
  }
  const NvxEventText* t = record->texts;
  NvxVMEntry_queueDownloadRequest(instance, BrowserOf(document), t[0].bytes, t[0].length, t[1].bytes, t[1].length,
                                  t[2].bytes, t[2].length, origin.bytes, origin.length, nullptr, 0, record->number, 0);
}

// The six texts are passed by position with their own pointers and lengths, so an absent one
// reaches the call as null rather than shifting the others.
void OnScriptDialog(_NvxVMInstance* instance, _NvxDocumentLite* document, const NvxScriptDialogRecord* record) {
  if (!record) return;
  const NvxEventText* t = record->texts;
  NvxVMEntry_queueVarkShowJSDialog(instance, BrowserOf(document), record->kind, t[0].bytes, t[0].length, t[1].bytes,
                                   t[1].length, t[2].bytes, t[2].length, t[3].bytes, t[3].length, t[4].bytes,
                                   t[4].length, t[5].bytes, t[5].length);
}

void OnContentMagic(_NvxVMInstance* instance, _NvxDocumentLite* document) {
  VarkPage* page = document ? NvxDocumentLite_getPage(document) : nullptr;
  if (!page) return;
  int32_t x = 0, y = 0;
  VarkPage_getMagicPosition(page, &x, &y);
  NvxVMEntry_queueReadContentMagic(instance, BrowserOf(document), x, y);
}

// The page header: its size, title and URL base, second header text, whether there is a
// thumbnail, its first flag and its maximum age.
void OnHeaderRead(_NvxVMInstance* instance, _NvxDocumentLite* document) {
  // A document can be without a page, for instance before it has shown one or after it was
  // disposed; then nothing is queued.
  VarkPage* page = document ? NvxDocumentLite_getPage(document) : nullptr;
  if (!page) return;
  VarkPageInfo info{};
  if (VarkPage_getInfo(page, &info, kAllPageInfo) != NVX_OK) return;
  // Title and URL base have no stored length, so -1 stands in its place, while the second text
  // brings its own. Only the lowest flag bit is passed: flags 3 gives 1.
  NvxVMEntry_queueReadHeader(instance, BrowserOf(document), info.width, info.height, info.title, -1, info.urlBase, -1,
                             info.secondText, info.secondTextLength, NvxDocumentLite_hasThumbnail(document) ? 1 : 0,
                             info.flags & 1, info.maxAge);
  // Has to follow the queue call, which takes its texts from `info`.
  VarkPageInfo_free(&info);
}

// Field `field` of an object that has it; 0 otherwise.
dovra_ref_t FieldOf(dovra_t* vm, dovra_ref_t object, int32_t field) {
  // Fields count from 0, so an object of size 2 has no field 2 and gives 0; size 3 is the least
  // that passes.
  if (!object || dovra_object_size(vm, object) <= field) return 0;
  return dovra_ref_t(dovra_get_field(vm, object, field));
}

void OnFindPosition(_NvxVMInstance* instance, _NvxDocumentLite* document, NvxNodePathView* view) {
  if (!view) return;
  // Emptied before any lookup, so the caller doesn't read stale values when there is no VM or no
  // path. A stored path of 0, 10, 20, 30, 40 comes back as three elements starting at 20.
  view->elements = nullptr;
  view->count = 0;
  dovra_t* vm = NvxVMInstance_getVM(instance);
  if (vm) NvxNative_getNodePath(vm, FieldOf(vm, BrowserObject(document), kBrowserNodePathField), view);
}

}  // namespace

// The meaning of `code` and the type behind `record` depend on the event number. The casts are
// unchecked, so a sender must pair each event with its own record type.
void NvxVMInstance_onDocumentEvent(_NvxVMInstance* instance, int32_t event, int32_t code, void* record,
                                   void* documentPointer) {
  if (!instance) return;
  auto* document = static_cast<_NvxDocumentLite*>(documentPointer);
  if (event >= 0 && event <= NVX_DOCUMENT_EVENT_LAST_LOAD_STATE) {
    OnLoadState(instance, event, code, document);
    return;
  }
  // May be null, so each case that uses it checks first and otherwise drops the event.
  _NvxDynamicContent* pushed = instance->dynamicContent;
  switch (event) {
    case NVX_DOCUMENT_EVENT_REQUEST_HEADERS:
      if (pushed) NvxDynamicContent_writeRequestHeaders(pushed, NvxNativeVark_setRequestParameter, document);
      break;
    // Here `code` is the progress itself, narrowed to int8_t; 100 ends the calculation.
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
    case NVX_DOCUMENT_EVENT_INVALIDATED: NvxVMEntry_queueInvalidatedAreaChanged(instance, BrowserOf(document)); break;
    case NVX_DOCUMENT_EVENT_CONTENT_MAGIC: OnContentMagic(instance, document); break;
    case NVX_DOCUMENT_EVENT_HEADER_READ: OnHeaderRead(instance, document); break;
    case NVX_DOCUMENT_EVENT_CONTENT_BLOCKS:
      // `code` is the number of int32 values in the record.
      NvxVMEntry_queueContentBlocksChanged(instance, BrowserOf(document), static_cast<const int32_t*>(record), code);
      break;
    // `code` is the sequence number, and only a higher one counts: after 5, a 3 leaves 5 in place.
    case NVX_DOCUMENT_EVENT_PUSH_SEQUENCE: NvxNativePushService_onSequence(instance, code); break;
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
      // `code` is the record's length in bytes, as it is for the usage event below.
      NvxVMEntry_queueResetClearedSpeedDials(instance, static_cast<const uint8_t*>(record), code);
      break;
    case NVX_DOCUMENT_EVENT_SPEED_DIAL_USAGE:
      NvxVMEntry_queueResetSpeedDialV2Usage(instance, static_cast<const uint8_t*>(record), code);
      break;
    case NVX_DOCUMENT_EVENT_THUMBNAIL:
      if (document && NvxDocumentLite_hasThumbnail(document))
        NvxVMEntry_queueUpdateThumbnail(instance, BrowserOf(document));
      break;
    case NVX_DOCUMENT_EVENT_META_VIEWPORT: NvxVMEntry_queueUpdateMetaViewport(instance, BrowserOf(document)); break;
    case NVX_DOCUMENT_EVENT_META_REFRESH:
      if (auto* refresh = static_cast<const NvxMetaRefreshRecord*>(record))
        NvxVMEntry_queueMetaRefresh(instance, BrowserOf(document), refresh->url.bytes, refresh->url.length,
                                    refresh->number, refresh->flag);
      break;
    case NVX_DOCUMENT_EVENT_DATA_USAGE:
      // The second number is sent twice, around the first: a record of {100, 7} goes out as 7,
      // 100, 7.
      if (auto* usage = static_cast<const NvxDataUsageRecord*>(record))
        NvxVMEntry_sendDataUsage(instance, usage->second, usage->first, usage->second, 0, 0);
      break;
    case NVX_DOCUMENT_EVENT_FIND_POSITION:
      OnFindPosition(instance, document, static_cast<NvxNodePathView*>(record));
      break;
    default: break;  // 13, 29 and unknown events: nothing
  }
}
