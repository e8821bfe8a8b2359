// The browser helpers (folding capabilities, link areas and folds, text areas, form flags,
// form variables, auto-complete values) through the real VM over the real document engine.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/natives/nvx_instance.h"
#include "vesk/engine/nvx_document_elements.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/natives/testing/nvx_engine_natives_test_host.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_record.h"

namespace {

using nvx_test::Arg;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::PageBuilder;
using nvx_test::R;
using Nodes = vark_test::Bytes;
using vark_test::Element;
using vark_test::F;
using vark_test::Writer;

std::string Str(const Nodes& b) { return std::string(b.begin(), b.end()); }
std::string Offset24(uint32_t offset) { return Str(Writer().u24(offset).bytes()); }

constexpr int32_t kFoldingCapabilities = -32, kFormVariables = -33, kFormSubmitVariables = -34, kFormFlags = -38,
                  kSetAutoComplete = -44, kLinkAreasNext = -65, kTextAreas = -66, kLinkContentFold = -95,
                  kUnfoldFocusLink = -96;

// A second kept object (exports 120 and 121) next to the fixture's one.
constexpr char kKeepInfo[] = R"(
.refstatic INFO
.func keepInfo refs=1 export=120
    load_ref_local_0 store_ref_static INFO return
.func info export=121
    load_ref_static INFO return_ref
)";

class HelpersEngineTest : public nvx_test::EngineNativesTest {
 protected:
  void SetUp() override {
    EngineNativesTest::SetUp();
    BootEngine({kFoldingCapabilities, kFormVariables, kFormSubmitVariables, kFormFlags, kSetAutoComplete,
                kLinkAreasNext, kTextAreas, kLinkContentFold, kUnfoldFocusLink},
               kKeepInfo);
    // Every allocation collects first: a reference the helpers hold outside the roots
    // across one is caught at once.
    if (!HasFatalFailure()) dovra_set_collect_on_allocation(vm(), true);
  }
  // A page of the elements, then one input element per field (the fields after them).
  // ids_ holds the element ids in order, the inputs' last.
  void ShowForm(const std::vector<Nodes>& elements, const std::vector<Nodes>& fields, const Nodes& trailing = {}) {
    PageBuilder b;
    b.elements = elements;
    b.fields = fields;
    b.trailing = trailing;
    size_t size = 0;
    for (const Nodes& e : elements) size += e.size();
    for (size_t i = 0; i < fields.size(); ++i) size += Input(int(i), 0).size();
    for (size_t i = 0; i < fields.size(); ++i) b.elements.push_back(Input(int(i), uint32_t(b.FieldOffset(i, size))));
    ShowPage(b.Build());
    ids_ = b.ids;
  }
  // A page of the elements with further nodes after their list.
  void ShowElements(const std::vector<Nodes>& elements, const std::vector<Nodes>& nodes = {}) {
    PageBuilder b;
    b.elements = elements;
    b.fields = nodes;
    ShowPage(b.Build());
    ids_ = b.ids;
  }
  static Nodes Input(int i, uint32_t field) { return Element(16, 'I', {{0, 300 + 30 * i, 100, 20}}, Offset24(field)); }

  void TearDown() override {
    NvxMemory_setGate(nullptr);
    EngineNativesTest::TearDown();
  }

  // Calls setAutoCompleteValues with a String[] of the texts (null for "<null>"), made into
  // the call's slot.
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

