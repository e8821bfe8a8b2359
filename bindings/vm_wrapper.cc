/*
 * Ties an application object's lifetime to its native handle: making the handle stores a strong
 * reference in the object itself, and the handle's release function clears the pointer and then
 * drops that reference.
 */
#include "bindings/vm_wrapper.h"

VMWrapper::~VMWrapper() = default;

NvxObjectWrapper* VMWrapper::copyWrapper() {
  if (_wrapper) return NvxObjectWrapper_retain(_wrapper) == 0 ? _wrapper : nullptr;
  _wrapper = initWrapper();
  return _wrapper;
}

NvxObjectWrapper* VMWrapper::initWrapper() { return nullptr; }

void VMWrapper::resetWrapper() { _wrapper = nullptr; }

NvxObjectWrapper* VMWrapper::makeWrapper(dovra_class_slot_t classSlot, int32_t objectWords) {
  std::shared_ptr<VMWrapper> self = weak_from_this().lock();
  if (!self) return nullptr;
  NvxObjectWrapper* wrapper = nullptr;
  if (NvxObjectWrapper_createApplication(&wrapper, this, VMWrapper_releaseObject, classSlot, objectWords) != 0)
    return nullptr;
  // Stored only after the handle exists: a failed creation must not leave the object owning
  // itself.
  heldByWrapper_ = std::move(self);
  return wrapper;
}

void VMWrapper_releaseObject(void* object) {
  auto* self = static_cast<VMWrapper*>(object);
  self->resetWrapper();
  // The object may go with this reference: nothing touches it afterwards.
  std::shared_ptr<VMWrapper> held = std::move(self->heldByWrapper_);
}
