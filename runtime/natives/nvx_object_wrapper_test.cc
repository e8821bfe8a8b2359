// Native object handles on the real VM: hand-over, moves and deaths across real
// collections, the checked count, and the create operations.
#include "runtime/natives/nvx_object_wrapper.h"

#include <climits>

#include "runtime/core/nvx_object.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/testing/nvx_native_test_host.h"

namespace {

// Beside the keeping exports: 103 makes an object of a native class itself and drops it,
// 104 ends the program.
const char kProgram[] = R"(
.func makeOwn export=103
    new VMNativeFileSystemDrive pop_ref return
.func end export=104
    .bytes 0xFF
)";

// A native object whose releases are counted.
struct Counted {
  int releases = 0;
};

void ReleaseCounted(void* object) { static_cast<Counted*>(object)->releases++; }

class ObjectWrapperTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    Boot(std::string(nvx_test::kKeepExports) + kProgram);
  }
  NvxObjectWrapper* Make(Counted* object) {
    NvxObjectWrapper* w = nullptr;
    EXPECT_EQ(NvxObjectWrapper_create(&w, object, ReleaseCounted, NVX_CLASS_SLOT_VMNativeFileSystemDrive,
                                      NVX_OBJECT_WORDS_VMNativeFileSystemDrive),
              NVX_OK);
    return w;
  }
  dovra_ref_t ToVM(NvxObjectWrapper* w) {
    dovra_ref_t ref = 0;
    EXPECT_EQ(NvxObjectWrapper_toVM(w, vm(), &ref), nullptr);
    return ref;
  }
  dovra_ref_t Kept() { return dovra_ref_t(Call(101).value); }
  // Leaves garbage below everything made after it, so that the next collection moves it.
  void Garbage() {
    dovra_ref_t junk;
    ASSERT_EQ(dovra_new_int_array(vm(), 64, &junk, nullptr), nullptr);
  }
  void Collect() { ASSERT_EQ(dovra_gc(vm(), 0), nullptr); }

  // Members, so that they outlive the runtime, which releases what its VM still holds.
  Counted object;
};

TEST_F(ObjectWrapperTest, HandingOverTwiceMakesOneVMObject) {
  NvxObjectWrapper* w = Make(&object);
  dovra_ref_t first = ToVM(w);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(w->refcount, 2u) << "the creator's reference and the VM's";
  EXPECT_EQ(ToVM(w), first);
  EXPECT_EQ(w->refcount, 2u) << "the VM holds one reference however often it sees the object";
  EXPECT_EQ(NvxObjectWrapper_getHandle(w), first);
  EXPECT_EQ(NvxNative_getWrapper(vm(), first), w);
  NvxObjectWrapper_release(w);
  EXPECT_EQ(w->refcount, 1u);
  EXPECT_EQ(object.releases, 0);
}

TEST_F(ObjectWrapperTest, MovesFollowTheVMObjectAcrossCompactions) {
  NvxObjectWrapper* w = Make(&object);
  Garbage();
  Call(100, {}, {ToVM(w)});
  NvxObjectWrapper_release(w);
  dovra_ref_t before = Kept();
  Collect();
  dovra_ref_t after = Kept();
  ASSERT_NE(after, before) << "the garbage below was compacted away";
  EXPECT_EQ(NvxObjectWrapper_getHandle(w), after);
  EXPECT_EQ(NvxNative_getWrapper(vm(), after), w);
  EXPECT_EQ(object.releases, 0);
  // A report of a move to 0 changes nothing.
  NvxObjectWrapper_onObjectMoved(vm(), after, 0);
  EXPECT_EQ(NvxObjectWrapper_getHandle(w), after);
  Call(102);
}

TEST_F(ObjectWrapperTest, DeathReleasesTheVMReferenceExactlyOnce) {
  NvxObjectWrapper* w = Make(&object);
  Call(100, {}, {ToVM(w)});
  NvxObjectWrapper_release(w);  // the VM object alone owns the wrapper now
  Collect();
  EXPECT_EQ(object.releases, 0) << "kept by the static";
  Call(102);
  Collect();
  EXPECT_EQ(object.releases, 1);
  Collect();
  Collect();
  EXPECT_EQ(object.releases, 1);
}

TEST_F(ObjectWrapperTest, ACollectedVMObjectIsMadeAgainForAWrapperNativeCodeStillHolds) {
  NvxObjectWrapper* w = Make(&object);
  Garbage();
  ToVM(w);
  Collect();  // nothing keeps the VM object
  EXPECT_EQ(NvxObjectWrapper_getHandle(w), 0u);
  EXPECT_EQ(w->refcount, 1u);
  EXPECT_EQ(object.releases, 0);
  dovra_ref_t again = ToVM(w);
  EXPECT_NE(again, 0u);
  EXPECT_EQ(NvxNative_getWrapper(vm(), again), w);
  EXPECT_EQ(w->refcount, 2u);
  NvxObjectWrapper_release(w);
  Collect();
  EXPECT_EQ(object.releases, 1);
}

