// The application layer's dispatcher with implementing classes, as the browser listener,
// the partner-content store, the text box, the request and the native UI will be: the
// arguments the methods get, the results the program gets, and the failures between.
#include "bindings/vm_invoke.h"

#include "bindings/dovra_exception.h"
#include "bindings/vm_bindings.h"
#include "bindings/vm_utilities.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/testing/nvx_native_test_host.h"

namespace {

using nvx_test::FindNative;

// A string that is absent prints as nil and an empty one as two quotes, so the expected texts can
// tell a null reference from "" in the program.
std::string Describe(const VMString& s) { return s ? "\"" + *s + "\"" : "nil"; }

// Each call is kept as one line of text or one pointer, in order of arrival. Comparing the whole
// list therefore also shows a call that was lost, repeated or swapped with another.
class RecordingBrowserListener : public VMNativeUIBrowserListener {
 public:
  void navigated(int32_t a, int32_t b, const VMString& c, const VMString& d, const VMString& e,
                 const VMString& f) override {
    calls.push_back("navigated " + std::to_string(a) + " " + std::to_string(b) + " " + Describe(c) + " " + Describe(d) +
                    " " + Describe(e) + " " + Describe(f));
  }
  void addToNavigationHistory(int32_t index, const VMString& url, const VMString& title,
                              const VMByteArray& state) override {
    // An absent array gives "nil" and an array without elements gives "0 bytes".
    std::string bytes = state ? std::to_string(state->size()) + " bytes" : "nil";
    // The test for an empty array comes first because size() - 1 would wrap around for it. The
    // element is a uint8_t, so 200 prints as 200 and not as -56.
    if (state && !state->empty()) bytes += " ending " + std::to_string((*state)[state->size() - 1]);
    calls.push_back("history " + std::to_string(index) + " " + Describe(url) + " " + Describe(title) + " " + bytes);
  }
  void selectWindowRequest(const VMStringArray& options, bool multiple, const VMIntArray& selected) override {
    std::string s = "select";
    if (options)
      for (const auto& o : *options) s += " [" + o + "]";
    s += multiple ? " multiple" : " single";
    if (selected)
      for (int32_t i : *selected) s += " " + std::to_string(i);
    calls.push_back(s);
  }
  void openTextBox(const VMString&, bool, bool, bool, bool, int32_t, int32_t, int32_t, int32_t,
                   NvxObjectWrapper* font) override {
    // The pointer is noted without taking a reference on the wrapper, so the test has to hold its
    // own while the list is in use.
    fonts.push_back(font);
  }
  // An absent URL answers false like any other text; only "ignore" gives true.
  bool shouldIgnoreNavigation(const VMString& url, int32_t) override { return url && *url == "ignore"; }

  std::vector<std::string> calls;
  std::vector<NvxObjectWrapper*> fonts;
};

class TestPartnerStore : public VMNativePartnerContentStore {
 public:
  // The argument is recorded and the answer is one more than it, so a test can check the
  // conversion in both directions and tell the result from the argument handed back.
  int64_t getParent(int64_t id) override {
    longs.push_back(id);
    return id + 1;
  }
  int32_t getChildCount(int64_t) override { return 7; }
  VMIntArray getHeaderDataForAllPartnerContent() override { return std::vector<int32_t>{1, -2, 3}; }
  // This is a present optional holding no elements, which must reach the program as an int[] of
  // length 0 and not as null.
  VMIntArray getUsageHeaderDataForAllPartnerContent() override { return std::vector<int32_t>{}; }
  std::vector<int64_t> longs;
};

class TestDownloads : public VMVARKDownloadListener {
 public:
  void downloadAdded(const std::shared_ptr<VMWrapper>& download, int32_t, int32_t, bool, int32_t, int32_t,
                     const VMString&, const VMString&) override {
    // A null download is stored too, so the list has one entry for each call.
    downloads.push_back(download);
  }
  std::vector<std::shared_ptr<VMWrapper>> downloads;
};

class TestTextBox : public VMNativeTextBox {
 public:
  VMString getValue() override { return value; }
  VMString value;