  // A result object of the link searches, kept in a static of its own (Info()).
  void MakeLinkInfo() {
    dovra_ref_t info = 0;
    ASSERT_EQ(dovra_new_object(vm(), NVX_OBJECT_WORDS_VMLinkInfo, NVX_CLASS_SLOT_VMLinkInfo, &info), nullptr);
    ASSERT_EQ(Call(120, {}, {info}).exception, 0);
  }
  Arg Info() { return R(dovra_ref_t(Call(121).value)); }
  Arg IntArray(const std::vector<int32_t>& values) {
    dovra_ref_t array = 0;
    int32_t* data = nullptr;
    EXPECT_EQ(dovra_new_int_array(vm(), int32_t(values.size()), &array, &data), nullptr);
    for (size_t i = 0; i < values.size(); i++) data[i] = values[i];
    CallResult kept;
    kept.kind = 2;
    kept.value = int32_t(array);
    Keep(kept);
    return Kept();
  }
  std::vector<int32_t> Ints(dovra_ref_t array) {
    std::vector<int32_t> v;
    if (!array) return v;
    int32_t* data = dovra_int_array_data(vm(), array, 0);
    v.assign(data, data + dovra_int_array_length(vm(), array));
    return v;
  }
  std::vector<int32_t> Ints(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    return Ints(dovra_ref_t(r.value));
  }
  // The elements of a String[], "<null>" for null elements.
  std::vector<std::string> Strings(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    std::vector<std::string> v;
    dovra_ref_t array = dovra_ref_t(r.value);
    if (!array) return v;
    for (int32_t i = 0; i < dovra_ref_array_length(vm(), array); i++)
      v.push_back(Text(dovra_ref_array_get(vm(), array, i)));
    return v;
  }
  std::string Current(int32_t element) {
    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(NvxDocumentLite_getCurrentFormValue(Document(), element, &text, &length), NVX_OK);
    return std::string(text, size_t(length));
  }
  void AddLoginDescriptor(const std::string& user, const std::string& password) {
    VarkFormFillRecord record{};
    record.texts[0] = VarkText{reinterpret_cast<const uint8_t*>(user.data()), uint16_t(user.size())};
    record.texts[1] = VarkText{reinterpret_cast<const uint8_t*>(password.data()), uint16_t(password.size())};
    ASSERT_EQ(NvxDocumentLite_addFormFillDescriptor(Document(), &record), NVX_OK);
  }

  std::vector<int32_t> ids_;
};

TEST_F(HelpersEngineTest, FoldingCapabilitiesOfAContainerAndItsFoldingKeys) {
  ShowElements({Element(16, 'C', {{0, 0, 320, 100}}, "", "", {{'B', ""}, {'r', ""}}),
                Element(16, 'L', {{0, 100, 50, 10}}, "http://x/", "", {{'F', ""}, {'l', ""}, {'t', "text"}}),
                Element(16, 'C', {{0, 200, 320, 50}}, "")});
  EXPECT_EQ(Native(kFoldingCapabilities, {I(ids_[0]), Browser()}).value, 26);
  EXPECT_EQ(Native(kFoldingCapabilities, {I(ids_[1]), Browser()}).value, 5) << "not a container: the keys alone";
  EXPECT_EQ(Native(kFoldingCapabilities, {I(ids_[2]), Browser()}).value, 16);
  EXPECT_EQ(Native(kFoldingCapabilities, {I(0), Browser()}).value, 0) << "no element";
  EXPECT_EQ(Native(kFoldingCapabilities, {I(ids_[0]), Null()}).exception, 28);
}

TEST_F(HelpersEngineTest, LinkContentFoldsAre24BitBigEndianGroups) {
  ShowElements({Element(16, 'L', {{0, 0, 10, 10}}, "\x01\x02\x03\xFF\xFE\xFD\x07", "", {{'x', "\x10\x20\x30\x40\x50"}}),
                Element(16, 'L', {{0, 20, 10, 10}}, "ab")});
  EXPECT_EQ(Ints(Native(kLinkContentFold, {I(ids_[0]), I(0), Null(), Browser()})),
            (std::vector<int32_t>{0x010203, 0xFFFEFD}))
      << "the data; the spare byte dropped, no sign";
  EXPECT_EQ(Ints(Native(kLinkContentFold, {I(ids_[0]), I('x'), Null(), Browser()})), (std::vector<int32_t>{0x102030}));
  // A given array is resized and given back.
  IntArray({9, 9, 9, 9, 9});
  CallResult r = Native(kLinkContentFold, {I(ids_[0]), I(0), Kept(), Browser()});
  EXPECT_EQ(Ints(r), (std::vector<int32_t>{0x010203, 0xFFFEFD}));
  EXPECT_EQ(dovra_ref_t(r.value), Kept().ref);
  // Two bytes make no group; a missing attribute or element gives null and leaves the
  // array alone.
  EXPECT_EQ(Ints(Native(kLinkContentFold, {I(ids_[1]), I(0), Null(), Browser()})), std::vector<int32_t>{});
  for (int32_t key : {int32_t('q'), 300}) {
    CallResult none = Native(kLinkContentFold, {I(ids_[0]), I(key), Kept(), Browser()});
    EXPECT_EQ(none.exception, 0);
    EXPECT_EQ(none.value, 0) << key;
  }
  EXPECT_EQ(Native(kLinkContentFold, {I(0), I(0), Kept(), Browser()}).value, 0);
  EXPECT_EQ(Ints(Kept().ref).size(), 2u);
  EXPECT_EQ(Native(kLinkContentFold, {I(ids_[0]), I(0), Kept(), Null()}).exception, 28);
}

