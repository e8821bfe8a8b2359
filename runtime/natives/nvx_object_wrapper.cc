/*
 * Ties a native object to the VM object that stands for it, through a counted record that each
 * side can find from the other. The create functions end in CreateOfKind, and
 * NvxObjectWrapper_toVM makes the VM object at the first hand-over and stores its reference in
 * handle. The collector's reports keep handle current or clear it. Lookups from a VM reference go
 * through WrapperOf, which accepts a link only if handle points back, so a stale handle would hide
 * the wrapper.
 */
#include "runtime/natives/nvx_object_wrapper.h"

#include <cstring>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/io/nvx_file_system.h"
#include "runtime/io/nvx_stream.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_native_request.h"

namespace {

// VM exception codes of the wrappers' failures.
constexpr int32_t kIllegalArgument = 26;
constexpr int32_t kOutOfMemory = 29;

int CreateOfKind(NvxObjectWrapper** out, void* object, NvxObjectWrapperRelease release, dovra_class_slot_t classSlot,
                 int32_t sizeWords, NvxObjectWrapperKind kind) {
  if (!out) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* wrapper = static_cast<NvxObjectWrapper*>(NvxMemory_alloc(sizeof(NvxObjectWrapper)));
  if (!wrapper) return NVX_NO_MEMORY;
  // Zeroing leaves handle 0, so the first hand-over makes a VM object, and leaves attached and
  // attachedRelease null, so the release skips them.
  std::memset(wrapper, 0, sizeof(*wrapper));
  wrapper->object = object;
  wrapper->release = release;
  wrapper->refcount = 1;
  wrapper->classSlot = classSlot;
  wrapper->sizeWords = sizeWords;
  wrapper->kind = kind;
  *out = wrapper;
  return NVX_OK;
}

// The wrapper whose VM object ref is. A native-class object that the program made itself
// has no wrapper of its own, yet its link word may name a slot another wrapper holds: the
// wrapper's own record of its VM object tells the two apart.
NvxObjectWrapper* WrapperOf(dovra_t* vm, dovra_ref_t ref) {
  if (!ref) return nullptr;
  auto* wrapper = static_cast<NvxObjectWrapper*>(dovra_native_object_data(vm, ref));
  // A wrapper whose handle has been cleared cannot match either, since ref is not 0 here.
  return wrapper && wrapper->handle == ref ? wrapper : nullptr;
}

// Goes through the record's own destroy pointer, so one release function serves input and output
// streams.
void DestroyStream(void* stream) {
  auto* s = static_cast<NvxStream*>(stream);
  s->destroy(s, 1);
}

void DestroyDirectory(void* iterator) { NvxDirectory_destroy(static_cast<NvxDirectory*>(iterator)); }

// Slot 0 of a reference-counted object's class table releases it, slot 2 retains it.
void ReleaseRefObject(void* object) { reinterpret_cast<void (*)(void*)>(NvxObject_class(object)[0])(object); }

void RetainRefObject(void* object) { reinterpret_cast<void (*)(void*)>(NvxObject_class(object)[2])(object); }

}  // namespace

int NvxObjectWrapper_create(NvxObjectWrapper** out, void* object, NvxObjectWrapperRelease release,
                            dovra_class_slot_t classSlot, int32_t sizeWords) {
  return CreateOfKind(out, object, release, classSlot, sizeWords, NVX_WRAPPER_RUNTIME);
}

// The class slot may equal that of a runtime wrapper; only the kind makes NvxNative_getRecord
// refuse the object, while NvxNative_getWrapper still finds it.
int NvxObjectWrapper_createApplication(NvxObjectWrapper** out, void* object, NvxObjectWrapperRelease release,
                                       dovra_class_slot_t classSlot, int32_t sizeWords) {
  return CreateOfKind(out, object, release, classSlot, sizeWords, NVX_WRAPPER_APPLICATION);
}

int NvxObjectWrapper_retain(NvxObjectWrapper* wrapper) {
  if (!wrapper) return NVX_INVALID_ARGUMENT;
  if (wrapper->refcount == UINT32_MAX) return NVX_OVERFLOW;
  wrapper->refcount++;
  return NVX_OK;
}

