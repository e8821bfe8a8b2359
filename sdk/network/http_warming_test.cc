#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "sdk/foundation/thread.h"
#include "sdk/foundation/url_loader.h"
#include "sdk/network/http_url_protocol.h"

namespace sdk {
namespace {

bool CurlIsLoaded() {
  void* curl = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
  if (curl) dlclose(curl);
  return curl != nullptr;
}

// What the test's fresh process ends with: 0 when warming, asked before any load, opened
// libcurl on the loading thread; else what went wrong.
int WarmInAFreshProcess() {
  if (CurlIsLoaded()) return 2;  // it should be opened on demand only
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  bool onLoadingThread = false;
  WarmHTTPLoading([&] {
    std::lock_guard<std::mutex> hold(lock);
    onLoadingThread = Thread::current() == URLLoader::loadingThread();
    done = true;
    changed.notify_all();
  });
  std::unique_lock<std::mutex> hold(lock);
  if (!changed.wait_for(hold, std::chrono::minutes(1), [&] { return done; })) return 3;
  if (!onLoadingThread) return 4;
  return CurlIsLoaded() ? 0 : 5;
}

// Warming opens libcurl on the loading thread, before any load: the process starts without
// it, and has it once warming says it is through.
TEST(HTTPWarmingDeathTest, WarmingOpensLibcurlOnTheLoadingThreadBeforeAnyLoad) {
  // A fresh process, in which no other test has loaded anything yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(WarmInAFreshProcess()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace sdk
