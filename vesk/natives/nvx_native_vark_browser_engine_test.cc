// The browser natives through the real VM over the real document engine: how loadDocument
// makes and configures a page's engine, the page's progress, facts, links and forms as the
// program reads and changes them, the arguments the natives check, and the natives that
// need no page.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "runtime/device/nvx_platform_services.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/host/nvx_host_services.h"
#include "runtime/io/nvx_file.h"
#include "runtime/io/testing/nvx_test_home.h"
#include "runtime/natives/nvx_dynamic_content.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/store/nvx_settings.h"
#include "runtime/store/nvx_settings_format.h"
#include "sdk/foundation/clock.h"
#include "sdk/foundation/run_loop.h"
#include "vesk/engine/nvx_document_elements.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/engine/nvx_private_contexts.h"
#include "vesk/natives/testing/nvx_engine_natives_test_host.h"
#include "vesk/page/vark_page.h"
#include "vesk/params/quor_parameter_format.h"
#include "vesk/request/vesk_request.h"
#include "vesk/testing/test_page_server.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/vark/vark_document.h"
#include "vesk/vark/vark_record.h"
#include "vesk/wire/testing/vesk_test_loop.h"

namespace ini = nvx_settings_format;

namespace {

using nvx_test::Arg;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::PageBuilder;
using nvx_test::R;
using nvx_test::S;
using vark_test::Element;
using vark_test::F;

// The natives these tests call.
const std::vector<int32_t> kNatives = {-17, -18, -22, -23, -25,  -26,  -27,  -28,  -29,  -30,  -31, -35, -36,
                                       -39, -40, -41, -42, -43,  -45,  -47,  -49,  -50,  -51,  -52, -53, -54,
                                       -55, -56, -57, -58, -59,  -60,  -61,  -62,  -63,  -64,  -67, -68, -69,
                                       -97, -98, -99, -72, -102, -103, -104, -105, -106, -109, -113};

// Shared fixture of the page tests. Its helpers pass the browser object as the last argument,
// where these natives take their receiver, and check the exception before handing on the value.
// They use EXPECT because an ASSERT cannot stand in a function that returns a value, so after an
// unexpected exception the test runs on with whatever value came back.
class BrowserEngineTest : public nvx_test::EngineNativesTest {
 protected:
  // The base set-up has to come first and the boot second. LoadDocumentTest does not call this
  // version, because it has to write a settings file between the two steps.
  void SetUp() override {
    EngineNativesTest::SetUp();
    BootEngine(kNatives);
  }

  // The String a native answered; "<null>" for null.
  std::string Answer(const CallResult& r) {
    // Kind 2 is a reference answer. A null String has that kind as well, so null passes this check
    // and becomes "<null>", which lets tests tell null from the empty String.
    EXPECT_EQ(r.exception, 0) << r.message;
    EXPECT_EQ(r.kind, 2);
    return Text(dovra_ref_t(r.value));
  }
  std::string TextOf(int32_t id, int32_t element) { return Answer(Native(id, {I(element), Browser()})); }
  // Unlike Answer this does not look at the kind, so a native that answered a reference would give
  // its raw number here. Use it for natives that take an element id and answer an int.
  int32_t IntOf(int32_t id, int32_t element) {
    CallResult r = Native(id, {I(element), Browser()});
    EXPECT_EQ(r.exception, 0) << r.message;
    return r.value;
  }
  // For natives that take nothing but the receiver and answer an int.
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
  // A completed load reads as 2; the LoadStatus test goes through the mapping from the engine's
  // status byte.
  EXPECT_EQ(Fact(-52), 2);
  // -23 puts its results into the browser object's own fields instead of answering them, so the
  // check after it reads field 3 from the receiver.
  ASSERT_EQ(Native(-23, {Browser()}).exception, 0);
  EXPECT_EQ(dovra_get_field(vm(), Browser().ref, 3), 100) << "the percent";
  EXPECT_FALSE(Resynced());
}

TEST_F(BrowserEngineTest, AMissingSavedPageStillGivesTheBrowserAfterTheResync) {
  // LoadArgs is used directly because no file is to exist under this name, so the native has to
  // deal with the missing page itself.
  CallResult r = Native(-16, LoadArgs("file://" + documents() + "/savedpages/gone.vark"));
  ASSERT_EQ(r.exception, 0) << r.message;
  ASSERT_EQ(r.kind, 2);
  // The browser object must already carry its engine record although the file was not there; the
  // program gets a usable object and the resync, not an exception.
  EXPECT_NE(NvxNative_getRecord(vm(), dovra_ref_t(r.value), NVX_CLASS_SLOT_VMNativeVARKBrowser), nullptr);
  EXPECT_TRUE(Resynced());
}

TEST_F(BrowserEngineTest, PageFactsFromTheHeaderAndTheMetaViewport) {
  PageBuilder b;
  vark_test::Header header;
  header.flags = 0x10 | 0x04;  // may be shared; security level 2
  header.maxAge = 321;
  b.header = vark_test::HeaderNode(header);
  // The node holds three 16-bit values and a byte, and -105 gives them back as fields 0 to 3 in
  // the same order. 0xFFFF is chosen for the third because a signed read would turn it into -1.
  b.fields = {vark_test::M('V', vark_test::Writer().u16(980).u16(100).u16(0xFFFF).u8(7).bytes())};
  ShowPage(b.Build());
  EXPECT_EQ(Fact(-51), 2);
  EXPECT_EQ(Fact(-68), 1);
  EXPECT_EQ(Fact(-55), 321);
  EXPECT_EQ(Fact(-103), 0) << "a page of no private context is a normal page";
  // This page has no 'C' node, so both scroll natives answer 0 and raise nothing. The test of the
  // initial scroll point covers a page that has one.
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
  // Loading the plain page in the same test also shows that the facts follow the page now loaded:
  // the 2 and the 1 of the first page must not linger.
  EXPECT_EQ(Fact(-51), 0);
  EXPECT_EQ(Fact(-68), 0);
  CallResult none = Native(-105, {Browser()});
  EXPECT_EQ(none.exception, 0);
  // A reference of 0 is null: without the meta viewport the native makes no object at all, not one
  // filled with zeros.
  EXPECT_EQ(none.value, 0);
}

// A page answered to a private load carries the context id issued for the load; -103
// maps it back to the load's private value.
TEST_F(BrowserEngineTest, ThePrivateContextOfAPageIsThePrivateValueOfItsId) {
  // The id travels in one byte of the 'P' node. The cases below give 0 and 255 meanings of their
  // own, a normal page and an unknown context (-1), which leaves 1 to 254 for issued ids.
  const int32_t id = NvxPrivateContexts_assign(NvxPrivateContexts_getGlobal(), 5);
  ASSERT_GE(id, 1);
  ASSERT_LE(id, 254);
  const struct {
    const char* name;
    vark_test::Bytes node;
    int32_t context;
  } cases[] = {
      {"issued.vark", vark_test::M('P', {uint8_t(id)}), 5},
      {"none.vark", vark_test::M('P', {255}), -1},
      {"normal.vark", vark_test::M('P', {0}), 0},
      {"empty.vark", vark_test::M('P', {}), 0},
      {"issued-again.vark", vark_test::M('P', {uint8_t(id)}), 5},
      {"plain.vark", {}, 0},  // a page after a private one is a normal page again
  };
  // The order of the rows matters. The issued id is tried again after pages with other contexts,
  // to show that its mapping is still there, and the page without a node comes last, straight
  // after a private one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageBuilder b;
    // An empty node in the table means that the page gets no 'P' node, which is a different case
    // from a 'P' node with an empty payload. Both read as a normal page.
    if (!c.node.empty()) b.fields = {c.node};
    ShowPage(b.Build(), c.name);
    EXPECT_EQ(Fact(-103), c.context);
  }
}

