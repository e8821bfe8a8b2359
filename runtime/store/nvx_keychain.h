// The runtime's keychain layer: small secret values (the client identity, encryption
// material, keychain-backed data-store namespaces) kept in the platform keychain as
// internet-password items whose type attribute holds a 32-bit namespace and whose account
// holds the item's name (UTF-8). Namespace 0 belongs to the settings store.
//
// The runtime's handle lives in the global record (NvxKeychain_get). Main thread only.
#pragma once

#include <cstdint>

#include "runtime/core/nvx_globals.h"

struct NvxStream;
struct NvxKeychain;  // a handle on the application's keychain items

// The runtime's handle, made on first use; null when memory runs out.
NvxKeychain* NvxKeychain_get(void);
// 4 without out; 2 when memory runs out.
int NvxKeychain_createHandle(NvxKeychain** out);
void NvxKeychain_destroyHandle(NvxKeychain* handle);

// Stores the bytes as the item, replacing an item of that namespace and name. The
// replacement is atomic: when it fails the old item is still there. 4 for a null handle,
// name or bytes with a length, or a name that is not UTF-8; 1 when the keychain cannot
// store it.
int NvxKeychain_writeItem(NvxKeychain* handle, uint32_t ns, const char* name, const void* bytes, uint32_t length);
// Copies the item's data into the buffer and reports its length. 1 when there is no such
// item (*outLength 0) and when the data does not fit (nothing copied; *outLength is the
// size needed).
int NvxKeychain_readItem(NvxKeychain* handle, uint32_t ns, const char* name, void* buffer, uint32_t capacity,
                         uint32_t* outLength);
// The data length, 0 when absent.
uint32_t NvxKeychain_itemSize(NvxKeychain* handle, uint32_t ns, const char* name);
// 0 also when nothing was there; 1 when the keychain fails.
int NvxKeychain_deleteItem(NvxKeychain* handle, uint32_t ns, const char* name);
int NvxKeychain_deleteNamespace(NvxKeychain* handle, uint32_t ns);
// Every item of the application.
int NvxKeychain_deleteAll(NvxKeychain* handle);

// A memory stream (kind 2) holding the item's data; 531 when the item is absent or empty.
int NvxKeychain_openInputStream(NvxKeychain* handle, uint32_t ns, const char* name, NvxStream** out);
// A write stream (kind 128). Whatever was written replaces the item when the stream is
// first destroyed (with or without freeing), in one step, so that a failing write keeps
// the old item; when nothing was written no item is left.
int NvxKeychain_openOutputStream(NvxKeychain* handle, uint32_t ns, const char* name, NvxStream** out);

// Frees the runtime's handle at shutdown.
extern const NvxGlobalsModule NvxKeychain_globalsModule;