  static std::shared_ptr<VMWrapper> openTextBox(const VMString&, const VMString&, int32_t, const VMString&,
                                                const VMString&, const VMStringArray&, int32_t, int32_t, int32_t,
                                                int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, NvxObjectWrapper*,
                                                int32_t, int32_t, int32_t, bool) {
    // The same object is handed out at every call, which lets a test ask whether two answers
    // become one VM object.
    return opened;
  }
  // The method that reads this is static and has no instance to ask, so the test sets the object
  // here beforehand. TearDown clears it.
  static std::shared_ptr<TestTextBox> opened;
};
std::shared_ptr<TestTextBox> TestTextBox::opened;

class TestRequest : public VMNativeRequest {
 public:
  // The new request has two owners to begin with: `last`, through which the test can look at it,
  // and the wrapper reference that copyWrapper gives to the caller.
  static NvxObjectWrapper* createRequest(const VMString& url, const VMStringArray&, bool, dovra_ref_t, bool) {
    last = std::make_shared<TestRequest>();
    last->url = url;
    return last->copyWrapper();
  }
  // The C++ exception has to stop at the dispatcher and become an exception of the program; this
  // text is not expected to arrive there.
  void cancel() override { throw DovraException("the request failed"); }
  VMString url;
  static std::shared_ptr<TestRequest> last;
};
std::shared_ptr<TestRequest> TestRequest::last;

class TestNativeUI : public VMNativeUI {
 public:
  // The paths run from "/saved/page0" to "/saved/page299". Each becomes a String of its own, so
  // wrapping the list makes 300 allocations after the one for the array.
  static VMStringArray getNativeSavedPagePaths() {
    std::vector<std::string> paths;
    for (int i = 0; i < 300; i++) paths.push_back("/saved/page" + std::to_string(i));
    return paths;
  }
};

class TestStateStore : public VMNativeStateStore {
 public:
  static bool hasMemoryStore() { return true; }
  // The three values cover zero, which would cut a text short, and 255, which a signed byte would
  // turn into -1.
  static VMByteArray getMemoryStore() { return std::vector<uint8_t>{0, 1, 255}; }
};

class TestFont : public VMNativeFont {
 public:
  // The answer is a bare VM reference and not an application value, so the dispatcher has nothing
  // to convert on the way back.
  dovra_ref_t processBidi(const VMString&, int32_t, int32_t, int32_t, const VMString&) override { return answer; }
  dovra_ref_t answer = 0;
};

// The class method tables belong to the binding classes and outlive a test. The fixture copies the
// four it changes, installs the test classes and puts the copies back at the end, so that other
// tests in the same process find the tables as they were.
class InvokeTest : public nvx_test::NativeHostTest {
 protected:
  void SetUp() override {
    NativeHostTest::SetUp();
    VMInvoke::install();
    // The copies must be taken before the replacements below, or TearDown would put the test
    // classes' methods back instead of the former ones.
    savedRequest_ = VMNativeRequest::classMethods();
    savedTextBox_ = VMNativeTextBox::classMethods();
    savedUI_ = VMNativeUI::classMethods();
    savedStateStore_ = VMNativeStateStore::classMethods();
    VMUtilities::replaceClassMethodsOfSuperClass<TestRequest>();
    VMUtilities::replaceClassMethodsOfSuperClass<TestTextBox>();
    VMUtilities::replaceClassMethodsOfSuperClass<TestNativeUI>();
    VMUtilities::replaceClassMethodsOfSuperClass<TestStateStore>();
  }
  void TearDown() override {
    // A test that leaves early through a failed ASSERT may still have collection on every
    // allocation switched on. The runtime is checked first because a test can also end without
    // having one.
    if (runtime_) dovra_set_collect_on_allocation(vm(), false);
    NativeHostTest::TearDown();
    VMNativeRequest::classMethods() = savedRequest_;
    VMNativeTextBox::classMethods() = savedTextBox_;
    VMNativeUI::classMethods() = savedUI_;
    VMNativeStateStore::classMethods() = savedStateStore_;
    // The static pointers would otherwise keep their objects alive into the next test.
    TestTextBox::opened.reset();
    TestRequest::last.reset();
  }