TEST_F(HelpersEngineTest, TextAreasOfARangeInVectorOrder) {
  // Text-area entries: left, top, right, bottom (the flat one is not indexed). The page
  // has no folds: view and page coordinates agree.
  Nodes areas =
      Writer().u24(5).u24(40).u24(60).u24(40).u24(5).u24(50).u24(60).u24(70).u24(10).u24(500).u24(90).u24(520).bytes();
  ShowElements({Element(16, 'L', {{0, 0, 10, 10}}, "http://x/")}, {vark_test::M('T', areas)});
  CallResult all = Native(kTextAreas, {Null(), I(0), I(0), I(320), I(2000), Null(), Browser()});
  EXPECT_EQ(Ints(all), (std::vector<int32_t>{10, 500, 80, 20, 5, 50, 55, 20})) << "in the index's order";
  EXPECT_EQ(NvxVector_count(NvxVMInstance_getTextBlocksBuffer(instance())), 0) << "the vector is emptied";
  IntArray({1, 2, 3, 4, 5, 6, 7, 8});
  CallResult top = Native(kTextAreas, {Null(), I(0), I(0), I(320), I(100), Kept(), Browser()});
  EXPECT_EQ(Ints(top), (std::vector<int32_t>{5, 50, 55, 20}));
  EXPECT_EQ(dovra_ref_t(top.value), Kept().ref) << "resized in place";
  EXPECT_EQ(Ints(Native(kTextAreas, {Null(), I(0), I(1000), I(320), I(100), Null(), Browser()})),
            std::vector<int32_t>{});
  EXPECT_EQ(Native(kTextAreas, {Null(), I(0), I(0), I(1), I(1), Null(), Null()}).exception, 28);
}

TEST_F(HelpersEngineTest, LinkAreasOneElementAtATimeIntoTheResultObject) {
  ShowElements({Element(16, 'L', {{10, 10, 20, 10}, {10, 600, 30, 10}}, "http://a/"),
                Element(16, 'L', {{100, 40, 50, 12}}, "http://b/"),
                Element(16, 'L', {{10, 1500, 5, 5}}, "http://far/")});
  ASSERT_EQ(NvxDocumentLite_findLinkAreasInit(Document(), nullptr, 0, 0, 0, 320, 1000), NVX_OK);
  MakeLinkInfo();
  std::vector<std::pair<int32_t, std::vector<int32_t>>> found;
  for (int i = 0; i < 5; i++) {
    CallResult r = Native(kLinkAreasNext, {Null(), Info(), Browser()});
    ASSERT_EQ(r.exception, 0) << r.message;
    if (!r.value) break;
    dovra_ref_t object = Info().ref;
    found.emplace_back(dovra_get_field(vm(), object, 1), Ints(dovra_ref_t(dovra_get_field(vm(), object, 0))));
  }
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> expected = {{ids_[0], {10, 10, 20, 10, 10, 600, 30, 10}},
                                                                          {ids_[1], {100, 40, 50, 12}}};
  EXPECT_EQ(found, expected);
  EXPECT_EQ(Native(kLinkAreasNext, {Null(), Null(), Browser()}).exception, 28) << "no object to fill";
  EXPECT_EQ(Native(kLinkAreasNext, {Null(), Info(), Null()}).exception, 28);
}