// An object of a native class that the program made itself has no wrapper: nothing finds
// one behind it, and its death leaves the wrappers of other objects alone.
TEST_F(ObjectWrapperTest, ObjectsTheProgramMakesOfNativeClassesHaveNoWrapper) {
  NvxObjectWrapper* w = Make(&object);
  Call(100, {}, {ToVM(w)});
  NvxObjectWrapper_release(w);
  EXPECT_EQ(Call(103).exception, 0);
  Collect();
  EXPECT_EQ(object.releases, 0);
  EXPECT_EQ(w->refcount, 1u);
  EXPECT_EQ(NvxNative_getWrapper(vm(), Kept()), w);
  Call(102);
  Collect();
  EXPECT_EQ(object.releases, 1);
}

TEST_F(ObjectWrapperTest, TheCountIsThirtyTwoBitsAndRefusesToOverflow) {
  NvxObjectWrapper* w = Make(&object);
  for (int i = 0; i < 70000; i++) ASSERT_EQ(NvxObjectWrapper_retain(w), NVX_OK);
  EXPECT_EQ(w->refcount, 70001u) << "16 bits would have wrapped";
  for (int i = 0; i < 70000; i++) NvxObjectWrapper_release(w);
  EXPECT_EQ(object.releases, 0);
  EXPECT_EQ(w->refcount, 1u);

  w->refcount = UINT32_MAX - 1;
  EXPECT_EQ(NvxObjectWrapper_retain(w), NVX_OK);
  EXPECT_EQ(NvxObjectWrapper_retain(w), NVX_OVERFLOW);
  EXPECT_EQ(w->refcount, UINT32_MAX);
  // No room for the VM's reference either: no VM object is made.
  dovra_ref_t ref = 7;
  dovra_exception_t* e = NvxObjectWrapper_toVM(w, vm(), &ref);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(dovra_exception_code(e), 29);
  EXPECT_EQ(ref, 0u);
  EXPECT_EQ(NvxObjectWrapper_getHandle(w), 0u);
  w->refcount = 1;
  NvxObjectWrapper_release(w);
  EXPECT_EQ(object.releases, 1);
}

TEST_F(ObjectWrapperTest, HandOverFailuresLeaveTheWrapperAsItWas) {
  struct Case {
    dovra_class_slot_t slot;
    int32_t words;
    int32_t code;
  } cases[] = {
      {200, 1, 26},                                                                // no such class in the image
      {NVX_CLASS_SLOT_VMNativeClipboard, NVX_OBJECT_WORDS_VMNativeClipboard, 26},  // no word to link the wrapper
  };
  for (const Case& c : cases) {
    NvxObjectWrapper* w = nullptr;
    ASSERT_EQ(NvxObjectWrapper_create(&w, &object, ReleaseCounted, c.slot, c.words), NVX_OK);
    dovra_ref_t ref = 1;
    dovra_exception_t* e = NvxObjectWrapper_toVM(w, vm(), &ref);
    ASSERT_NE(e, nullptr) << c.slot;
    EXPECT_EQ(dovra_exception_code(e), c.code) << c.slot;
    EXPECT_EQ(ref, 0u);
    EXPECT_EQ(w->refcount, 1u);
    EXPECT_EQ(w->handle, 0u);
    NvxObjectWrapper_release(w);
  }
  EXPECT_EQ(object.releases, 2);
}

TEST_F(ObjectWrapperTest, AFullTableOfNativeObjectsFailsWithOutOfMemory) {
  std::vector<NvxObjectWrapper*> wrappers;
  std::vector<dovra_handle_t> roots(1024);
  dovra_exception_t* failure = nullptr;
  for (size_t i = 0; i <= roots.size() && !failure; i++) {
    NvxObjectWrapper* w = nullptr;
    ASSERT_EQ(NvxObjectWrapper_createDrive(&w, intptr_t(i)), NVX_OK);
    wrappers.push_back(w);
    dovra_ref_t ref = 0;
    failure = NvxObjectWrapper_toVM(w, vm(), &ref);
    if (!failure) {
      dovra_handle_init(&roots[i]);
      roots[i].ptr = ref;
      dovra_handle_register(vm(), &roots[i]);
    }
  }
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(dovra_exception_code(failure), 29);
  EXPECT_STREQ(dovra_exception_message(failure), "OOM: Wrappers");
  EXPECT_EQ(wrappers.size(), roots.size() + 1);
  EXPECT_EQ(wrappers.back()->refcount, 1u);
  for (size_t i = 0; i < roots.size(); i++) dovra_handle_unregister(vm(), &roots[i]);
  for (NvxObjectWrapper* w : wrappers) NvxObjectWrapper_release(w);
  Collect();
}

