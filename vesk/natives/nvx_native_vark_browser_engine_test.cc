// The browser natives through the real VM over the real document engine: the page's facts,
// links and forms as the program reads and changes them.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/natives/nvx_instance.h"
#include "vesk/engine/nvx_document_elements.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/natives/nvx_engine_natives_test_host.h"
#include "vesk/vark/vark_record.h"
#include "vesk/vark/vark_test_writer.h"

namespace {

using nvx_test::Arg;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::PageBuilder;
using nvx_test::S;
using vark_test::Element;
using vark_test::F;

// The natives these tests call.
const std::vector<int32_t> kNatives = {-17, -18, -23, -25, -26, -27, -28, -29,  -30,  -31, -35,
                                       -36, -39, -40, -41, -42, -43, -45, -49,  -50,  -51, -52,
                                       -53, -54, -55, -64, -67, -68, -69, -103, -105, -106};

class BrowserEngineTest : public nvx_test::EngineNativesTest {
 protected:
  void SetUp() override {
    EngineNativesTest::SetUp();
    BootEngine(kNatives);
  }

  // The String a native answered; "<null>" for null.
  std::string Answer(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    EXPECT_EQ(r.kind, 2);
    return Text(dovra_ref_t(r.value));
  }
  std::string TextOf(int32_t id, int32_t element) { return Answer(Native(id, {I(element), Browser()})); }
  int32_t IntOf(int32_t id, int32_t element) {
    CallResult r = Native(id, {I(element), Browser()});
    EXPECT_EQ(r.exception, 0) << r.message;
    return r.value;
  }
  int32_t Fact(int32_t id) {
    CallResult r = Native(id, {Browser()});
    EXPECT_EQ(r.exception, 0) << r.message;
    return r.value;
  }
};

TEST_F(BrowserEngineTest, ASavedPageLoadsBehindTheBrowserObject) {
  PageBuilder b;
  b.elements = {Element(16, 'L', {{10, 10, 100, 20}}, "http://example.com/next")};
  ShowPage(b.Build());
  EXPECT_EQ(NvxDocumentLite_getProgressInfo(Document()).state, NVX_LOAD_COMPLETE);
  EXPECT_EQ(Fact(-52), 2);
  ASSERT_EQ(Native(-23, {Browser()}).exception, 0);
  EXPECT_EQ(dovra_get_field(vm(), Browser().ref, 3), 100) << "the percent";
  EXPECT_FALSE(Resynced());
}

TEST_F(BrowserEngineTest, AMissingSavedPageStillGivesTheBrowserAfterTheResync) {
  CallResult r = Native(-16, LoadArgs("file://" + documents() + "/savedpages/gone.vark"));
  ASSERT_EQ(r.exception, 0) << r.message;
  ASSERT_EQ(r.kind, 2);
  EXPECT_NE(NvxNative_getRecord(vm(), dovra_ref_t(r.value), NVX_CLASS_SLOT_VMNativeVARKBrowser), nullptr);
  EXPECT_TRUE(Resynced());
}

TEST_F(BrowserEngineTest, PageFactsFromTheHeaderAndTheMetaViewport) {
  PageBuilder b;
  vark_test::Header header;
  header.flags = 0x10 | 0x04;  // may be shared; security level 2
  header.maxAge = 321;
  b.header = vark_test::HeaderNode(header);
  b.fields = {vark_test::M('V', vark_test::Writer().u16(980).u16(100).u16(0xFFFF).u8(7).bytes())};
  ShowPage(b.Build());
  EXPECT_EQ(Fact(-51), 2);
  EXPECT_EQ(Fact(-68), 1);
  EXPECT_EQ(Fact(-55), 321);
  EXPECT_EQ(Fact(-103), -1) << "not a private tab";
  EXPECT_EQ(Fact(-49), 0) << "no initial scroll point";
  EXPECT_EQ(Fact(-50), 0);
  CallResult info = Native(-105, {Browser()});
  ASSERT_EQ(info.exception, 0) << info.message;
  ASSERT_NE(info.value, 0);
  dovra_ref_t object = dovra_ref_t(info.value);
  EXPECT_EQ(dovra_class_of(vm(), object), dovra_class_at(vm(), NVX_CLASS_SLOT_VMMetaViewportInfo));
  EXPECT_EQ(dovra_get_field(vm(), object, 0), 980);
  EXPECT_EQ(dovra_get_field(vm(), object, 1), 100);
  EXPECT_EQ(dovra_get_field(vm(), object, 2), 0xFFFF) << "unsigned";
  EXPECT_EQ(dovra_get_field(vm(), object, 3), 7);

  // A page without either: plain facts and no meta-viewport object.
  ShowPage(PageBuilder().Build(), "plain.vark");
  EXPECT_EQ(Fact(-51), 0);
  EXPECT_EQ(Fact(-68), 0);
  CallResult none = Native(-105, {Browser()});
  EXPECT_EQ(none.exception, 0);
  EXPECT_EQ(none.value, 0);
}

TEST_F(BrowserEngineTest, TheThumbnailIsACopyOfTheEnginesPicture) {
  PageBuilder b;
  b.fields = {vark_test::B(0, 0, 320, 200, 0xFF2040C0), vark_test::T(16, 4, 4, "a thumbnail")};
  ShowPage(b.Build());
  int32_t length = 0;
  const uint8_t* picture = NvxDocumentLite_getThumbnailData(Document(), &length);
  ASSERT_NE(picture, nullptr) << "the engine drew no picture";
  std::string bytes = Bytes(Native(-17, {Browser()}));
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(picture), size_t(length)));
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

