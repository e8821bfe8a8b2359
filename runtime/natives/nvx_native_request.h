// The program's own requests to the page server and its push channels: one record per
// request, held in the VM instance's request table (nativeRequests of _NvxVMInstance).
// What the VM instance calls of them is declared here.
//
// So far a stand-in (nvx_instance_standins.cc): the program cannot open requests
// yet, so the table stays empty and these functions never meet a record.
//
// Main thread only.
#pragma once

#include <cstdint>

struct _NvxNativeRequest;

// Request modes.
enum NvxNativeRequestMode : int32_t {
  NVX_NATIVE_REQUEST_PLAIN = 0,
  NVX_NATIVE_REQUEST_PLAIN_PUSH_FLAG = 1,
  NVX_NATIVE_REQUEST_PUSH_SERVICE = 2,
};

// Request events.
constexpr int32_t NVX_NATIVE_REQUEST_EVENT_NOTIFICATION = 3;

// The request table's release function.
void NvxNativeRequest_free(void* record);
int32_t NvxNativeRequest_getMode(const _NvxNativeRequest* record);
// Calls the record's event callback with an event, data and length when it has one (a
// cancelled request has none).
void NvxNativeRequest_dispatch(_NvxNativeRequest* record, int32_t event, const void* data, int32_t length);
