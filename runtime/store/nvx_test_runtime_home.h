// Test helper: a temporary application home with the runtime's global record started,
// its keychain handle included, and the platform keychain bound to that home.
// Header-only; used by the tests of the stores that keep items in the keychain.
#pragma once

#include <sys/resource.h>

#include <csignal>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/nvx_test_home.h"
#include "runtime/store/nvx_keychain.h"
#include "sdk/security/keychain.h"

namespace nvx_test {

class RuntimeHomeTest : public TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    sdk::Keychain::resetShared();  // the keychain of this test's home
    ASSERT_EQ(NvxGlobals_registerModule(&NvxKeychain_globalsModule), NVX_OK);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
    keychain_ = NvxKeychain_get();
    ASSERT_NE(keychain_, nullptr);
  }
  void TearDown() override {
    NvxGlobals_shutdown();
    NvxGlobals_unregisterModule(&NvxKeychain_globalsModule);
    sdk::Keychain::resetShared();
    TempHomeTest::TearDown();
  }

  NvxKeychain* keychain_ = nullptr;
};

// While it lasts, no file of the process may grow beyond 4 KiB: the keychain's file
// cannot be rewritten with a large item, however privileged the test is.
class SmallFiles {
 public:
  SmallFiles() {
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit small = old_;
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~SmallFiles() { setrlimit(RLIMIT_FSIZE, &old_); }
  SmallFiles(const SmallFiles&) = delete;
  SmallFiles& operator=(const SmallFiles&) = delete;

 private:
  rlimit old_{};
};

}  // namespace nvx_test