TEST_F(BrowserEngineTest, LinksByElement) {
  PageBuilder b;
  b.header = vark_test::HeaderNode(vark_test::Header{.pageURL = "http://example.com/page#old"});
  vark_test::Bytes placeBytes = vark_test::Writer().u16(5).u24(700).text("chapter").bytes();
  std::string place(placeBytes.begin(), placeBytes.end());
  b.elements = {
      Element(16, 'L', {{10, 10, 100, 20}}, std::string(1, '\0') + "next?a=1", "",
              {{'t', "Next page"}, {'o', "http://original.example/next"}}),
      Element(16, 'N', {{0, 40, 10, 10}}, place),
      Element(16, 'A', {{0, 60, 10, 10}}, "#x"),
  };
  ShowPage(b.Build());
  const int32_t link = b.ids[0], named = b.ids[1], anchor = b.ids[2];
  EXPECT_EQ(IntOf(-26, link), 'L');
  EXPECT_EQ(IntOf(-26, named), 'N');
  EXPECT_EQ(IntOf(-26, 1 << 22), 'D') << "past the page";
  EXPECT_EQ(TextOf(-27, link), "Next page");
  EXPECT_EQ(TextOf(-28, link), "http://original.example/next");
  EXPECT_EQ(TextOf(-28, anchor), "<null>");
  EXPECT_EQ(TextOf(-29, link), "http://example.com/next?a=1") << "the base, then the rest";
  EXPECT_EQ(TextOf(-29, named), "chapter");
  EXPECT_EQ(TextOf(-29, anchor), "<null>") << "an 'A' element has no target";
  EXPECT_EQ(IntOf(-30, named), 5);
  EXPECT_EQ(IntOf(-31, named), 700);
  EXPECT_EQ(IntOf(-30, link), 0) << "not a named link";
}

TEST_F(BrowserEngineTest, ALinkSearchStartsOverTheGivenRectangle) {
  PageBuilder b;
  b.elements = {Element(16, 'L', {{10, 10, 50, 10}}, "http://a/"), Element(16, 'L', {{10, 300, 50, 10}}, "http://b/")};
  ShowPage(b.Build());
  auto found = [&] {
    std::vector<int32_t> ids;
    VarkNodeRef ref{};
    int32_t areas = 0;
    while (NvxDocumentLite_findLinkAreasNext(Document(), nullptr, 0, &ref, &areas)) ids.push_back(ref.offset);
    return ids;
  };
  ASSERT_EQ(Native(-64, {Null(), I(0), I(0), I(320), I(100), Browser()}).exception, 0);
  EXPECT_EQ(found(), (std::vector<int32_t>{b.ids[0]}));
  ASSERT_EQ(Native(-64, {Null(), I(0), I(250), I(320), I(100), Browser()}).exception, 0);
  EXPECT_EQ(found(), (std::vector<int32_t>{b.ids[1]}));
  // A node path of no more than its header is a view without folds.
  dovra_ref_t header = 0;
  int32_t* words = nullptr;
  ASSERT_EQ(dovra_new_int_array(vm(), 2, &header, &words), nullptr);
  Keep(CallResult{0, "", "", 2, int32_t(header)});
  ASSERT_EQ(Native(-64, {Kept(), I(0), I(0), I(320), I(1000), Browser()}).exception, 0);
  EXPECT_EQ(found(), (std::vector<int32_t>{b.ids[0], b.ids[1]}));
}

