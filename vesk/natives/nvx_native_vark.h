// Helpers shared by the cases of the Vark page natives (the browser, its context menu and
// select widget): finding the page's document engine behind a receiver and copying the
// program's texts. Internal to runtime/natives.
#pragma once

#include <cstdint>

#include "runtime/natives/nvx_native_call.h"

struct _NvxDocumentLite;

// The document engine behind the browser object at refs[index]; null for the null
// reference, an object of another class or a browser whose engine is gone.
_NvxDocumentLite* NvxNativeVark_document(NvxNativeCall* call, int32_t index);
// The document of an instance native whose receiver is at refs[receiver] (the receiver
// travels after the native's other reference arguments), or null with the call finished
// with 28.
_NvxDocumentLite* NvxNativeVark_requireDocument(NvxNativeCall* call, int32_t receiver);
// A String argument as a NUL-terminated heap copy (NvxMemory_free); null for the null
// reference and, when emptyIsAbsent, for the empty String. *status becomes 2 when the copy
// cannot be made and is left alone otherwise.
char* NvxNativeVark_copyText(dovra_t* vm, dovra_ref_t text, bool emptyIsAbsent, int* status);