TEST_F(BrowserEngineTest, TheThumbnailIsACopyOfTheEnginesPicture) {
  PageBuilder b;
  // A filled box and a line of text give the engine something to draw.
  b.fields = {vark_test::B(0, 0, 320, 200, 0xFF2040C0), vark_test::T(16, 4, 4, "a thumbnail")};
  ShowPage(b.Build());
  int32_t length = 0;
  // The expected bytes come from the engine itself, so the test does not depend on how the picture
  // is drawn or compressed, only on the native handing over the same bytes at full length.
  const uint8_t* picture = NvxDocumentLite_getThumbnailData(Document(), &length);
  ASSERT_NE(picture, nullptr) << "the engine drew no picture";
  std::string bytes = Bytes(Native(-17, {Browser()}));
  EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(picture), size_t(length)));
  // A PNG file starts with one non-text byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
}

TEST_F(BrowserEngineTest, LinksByElement) {
  PageBuilder b;
  b.header = vark_test::HeaderNode(vark_test::Header{.pageURL = "http://example.com/page#old"});
  // A named link's target is packed as a 16-bit 5, a 24-bit 700 and the text. -30 reads back the
  // 5, -31 the 700 and -29 the text "chapter".
  vark_test::Bytes placeBytes = vark_test::Writer().u16(5).u24(700).text("chapter").bytes();
  std::string place(placeBytes.begin(), placeBytes.end());
  // The first link's target begins with a zero byte, which stands for the base. It is built as a
  // one-character string because a literal starting with \0 would end there when turned into a
  // std::string.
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
  // 1 << 22 is 4194304, far beyond the bytes of this small page. An id from the program is not
  // bound to be an element, and 'D' is the answer where there is no link, the same as after a
  // dispose.
  EXPECT_EQ(IntOf(-26, 1 << 22), 'D') << "past the page";
  EXPECT_EQ(TextOf(-27, link), "Next page");
  EXPECT_EQ(TextOf(-28, link), "http://original.example/next");
  // The anchor carries no 'o' attribute, so the answer is null and not the empty String.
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
  // Collects what the search set up by -64 still has to give, until the engine reports no more. It
  // asks for no link areas (no buffer, size 0) and keeps the element offset, which is the id the
  // natives use.
  auto found = [&] {
    std::vector<int32_t> ids;
    VarkNodeRef ref{};
    int32_t areas = 0;
    while (NvxDocumentLite_findLinkAreasNext(Document(), nullptr, 0, &ref, &areas)) ids.push_back(ref.offset);
    return ids;
  };
  // The numbers are x, y, width and height. The first search covers y 0 to 100 and meets the link
  // at y 10; the second covers 250 to 350 and meets the one at 300. The second result also shows
  // that a new -64 starts over instead of going on from the finished search.
  ASSERT_EQ(Native(-64, {Null(), I(0), I(0), I(320), I(100), Browser()}).exception, 0);
  EXPECT_EQ(found(), (std::vector<int32_t>{b.ids[0]}));
  ASSERT_EQ(Native(-64, {Null(), I(0), I(250), I(320), I(100), Browser()}).exception, 0);
  EXPECT_EQ(found(), (std::vector<int32_t>{b.ids[1]}));
  // A node path of no more than its header is a view without folds.
  dovra_ref_t header = 0;
  int32_t* words = nullptr;
  ASSERT_EQ(dovra_new_int_array(vm(), 2, &header, &words), nullptr);
  // Keep takes a native's result, so the new array is wrapped as one: no exception, kind 2, the
  // reference as value. Kept() can then pass it as the node path.
  Keep(CallResult{0, "", "", 2, int32_t(header)});
  // The height of 1000 takes in both links, at y 10 and y 300, so an array treated as a real fold
  // path would show up as a missing link.
  ASSERT_EQ(Native(-64, {Kept(), I(0), I(0), I(320), I(1000), Browser()}).exception, 0);
  EXPECT_EQ(found(), (std::vector<int32_t>{b.ids[0], b.ids[1]}));
}

// Adds a page with a form to the engine fixture. The index in fields is the index in ids_: 0 is
// the text field q, 1 the password, 2 and 3 two radio buttons that share the name "size".
class BrowserFormsTest : public BrowserEngineTest {
 protected:
  void SetUp() override {
    BrowserEngineTest::SetUp();
    b_.fields = {F(16, 0, 0, 'x', 0, "q", "initial"), F(16, 0, 30, 'p', 0, "pass", ""),
                 F(16, 0, 60, 'r', 0, "size", "small"), F(16, 0, 90, 'r', 0, "size", "large")};
    // The fields have to be in place before the elements are pointed at them, and both before
    // Build. ids_ is copied after that, for the natives that take an element id.
    b_.PointAtFields();
    ShowPage(b_.Build());
    ids_ = b_.ids;
  }
  // Reads the value a control holds now (-40), as against its initial value (-39), by index into
  // the fields above.
  std::string Current(size_t field) { return TextOf(-40, ids_[field]); }
  // The update native finds its control by name and type letter, not by element id, so a test can
  // aim at a control that does not exist. Name and value are Args so that either can be null.
  CallResult Update(const Arg& name, int32_t type, const Arg& value) {
    return Native(-43, {name, I(type), value, Browser()});
  }
  PageBuilder b_;
  std::vector<int32_t> ids_;
};