class BrowserFormsTest : public BrowserEngineTest {
 protected:
  void SetUp() override {
    BrowserEngineTest::SetUp();
    b_.fields = {F(16, 0, 0, 'x', 0, "q", "initial"), F(16, 0, 30, 'p', 0, "pass", ""),
                 F(16, 0, 60, 'r', 0, "size", "small"), F(16, 0, 90, 'r', 0, "size", "large")};
    b_.PointAtFields();
    ShowPage(b_.Build());
    ids_ = b_.ids;
  }
  std::string Current(size_t field) { return TextOf(-40, ids_[field]); }
  CallResult Update(const Arg& name, int32_t type, const Arg& value) {
    return Native(-43, {name, I(type), value, Browser()});
  }
  PageBuilder b_;
  std::vector<int32_t> ids_;
};

TEST_F(BrowserFormsTest, ControlsReadByElement) {
  EXPECT_EQ(IntOf(-35, ids_[0]), 'x');
  EXPECT_EQ(IntOf(-35, ids_[1]), 'p');
  EXPECT_EQ(IntOf(-35, 1), 255) << "no control there";
  EXPECT_EQ(TextOf(-39, ids_[0]), "initial");
  EXPECT_EQ(TextOf(-42, ids_[0]), "q");
  EXPECT_EQ(Current(0), "initial");
  EXPECT_EQ(TextOf(-39, ids_[1]), "") << "no initial value: the empty String";
  EXPECT_EQ(TextOf(-39, 1), "<null>") << "no control: null";
  EXPECT_EQ(TextOf(-42, 1), "<null>");
}

TEST_F(BrowserFormsTest, UpdateFormValueByNameAndType) {
  ASSERT_EQ(Update(S("q"), 'x', S("typed")).exception, 0);
  EXPECT_EQ(Current(0), "typed");
  // Another type letter for that name changes nothing.
  ASSERT_EQ(Update(S("q"), 'p', S("other")).exception, 0);
  EXPECT_EQ(Current(0), "typed");
  // A radio button is found by its value too.
  ASSERT_EQ(Update(S("size"), 'r', S("large")).exception, 0);
  EXPECT_EQ(Current(3), "large");
  EXPECT_EQ(Current(2), "small") << "the other button keeps its initial value";
  // A long value arrives whole.
  std::string longValue(300, 'v');
  ASSERT_EQ(Update(S("q"), 'x', S(longValue)).exception, 0);
  EXPECT_EQ(Current(0), longValue);
  // A missing text is refused and changes nothing.
  EXPECT_EQ(Update(Null(), 'x', S("v")).exception, 28);
  EXPECT_EQ(Update(S("q"), 'x', Null()).exception, 28);
  EXPECT_EQ(Current(0), longValue);
}

TEST_F(BrowserFormsTest, ClearPasswordFieldsForgetsOnlyPasswords) {
  ASSERT_EQ(Update(S("pass"), 'p', S("hunter2")).exception, 0);
  ASSERT_EQ(Update(S("q"), 'x', S("kept")).exception, 0);
  EXPECT_EQ(Current(1), "hunter2");
  ASSERT_EQ(Native(-36, {Browser()}).exception, 0);
  EXPECT_EQ(Current(1), "");
  EXPECT_EQ(Current(0), "kept");
}

