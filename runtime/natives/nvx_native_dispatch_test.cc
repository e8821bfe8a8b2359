// The runtime's native dispatcher on the real VM and host: which handler each id reaches,
// the application layer's failures, the cases written so far and the helpers cases use.
#include "runtime/natives/nvx_native_dispatch.h"

#include <set>
#include <stdexcept>

#include "runtime/core/nvx_time.h"
#include "runtime/natives/nvx_native_call.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/testing/nvx_native_test_host.h"

namespace {

// What reached the application layer's dispatcher.
std::set<int32_t> gApplication;

// The application layer as these tests play it: -325 answers a Long of 5 with the
// native's arguments popped; -326 throws after popping them; ids -501 to -505 try the
// result helpers; everything else is unknown.
bool TestApplication(PellixRuntime* runtime, dovra_native_id_t id) {
  gApplication.insert(id);
  dovra_t* vm = runtime->dovra();
  _NvxVMInstance* instance = &runtime->vm()->base;
  int32_t ints[2];
  dovra_ref_t* refs = nullptr;
  switch (id) {
    case NVX_NATIVE_VMNativePartnerContentStore_findEntryFromPushChannel:
      dovra_native_args(vm, ints, 1, &refs, 1);
      dovra_native_return_long(vm, 5, 0);
      return true;
    case NVX_NATIVE_VMNativePartnerContentStore_findFolderFromPushId:
      dovra_native_args(vm, ints, 1, &refs, 1);
      throw std::runtime_error("the application failed");
    case -501: NvxNative_returnString(instance, "h\xC3\xA9llo", -1); return true;
    case -502: NvxNative_returnString(instance, nullptr, 4); return true;
    case -503: NvxNative_returnString(instance, "\xC3(", 2); return true;
    case -504:
    case -505: {
      NvxObjectWrapper* w = nullptr;
      dovra_class_slot_t slot = id == -504 ? NVX_CLASS_SLOT_VMNativeFileSystemDrive : 200;
      NvxObjectWrapper_create(&w, nullptr, nullptr, slot, 1);
      NvxObjectWrapper_retain(w);  // the test's own reference, to look at it afterwards
      NvxNative_returnWrapper(instance, w);
      // The test's and the VM's; after a failure the test's and the caller's, which it keeps.
      EXPECT_EQ(w->refcount, 2u);
      NvxObjectWrapper_release(w);
      if (id == -505) NvxObjectWrapper_release(w);
      return true;
    }
  }
  return false;
}

class NativeDispatchTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    nvx_test::RecordInvokes();
    gApplication.clear();
    NvxRuntime_setApplicationDispatcher(TestApplication);
  }
  // Boots a program of probes of these natives, each at export 500 - id.
  void BootProbes(const std::vector<int32_t>& ids, const std::string& more = "") {
    std::string body = more;
    for (int32_t id : ids) body += nvx_test::ProbeSource(*nvx_test::FindNative(id), 500 - id);
    Boot(body);
  }
  nvx_test::CallResult Probe(int32_t id, dovra_ref_t receiver = 0) { return Call(500 - id, {}, {receiver}); }
};

TEST_F(NativeDispatchTest, EachIdReachesItsHandler) {
  BootProbes({-299, -325, -196, -194, -210, -213, -214});
  // A device without free memory: getFreeMemory then answers -1, never 0.
  sdk::DeviceConfiguration noMemory;
  noMemory.availableMemory = 0;
  sdk::Device::configure(noMemory);
  struct Row {
    int32_t id;
    bool invoked, application;
    int32_t kind, value;  // value -1 of a Long: its number
  } rows[] = {
      {-299, true, false, 1, 0},   // usingHardwareKeyboard, in the runtime's table
      {-196, true, false, 2, -1},  // getFreeMemory: a Long
      {-325, true, true, 2, 5},    // below the runtime's range
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    nvx_test::CallResult r = Probe(row.id);
    ASSERT_EQ(r.exception, 0) << r.exceptionClass << " " << r.message;
    EXPECT_EQ(nvx_test::gInvokedIds.count(row.id), row.invoked ? 1u : 0u);
    EXPECT_EQ(gApplication.count(row.id), row.application ? 1u : 0u);
    EXPECT_EQ(r.kind, row.kind);
    if (row.kind == 1) {
      EXPECT_EQ(r.value, row.value);
    } else {
      EXPECT_EQ(dovra_long_value(vm(), dovra_ref_t(r.value)), row.value);
    }
  }
  // The VM's own natives of the binding classes never arrive.
  for (int32_t id : {-194, -210, -213, -214}) {
    Probe(id);
    EXPECT_EQ(nvx_test::gInvokedIds.count(id), 0u) << id;
  }
}

TEST_F(NativeDispatchTest, AnIdNobodyAnswersRaisesUnknownNative) {
  Boot(
      ".func unknown export=100\n    call_native16 999 return\n"
      ".func vmOwn export=101\n    push_0 call_native16 170 return_int\n");
  nvx_test::CallResult r = Call(100);
  EXPECT_EQ(r.exception, 24);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(gApplication.count(-1000), 1u) << "asked, and it answered no";
  // The natives of the VM's own classes stay in the VM.
  Call(101);
  EXPECT_EQ(nvx_test::gInvokedIds.count(-171), 0u);
}

TEST_F(NativeDispatchTest, WithoutTheApplicationLayerItsIdsAreUnknown) {
  NvxRuntime_setApplicationDispatcher(nullptr);
  BootProbes({-325, -299});
  EXPECT_EQ(Probe(-325).exception, 24);
  EXPECT_EQ(Probe(-299).exception, 0) << "the runtime's own ids still answer";
}

// A page case answering 7 for getFontCalculationProgress (-107), after popping nothing.
void AnswerSeven(NvxNativeCall* call) { dovra_native_return_int(call->vm, 7); }

