/*
 * Turns the program's own page-server requests and push channels into records that tie a
 * QuorRequest to the VM object handling its replies. NvxNativeRequest_open checks the arguments,
 * creates and configures the request, puts a record in the instance's table and only then starts
 * it. Replies enter through OnRequestEvent and pass through NvxNativeRequest_dispatch to the
 * callback stored in the record, which queues calls of the program's handler. Ownership moves in
 * steps: the request belongs to its opener until the record is in the table, and afterwards goes
 * down with the record. Cancelling clears the callback but leaves the record in the table until it
 * is released.
 */
#include "runtime/natives/nvx_native_request.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_object_manager.h"
#include "runtime/core/nvx_status.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_vm_entry.h"
#include "runtime/natives/nvx_vm_string.h"
#include "runtime/vm/dovra_image_format.h"

namespace {

// Sizes of the stack buffers tried first; a longer text takes a heap copy instead of being cut.
constexpr int32_t kUrlBufferSize = 128;
// Also the limit JoinHeaders tests against, so the `local` array handed to it must have exactly
// this size.
constexpr int32_t kJoinBufferSize = 256;
constexpr int32_t kElementBufferSize = 64;
constexpr int32_t kBodyBufferSize = 256;

// False for the null reference too, which is how a missing URL is turned down in
// NvxNativeRequest_open.
bool IsString(dovra_t* vm, dovra_ref_t ref) {
  return ref && dovra_class_of(vm, ref) == dovra_class_at(vm, dovra_format::kSlotString);
}

// Names become "name:" on the wire, values end at a line feed: a name with ":" or either
// with a line break would let the page write header lines of its own.
bool IsSafeHeaderText(const char* text, bool name) {
  // A colon counts only in names: "a:b" is refused at an even index of the array and accepted at
  // an odd one.
  for (const char* c = text; *c; c++)
    if (*c == '\r' || *c == '\n' || (name && *c == ':')) return false;
  return true;
}

// A text of the program in `buffer` or a heap copy (null when memory runs out).
struct Text {
  // `buffer` must outlive the object, since `text` may point into it.
  Text(dovra_t* vm, dovra_ref_t string, char* buffer, int32_t size)
      : buffer_(buffer), text(NvxVMString_toBuffer(vm, string, buffer, size)) {}
  // Runs on each early return as well, so callers never release a text by hand. The release needs
  // the buffer to tell a heap copy from the buffer itself.
  ~Text() {
    if (text) NvxVMString_release(text, buffer_);
  }
  // A copy would release the same heap text twice.
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  char* buffer_;
  char* text;
};

// The header array joined: each element followed by ":" at an even index and by a line
// feed at an odd one, the last separator dropped. 0 with the text in `joined` (empty for
// an empty array), 4 for an array of something else than Strings, 1 for an unsafe
// element, 2 out of memory.
int JoinHeaders(dovra_t* vm, dovra_ref_t array, char* local, char** joined) {
  *joined = local;
  // Until the join succeeds the caller sees the local buffer, so after a failure it finds nothing
  // to free.
  local[0] = 0;
  if (dovra_class_of(vm, array) != dovra_class_at(vm, dovra_format::kSlotRefArray)) return NVX_INVALID_ARGUMENT;
  int32_t count = dovra_ref_array_length(vm, array);
  // One byte for the closing zero, then each element's length plus one for its separator. {"A",
  // "b", "C", "d"} gives 1 + 4 * 2 = 9, while "A:b\nC:d" with its zero fills 8, as the last
  // separator is not written.
  size_t total = 1;
  for (int32_t i = 0; i < count; i++) {
    dovra_ref_t element = dovra_ref_array_get(vm, array, i);
    // Element classes are checked in this first pass, before anything is allocated.
    if (element && !IsString(vm, element)) return NVX_INVALID_ARGUMENT;
    total += size_t(NvxVMString_length(vm, element)) + 1;
  }
  char* out = total <= size_t(kJoinBufferSize) ? local : static_cast<char*>(NvxMemory_alloc(total));
  if (!out) return NVX_NO_MEMORY;
  size_t at = 0;
  for (int32_t i = 0; i < count; i++) {
    char element[kElementBufferSize];
    // Scoped to one round of the loop, so at most one element's heap copy exists at a time.
    Text text(vm, dovra_ref_array_get(vm, array, i), element, kElementBufferSize);
    // The null test has to come first, because the header check reads the text. Even indexes are
    // names, odd ones values.
    int status = !text.text ? NVX_NO_MEMORY : IsSafeHeaderText(text.text, i % 2 == 0) ? NVX_OK : NVX_FAILED;
    if (status != NVX_OK) {
      // The joined text has not been handed out yet, so a heap block must be freed here; the
      // caller could not reach it.
      if (out != local) NvxMemory_free(out);
      return status;
    }
    size_t length = strlen(text.text);
    memcpy(out + at, text.text, length);
    at += length;
    // With an odd count the last name stands alone: {"A", "b", "C"} becomes "A:b\nC".
    if (i + 1 < count) out[at++] = i % 2 == 0 ? ':' : '\n';
  }
  out[at] = 0;
  *joined = out;
  return NVX_OK;
}

// The page-server request's settings from the program's arguments.
int Configure(const QuorConnectionServices* quor, QuorRequest* request, dovra_t* vm, dovra_ref_t headers,
              dovra_ref_t body, bool flag, uint8_t loadReason) {
  int status = NVX_OK;
  if (headers) {
    char local[kJoinBufferSize];
    char* joined = nullptr;
    status = JoinHeaders(vm, headers, local, &joined);
    // An empty array asks for no header lines: there is nothing to send.
    if (status == NVX_OK && joined[0]) status = quor->setRequestHeaders(request, joined, -1);
    // Comes before the status test, so a heap text is also freed when the page client refuses the
    // headers.
    if (joined && joined != local) NvxMemory_free(joined);
    if (status != NVX_OK) return status;
  }
  if (body) {
    if (!IsString(vm, body)) return NVX_INVALID_ARGUMENT;
    char local[kBodyBufferSize];
    Text text(vm, body, local, kBodyBufferSize);
    if (!text.text) return NVX_NO_MEMORY;
    // An empty body is still set, with length 0, unlike an empty header text, which is skipped.
    status = quor->setRequestPostData(request, reinterpret_cast<const uint8_t*>(text.text), int32_t(strlen(text.text)));
    if (status != NVX_OK) return status;
  }
  quor->setRequestOption65(request, flag ? 1 : 0);
  quor->setRequestLoadReason(request, loadReason);
  return NVX_OK;
}

// What the page-server request tells the record, as request events.
void OnRequestEvent(void* data, int32_t code, int32_t argument, const void* pointer, QuorRequest*) {
  // The pointer NvxNativeRequest_send gave to startRequest; the record therefore has to live as
  // long as its request can report events.
  auto* record = static_cast<_NvxNativeRequest*>(data);
  switch (code) {
    case 1: return NvxNativeRequest_dispatch(record, NVX_NATIVE_REQUEST_EVENT_CONNECTED, nullptr, 0);
    // The one code whose argument and pointer are passed on, as payload length and bytes.
    case 2: return NvxNativeRequest_dispatch(record, NVX_NATIVE_REQUEST_EVENT_PAYLOAD, pointer, argument);
    case 3: return NvxNativeRequest_dispatch(record, NVX_NATIVE_REQUEST_EVENT_NOTIFICATION, nullptr, 0);
    // The page client reports a status, not a text.
    case 4: return NvxNativeRequest_dispatch(record, NVX_NATIVE_REQUEST_EVENT_ERROR, nullptr, 0);
    case 5: return NvxNativeRequest_dispatch(record, NVX_NATIVE_REQUEST_EVENT_CLOSED, nullptr, 0);
    default: return;  // 0: the request is on its way
  }
}

// The events all three callbacks treat alike; false for the others.
bool OnCommonEvent(_NvxNativeRequest* record, int32_t event, int32_t length, const void* data) {
  _NvxVMInstance* instance = record->instance;
  dovra_ref_t handler = record->handler.ptr;
  // Notification and close return false because the callbacks differ on exactly these two.
  switch (event) {
    case NVX_NATIVE_REQUEST_EVENT_CONNECTED:
      NvxVMEntry_queueDataHandlerConnected(instance, handler, -1, nullptr, 0, 0);
      return true;
    case NVX_NATIVE_REQUEST_EVENT_PAYLOAD:
      NvxVMEntry_queueDataHandlerPayload(instance, handler, static_cast<const uint8_t*>(data), length, 0, length);
      return true;
    case NVX_NATIVE_REQUEST_EVENT_ERROR: NvxNativeRequest_onError(record, static_cast<const char*>(data)); return true;
    default: return false;
  }
}

}  // namespace