TEST_F(BrowserFormsTest, ControlsReadByElement) {
  EXPECT_EQ(IntOf(-35, ids_[0]), 'x');
  EXPECT_EQ(IntOf(-35, ids_[1]), 'p');
  // Element 1 is no control, and 255 is the type answered for that. The text natives answer null
  // for the same id.
  EXPECT_EQ(IntOf(-35, 1), 255) << "no control there";
  EXPECT_EQ(TextOf(-39, ids_[0]), "initial");
  EXPECT_EQ(TextOf(-42, ids_[0]), "q");
  EXPECT_EQ(Current(0), "initial");
  // Empty and null mean different things here: the password control exists and has an empty
  // initial value, while element 1 has no control to ask.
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
  // Both controls are changed first, since clearing can only be told from doing nothing when the
  // password holds a value, and a reset of the whole form only when q has left its initial text.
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
  // Text 0 names the user field and text 1 the password field, as the answers below show. The
  // texts are pointer and length, 1 for "q" and 4 for "pass", and point at literals, which live as
  // long as the program.
  record.texts[0] = VarkText{reinterpret_cast<const uint8_t*>("q"), 1};
  record.texts[1] = VarkText{reinterpret_cast<const uint8_t*>("pass"), 4};
  ASSERT_EQ(NvxDocumentLite_addFormFillDescriptor(Document(), &record), NVX_OK);
  // Adding the descriptor is not enough: the native answers the empty String until the password
  // control named in it has a value.
  EXPECT_EQ(Answer(field(0)), "") << "its password field holds nothing yet";
  ASSERT_EQ(Update(S("pass"), 'p', S("hunter2")).exception, 0);
  EXPECT_EQ(Answer(field(0)), "q");
  EXPECT_EQ(Answer(field(1)), "pass");
  // The valid selectors are 0 and 1. The values just above and just below them and the largest int
  // raise 26, so the selector has to be checked at both ends before it is used as an index.
  for (int32_t which : {2, -1, 0x7FFFFFFF}) EXPECT_EQ(field(which).exception, 26) << which;
}

TEST_F(BrowserFormsTest, FormFontsComeFromTheEnginesFonts) {
  NvxFontsCollection* fonts = NvxDocumentLite_getFonts(Document());
  // The expected font is looked up the way the engine does it, from the control's font id in the
  // engine's own collection. The natives must answer that very font, which is why pointers are
  // compared.
  NvxFont* expected = NvxFontsCollection_getFont(fonts, NvxDocumentLite_getFormFontId(Document(), ids_[0]));
  ASSERT_NE(expected, nullptr);
  auto fontOf = [&](const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    return NvxNative_getRecord(vm(), dovra_ref_t(r.value), NVX_CLASS_SLOT_VMNativeFont);
  };
  EXPECT_EQ(fontOf(Native(-41, {I(ids_[0]), Browser()})), expected);
  // The two ints are the numerator and the denominator of the scale. 3/3 is 1 and gives the
  // engine's font itself; 3/2 is 1.5 and gives another font with a greater line height.
  EXPECT_EQ(fontOf(Native(-106, {I(ids_[0]), I(3), I(3), Browser()})), expected) << "a scale of 1";
  void* scaled = fontOf(Native(-106, {I(ids_[0]), I(3), I(2), Browser()}));
  ASSERT_NE(scaled, nullptr);
  EXPECT_NE(scaled, expected);
  // The info word holds more than the line height, so it is masked before the two fonts are
  // compared.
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
  // A second dispose must be harmless, because the program can keep the browser object and call it
  // again.
  ASSERT_EQ(Native(-69, {Browser()}).exception, 0) << "twice";
  for (int32_t id : {-25, -67, -36, -23}) EXPECT_EQ(Native(id, {Browser()}).exception, 0) << id;
  EXPECT_EQ(Native(-18, {I(1), Browser()}).exception, 0);
  // These ids belonged to the page that is gone. Before the dispose ids_[0] answered type 'x' and
  // the value "initial"; now the natives give the same answers as for an element that is not
  // there.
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
  // Not every native has an empty answer. The security level and the scroll position raise 28
  // without a page, as the form font does without fonts, whereas -55 and -68 above answer 0.
  EXPECT_EQ(Native(-51, {Browser()}).exception, 28) << "no page";
  EXPECT_EQ(Native(-49, {Browser()}).exception, 28);
  EXPECT_EQ(Native(-41, {I(ids_[0]), Browser()}).exception, 28) << "no fonts";
}

// ---- Making and configuring the page's engine ----

