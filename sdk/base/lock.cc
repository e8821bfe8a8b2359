/*
 * Wraps a mutex and, in debug builds, records the holder's thread id for Release and
 * AssertAcquired to check.
 */
#include "sdk/base/lock.h"

#include "sdk/base/logging.h"

namespace base {

void Lock::Acquire() {
  mutex_.lock();
#ifndef NDEBUG
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
}

void Lock::Release() {
#ifndef NDEBUG
  DCHECK(owner_.load(std::memory_order_relaxed) == std::this_thread::get_id());
  // Cleared before the unlock; afterwards it could erase the next holder's id.
  owner_.store(std::thread::id(), std::memory_order_relaxed);
#endif
  mutex_.unlock();
}

void Lock::AssertAcquired() const {
#ifndef NDEBUG
  DCHECK(owner_.load(std::memory_order_relaxed) == std::this_thread::get_id());
#endif
}

}  // namespace base
