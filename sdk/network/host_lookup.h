// Host-name lookups that do not block the caller: the system's resolver (getaddrinfo)
// runs on a worker thread of its own and the result is posted back to the run loop of
// the thread that started the lookup.
//
// Errors carry the platform's domain and code. In the NetDB domain the codes are the
// platform's numbering of the resolver errors; kNetDBNoName (8) stands for "this name
// cannot be resolved now": an unknown name, a name without addresses, and a lookup that
// cannot reach a name server (no network) all give it.
//
// Thread rules: a lookup belongs to the thread that starts it; its completion runs there,
// inside that thread's run loop, in the modes given. Tests may replace the system's
// resolver (setResolverForTesting) from any thread.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/foundation/run_loop.h"

namespace sdk {

inline constexpr int kHostErrorDomainNetDB = 12;

enum NetDBError : int {
  kNetDBAgain = 2,
  kNetDBBadFlags = 3,
  kNetDBFail = 4,
  kNetDBFamily = 5,
  kNetDBMemory = 6,
  kNetDBNoName = 8,
  kNetDBService = 9,
  kNetDBSocketType = 10,
  kNetDBSystem = 11,
};

struct HostLookupResult {
  int errorDomain = 0;  // 0 on success
  int errorCode = 0;
  // The addresses in the resolver's order (sockaddr_in or sockaddr_in6, port 0), one per
  // address: a name with both kinds lists each once.
  std::vector<sockaddr_storage> addresses;

  bool failed() const { return errorDomain != 0; }
  static HostLookupResult error(int domain, int code) {
    HostLookupResult r;
    r.errorDomain = domain;
    r.errorCode = code;
    return r;
  }
};

class HostLookup : public std::enable_shared_from_this<HostLookup> {
 public:
  using Completion = std::function<void(HostLookup& lookup, const HostLookupResult& result)>;
  using Resolver = std::function<HostLookupResult(const std::string& name)>;

  static std::shared_ptr<HostLookup> create(std::string name);

  HostLookup(const HostLookup&) = delete;
  HostLookup& operator=(const HostLookup&) = delete;
  ~HostLookup();

  const std::string& name() const { return name_; }

  // Starts a lookup whose completion runs once on the calling thread's run loop in
  // `modes` (empty: default). A lookup that is running is cancelled first. False when
  // no worker thread can be made (nothing will be called).
  bool start(const RunLoopModes& modes, Completion completion);
  // The completion of the running lookup is not called any more. The worker finishes
  // its system call unseen.
  void cancel();
  bool isRunning() const { return job_ != nullptr; }

  // The system's resolver, blocking: what the worker runs.
  static HostLookupResult resolveWithSystem(const std::string& name);
  // Every lookup started from now on runs `resolver` (on its worker) instead of the
  // system's; an empty function restores the system's.
  static void setResolverForTesting(Resolver resolver);

 private:
  struct Job;
  explicit HostLookup(std::string name) : name_(std::move(name)) {}
  void finish(const std::shared_ptr<Job>& job, const HostLookupResult& result);

  const std::string name_;
  std::shared_ptr<Job> job_;
};

}  // namespace sdk