// The instance's pushed-configuration block the page request carries as parameter 77.
std::string VersionBlock(_NvxVMInstance* instance) {
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(NvxDynamicContent_getHeader(instance->dynamicContent, 0, &bytes, &length), NVX_OK);
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

// loadDocument's arguments, by name, turned into the native's declared order.
struct Load {
  Arg listener = Null();
  Arg previous = Null();
  int32_t param15 = 15;
  std::string url = "http://example.test/";
  Arg referrer = S("");
  Arg formData = Null();
  int32_t width = 320, height = 480;
  Arg thumbnailSize = S("80x60");
  int32_t param56 = 0, renderMode = 1, imageMode = 0, renderFlag3 = 1;
  int32_t fontSizeIndex = 1, param80 = 90, loadReason = 3, renderValue = 7;
  // 0x1A5 is 421, too large for a byte on purpose: the engine keeps the low eight bits, 0xA5,
  // which is the 165 expected in option123.
  int32_t option = 0x1A5, openMode = 2;

  // The native takes its arguments by position, so the order here is the contract: the URL is
  // number 3 and the thumbnail size number 8, counted from 0. The plain zeros and the Null fill
  // places these tests do not vary. No receiver follows, as the call itself makes the browser
  // object.
  std::vector<Arg> args() const {
    return {listener,      previous,      I(param15),     S(url),         referrer,
            formData,      I(width),      I(height),      thumbnailSize,  I(param56),
            I(renderMode), I(0),          I(imageMode),   I(renderFlag3), I(fontSizeIndex),
            I(param80),    I(loadReason), I(renderValue), I(0),           I(0),
            Null(),        I(0),          I(0),           I(option),      I(openMode)};
  }
};

// loadDocument over a page request: the engine reaches the test's page server, which
// records what the request carries (and answers nothing).
class LoadDocumentTest : public BrowserEngineTest {
 protected:
  // Calls the base set-up directly and passes over BrowserEngineTest's, which would boot the
  // engine before the settings file that leads it to the test server is written.
  void SetUp() override {
    EngineNativesTest::SetUp();
    // The server answers over real sockets: time has to run.
    sdk::Clock::useRealTime();
    ASSERT_TRUE(server_.ok());
    // The handler leaves each request without a reply, so a load stays in progress for as long as
    // a test looks at it. The server still records the request.
    server_.setHandler([](test_page_server::Session&, const test_page_server::Request&) {});
    WriteFile(bundle() + "/prepellix.ini", server_.plainClientSettings());
    BootEngine(kNatives);
    // A fatal failure inside BootEngine returns from that function alone. Without this check the
    // lines below would go on to use an instance that may not have been made.
    if (HasFatalFailure()) return;
    // The second number of a slot is the font id: slot 0 gives 40 and slot 1 gives 41, the values
    // expected in the engine's defaultFontId.
    instance()->fontSizes[0] = {12, 40};
    instance()->fontSizes[1] = {16, 41};
    instance()->varkInfo.normalZoom = 125;
    instance()->varkInfo.acceptCookies = 1;
  }

  // The page request for the URL the server received, waiting for it.
  std::optional<test_page_server::Request> Received(const std::string& url) {
    std::optional<test_page_server::Request> found;
    vesk_test::RuntimeLoop::PumpUntil([&] {
      for (const test_page_server::Request& r : server_.requests()) {
        const test_page_server::DecodedParameter* p = r.find(QUOR_PARAM_URL);
        if (p && p->bytes == url) found = r;
      }
      return found.has_value();
    });
    return found;
  }
  // Takes the engine from the object a load answered, not from the fixture's Document(), which is
  // the page ShowPage put up.
  NvxDocumentLite* EngineOf(const CallResult& r) {
    return static_cast<NvxDocumentLite*>(
        NvxNative_getRecord(vm(), dovra_ref_t(r.value), NVX_CLASS_SLOT_VMNativeVARKBrowser));
  }

  test_page_server::TestPageServer server_;
};

TEST_F(LoadDocumentTest, TheArgumentsConfigureTheEngineAndItsPageRequest) {
  PageBuilder b;
  b.fields = {vark_test::T(16, 4, 4, "previous page")};
  ShowPage(b.Build());
  // The previous engine and its document are noted before the load, to show afterwards that a new
  // engine was made and that its request refers to the old document.
  NvxDocumentLite* previous = Document();
  VarkDocument* previousDocument = NvxDocumentLite_getDocument(previous);
  // Int static 13 and the clear-cookies flag are state outside the arguments which the load reads,
  // so both must be set before the call.
  dovra_set_int_static(vm(), 13, 1);
  NvxVMInstance_setClearCookies(instance(), true);
  Load load;
  load.previous = Browser();
  // Cut to 16 bits, -1 is 0xFFFF, the 65535 expected as the engine's width.
  load.width = -1;  // taken as 16 bits
  // Reason 114 marks a reload: the engine's param56 becomes 1 although the argument param56 stays
  // 0. The next test, with reason 3, finds 0 there.
  load.loadReason = 114;
  load.referrer = S("");  // empty: absent
  load.formData = S("a=b");
  CallResult r = Native(-16, load.args());
  ASSERT_EQ(r.exception, 0) << r.message;
  ASSERT_EQ(r.kind, 2);
  NvxDocumentLite* d = EngineOf(r);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d, previous);
  EXPECT_EQ(d->width, 65535);
  EXPECT_EQ(d->height, 480);
  EXPECT_EQ(VeskRequest_cachedDocument(d->request), previousDocument) << "the previous page, for revalidation";
  EXPECT_EQ(d->param15, 15);
  EXPECT_EQ(d->renderMode, 1);
  // Mind the names: the imageMode argument (0) arrives in capability10, while the engine's
  // imageMode takes the renderFlag3 argument (1). The two differ here so that a mix-up is noticed.
  EXPECT_EQ(d->capability10, 0) << "the image mode";
  EXPECT_EQ(d->imageMode, 1) << "the third render flag";
  EXPECT_EQ(d->defaultFontId, 41) << "font size slot 1";
  EXPECT_EQ(d->param61Inverse, 0) << "cookies accepted";
  EXPECT_EQ(d->param17, 7);
  EXPECT_EQ(d->option123, 165);
  EXPECT_EQ(d->extraCapability, 1) << "int static 13 set";
  EXPECT_EQ(d->param80, 90);
  EXPECT_EQ(d->scalePercent, 125) << "the instance's zoom";
  EXPECT_EQ(d->param56, 1) << "a reload";
  EXPECT_EQ(d->loadReason, 114);
  EXPECT_STREQ(d->thumbnailSize, "80x60");
  EXPECT_EQ(d->capability100000, 1);
  EXPECT_EQ(d->privateValue, 2);
  EXPECT_STREQ(d->url, "http://example.test/");
  EXPECT_EQ(d->referrer, nullptr);
  EXPECT_STREQ(d->postData, "a=b");
  // The link goes both ways: the engine knows the wrapper of the same object through which the
  // program reaches the engine.
  EXPECT_EQ(NvxDocumentLite_getWrapper(d), NvxNative_getWrapper(vm(), dovra_ref_t(r.value)));
  // The load uses up the pending cookie reset. The flag is 0 again at once, and the reset goes out
  // with this one page request, as checked below.
  EXPECT_EQ(instance()->varkInfo.clearCookies, 0);
  // Starts at 99, a value no slot has, so that a read that leaves it untouched cannot pass. What
  // is stored is the slot index 1, not the font id 41.
  uint32_t font = 99;
  ASSERT_EQ(NvxSettings_getUInt(NvxSettings_get(), ini::kGeneralSection, ini::kDefaultFontKey, &font), NVX_OK);
  EXPECT_EQ(font, 1u);
  // The browser object's field 1 holds the listener softly.
  dovra_ref_t soft = dovra_ref_t(dovra_get_field(vm(), dovra_ref_t(r.value), 1));
  ASSERT_NE(soft, 0);
  EXPECT_EQ(dovra_get_field(vm(), soft, 1), 0);
  EXPECT_EQ(dovra_get_field(vm(), soft, 0), 0);  // the listener was null
  // Kept before the wait below, which runs the loop until the request has reached the server.
  Keep(r);

  // The page request carries the cookie reset and the instance's pushed configuration.
  std::optional<test_page_server::Request> request = Received("http://example.test/");
  ASSERT_TRUE(request.has_value());
  const test_page_server::DecodedParameter* reset = request->find(QUOR_PARAM_COOKIE_RESET);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->integer, 1u);
  const test_page_server::DecodedParameter* checksums = request->find(QUOR_PARAM_DYNAMIC_CHECKSUMS);
  ASSERT_NE(checksums, nullptr);
  EXPECT_EQ(checksums->bytes, VersionBlock(instance()));
  // The empty referrer must leave the parameter out altogether, not send it with an empty value.
  EXPECT_EQ(request->find(QUOR_PARAM_REFERRER), nullptr);
}

