/*
 * Runs a blocking name lookup on a detached worker and posts its result to the run loop of the
 * thread that asked. Each start() makes a Job shared by the lookup, the worker and the posted
 * call; a result counts only while that same Job is still job_. Cancelling, restarting or
 * destroying a lookup therefore needs no wait for the worker: the Job is marked and dropped, and
 * what arrives later is ignored. job_ has no lock and belongs to the owner's thread.
 */
#include "sdk/network/host_lookup.h"

#include <netdb.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "sdk/foundation/thread.h"

namespace sdk {

// The flag is atomic because the worker reads it while the owner's thread may be setting it.
struct HostLookup::Job {
  std::atomic<bool> cancelled{false};
  Completion completion;
};

namespace {

// Both live until the process is gone: a lookup started on another thread while the
// program exits (a connection retrying as its proxy shuts down) must not copy a
// resolver that exit has already destroyed.
std::mutex& ResolverLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

HostLookup::Resolver& TestResolver() {
  static auto* resolver = new HostLookup::Resolver;
  return *resolver;
}

int NetDBCode(int eai) {
  switch (eai) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
    case EAI_AGAIN:  // no name server can be reached: the platform reports the name unknown
      return kNetDBNoName;
    case EAI_BADFLAGS:
      return kNetDBBadFlags;
    case EAI_FAMILY:
      return kNetDBFamily;
    case EAI_MEMORY:
      return kNetDBMemory;
    case EAI_SERVICE:
      return kNetDBService;
    case EAI_SOCKTYPE:
      return kNetDBSocketType;
    case EAI_SYSTEM:
      return kNetDBSystem;
    default:
      return kNetDBFail;
  }
}

// Ports do not count, but an IPv6 scope does: fe80::1 on two interfaces stays two addresses.
// Whatever is not AF_INET is read as IPv6, so the caller must filter out other families first.
bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in&>(a).sin_addr,
                       &reinterpret_cast<const sockaddr_in&>(b).sin_addr, sizeof(in_addr)) == 0;
  }
  const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
  const auto& b6 = reinterpret_cast<const sockaddr_in6&>(b);
  return std::memcmp(&a6.sin6_addr, &b6.sin6_addr, sizeof(in6_addr)) == 0 && a6.sin6_scope_id == b6.sin6_scope_id;
}

}  // namespace

std::shared_ptr<HostLookup> HostLookup::create(std::string name) {
  return std::shared_ptr<HostLookup>(new HostLookup(std::move(name)));
}

HostLookup::~HostLookup() { cancel(); }

HostLookupResult HostLookup::resolveWithSystem(const std::string& name) {
  if (name.empty()) return HostLookupResult::error(kHostErrorDomainNetDB, kNetDBNoName);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* found = nullptr;
  int status = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0) return HostLookupResult::error(kHostErrorDomainNetDB, NetDBCode(status));
  HostLookupResult result;
  for (addrinfo* a = found; a; a = a->ai_next) {
    if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    bool seen = false;
    for (const auto& r : result.addresses) seen = seen || SameAddress(r, s);
    if (!seen) result.addresses.push_back(s);
  }
  ::freeaddrinfo(found);
  return result;
}

void HostLookup::setResolverForTesting(Resolver resolver) {
  std::lock_guard<std::mutex> lock(ResolverLock());
  TestResolver() = std::move(resolver);
}

bool HostLookup::start(const RunLoopModes& modes, Completion completion) {
  cancel();
  auto job = std::make_shared<Job>();
  job->completion = std::move(completion);
  // Copied under the lock and run outside it, so that a slow lookup does not block
  // setResolverForTesting().
  Resolver resolver;
  {
    std::lock_guard<std::mutex> lock(ResolverLock());
    resolver = TestResolver();
  }
  if (!resolver) resolver = resolveWithSystem;
  std::shared_ptr<Thread> owner = Thread::current();
  // Weak, so that a running lookup does not keep its HostLookup alive; the posted call does
  // nothing once it is gone.
  std::weak_ptr<HostLookup> weak = weak_from_this();
  try {
    std::thread([job, owner, weak, modes, resolver = std::move(resolver), name = name_] {
      HostLookupResult result = resolver(name);
      // Only saves a useless post: a cancel can still come after this check, so finish() looks
      // again.
      if (job->cancelled.load()) return;
      owner->perform(
          [job, weak, result] {
            auto self = weak.lock();
            if (self) self->finish(job, result);
          },
          false, modes);
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  job_ = std::move(job);
  return true;
}

void HostLookup::cancel() {
  if (!job_) return;
  job_->cancelled.store(true);
  job_.reset();
}

void HostLookup::finish(const std::shared_ptr<Job>& job, const HostLookupResult& result) {
  // After a restart job_ holds the new Job, so the old one's posted result fails the comparison.
  if (job != job_ || job->cancelled.load()) return;
  // Cleared before the call, so that the completion sees isRunning() false and may start this
  // lookup again; the local variable keeps the running function alive meanwhile.
  job_.reset();
  Completion completion = std::move(job->completion);
  if (completion) completion(*this, result);
}

}  // namespace sdk
