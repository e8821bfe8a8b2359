// Marshalling between application values and VM values on the real VM, and the class
// methods that implementing classes put in place of the binding classes' defaults.
#include "bindings/vm_utilities.h"

#include "bindings/dovra_exception.h"
#include "bindings/vm_bindings.h"
#include "runtime/natives/testing/nvx_native_test_host.h"

namespace {

// Boots a small program and offers `root_`, a registered handle, for arrays that must survive
// further allocations.
class VMUtilitiesTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    // A tab of the program's saved session: its navigation stack, index and active flag.
    Boot(".class TabRecord super=Object fields=3 refs=1\n");
    // This comes after Boot, because registering needs a running VM, and the handle must be
    // initialised before the collector can see it.
    dovra_handle_init(&root_);
    dovra_handle_register(vm(), &root_);
  }
  void TearDown() override {
    // The handle is a member of the fixture and must leave the VM's list while the VM still
    // exists. If Boot failed there is no runtime to ask.
    if (runtime_) dovra_handle_unregister(vm(), &root_);
    NativeHostTest::TearDown();
  }
  // A String[] of these elements (nullptr: a null element) in the root.
  void StringArray(const std::vector<const char*>& elements) {
    ASSERT_EQ(dovra_new_ref_array(vm(), int32_t(elements.size()), &root_.ptr, nullptr), nullptr);
    for (size_t i = 0; i < elements.size(); i++) {
      // New elements are null, so skipping one is enough to leave it null.
      if (!elements[i]) continue;
      dovra_ref_t s = 0;
      ASSERT_EQ(dovra_new_string(vm(), elements[i], &s), nullptr);
      // The array is reached through root_.ptr after the String is made, since that allocation may
      // have moved it.
      dovra_ref_array_set(vm(), root_.ptr, int32_t(i), s);
    }
  }
  // The reference is not rooted, so it may be used only until the next allocation.
  dovra_ref_t NewString(const char* text) {
    dovra_ref_t s = 0;
    EXPECT_EQ(dovra_new_string(vm(), text, &s), nullptr);
    return s;
  }

  dovra_handle_t root_;
};

TEST_F(VMUtilitiesTest, LoadsGiveNothingForNullAndForOtherClasses) {
  dovra_ref_t text = NewString("text");
  EXPECT_EQ(VMUtilities::loadString(vm(), text), "text");
  EXPECT_EQ(VMUtilities::loadString(vm(), 0), std::nullopt);
  EXPECT_EQ(VMUtilities::loadIntArray(vm(), 0), std::nullopt);
  EXPECT_EQ(VMUtilities::loadIntArray(vm(), text), std::nullopt) << "a String is no int[]";
  EXPECT_EQ(VMUtilities::loadByteArray(vm(), text), std::nullopt);
  EXPECT_EQ(VMUtilities::loadStringArray(vm(), text), std::nullopt);
  EXPECT_EQ(VMUtilities::loadObject(vm(), text), nullptr);

  ASSERT_EQ(dovra_new_int_array(vm(), 0, &root_.ptr, nullptr), nullptr);
  EXPECT_EQ(VMUtilities::loadIntArray(vm(), root_.ptr), std::vector<int32_t>{}) << "empty, not nothing";
  EXPECT_EQ(VMUtilities::loadString(vm(), root_.ptr), std::nullopt) << "an int[] is no String";
}

TEST_F(VMUtilitiesTest, AStringArrayWithANullElementGivesAnEmptyString) {
  StringArray({"a", nullptr, "b"});
  EXPECT_EQ(VMUtilities::loadStringArray(vm(), root_.ptr), (std::vector<std::string>{"a", "", "b"}));
}