TEST_F(LoadDocumentTest, DefaultsAndTheListener) {
  Load first;
  // The load that only serves to make a listener gets a URL of its own, so that Received cannot
  // mistake its request for the one under test.
  first.url = "http://first.test/";
  CallResult listener = Native(-16, first.args());  // any VM object will do as listener
  ASSERT_EQ(listener.exception, 0);
  Keep(listener);
  Load load;
  load.listener = Kept();
  // The instance has set up slots 0 and 1. Index 5 falls back to slot 0, which shows twice: font
  // id 40 in the engine, and 0, not 5, in the stored setting.
  load.fontSizeIndex = 5;  // not a slot: slot 0
  load.thumbnailSize = Null();
  load.referrer = S("http://from.test/");
  CallResult r = Native(-16, load.args());
  ASSERT_EQ(r.exception, 0) << r.message;
  NvxDocumentLite* d = EngineOf(r);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->defaultFontId, 40);
  EXPECT_EQ(d->thumbnailSize, nullptr);
  EXPECT_EQ(d->param56, 0);
  EXPECT_EQ(VeskRequest_cachedDocument(d->request), nullptr) << "no previous page";
  EXPECT_STREQ(d->referrer, "http://from.test/");
  EXPECT_EQ(d->postData, nullptr);
  uint32_t font = 99;
  ASSERT_EQ(NvxSettings_getUInt(NvxSettings_get(), ini::kGeneralSection, ini::kDefaultFontKey, &font), NVX_OK);
  EXPECT_EQ(font, 0u);
  dovra_ref_t soft = dovra_ref_t(dovra_get_field(vm(), dovra_ref_t(r.value), 1));
  // Compared before Keep(r) is called, while Kept() still stands for the listener. Field 0 of the
  // soft object leads to the listener itself.
  EXPECT_EQ(dovra_ref_t(dovra_get_field(vm(), soft, 0)), Kept().ref);
  Keep(r);
  // No cookie reset was asked for.
  std::optional<test_page_server::Request> request = Received("http://example.test/");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->find(QUOR_PARAM_COOKIE_RESET), nullptr);
  const test_page_server::DecodedParameter* referrer = request->find(QUOR_PARAM_REFERRER);
  ASSERT_NE(referrer, nullptr);
  EXPECT_EQ(referrer->bytes, "http://from.test/");
}

// The engines the natives make report to the VM instance's own callback, with the
// instance and the engine.
struct InstanceEvent {
  _NvxVMInstance* instance;
  int32_t event;
  void* document;
};
// The engine's callback is a plain function pointer and cannot capture a test's variables, so
// events are gathered in a global. Each test that uses it has to clear it first.
std::vector<InstanceEvent> gInstanceEvents;
void RecordInstanceEvent(_NvxVMInstance* instance, int32_t event, int32_t, void*, void* document) {
  gInstanceEvents.push_back({instance, event, document});
}
NvxDocumentEventCallback RecordingCallbackOf(_NvxVMInstance*) { return RecordInstanceEvent; }

TEST_F(BrowserEngineTest, APagesEventsReachTheInstancesCallback) {
  gInstanceEvents.clear();
  // Set before ShowPage, because the engine gets its callback while the page is being loaded.
  instance()->vtbl.getDocLiteCallback = RecordingCallbackOf;
  ShowPage(PageBuilder().Build());
  ASSERT_FALSE(gInstanceEvents.empty());
  for (const InstanceEvent& e : gInstanceEvents) {
    EXPECT_EQ(e.instance, instance());
    EXPECT_EQ(e.document, Document());
  }
  // Completion must be the last event of a page that loads without trouble; how many come before
  // it is left open.
  EXPECT_EQ(gInstanceEvents.back().event, NVX_LOAD_COMPLETE);
}

// The engine's failures: nothing made is left behind (the engine holds the instance's
// fonts while it lives), and a saved page that has gone still gives the page after the
// program's resync.
TEST_F(BrowserEngineTest, LoadDocumentFailures) {
  std::string folder = documents() + "/savedpages";
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/damaged.vark", "not a page");
  // Each living engine holds a reference to the instance's fonts, so this count, taken before the
  // loads, tells whether a failed load left an engine behind.
  const int32_t fonts = instance()->fonts->refCount;
  struct Row {
    const char* name;
    std::string url;
    bool noEngineMemory;
    int32_t exception;
  } rows[] = {
      {"no memory for the engine", "file://" + folder + "/damaged.vark", true, 29},
      {"no URL", "", false, 28},
      {"a damaged saved page", "file://" + folder + "/damaged.vark", false, 26},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Arg> args = LoadArgs(row.url);
    // A row with an empty URL stands for a null argument at place 3, not for an empty String.
    if (row.url.empty()) args[3] = Null();
    // The gate refuses just the allocation of the engine's own size and lets others through. The
    // row uses the damaged file too, yet must raise 29 and not 26, because the engine is made
    // before the page is read.
    if (row.noEngineMemory) NvxMemory_setGate([](size_t size) { return size != sizeof(NvxDocumentLite); });
    CallResult r = Native(-16, args);
    // Lifted straight after the call, so that the checks and the collection below have memory
    // again.
    NvxMemory_setGate(nullptr);
    EXPECT_EQ(r.exception, row.exception);
    // The load's queued events hold the browser object until they have run.
    sdk::RunLoop::main().runUntilIdle();
    NvxNative_collectGarbage(vm(), 99);
    EXPECT_EQ(instance()->fonts->refCount, fonts) << "the engine is gone";
    // The resync belongs to a saved page that is missing. A file that is there but damaged must
    // not cause one.
    EXPECT_FALSE(Resynced());
  }
}

