// The page client's case table against the native id table, and the install every test
// of this program runs under: the page natives answer from the page client's cases, as in
// the application.
#include "vesk/natives/nvx_page_natives.h"

#include <gtest/gtest.h>

#include "runtime/natives/nvx_native_dispatch.h"
#include "runtime/natives/nvx_native_table.h"
#include "runtime/natives/testing/nvx_native_test_host.h"

namespace {

class PageNativesEnvironment : public testing::Environment {
 public:
  void SetUp() override { NvxPageNatives_install(); }
  void TearDown() override { NvxRuntime_setPageCases(nullptr); }
};

[[maybe_unused]] testing::Environment* const kEnvironment =
    testing::AddGlobalTestEnvironment(new PageNativesEnvironment);

// Every page native with a written case has it in the table, in the runtime's dispatch
// slot of its id; every other slot is empty.
TEST(PageNatives, TheCaseTableHoldsThePageHandlersCases) {
  int cases = 0;
  for (int32_t id = NVX_NATIVE_RUNTIME_LOWEST; id < 0; id++) {
    SCOPED_TRACE(id);
    const nvx_test::NativeRow* row = nvx_test::FindNative(id);
    bool written = row && row->handler == "page" && row->body != "default";
    EXPECT_EQ(kNvxPageNativeCases[id - NVX_NATIVE_RUNTIME_LOWEST] != nullptr, written);
    EXPECT_EQ(kNvxNativeJumpTable[id - NVX_NATIVE_RUNTIME_LOWEST].page, row && row->handler == "page");
    cases += written;
  }
  EXPECT_EQ(cases, 109);
}

}  // namespace