TEST_F(HelpersEngineTest, TheFocusLinkOfAFoldedBlockIsTheFirstMarkedOne) {
  // Blocks: [0, 100) shown, [100, 150) folded, [150, 350) shown.
  Writer blocks;
  blocks.u16(0).u8(50).u16(7).u24(9);
  for (auto [height, flags] : std::vector<std::pair<int, int>>{{100, 1}, {50, 0}, {200, 1}})
    blocks.u24(uint32_t(height)).u8(uint32_t(flags)).u16(0);
  ShowElements({Element(16, 'L', {{0, 20, 10, 10}}, "http://shown/", "", {{'f', ""}}),
                Element(16, 'L', {{0, 110, 10, 10}, {0, 200, 10, 10}}, "http://unmarked/"),
                Element(16, 'L', {{0, 120, 10, 10}, {0, 130, 10, 10}}, "http://focus/", "", {{'f', ""}})},
               {vark_test::M('C', blocks.bytes())});
  IntArray({0, 0, 1});
  // Without a result object one is made.
  CallResult r = Native(kUnfoldFocusLink, {Kept(), Null(), Browser()});
  ASSERT_EQ(r.exception, 0) << r.message;
  ASSERT_NE(r.value, 0);
  dovra_ref_t object = dovra_ref_t(r.value);
  EXPECT_EQ(dovra_class_of(vm(), object), dovra_class_at(vm(), NVX_CLASS_SLOT_VMLinkInfo));
  EXPECT_EQ(dovra_get_field(vm(), object, 1), ids_[2]);
  EXPECT_EQ(Ints(dovra_ref_t(dovra_get_field(vm(), object, 0))), (std::vector<int32_t>{0, 120, 10, 10, 0, 130, 10, 10}))
      << "the link's own areas";
  // A given object is filled and answered.
  MakeLinkInfo();
  IntArray({0, 0, 1});
  r = Native(kUnfoldFocusLink, {Kept(), Info(), Browser()});
  EXPECT_EQ(dovra_ref_t(r.value), Info().ref);
  EXPECT_EQ(dovra_get_field(vm(), Info().ref, 1), ids_[2]);
  // A block without a marked link, an empty path and a short object give nothing.
  EXPECT_EQ(Native(kUnfoldFocusLink, {IntArray({0, 0, 2}), Null(), Browser()}).value, 0);
  EXPECT_EQ(Native(kUnfoldFocusLink, {IntArray({0, 0}), Null(), Browser()}).value, 0);
  IntArray({1, 2, 3});
  EXPECT_EQ(Native(kUnfoldFocusLink, {Null(), Kept(), Browser()}).exception, 28) << "an array has no fields to fill";
}

TEST_F(HelpersEngineTest, FormFlagsOfTextFieldsChecksAndSelects) {
  Nodes list = Writer().u24(3).text("r").text("Red").text("g").text("Green").text("b").text("Blue").bytes();
  std::vector<Nodes> fields = {F(16, 0, 0, 'x', 8, "q", ""), F(16, 0, 0, 'c', 1, "box", "on"),
                               F(16, 0, 0, 's', 4, "colour", "g", 0), F(16, 0, 0, 'f', 0, "file", "")};
  // The select's option list follows the fields; its offset is known once they are.
  PageBuilder probe;
  probe.fields = fields;
  size_t inputs = 0;
  for (size_t i = 0; i < fields.size(); ++i) inputs += Input(int(i), 0).size();
  fields[2] = F(16, 0, 0, 's', 4, "colour", "g", uint32_t(probe.FieldOffset(fields.size(), inputs) + 4));
  ShowForm({}, fields, list);
  EXPECT_EQ(Ints(Native(kFormFlags, {Null(), I(ids_[0]), Browser()})), (std::vector<int32_t>{8, 0, -1}))
      << "the hint shows while the field holds nothing";
  EXPECT_EQ(Ints(Native(kFormFlags, {Null(), I(ids_[1]), Browser()})), (std::vector<int32_t>{1, 0, -1}));
  EXPECT_EQ(Ints(Native(kFormFlags, {Null(), I(ids_[2]), Browser()})),
            (std::vector<int32_t>{0, 1, 3, 1, 0, 360, 100, 20}));
  CallResult file = Native(kFormFlags, {Null(), I(ids_[3]), Browser()});
  EXPECT_EQ(file.exception, 0);
  EXPECT_EQ(file.value, 0) << "a file input is not shown as a control";
  EXPECT_EQ(Native(kFormFlags, {Null(), I(0), Browser()}).value, 0);
  ASSERT_EQ(NvxDocumentLite_setFormValue(Document(), ids_[0], "typed", -1), NVX_OK);
  EXPECT_EQ(Ints(Native(kFormFlags, {Null(), I(ids_[0]), Browser()})), (std::vector<int32_t>{0, 0, -1}));
  EXPECT_EQ(Native(kFormFlags, {Null(), I(ids_[0]), Null()}).exception, 28);
}