TEST_F(BrowserEngineTest, ProgressIntoTheReceiver) {
  ShowPage(PageBuilder().Build());
  // Field 4 is the declared length scaled by received/expected in 64ths. For {32, 64} that is 32
  // of 64, so 100 gives 50. For {1, 3} it is 64/3 = 21, and 3 * 21 / 64 is 0, where an exact third
  // would give 1. More received than expected counts as all, and an expected size of 0 gives the
  // whole length without a division.
  struct Row {
    NvxProgressInfo progress;
    int32_t share;
  } rows[] = {
      {{4, 0x1FF, 100, 32, 64}, 50},  // half the current document: half the declared length
      {{4, 40, 100, 64, 64}, 100},    // all of it
      {{4, 40, 100, 70, 64}, 100},    // more than expected
      {{4, 40, 1000, 0, 0}, 1000},    // nothing expected
      {{4, 40, 3, 1, 3}, 0},          // 21/64 of 3, truncated
  };
  // A counter above the range of a signed int must keep its bits: 0xFFFFFFF0 appears in field 7 as
  // -16.
  Document()->trafficCounters[0] = 0xFFFFFFF0u;
  Document()->trafficCounters[1] = 9;
  for (const Row& row : rows) {
    // The progress is written straight into the engine, so that rows can hold combinations a real
    // load would hardly produce.
    Document()->progress = row.progress;
    CallResult r = Native(-23, {Browser()});
    ASSERT_EQ(r.exception, 0) << r.message;
    dovra_ref_t browser = Browser().ref;
    // Only the low byte of the percent is handed on: 0x1FF in the first row becomes 255.
    EXPECT_EQ(dovra_get_field(vm(), browser, 3), row.progress.percent & 0xFF);
    EXPECT_EQ(dovra_get_field(vm(), browser, 4), row.share);
    EXPECT_EQ(dovra_get_field(vm(), browser, 5), row.progress.declaredLength);
    EXPECT_EQ(dovra_get_field(vm(), browser, 6), row.progress.expected);
    EXPECT_EQ(dovra_get_field(vm(), browser, 7), int32_t(0xFFFFFFF0u));
    EXPECT_EQ(dovra_get_field(vm(), browser, 8), 9);
  }
  EXPECT_EQ(Native(-23, {Null()}).exception, 28);
}

TEST_F(BrowserEngineTest, LoadStatus) {
  ShowPage(PageBuilder().Build());
  // Pairs of the engine's status byte and the native's answer. Statuses 1 and 2 give 0; the others
  // tried here, 0 among them, give 2.
  const std::pair<uint8_t, int32_t> rows[] = {{0, 2}, {1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {8, 2}};
  for (auto [status, expected] : rows) {
    Document()->loadStatus = status;
    CallResult r = Native(-52, {Browser()});
    EXPECT_EQ(r.exception, 0);
    EXPECT_EQ(r.value, expected) << int(status);
  }
  EXPECT_EQ(Native(-52, {Null()}).exception, 28);
}

// 1 for the shared connection's route 0, 2 for route 1, 0 for any other; without the
// shared connection the native raises 28.
TEST_F(BrowserEngineTest, ConnectionTypeOfTheSharedConnectionsRoute) {
  // This reference keeps the shared connection alive while the test asks it directly, and is given
  // back at the end.
  QuorConnection* shared = QuorConnection_retainShared();
  ASSERT_NE(shared, nullptr);
  for (const std::string url : {"http://h.test/\xC3\xA9", "https://secure.test/", ""}) {
    // The expected answer is worked out from the route the connection itself names, so the test
    // holds whichever route a URL gets. The length is in bytes: the accented letter in the first
    // URL counts as two.
    uint32_t route = QuorConnection_getConnectionTypeForURL(shared, url.c_str(), int32_t(url.size()), nullptr, -1);
    CallResult r = Native(-56, {S(url)});
    EXPECT_EQ(r.exception, 0);
    EXPECT_EQ(r.value, route == 0 ? 1 : route == 1 ? 2 : 0) << url;
  }
  EXPECT_EQ(Native(-56, {Null()}).exception, 0) << "null is the empty URL";
  // Without a shared connection (none, and no memory to make one; the URL's copy is small).
  NvxGlobals* g = NvxGlobals_get();
  void* session = g->session;
  // The session is set aside, not released, and put back below. Later code in this process relies
  // on the global.
  g->session = nullptr;
  // Allocations under 64 bytes still succeed, so the URL can be copied and the failure comes from
  // the connection, not from the argument.
  NvxMemory_setGate([](size_t size) { return size < 64; });
  EXPECT_EQ(Native(-56, {S("http://h.test/")}).exception, 28);
  NvxMemory_setGate(nullptr);
  // The failed attempt must not leave a half-made session in the global.
  EXPECT_EQ(g->session, nullptr);
  g->session = session;
  QuorConnection_release(shared);
}

// Every instance native of a page raises 28 for a receiver without a document; the form
// fonts, which take the document unchecked, find no fonts and raise the same.
TEST_F(BrowserEngineTest, InstanceNativesWithoutADocumentRaise28) {
  const std::pair<int32_t, std::vector<Arg>> rows[] = {
      {-69, {}},
      {-25, {}},
      {-67, {}},
      {-18, {I(1)}},
      {-17, {}},
      {-53, {}},
      {-54, {}},
      {-55, {}},
      {-51, {}},
      {-49, {}},
      {-50, {}},
      {-103, {}},
      {-68, {}},
      {-105, {}},
      {-26, {I(1)}},
      {-27, {I(1)}},
      {-28, {I(1)}},
      {-29, {I(1)}},
      {-30, {I(1)}},
      {-31, {I(1)}},
      {-35, {I(1)}},
      {-39, {I(1)}},
      {-40, {I(1)}},
      {-42, {I(1)}},
      {-36, {}},
      {-45, {I(0)}},
      {-41, {I(1)}},
      {-106, {I(1), I(2), I(3)}},
      {-64, {Null(), I(0), I(0), I(1), I(1)}},
      {-43, {S("n"), I(1), S("v")}},
      {-63, {S("a"), S("b")}},
  };
  for (const auto& [id, args] : rows) {
    std::vector<Arg> withReceiver = args;
    // The receiver is the last argument, so the null goes after the arguments of the row. Those
    // are copied first because the table is const.
    withReceiver.push_back(Null());
    EXPECT_EQ(Native(id, withReceiver).exception, 28) << id;
  }
}

// The lifetime natives reach the page's engine: stop ends a load in progress, dispose
// leaves the engine with nothing loaded.
TEST_F(LoadDocumentTest, StopAndDisposeReachThePagesEngine) {
  CallResult r = Native(-16, Load().args());
  ASSERT_EQ(r.exception, 0) << r.message;
  Keep(r);
  // Waiting for the request makes sure that the stop below meets a load under way and not one that
  // has yet to start.
  ASSERT_TRUE(Received("http://example.test/").has_value());
  NvxDocumentLite* d = EngineOf(r);
  EXPECT_LT(NvxDocumentLite_getProgressInfo(d).state, int32_t(NVX_LOAD_COMPLETE)) << "the server answers nothing";
  ASSERT_EQ(Native(-25, {Kept()}).exception, 0);
  // Stopping before completion gives a state of its own. A page that is disposed after it was
  // complete ends in NVX_LOAD_STOPPED instead.
  EXPECT_EQ(NvxDocumentLite_getProgressInfo(d).state, NVX_LOAD_STOPPED_EARLY);
  ASSERT_EQ(Native(-69, {Kept()}).exception, 0);
  // The engine can still be read here: dispose empties it, while the browser object, which is
  // kept, goes on holding it.
  EXPECT_TRUE(d->disposed);
  // The engine's own refusal to stop what is disposed is no failure of the program's.
  EXPECT_EQ(Native(-25, {Kept()}).exception, 0);
}

// Without a picture of its own (the thumbnail size turns it off) a page has none to give.
TEST_F(BrowserEngineTest, ThumbnailsAreNullWithoutAPicture) {
  std::string folder = documents() + "/savedpages";
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/p.vark", [] {
    vark_test::Bytes b = PageBuilder().Build();
    return std::string(b.begin(), b.end());
  }());
  std::vector<Arg> args = LoadArgs("file://" + folder + "/p.vark");
  // Place 8 is the thumbnail size. The page is written and loaded by hand because this argument
  // has to be changed before the load.
  args[8] = S("-");
  CallResult r = Native(-16, args);
  ASSERT_EQ(r.exception, 0) << r.message;
  Keep(r);
  EXPECT_EQ(Bytes(Native(-17, {Kept()})), "<null>");
}

