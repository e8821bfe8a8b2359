/*
 * Stands between a generated native case and the VM's stacks. The constructor pops the arguments,
 * the accessors convert them on demand, and one return method completes the call. Strings, arrays,
 * objects and wrappers go through finish, which leaves a failed conversion pending as the VM's
 * exception instead of returning a reference.
 */
#include "bindings/vm_invoke_call.h"

#include "bindings/vm_utilities.h"
#include "runtime/vm/dovra_image_format.h"

VMInvokeCall::VMInvokeCall(dovra_t* vm, int32_t intCount, int32_t refCount) : vm_(vm), refs_(nullptr) {
  dovra_native_args(vm, ints_, intCount, &refs_, refCount);
  // Lets the accessors index refs_ without a check of their own.
  if (!refs_) refs_ = none_;
}

int64_t VMInvokeCall::longAt(int k) const {
  dovra_ref_t ref = refs_[k];
  // The class is compared before the value is read, so an object that is not a Long reads as 0,
  // just like null.
  if (!ref || dovra_class_of(vm_, ref) != dovra_class_at(vm_, dovra_format::kSlotLong)) return 0;
  return dovra_long_value(vm_, ref);
}

VMString VMInvokeCall::stringAt(int k) const { return VMUtilities::loadString(vm_, refs_[k]); }
VMStringArray VMInvokeCall::stringArrayAt(int k) const { return VMUtilities::loadStringArray(vm_, refs_[k]); }
VMIntArray VMInvokeCall::intArrayAt(int k) const { return VMUtilities::loadIntArray(vm_, refs_[k]); }
VMByteArray VMInvokeCall::byteArrayAt(int k) const { return VMUtilities::loadByteArray(vm_, refs_[k]); }
std::shared_ptr<VMWrapper> VMInvokeCall::objectAt(int k) const { return VMUtilities::loadObject(vm_, refs_[k]); }
NvxObjectWrapper* VMInvokeCall::wrapperAt(int k) const { return NvxNative_getWrapper(vm_, refs_[k]); }

void VMInvokeCall::returnVoid() { dovra_native_return_void(vm_); }
void VMInvokeCall::returnInt(int32_t value) { dovra_native_return_int(vm_, value); }
void VMInvokeCall::returnRef(dovra_ref_t value) { dovra_native_return_ref(vm_, value); }

void VMInvokeCall::returnLong(int64_t value) {
  // Splits the value into low and high words: 5000000000 goes as 0x2A05F200 and 1.
  dovra_native_return_long(vm_, int32_t(uint64_t(value) & 0xFFFFFFFFu), int32_t(uint64_t(value) >> 32));
}

void VMInvokeCall::finish(dovra_exception_t* exception, dovra_ref_t ref) {
  if (exception) {
    dovra_native_throw(vm_, exception);
  } else {
    dovra_native_return_ref(vm_, ref);
  }
}

template <class T>
void VMInvokeCall::finishWrapped(dovra_exception_t* (*wrap)(dovra_t*, const T&, dovra_ref_t*), const T& value) {
  dovra_ref_t ref = 0;
  dovra_exception_t* e = wrap(vm_, value, &ref);  // before ref is read
  finish(e, ref);
}

void VMInvokeCall::returnString(const VMString& value) { finishWrapped(VMUtilities::wrapString, value); }
void VMInvokeCall::returnIntArray(const VMIntArray& value) { finishWrapped(VMUtilities::wrapIntArray, value); }
void VMInvokeCall::returnByteArray(const VMByteArray& value) { finishWrapped(VMUtilities::wrapByteArray, value); }

void VMInvokeCall::returnStringArray(const VMStringArray& value) {
  dovra_handle_t root;
  dovra_handle_init(&root);
  dovra_handle_register(vm_, &root);
  dovra_exception_t* e = VMUtilities::wrapStringArray(vm_, value, &root.ptr);
  // Read after the last String is made, so this is the address the collector left in the root, and
  // nothing allocates between here and finish.
  dovra_ref_t ref = root.ptr;
  dovra_handle_unregister(vm_, &root);
  finish(e, ref);
}

void VMInvokeCall::returnObject(const std::shared_ptr<VMWrapper>& value) {
  finishWrapped(VMUtilities::wrapObject, value);
}

void VMInvokeCall::returnWrapper(NvxObjectWrapper* value) {
  dovra_ref_t ref = 0;
  dovra_exception_t* e = NvxObjectWrapper_toVM(value, vm_, &ref);
  // The reference is given back only once the conversion is done with value, and before e is
  // looked at, so a failed conversion releases it too.
  NvxObjectWrapper_release(value);
  finish(e, ref);
}
