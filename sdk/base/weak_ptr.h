// Weak pointers: a WeakPtr<T> answers null once its factory (or the object, through
// SupportsWeakPtr) has invalidated it. Callbacks bound to a WeakPtr receiver are dropped
// when it is invalid (sdk/base/bind.h).
//
// A weak pointer is made and invalidated on its owner's thread; it may be copied to and
// tested on other threads (the validity flag is atomic), but the object itself must only
// be used where its owner guarantees it is alive.
#pragma once

#include <atomic>
#include <cstddef>

#include "sdk/base/ref_counted.h"

namespace base {
namespace internal {

class WeakReference {
 public:
  class Flag : public RefCountedThreadSafe<Flag> {
   public:
    void Invalidate() { valid_.store(false, std::memory_order_release); }
    bool IsValid() const { return valid_.load(std::memory_order_acquire); }

   private:
    friend class RefCountedThreadSafe<Flag>;
    ~Flag() = default;
    std::atomic<bool> valid_{true};
  };

  WeakReference() = default;
  explicit WeakReference(const Flag* flag) : flag_(flag) {}
  bool is_valid() const { return flag_ && flag_->IsValid(); }

 private:
  scoped_refptr<const Flag> flag_;
};

class WeakReferenceOwner {
 public:
  WeakReferenceOwner() = default;
  ~WeakReferenceOwner() { Invalidate(); }
  WeakReferenceOwner(const WeakReferenceOwner&) = delete;
  WeakReferenceOwner& operator=(const WeakReferenceOwner&) = delete;

  WeakReference GetRef() const {
    if (!flag_) flag_ = new WeakReference::Flag();
    return WeakReference(flag_.get());
  }
  bool HasRefs() const { return flag_ && !flag_->HasOneRef(); }
  void Invalidate() {
    if (flag_) {
      flag_->Invalidate();
      flag_ = nullptr;
    }
  }

 private:
  mutable scoped_refptr<WeakReference::Flag> flag_;
};

}  // namespace internal

template <typename T>
class WeakPtr {
 public:
  WeakPtr() : ptr_(nullptr) {}
  WeakPtr(std::nullptr_t) : ptr_(nullptr) {}
  template <typename U>
  WeakPtr(const WeakPtr<U>& other) : ref_(other.ref_), ptr_(other.ptr_) {}

  T* get() const { return ref_.is_valid() ? ptr_ : nullptr; }
  T& operator*() const { return *get(); }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() {
    ref_ = internal::WeakReference();
    ptr_ = nullptr;
  }

 private:
  template <typename U> friend class WeakPtr;
  template <typename U> friend class WeakPtrFactory;
  template <typename U> friend class SupportsWeakPtr;
  WeakPtr(const internal::WeakReference& ref, T* ptr) : ref_(ref), ptr_(ptr) {}

  internal::WeakReference ref_;
  T* ptr_;
};

// A member of the object (declared last, so that it is destroyed first).
template <class T>
class WeakPtrFactory {
 public:
  explicit WeakPtrFactory(T* ptr) : ptr_(ptr) {}
  WeakPtrFactory(const WeakPtrFactory&) = delete;
  WeakPtrFactory& operator=(const WeakPtrFactory&) = delete;

  WeakPtr<T> GetWeakPtr() { return WeakPtr<T>(owner_.GetRef(), ptr_); }
  // Every weak pointer handed out so far becomes null; new ones can be taken.
  void InvalidateWeakPtrs() { owner_.Invalidate(); }
  bool HasWeakPtrs() const { return owner_.HasRefs(); }

 private:
  internal::WeakReferenceOwner owner_;
  T* ptr_;
};

// A base class giving AsWeakPtr(); pointers are invalidated when the object is destroyed.
template <class T>
class SupportsWeakPtr {
 public:
  SupportsWeakPtr() = default;
  SupportsWeakPtr(const SupportsWeakPtr&) = delete;
  SupportsWeakPtr& operator=(const SupportsWeakPtr&) = delete;

  WeakPtr<T> AsWeakPtr() { return WeakPtr<T>(owner_.GetRef(), static_cast<T*>(this)); }

 protected:
  ~SupportsWeakPtr() = default;

 private:
  internal::WeakReferenceOwner owner_;
};

}  // namespace base
