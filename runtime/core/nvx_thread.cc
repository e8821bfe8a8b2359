/*
 * Wraps pthread mutexes and conditions in reference-counted blocks and builds a worker thread on
 * them that calls a step function until it says stop. A worker is created, then started, then
 * released; creating it takes references to its mutex and condition, and releasing it joins the
 * thread before giving them back. The loop holds the mutex while a step runs and gives it up only
 * while waiting on the condition. Whoever releases a worker must therefore first get its step to
 * return less than 1.
 */
#include "runtime/core/nvx_thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <new>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "sdk/foundation/dispatch.h"
#include "sdk/foundation/log.h"

namespace {

// Either returns a complete mutex with one reference owned by the caller, or frees what it took
// and returns null.
_ThreadMutex* CreateMutex(int type) {
  auto* m = static_cast<_ThreadMutex*>(NvxMemory_alloc(sizeof(_ThreadMutex)));
  if (!m) return nullptr;
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) {
    NvxMemory_free(m);
    return nullptr;
  }
  // The mutex is initialised only when the type was accepted. The attributes are no longer needed
  // afterwards, so they are destroyed on both outcomes.
  bool ok = pthread_mutexattr_settype(&attr, type) == 0 && pthread_mutex_init(&m->mutex, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  if (!ok) {
    NvxMemory_free(m);
    return nullptr;
  }
  m->refCount = 1;
  return m;
}

// A function and its argument, carried to the main thread.
class CallPair {
 public:
  CallPair(void (*callback)(void*), void* userdata) : callback_(callback), userdata_(userdata) {}
  void call() const { callback_(userdata_); }

 private:
  void (*callback_)(void*);
  void* userdata_;
};

// pthread_create needs a plain function, so the object travels as its argument. The outcome stays
// in retVal_, not in the thread's return value.
void* RunWorker(void* thread) {
  static_cast<PellixWorkerThread*>(thread)->main();
  return nullptr;
}

}  // namespace

// The owner must not lock this kind a second time; NvxMutex_createRecursive makes one that allows
// it.
_ThreadMutex* NvxMutex_create(void) { return CreateMutex(PTHREAD_MUTEX_DEFAULT); }

_ThreadMutex* NvxMutex_createRecursive(void) { return CreateMutex(PTHREAD_MUTEX_RECURSIVE); }

void NvxMutex_retain(_ThreadMutex* mutex) { mutex->refCount++; }

void NvxMutex_release(_ThreadMutex* mutex) {
  // Null is accepted. The last reference destroys the mutex, so nobody may hold it or wait for it
  // then.
  if (!mutex || --mutex->refCount > 0) return;
  pthread_mutex_destroy(&mutex->mutex);
  NvxMemory_free(mutex);
}

bool NvxMutex_lock(_ThreadMutex* mutex) { return pthread_mutex_lock(&mutex->mutex) == 0; }

bool NvxMutex_unlock(_ThreadMutex* mutex) { return pthread_mutex_unlock(&mutex->mutex) == 0; }

_ThreadCondition* NvxCond_create(void) {
  auto* c = static_cast<_ThreadCondition*>(NvxMemory_alloc(sizeof(_ThreadCondition)));
  if (!c) return nullptr;
  if (pthread_cond_init(&c->cond, nullptr) != 0) {
    NvxMemory_free(c);
    return nullptr;
  }
  c->refCount = 1;
  return c;
}

void NvxCond_retain(_ThreadCondition* condition) { condition->refCount++; }

void NvxCond_release(_ThreadCondition* condition) {
  if (!condition || --condition->refCount > 0) return;
  pthread_cond_destroy(&condition->cond);
  NvxMemory_free(condition);
}

// The caller must hold the mutex; it is free during the wait and held again on return. A wait can
// also end without a signal, so the caller has to check its state again.
bool NvxCond_wait(_ThreadCondition* condition, _ThreadMutex* mutex) {
  return pthread_cond_wait(&condition->cond, &mutex->mutex) == 0;
}

// This function and the two thread-key functions that return int pass on the pthread error number,
// not an NvxStatus; 0 is success in both.
int NvxThread_once(pthread_once_t* once, void (*function)(void)) { return pthread_once(once, function); }

int NvxThreadKey_create(pthread_key_t* key, void (*destructor)(void*)) { return pthread_key_create(key, destructor); }

void* NvxThreadKey_get(pthread_key_t key) { return pthread_getspecific(key); }

int NvxThreadKey_set(pthread_key_t key, const void* value) { return pthread_setspecific(key, value); }

void NvxThread_callOnMainThread(void (*function)(void*), void* userData) {
  if (!function) return;
  CallPair pair(function, userData);
  // The pair is copied into the task because this function may return before the task runs. What
  // userData points to must stay alive until then.
  sdk::DispatchQueue::main()->async([pair] { pair.call(); });
}