void NvxObjectWrapper_release(NvxObjectWrapper* wrapper) {
  // The caller must own the reference it drops. A count of 2 becomes 1 and nothing else happens; a
  // count of 1 becomes 0 and the clean-up below runs.
  if (!wrapper || --wrapper->refcount > 0) return;
  if (wrapper->release && wrapper->object) wrapper->release(wrapper->object);
  if (wrapper->attachedRelease && wrapper->attached) wrapper->attachedRelease(wrapper->attached);
  // No live VM object can link to this memory any more: the VM's own reference keeps the count
  // above 0 until its object's death is reported.
  NvxMemory_free(wrapper);
}

void* NvxObjectWrapper_getObject(const NvxObjectWrapper* wrapper) { return wrapper ? wrapper->object : nullptr; }

dovra_ref_t NvxObjectWrapper_getHandle(const NvxObjectWrapper* wrapper) { return wrapper ? wrapper->handle : 0; }

dovra_exception_t* NvxObjectWrapper_toVM(NvxObjectWrapper* wrapper, dovra_t* vm, dovra_ref_t* ref) {
  *ref = wrapper ? wrapper->handle : 0;
  // A second hand-over answers with the stored handle and leaves the count alone, because the VM's
  // one reference is already counted.
  if (!wrapper || wrapper->handle) return nullptr;
  // The VM's reference is taken before its object exists, so that a full count fails
  // without leaving a VM object behind.
  if (wrapper->refcount == UINT32_MAX) return dovra_make_exception(vm, kOutOfMemory, "OOM: Wrappers");
  int32_t classId = dovra_class_at(vm, wrapper->classSlot);
  if (!classId) return dovra_make_exception(vm, kIllegalArgument, "Illegal argument");
  dovra_exception_t* e = dovra_new_native_object(vm, wrapper, classId, wrapper->sizeWords, ref);
  if (e) {
    *ref = 0;
    return e;
  }
  // Count and handle change together and only after success, so a nonzero handle means that one
  // reference is the VM's. A fresh wrapper goes from 1 to 2 here.
  wrapper->refcount++;
  wrapper->handle = *ref;
  return nullptr;
}

void NvxObjectWrapper_onObjectMoved(dovra_t* vm, dovra_ref_t oldRef, dovra_ref_t newRef) {
  // Storing 0 would read as "no VM object", and the next hand-over would make a second one.
  if (!newRef) return;
  // The lookup needs oldRef, since handle still holds the old place and newRef would not match it.
  if (NvxObjectWrapper* wrapper = WrapperOf(vm, oldRef)) wrapper->handle = newRef;
}

void NvxObjectWrapper_onObjectDestroyed(dovra_t* vm, dovra_ref_t ref) {
  NvxObjectWrapper* wrapper = WrapperOf(vm, ref);
  if (!wrapper) return;
  // Cleared before the release, which may free the wrapper. If native code still holds it (count 2
  // to 1), the next hand-over finds 0 and makes a new VM object.
  wrapper->handle = 0;
  NvxObjectWrapper_release(wrapper);
}

NvxObjectWrapper* NvxNative_getWrapper(dovra_t* vm, dovra_ref_t ref) { return WrapperOf(vm, ref); }

void* NvxNative_getRecord(dovra_t* vm, dovra_ref_t ref, dovra_class_slot_t classSlot) {
  NvxObjectWrapper* wrapper = WrapperOf(vm, ref);
  // Both tests come before the untyped pointer leaves here, because callers cast it straight to
  // the type they expect for classSlot.
  if (!wrapper || wrapper->kind != NVX_WRAPPER_RUNTIME || wrapper->classSlot != classSlot) return nullptr;
  return wrapper->object;
}

