// One native call as VMInvoke's generated cases see it: the arguments popped with the
// counts of the native's signature, their conversions into application values (none of
// which allocates in the VM) and the ways to finish the call with a result.
#pragma once

#include <memory>

#include "bindings/vm_values.h"
#include "bindings/vm_wrapper.h"
#include "runtime/natives/nvx_native_ids.h"

class VMInvokeCall {
 public:
  VMInvokeCall(dovra_t* vm, int32_t intCount, int32_t refCount);
  VMInvokeCall(const VMInvokeCall&) = delete;
  VMInvokeCall& operator=(const VMInvokeCall&) = delete;

  // The k-th int-stack and reference-stack arguments in declared order.
  int32_t intAt(int k) const { return ints_[k]; }
  bool boolAt(int k) const { return ints_[k] != 0; }
  dovra_ref_t refAt(int k) const { return refs_[k]; }
  int64_t longAt(int k) const;  // 0 for null
  VMString stringAt(int k) const;
  VMStringArray stringArrayAt(int k) const;
  VMIntArray intArrayAt(int k) const;
  VMByteArray byteArrayAt(int k) const;
  std::shared_ptr<VMWrapper> objectAt(int k) const;
  NvxObjectWrapper* wrapperAt(int k) const;
  // The application object of class T behind the k-th reference; null when there is none
  // or it is of another class.
  template <class T>
  std::shared_ptr<T> receiverAt(int k) const {
    return std::dynamic_pointer_cast<T>(objectAt(k));
  }

  // Finish the call (exactly one of these).
  void returnVoid();
  void returnInt(int32_t value);
  void returnBool(bool value) { returnInt(value ? 1 : 0); }
  void returnByte(int8_t value) { returnInt(value); }
  void returnLong(int64_t value);
  void returnRef(dovra_ref_t value);
  void returnString(const VMString& value);
  void returnIntArray(const VMIntArray& value);
  void returnByteArray(const VMByteArray& value);
  // The array is made in a root the collector rewrites while its Strings are made.
  void returnStringArray(const VMStringArray& value);
  void returnObject(const std::shared_ptr<VMWrapper>& value);
  // The answer carries one reference for the call (as copyWrapper gives), given back here.
  void returnWrapper(NvxObjectWrapper* value);

 private:
  // Finishes with ref, or with the exception when making it failed.
  void finish(dovra_exception_t* exception, dovra_ref_t ref);
  template <class T>
  void finishWrapped(dovra_exception_t* (*wrap)(dovra_t*, const T&, dovra_ref_t*), const T& value);

  dovra_t* vm_;
  int32_t ints_[NVX_NATIVE_MAX_INTS];
  dovra_ref_t* refs_;
  // What the arguments read as when the VM's temporary roots could not take them (the VM
  // pops them all the same).
  dovra_ref_t none_[NVX_NATIVE_MAX_REFS] = {};
};
