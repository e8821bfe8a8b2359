// One call of VMEntry into the program: the VM of the running runtime, the export's
// prepared call checked against the arguments its method passes, the arguments made into
// its slots in order (the receiver first, into the last reference slot) and the result
// converted. Every failure raises DovraException; a call that was prepared and not run is
// given back to the VM first, so that a failed method never leaves a call behind.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "bindings/vm_utilities.h"

class VMEntryCall {
 public:
  // Prepares export `exportIndex`, whose method passes `intCount` int and `refCount`
  // reference arguments (the receiver included). Raises when no runtime runs, when
  // preparing fails, and when the image's function declares other counts: an image that
  // does not match the export table gets no slot written.
  VMEntryCall(int32_t exportIndex, int32_t intCount, int32_t refCount);
  VMEntryCall(const VMEntryCall&) = delete;
  VMEntryCall& operator=(const VMEntryCall&) = delete;
  ~VMEntryCall();

  // Arguments, in the method's order.
  void receiver(dovra_ref_t ref);
  void integer(int32_t value);
  void boolean(bool value);
  void longValue(int64_t value);
  void ref(dovra_ref_t value);
  void string(const VMString& value);
  void byteArray(const VMByteArray& value);
  void intArray(const VMIntArray& value);
  void stringArray(const VMStringArray& value);
  void object(const std::shared_ptr<VMWrapper>& value);

  // Runs the call (exactly once) and converts its result.
  void run();
  int32_t runInt();
  bool runBool();  // the low byte of the int result
  dovra_ref_t runRef();
  int64_t runLong();  // 0 for null
  VMString runString();
  VMIntArray runIntArray();
  VMStringArray runStringArray();
  NvxObjectWrapper* runWrapper();  // null when the result holds none
  template <class Tab>
  std::optional<std::vector<std::shared_ptr<Tab>>> runTabArray() {
    dovra_ref_t ref = runRef();
    return VMUtilities::loadSessionRestoreTabArray<Tab>(vm_, ref);
  }

 private:
  dovra_ref_t* nextRef();
  int32_t* nextInt();
  // Gives the call back and raises with the record.
  [[noreturn]] void fail(dovra_exception_t* exception);
  // Raises when the program's exception left the call.
  void finish(dovra_exception_t* exception);

  dovra_t* vm_ = nullptr;
  dovra_call_t* call_ = nullptr;  // null once run or given back
  int32_t intCount_ = 0, refCount_ = 0;
  int32_t* ints_ = nullptr;
  dovra_ref_t* refs_ = nullptr;
  int32_t nextInt_ = 0, nextRef_ = 0;
};
