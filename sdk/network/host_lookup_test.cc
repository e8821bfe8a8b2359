/*
 * Starts lookups on the main thread and runs its loop until their completions come, with the
 * system's resolver and with injected ones. The tests check the results, the threads that resolver
 * and completion run on, and that a cancelled lookup stays silent even when the same object is
 * started again.
 */
#include "sdk/network/host_lookup.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <atomic>

#include "sdk/foundation/clock.h"
#include "sdk/foundation/thread.h"

namespace sdk {
namespace {

std::string Text(const sockaddr_storage& s) {
  char buffer[INET6_ADDRSTRLEN] = {};
  if (s.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(s).sin_addr, buffer, sizeof(buffer));
  else
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(s).sin6_addr, buffer, sizeof(buffer));
  return buffer;
}

class HostLookupTest : public ::testing::Test {
 protected:
  // The injected resolver is shared by the whole process, so one left in place would answer the
  // next test's lookups.
  void TearDown() override { HostLookup::setResolverForTesting({}); }
  // Starts the lookup and runs the main loop until its completion has run.
  HostLookupResult Resolve(const std::shared_ptr<HostLookup>& lookup) {
    bool done = false;
    HostLookupResult result;
    EXPECT_TRUE(lookup->start({}, [&](HostLookup& l, const HostLookupResult& r) {
      EXPECT_EQ(&l, lookup.get());
      EXPECT_TRUE(Thread::isMainThread());
      result = r;
      done = true;
    }));
    // A turn of the loop may end before the completion has run, hence the repeat; the limit of 100
    // turns makes a lost completion fail the check below instead of hanging the test.
    for (int i = 0; i < 100 && !done; i++) RunLoop::main().runMode(kDefaultRunLoopMode, Clock::now() + 5);
    EXPECT_TRUE(done);
    EXPECT_FALSE(lookup->isRunning());
    return result;
  }
};

TEST_F(HostLookupTest, LocalhostResolvesToALoopbackAddress) {
  HostLookupResult r = Resolve(HostLookup::create("localhost"));
  ASSERT_FALSE(r.failed()) << r.errorCode;
  ASSERT_FALSE(r.addresses.empty());
  // Which of the two families come back depends on the machine's setup, so no number of addresses
  // is expected.
  for (const auto& a : r.addresses) {
    std::string text = Text(a);
    EXPECT_TRUE(text == "127.0.0.1" || text == "::1") << text;
  }
}

TEST_F(HostLookupTest, LiteralsResolveToThemselves) {
  HostLookupResult r = Resolve(HostLookup::create("2001:db8::7"));
  ASSERT_EQ(r.addresses.size(), 1u);
  EXPECT_EQ(Text(r.addresses[0]), "2001:db8::7");
}

TEST_F(HostLookupTest, EmptyNameGivesNetDBNoName) {
  // Even this error goes through the worker and the run loop: start() does not look at the name.
  HostLookupResult r = Resolve(HostLookup::create(""));
  EXPECT_EQ(r.errorDomain, kHostErrorDomainNetDB);
  EXPECT_EQ(r.errorCode, kNetDBNoName);
  EXPECT_TRUE(r.addresses.empty());
}

TEST_F(HostLookupTest, InjectedResolverRunsOffTheCallingThread) {
  // Starts true, so that the check below also fails when the resolver was never run.
  std::atomic<bool> onMain{true};
  HostLookup::setResolverForTesting([&](const std::string& name) {
    onMain = Thread::isMainThread();
    EXPECT_EQ(name, "example.test");
    return HostLookupResult::error(kHostErrorDomainNetDB, kNetDBFail);
  });
  HostLookupResult r = Resolve(HostLookup::create("example.test"));
  EXPECT_FALSE(onMain.load());
  EXPECT_EQ(r.errorCode, kNetDBFail);
}

TEST_F(HostLookupTest, CancelledLookupNeverCompletes) {
  // The counter outlives the test: a cancelled worker may still be running when it ends.
  auto resolved = std::make_shared<std::atomic<int>>(0);
  HostLookup::setResolverForTesting([resolved](const std::string&) {
    (*resolved)++;
    return HostLookupResult();
  });
  auto lookup = HostLookup::create("a.test");
  bool called = false;
  ASSERT_TRUE(lookup->start({}, [&](HostLookup&, const HostLookupResult&) { called = true; }));
  lookup->cancel();
  EXPECT_FALSE(lookup->isRunning());
  // A second lookup completes; the first one's result, posted or not, is dropped.
  HostLookupResult r = Resolve(lookup);
  EXPECT_FALSE(r.failed());
  // Gives a late post from the first worker a chance to run before the check.
  RunLoop::main().runUntilIdle();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace sdk