  // Boots a program that forwards to each of these natives at export 500 - id.
  void BootForwarding(const std::vector<int32_t>& ids) {
    // The export number is computed from the id, so each native has its own and Forward can find
    // it without a table: id -20 would be export 520. Forward and the direct uses of Call must
    // keep to the same formula.
    std::string body;
    for (int32_t id : ids) body += nvx_test::ForwardSource(*FindNative(id), 500 - id);
    Boot(body);
  }
  // Calls the forwarding export of a native; `fill` makes its references.
  nvx_test::CallResult Forward(int32_t id, const std::vector<int32_t>& ints,
                               const std::function<void(dovra_ref_t*)>& fill) {
    // The number of references comes from the native's table entry and includes the object the
    // method is called on. Slots that `fill` leaves alone reach the native as null. The id must be
    // one that was given to BootForwarding, since only those have an export.
    return CallFilled(500 - id, ints, FindNative(id)->refCount(), fill);
  }
  // The reference returned is not a root, and a later allocation may move its object. Callers
  // store it in a slot of the prepared call at once.
  dovra_ref_t Wrap(const std::shared_ptr<VMWrapper>& object) {
    dovra_ref_t ref = 0;
    EXPECT_EQ(VMUtilities::wrapObject(vm(), object, &ref), nullptr);
    return ref;
  }
  // The String is made directly in the slot, so no unrooted copy of its reference is left with the
  // caller.
  void String(const char* text, dovra_ref_t* slot) { EXPECT_EQ(dovra_new_string(vm(), text, slot), nullptr); }

