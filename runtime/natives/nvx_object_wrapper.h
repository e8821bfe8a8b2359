// Native object handles: how a native object (a page document, a stream, a drive, an
// application object of the binding classes, ...) appears in the VM.
//
// A wrapper owns a pointer to the native object and the function that frees it, and knows
// the class slot and size of the VM object to make for it. The VM object is made the first
// time the object is handed to the program; from then on the two point to each other and
// the collector reports the VM object's moves and death. Native code holds the wrapper by
// reference count; the VM holds exactly one reference while its VM object lives.
//
// A wrapper also records whether it holds a record of the runtime layer or an object of
// the application layer, so that neither side ever takes the other's object for its own.
//
// Release functions run when the last reference goes, which may be inside a collection:
// they must not allocate in the VM or call into it.
//
// Main thread only; the reference count is not atomic.
#pragma once

#include <cstdint>

#include "runtime/vm/dovra.h"

struct _NvxVMInstance;
struct NvxStream;
struct _NvxNativeRequest;
struct NvxDirectory;
struct NvxFileSystem;

typedef void (*NvxObjectWrapperRelease)(void* object);

enum NvxObjectWrapperKind : uint8_t {
  NVX_WRAPPER_RUNTIME = 0,      // a record of the runtime layer
  NVX_WRAPPER_APPLICATION = 1,  // an object of the application layer's binding classes
};

struct _NvxObjectWrapper {
  void* object;                     // the native object; a drive wrapper keeps a number here
  NvxObjectWrapperRelease release;  // called with object at the end; may be null
  // References held by native code and, while a VM object exists, one by the VM. 32 bits
  // and checked: a count that wrapped would free an object still in use.
  uint32_t refcount;
  dovra_ref_t handle;            // the VM object, 0 while none exists
  dovra_class_slot_t classSlot;  // class of the VM object to make
  int32_t sizeWords;             // its size in words (word 0 links to the wrapper)
  void* attached;                // a second value freed after object; may be null
  NvxObjectWrapperRelease attachedRelease;
  NvxObjectWrapperKind kind;
};
typedef struct _NvxObjectWrapper NvxObjectWrapper;

// A new wrapper with refcount 1, no VM object, nothing attached, holding a runtime record.
// 0, 4 for a null out-pointer, or 2 when memory runs out (*out is then null).
int NvxObjectWrapper_create(NvxObjectWrapper** out, void* object, NvxObjectWrapperRelease release,
                            dovra_class_slot_t classSlot, int32_t sizeWords);
// The same for an object of the application layer.
int NvxObjectWrapper_createApplication(NvxObjectWrapper** out, void* object, NvxObjectWrapperRelease release,
                                       dovra_class_slot_t classSlot, int32_t sizeWords);

// Adds one reference: 0, 4 for a null wrapper, or 5 when the count would overflow (the
// count is then unchanged and the caller holds no new reference).
int NvxObjectWrapper_retain(NvxObjectWrapper* wrapper);
// Drops one reference; the last one calls release(object), then
// attachedRelease(attached), then frees the wrapper. Null does nothing.
void NvxObjectWrapper_release(NvxObjectWrapper* wrapper);

// The native object; null for a null wrapper.
void* NvxObjectWrapper_getObject(const NvxObjectWrapper* wrapper);
// The VM object, 0 when none exists yet.
dovra_ref_t NvxObjectWrapper_getHandle(const NvxObjectWrapper* wrapper);

// The wrapper's VM object in *ref, made on first use (the VM then holds one reference).
// Null on success, else the VM's exception record with *ref 0 and the wrapper unchanged:
// 24 after the program ended, 29 when the VM's table of native objects stays full, 26 for
// a class slot the image does not define or a size below one word, 29 when the count
// cannot take the VM's reference.
dovra_exception_t* NvxObjectWrapper_toVM(NvxObjectWrapper* wrapper, dovra_t* vm, dovra_ref_t* ref);

// The collector's reports, forwarded by the host. A reference that is not the VM object of
// the wrapper it links to (an object the program made itself from a native class) changes
// nothing. A move to 0 changes nothing.
void NvxObjectWrapper_onObjectMoved(dovra_t* vm, dovra_ref_t oldRef, dovra_ref_t newRef);
// Clears the wrapper's VM object and drops the VM's reference (the object is released here
// when native code holds no reference).
void NvxObjectWrapper_onObjectDestroyed(dovra_t* vm, dovra_ref_t ref);

// The wrapper behind a VM object; null for null, for objects of other classes and for
// native-class objects that hold no wrapper.
NvxObjectWrapper* NvxNative_getWrapper(dovra_t* vm, dovra_ref_t ref);
// The runtime record behind a VM object of class slot classSlot; null for null, for an
// application object, for a wrapper of another class and for an empty wrapper. Natives
// treat null like a missing receiver, so a wrong argument never reaches a wrong type.
void* NvxNative_getRecord(dovra_t* vm, dovra_ref_t ref, dovra_class_slot_t classSlot);

// Finishes the native call with the wrapper's VM object and drops the caller's reference;
// when the VM object cannot be made, finishes with that exception and the caller keeps
// its reference. A null wrapper returns the null reference.
void NvxNative_returnWrapper(_NvxVMInstance* instance, NvxObjectWrapper* wrapper);
// Finishes the native call with a new String of length bytes (-1: up to the first zero
// byte); null bytes return the null reference; a String that cannot be made (no memory,
// not strict UTF-8) finishes the call with that exception.
void NvxNative_returnString(_NvxVMInstance* instance, const char* bytes, int32_t length);

// The create operations by class slot; each leaves refcount 1 and returns 0, 4 for a null
// out-pointer, or 2 when memory runs out (nothing is then retained or freed).
// A drive number, nothing to free.
int NvxObjectWrapper_createDrive(NvxObjectWrapper** out, intptr_t drive);
// The runtime's file-system record, owned by the runtime: nothing to free.
int NvxObjectWrapper_createFileSystem(NvxObjectWrapper** out, NvxFileSystem* fs);
int NvxObjectWrapper_createDirectoryIterator(NvxObjectWrapper** out, NvxDirectory* iterator);
// Streams: destroyed with their record when the wrapper goes.
int NvxObjectWrapper_createInputStream(NvxObjectWrapper** out, NvxStream* stream);
int NvxObjectWrapper_createOutputStream(NvxObjectWrapper** out, NvxStream* stream);
// The program's requests and push channels: released with NvxNativeRequest_release.
int NvxObjectWrapper_createQuorRequest(NvxObjectWrapper** out, _NvxNativeRequest* record);
int NvxObjectWrapper_createPushService(NvxObjectWrapper** out, _NvxNativeRequest* record);
// A reference-counted runtime font (slot 0 of its class table releases, slot 2 retains):
// retained while the wrapper lives.
int NvxObjectWrapper_createFont(NvxObjectWrapper** out, void* font);
