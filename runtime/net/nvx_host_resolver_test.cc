/*
 * Checks the host resolver against scripted lookup answers, on a virtual clock and with a forced
 * network state, so that neither real time nor the machine's network decides a retry. A fixture
 * test installs its answers with Inject, calls resolve, and runs the main loop until Callback has
 * filled answers_. Lookups run on worker threads while callbacks and checks run on the main one,
 * so the lookup count is shared under a mutex. TearDown undoes each of these global overrides,
 * since they would otherwise reach the next test.
 */
#include "runtime/net/nvx_host_resolver.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/network/host_lookup.h"
#include "sdk/network/reachability.h"

namespace {

sockaddr_storage V4(const char* text) {
  sockaddr_storage s{};
  auto& a = reinterpret_cast<sockaddr_in&>(s);
  a.sin_family = AF_INET;
  inet_pton(AF_INET, text, &a.sin_addr);
  return s;
}

sockaddr_storage V6(const char* text) {
  sockaddr_storage s{};
  auto& a = reinterpret_cast<sockaddr_in6&>(s);
  a.sin6_family = AF_INET6;
  inet_pton(AF_INET6, text, &a.sin6_addr);
  return s;
}

// An empty vector gives a lookup that succeeded without finding an address, which is a different
// case from NotFound().
sdk::HostLookupResult Found(std::vector<sockaddr_storage> addresses) {
  sdk::HostLookupResult r;
  r.addresses = std::move(addresses);
  return r;
}

sdk::HostLookupResult NotFound() { return sdk::HostLookupResult::error(sdk::kHostErrorDomainNetDB, sdk::kNetDBNoName); }

class NvxHostResolverTest : public ::testing::Test {
 protected:
  struct Answer {
    NvxSocketAddress address;
    int failed;
  };

  void SetUp() override {
    // With virtual time the tests cross the retry interval by advance() instead of waiting for it.
    sdk::Clock::useVirtualTime();
    sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
    ASSERT_EQ(NvxHostResolver_create(&request_, Callback, this), NVX_OK);
  }
  void TearDown() override {
    // request_ is already null here when Callback destroyed it, so this call relies on destroy
    // accepting null.
    NvxHostResolver_destroy(request_);
    // The injected function captures the fixture, so it has to be taken out before the fixture
    // goes.
    sdk::HostLookup::setResolverForTesting({});
    sdk::ReachabilityMonitor::useSystemState();
    sdk::RunLoop::main().runUntilIdle();
    sdk::Clock::useRealTime();
  }
  static void Callback(NvxHostResolver* request, NvxSocketAddress address, int failed, void* userData) {
    auto* self = static_cast<NvxHostResolverTest*>(userData);
    EXPECT_EQ(request, self->request_);
    self->answers_.push_back({address, failed});
    if (self->destroyInCallback_) {
      NvxHostResolver_destroy(self->request_);
      // Cleared so that TearDown does not destroy the same request a second time.
      self->request_ = nullptr;
    }
  }
  // Answers the lookups with the results in turn (the last one again when they run out).
  void Inject(std::vector<sdk::HostLookupResult> results) {
    results_ = std::move(results);
    sdk::HostLookup::setResolverForTesting([this](const std::string&) {
      // Runs on a worker thread. The count changes under the mutex, so WaitForLookups cannot miss
      // the notification between its check and its wait.
      std::lock_guard<std::mutex> lock(mutex_);
      // The count runs on across Inject calls. With one result, the second lookup gets i = 1,
      // which is clamped to index 0.
      size_t i = size_t(lookups_++);
      resolved_.notify_all();
      return results_[i < results_.size() ? i : results_.size() - 1];
    });
  }
  // Waits (up to 5 s) until the workers have run `n` lookups: a cancelled lookup posts
  // nothing that would wake the run loop.
  bool WaitForLookups(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    // This limit is real time, not the virtual clock, because it waits for other threads.
    return resolved_.wait_for(lock, std::chrono::seconds(5), [&] { return lookups_.load() >= n; });
  }
  // Runs the main loop (waiting for lookups to come back) until the condition holds.
  template <typename Done>
  bool RunUntil(Done done) {
    // At most 100 passes, so an answer that never comes ends as a failed assertion in the caller.
    for (int i = 0; i < 100 && !done(); i++)
      sdk::RunLoop::main().runMode(sdk::kDefaultRunLoopMode, sdk::Clock::now() + 1);
    return done();
  }
  bool RunUntilAnswered() {
    return RunUntil([this] { return !answers_.empty(); });
  }
  // True once the resolver has noted its retry but has told the callback nothing: the point from
  // which the tests without network start to move time or the network state.
  bool Waiting() const { return request_->resolver && request_->resolver->didRetry() && answers_.empty(); }