TEST_F(BrowserEngineTest, TheInitialScrollPointAndAnUnreadableHeader) {
  vark_test::Writer blocks;
  // The y of 70000 needs the 24-bit field. Held in 16 bits it would come back as 70000 - 65536 =
  // 4464. The -5 is masked to the 16 bits it is written in.
  blocks.u16(0).u8(50).u16(uint32_t(-5 & 0xFFFF)).u24(70000);
  blocks.u24(100000).u8(1).u16(0);
  PageBuilder b;
  b.fields = {vark_test::M('C', blocks.bytes())};
  ShowPage(b.Build());
  int32_t x = 0, y = 0;
  // The page's own calculation gives the expected point, and the natives must agree with it. The
  // literal 70000 then guards against both being wrong in the same way.
  ASSERT_EQ(VarkPage_getMagicPosition(NvxDocumentLite_getPage(Document()), &x, &y), NVX_OK);
  EXPECT_EQ(Fact(-49), x);
  EXPECT_EQ(Fact(-50), y);
  EXPECT_EQ(Fact(-50), 70000);
  // An empty page has no header to read: security level 1.
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "zarvo://empty", nullptr, nullptr), NVX_OK);
  EXPECT_EQ(Fact(-51), 1) << "a header that cannot be read";
}

TEST_F(BrowserEngineTest, LinkTargetsAreNullWhenTheEngineCannotMakeThem) {
  PageBuilder b;
  b.elements = {Element(16, 'L', {{10, 10, 100, 20}}, "http://t.test/")};
  ShowPage(b.Build());
  // The same call is first made with memory at hand, so that the null below can only come from the
  // refused allocation.
  EXPECT_EQ(TextOf(-29, b.ids[0]), "http://t.test/");
  // The URL has 14 characters, and sizeof counts the closing zero byte, so only allocations of 15
  // bytes fail: the size of the target's copy.
  NvxMemory_setGate([](size_t size) { return size != sizeof("http://t.test/"); });
  CallResult r = Native(-29, {I(b.ids[0]), Browser()});
  // The gate goes before Answer, which turns the result into a string and may need memory itself.
  NvxMemory_setGate(nullptr);
  EXPECT_EQ(Answer(r), "<null>");
}

TEST_F(BrowserFormsTest, UpdateFormValueOfAFieldThatIsNotThereIsNoFailure) {
  EXPECT_EQ(Update(S("nothing"), 'x', S("v")).exception, 0);
  // The neighbouring control of the same type must not take the value meant for the missing name.
  EXPECT_EQ(Current(0), "initial");
}

// The file field's name goes to the photo uploader, with the page's engine and the
// engine's completion; without a name nothing is asked.
std::vector<std::string> gAsked;
TEST_F(BrowserFormsTest, SetFileForUploadAsksOnlyForANamedField) {
  gAsked.clear();
  NvxPlatformServices before = NvxPlatformServices_get();
  NvxPlatformServices services = before;
  services.getPhotoForForm = [](void*, void* document, const char* field, NvxPhotoCompletion completion) {
    gAsked.push_back(std::string(field) + (completion ? " with completion" : ""));
    static_cast<void>(document);
  };
  NvxPlatformServices_install(&services);
  ASSERT_EQ(Native(-63, {S("unused"), S("1:iFphoto"), Browser()}).exception, 0);
  // The first String plays no part in what is asked. With a null field name the uploader is not
  // called, yet the native raises nothing.
  ASSERT_EQ(Native(-63, {S("unused"), Null(), Browser()}).exception, 0);
  NvxPlatformServices_install(&before);
  EXPECT_EQ(gAsked, (std::vector<std::string>{"1:iFphoto with completion"}));
}

// ---- The natives that need no page ----

std::vector<std::string> gSettings;
int RecordSetting(_NvxVMInstance*, const char* name, int32_t value) {
  gSettings.push_back(std::string(name) + "=" + std::to_string(value));
  return NVX_FAILED;  // not passed on
}