// ---- Records ----

int NvxNativeRequest_create(_NvxNativeRequest** out, QuorRequest* request, _NvxVMInstance* instance,
                            dovra_ref_t handler, int32_t mode) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  dovra_t* vm = NvxVMInstance_getVM(instance);
  if (!request || !instance || !handler || !vm) return NVX_INVALID_ARGUMENT;
  if (!instance->nativeRequests) return NVX_FAILED;
  // Zeroed memory leaves the callback null, so events are dropped until NvxNativeRequest_send
  // stores one.
  auto* record = static_cast<_NvxNativeRequest*>(NvxMemory_calloc(1, sizeof(_NvxNativeRequest)));
  if (!record) return NVX_NO_MEMORY;
  // Marks the record as outside the table; NvxNativeRequest_release then frees it directly.
  record->id = -1;
  record->mode = mode;
  record->instance = instance;
  record->vm = vm;
  dovra_handle_init(&record->handler);
  record->handler.ptr = handler;
  // Registered before the table is tried, so NvxNativeRequest_free can undo a half-made record the
  // same way as a finished one.
  dovra_handle_register(vm, &record->handler);
  int status = NvxObjectManager_add(instance->nativeRequests, record, &record->id);
  if (status != NVX_OK) {
    record->id = -1;
    // The request stays the caller's.
    record->request = nullptr;
    NvxNativeRequest_free(record);
    return status;
  }
  // Ownership passes only here, after the last step that can fail. From now on freeing the record
  // destroys the request.
  record->request = request;
  *out = record;
  return NVX_OK;
}

