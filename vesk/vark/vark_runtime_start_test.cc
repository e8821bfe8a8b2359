// The runtime's start-up with the Vark node classes registered, as the program that
// boots the runtime registers them: every kind's class table exists while the runtime
// runs, and none is left after its shutdown.
#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_status.h"
#include "runtime/host/nvx_runtime.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "sdk/security/keychain.h"
#include "sdk/uikit/device.h"
#include "vesk/vark/vark_node.h"

namespace {

class VarkRuntimeStartTest : public nvx_test::TempHomeTest {
 protected:
  void SetUp() override {
    TempHomeTest::SetUp();
    sdk::Keychain::resetShared();
    ASSERT_EQ(NvxGlobals_registerModule(&VarkNode_globalsModule), NVX_OK);
  }
  void TearDown() override {
    NvxRuntime_shutdown();
    NvxGlobals_unregisterModule(&VarkNode_globalsModule);
    sdk::Device::reset();
    sdk::Keychain::resetShared();
    TempHomeTest::TearDown();
  }
};

TEST_F(VarkRuntimeStartTest, StartUpMakesEveryNodeClassTableAndShutdownFreesThem) {
  ASSERT_EQ(NvxRuntime_init(), NVX_OK);
  NvxGlobals* g = NvxGlobals_get();
  for (NvxClassSlot* table : g->nodeClasses) EXPECT_NE(table, nullptr);
  NvxRuntime_shutdown();
  for (NvxClassSlot* table : g->nodeClasses) EXPECT_EQ(table, nullptr);
}

}  // namespace