TEST_F(VMUtilitiesTest, WrappedValuesReadBackAsTheyWere) {
  // A plain local is enough for the int[] and byte[], because each is read back before anything
  // else is allocated. The String[] below allocates while it is being filled and so goes into
  // root_.
  dovra_ref_t slot = 0;
  ASSERT_EQ(VMUtilities::wrapIntArray(vm(), std::vector<int32_t>{INT32_MIN, 0, INT32_MAX}, &slot), nullptr);
  EXPECT_EQ(VMUtilities::loadIntArray(vm(), slot), (std::vector<int32_t>{INT32_MIN, 0, INT32_MAX}));
  ASSERT_EQ(VMUtilities::wrapByteArray(vm(), std::vector<uint8_t>{0, 128, 255}, &slot), nullptr);
  EXPECT_EQ(VMUtilities::loadByteArray(vm(), slot), (std::vector<uint8_t>{0, 128, 255}));
  ASSERT_EQ(VMUtilities::wrapStringArray(vm(), std::vector<std::string>{"x", "", "\xE2\x82\xAC"}, &root_.ptr), nullptr);
  EXPECT_EQ(VMUtilities::loadStringArray(vm(), root_.ptr), (std::vector<std::string>{"x", "", "\xE2\x82\xAC"}));

  // Nothing gives the null reference.
  slot = 9;
  // The slot holds 9 beforehand, so the 0 checked next can only have been written by wrapString.
  EXPECT_EQ(VMUtilities::wrapString(vm(), std::nullopt, &slot), nullptr);
  EXPECT_EQ(slot, 0u);
  slot = 9;
  EXPECT_EQ(VMUtilities::wrapByteArray(vm(), std::nullopt, &slot), nullptr);
  EXPECT_EQ(slot, 0u);
  slot = 9;
  EXPECT_EQ(VMUtilities::wrapStringArray(vm(), std::nullopt, &slot), nullptr);
  EXPECT_EQ(slot, 0u);
}

TEST_F(VMUtilitiesTest, StringsEndAtAZeroByteAndMustBeStrictUTF8) {
  dovra_ref_t slot = 0;
  // The length 12 is 6 for "before", 1 for the zero byte and 5 for "after"; only the first 6 reach
  // the VM.
  ASSERT_EQ(VMUtilities::wrapString(vm(), std::string("before\0after", 12), &slot), nullptr);
  EXPECT_EQ(VMUtilities::loadString(vm(), slot), "before");
  // Read loosely, the three bytes ED A0 80 would decode to D800, which is half of a surrogate pair
  // and no character that UTF-8 may encode.
  dovra_exception_t* e = VMUtilities::wrapString(vm(), std::string("\xED\xA0\x80"), &slot);  // a surrogate
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(dovra_exception_code(e), 32);
  EXPECT_EQ(slot, 0u);
}

