// The browser helpers through the real VM over a page engine table made for each test:
// what the real engine cannot be made to do (Strings that cannot be made, more submit
// variables than counted, failing appends, a link search that does not move on) and the
// stand-in's answers while no engine is installed.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/host/nvx_vm_instance.h"
#include "runtime/natives/nvx_document_events.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_args_test_host.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_object_wrapper.h"

namespace {

using nvx_test::Arg;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::R;

_NvxDocumentLite* const kDocument = reinterpret_cast<_NvxDocumentLite*>(0x5000);
VarkAutoCompleteValues* const kValues = reinterpret_cast<VarkAutoCompleteValues*>(0x6000);

constexpr int32_t kFoldingCapabilities = -32, kFormVariables = -33, kFormSubmitVariables = -34, kFormFlags = -38,
                  kSetAutoComplete = -44, kLinkAreasNext = -65, kTextAreas = -66, kLinkContentFold = -95,
                  kUnfoldFocusLink = -96;

// What the fake engine answers.
struct Variable {
  int status;
  std::string name, value;  // no name: past the last one
};
std::vector<Variable> gVariables;
size_t gNextVariable = 0;
int32_t gFieldCount = 0;
std::string gSubmitName;
int gCreateStatus = NVX_OK;
std::vector<std::string> gPacked;  // the buffers the natives packed, with their pair counts
std::vector<VarkAutoCompleteValues*> gApplied;
int gTextAreasStatus = NVX_OK;
int32_t gStuckLink = 0;

char* Copy(const std::string& s) {
  char* copy = static_cast<char*>(NvxMemory_alloc(s.size() + 1));
  std::memcpy(copy, s.data(), s.size());
  copy[s.size()] = 0;
  return copy;
}
void Clear(NvxFormVariable* v) {
  NvxMemory_free(v->name);
  NvxMemory_free(v->value);
  v->name = v->value = nullptr;
  v->nameLength = v->valueLength = 0;
}
void Fill(NvxFormVariable* v, const std::string& name, const std::string& value) {
  v->name = Copy(name);
  v->nameLength = int32_t(name.size());
  v->value = Copy(value);
  v->valueLength = int32_t(value.size());
}

NvxPageEngineServices FakeEngine() {
  NvxPageEngineServices t = *NvxPageEngineServices_get();
  t.getFormVariable = [](_NvxDocumentLite*, const NvxNodePathView*, int32_t submit, int32_t x, int32_t y,
                         NvxFormVariable* v) {
    Clear(v);
    *v = NvxFormVariable{x, y, nullptr, 0, nullptr, 0, -1};
    if (submit > 0 && !gSubmitName.empty()) Fill(v, gSubmitName, "Send");
    gNextVariable = 0;
    return int(NVX_OK);
  };
  t.nextFormSubmitVariable = [](_NvxDocumentLite*, NvxFormVariable* v) {
    Clear(v);
    if (gNextVariable >= gVariables.size()) return int(NVX_OK);
    const Variable& next = gVariables[gNextVariable++];
    if (next.status == NVX_OK && !next.name.empty()) Fill(v, next.name, next.value);
    return next.status;
  };
  t.clearFormVariable = Clear;
  t.countFormFields = [](_NvxDocumentLite*) { return gFieldCount; };
  t.getAutoCompleteValue = [](_NvxDocumentLite*, int32_t, const char**, int32_t*) { return int(NVX_FAILED); };
  t.createAutoCompleteValues = [](VarkAutoCompleteValues** out, char* buffer, int32_t pairs) {
    *out = nullptr;
    if (gCreateStatus != NVX_OK) return gCreateStatus;
    // The texts of the pairs, NUL-terminated one after the other.
    std::string packed;
    const char* p = buffer;
    for (int32_t i = 0; i < 2 * pairs; i++) {
      packed += std::string(p) + "|";
      p += std::strlen(p) + 1;
    }
    gPacked.push_back(packed + std::to_string(pairs));
    NvxMemory_free(buffer);
    *out = kValues;
    return int(NVX_OK);
  };
  t.applyAutoCompleteValues = [](_NvxDocumentLite*, VarkAutoCompleteValues* values) {
    gApplied.push_back(values);
    return int(NVX_OK);
  };
  t.findTextAreas = [](_NvxDocumentLite*, const NvxNodePathView*, int32_t x, int32_t y, int32_t w, int32_t h,
                       _NvxVector* areas) {
    const int32_t area[4] = {x, y, w, h};
    NvxVector_append(areas, area);
    return gTextAreasStatus;
  };
  t.findUnfoldFocusLink = [](_NvxDocumentLite*, const int32_t*, int32_t, int32_t, int32_t* link) {
    *link = gStuckLink;
    return int(NVX_OK);
  };
  t.findNode = [](_NvxDocumentLite*, int32_t id, NvxPageNode* node) {
    *node = NvxPageNode{nullptr, id};
    return true;
  };
  t.hasNodeAttribute = [](const NvxPageNode*, uint8_t) { return false; };
  return t;
}

class NativeVarkHelpersTest : public nvx_test::NativeArgsTest {
 protected:
  void SetUp() override {
    NativeArgsTest::SetUp();
    gVariables.clear();
    gFieldCount = 0;
    gSubmitName.clear();
    gCreateStatus = gTextAreasStatus = NVX_OK;
    gPacked.clear();
    gApplied.clear();
    gStuckLink = 0;
    BootForwards({kFoldingCapabilities, kFormVariables, kFormSubmitVariables, kFormFlags, kSetAutoComplete,
                  kLinkAreasNext, kTextAreas, kLinkContentFold, kUnfoldFocusLink});
    if (HasFatalFailure()) return;
    // A browser object of the program around the fake document.
    KeepBrowser(kDocument);
  }
  void TearDown() override {
    NativeArgsTest::TearDown();
    NvxPageEngineServices_install(nullptr);
  }
  void InstallFake() {
    NvxPageEngineServices table = FakeEngine();
    NvxPageEngineServices_install(&table);
  }
  Arg Browser() { return Kept(); }

