// Every native id from -1 to -415, called by a program on the real VM and host with both
// dispatchers installed, with zero and null arguments of its signature: the handler it
// reaches, the stacks exactly as before the call but for its result, a result of its kind
// and the answer it gives while nothing implements it (no application class is installed
// here; the runtime's cases written so far answer for themselves). The collector runs before every
// allocation throughout, so a result that is not kept in a root does not survive.
#include <map>
#include <set>
#include <type_traits>

#include "bindings/vm_bindings.h"
#include "bindings/vm_invoke.h"
#include "bindings/vm_utilities.h"
#include "runtime/natives/testing/nvx_native_test_host.h"

namespace {

using nvx_test::NativeRow;
using nvx_test::NativeRows;

// What reached the application layer's dispatcher.
std::set<int32_t> gApplication;

bool RecordingApplication(PellixRuntime* runtime, dovra_native_id_t id) {
  gApplication.insert(id);
  return VMInvoke::dispatch(runtime, id);
}

// A plain object of a binding class (its generated default bodies), by class name.
template <class C>
std::shared_ptr<VMWrapper> MakeBinding() {
  if constexpr (std::is_base_of_v<VMWrapper, C>) {
    return std::make_shared<C>();
  } else {
    return nullptr;
  }
}

const std::map<std::string, std::shared_ptr<VMWrapper> (*)()>& Factories() {
  static const std::map<std::string, std::shared_ptr<VMWrapper> (*)()> factories = {
#define DOVRA_BINDING_CLASS(name, kind, slot, words) {#name, &MakeBinding<name>},
#define DOVRA_NATIVE(id, cls, selector, binding, params, result, handler, fallback, body)
#define DOVRA_VM_NATIVES(first, last)
#include "runtime/natives/vm_natives.def"
#undef DOVRA_BINDING_CLASS
#undef DOVRA_NATIVE
#undef DOVRA_VM_NATIVES
  };
  return factories;
}

constexpr int32_t kVMOwnFirst = -123, kVMOwnLast = -171;

// The receivers a sweep gives instance natives.
enum class Receiver {
  kOwnClass,      // an application object of the native's class
  kNull,          // none
  kOtherClass,    // an application object of another binding class
  kRuntimeRecord  // the VM object of a runtime record of the native's class slot
};

class InvokeSweepTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    VMInvoke::install();
    nvx_test::RecordInvokes();
    NvxRuntime_setApplicationDispatcher(RecordingApplication);
    std::string body;
    for (const NativeRow& row : NativeRows()) body += nvx_test::ProbeSource(row, 500 - row.id);
    // The VM's own natives, with whatever they find on the stacks.
    for (int32_t id = kVMOwnFirst; id >= kVMOwnLast; id--)
      body += ".func vm" + std::to_string(-id) + " export=" + std::to_string(500 - id) + "\n    call_native16 " +
              std::to_string(-id - 1) + " return\n";
    Boot(body);
    dovra_set_collect_on_allocation(vm(), true);
  }
  void TearDown() override {
    if (runtime_) dovra_set_collect_on_allocation(vm(), false);
    NativeHostTest::TearDown();
  }

  // The VM object an instance native of the row gets as its receiver.
  dovra_ref_t MakeReceiver(const NativeRow& row, Receiver kind, dovra_handle_t* root) {
    root->ptr = 0;
    if (row.isStatic || kind == Receiver::kNull) return 0;
    if (kind == Receiver::kRuntimeRecord) {
      const nvx_test::ClassRow* cls = nullptr;
      for (const auto& c : nvx_test::ClassRows())
        if (c.name == row.cls) cls = &c;
      NvxObjectWrapper* w = nullptr;
      EXPECT_EQ(NvxObjectWrapper_create(&w, &record_, nullptr, cls->slot, cls->words), NVX_OK);
      EXPECT_EQ(NvxObjectWrapper_toVM(w, vm(), &root->ptr), nullptr);
      NvxObjectWrapper_release(w);
      return root->ptr;
    }
    std::string name = kind == Receiver::kOwnClass     ? row.cls
                       : row.cls == "VMNativeCallback" ? "VMHistoryListener"
                                                       : "VMNativeCallback";
    std::shared_ptr<VMWrapper> object = Factories().at(name)();
    EXPECT_NE(object, nullptr) << name;
    EXPECT_EQ(VMUtilities::wrapObject(vm(), object, &root->ptr), nullptr);
    return root->ptr;
  }

  // One pass over every id.
  void Sweep(Receiver receiver) {
    for (const NativeRow& row : NativeRows()) {
      SCOPED_TRACE(std::to_string(row.id) + " " + row.cls + " " + row.selector);
      // A written runtime case works on the record behind its receiver, which the stand-in
      // int is not (runtime/natives drives those cases with real records).
      if (receiver == Receiver::kRuntimeRecord && !row.isStatic && row.handler == "runtime" && row.body != "default")
        continue;
      nvx_test::gInvokedIds.clear();
      gApplication.clear();
      dovra_handle_t root;
      dovra_handle_init(&root);
      dovra_handle_register(vm(), &root);
      nvx_test::CallResult r = Call(500 - row.id, {}, {MakeReceiver(row, receiver, &root)});
      dovra_handle_unregister(vm(), &root);

      // The handler the table names, and no other.
      EXPECT_EQ(nvx_test::gInvokedIds.count(row.id), row.handler == "vm" ? 0u : 1u);
      EXPECT_EQ(gApplication.count(row.id), row.handler == "app" ? 1u : 0u);
      if (row.handler == "vm") continue;  // the VM's own natives answer what the VM says
      // A written runtime case may refuse null and zero arguments with its own exception;
      // the VM unwinds the probe's stacks then.
      bool written = row.handler == "runtime" && row.body != "default";
      if (written && r.exception != 0 && r.exceptionClass != "Unbalanced") continue;
      ASSERT_EQ(r.exception, 0) << r.exceptionClass << " " << r.message
                                << (r.exceptionClass == "Unbalanced" ? ": the stacks were not left as before" : "");
      EXPECT_EQ(r.kind, row.resultKind());
      if (written) continue;  // its case answers

      // What nothing implemented answers: the fallback for numbers; the zero of the result
      // when an application native's receiver is missing or of another kind or class.
      bool toNothing = row.handler == "app" && !row.isStatic && receiver != Receiver::kOwnClass;
      int32_t expected = toNothing ? 0 : row.fallback;
      if (row.result == "long") {
        ASSERT_NE(r.value, 0) << "a Long";
        EXPECT_EQ(dovra_long_value(vm(), dovra_ref_t(r.value)), expected);
      } else if (row.result == "int" || row.result == "byte") {
        EXPECT_EQ(r.value, expected);
      } else {
        EXPECT_EQ(r.value, 0) << "NO, or the null reference";
      }
    }
    for (int32_t id = kVMOwnFirst; id >= kVMOwnLast; id--) {
      nvx_test::gInvokedIds.clear();
      Call(500 - id);
      EXPECT_EQ(nvx_test::gInvokedIds.count(id), 0u) << id << " stays in the VM";
    }
  }

  int record_ = 0;  // the runtime record behind kRuntimeRecord receivers
};

TEST_F(InvokeSweepTest, ReceiversOfTheirOwnClass) { Sweep(Receiver::kOwnClass); }
TEST_F(InvokeSweepTest, NullReceivers) { Sweep(Receiver::kNull); }
TEST_F(InvokeSweepTest, ReceiversOfAnotherClass) { Sweep(Receiver::kOtherClass); }
TEST_F(InvokeSweepTest, RuntimeRecordsAsReceivers) { Sweep(Receiver::kRuntimeRecord); }

}  // namespace