int NvxNativeRequest_send(_NvxNativeRequest* record, const char* url, int32_t length,
                          NvxNativeRequestCallback callback) {
  if (!record || !url) return NVX_INVALID_ARGUMENT;
  // Stored before the start, so an event raised from within startRequest already finds its
  // callback.
  record->callback = callback;
  return QuorConnectionServices_get()->startRequest(
      record->request, url, length, record->mode == NVX_NATIVE_REQUEST_PLAIN_PUSH_FLAG ? 1 : 0, OnRequestEvent, record);
}

void NvxNativeRequest_release(void* object) {
  auto* record = static_cast<_NvxNativeRequest*>(object);
  if (!record) return;
  _NvxObjectManager* table = record->instance ? record->instance->nativeRequests : nullptr;
  // The id alone is not enough: the entry must be this very record, or the removal would hit
  // another one.
  if (record->id >= 0 && table && NvxObjectManager_get(table, record->id) == record) {
    // Removing frees the record through the table's release function, so it must not be touched
    // afterwards.
    NvxObjectManager_remove(table, record->id);
    return;
  }
  NvxNativeRequest_free(record);
}

void NvxNativeRequest_free(void* object) {
  auto* record = static_cast<_NvxNativeRequest*>(object);
  if (!record) return;
  // The request goes first because it holds the record as its callback data.
  QuorConnectionServices_get()->destroyRequest(record->request);
  // The VM may be going away (its objects are finalized first): the handle is unlinked
  // here while it is still linked, and left alone once the VM has unlinked it.
  if (record->vm) dovra_handle_unregister(record->vm, &record->handler);
  NvxMemory_free(record);
}