  NvxHostResolver* request_ = nullptr;
  std::vector<Answer> answers_;
  std::vector<sdk::HostLookupResult> results_;
  // Atomic because the tests read it on the main thread without taking the mutex.
  std::atomic<int> lookups_{0};
  std::mutex mutex_;
  std::condition_variable resolved_;
  bool destroyInCallback_ = false;
};

TEST_F(NvxHostResolverTest, LocalhostResolves) {
  // Nothing is injected, so this is the one fixture test that uses the real lookup; either address
  // family may come first.
  ASSERT_EQ(NvxHostResolver_resolve(request_, "localhost"), NVX_OK);
  ASSERT_TRUE(RunUntilAnswered());
  ASSERT_EQ(answers_.size(), 1u);
  const NvxSocketAddress& a = answers_[0].address;
  EXPECT_EQ(answers_[0].failed, 0);
  if (a.type == NVX_SOCKET_ADDRESS_IPV4) {
    // The address is held in network byte order, hence htonl on the constant.
    EXPECT_EQ(a.address.ipv4, htonl(INADDR_LOOPBACK));
  } else {
    ASSERT_EQ(a.type, NVX_SOCKET_ADDRESS_IPV6);
    EXPECT_EQ(memcmp(a.address.ipv6.bytes, &in6addr_loopback, 16), 0);
  }
  EXPECT_EQ(a.port, 0);
}

TEST_F(NvxHostResolverTest, FirstAddressOfTheListDecidesTheType) {
  struct Row {
    std::vector<sockaddr_storage> list;
    int type;
  } rows[] = {
      {{V6("2001:db8::1")}, NVX_SOCKET_ADDRESS_IPV6},
      {{V6("2001:db8::1"), V4("192.0.2.1")}, NVX_SOCKET_ADDRESS_IPV6},
      {{V4("192.0.2.1"), V6("2001:db8::1")}, NVX_SOCKET_ADDRESS_IPV4},
  };
  for (const Row& row : rows) {
    // RunUntilAnswered only asks whether answers_ is non-empty, so an answer left from the
    // previous row would end the wait at once.
    answers_.clear();
    Inject({Found(row.list)});
    ASSERT_EQ(NvxHostResolver_resolve(request_, "dual.test"), NVX_OK);
    ASSERT_TRUE(RunUntilAnswered());
    EXPECT_EQ(answers_[0].failed, 0);
    EXPECT_EQ(answers_[0].address.type, row.type);
  }
  // answers_ still holds the last row's answer, the one whose list begins with the IPv4 address.
  EXPECT_EQ(answers_[0].address.address.ipv4, inet_addr("192.0.2.1"));
}

TEST_F(NvxHostResolverTest, ALookupWithoutAddressesFails) {
  Inject({Found({})});
  ASSERT_EQ(NvxHostResolver_resolve(request_, "empty.test"), NVX_OK);
  ASSERT_TRUE(RunUntilAnswered());
  EXPECT_EQ(answers_[0].failed, 1);
  EXPECT_EQ(answers_[0].address.type, NVX_SOCKET_ADDRESS_NONE);
}

TEST_F(NvxHostResolverTest, NotFoundWithTheNetworkUpIsRetriedOnceThenFails) {
  Inject({NotFound()});
  ASSERT_EQ(NvxHostResolver_resolve(request_, "missing.test"), NVX_OK);
  ASSERT_TRUE(RunUntilAnswered());
  // The single result serves both lookups: index 0 first, then 1 clamped to 0.
  EXPECT_EQ(lookups_.load(), 2);
  EXPECT_EQ(answers_[0].failed, 1);
  // A retry timer left running would fire within this span and add a second answer.
  sdk::RunLoop::main().advance(NVX_HOST_RESOLVER_RETRY_SECONDS * 2);
  EXPECT_EQ(answers_.size(), 1u);
}

TEST_F(NvxHostResolverTest, OtherFailuresAreNotRetried) {
  // The domain is the same as in NotFound(), so it is the code that decides against a retry.
  Inject({sdk::HostLookupResult::error(sdk::kHostErrorDomainNetDB, sdk::kNetDBFail)});
  ASSERT_EQ(NvxHostResolver_resolve(request_, "broken.test"), NVX_OK);
  ASSERT_TRUE(RunUntilAnswered());
  EXPECT_EQ(lookups_.load(), 1);
  EXPECT_EQ(answers_[0].failed, 1);
}

TEST_F(NvxHostResolverTest, WithoutNetworkTheRetryWaitsForTheNetworkToComeBack) {
  // Replaces the reachable state from SetUp, and must do so before the lookup fails.
  sdk::ReachabilityMonitor::setAccessType(0);
  Inject({NotFound(), Found({V4("192.0.2.7")})});
  ASSERT_EQ(NvxHostResolver_resolve(request_, "later.test"), NVX_OK);
  ASSERT_TRUE(RunUntil([this] { return Waiting(); }));
  sdk::RunLoop::main().advance(30);
  // A change that still gives no usable network is not enough.
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable | sdk::kReachabilityConnectionRequired);
  EXPECT_EQ(lookups_.load(), 1);
  EXPECT_TRUE(answers_.empty());
  // Only now may the second lookup run; it takes the second injected result.
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  ASSERT_TRUE(RunUntilAnswered());
  EXPECT_EQ(lookups_.load(), 2);
  EXPECT_EQ(answers_[0].failed, 0);
  EXPECT_EQ(answers_[0].address.address.ipv4, inet_addr("192.0.2.7"));
  sdk::RunLoop::main().advance(NVX_HOST_RESOLVER_RETRY_SECONDS);
  EXPECT_EQ(answers_.size(), 1u) << "the retry timer went with the answer";
}

