// VMWrapper: the base of the binding classes whose objects live in the VM, and the way an
// application object gets its VM object and back.
//
// An object makes its native handle (NvxObjectWrapper) the first time it is handed to the
// program and remembers it; while the handle exists it holds a strong reference to the
// object, so that the VM object keeps the application object alive. When the collector
// frees the VM object and nothing else holds the handle, the handle goes, the object
// forgets it and the reference is dropped; a later hand-over makes a new handle and a new
// VM object.
//
// Objects must be owned by std::shared_ptr (std::make_shared) to be handed over. Main
// thread only.
#pragma once

#include <memory>

#include "bindings/vm_values.h"

class VMWrapper : public std::enable_shared_from_this<VMWrapper> {
 public:
  VMWrapper() = default;
  VMWrapper(const VMWrapper&) = delete;
  VMWrapper& operator=(const VMWrapper&) = delete;
  virtual ~VMWrapper();

  // The object's handle with one reference for the caller, who gives it back with
  // NvxObjectWrapper_release; made by initWrapper on first use. Null when the class makes
  // no handle (VMWrapper itself), when memory runs out, when the object is not owned by a
  // shared_ptr, or when the handle's count is full.
  NvxObjectWrapper* copyWrapper();

 protected:
  // A new handle for this object (count 1, no VM object), holding a reference to it; null
  // here, the class's slot and size in every binding class. Only copyWrapper makes one: a
  // second handle would hold the object beside the first.
  virtual NvxObjectWrapper* initWrapper();
  // Forgets the handle (the handle's release function calls it when the handle goes).
  void resetWrapper();

  // The handle of a binding class: this object, VMWrapper_releaseObject, the class slot and
  // size of its VM objects.
  NvxObjectWrapper* makeWrapper(dovra_class_slot_t classSlot, int32_t objectWords);

 private:
  friend void VMWrapper_releaseObject(void* object);

  NvxObjectWrapper* _wrapper = nullptr;  // owns nothing
  // The reference the handle holds on this object while it exists.
  std::shared_ptr<VMWrapper> heldByWrapper_;
};

// The release function of every binding class's handle: forgets the handle and drops the
// reference the handle held.
void VMWrapper_releaseObject(void* object);
