/*
 * Turns a host name into its first usable address by an asynchronous lookup and reports the
 * outcome once. A request record owns at most one HostResolver; the lookup's result goes to
 * hostClientCallback, which either starts the single retry or ends in callback. The resolver is
 * kept alive by the record's reference and by one for the running lookup, which unschedule drops.
 * Since the completion may drop the record's reference too, the event handlers hold a temporary
 * one around it.
 */
#include "runtime/net/nvx_host_resolver.h"

#include <netinet/in.h>

#include <cstring>
#include <new>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "sdk/foundation/notification_center.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/foundation/thread.h"
#include "sdk/network/host_lookup.h"
#include "sdk/network/reachability.h"

namespace {

NvxSocketAddress EmptyAddress() {
  NvxSocketAddress a;
  std::memset(&a, 0, sizeof(a));
  return a;
}

// The first IPv4 or IPv6 address of the list, in its order; false when there is none.
bool FirstUsableAddress(const sdk::HostLookupResult& result, NvxSocketAddress* out) {
  for (const sockaddr_storage& s : result.addresses) {
    if (s.ss_family == AF_INET) {
      *out = EmptyAddress();
      out->type = NVX_SOCKET_ADDRESS_IPV4;
      // Both sides keep the address in network byte order, so it is copied without swapping.
      out->address.ipv4 = reinterpret_cast<const sockaddr_in&>(s).sin_addr.s_addr;
      return true;
    }
    if (s.ss_family == AF_INET6) {
      const auto& a6 = reinterpret_cast<const sockaddr_in6&>(s);
      *out = EmptyAddress();
      out->type = NVX_SOCKET_ADDRESS_IPV6;
      std::memcpy(out->address.ipv6.bytes, &a6.sin6_addr, 16);
      out->address.ipv6.scope = a6.sin6_scope_id;
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- HostResolver ----

HostResolver* HostResolver::initWithHostName(const char* name, Completion completion) {
  if (!completion || !name || !*name) return nullptr;
  HostResolver* resolver = new (std::nothrow) HostResolver(std::move(completion));
  if (!resolver) return nullptr;
  resolver->host_ = sdk::HostLookup::create(name);
  if (!resolver->host_ || !resolver->setup()) {
    // When setup has run, the count is 2: cancel drops the lookup's reference and release the
    // caller's, which deletes the object. Without a host_ the count is 1 and cancel drops nothing.
    resolver->cancel();
    resolver->release();
    return nullptr;
  }
  return resolver;
}

HostResolver::~HostResolver() {
  if (host_) host_->cancel();
}

void HostResolver::release() {
  if (--refCount_ > 0) return;
  delete this;
}

bool HostResolver::setup() {
  // The flag keeps this to one reference. A retry calls start directly, so the same reference
  // covers both attempts.
  if (!clientRegistered_) {
    retain();  // the running lookup's reference, dropped by unschedule
    clientRegistered_ = true;
  }
  hostThread_ = sdk::Thread::current();
  return start();
}

bool HostResolver::start() {
  if (!host_) return false;
  return host_->start({sdk::kCommonRunLoopModes}, [this](sdk::HostLookup&, const sdk::HostLookupResult& result) {
    retain();  // the completion may end the request that owns this resolver
    hostClientCallback(result);
    release();
  });
}

void HostResolver::hostClientCallback(const sdk::HostLookupResult& result) {
  if (result.failed()) {
    // When retry returns true the handler and the lookup's reference stay in place for the second
    // attempt. Any other error is final.
    if (result.errorDomain == sdk::kHostErrorDomainNetDB && result.errorCode == sdk::kNetDBNoName && retry()) return;
    callback(false, EmptyAddress());
    return;
  }
  NvxSocketAddress address;
  // A lookup without a usable address is a failure, never an empty address.
  if (!FirstUsableAddress(result, &address)) {
    callback(false, EmptyAddress());
    return;
  }
  callback(true, address);
}

bool HostResolver::retry() {
  if (didRetry_) return false;
  // Set before the new start, so that a second failure is reported instead of retried again.
  didRetry_ = 1;
  if (sdk::ReachabilityMonitor::isNetworkAvailable(sdk::ReachabilityMonitor::accessType())) return start();
  // From here either the notification or the timer ends the wait, and whichever comes first
  // removes the other.
  observing_ = true;
  sdk::NotificationCenter::defaultCenter().addObserver(this, sdk::kNetworkAccessDidChangeNotification, nullptr,
                                                       [this](const sdk::Notification& n) { reachabilityChanged(n); });
  retryTimer_ = sdk::Timer::scheduled(NVX_HOST_RESOLVER_RETRY_SECONDS, false, [this](sdk::Timer&) {
    retain();
    retryTimeout();
    release();
  });
  return true;
}

void HostResolver::reachabilityChanged(const sdk::Notification& notification) {
  // A change that still leaves no network is ignored, and the timer keeps running.
  if (!sdk::ReachabilityMonitor::isNetworkAvailable(sdk::ReachabilityMonitor::newAccessType(notification))) return;
  sdk::NotificationCenter::defaultCenter().removeObserver(this);
  observing_ = false;
  stopRetryTimer();
  // The observer and timer are already gone, so a failed start must be reported here or the
  // request would never end.
  if (!start()) {
    retain();
    callback(false, EmptyAddress());
    release();
  }
}

void HostResolver::retryTimeout() { callback(false, EmptyAddress()); }

void HostResolver::callback(bool success, NvxSocketAddress address) {
  // The handler is moved out first because unschedule may drop the last reference; after it only
  // locals are used. Clearing handler_ makes a second call do nothing.
  Completion handler = std::move(handler_);
  handler_ = nullptr;
  unschedule();
  if (handler) handler(success, address);
}

void HostResolver::stopRetryTimer() {
  std::shared_ptr<sdk::Timer> timer = std::move(retryTimer_);
  if (!timer) return;
  if (!hostThread_ || hostThread_ == sdk::Thread::current()) {
    timer->invalidate();
  } else {
    // The timer is invalidated on the thread that scheduled it, and the captured pointer keeps it
    // alive until then.
    hostThread_->perform([timer] { timer->invalidate(); });
  }
}

void HostResolver::unschedule() {
  if (observing_) {
    sdk::NotificationCenter::defaultCenter().removeObserver(this);
    observing_ = false;
  }
  if (host_) host_->cancel();
  stopRetryTimer();
  // Must follow stopRetryTimer, which needs the thread.
  hostThread_.reset();
  if (clientRegistered_) {
    // The flag is cleared first, because release may delete this object.
    clientRegistered_ = false;
    release();
  }
}

void HostResolver::cancel() {
  handler_ = nullptr;
  unschedule();  // cancels the lookup
}

// ---- Procedural interface ----

namespace {

void DropResolver(NvxHostResolver* request) {
  HostResolver* running = request->resolver;
  // Cleared before the cancel, so the record never points to a resolver that is being released.
  request->resolver = nullptr;
  if (!running) return;
  running->cancel();
  running->release();
}

}  // namespace

int NvxHostResolver_create(NvxHostResolver** out, NvxHostResolverCallback callback, void* userData) {
  if (!out || !callback) return NVX_INVALID_ARGUMENT;
  *out = nullptr;
  auto* request = static_cast<NvxHostResolver*>(NvxMemory_calloc(1, sizeof(NvxHostResolver)));
  if (!request) return NVX_NO_MEMORY;
  request->callback = callback;
  request->userData = userData;
  *out = request;
  return NVX_OK;
}

int NvxHostResolver_resolve(NvxHostResolver* request, const char* hostName) {
  if (!request || !hostName) return NVX_INVALID_ARGUMENT;
  DropResolver(request);
  request->resolver = HostResolver::initWithHostName(hostName, [request](bool success, NvxSocketAddress address) {
    // Nothing reads the record after this call, so the callback may destroy it.
    request->callback(request, address, success ? 0 : 1, request->userData);
  });
  return request->resolver ? NVX_OK : NVX_NO_MEMORY;
}

void NvxHostResolver_destroy(NvxHostResolver* request) {
  if (!request) return;
  DropResolver(request);
  NvxMemory_free(request);
}
