/*
 * Carries one call into the program from preparation to converted result. The constructor obtains
 * the call and its int and reference slots from the VM, the argument methods fill those slots
 * through two running cursors, and a run method invokes the export and hands the outcome to
 * finish. While call_ is non-null this object still has to give the call back; every path that
 * runs or releases it clears the pointer.
 */
#include "bindings/vm_entry_call.h"

#include <string>

#include "bindings/dovra_exception.h"
#include "runtime/host/pellix_runtime.h"

VMEntryCall::VMEntryCall(int32_t exportIndex, int32_t intCount, int32_t refCount) {
  std::shared_ptr<PellixRuntime> runtime = PellixRuntime::get();
  vm_ = runtime ? runtime->dovra() : nullptr;
  if (!vm_) throw DovraException("the program is not running");
  if (dovra_exception_t* e = dovra_prepare_call(vm_, exportIndex, &intCount_, &refCount_, &ints_, &refs_, &call_)) {
    call_ = nullptr;
    VMUtilities::throwException(vm_, e);
  }
  // Throwing from a constructor skips the destructor, so the call is released here by hand.
  if (intCount_ != intCount || refCount_ != refCount) {
    dovra_release_call(vm_, call_);
    call_ = nullptr;
    throw DovraException("export " + std::to_string(exportIndex) + " declares " + std::to_string(intCount_) +
                         " int and " + std::to_string(refCount_) + " reference arguments, not " +
                         std::to_string(intCount) + " and " + std::to_string(refCount));
  }
}

VMEntryCall::~VMEntryCall() {
  if (call_) dovra_release_call(vm_, call_);
}

// Conversions write straight into the call's own slots. With refCount_ 3, two arguments take slots
// 0 and 1 and the receiver slot 2.
dovra_ref_t* VMEntryCall::nextRef() {
  // The receiver owns the last slot; the checked counts leave room for every argument.
  dovra_ref_t* slot = &refs_[nextRef_++];
  *slot = 0;
  return slot;
}

int32_t* VMEntryCall::nextInt() { return &ints_[nextInt_++]; }

void VMEntryCall::fail(dovra_exception_t* exception) {
  dovra_release_call(vm_, call_);
  // Cleared before raising, because unwinding runs the destructor, which would release the call a
  // second time.
  call_ = nullptr;
  VMUtilities::throwException(vm_, exception);
}

// Leaves nextRef_ alone, so the receiver can be set before the other arguments without shifting
// them.
void VMEntryCall::receiver(dovra_ref_t ref) { refs_[refCount_ - 1] = ref; }
void VMEntryCall::integer(int32_t value) { *nextInt() = value; }
void VMEntryCall::boolean(bool value) { *nextInt() = value ? 1 : 0; }
void VMEntryCall::ref(dovra_ref_t value) { *nextRef() = value; }

void VMEntryCall::longValue(int64_t value) {
  uint64_t bits = uint64_t(value);
  // A long takes a reference slot as a Long object, low word first: 1LL << 33 is passed as 0 and
  // 2.
  if (dovra_exception_t* e = dovra_new_long(vm_, int32_t(uint32_t(bits)), int32_t(uint32_t(bits >> 32)), nextRef()))
    fail(e);
}

void VMEntryCall::string(const VMString& value) {
  if (dovra_exception_t* e = VMUtilities::wrapString(vm_, value, nextRef())) fail(e);
}

void VMEntryCall::byteArray(const VMByteArray& value) {
  if (dovra_exception_t* e = VMUtilities::wrapByteArray(vm_, value, nextRef())) fail(e);
}

void VMEntryCall::intArray(const VMIntArray& value) {
  if (dovra_exception_t* e = VMUtilities::wrapIntArray(vm_, value, nextRef())) fail(e);
}

void VMEntryCall::stringArray(const VMStringArray& value) {
  if (dovra_exception_t* e = VMUtilities::wrapStringArray(vm_, value, nextRef())) fail(e);
}

void VMEntryCall::object(const std::shared_ptr<VMWrapper>& value) {
  if (dovra_exception_t* e = VMUtilities::wrapObject(vm_, value, nextRef())) fail(e);
}

void VMEntryCall::finish(dovra_exception_t* exception) {
  call_ = nullptr;  // running consumed it, whatever the program did
  if (exception) VMUtilities::throwException(vm_, exception);
}

void VMEntryCall::run() { finish(dovra_invoke(vm_, call_)); }

int32_t VMEntryCall::runInt() {
  int32_t result = 0;
  finish(dovra_invoke_int(vm_, call_, &result));
  return result;
}

// The upper 24 bits are ignored, so 0x100 is false and 0x101 is true.
bool VMEntryCall::runBool() { return (runInt() & 0xFF) != 0; }

dovra_ref_t VMEntryCall::runRef() {
  dovra_ref_t result = 0;
  finish(dovra_invoke_ref(vm_, call_, &result));
  return result;
}

int64_t VMEntryCall::runLong() {
  dovra_ref_t ref = runRef();
  return ref ? dovra_long_value(vm_, ref) : 0;
}

// No root holds the reference that runRef returns, so it is converted at once.
VMString VMEntryCall::runString() { return VMUtilities::loadString(vm_, runRef()); }
VMIntArray VMEntryCall::runIntArray() { return VMUtilities::loadIntArray(vm_, runRef()); }
VMStringArray VMEntryCall::runStringArray() { return VMUtilities::loadStringArray(vm_, runRef()); }

NvxObjectWrapper* VMEntryCall::runWrapper() {
  dovra_ref_t ref = runRef();
  return ref ? NvxNative_getWrapper(vm_, ref) : nullptr;
}