  std::vector<std::string> Strings(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    std::vector<std::string> v;
    dovra_ref_t array = dovra_ref_t(r.value);
    for (int32_t i = 0; array && i < dovra_ref_array_length(vm(), array); i++)
      v.push_back(Text(dovra_ref_array_get(vm(), array, i)));
    return v;
  }
  // A String[] of the texts (null for "<null>") as the call's argument, made into its slot.
  CallResult SetAutoComplete(const std::vector<std::string>& texts) {
    dovra_ref_t browser = Browser().ref;
    return CallFilled(500 - kSetAutoComplete, {}, 2, [&](dovra_ref_t* slots) {
      slots[1] = browser;  // a root before anything is made
      ASSERT_EQ(dovra_new_ref_array(vm(), int32_t(texts.size()), &slots[0], nullptr), nullptr);
      for (size_t i = 0; i < texts.size(); i++) {
        if (texts[i] == "<null>") continue;
        dovra_ref_t s = 0;
        ASSERT_EQ(dovra_new_string_utf8(vm(), texts[i].data(), int32_t(texts[i].size()), &s), nullptr);
        dovra_ref_array_set(vm(), slots[0], int32_t(i), s);
      }
    });
  }
};

// With no engine installed the helpers answer as for a page without elements or forms,
// and what needs the engine fails cleanly.
TEST_F(NativeVarkHelpersTest, TheStandInAnswersAsNoEngine) {
  EXPECT_EQ(Native(kFoldingCapabilities, {I(100), Browser()}).value, 0);
  EXPECT_EQ(Native(kFormFlags, {Null(), I(100), Browser()}).value, 0);
  EXPECT_EQ(Native(kLinkContentFold, {I(100), I(0), Null(), Browser()}).value, 0);
  CallResult next = Native(kLinkAreasNext, {Null(), Null(), Browser()});
  EXPECT_EQ(next.exception, 28) << "the result object is checked first";
  CallResult unfold = Native(kUnfoldFocusLink, {Null(), Null(), Browser()});
  EXPECT_EQ(unfold.exception, 0);
  EXPECT_EQ(unfold.value, 0);
  EXPECT_EQ(Native(kFormVariables, {Null(), I(1), I(2), Browser()}).exception, 26);
  EXPECT_EQ(Native(kTextAreas, {Null(), I(0), I(0), I(1), I(1), Null(), Browser()}).exception, 26);
  EXPECT_EQ(SetAutoComplete({"a", "b"}).exception, 26);
  EXPECT_EQ(SetAutoComplete({"a"}).exception, 0) << "fewer than two elements: nothing to give";
}

TEST_F(NativeVarkHelpersTest, FormVariablesStayInsideTheArraySizedBeforehand) {
  InstallFake();
  gSubmitName = "go";
  // More variables than counted: the array ends where it was sized.
  gFieldCount = 1;
  gVariables = {{NVX_OK, "a", "1"}, {NVX_OK, "b", "2"}, {NVX_OK, "c", "3"}};
  EXPECT_EQ(Strings(Native(kFormSubmitVariables, {I(5), Null(), I(1), I(2), Browser()})),
            (std::vector<std::string>{"x", "1", "y", "2", "go", "Send", "a", "1"}));
  // A control without a name is passed over; its room stays null.
  gFieldCount = 3;
  gVariables = {{NVX_OK, "a", "1"}, {NVX_FAILED, "", ""}, {NVX_OK, "c", "3"}};
  EXPECT_EQ(Strings(Native(kFormVariables, {Null(), I(1), I(2), Browser()})),
            (std::vector<std::string>{"x", "1", "y", "2", "a", "1", "c", "3", "<null>", "<null>"}));
  // A value that cannot be a String ends the array there.
  gFieldCount = 2;
  gVariables = {{NVX_OK, "a", "\xC3"}, {NVX_OK, "b", "2"}};
  EXPECT_EQ(Strings(Native(kFormSubmitVariables, {I(5), Null(), I(1), I(2), Browser()})),
            (std::vector<std::string>{"x", "1", "y", "2", "go", "Send", "a", "<null>", "<null>", "<null>"}));
  // Memory running out while reading the variables raises 29.
  gVariables = {{NVX_NO_MEMORY, "", ""}};
  EXPECT_EQ(Native(kFormSubmitVariables, {I(5), Null(), I(1), I(2), Browser()}).exception, 29);
}

TEST_F(NativeVarkHelpersTest, AutoCompleteTextsArePackedAsPairs) {
  InstallFake();
  struct Row {
    std::vector<std::string> texts;
    std::string packed;  // "" when nothing reaches the engine
  } rows[] = {
      {{"user%20name", "b%C3%A9a"},
       "user name|b\xC3\xA9"
       "a|1"},
      {{"0", "alice", "1", "pw", "stray"}, "0|alice|1|pw|2"},  // the odd last element is left out
      {{"n", "v", "<null>", "%00"}, "n|v||%00|2"},             // null is empty; a decoded NUL is refused
      {{}, ""},
      {{"lonely"}, ""},
  };
  for (const Row& row : rows) {
    gPacked.clear();
    gApplied.clear();
    CallResult r = SetAutoComplete(row.texts);
    ASSERT_EQ(r.exception, 0) << r.message;
    if (row.packed.empty()) {
      EXPECT_TRUE(gPacked.empty());
      continue;
    }
    EXPECT_EQ(gPacked, std::vector<std::string>{row.packed});
    EXPECT_EQ(gApplied, std::vector<VarkAutoCompleteValues*>{kValues});
  }
  // A list that cannot be made: its failure raised, nothing applied (and nothing leaks).
  gCreateStatus = NVX_NO_MEMORY;
  gApplied.clear();
  EXPECT_EQ(SetAutoComplete({"a", "b"}).exception, 29);
  EXPECT_TRUE(gApplied.empty());
}

TEST_F(NativeVarkHelpersTest, TextAreasNeedTheVectorAndAlwaysEmptyIt) {
  InstallFake();
  gTextAreasStatus = NVX_NO_MEMORY;
  EXPECT_EQ(Native(kTextAreas, {Null(), I(1), I(2), I(3), I(4), Null(), Browser()}).exception, 29);
  _NvxVector* blocks = NvxVMInstance_getTextBlocksBuffer(instance());
  EXPECT_EQ(NvxVector_count(blocks), 0);
  gTextAreasStatus = NVX_OK;
  CallResult r = Native(kTextAreas, {Null(), I(1), I(2), I(3), I(4), Null(), Browser()});
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(std::vector<int32_t>(dovra_int_array_data(vm(), dovra_ref_t(r.value), 0),
                                 dovra_int_array_data(vm(), dovra_ref_t(r.value), 0) + 4),
            (std::vector<int32_t>{1, 2, 3, 4}));
  // Without the instance's vector there is nowhere to collect them.
  instance()->varkInfo.textBlocksBuffer = nullptr;
  EXPECT_EQ(Native(kTextAreas, {Null(), I(1), I(2), I(3), I(4), Null(), Browser()}).exception, 28);
  instance()->varkInfo.textBlocksBuffer = blocks;
}

TEST_F(NativeVarkHelpersTest, AnUnfoldSearchThatDoesNotMoveOnEnds) {
  InstallFake();
  gStuckLink = 40;  // the same link after every link
  dovra_ref_t browser = Browser().ref;
  CallResult r = CallFilled(500 - kUnfoldFocusLink, {}, 3, [&](dovra_ref_t* slots) {
    slots[2] = browser;
    int32_t* data = nullptr;
    ASSERT_EQ(dovra_new_int_array(vm(), 3, &slots[0], &data), nullptr);
  });
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);
}

}  // namespace