// Returns the value before the change: a counter of 5 becomes 6 and the result is 5.
int32_t NvxAtomic_increment(int32_t* counter) { return __atomic_fetch_add(counter, 1, __ATOMIC_SEQ_CST); }

// The result is likewise the old value, so the call that brings the counter to 0 returns 1.
int32_t NvxAtomic_decrement(int32_t* counter) { return __atomic_fetch_sub(counter, 1, __ATOMIC_SEQ_CST); }

PellixWorkerThread::PellixWorkerThread(_NvxWorkerThread* base) : base_(base) {}

// The running thread uses this object, so it must have ended before the members go away.
PellixWorkerThread::~PellixWorkerThread() { join(); }

bool PellixWorkerThread::start() {
  // A second start does nothing and succeeds, even when the thread has already finished.
  if (started_) return true;
  if (pthread_create(&thread_, nullptr, RunWorker, this) != 0) return false;
  started_ = true;
  return true;
}

void PellixWorkerThread::join() {
  // A thread may be joined only once, and thread_ has no meaning before a successful start.
  if (!started_ || joined_) return;
  pthread_join(thread_, nullptr);
  joined_ = true;
}

void PellixWorkerThread::main() {
  // Normal threads on Linux share one scheduling priority; what a thread can do is be
  // nicer than the rest. A low priority therefore lowers the thread's share of the CPU,
  // and normal and high priority keep the default (raising it needs privileges).
  if (priority_ < 0.5) {
    // Priority 0.0 gives (0.5 - 0.0) * 20 = 10.
    int nice = int(std::lround((0.5 - priority_) * 20));
    // Linux applies this to the single thread named by gettid. The result is ignored: on failure
    // the thread runs on at its default.
    setpriority(PRIO_PROCESS, id_t(gettid()), nice);
  }
  _ThreadMutex* mutex = base_->mutex;
  if (mutex && !NvxMutex_lock(mutex)) {
    retVal_ = 0;
    return;
  }
  for (;;) {
    // Below 0 ends the loop as failed and 0 ends it as succeeded. 2 waits on the condition before
    // the next step; other positive results call the step again at once.
    int result = base_->step(base_->userData);
    if (result < 1) {
      retVal_ = result == 0 ? 1 : 0;
      break;
    }
    if (result == 2) {
      // Without a monitor there is nothing to wait on: the loop ends as failed rather
      // than spinning or crashing.
      if (!mutex || !base_->condition || !NvxCond_wait(base_->condition, mutex)) {
        retVal_ = 0;
        break;
      }
    }
  }
  // Both ways out of the loop come here; the early return above skips it because the lock was not
  // obtained.
  if (mutex) NvxMutex_unlock(mutex);
}

// Mutex and condition may be null for a step that never asks to wait. The thread does not run
// until NvxWorkerThread_start.
int NvxWorkerThread_create(_NvxWorkerThread** out, void* userData, _ThreadMutex* mutex, _ThreadCondition* condition,
                           NvxWorkerStep step) {
  if (!out || !step) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* worker = static_cast<_NvxWorkerThread*>(NvxMemory_alloc(sizeof(_NvxWorkerThread)));
  if (!worker) return NVX_NO_MEMORY;
  worker->userData = userData;
  worker->mutex = mutex;
  worker->condition = condition;
  worker->step = step;
  worker->thread = new (std::nothrow) PellixWorkerThread(worker);
  if (!worker->thread) {
    NvxMemory_free(worker);
    return NVX_NO_MEMORY;
  }
  // References are taken after the last step that can fail, so the error paths have none to give
  // back.
  if (mutex) NvxMutex_retain(mutex);
  if (condition) NvxCond_retain(condition);
  sdk::Log::write("NvxWorkerThread_create => %p", static_cast<void*>(worker));
  *out = worker;
  return NVX_OK;
}

int NvxWorkerThread_start(_NvxWorkerThread* worker, int level) {
  // Set before starting because the new thread reads it first thing. Level 0 alone changes
  // anything; 0.5 and 1.0 both keep the default.
  worker->thread->setPriority(level == 2 ? 1.0 : level == 0 ? 0.0 : 0.5);
  return worker->thread->start() ? NVX_OK : NVX_FAILED;
}

void NvxWorkerThread_release(_NvxWorkerThread* worker) {
  sdk::Log::write("NvxWorkerThread_release(%p)", static_cast<void*>(worker));
  if (!worker) return;
  // Must come first, since the loop uses the mutex, the condition and the worker to its end. The
  // caller must not hold the mutex, or the thread could not take it back and the join would not
  // return.
  delete worker->thread;  // joins
  NvxCond_release(worker->condition);
  NvxMutex_release(worker->mutex);
  NvxMemory_free(worker);
}
