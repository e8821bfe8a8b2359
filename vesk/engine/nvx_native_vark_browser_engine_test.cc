// The browser natives through the real VM over the real document engine.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/nvx_engine_natives_test_host.h"
#include "vesk/vark/vark_test_writer.h"

namespace {

using nvx_test::CallResult;
using nvx_test::PageBuilder;

class BrowserEngineTest : public nvx_test::EngineNativesTest {};

TEST_F(BrowserEngineTest, ASavedPageLoadsBehindTheBrowserObject) {
  BootEngine({-23, -52});
  PageBuilder b;
  // One link element, 100x20 at (10, 10), is enough for a page that loads to the end.
  b.elements = {vark_test::Element(16, 'L', {{10, 10, 100, 20}}, "http://example.com/next")};
  ShowPage(b.Build());
  EXPECT_EQ(NvxDocumentLite_getProgressInfo(Document()).state, NVX_LOAD_COMPLETE);
  EXPECT_EQ(Native(-52, {Browser()}).value, 2);
  // The call must pass without an exception before the field is read, since the field is what this
  // test expects the call to leave at 100.
  ASSERT_EQ(Native(-23, {Browser()}).exception, 0);
  EXPECT_EQ(dovra_get_field(vm(), Browser().ref, 3), 100) << "the percent";
  EXPECT_FALSE(Resynced());
}

TEST_F(BrowserEngineTest, AMissingSavedPageStillGivesTheBrowserAfterTheResync) {
  BootEngine({});
  // The path lies in the saved-pages folder, but the test writes no such file there.
  CallResult r = Native(-16, LoadArgs("file://" + documents() + "/savedpages/gone.vark"));
  ASSERT_EQ(r.exception, 0) << r.message;
  // The kind is checked before the value is used as an object reference below.
  ASSERT_EQ(r.kind, 2);
  EXPECT_NE(NvxNative_getRecord(vm(), dovra_ref_t(r.value), NVX_CLASS_SLOT_VMNativeVARKBrowser), nullptr);
  EXPECT_TRUE(Resynced());
}

}  // namespace