TEST_F(NvxHostResolverTest, WithoutNetworkTheRetryGivesUpAfter60Seconds) {
  sdk::ReachabilityMonitor::setAccessType(0);
  Inject({NotFound()});
  ASSERT_EQ(NvxHostResolver_resolve(request_, "never.test"), NVX_OK);
  ASSERT_TRUE(RunUntil([this] { return Waiting(); }));
  // Stops half a second short of the limit; the next advance ends half a second past it.
  sdk::RunLoop::main().advance(NVX_HOST_RESOLVER_RETRY_SECONDS - 0.5);
  EXPECT_TRUE(answers_.empty());
  sdk::RunLoop::main().advance(1);
  ASSERT_EQ(answers_.size(), 1u);
  EXPECT_EQ(answers_[0].failed, 1);
  EXPECT_EQ(lookups_.load(), 1);
  // The request has already failed, so a returning network must not start another lookup.
  sdk::ReachabilityMonitor::setAccessType(sdk::kReachabilityReachable);
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(lookups_.load(), 1) << "nothing observes the network any more";
}

TEST_F(NvxHostResolverTest, ANewResolveCancelsTheRunningOne) {
  Inject({Found({V4("192.0.2.1")})});
  ASSERT_EQ(NvxHostResolver_resolve(request_, "first.test"), NVX_OK);
  // Issued before the loop has run, so the first request cannot have been answered yet.
  ASSERT_EQ(NvxHostResolver_resolve(request_, "second.test"), NVX_OK);
  ASSERT_TRUE(RunUntilAnswered());
  // Both lookups must have run before the answers are counted, or a late answer for the first name
  // could go unnoticed.
  ASSERT_TRUE(WaitForLookups(2));
  sdk::RunLoop::main().runUntilIdle();
  EXPECT_EQ(answers_.size(), 1u);
}

TEST_F(NvxHostResolverTest, TheRequestMayBeDestroyedFromItsCallback) {
  // The request then goes away inside the resolver's own call to the callback, so the resolver
  // must not touch it after the callback returns.
  destroyInCallback_ = true;
  Inject({Found({V4("192.0.2.1")})});
  ASSERT_EQ(NvxHostResolver_resolve(request_, "gone.test"), NVX_OK);
  ASSERT_TRUE(RunUntilAnswered());
  EXPECT_EQ(request_, nullptr);
}

TEST(NvxHostResolver, ArgumentChecks) {
  NvxHostResolver* request = nullptr;
  auto callback = [](NvxHostResolver*, NvxSocketAddress, int, void*) {};
  EXPECT_EQ(NvxHostResolver_create(nullptr, callback, nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxHostResolver_create(&request, nullptr, nullptr), NVX_INVALID_ARGUMENT);
  ASSERT_EQ(NvxHostResolver_create(&request, callback, nullptr), NVX_OK);
  EXPECT_EQ(NvxHostResolver_resolve(request, nullptr), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxHostResolver_resolve(request, ""), NVX_NO_MEMORY);
  NvxHostResolver_destroy(request);
}

}  // namespace