void NvxNative_returnWrapper(_NvxVMInstance* instance, NvxObjectWrapper* wrapper) {
  dovra_t* vm = instance->vtbl.getVM(instance);
  dovra_ref_t ref = 0;
  if (dovra_exception_t* e = NvxObjectWrapper_toVM(wrapper, vm, &ref)) {
    dovra_native_throw(vm, e);
    return;
  }
  // Dropped only once the VM holds its own reference, so this cannot free the wrapper: a new one
  // goes 1, 2, 1.
  NvxObjectWrapper_release(wrapper);
  dovra_native_return_ref(vm, ref);
}

void NvxNative_returnString(_NvxVMInstance* instance, const char* bytes, int32_t length) {
  dovra_t* vm = instance->vtbl.getVM(instance);
  // Null bytes are not measured but passed on with the length as given.
  if (bytes && length < 0) length = int32_t(std::strlen(bytes));
  dovra_ref_t ref = 0;
  if (dovra_exception_t* e = dovra_new_string_utf8(vm, bytes, length, &ref)) {
    dovra_native_throw(vm, e);
    return;
  }
  dovra_native_return_ref(vm, ref);
}

int NvxObjectWrapper_createDrive(NvxObjectWrapper** out, intptr_t drive) {
  // The number itself travels in the pointer field, drive 3 as the pointer value 3, so it must not
  // be dereferenced.
  return NvxObjectWrapper_create(out, reinterpret_cast<void*>(drive), nullptr, NVX_CLASS_SLOT_VMNativeFileSystemDrive,
                                 NVX_OBJECT_WORDS_VMNativeFileSystemDrive);
}

int NvxObjectWrapper_createFileSystem(NvxObjectWrapper** out, NvxFileSystem* fs) {
  return NvxObjectWrapper_create(out, fs, nullptr, NVX_CLASS_SLOT_VMNativeFileSystem,
                                 NVX_OBJECT_WORDS_VMNativeFileSystem);
}

// The wrapper takes over the iterator only on success; after a failure the caller still has to
// destroy it.
int NvxObjectWrapper_createDirectoryIterator(NvxObjectWrapper** out, NvxDirectory* iterator) {
  return NvxObjectWrapper_create(out, iterator, DestroyDirectory, NVX_CLASS_SLOT_VMDirectoryIterator,
                                 NVX_OBJECT_WORDS_VMDirectoryIterator);
}

int NvxObjectWrapper_createInputStream(NvxObjectWrapper** out, NvxStream* stream) {
  return NvxObjectWrapper_create(out, stream, DestroyStream, NVX_CLASS_SLOT_VMNativeInputStream,
                                 NVX_OBJECT_WORDS_VMNativeInputStream);
}

int NvxObjectWrapper_createOutputStream(NvxObjectWrapper** out, NvxStream* stream) {
  return NvxObjectWrapper_create(out, stream, DestroyStream, NVX_CLASS_SLOT_VMNativeOutputStream,
                                 NVX_OBJECT_WORDS_VMNativeOutputStream);
}

int NvxObjectWrapper_createQuorRequest(NvxObjectWrapper** out, _NvxNativeRequest* record) {
  return NvxObjectWrapper_create(out, record, NvxNativeRequest_release, NVX_CLASS_SLOT_VMQUORRequest,
                                 NVX_OBJECT_WORDS_VMQUORRequest);
}

// Shares record type and release function with the request wrapper above; the class slot alone
// keeps NvxNative_getRecord from giving one for the other.
int NvxObjectWrapper_createPushService(NvxObjectWrapper** out, _NvxNativeRequest* record) {
  return NvxObjectWrapper_create(out, record, NvxNativeRequest_release, NVX_CLASS_SLOT_VMPushService,
                                 NVX_OBJECT_WORDS_VMPushService);
}

int NvxObjectWrapper_createFont(NvxObjectWrapper** out, void* font) {
  int status = NvxObjectWrapper_create(out, font, font ? ReleaseRefObject : nullptr, NVX_CLASS_SLOT_VMNativeFont,
                                       NVX_OBJECT_WORDS_VMNativeFont);
  // Retained only once the wrapper exists, so a failed create leaves the font's count as it was. A
  // count of 1 becomes 2 here and returns to 1 when the wrapper goes.
  if (status == NVX_OK && font) RetainRefObject(font);
  return status;
}