TEST_F(HelpersEngineTest, FormVariablesWithTheSubmitControlAndTheEnteredValues) {
  ShowForm({Element(16, 'S', {{0, 0, 40, 20}}, "Search now", "", {{'t', "go"}})},
           {F(16, 0, 0, 'x', 0, "q", ""), F(16, 0, 0, 'x', 0, "", ""), F(16, 0, 0, 'x', 0, "lang", "en")});
  int32_t submit = ids_[0];
  // Nothing entered: the point alone, with the submit control's name and value.
  EXPECT_EQ(Strings(Native(kFormVariables, {Null(), I(7), I(9), Browser()})),
            (std::vector<std::string>{"x", "7", "y", "9"}));
  EXPECT_EQ(Strings(Native(kFormSubmitVariables, {I(submit), Null(), I(-3), I(9), Browser()})),
            (std::vector<std::string>{"x", "-3", "y", "9", "go", "Search now"}));

  ASSERT_EQ(NvxDocumentLite_setFormValue(Document(), ids_[1], "a&b", -1), NVX_OK);
  ASSERT_EQ(NvxDocumentLite_setFormValue(Document(), ids_[3], "fr", -1), NVX_OK);
  EXPECT_EQ(Strings(Native(kFormSubmitVariables, {I(submit), Null(), I(1), I(2), Browser()})),
            (std::vector<std::string>{"x", "1", "y", "2", "go", "Search now", "q", "a%26b", "lang", "fr"}));
  // A field without a name sends nothing: its room stays null at the end.
  ASSERT_EQ(NvxDocumentLite_setFormValue(Document(), ids_[2], "lost", -1), NVX_OK);
  EXPECT_EQ(Strings(Native(kFormVariables, {Null(), I(1), I(2), Browser()})),
            (std::vector<std::string>{"x", "1", "y", "2", "q", "a%26b", "lang", "fr", "<null>", "<null>"}));
  // An element that is no submit control gives no name.
  EXPECT_EQ(Strings(Native(kFormSubmitVariables, {I(ids_[1]), Null(), I(1), I(2), Browser()})).size(), 10u);
  EXPECT_EQ(Native(kFormVariables, {Null(), I(1), I(2), Null()}).exception, 28);
}

TEST_F(HelpersEngineTest, FormVariablesAddTheLoginFieldsOfTheSubmitControlsForm) {
  ShowForm({Element(16, 'S', {{0, 0, 40, 20}}, "Log in", "", {{'t', "f1igo"}}),
            Element(16, 'S', {{0, 30, 40, 20}}, "Other", "", {{'t', "f2igo"}})},
           {F(16, 0, 0, 'x', 0, "f1iuser", "guest"), F(16, 0, 0, 'p', 0, "f1ipass", "pw0")});
  AddLoginDescriptor("f1iuser", "f1ipass");
  EXPECT_EQ(Strings(Native(kFormSubmitVariables, {I(ids_[0]), Null(), I(0), I(0), Browser()})),
            (std::vector<std::string>{"x", "0", "y", "0", "f1igo", "Log in", "f1iuser", "guest", "f1ipass", "pw0"}));
  // Another form's submit control: the first login field's prefix differs, nothing is added.
  EXPECT_EQ(Strings(Native(kFormSubmitVariables, {I(ids_[1]), Null(), I(0), I(0), Browser()})),
            (std::vector<std::string>{"x", "0", "y", "0", "f2igo", "Other"}));
  // The user typed a name: it is sent as entered, and only the password field is added.
  ASSERT_EQ(NvxDocumentLite_setFormValue(Document(), ids_[2], "bob", -1), NVX_OK);
  EXPECT_EQ(Strings(Native(kFormSubmitVariables, {I(ids_[0]), Null(), I(0), I(0), Browser()})),
            (std::vector<std::string>{"x", "0", "y", "0", "f1igo", "Log in", "f1iuser", "bob", "f1ipass", "pw0"}));
}

