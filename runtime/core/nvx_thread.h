// Threads and locks of the runtime: reference-counted mutexes (plain and recursive) and
// condition variables over pthreads, one-time initialisation, thread-specific keys, two
// atomic counters, and worker threads that loop a step function under a monitor.
//
// Lock objects may be locked and waited on from any thread, but their reference counts
// are plain ints: retain and release them only on the thread that owns their users' lives
// (the main thread). To wake a waiting thread, signal the condition variable directly:
// pthread_cond_signal(&condition->cond).
#pragma once

#include <pthread.h>

#include <cstdint>

struct _ThreadMutex {
  pthread_mutex_t mutex;
  int32_t refCount;
};

struct _ThreadCondition {
  pthread_cond_t cond;
  int32_t refCount;
};

// A new default mutex with one reference; null when memory runs out or the mutex
// cannot be made.
_ThreadMutex* NvxMutex_create(void);
// The same for a mutex that its holder may lock again (and must unlock as often).
_ThreadMutex* NvxMutex_createRecursive(void);
void NvxMutex_retain(_ThreadMutex* mutex);
// Drops one reference; the last destroys the mutex. Null is allowed.
void NvxMutex_release(_ThreadMutex* mutex);
// True on success.
bool NvxMutex_lock(_ThreadMutex* mutex);
bool NvxMutex_unlock(_ThreadMutex* mutex);

_ThreadCondition* NvxCond_create(void);
void NvxCond_retain(_ThreadCondition* condition);
void NvxCond_release(_ThreadCondition* condition);
// Waits with `mutex` held (released while waiting, held again on return). True on
// success. Like every condition wait it may wake without a signal: wait in a loop that
// checks the state the signaller changes.
bool NvxCond_wait(_ThreadCondition* condition, _ThreadMutex* mutex);

// pthread_once, pthread_key_create, pthread_getspecific and pthread_setspecific; results
// passed through.
int NvxThread_once(pthread_once_t* once, void (*function)(void));
int NvxThreadKey_create(pthread_key_t* key, void (*destructor)(void*));
void* NvxThreadKey_get(pthread_key_t key);
int NvxThreadKey_set(pthread_key_t key, const void* value);

// Has the main thread run function(userData) on a later turn of its run loop, through the
// main queue; returns at once without waiting, also when called on the main thread.
// Calls made from one thread run in the order they were made. Any thread may call it.
void NvxThread_callOnMainThread(void (*function)(void*), void* userData);

// Add or subtract 1 with full memory barriers; return the value before.
int32_t NvxAtomic_increment(int32_t* counter);
int32_t NvxAtomic_decrement(int32_t* counter);

// Worker threads. The step function runs with the monitor mutex held (when there is one)
// and says what comes next: 0 ends the loop (result 1), a negative value ends it as a
// failure (result 0), 2 waits on the condition until another thread signals it, 1 or any
// other positive value steps again at once.
typedef int (*NvxWorkerStep)(void* userData);

struct _NvxWorkerThread;

// The platform thread that runs a worker's loop. Made by NvxWorkerThread_create, freed
// by NvxWorkerThread_release; its methods other than main() are for the owner's thread.
class PellixWorkerThread {
 public:
  explicit PellixWorkerThread(_NvxWorkerThread* base);  // priority 0.5, not started
  ~PellixWorkerThread();                                // joins a started thread
  PellixWorkerThread(const PellixWorkerThread&) = delete;
  PellixWorkerThread& operator=(const PellixWorkerThread&) = delete;

  // 0.0 (lowest) to 1.0 (highest); applied when the thread starts.
  double priority() const { return priority_; }
  void setPriority(double priority) { priority_ = priority; }
  // Starts a thread that runs main(); false when the system cannot make one.
  bool start();
  bool started() const { return started_; }
  // Blocks until the started thread has returned from main(); at once otherwise.
  void join();
  // The loop's result, once join() has returned: 1 when a step ended it with 0, else 0.
  uint8_t retVal() const { return retVal_; }

  // The worker loop; runs on the new thread.
  void main();

 private:
  _NvxWorkerThread* base_;
  uint8_t retVal_ = 0;
  double priority_ = 0.5;
  bool started_ = false;
  bool joined_ = false;
  pthread_t thread_{};
};

struct _NvxWorkerThread {
  void* userData;
  _ThreadMutex* mutex;          // retained; may be null
  _ThreadCondition* condition;  // retained; may be null
  NvxWorkerStep step;
  PellixWorkerThread* thread;
};

// A worker for `step`, not yet started; the mutex and condition are retained. Returns 0;
// 4 for a null out-pointer or step function, 2 when memory runs out. *out is set only on
// success.
int NvxWorkerThread_create(_NvxWorkerThread** out, void* userData, _ThreadMutex* mutex, _ThreadCondition* condition,
                           NvxWorkerStep step);
// Starts the thread with priority 1.0 for level 2, 0.0 for level 0 and 0.5 for any other
// level. Returns 0, or 1 when the system cannot make the thread.
int NvxWorkerThread_start(_NvxWorkerThread* worker, int level);
// Waits until the thread has left its loop, then frees the worker and releases its mutex
// and condition. It does not stop the thread: make the step function return 0 or less
// and wake the thread first. Null is allowed; a worker never started is freed at once.
void NvxWorkerThread_release(_NvxWorkerThread* worker);
