// Binding objects and their VM objects on the real VM: one VM object at a time, kept
// alive by it, let go with it.
#include "bindings/vm_wrapper.h"

#include "bindings/vm_bindings.h"
#include "bindings/vm_utilities.h"
#include "runtime/natives/testing/nvx_native_test_host.h"

namespace {

// Runs each test on a booted VM. Wrap returns a value, so it can only use EXPECT, and callers
// check the reference themselves where it matters; an ASSERT failing inside Collect leaves
// Collect, not the test.
class VMWrapperTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    Boot(nvx_test::kKeepExports);
  }
  dovra_ref_t Wrap(const std::shared_ptr<VMWrapper>& object) {
    dovra_ref_t ref = 0;
    EXPECT_EQ(VMUtilities::wrapObject(vm(), object, &ref), nullptr);
    return ref;
  }
  void Collect() { ASSERT_EQ(dovra_gc(vm(), 0), nullptr); }
};

TEST_F(VMWrapperTest, AnObjectHasOneVMObjectWhileItLives) {
  auto listener = std::make_shared<VMHistoryListener>();
  dovra_ref_t first = Wrap(listener);
  ASSERT_NE(first, 0u);
  NvxObjectWrapper* w = NvxNative_getWrapper(vm(), first);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->refcount, 1u) << "the VM's reference alone after the hand-over";
  EXPECT_EQ(w->kind, NVX_WRAPPER_APPLICATION);
  EXPECT_EQ(w->classSlot, VMHistoryListener::kClassSlot);
  EXPECT_EQ(w->sizeWords, VMHistoryListener::kObjectWords);
  // One count is the test's own pointer, the other is heldByWrapper_.
  EXPECT_EQ(listener.use_count(), 2) << "the handle holds the object";
  // After this call the program keeps the object through collections, and Call(102) lets it go, as
  // the next test shows.
  Call(100, {}, {first});
  EXPECT_EQ(Wrap(listener), first);
  EXPECT_EQ(w->refcount, 1u);
  EXPECT_EQ(VMUtilities::loadObject(vm(), first), listener);

  // copyWrapper hands out the same handle with a reference for the caller.
  NvxObjectWrapper* copy = listener->copyWrapper();
  EXPECT_EQ(copy, w);
  EXPECT_EQ(w->refcount, 2u);
  NvxObjectWrapper_release(copy);
  Call(102);
}

TEST_F(VMWrapperTest, TheVMObjectKeepsTheObjectAliveAndLetsItGo) {
  std::weak_ptr<VMWrapper> weak;
  {
    auto callback = std::make_shared<VMNativeCallback>();
    weak = callback;
    // The only application pointer ends with this block, so from here on the object lives through
    // its handle alone.
    Call(100, {}, {Wrap(callback)});
  }
  Collect();
  EXPECT_FALSE(weak.expired()) << "kept by its VM object";
  Call(102);
  Collect();
  EXPECT_TRUE(weak.expired()) << "gone with its VM object";
}

TEST_F(VMWrapperTest, AfterItsVMObjectIsCollectedAHandOverMakesNewOnes) {
  auto listener = std::make_shared<VMHistoryListener>();
  dovra_ref_t junk = 0;
  ASSERT_EQ(dovra_new_int_array(vm(), 100, &junk, nullptr), nullptr);
  // The reference is dropped at once and never given to the program, so the next collection can
  // free the VM object.
  Wrap(listener);
  Collect();
  EXPECT_EQ(listener.use_count(), 1) << "the handle went and dropped its reference";
  dovra_ref_t again = Wrap(listener);
  ASSERT_NE(again, 0u);
  NvxObjectWrapper* w = NvxNative_getWrapper(vm(), again);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->refcount, 1u);
  EXPECT_EQ(VMUtilities::loadObject(vm(), again), listener);
}

// Covers the reverse order: the VM object goes first while native code still has a reference to
// the handle.
TEST_F(VMWrapperTest, NativeCodeHoldingTheHandleKeepsObjectAndHandle) {
  std::weak_ptr<VMWrapper> weak;
  NvxObjectWrapper* held = nullptr;
  {
    auto listener = std::make_shared<VMHistoryListener>();
    weak = listener;
    Wrap(listener);
    held = listener->copyWrapper();
  }
  Collect();
  ASSERT_FALSE(weak.expired());
  // The handle has outlived its VM object: its reference to it reads 0, and the count of 1 is the
  // test's own.
  EXPECT_EQ(held->handle, 0u);
  EXPECT_EQ(held->refcount, 1u);
  // The last release runs VMWrapper_releaseObject, which drops the only strong reference left.
  NvxObjectWrapper_release(held);
  EXPECT_TRUE(weak.expired());
}

TEST_F(VMWrapperTest, ObjectsThatMakeNoHandle) {
  auto base = std::make_shared<VMWrapper>();
  EXPECT_EQ(base->copyWrapper(), nullptr) << "VMWrapper itself makes none";
  // Starts at a non-zero value so that the 0 expected below proves wrapObject clears the result
  // when it fails.
  dovra_ref_t ref = 5;
  dovra_exception_t* e = VMUtilities::wrapObject(vm(), base, &ref);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(dovra_exception_code(e), 29);
  EXPECT_EQ(ref, 0u);

  // An object no shared_ptr owns cannot be kept alive by a handle.
  VMHistoryListener onTheStack;
  EXPECT_EQ(onTheStack.copyWrapper(), nullptr);

  // A null object is no error: it gives the null reference without an exception.
  EXPECT_EQ(VMUtilities::wrapObject(vm(), nullptr, &ref), nullptr);
  EXPECT_EQ(ref, 0u);
}

}  // namespace