TEST_F(HelpersEngineTest, AutoCompleteValuesArePercentDecodedPairsForTheLoginForm) {
  ShowForm({}, {F(16, 0, 0, 'x', 0, "login", ""), F(16, 0, 0, 'p', 0, "pass", ""), F(16, 0, 0, 'x', 0, "note", "")});
  AddLoginDescriptor("login", "pass");
  // "0" names the user field's value, "1" the password field's; the odd last element is
  // left out.
  dovra_ref_t array = 0;
  ASSERT_EQ(dovra_new_ref_array(vm(), 7, &array, nullptr), nullptr);
  CallResult kept;
  kept.kind = 2;
  kept.value = int32_t(array);
  Keep(kept);
  const char* texts[] = {"0", "%61lice", "1", "hunter%32", "note", "a%00b", "stray"};
  for (int32_t i = 0; i < 7; i++) {
    dovra_ref_t s = 0;
    ASSERT_EQ(dovra_new_string(vm(), texts[i], &s), nullptr);
    dovra_ref_array_set(vm(), Kept().ref, i, s);
  }
  CallResult r = Native(kSetAutoComplete, {Kept(), Browser()});
  ASSERT_EQ(r.exception, 0) << r.message;
  EXPECT_EQ(Current(ids_[0]), "alice");
  EXPECT_EQ(Current(ids_[1]), "hunter2");
  EXPECT_EQ(Current(ids_[2]), "a%00b") << "a text that would decode to NUL stays as it came";
  EXPECT_EQ(Native(kSetAutoComplete, {Null(), Browser()}).exception, 0);
  EXPECT_EQ(Native(kSetAutoComplete, {Kept(), Null()}).exception, 28);
}

// A disposed engine has let its page go: the helpers answer as for a page without
// elements instead of reading what is gone.
TEST_F(HelpersEngineTest, ADisposedPageHasNoElementsOrFormsLeft) {
  ShowForm({Element(16, 'C', {{0, 0, 320, 100}}, "", "", {{'B', ""}})}, {F(16, 0, 0, 'x', 0, "q", "")});
  NvxDocumentLite_dispose(Document());
  EXPECT_EQ(Native(kFoldingCapabilities, {I(ids_[0]), Browser()}).value, 0);
  EXPECT_EQ(Native(kFormFlags, {Null(), I(ids_[1]), Browser()}).value, 0);
  EXPECT_EQ(Native(kLinkContentFold, {I(ids_[0]), I(0), Null(), Browser()}).value, 0);
  EXPECT_EQ(Ints(Native(kTextAreas, {Null(), I(0), I(0), I(320), I(100), Null(), Browser()})), std::vector<int32_t>{});
  EXPECT_EQ(Native(kUnfoldFocusLink, {IntArray({0, 0, 0}), Null(), Browser()}).value, 0);
  EXPECT_EQ(Native(kFormVariables, {Null(), I(0), I(0), Browser()}).exception, 26);
}

// The engine hands the variables escaped, each ending before a byte that is no UTF-8, so
// every one becomes a String; memory running out while they are read raises 29 and
// answers nothing.
TEST_F(HelpersEngineTest, FormVariablesAreStringsAndAFailedReadRaises) {
  ShowForm({Element(16, 'S', {{0, 0, 40, 20}}, "Send", "", {{'t', "go"}})},
           {F(16, 0, 0, 'x', 0, "a", ""), F(16, 0, 0, 'x', 0, "b", "")});
  ASSERT_EQ(NvxDocumentLite_setFormValue(Document(), ids_[1], "\xC3", -1), NVX_OK);
  ASSERT_EQ(NvxDocumentLite_setFormValue(Document(), ids_[2], "2&3", -1), NVX_OK);
  EXPECT_EQ(Strings(Native(kFormSubmitVariables, {I(ids_[0]), Null(), I(1), I(2), Browser()})),
            (std::vector<std::string>{"x", "1", "y", "2", "go", "Send", "a", "", "b", "2%263"}));
  ASSERT_EQ(NvxDocumentLite_setFormValue(Document(), ids_[1], "\xC3\xA9", -1), NVX_OK);
  NvxMemory_setGate([](size_t size) { return size != sizeof("\xC3\xA9"); });
  CallResult r = Native(kFormVariables, {Null(), I(1), I(2), Browser()});
  NvxMemory_setGate(nullptr);
  EXPECT_EQ(r.exception, 29);
  EXPECT_EQ(r.value, 0);
}