TEST_F(BrowserFormsTest, AutoCompleteFieldsOfTheServersDescriptor) {
  auto field = [&](int32_t which) { return Native(-45, {I(which), Browser()}); };
  EXPECT_EQ(Answer(field(0)), "") << "no descriptor yet";
  VarkFormFillRecord record{};
  record.texts[0] = VarkText{reinterpret_cast<const uint8_t*>("q"), 1};
  record.texts[1] = VarkText{reinterpret_cast<const uint8_t*>("pass"), 4};
  ASSERT_EQ(NvxDocumentLite_addFormFillDescriptor(Document(), &record), NVX_OK);
  EXPECT_EQ(Answer(field(0)), "") << "its password field holds nothing yet";
  ASSERT_EQ(Update(S("pass"), 'p', S("hunter2")).exception, 0);
  EXPECT_EQ(Answer(field(0)), "q");
  EXPECT_EQ(Answer(field(1)), "pass");
  for (int32_t which : {2, -1, 0x7FFFFFFF}) EXPECT_EQ(field(which).exception, 26) << which;
}

TEST_F(BrowserFormsTest, FormFontsComeFromTheEnginesFonts) {
  NvxFontsCollection* fonts = NvxDocumentLite_getFonts(Document());
  NvxFont* expected = NvxFontsCollection_getFont(fonts, NvxDocumentLite_getFormFontId(Document(), ids_[0]));
  ASSERT_NE(expected, nullptr);
  auto fontOf = [&](const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    return NvxNative_getRecord(vm(), dovra_ref_t(r.value), NVX_CLASS_SLOT_VMNativeFont);
  };
  EXPECT_EQ(fontOf(Native(-41, {I(ids_[0]), Browser()})), expected);
  EXPECT_EQ(fontOf(Native(-106, {I(ids_[0]), I(3), I(3), Browser()})), expected) << "a scale of 1";
  void* scaled = fontOf(Native(-106, {I(ids_[0]), I(3), I(2), Browser()}));
  ASSERT_NE(scaled, nullptr);
  EXPECT_NE(scaled, expected);
  uint32_t base = NvxFontObject_info(expected) & NVX_FONT_INFO_LINE_HEIGHT;
  EXPECT_GT(NvxFontObject_info(scaled) & NVX_FONT_INFO_LINE_HEIGHT, base) << "half as large again";
  // The wrapper holds the scaled font: it outlives the call.
  NvxNative_collectGarbage(vm(), 99);
}

// After dispose the program may still hold the browser object: every native answers as
// for an empty page instead of reaching what the engine let go of.
TEST_F(BrowserFormsTest, ADisposedPageAnswersAsAnEmptyOne) {
  ASSERT_EQ(Native(-69, {Browser()}).exception, 0);
  EXPECT_EQ(NvxDocumentLite_getProgressInfo(Document()).state, NVX_LOAD_STOPPED);
  ASSERT_EQ(Native(-69, {Browser()}).exception, 0) << "twice";
  for (int32_t id : {-25, -67, -36, -23}) EXPECT_EQ(Native(id, {Browser()}).exception, 0) << id;
  EXPECT_EQ(Native(-18, {I(1), Browser()}).exception, 0);
  EXPECT_EQ(IntOf(-26, ids_[0]), 'D');
  EXPECT_EQ(IntOf(-35, ids_[0]), 255);
  EXPECT_EQ(TextOf(-27, ids_[0]), "<null>");
  EXPECT_EQ(TextOf(-29, ids_[0]), "<null>");
  EXPECT_EQ(TextOf(-39, ids_[0]), "<null>");
  EXPECT_EQ(Answer(Native(-45, {I(0), Browser()})), "");
  EXPECT_EQ(Update(S("q"), 'x', S("v")).exception, 0);
  EXPECT_EQ(Native(-64, {Null(), I(0), I(0), I(320), I(100), Browser()}).exception, 0);
  EXPECT_EQ(Fact(-55), 0);
  EXPECT_EQ(Fact(-68), 0);
  EXPECT_EQ(Native(-105, {Browser()}).value, 0);
  EXPECT_EQ(Bytes(Native(-17, {Browser()})), "<null>");
  EXPECT_EQ(Native(-51, {Browser()}).exception, 28) << "no page";
  EXPECT_EQ(Native(-49, {Browser()}).exception, 28);
  EXPECT_EQ(Native(-41, {I(ids_[0]), Browser()}).exception, 28) << "no fonts";
}

}  // namespace
