// Host-name resolution for the page client's socket transport: a request record whose
// callback gets the first usable address of a name (port 0), or a failure.
//
// A lookup that fails because the name cannot be resolved now (the platform's NetDB code
// 8, also given when no name server can be reached) is tried once more: at once when the
// network is up, otherwise when the network-access notification says it is back, within
// 60 seconds; after that the failure is reported. A name whose lookup gives no usable
// address fails too.
//
// Main thread only: lookups run on a worker (sdk/network/host_lookup.h) and complete on
// the main run loop in its common modes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "runtime/net/nvx_socket.h"

namespace sdk {
class HostLookup;
class Notification;
class Thread;
class Timer;
struct HostLookupResult;
}  // namespace sdk

struct NvxHostResolver;
// (request, address, failed: 1 when the lookup failed and the address is empty, user data)
typedef void (*NvxHostResolverCallback)(NvxHostResolver* request, NvxSocketAddress address, int failed, void* userData);

// How long a lookup that failed for lack of network waits for the network to come back.
constexpr double NVX_HOST_RESOLVER_RETRY_SECONDS = 60.0;

// One lookup of a name, retried at most once; the platform object behind a request.
// Reference-counted; the running lookup holds a reference of its own.
class HostResolver {
 public:
  using Completion = std::function<void(bool success, NvxSocketAddress address)>;

  // initWithHostName:completion: - a running lookup of the name, or null when no
  // completion is given, the name is empty or the lookup cannot be started. One
  // reference for the caller.
  static HostResolver* initWithHostName(const char* name, Completion completion);

  void retain() { refCount_++; }
  void release();

  // Registers the running lookup with the current thread (whose run loop gets its
  // completion) and starts it.
  bool setup();
  // Starts the address resolution of the name; false when no worker can be made.
  bool start();
  // No completion is called from now on.
  void cancel();
  // Stops observing, stops the lookup and the retry timer, forgets the thread.
  void unschedule();
  // The lookup failed for lack of network: retry once. True while the retry is on its way
  // (the caller waits), false when it was made already or could not start.
  bool retry();
  void retryTimeout();
  void reachabilityChanged(const sdk::Notification& notification);
  // callback:success: - calls the completion once, after unschedule.
  void callback(bool success, NvxSocketAddress address);

  bool didRetry() const { return didRetry_ != 0; }

 private:
  explicit HostResolver(Completion completion) : handler_(std::move(completion)) {}
  ~HostResolver();
  void hostClientCallback(const sdk::HostLookupResult& result);
  void stopRetryTimer();

  std::shared_ptr<sdk::HostLookup> host_;
  std::shared_ptr<sdk::Thread> hostThread_;
  Completion handler_;
  std::shared_ptr<sdk::Timer> retryTimer_;
  uint8_t didRetry_ = 0;
  bool clientRegistered_ = false;  // the running lookup's reference is held
  bool observing_ = false;
  int32_t refCount_ = 1;
};

struct NvxHostResolver {
  NvxHostResolverCallback callback;
  void* userData;
  HostResolver* resolver;  // the running one; null when none
};

// 4 without out or callback; 2 when memory runs out.
int NvxHostResolver_create(NvxHostResolver** out, NvxHostResolverCallback callback, void* userData);
// Cancels a lookup still running, then starts one for the name (UTF-8). 0 when started;
// 2 when the name is empty or the lookup cannot be set up; 4 for null arguments.
int NvxHostResolver_resolve(NvxHostResolver* request, const char* hostName);
// Cancels the running lookup (its callback never comes) and frees the record. Null is
// allowed; allowed from inside the callback.
void NvxHostResolver_destroy(NvxHostResolver* request);