TEST_F(HelpersEngineTest, AutoCompleteTextsArePackedAsPairs) {
  ShowForm({}, {F(16, 0, 0, 'x', 0, "user name", ""), F(16, 0, 0, 'p', 0, "pass", "")});
  AddLoginDescriptor("user name", "pass");
  struct Row {
    const char* name;
    std::vector<std::string> texts;
    std::string user, pass;  // the fields' values after
  } rows[] = {
      {"names and values decoded",
       {"0", "user%20name", "1", "b%C3%A9a"},
       "user name",
       "b\xC3\xA9"
       "a"},
      {"null is empty", {"0", "<null>", "1", "pw"}, "", "pw"},
      {"nothing to give", {}, "", "pw"},
      {"a lonely element", {"0"}, "", "pw"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CallResult r = SetAutoComplete(row.texts);
    ASSERT_EQ(r.exception, 0) << r.message;
    EXPECT_EQ(Current(ids_[0]), row.user);
    EXPECT_EQ(Current(ids_[1]), row.pass);
  }
  // A list that cannot be made: 29, nothing applied.
  NvxMemory_setGate([](size_t) { return false; });
  CallResult r = SetAutoComplete({"0", "late", "1", "late"});
  NvxMemory_setGate(nullptr);
  EXPECT_EQ(r.exception, 29);
  EXPECT_EQ(Current(ids_[0]), "");
}

// The text runs are collected in the instance's vector, which is always emptied; a failing
// append raises, and without the vector there is nowhere to collect them.
TEST_F(HelpersEngineTest, TextAreasNeedTheVectorAndAlwaysEmptyIt) {
  Writer entries;
  entries.u24(12);
  for (uint32_t i = 0; i < 12; ++i) entries.u24(5).u24(10 * i).u24(60).u24(10 * i + 8);
  ShowElements({Element(16, 'L', {{0, 0, 10, 10}}, "http://x/")}, {vark_test::M('T', entries.bytes())});
  _NvxVector* blocks = NvxVMInstance_getTextBlocksBuffer(instance());
  // The vector has room for ten areas: the eleventh needs more memory.
  NvxMemory_setGate([](size_t) { return false; });
  CallResult failed = Native(kTextAreas, {Null(), I(0), I(0), I(320), I(2000), Null(), Browser()});
  NvxMemory_setGate(nullptr);
  EXPECT_EQ(failed.exception, 29);
  EXPECT_EQ(NvxVector_count(blocks), 0);
  // Without the gate: more areas than the vector had room for, four ints each.
  std::vector<int32_t> areas = Ints(Native(kTextAreas, {Null(), I(0), I(0), I(320), I(2000), Null(), Browser()}));
  EXPECT_GT(areas.size(), 40u);
  EXPECT_EQ(areas.size() % 4, 0u);
  EXPECT_EQ(NvxVector_count(blocks), 0);
  instance()->varkInfo.textBlocksBuffer = nullptr;
  EXPECT_EQ(Native(kTextAreas, {Null(), I(0), I(0), I(320), I(2000), Null(), Browser()}).exception, 28);
  instance()->varkInfo.textBlocksBuffer = blocks;
}

// A disposed page: no element to fill a result object with, no form to read.
TEST_F(HelpersEngineTest, ADisposedPageChecksItsArgumentsAllTheSame) {
  ShowForm({Element(16, 'L', {{0, 0, 10, 10}}, "http://x/")}, {F(16, 0, 0, 'x', 0, "q", "")});
  NvxDocumentLite_dispose(Document());
  EXPECT_EQ(Native(kLinkAreasNext, {Null(), Null(), Browser()}).exception, 28) << "the result object first";
  CallResult unfold = Native(kUnfoldFocusLink, {Null(), Null(), Browser()});
  EXPECT_EQ(unfold.exception, 0);
  EXPECT_EQ(unfold.value, 0);
  EXPECT_EQ(Native(kTextAreas, {Null(), I(0), I(0), I(1), I(1), Null(), Browser()}).exception, 0);
  EXPECT_EQ(SetAutoComplete({"a", "b"}).exception, 26);
  EXPECT_EQ(SetAutoComplete({"a"}).exception, 0) << "fewer than two elements: nothing to give";
}

}  // namespace