int32_t NvxNativeRequest_getMode(const _NvxNativeRequest* record) { return record ? record->mode : -1; }
_NvxVMInstance* NvxNativeRequest_getInstance(const _NvxNativeRequest* record) {
  return record ? record->instance : nullptr;
}
dovra_ref_t NvxNativeRequest_getHandler(const _NvxNativeRequest* record) { return record ? record->handler.ptr : 0; }

// Takes data before length, while the callback takes length before data; mind the swap when adding
// a call.
void NvxNativeRequest_dispatch(_NvxNativeRequest* record, int32_t event, const void* data, int32_t length) {
  if (record && record->callback) record->callback(record, event, length, data, record->request);
}

int NvxNativeRequest_open(_NvxVMInstance* instance, dovra_ref_t url, dovra_ref_t headers, dovra_ref_t body, bool flag,
                          dovra_ref_t handler, NvxNativeRequestCallback callback, int32_t mode, uint8_t loadReason,
                          _NvxNativeRequest** out) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  dovra_t* vm = NvxVMInstance_getVM(instance);
  if (!vm || !IsString(vm, url) || !handler) return NVX_INVALID_ARGUMENT;
  char urlBuffer[kUrlBufferSize];
  // Lives to the end of the function, so the URL text is still there when the request is sent.
  Text urlText(vm, url, urlBuffer, kUrlBufferSize);
  if (!urlText.text) return NVX_NO_MEMORY;
  const QuorConnectionServices* quor = QuorConnectionServices_get();
  QuorRequest* request = nullptr;
  int status = quor->createRequest(&request, instance->nrConnection);
  if (status == NVX_OK) status = Configure(quor, request, vm, headers, body, flag, loadReason);
  _NvxNativeRequest* record = nullptr;
  if (status == NVX_OK) status = NvxNativeRequest_create(&record, request, instance, handler, mode);
  // The record is complete and in the table before the request can report anything.
  if (status == NVX_OK) status = NvxNativeRequest_send(record, urlText.text, -1, callback);
  if (status != NVX_OK) {
    // A record already owns the request, and releasing it destroys both; destroying the request
    // here as well would do so twice. Without a record the request is still this function's own.
    if (record)
      NvxNativeRequest_release(record);
    else
      quor->destroyRequest(request);
    return status;
  }
  *out = record;
  return NVX_OK;
}

// ---- Event callbacks ----

void NvxNativeRequest_onError(_NvxNativeRequest* record, const char* message) {
  const char* text = message ? message : "Error";
  NvxVMEntry_queueDataHandlerError(record->instance, record->handler.ptr, -1, text, int32_t(strlen(text)));
}

// A notification is ignored here, as it concerns push channels only.
void NvxNativeRequest_onEvent(_NvxNativeRequest* record, int32_t event, int32_t length, const void* data,
                              QuorRequest*) {
  if (OnCommonEvent(record, event, length, data)) return;
  if (event == NVX_NATIVE_REQUEST_EVENT_CLOSED)
    NvxVMEntry_queueDataHandlerClosed(record->instance, record->handler.ptr);
}

void NvxNativePushService_onEventA(_NvxNativeRequest* record, int32_t event, int32_t length, const void* data,
                                   QuorRequest*) {
  if (OnCommonEvent(record, event, length, data)) return;
  if (event == NVX_NATIVE_REQUEST_EVENT_NOTIFICATION)
    NvxVMEntry_queuePushNotification(record->instance, record->handler.ptr);
  else if (event == NVX_NATIVE_REQUEST_EVENT_CLOSED)
    // A socket push channel is meant to stay open: its end is a failure.
    NvxNativeRequest_onError(record, nullptr);
}