// The page client's natives go through the runtime's dispatcher too: their default (the
// fallback, -1 here) until the page client's case table is installed, then its case.
TEST_F(NativeDispatchTest, PageNativesAnswerFromThePageClientsCaseTable) {
  BootProbes({-107, -16});
  static NvxNativeCase cases[-NVX_NATIVE_RUNTIME_LOWEST] = {};
  cases[NVX_NATIVE_VMVARKUtils_getFontCalculationProgress - NVX_NATIVE_RUNTIME_LOWEST] = AnswerSeven;
  nvx_test::CallResult r = Probe(-107);
  EXPECT_EQ(r.value, -1);
  EXPECT_EQ(nvx_test::gInvokedIds.count(-107), 1u);
  EXPECT_EQ(gApplication.count(-107), 0u);
  NvxRuntime_setPageCases(cases);
  EXPECT_EQ(Probe(-107).value, 7);
  // A page native without a case in the table still answers its default: loadDocument's
  // null browser.
  r = Probe(-16);
  EXPECT_EQ(r.exception, 0) << r.exceptionClass;
  EXPECT_EQ(r.value, 0);
  NvxRuntime_setPageCases(nullptr);
  EXPECT_EQ(Probe(-107).value, -1);
}

TEST_F(NativeDispatchTest, AnApplicationExceptionBecomesExceptionEighteen) {
  // The program catches it and goes on.
  BootProbes({-326},
             ".func caught export=100\n"
             "try: push_0 push_null call_native16 325 pop_ref\n"
             "tryEnd: push_0 return_int\n"
             "catch: pop_ref push_s16 18 return_int\n"
             ".handler try tryEnd catch Throwable\n");
  nvx_test::CallResult r = Probe(-326);
  EXPECT_EQ(r.exception, 18);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(gApplication.count(-326), 1u);
  r = Call(100);
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 18);
}

TEST_F(NativeDispatchTest, ResultHelpersFinishTheCall) {
  Boot(
      ".func s1 export=101\n    call_native16 500 return_ref\n"
      ".func s2 export=102\n    call_native16 501 return_ref\n"
      ".func s3 export=103\n    call_native16 502 return_ref\n"
      ".func w1 export=104\n    call_native16 503 return_ref\n"
      ".func w2 export=105\n    call_native16 504 return_ref\n");
  nvx_test::CallResult r = Call(101);
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(Text(dovra_ref_t(r.value)), "h\xC3\xA9llo");
  r = Call(102);
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0) << "no bytes: the null reference";
  EXPECT_EQ(Call(103).exception, 32) << "not strict UTF-8";

  r = Call(104);
  ASSERT_EQ(r.exception, 0);
  NvxObjectWrapper* w = NvxNative_getWrapper(vm(), dovra_ref_t(r.value));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->refcount, 1u) << "the VM object owns the wrapper alone";
  EXPECT_EQ(Call(105).exception, 26) << "a class the image does not have";
}

TEST_F(NativeDispatchTest, TheClockAndTimerCases) {
  BootProbes({-198}, ".func arm ints=1 export=100\n    load_int_local_0 call_native16 199 return\n");
  nvx_test::CallResult r = Probe(-198);
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(uint32_t(r.value), NvxTime_getTickCount());
  EXPECT_EQ(gApplication.count(-198), 0u);

  double now = sdk::Clock::now();
  int32_t tick = int32_t(NvxTime_getTickCount());
  ASSERT_EQ(Call(100, {tick + 1500}).exception, 0);
  EXPECT_NEAR(runtime_->dovraTimer()->fireDate(), now + 1.5, 1e-6);
  ASSERT_EQ(Call(100, {0}).exception, 0);
  EXPECT_NEAR(runtime_->dovraTimer()->fireDate(), now, 1e-6) << "a tick already passed fires at once";
}

TEST_F(NativeDispatchTest, OutArgumentsAreCheckedBeforeTheyAreWritten) {
  Boot("");
  dovra_handle_t ints, text, object;
  for (dovra_handle_t* h : {&ints, &text, &object}) {
    dovra_handle_init(h);
    dovra_handle_register(vm(), h);
  }
  ASSERT_EQ(dovra_new_int_array(vm(), 3, &ints.ptr, nullptr), nullptr);
  ASSERT_EQ(dovra_new_string(vm(), "x", &text.ptr), nullptr);
  ASSERT_EQ(dovra_new_object(vm(), 2, NVX_CLASS_SLOT_VMNativeRect, &object.ptr), nullptr);

  auto described = [](dovra_exception_t* e) {
    if (!e) return std::string("ok");
    const char* m = dovra_exception_message(e);
    return std::to_string(dovra_exception_code(e)) + (m ? std::string(" ") + m : "");
  };
  EXPECT_EQ(described(NvxNative_checkIntArray(vm(), ints.ptr, 3)), "ok");
  EXPECT_EQ(described(NvxNative_checkIntArray(vm(), ints.ptr, 4)), "23 offset=0 length=4 size=3");
  EXPECT_EQ(described(NvxNative_checkIntArray(vm(), 0, 1)), "28 Null pointer exception");
  EXPECT_EQ(described(NvxNative_checkIntArray(vm(), text.ptr, 1)), "28");
  EXPECT_EQ(described(NvxNative_checkFields(vm(), object.ptr, 2)), "ok");
  EXPECT_EQ(described(NvxNative_checkFields(vm(), object.ptr, 5)), "23 offset=0 length=5 size=2");
  EXPECT_EQ(described(NvxNative_checkFields(vm(), 0, 1)), "28 Null pointer exception");
  for (dovra_handle_t* h : {&ints, &text, &object}) dovra_handle_unregister(vm(), h);
}

}  // namespace