TEST_F(VMUtilitiesTest, AFailingStringLeavesTheOnesBeforeIt) {
  // The byte FF cannot occur in UTF-8, so the third String fails and the fourth is never tried.
  dovra_exception_t* e =
      VMUtilities::wrapStringArray(vm(), std::vector<std::string>{"one", "two", "\xFF", "four"}, &root_.ptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(dovra_exception_code(e), 32);
  // The slot is not cleared on this failure, unlike in wrapString. The two elements never set are
  // null and read back as "".
  ASSERT_NE(root_.ptr, 0u);
  EXPECT_EQ(VMUtilities::loadStringArray(vm(), root_.ptr), (std::vector<std::string>{"one", "two", "", ""}));
}

// A tab of a saved session as the tabs layer reads one: its navigation stack (field 0) and
// its index (field 1).
struct TestTab {
  // This only reads fields and makes nothing in the VM, as it must: loadSessionRestoreTabArray is
  // still holding bare references to the remaining elements.
  static std::shared_ptr<TestTab> create(dovra_t* vm, dovra_ref_t record) {
    auto tab = std::make_shared<TestTab>();
    // Fields are read as int32_t whatever they hold, so the one with the navigation stack has to
    // be cast back to a reference.
    tab->stack = VMUtilities::loadStringArray(vm, dovra_ref_t(dovra_get_field(vm, record, 0)));
    tab->index = dovra_get_field(vm, record, 1);
    return tab;
  }
  VMStringArray stack;
  int32_t index = 0;
};

TEST_F(VMUtilitiesTest, SessionTabsSkipNullElements) {
  ASSERT_EQ(dovra_new_ref_array(vm(), 3, &root_.ptr, nullptr), nullptr);
  // The stack needs a root of its own: wrapStringArray asks for one, and the array must then
  // survive the making of the record below.
  dovra_handle_t stack;
  dovra_handle_init(&stack);
  dovra_handle_register(vm(), &stack);
  // Index 1 is left out, so the middle element of the three stays null.
  for (int32_t i : {0, 2}) {
    ASSERT_EQ(VMUtilities::wrapStringArray(vm(), std::vector<std::string>{"http://" + std::to_string(i)}, &stack.ptr),
              nullptr);
    dovra_ref_t record = 0;
    ASSERT_EQ(dovra_new_object_of_class(vm(), 3, int32_t(program_.symbols.at("TabRecord")), &record), nullptr);
    // stack.ptr is read only after the record exists, because that allocation may have moved the
    // array.
    dovra_set_field(vm(), record, 0, int32_t(stack.ptr));
    dovra_set_field(vm(), record, 1, i + 10);
    dovra_ref_array_set(vm(), root_.ptr, i, record);
  }
  // The handle is a local, so it must be unregistered before it goes out of scope.
  dovra_handle_unregister(vm(), &stack);
  auto tabs = VMUtilities::loadSessionRestoreTabArray<TestTab>(vm(), root_.ptr);
  ASSERT_TRUE(tabs);
  ASSERT_EQ(tabs->size(), 2u);
  EXPECT_EQ((*tabs)[0]->index, 10);
  // The second tab comes from element 2: skipped elements leave no gap, so a tab's position in the
  // result need not be its index in the array.
  EXPECT_EQ((*tabs)[1]->stack, std::vector<std::string>{"http://2"});
  EXPECT_EQ(VMUtilities::loadSessionRestoreTabArray<TestTab>(vm(), 0), std::nullopt);
}

TEST_F(VMUtilitiesTest, ExceptionsOfTheProgramBecomeDovraException) {
  dovra_exception_t* record = dovra_make_exception(vm(), 26, "the program failed");
  try {
    VMUtilities::throwException(vm(), record);
    FAIL() << "did not throw";
  } catch (const DovraException& e) {
    EXPECT_STREQ(e.what(), "the program failed");
    EXPECT_STREQ(DovraException::name(), "DovraException");
  }
  // A record without a message must still throw, although there is no text to pass on.
  EXPECT_THROW(VMUtilities::throwException(vm(), dovra_make_exception(vm(), 29, nullptr)), DovraException);
}

// An implementing class as the text utilities are one: class methods of the binding's
// names replace them, a helper of its own stays its own.
class TestUtils : public VMNativeUtils {
 public:
  static VMString stringToLower(const VMString& s) { return s ? helper(*s) : s; }
  static std::string helper(const std::string& s) { return "lower:" + s; }
};

TEST(ReplaceClassMethods, TheImplementingClassAnswersForTheBindingClass) {
  // This is a copy of the table, which all users of VMNativeUtils share; the last line puts it
  // back so that later tests see the defaults again.
  VMNativeUtils::ClassMethods saved = VMNativeUtils::classMethods();
  EXPECT_EQ(VMNativeUtils::stringToLower(std::string("A")), std::nullopt) << "the default";
  VMUtilities::replaceClassMethodsOfSuperClass<TestUtils>();
  EXPECT_EQ(VMNativeUtils::stringToLower(std::string("A")), "lower:A");
  EXPECT_EQ(VMNativeUtils::wordBoundaries(std::string("a b"), true), std::nullopt) << "not replaced: the default";
  // A binding class given itself changes nothing.
  VMUtilities::replaceClassMethodsOfSuperClass<VMNativeUtils>();
  // The earlier replacement must still be in force. Had the binding class been copied onto itself,
  // its table entry could have ended up pointing at the very method that reads the table.
  EXPECT_EQ(VMNativeUtils::stringToLower(std::string("A")), "lower:A");
  VMNativeUtils::classMethods() = saved;
}

}  // namespace
