// The program's own requests to the page server and its push channels: one record per
// request, held in the VM instance's request table (nativeRequests of _NvxVMInstance)
// and wrapped for the program (VMQUORRequest, VMPushService). Replies come back as request
// events, which only post queued calls of the program's DataHandler and PushHandler, so
// the program is never entered from inside the page client.
//
// The page-server requests are reached through the page-client table of the host
// (QuorConnectionServices).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runtime/vm/dovra.h"

struct _NvxNativeRequest;
struct _NvxVMInstance;
struct QuorRequest;

// Request modes.
enum NvxNativeRequestMode : int32_t {
  NVX_NATIVE_REQUEST_PLAIN = 0,
  NVX_NATIVE_REQUEST_PLAIN_PUSH_FLAG = 1,
  NVX_NATIVE_REQUEST_PUSH_SERVICE = 2,
};

// Request events.
enum NvxNativeRequestEvent : int32_t {
  NVX_NATIVE_REQUEST_EVENT_CONNECTED = 1,
  NVX_NATIVE_REQUEST_EVENT_PAYLOAD = 2,  // length, data
  NVX_NATIVE_REQUEST_EVENT_NOTIFICATION = 3,
  NVX_NATIVE_REQUEST_EVENT_ERROR = 4,  // data: the message text or null
  NVX_NATIVE_REQUEST_EVENT_CLOSED = 5,
};

typedef void (*NvxNativeRequestCallback)(_NvxNativeRequest* record, int32_t event, int32_t length, const void* data,
                                         QuorRequest* request);

struct _NvxNativeRequest {
  int32_t id;              // key in the instance's request table; -1 while not in it
  dovra_handle_t handler;  // keeps the program's DataHandler alive
  dovra_t* vm;             // where the handle is registered
  int32_t mode;
  NvxNativeRequestCallback callback;  // null once cancelled
  QuorRequest* request;               // owned
  _NvxVMInstance* instance;
};

// Opens a request: the URL, the header array (String[] of name, value, name, value...;
// 0 for none), the body (0 for none), the option flag, the DataHandler, the event
// callback, the mode and the load reason. 0 with *out the record in the instance's table,
// else the status (nothing of the request is left): 2 out of memory, 4 for something
// missing (no connection among them), 1 for a header name carrying CR, LF or ":" or a
// value carrying CR or LF (a page must not add header lines of its own), or the
// page-server request's failure.
int NvxNativeRequest_open(_NvxVMInstance* instance, dovra_ref_t url, dovra_ref_t headers, dovra_ref_t body, bool flag,
                          dovra_ref_t handler, NvxNativeRequestCallback callback, int32_t mode, uint8_t loadReason,
                          _NvxNativeRequest** out);
// A record for a made request, in the instance's table: 4 when something is missing, 2
// out of memory, 1 without a request table. On failure nothing is kept (the request stays
// the caller's).
int NvxNativeRequest_create(_NvxNativeRequest** out, QuorRequest* request, _NvxVMInstance* instance,
                            dovra_ref_t handler, int32_t mode);
// Stores the callback and sends the request (with the push flag in mode 1).
int NvxNativeRequest_send(_NvxNativeRequest* record, const char* url, int32_t length,
                          NvxNativeRequestCallback callback);
// The wrapper's release: out of the table (which frees it) or, outside one, freed at once.
void NvxNativeRequest_release(void* record);
// The request table's release function.
void NvxNativeRequest_free(void* record);
int32_t NvxNativeRequest_getMode(const _NvxNativeRequest* record);
_NvxVMInstance* NvxNativeRequest_getInstance(const _NvxNativeRequest* record);
dovra_ref_t NvxNativeRequest_getHandler(const _NvxNativeRequest* record);
// Calls the record's event callback with an event, data and length when it has one (a
// cancelled request has none).
void NvxNativeRequest_dispatch(_NvxNativeRequest* record, int32_t event, const void* data, int32_t length);

// The event callbacks: plain requests, push channels over a socket connection (A) and
// over HTTP (B).
void NvxNativeRequest_onEvent(_NvxNativeRequest* record, int32_t event, int32_t length, const void* data,
                              QuorRequest* request);
void NvxNativePushService_onEventA(_NvxNativeRequest* record, int32_t event, int32_t length, const void* data,
                                   QuorRequest* request);
void NvxNativePushService_onEventB(_NvxNativeRequest* record, int32_t event, int32_t length, const void* data,
                                   QuorRequest* request);
// A DataHandler error with code -1 and the message, "Error" when there is none.
void NvxNativeRequest_onError(_NvxNativeRequest* record, const char* message);

// The natives' bodies. createRequest: mode 1 when the program asks for 1, else 0.
int NvxNativeQuorRequest_createRequest(_NvxVMInstance* instance, dovra_ref_t url, dovra_ref_t headers, dovra_ref_t body,
                                       int32_t mode, bool flag, dovra_ref_t handler, uint8_t loadReason,
                                       _NvxNativeRequest** out);
// Silences the record (document events no longer reach it) and closes its channel; the
// record lives on until released.
void NvxNativeQuorRequest_cancel(_NvxNativeRequest* record);
// 2 without a connection of the instance.
int NvxNativePushService_setup(_NvxVMInstance* instance, dovra_ref_t url, dovra_ref_t headers, dovra_ref_t handler,
                               _NvxNativeRequest** out);
void NvxNativePushService_subscribe(_NvxNativeRequest* record);
// A push sequence number from the page server: a number above the last one seen wakes
// every push channel of the instance once (their notification); others do nothing.
void NvxNativePushService_onSequence(_NvxVMInstance* instance, int32_t sequence);