TEST_F(BrowserEngineTest, StaticSettingsAndConstantAnswers) {
  instance()->generalSettingsHandler = RecordSetting;
  gSettings.clear();
  CallResult r = Native(-47, {S("zoom"), I(150)});
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);
  // A null name never gets to the handler: the list below holds the one entry of the first call.
  EXPECT_EQ(Native(-47, {Null(), I(1)}).exception, 0);
  EXPECT_EQ(gSettings, (std::vector<std::string>{"zoom=150"}));

  // Cleared first, so that the 1 after -97 is the native's doing.
  NvxVMInstance_setClearCookies(instance(), false);
  EXPECT_EQ(Native(-97, {}).exception, 0);
  EXPECT_EQ(instance()->varkInfo.clearCookies, 1);

  EXPECT_EQ(Native(-22, {}).value, 1);
  EXPECT_EQ(Native(-57, {S("http://d.test/file")}).value, 0);
  EXPECT_EQ(Native(-62, {I(3)}).value, 0);
  for (int32_t id : {-98, -99}) {
    CallResult none = Native(id, {});
    EXPECT_EQ(none.exception, 0);
    EXPECT_EQ(none.value, 0) << id;
  }
  EXPECT_EQ(Native(-58, {I(1), S("a"), S("b"), I(1), I(0), I(9)}).exception, 0);
  for (int32_t id : {-59, -60, -61}) EXPECT_EQ(Native(id, {I(1)}).exception, 0) << id;
  EXPECT_EQ(Native(-104, {}).exception, 0);
}

std::vector<std::string> gQuor;
// A made-up address that is only compared and never followed. The replaced functions below are the
// only ones that receive it.
_QuorConnection* const kConnection = reinterpret_cast<_QuorConnection*>(0x9000);
bool gHasConnection = false;

TEST_F(BrowserEngineTest, EnableNetworkTestAsksTheSharedConnectionForTheUser) {
  // The whole table is copied and three entries replaced, so the other services keep working; the
  // real table is installed again before the check.
  QuorConnectionServices real = *QuorConnectionServices_get();
  QuorConnectionServices quor = real;
  quor.retainShared = [] {
    gQuor.push_back("retain");
    return gHasConnection ? kConnection : nullptr;
  };
  quor.release = [](_QuorConnection* c) { gQuor.push_back(c == kConnection ? "release" : "release ?"); };
  quor.requestNetworkTest = [](_QuorConnection* c, int byUser) {
    gQuor.push_back(std::string(c == kConnection ? "test" : "test ?") + " " + std::to_string(byUser));
    return int(NVX_OK);
  };
  QuorConnectionServices_install(&quor);
  gQuor.clear();
  gHasConnection = true;
  EXPECT_EQ(Native(-102, {}).exception, 0);
  // Second round without a connection. Nothing but the attempt to retain may be recorded: no test
  // is requested, and a null is not released.
  gHasConnection = false;
  EXPECT_EQ(Native(-102, {}).exception, 0);
  QuorConnectionServices_install(&real);
  EXPECT_EQ(gQuor, (std::vector<std::string>{"retain", "test 1", "release", "retain"}));
}

// ---- Saving the page ----

// The page's Vark document goes to a fresh file of the saved-pages folder, whose number the
// program gets with the document's format version.
TEST_F(BrowserEngineTest, SaveNamesAFreshFileAndRemoveDeletesIt) {
  std::string folder = documents() + "/savedpages/";
  PageBuilder b;
  vark_test::Bytes page = b.Build();
  ShowPage(page);
  // Copies the int array out of the VM. A null reference gives an empty vector, which the size
  // checks that follow report before anything is indexed.
  auto ints = [&](const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    std::vector<int32_t> v;
    for (int32_t i = 0; r.value && i < dovra_int_array_length(vm(), dovra_ref_t(r.value)); i++)
      v.push_back(*dovra_int_array_data(vm(), dovra_ref_t(r.value), i));
    return v;
  };
  std::vector<int32_t> saved = ints(Native(-72, {I(0), Browser()}));
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_NE(saved[0], 0);
  // The builder's default header has format version 16; the older page further down is given 15 to
  // show that the number comes from the page.
  EXPECT_EQ(saved[1], 16);
  // The file is the engine's document as it stands, marked as a saved page.
  VarkDocument* document = NvxDocumentLite_getDocument(Document());
  const char* bytes = reinterpret_cast<const char*>(VarkDocument_pointerAt(document, 0));
  EXPECT_EQ(ReadFile(folder + "file" + std::to_string(saved[0])),
            std::string(bytes, size_t(VarkDocument_getLength(document))));
  // Saving marks the document, so the file must differ from the bytes that were loaded while
  // matching the engine's document.
  EXPECT_NE(ReadFile(folder + "file" + std::to_string(saved[0])), std::string(page.begin(), page.end()));
  EXPECT_EQ(Text(dovra_ref_t(Native(-113, {I(saved[0]), I(0)}).value)), "Title");
  // The clock stands still in tests: the next page still gets a number of its own, past
  // anything already at a name. Its version is its own.
  ASSERT_EQ(symlink("/nonexistent", (folder + "file" + std::to_string(saved[0] + 1)).c_str()), 0);
  PageBuilder older;
  older.header = vark_test::HeaderNode(vark_test::Header{.version = 15});
  ShowPage(older.Build(), "older.vark");
  std::vector<int32_t> second = ints(Native(-72, {I(0), Browser()}));
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], saved[0] + 2);
  EXPECT_EQ(second[1], 15);

  EXPECT_EQ(Native(-109, {I(saved[0]), I(0)}).value, 1);
  EXPECT_FALSE(NvxFile_exists(("~/Documents/savedpages/file" + std::to_string(saved[0])).c_str()));
  EXPECT_EQ(Native(-109, {I(saved[0]), I(0)}).value, 1) << "nothing there is gone too";
  EXPECT_EQ(Native(-109, {I(saved[0] + 1), I(0)}).value, 1) << "a link to nothing goes";
  struct stat st;
  // lstat looks at the link itself. With stat the test would pass even if the link were still
  // there, since its target does not exist.
  EXPECT_NE(lstat((folder + "file" + std::to_string(saved[0] + 1)).c_str(), &st), 0);
}

// A page that cannot be saved whole leaves no file behind.
TEST_F(BrowserEngineTest, FailedSaveLeavesNoFile) {
  ShowPage(PageBuilder().Build());
  // Counts the entries whose name starts with "file", so other things in the folder do not disturb
  // the result.
  auto files = [&] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(documents() + "/savedpages"))
      n += entry.path().filename().string().rfind("file", 0) == 0;
    return n;
  };
  {
    // The disk is full after a few bytes of the page.
    nvx_test::FileSizeLimit limit(16);
    EXPECT_EQ(Native(-72, {I(0), Browser()}).exception, 33);
  }
  EXPECT_EQ(files(), 0u);
  // A page whose engine holds no document any more.
  NvxDocumentLite_dispose(Document());
  EXPECT_EQ(Native(-72, {I(0), Browser()}).exception, 26);
  EXPECT_EQ(files(), 0u);
  // A receiver without a document.
  EXPECT_EQ(Native(-72, {I(0), Null()}).exception, 28);
}

}  // namespace