void NvxNativePushService_onEventB(_NvxNativeRequest* record, int32_t event, int32_t length, const void* data,
                                   QuorRequest*) {
  if (OnCommonEvent(record, event, length, data)) return;
  // Over HTTP every answer ends its exchange: a close is no news.
  if (event == NVX_NATIVE_REQUEST_EVENT_NOTIFICATION)
    NvxVMEntry_queuePushNotification(record->instance, record->handler.ptr);
}

// ---- Bodies of the natives ----

int NvxNativeQuorRequest_createRequest(_NvxVMInstance* instance, dovra_ref_t url, dovra_ref_t headers, dovra_ref_t body,
                                       int32_t mode, bool flag, dovra_ref_t handler, uint8_t loadReason,
                                       _NvxNativeRequest** out) {
  // Any value but 1 becomes 0. A program passing 2 thus gets a plain request, not a record that
  // NvxNativePushService_onSequence would treat as a push channel.
  int32_t recordMode =
      mode == NVX_NATIVE_REQUEST_PLAIN_PUSH_FLAG ? NVX_NATIVE_REQUEST_PLAIN_PUSH_FLAG : NVX_NATIVE_REQUEST_PLAIN;
  return NvxNativeRequest_open(instance, url, headers, body, flag, handler, NvxNativeRequest_onEvent, recordMode,
                               loadReason, out);
}

void NvxNativeQuorRequest_cancel(_NvxNativeRequest* record) {
  if (!record) return;
  // Cleared before the cancel call, so events raised by the cancelling itself are dropped in
  // NvxNativeRequest_dispatch.
  record->callback = nullptr;
  QuorConnectionServices_get()->cancelRequest(record->request);
}

int NvxNativePushService_setup(_NvxVMInstance* instance, dovra_ref_t url, dovra_ref_t headers, dovra_ref_t handler,
                               _NvxNativeRequest** out) {
  if (out) *out = nullptr;
  // Tested before the connection is asked for its server type, which picks the callback.
  if (!instance || !instance->nrConnection) return NVX_NO_MEMORY;
  NvxNativeRequestCallback callback = QuorConnectionServices_get()->getServerType(instance->nrConnection) == 1
                                          ? NvxNativePushService_onEventB
                                          : NvxNativePushService_onEventA;
  // A push channel has no body, and its option flag is set whatever the program passes.
  return NvxNativeRequest_open(instance, url, headers, 0, true, handler, callback, NVX_NATIVE_REQUEST_PUSH_SERVICE, 0,
                               out);
}

void NvxNativePushService_subscribe(_NvxNativeRequest* record) {
  if (record) QuorConnectionServices_get()->setRequestStreaming(record->request);
}

void NvxNativePushService_onSequence(_NvxVMInstance* instance, int32_t sequence) {
  _NvxObjectManager* requests = instance->nativeRequests;
  // Without a table the number is not recorded either, so it can still count later.
  if (sequence <= instance->lastLinkEvent || !requests) return;
  // With 5 as the last number, 5 and 3 do nothing; 7 is stored and wakes the channels, and a late
  // 6 is then ignored.
  instance->lastLinkEvent = sequence;
  // Walks the table by id, with -1 both as the start and as the end mark.
  for (int32_t id = NvxObjectManager_next(requests, -1); id != -1; id = NvxObjectManager_next(requests, id)) {
    auto* request = static_cast<_NvxNativeRequest*>(NvxObjectManager_get(requests, id));
    // A cancelled channel keeps its mode and is still visited, but having no callback it stays
    // silent.
    if (request && NvxNativeRequest_getMode(request) == NVX_NATIVE_REQUEST_PUSH_SERVICE)
      NvxNativeRequest_dispatch(request, NVX_NATIVE_REQUEST_EVENT_NOTIFICATION, nullptr, 0);
  }
}
