// _NvxDynamicContent: the configuration the page server pushes inside page responses and
// the header blocks every page request carries back, one record per VM instance
// (dynamicContent of _NvxVMInstance). What the VM instance calls of it is declared here.
//
// So far a stand-in (nvx_instance_standins.cc) keeps no header blocks and applies
// no pushed records; it only tells the program that a Speed Dial push ended.
//
// Main thread only.
#pragma once

#include <cstdint>

struct _NvxVMInstance;
struct _NvxDynamicContent;
struct _NvxDocumentLite;
struct _NvxVector;

// A new record of the instance in *out: 0, 4 for a null out-parameter, 2 when memory runs
// out (nothing is then kept).
int NvxDynamicContent_create(_NvxDynamicContent** out, _NvxVMInstance* instance);
// Null does nothing.
void NvxDynamicContent_destroy(_NvxDynamicContent* record);
// Document event 9: hands the header blocks to the document for its next request; 0 or
// the first failing setter's status.
int NvxDynamicContent_writeRequestHeaders(_NvxDynamicContent* record, _NvxDocumentLite* document);
// Document events 20, 21, 22 and 23.
void NvxDynamicContent_applyRecords(_NvxDynamicContent* record, _NvxVector* records);
void NvxDynamicContent_applySpeedDialPush(_NvxDynamicContent* record, _NvxVector* records);
void NvxDynamicContent_flushSpeedDialPush(_NvxDynamicContent* record);
void NvxDynamicContent_applyPushedSpeedDials(_NvxDynamicContent* record, const void* groups);
