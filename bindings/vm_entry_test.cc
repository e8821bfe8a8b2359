// VMEntry against the export table and on the real VM and host: what its methods hand the
// program, what they make of its results, and how they fail.
#include "bindings/vm_entry.h"

#include <string>

#include "bindings/dovra_exception.h"
#include "runtime/natives/testing/nvx_echo_test_host.h"

namespace {

using namespace nvx_test;

TEST(VMEntryTable, TheExportsAndTheirCallers) {
  int32_t receivers = 0, entries = 0, unused = 0;
  for (const vm_export::Row& row : vm_export::kRows) {
    receivers += vm_export::CountArguments(row.index).receiver;
    entries += row.callers == vm_export::Callers::entry;
    unused += row.callers == vm_export::Callers::none;
  }
  EXPECT_EQ(vm_export::kCount, 259);
  EXPECT_EQ(receivers, 92);
  EXPECT_EQ(entries, 36);
  EXPECT_EQ(unused, 111);
}

// Exports whose result the test makes: native -2000 answers the reference held in
// gResult, so that an export can return any object the test built.
dovra_handle_t gResult;
constexpr int32_t kResultNative = 1999;  // call_native16 1999 calls native -2000

bool ResultDispatch(dovra_callback_t* callbacks, dovra_native_id_t id) {
  if (id != -(kResultNative + 1)) return EchoDispatch(callbacks, id);
  dovra_native_return_ref(static_cast<PellixRuntime*>(callbacks->context)->dovra(), gResult.ptr);
  return true;
}

// An export of `ints` int and `refs` reference arguments that answers gResult.
std::string ResultSource(int32_t index, int32_t ints, int32_t refs) {
  return ".func result" + std::to_string(index) + " ints=" + std::to_string(ints) + " refs=" + std::to_string(refs) +
         " export=" + std::to_string(index) + "\n    call_native16 " + std::to_string(kResultNative) + " return_ref\n";
}

class VMEntryTest : public EchoHostTest {
 protected:
  void SetUp() override {
    EchoHostTest::SetUp();
    NvxNativeInterface table = *NvxNativeInterface_get();
    table.dispatch = ResultDispatch;
    NvxNativeInterface_install(&table);
  }
  void TearDown() override {
    if (runtime_ && vm()) dovra_handle_unregister(vm(), &gResult);
    EchoHostTest::TearDown();
  }
  void BootWith(const std::string& body) {
    Boot(body);
    if (HasFatalFailure()) return;
    RunQueue();
    gEchoes.clear();
    for (dovra_handle_t* h : {&gResult, &listener_, &browser_, &handler_, &headers_}) {
      dovra_handle_init(h);
      dovra_handle_register(vm(), h);
    }
    ASSERT_EQ(dovra_new_object(vm(), 1, kSlotObject, &browser_.ptr), nullptr);
    gNames = {{"browser", &browser_}};
  }
  // The echo export of a row, declared as the table says.
  static std::string Echo(int32_t index, bool returnsRef = false) {
    vm_export::ArgumentCounts counts = vm_export::CountArguments(index);
    return EchoSource(index, counts.ints, counts.refs, returnsRef);
  }
};

TEST_F(VMEntryTest, ArgumentsReachTheProgramInOrderWithTheReceiverLast) {
  BootWith(Echo(163) + Echo(156) + Echo(85) + Echo(118) + Echo(95) + Echo(9));
  dovra_ref_t browser = browser_.ptr;

  VMEntry::nativeui_api_NativeUIBrowser_setVisibleArea(1, 2, 3, 4, 5, 6, true, false, true, 10, 11, 12, 13, 14,
                                                       browser);
  VMEntry::nativeui_api_NativeUIBrowser_setNavigationHistoryEntries(2, std::vector<std::string>{"a", "b"}, 0, browser);
  VMEntry::nativeui_searchsrc_api_requestSearch(7, std::nullopt, "query", 10, false);
  VMEntry::nativeui_history_api_getEntriesForRange(-1, 1LL << 33);
  // An empty sequence given as one arrives as an empty array; none arrives as null.
  VMEntry::nativeui_searchsrc_api_createEntry("t", "u", std::nullopt, "", std::vector<uint8_t>{});
  VMEntry::component_web_vark_api_NativeVARKBrowserListener_downloadImageRequest("s", "u", "r", browser);
  EXPECT_EQ(gEchoes, (Echoes{"163: 1 2 3 4 5 6 1 0 1 10 11 12 13 14 browser", "156: 2 [\"a\",\"b\"] null browser",
                             "85: 7 10 0 null \"query\"", "118: L-1 L8589934592", "95: \"t\" \"u\" null \"\" b[]",
                             "9: \"s\" \"u\" \"r\" browser"}));
}

TEST_F(VMEntryTest, ResultsAreConverted) {
  BootWith(ResultSource(159, 0, 1) + ResultSource(107, 1, 0) + ResultSource(123, 1, 0) + ResultSource(117, 0, 0) +
           ResultSource(255, 0, 0) + ResultSource(167, 0, 1) +
           ".func can ints=1 refs=1 export=185\n    load_int_local_0 return_int\n"
           ".func count export=116\n    push_s16 -3 return_int\n");
  dovra_ref_t browser = browser_.ptr;
  // Strings and their arrays: a null element is an empty string.
  ASSERT_EQ(dovra_new_string(vm(), "http://x/", &gResult.ptr), nullptr);
  EXPECT_EQ(VMEntry::nativeui_api_NativeUIBrowser_getUrl(browser), VMString("http://x/"));
  gResult.ptr = 0;
  EXPECT_EQ(VMEntry::nativeui_api_NativeUIBrowser_getUrl(browser), std::nullopt);
  ASSERT_EQ(dovra_new_ref_array(vm(), 2, &gResult.ptr, nullptr), nullptr);
  dovra_ref_t text = 0;
  ASSERT_EQ(dovra_new_string(vm(), "a", &text), nullptr);
  dovra_ref_array_set(vm(), gResult.ptr, 0, text);
  EXPECT_EQ(VMEntry::nativeui_suggestions_api_getDisplayURL(0), (VMStringArray{{"a", ""}}));
  // Longs: null is 0.
  gResult.ptr = 0;
  EXPECT_EQ(VMEntry::nativeui_history_api_getTimestamp(4), 0);
  ASSERT_EQ(dovra_new_long(vm(), 0x2A05F200, 1, &gResult.ptr), nullptr);
  EXPECT_EQ(VMEntry::nativeui_history_api_getTimestamp(4), 5000000000LL);
  // int[].
  int32_t* ints = nullptr;
  ASSERT_EQ(dovra_new_int_array(vm(), 2, &gResult.ptr, &ints), nullptr);
  ints[0] = 3;
  ints[1] = -4;
  EXPECT_EQ(VMEntry::nativeui_history_api_getEntriesByPopularity(), (VMIntArray{{3, -4}}));
  // Booleans are the low byte of the int; ints unchanged.
  EXPECT_TRUE(VMEntry::nativeui_api_NativeUIBrowser_canMoveInHistory(1, browser));
  EXPECT_FALSE(VMEntry::nativeui_api_NativeUIBrowser_canMoveInHistory(0x100, browser));
  EXPECT_EQ(VMEntry::nativeui_history_api_getEntryCount(), -3);
  // Session tabs: one per non-null element.
  ASSERT_EQ(dovra_new_ref_array(vm(), 2, &gResult.ptr, nullptr), nullptr);
  dovra_ref_t tab = 0;
  ASSERT_EQ(dovra_new_object(vm(), 3, kSlotObject, &tab), nullptr);
  dovra_ref_array_set(vm(), gResult.ptr, 1, tab);
  dovra_set_field(vm(), tab, 1, 4);
  dovra_set_field(vm(), tab, 2, 1);
  auto tabs = VMEntry::nativeui_api_getSessionRestoreTabs();
  ASSERT_TRUE(tabs.has_value());
  ASSERT_EQ(tabs->size(), 1u);
  EXPECT_EQ((*tabs)[0]->stackIndex(), 4);
  EXPECT_TRUE((*tabs)[0]->active());
  EXPECT_TRUE((*tabs)[0]->navigationStack().empty());
  gResult.ptr = 0;
  EXPECT_EQ(VMEntry::nativeui_api_getSessionRestoreTabs(), std::nullopt);
  // A document's wrapper, or none.
  EXPECT_EQ(VMEntry::nativeui_api_NativeUIBrowser_getCurrentDocument(browser), nullptr);
  NvxObjectWrapper* document = nullptr;
  ASSERT_EQ(NvxObjectWrapper_create(&document, kPage, nullptr, NVX_CLASS_SLOT_VMNativeVARKBrowser,
                                    NVX_OBJECT_WORDS_VMNativeVARKBrowser),
            NVX_OK);
  gPages[kPage] = document;  // released by the fixture
  ASSERT_EQ(NvxObjectWrapper_toVM(document, vm(), &gResult.ptr), nullptr);
  EXPECT_EQ(VMEntry::nativeui_api_NativeUIBrowser_getCurrentDocument(browser), document);
}

TEST_F(VMEntryTest, FailuresRaiseDovraExceptionAndRunNothing) {
  // 178 onTap declared with an int too few, 46 with an extra reference; 202 throws.
  BootWith(EchoSource(178, 1, 1) + EchoSource(46, 1, 1) + Echo(34) +
           ".func thrower refs=1 export=202\n    push_null throw\n");
  dovra_ref_t browser = browser_.ptr;
  EXPECT_THROW(VMEntry::nativeui_api_NativeUIBrowser_onTap(1, 2, browser), DovraException);
  EXPECT_THROW(VMEntry::mobile_api_oomSignalled(6), DovraException);
  // A String that is not UTF-8 gives the prepared call back before raising.
  EXPECT_THROW(VMEntry::dovra_widget_NativeKeyboardOperations_insertString(std::string("\xC3("), browser),
               DovraException);
  EXPECT_THROW(VMEntry::nativeui_api_NativeUIBrowser_selectionGetText(browser), DovraException);
  EXPECT_TRUE(gEchoes.empty());
  // The VM is as usable as before.
  VMEntry::dovra_widget_NativeKeyboardOperations_insertString(std::string("ok"), browser);
  EXPECT_EQ(gEchoes, Echoes{"34: \"ok\" browser"});
}

TEST(VMEntryWithoutRuntime, RaisesDovraException) { EXPECT_THROW(VMEntry::mobile_api_exit(), DovraException); }

}  // namespace
