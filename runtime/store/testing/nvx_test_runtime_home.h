// Test helper: a temporary application home with the runtime's global record started,
// its keychain handle included, and the platform keychain bound to that home.
// Header-only; used by the tests of the stores that keep items in the keychain.
#pragma once

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/io/testing/nvx_test_home.h"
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

}  // namespace nvx_test