  VMNativeRequest::ClassMethods savedRequest_;
  VMNativeTextBox::ClassMethods savedTextBox_;
  VMNativeUI::ClassMethods savedUI_;
  VMNativeStateStore::ClassMethods savedStateStore_;
};

TEST_F(InvokeTest, MethodsGetTheArgumentsConverted) {
  BootForwarding(
      {NVX_NATIVE_VMNativeUIBrowserListener_navigated, NVX_NATIVE_VMNativeUIBrowserListener_addToNavigationHistory,
       NVX_NATIVE_VMNativeUIBrowserListener_selectWindowRequest, NVX_NATIVE_VMNativeUIBrowserListener_openTextBox});
  auto listener = std::make_shared<RecordingBrowserListener>();

  // Ints and references are numbered apart. The four strings take r[0] to r[3], and the object the
  // method is called on comes last, in r[4]. The int -5 checks the sign and 70000 a value that
  // does not fit in 16 bits.
  Forward(NVX_NATIVE_VMNativeUIBrowserListener_navigated, {-5, 70000}, [&](dovra_ref_t* r) {
    String("http://a/", &r[0]);
    // The null here and the empty String in the next slot must arrive as different things: nil and
    // "".
    r[1] = 0;
    String("", &r[2]);
    String("\xC3\xA9t\xC3\xA9", &r[3]);
    r[4] = Wrap(listener);
  });
  Forward(NVX_NATIVE_VMNativeUIBrowserListener_addToNavigationHistory, {3}, [&](dovra_ref_t* r) {
    String("u", &r[0]);
    r[1] = 0;
    uint8_t* bytes = nullptr;
    ASSERT_EQ(dovra_new_byte_array(vm(), 4, &r[2], &bytes), nullptr);
    // Only the last of the four bytes is set. Reading it back as 200 shows that the full length
    // was copied and that bytes are unsigned.
    bytes[3] = 200;
    r[3] = Wrap(listener);
  });
  // The url and title slots are left alone and arrive as nil, while the array of length 0 must
  // arrive as present and empty.
  Forward(NVX_NATIVE_VMNativeUIBrowserListener_addToNavigationHistory, {4}, [&](dovra_ref_t* r) {
    ASSERT_EQ(dovra_new_byte_array(vm(), 0, &r[2], nullptr), nullptr);
    r[3] = Wrap(listener);
  });
  // A String[] with a null element; a boolean of 2 is YES.
  Forward(NVX_NATIVE_VMNativeUIBrowserListener_selectWindowRequest, {2}, [&](dovra_ref_t* r) {
    // Element 1 is never set and stays null; it appears as "[]" in the expected text because a
    // null element is loaded as an empty string.
    ASSERT_EQ(dovra_new_ref_array(vm(), 3, &r[0], nullptr), nullptr);
    dovra_ref_t s;
    String("one", &s);
    dovra_ref_array_set(vm(), r[0], 0, s);
    String("three", &s);
    // r[0] is read again here and not kept in a local, because making the String "three" may have
    // moved the array and only the slot of the call is updated.
    dovra_ref_array_set(vm(), r[0], 2, s);
    int32_t* ints = nullptr;
    ASSERT_EQ(dovra_new_int_array(vm(), 2, &r[1], &ints), nullptr);
    ints[0] = 9;
    ints[1] = -1;
    r[2] = Wrap(listener);
  });
  EXPECT_EQ(listener->calls, (std::vector<std::string>{
                                 "navigated -5 70000 \"http://a/\" nil \"\" \"\xC3\xA9t\xC3\xA9\"",
                                 "history 3 \"u\" nil 4 bytes ending 200",
                                 "history 4 nil nil 0 bytes",
                                 "select [one] [] [three] multiple 9 -1",
                             }));

  // A wrapper argument is the wrapper of its VM object; null, or an object that is not
  // native, gives none.
  NvxObjectWrapper* font = nullptr;
  // The listener does nothing with the wrapper but note its address, so one of the runtime's own
  // records will do.
  ASSERT_EQ(NvxObjectWrapper_createDrive(&font, 1), NVX_OK);
  // The rounds are a native object, an untouched slot that stays null, and a String, which is a VM
  // object without a wrapper.
  for (int which = 0; which < 3; which++) {
    Forward(NVX_NATIVE_VMNativeUIBrowserListener_openTextBox, {0, 0, 0, 0, 0, 0, 0, 0}, [&](dovra_ref_t* r) {
      if (which == 0) {
        ASSERT_EQ(NvxObjectWrapper_toVM(font, vm(), &r[1]), nullptr);
      } else if (which == 2) {
        String("not native", &r[1]);
      }
      r[2] = Wrap(listener);
    });
  }
  EXPECT_EQ(listener->fonts, (std::vector<NvxObjectWrapper*>{font, nullptr, nullptr}));
  NvxObjectWrapper_release(font);
}

TEST_F(InvokeTest, LongAndObjectArguments) {
  BootForwarding({NVX_NATIVE_VMNativePartnerContentStore_getParent, NVX_NATIVE_VMVARKDownloadListener_downloadAdded});
  auto store = std::make_shared<TestPartnerStore>();
  // The rounds are a null reference, a real Long and an object of another class; the wrong class
  // must read as 0 and not raise an exception.
  for (int which = 0; which < 3; which++) {
    nvx_test::CallResult r = Forward(NVX_NATIVE_VMNativePartnerContentStore_getParent, {}, [&](dovra_ref_t* s) {
      if (which == 1) {
        // The two ints are the low and the high half: 5 + 1 * 2^32 = 4294967301. A conversion that
        // dropped the high half would give 5.
        ASSERT_EQ(dovra_new_long(vm(), 5, 1, &s[0]), nullptr);
      } else if (which == 2) {
        String("not a Long", &s[0]);
      }
      s[1] = Wrap(store);
    });
    ASSERT_EQ(r.exception, 0);
    // Kind 2 marks a reference: the 64-bit result comes back as a Long object, whose value has to
    // be read from the VM. An int result has kind 1 and carries its value directly.
    ASSERT_EQ(r.kind, 2);
    EXPECT_EQ(dovra_long_value(vm(), dovra_ref_t(r.value)), store->longs.back() + 1);
  }
  EXPECT_EQ(store->longs, (std::vector<int64_t>{0, (int64_t(1) << 32) + 5, 0})) << "null and non-Longs are 0";

  auto downloads = std::make_shared<TestDownloads>();
  // A bare VMWrapper would not do here: it makes no handle, so Wrap would report exception 29. A
  // class that has a wrapper of its own is needed.
  auto download = std::make_shared<VMNativeCallback>();
  for (int which = 0; which < 2; which++) {
    Forward(NVX_NATIVE_VMVARKDownloadListener_downloadAdded, {0, 0, 0, 0, 0}, [&](dovra_ref_t* r) {
      if (which == 0) r[0] = Wrap(download);
      if (which == 1) String("no object", &r[0]);
      r[3] = Wrap(downloads);
    });
  }
  ASSERT_EQ(downloads->downloads.size(), 2u);
  EXPECT_EQ(downloads->downloads[0], download) << "the object behind the VM object";
  EXPECT_EQ(downloads->downloads[1], nullptr);
}

TEST_F(InvokeTest, ResultsReachTheProgramConverted) {
  BootForwarding({NVX_NATIVE_VMNativePartnerContentStore_getChildCount,
                  NVX_NATIVE_VMNativePartnerContentStore_getHeaderDataForAllPartnerContent,
                  NVX_NATIVE_VMNativePartnerContentStore_getUsageHeaderDataForAllPartnerContent,
                  NVX_NATIVE_VMNativeUIBrowserListener_shouldIgnoreNavigation,
                  NVX_NATIVE_VMNativeStateStore_hasMemoryStore, NVX_NATIVE_VMNativeStateStore_getMemoryStore,
                  NVX_NATIVE_VMNativeTextBox_getValue, NVX_NATIVE_VMNativeFont_processBidi});
  auto store = std::make_shared<TestPartnerStore>();
  nvx_test::CallResult r =
      Forward(NVX_NATIVE_VMNativePartnerContentStore_getChildCount, {}, [&](dovra_ref_t* s) { s[1] = Wrap(store); });
  EXPECT_EQ(r.kind, 1);
  EXPECT_EQ(r.value, 7);
  r = Forward(NVX_NATIVE_VMNativePartnerContentStore_getHeaderDataForAllPartnerContent, {},
              [&](dovra_ref_t* s) { s[0] = Wrap(store); });
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(VMUtilities::loadIntArray(vm(), dovra_ref_t(r.value)), (std::vector<int32_t>{1, -2, 3}));
  r = Forward(NVX_NATIVE_VMNativePartnerContentStore_getUsageHeaderDataForAllPartnerContent, {},
              [&](dovra_ref_t* s) { s[0] = Wrap(store); });
  // The value is checked against 0 before the length is read, since null and an empty array are
  // different answers.
  ASSERT_NE(r.value, 0) << "an empty sequence given as one is an empty array";
  EXPECT_EQ(dovra_int_array_length(vm(), dovra_ref_t(r.value)), 0);

  auto listener = std::make_shared<RecordingBrowserListener>();
  for (const char* url : {"ignore", "keep"}) {
    r = Forward(NVX_NATIVE_VMNativeUIBrowserListener_shouldIgnoreNavigation, {0}, [&](dovra_ref_t* s) {
      String(url, &s[0]);
      s[1] = Wrap(listener);
    });
    EXPECT_EQ(r.value, std::string(url) == "ignore" ? 1 : 0);
  }

  // Replaced class methods answer for the binding class.
  EXPECT_EQ(Call(500 - NVX_NATIVE_VMNativeStateStore_hasMemoryStore).value, 1);
  // A class method has no object to be called on, so Call with nothing but the export number is
  // enough.
  r = Call(500 - NVX_NATIVE_VMNativeStateStore_getMemoryStore);
  EXPECT_EQ(VMUtilities::loadByteArray(vm(), dovra_ref_t(r.value)), (std::vector<uint8_t>{0, 1, 255}));

  auto box = std::make_shared<TestTextBox>();
  box->value = "caf\xC3\xA9";
  r = Forward(NVX_NATIVE_VMNativeTextBox_getValue, {}, [&](dovra_ref_t* s) { s[0] = Wrap(box); });
  EXPECT_EQ(Text(dovra_ref_t(r.value)), "caf\xC3\xA9");
  // The explicit length of 8 keeps the zero byte and "here" in the std::string; without it the
  // constructor itself would stop at "cut" and the test would show nothing.
  box->value = std::string("cut\0here", 8);
  r = Forward(NVX_NATIVE_VMNativeTextBox_getValue, {}, [&](dovra_ref_t* s) { s[0] = Wrap(box); });
  EXPECT_EQ(Text(dovra_ref_t(r.value)), "cut") << "the program's Strings end at a zero byte";
  // Text the VM's strict UTF-8 check refuses: its exception, pending when the native ends.
  box->value = "\xC3(";
  // The byte C3 opens a sequence of two bytes, but "(" is 28 and a continuation byte must lie
  // between 80 and BF.
  r = Forward(NVX_NATIVE_VMNativeTextBox_getValue, {}, [&](dovra_ref_t* s) { s[0] = Wrap(box); });
  EXPECT_EQ(r.exception, 32);

  // A reference result is the VM object itself.
  auto font = std::make_shared<TestFont>();
  dovra_handle_t answer;
  dovra_handle_init(&answer);
  // The registered handle makes the String reachable for the collector; a plain local would not
  // keep it alive through the allocations that follow.
  dovra_handle_register(vm(), &answer);
  String("bidi", &answer.ptr);
  font->answer = answer.ptr;
  r = Forward(NVX_NATIVE_VMNativeFont_processBidi, {0, 0, 0}, [&](dovra_ref_t* s) { s[2] = Wrap(font); });
  EXPECT_EQ(dovra_ref_t(r.value), answer.ptr);
  // The handle is a local, so it has to leave the VM's list before the function returns, or the
  // collector would go on writing to its old place on the stack.
  dovra_handle_unregister(vm(), &answer);
}

TEST_F(InvokeTest, AnObjectAnsweredTwiceIsOneVMObject) {
  BootForwarding({NVX_NATIVE_VMNativeTextBox_openTextBox, NVX_NATIVE_VMNativeRequest_createRequest,
                  NVX_NATIVE_VMNativeRequest_cancel});
  TestTextBox::opened = std::make_shared<TestTextBox>();
  // The count is taken from the native's table entry, so the list keeps its right length if the
  // signature grows. The values do not matter, as the method ignores them.
  std::vector<int32_t> ints(size_t(FindNative(NVX_NATIVE_VMNativeTextBox_openTextBox)->intCount()), 0);
  nvx_test::CallResult first = Forward(NVX_NATIVE_VMNativeTextBox_openTextBox, ints, [](dovra_ref_t*) {});
  nvx_test::CallResult second = Forward(NVX_NATIVE_VMNativeTextBox_openTextBox, ints, [](dovra_ref_t*) {});
  ASSERT_NE(first.value, 0);
  // Equal references mean that the second answer found the VM object of the first one and did not
  // make another for the same text box.
  EXPECT_EQ(first.value, second.value);
  EXPECT_EQ(VMUtilities::loadObject(vm(), dovra_ref_t(first.value)), TestTextBox::opened);

  // A wrapper answer: the request's VM object, owned by the VM alone afterwards.
  nvx_test::CallResult request = Forward(NVX_NATIVE_VMNativeRequest_createRequest, {0, 0},
                                         [&](dovra_ref_t* r) { String("http://request/", &r[0]); });
  ASSERT_EQ(request.exception, 0);
  ASSERT_NE(TestRequest::last, nullptr);
  EXPECT_EQ(TestRequest::last->url, "http://request/");
  NvxObjectWrapper* w = NvxNative_getWrapper(vm(), dovra_ref_t(request.value));
  ASSERT_NE(w, nullptr);
  // The one reference left is the VM object's. A count of 2 would mean that the reference
  // createRequest handed over was never released, and the request would then outlive its VM
  // object.
  EXPECT_EQ(w->refcount, 1u);
  EXPECT_EQ(VMUtilities::loadObject(vm(), dovra_ref_t(request.value)), TestRequest::last);

  // Its cancel throws: the program gets exception 18 without a message.
  nvx_test::CallResult cancelled =
      Forward(NVX_NATIVE_VMNativeRequest_cancel, {}, [&](dovra_ref_t* r) { r[0] = dovra_ref_t(request.value); });
  EXPECT_EQ(cancelled.exception, 18);
  EXPECT_EQ(cancelled.message, "");
}

TEST_F(InvokeTest, AStringArrayAnswerSurvivesTheCollectionsItsStringsCause) {
  BootForwarding({NVX_NATIVE_VMNativeUI_getNativeSavedPagePaths});
  // Garbage below, so that the collections move what the answer makes.
  for (int i = 0; i < 20; i++) {
    dovra_ref_t junk;
    ASSERT_EQ(dovra_new_int_array(vm(), 100, &junk, nullptr), nullptr);
  }
  // From here each allocation collects, so the array can move whenever one of its 300 Strings is
  // made. Code that kept the array's first address would store later elements in the wrong place.
  dovra_set_collect_on_allocation(vm(), true);
  nvx_test::CallResult r = Call(500 - NVX_NATIVE_VMNativeUI_getNativeSavedPagePaths);
  // This stands before the first ASSERT, so a failure below does not leave the switch on.
  dovra_set_collect_on_allocation(vm(), false);
  ASSERT_EQ(r.exception, 0);
  VMStringArray paths = VMUtilities::loadStringArray(vm(), dovra_ref_t(r.value));
  ASSERT_TRUE(paths);
  EXPECT_EQ(*paths, *TestNativeUI::getNativeSavedPagePaths());
}

TEST_F(InvokeTest, IdsWithoutACaseAnswerNo) {
  Boot("");
  // The list mixes zero, a positive number and negative ones on purpose: an unknown id must answer
  // false whatever its sign or size.
  for (int32_t id : {0, 1, -416, -1000, -123, -150, -171, -1, -299, -194})
    EXPECT_FALSE(VMInvoke::dispatch(runtime_.get(), id)) << id;
  // Here the id is that of a named native, and it is the null runtime that must give false.
  EXPECT_FALSE(VMInvoke::dispatch(nullptr, NVX_NATIVE_VMNativeBootManager_getNativeSetupError));
}

}  // namespace