TEST_F(ObjectWrapperTest, AfterTheProgramEndedNoVMObjectIsMade) {
  NvxObjectWrapper* w = nullptr;
  ASSERT_EQ(NvxObjectWrapper_createDrive(&w, 1), NVX_OK);
  EXPECT_LT(Call(104).exception, 0);
  ASSERT_TRUE(dovra_is_terminated(vm()));
  dovra_ref_t ref = 1;
  dovra_exception_t* e = NvxObjectWrapper_toVM(w, vm(), &ref);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(dovra_exception_code(e), 24);
  EXPECT_STREQ(dovra_exception_message(e), "VM has terminated");
  EXPECT_EQ(ref, 0u);
  EXPECT_EQ(w->refcount, 1u);
  NvxObjectWrapper_release(w);
}

// The runtime's records are found only behind VM objects of their own class.
TEST_F(ObjectWrapperTest, RecordsAreFoundOnlyUnderTheirOwnClass) {
  NvxObjectWrapper* drive = Make(&object);
  dovra_ref_t driveRef = ToVM(drive);
  EXPECT_EQ(NvxNative_getRecord(vm(), driveRef, NVX_CLASS_SLOT_VMNativeFileSystemDrive), &object);
  EXPECT_EQ(NvxNative_getRecord(vm(), driveRef, NVX_CLASS_SLOT_VMNativeInputStream), nullptr);
  EXPECT_EQ(NvxNative_getRecord(vm(), 0, NVX_CLASS_SLOT_VMNativeFileSystemDrive), nullptr);

  NvxObjectWrapper* app = nullptr;
  ASSERT_EQ(NvxObjectWrapper_createApplication(&app, &object, nullptr, NVX_CLASS_SLOT_VMNativeFileSystemDrive,
                                               NVX_OBJECT_WORDS_VMNativeFileSystemDrive),
            NVX_OK);
  dovra_ref_t appRef = ToVM(app);
  EXPECT_EQ(NvxNative_getWrapper(vm(), appRef), app);
  EXPECT_EQ(NvxNative_getRecord(vm(), appRef, NVX_CLASS_SLOT_VMNativeFileSystemDrive), nullptr)
      << "an application object is no runtime record";
  dovra_ref_t text = 0;
  ASSERT_EQ(dovra_new_string(vm(), "not native", &text), nullptr);
  EXPECT_EQ(NvxNative_getWrapper(vm(), text), nullptr);
  NvxObjectWrapper_release(drive);
  NvxObjectWrapper_release(app);
  Collect();
  EXPECT_EQ(object.releases, 1);
}

TEST_F(ObjectWrapperTest, CreateOperationsTakeTheirClassAndOwnership) {
  // A drive is a number: nothing is freed but the wrapper.
  NvxObjectWrapper* drive = nullptr;
  ASSERT_EQ(NvxObjectWrapper_createDrive(&drive, 3), NVX_OK);
  EXPECT_EQ(drive->classSlot, NVX_CLASS_SLOT_VMNativeFileSystemDrive);
  EXPECT_EQ(drive->sizeWords, 1);
  EXPECT_EQ(reinterpret_cast<intptr_t>(NvxObjectWrapper_getObject(drive)), 3);
  EXPECT_EQ(drive->release, nullptr);
  EXPECT_EQ(drive->kind, NVX_WRAPPER_RUNTIME);
  NvxObjectWrapper_release(drive);

  // A font is retained while the wrapper lives, so its count is the same afterwards.
  void* font = NvxObject_create(sizeof(NvxRefObject), NVX_REFOBJECT_HEADER_SIZE, NvxRefObject_classInit);
  ASSERT_NE(font, nullptr);
  NvxRefObject_init(font);
  NvxObjectWrapper* w = nullptr;
  ASSERT_EQ(NvxObjectWrapper_createFont(&w, font), NVX_OK);
  EXPECT_EQ(static_cast<NvxRefObject*>(font)->refCount, 2);
  EXPECT_EQ(w->classSlot, NVX_CLASS_SLOT_VMNativeFont);
  NvxObjectWrapper_release(w);
  EXPECT_EQ(static_cast<NvxRefObject*>(font)->refCount, 1);
  NvxRefObject_release(font);

  EXPECT_EQ(NvxObjectWrapper_create(nullptr, nullptr, nullptr, 0, 1), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(NvxObjectWrapper_getObject(nullptr), nullptr);
  EXPECT_EQ(NvxObjectWrapper_getHandle(nullptr), 0u);
  NvxObjectWrapper_release(nullptr);
}

}  // namespace
