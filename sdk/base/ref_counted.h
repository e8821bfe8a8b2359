// Reference counting of the base library: RefCounted (one thread), RefCountedThreadSafe
// (atomic count, any thread) and scoped_refptr, the owning pointer over either.
//
// An object deletes itself when its last reference is released. Derived classes keep
// their destructors private or protected and befriend RefCounted<T> or
// RefCountedThreadSafe<T>.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace base {
namespace subtle {

// Plain int count, so all references to one object must stay on one thread. The destructor is
// protected and not virtual: deletion has to happen through the derived type.
class RefCountedBase {
 public:
  bool HasOneRef() const { return ref_count_ == 1; }

 protected:
  RefCountedBase() = default;
  ~RefCountedBase() = default;
  void AddRef() const { ++ref_count_; }
  // True when the count dropped to zero.
  bool Release() const { return --ref_count_ == 0; }

 private:
  // Mutable so that const objects can be shared too. It starts at 0, not 1: the first
  // scoped_refptr brings it to 1.
  mutable int ref_count_ = 0;
};

class RefCountedThreadSafeBase {
 public:
  // Acquire pairs with the releasing decrement in Release, so a caller that sees 1 also sees what
  // other threads wrote before dropping their references.
  bool HasOneRef() const { return ref_count_.load(std::memory_order_acquire) == 1; }

 protected:
  RefCountedThreadSafeBase() = default;
  ~RefCountedThreadSafeBase() = default;
  // Relaxed is enough, since a new reference is taken through one that already keeps the object
  // alive; nothing is published here.
  void AddRef() const { ref_count_.fetch_add(1, std::memory_order_relaxed); }
  // fetch_sub answers the value before the subtraction, so 1 means this call dropped the last
  // reference. The acquire-release order makes earlier writes by other owners visible to the
  // thread that deletes.
  bool Release() const { return ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

 private:
  mutable std::atomic<int> ref_count_{0};
};

}  // namespace subtle

template <class T>
class RefCounted : public subtle::RefCountedBase {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;

  void AddRef() const { subtle::RefCountedBase::AddRef(); }
  // The cast to T stands in for a virtual destructor, and is why T must be the class that derives
  // from this one.
  void Release() const {
    if (subtle::RefCountedBase::Release()) delete static_cast<const T*>(this);
  }

 protected:
  ~RefCounted() = default;
};

// Declared ahead because the default traits name this template. The default argument waits for the
// definition, as it may be given just once.
template <class T, typename Traits>
class RefCountedThreadSafe;

// Deletes through RefCountedThreadSafe, which the class befriends.
template <class T>
struct DefaultRefCountedThreadSafeTraits {
  static void Destruct(const T* x) {
    RefCountedThreadSafe<T, DefaultRefCountedThreadSafeTraits>::DeleteInternal(x);
  }
};

template <class T, typename Traits = DefaultRefCountedThreadSafeTraits<T>>
class RefCountedThreadSafe : public subtle::RefCountedThreadSafeBase {
 public:
  RefCountedThreadSafe() = default;
  RefCountedThreadSafe(const RefCountedThreadSafe&) = delete;
  RefCountedThreadSafe& operator=(const RefCountedThreadSafe&) = delete;

  void AddRef() const { subtle::RefCountedThreadSafeBase::AddRef(); }
  // Traits choose how the object dies; TaskRunner, for one, supplies its own.
  void Release() const {
    if (subtle::RefCountedThreadSafeBase::Release()) Traits::Destruct(static_cast<const T*>(this));
  }

 protected:
  ~RefCountedThreadSafe() = default;

 private:
  friend struct DefaultRefCountedThreadSafeTraits<T>;
  static void DeleteInternal(const T* x) { delete x; }
};

template <class T>
class scoped_refptr {
 public:
  typedef T element_type;

  scoped_refptr() : ptr_(nullptr) {}
  scoped_refptr(std::nullptr_t) : ptr_(nullptr) {}
  // Adds a reference of its own, so a fresh object goes from 0 to 1. Implicit, so a raw pointer
  // converts wherever a scoped_refptr is expected.
  scoped_refptr(T* p) : ptr_(p) {
    if (ptr_) ptr_->AddRef();
  }
  scoped_refptr(const scoped_refptr& r) : scoped_refptr(r.ptr_) {}
  template <typename U>
  scoped_refptr(const scoped_refptr<U>& r) : scoped_refptr(r.get()) {}
  // Takes over the reference without touching the count; r must be emptied or its destructor would
  // release it a second time.
  scoped_refptr(scoped_refptr&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }
  template <typename U>
  scoped_refptr(scoped_refptr<U>&& r) noexcept : ptr_(r.release()) {}
  ~scoped_refptr() {
    if (ptr_) ptr_->Release();
  }

  // The new reference is taken before the old one is dropped: assigning the pointer already held
  // goes 1, 2, 1 instead of reaching 0 and deleting the object. ptr_ is updated before Release
  // because that may run a destructor which looks at this pointer again.
  scoped_refptr& operator=(T* p) {
    if (p) p->AddRef();
    T* old = ptr_;
    ptr_ = p;
    if (old) old->Release();
    return *this;
  }
  scoped_refptr& operator=(const scoped_refptr& r) { return *this = r.ptr_; }
  // The temporary takes r's reference and, after the swap, releases the old one. Self-move leaves
  // pointer and count as they were.
  scoped_refptr& operator=(scoped_refptr&& r) noexcept {
    scoped_refptr(std::move(r)).swap(*this);
    return *this;
  }

  T* get() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Gives up the reference without releasing it.
  T* release() {
    T* p = ptr_;
    ptr_ = nullptr;
    return p;
  }
  void swap(scoped_refptr& r) noexcept { std::swap(ptr_, r.ptr_); }

 private:
  T* ptr_;
};

template <typename T, typename U>
bool operator==(const scoped_refptr<T>& a, const scoped_refptr<U>& b) { return a.get() == b.get(); }
template <typename T, typename U>
bool operator==(const scoped_refptr<T>& a, const U* b) { return a.get() == b; }
template <typename T>
bool operator==(const scoped_refptr<T>& a, std::nullptr_t) { return a.get() == nullptr; }

template <typename T>
scoped_refptr<T> make_scoped_refptr(T* t) { return scoped_refptr<T>(t); }

}  // namespace base

using base::scoped_refptr;
