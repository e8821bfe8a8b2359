// The context-menu, select-widget and font-fact natives through the real VM over the real
// document engine: a page of form fields, a link and an image, shown as a saved page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/device/nvx_platform_services.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_fonts_collection.h"
#include "runtime/natives/nvx_instance.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/pasteboard.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/natives/nvx_vark_select_widget.h"
#include "vesk/natives/testing/nvx_engine_natives_test_host.h"
#include "vesk/page/vark_block_map.h"
#include "vesk/vark/testing/vark_test_writer.h"

namespace {

using nvx_test::Arg;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::PageBuilder;
using nvx_test::R;
using nvx_test::S;
using PageBytes = vark_test::Bytes;

// Gives the offset as a string of exactly three bytes, zero bytes included, because an 'I' element
// carries its field's offset as its text. The length is the same for every offset, and ShowForm
// relies on that when it measures elements before the offsets are known.
std::string Offset24(uint32_t offset) {
  PageBytes b = vark_test::Writer().u24(offset).bytes();
  return std::string(b.begin(), b.end());
}

// The page's fields, one 'I' element each at y = 30 x index, in this order.
enum FieldIndex { kText, kPassword, kMultiple, kSingle, kFieldCount };
// A link over an image, away from the fields.
constexpr int32_t kLinkY = 300;

// Each test shows a page, has a native make a widget or menu from it, keeps that object and passes
// Kept() as the receiver of the natives under test. Results are checked twice where possible:
// through the natives, and in the engine with Current() and Chosen().
class RecordsEngineTest : public nvx_test::EngineNativesTest {
 protected:
  void SetUp() override {
    EngineNativesTest::SetUp();
    // Only the natives listed here are booted, so a test that calls another id has to add it: -1
    // to -15 are the menu's, -116 to -121 the widget's.
    std::vector<int32_t> ids = {-37, -48, -107, -108, -111, -122};
    for (int32_t id = -1; id >= -15; --id) ids.push_back(id);
    for (int32_t id = -116; id >= -121; --id) ids.push_back(id);
    BootEngine(ids);
    // An instance that already has a clipboard keeps it; ownClipboard_ records which case it was,
    // so that TearDown destroys only what was created here.
    if (!instance()->clipboard) {
      ASSERT_EQ(NvxClipboard_create(&instance()->clipboard), NVX_OK);
      ownClipboard_ = true;
    }
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT while its gate is set would otherwise leave allocations
    // refused during teardown and in later tests.
    NvxMemory_setGate(nullptr);
    // This must come before the base class's TearDown, as it still reaches the clipboard through
    // the instance.
    if (ownClipboard_) {
      NvxClipboard_destroy(instance()->clipboard);
      instance()->clipboard = nullptr;
    }
    EngineNativesTest::TearDown();
  }

  // The text field holds `text`; the selects start with `singleDefault` and
  // `multipleDefault` chosen (option values joined by NUL). Both offer the options 0-3
  // whose values are their numbers.
  void ShowForm(const std::string& text, const std::string& singleDefault = "",
                const std::string& multipleDefault = "") {
    PageBuilder b;
    // The option list is a count followed by a value and a label for each option, so the value "2"
    // belongs to the label "Two" at index 2.
    b.trailing = vark_test::Writer()
                     .u24(4)
                     .text("0")
                     .text("Zero")
                     .text("1")
                     .text("One")
                     .text("2")
                     .text("Two")
                     .text("3")
                     .text("Three")
                     .bytes();
    PageBytes link = vark_test::Element(16, 'L', {{0, kLinkY, 100, 20}}, "http://example.com/next");
    PageBytes image = vark_test::Element(16, 'i', {{0, kLinkY, 100, 20}}, "http://img.example/x.png");
    size_t elementsSize = link.size() + image.size();
    // Only the size matters here, so offset 0 stands in for the real ones; the elements pushed
    // below have the same sizes.
    for (int i = 0; i < kFieldCount; ++i)
      elementsSize += vark_test::Element(16, 'I', {{0, 30 * i, 100, 20}}, Offset24(0)).size();
    // The fields' sizes do not depend on the list's offset, so it is found with a probe.
    auto fields = [&](uint32_t list) {
      // The order must match FieldIndex. Both selects point at the same list; the 4 on "many" goes
      // with the multiple choice, the 0 on "one" with the single choice.
      return std::vector<PageBytes>{vark_test::F(16, 0, 0, 'x', 0, "q", text),
                                    vark_test::F(16, 0, 30, 'p', 0, "pw", "secret"),
                                    vark_test::F(16, 0, 60, 's', 4, "many", multipleDefault, list),
                                    vark_test::F(16, 0, 90, 's', 0, "one", singleDefault, list)};
    };
    // The first pass puts the fields in place with list offset 0, so that FieldOffset can work out
    // where they end. The second pass writes the real offset without moving anything.
    b.fields = fields(0);
    uint32_t list = uint32_t(b.FieldOffset(kFieldCount, elementsSize) + 4);
    b.fields = fields(list);
    // The fields' elements go in first, so that the ids at 0 to 3 line up with FieldIndex; the
    // link and the image follow them.
    for (int i = 0; i < kFieldCount; ++i)
      b.elements.push_back(vark_test::Element(16, 'I', {{0, 30 * i, 100, 20}},
                                              Offset24(uint32_t(b.FieldOffset(size_t(i), elementsSize)))));
    b.elements.push_back(link);
    b.elements.push_back(image);
    ShowPage(b.Build());
    ids_ = b.ids;
  }

  // Checks for an exception before the value is read as a reference to a String.
  std::string String(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    return Text(dovra_ref_t(r.value));
  }

  // The value the engine holds for the field now.
  std::string Current(FieldIndex field) {
    // A missing value comes back as "<null>", which keeps it apart from a field that holds the
    // empty text.
    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(NvxDocumentLite_getCurrentFormValue(Document(), ids_[field], &text, &length), NVX_OK);
    return text ? std::string(text, size_t(length)) : "<null>";
  }

  // The options the engine has chosen for a select.
  std::vector<int32_t> Chosen(FieldIndex field) {
    // The caller owns the options and frees them with one call. The indices come out ascending, so
    // expected lists must be written in option order, whatever the order of the toggles.
    NvxSelectOptions* options = nullptr;
    EXPECT_EQ(NvxDocumentLite_getSelectOptions(Document(), ids_[field], &options), NVX_OK);
    std::vector<int32_t> chosen;
    for (int32_t i = 0; options && i < options->count; ++i)
      if (options->chosen[i]) chosen.push_back(i);
    NvxMemory_free(options);
    return chosen;
  }

  // A widget of the select, kept by the program.
  void KeepWidget(FieldIndex field) {
    CallResult r = Native(-37, {I(ids_[field]), Browser()});
    ASSERT_EQ(r.exception, 0) << r.message;
    Keep(r);
  }

  // The context menu of the point, kept by the program.
  void KeepMenu(int32_t x, int32_t y) {
    // The path is null, so no block's fold state plays a part. The native answers null without an
    // exception when no record can be made, which is why the value is checked as well.
    CallResult r = Native(-48, {Null(), I(x), I(y), Browser()});
    ASSERT_EQ(r.exception, 0) << r.message;
    ASSERT_NE(r.value, 0);
    Keep(r);
  }

  std::vector<int32_t> ids_;
  bool ownClipboard_ = false;
};

TEST_F(RecordsEngineTest, FinishGivesTheSelectTheChosenOptions) {
  // The toggles are applied in the order given, then finish is called once. For the single choice
  // {1, 3} ends as {3}, since choosing 3 replaces 1; for the multiple choice {3, 1} ends as {1,
  // 3}.
  struct Row {
    const char* name;
    FieldIndex field;
    std::string singleDefault;
    std::vector<int32_t> toggles;
    std::vector<int32_t> chosen;
  } rows[] = {
      {"multiple: 1 and 3", kMultiple, "", {3, 1}, {1, 3}},
      {"single with 1 and 3 chosen: only 1",
       kSingle,
       std::string("1\0"
                   "3",
                   3),
       {},
       {1}},
      {"single: the last toggle", kSingle, "", {1, 3}, {3}},
      {"nothing chosen", kMultiple, "", {}, {}},
      {"an option out of range", kMultiple, "", {99, 2}, {2}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the single select is given a default, so the multiple one starts with nothing chosen in
    // these rows.
    ShowForm("hello", row.singleDefault);
    KeepWidget(row.field);
    // Index 99 goes through here too: toggling an option that does not exist raises nothing and
    // changes nothing.
    for (int32_t i : row.toggles) ASSERT_EQ(Native(-119, {I(i), Kept()}).exception, 0);
    ASSERT_EQ(Native(-116, {Kept()}).exception, 0);
    EXPECT_EQ(Chosen(row.field), row.chosen);
    // A new widget shows what the page now holds.
    KeepWidget(row.field);
    std::vector<int32_t> shown;
    for (int32_t i = 0; i < 4; ++i)
      if (Native(-121, {I(i), Kept()}).value) shown.push_back(i);
    EXPECT_EQ(shown, row.chosen);
  }
}

TEST_F(RecordsEngineTest, WidgetTextsAndFocus) {
  ShowForm("hello", "2");
  KeepWidget(kSingle);
  // With the option value "2" as default, the focus starts at index 2, because the values equal
  // the indices.
  EXPECT_EQ(Native(-117, {Kept()}).value, 2);
  EXPECT_EQ(String(Native(-118, {I(1), Kept()})), "One");
  EXPECT_EQ(String(Native(-118, {I(99), Kept()})), "");
  EXPECT_EQ(Native(-121, {I(99), Kept()}).value, 0);
  // Not a select: the engine's failure.
  EXPECT_EQ(Native(-37, {I(ids_[kText]), Browser()}).exception, 26);
}

// The engine holds the instance's fonts while it lives: their count tells whether it is
// gone.
TEST_F(RecordsEngineTest, AWidgetOutlivesItsBrowserObject) {
  // The baseline is read before any page exists; the last check expects the count to return to
  // exactly this number.
  const int32_t fonts = instance()->fonts->refCount;
  ShowForm("hello");
  const int32_t held = instance()->fonts->refCount;
  EXPECT_GT(held, fonts);
  KeepWidget(kMultiple);
  // Both are taken while the browser object can still be reached. Afterwards the document pointer
  // stays valid only because the widget holds the page.
  NvxDocumentLite* document = Document();
  int32_t element = ids_[kMultiple];
  ASSERT_EQ(Call(110, {}, {0}).exception, 0);  // the program lets the page go
  // The page's queued events hold it until they run.
  sdk::RunLoop::main().runUntilIdle();
  NvxNative_collectGarbage(vm(), 99);
  EXPECT_EQ(instance()->fonts->refCount, held) << "the widget holds the page";
  EXPECT_EQ(String(Native(-118, {I(3), Kept()})), "Three");
  // The widget still acts on the engine, not just on its own copy of the labels: the toggle and
  // finish show up in the document's options below.
  ASSERT_EQ(Native(-119, {I(2), Kept()}).exception, 0);
  ASSERT_EQ(Native(-116, {Kept()}).exception, 0);
  NvxSelectOptions* options = nullptr;
  ASSERT_EQ(NvxDocumentLite_getSelectOptions(document, element, &options), NVX_OK);
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->chosen[2]);
  NvxMemory_free(options);
  // Dropping the widget as well frees the engine.
  ASSERT_EQ(Call(102).exception, 0);
  // The widget's hold ends only when the collector releases its object, so the count is read after
  // the collection.
  NvxNative_collectGarbage(vm(), 99);
  EXPECT_EQ(instance()->fonts->refCount, fonts);
}

TEST_F(RecordsEngineTest, LongPressFacts) {
  ShowForm("hello");
  // The link and the image cover the same rectangle, y 300 to 320, so a press at y 305 is over
  // both and each URL must come from its own element.
  KeepMenu(20, kLinkY + 5);
  EXPECT_EQ(Native(-1, {Kept()}).value, 20);
  EXPECT_EQ(Native(-2, {Kept()}).value, kLinkY + 5);
  EXPECT_EQ(Native(-3, {Kept()}).value, 1);
  EXPECT_EQ(Native(-6, {Kept()}).value, 1);
  EXPECT_EQ(Native(-8, {Kept()}).value, 0);
  EXPECT_EQ(String(Native(-4, {Kept()})), "http://example.com/next");
  EXPECT_EQ(String(Native(-7, {Kept()})), "http://img.example/x.png");

  // The text field covers y 0 to 20. The link's URL is the empty String here rather than null.
  KeepMenu(20, 5);
  EXPECT_EQ(Native(-3, {Kept()}).value, 0);
  EXPECT_EQ(Native(-8, {Kept()}).value, 1);
  EXPECT_EQ(Native(-9, {Kept()}).value, 1);
  EXPECT_EQ(Native(-11, {Kept()}).value, 0);
  EXPECT_EQ(String(Native(-14, {Kept()})), "hello");
  EXPECT_EQ(String(Native(-4, {Kept()})), "");

  // The second field starts at y 30, so y 35 lies in the password field.
  KeepMenu(20, 35);
  EXPECT_EQ(Native(-11, {Kept()}).value, 1) << "the password field";
  EXPECT_EQ(Native(-13, {Kept()}).value, 0);

  KeepMenu(200, 450);  // nothing there
  for (int32_t id : {-3, -6, -8, -9}) EXPECT_EQ(Native(id, {Kept()}).value, 0) << id;
}

TEST_F(RecordsEngineTest, CutCopyAndPasteOverTheClipboard) {
  sdk::Pasteboard& board = sdk::Pasteboard::general();
  // A copy of this text with its terminating NUL takes 1001 bytes, the one size the gate below
  // refuses.
  const std::string longText(1000, 'w');
  // Actions 4, 5 and 6 are copy, cut and paste. The refused cut shows the order that must hold:
  // the text has to reach the clipboard before the field is emptied, or it would be lost.
  struct Row {
    const char* name;
    std::string field;
    int32_t action;
    bool boardHasText;
    std::string before;
    bool refuse;
    std::string fieldAfter, boardAfter;
  } rows[] = {
      {"copy keeps the field", "hello", 4, true, "old", false, "hello", "hello"},
      {"cut empties it", "hello", 5, true, "old", false, "", "hello"},
      {"a refused cut keeps it", longText, 5, true, "old", true, longText, "old"},
      {"paste", "hello", 6, true, "pasted", false, "pasted", "pasted"},
      {"paste from an empty clipboard", "hello", 6, false, "", false, "hello", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ShowForm(row.field);
    // Image data alone gives a clipboard that is not empty but has no text, so a paste must leave
    // the field as it is.
    if (row.boardHasText)
      board.setString(row.before);
    else
      board.setData({1}, "public.png");
    KeepMenu(20, 5);
    // The gate is set only after the page and the menu exist, so it affects nothing but the action
    // itself.
    if (row.refuse) NvxMemory_setGate([](size_t size) { return size != 1001; });
    // A refused action raises nothing either: the native returns normally, and only the field and
    // the clipboard show what happened.
    EXPECT_EQ(Native(-15, {I(row.action), Kept()}).exception, 0);
    NvxMemory_setGate(nullptr);
    EXPECT_EQ(Current(kText), row.fieldAfter);
    EXPECT_EQ(board.string(), row.boardAfter);
  }
}

TEST_F(RecordsEngineTest, ADisposedPageAnswersAsAnEmptyOne) {
  ShowForm("hello");
  // The record has to be made before the dispose, since the test is about a menu that outlives its
  // page's content.
  KeepMenu(20, 5);
  NvxDocumentLite_dispose(Document());
  // The menu made before: its field is gone with the page, nothing is cut.
  sdk::Pasteboard::general().setString("board");
  EXPECT_EQ(Native(-15, {I(5), Kept()}).exception, 0);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "board");
  EXPECT_EQ(String(Native(-14, {Kept()})), "");
  EXPECT_EQ(Native(-11, {Kept()}).value, 0);
  // A new one finds nothing; there is no select any more.
  KeepMenu(20, kLinkY + 5);
  // KeepMenu has already checked that a record was made: a disposed page still gives a menu, just
  // one over nothing.
  EXPECT_EQ(Native(-3, {Kept()}).value, 0);
  EXPECT_EQ(Native(-37, {I(ids_[kMultiple]), Browser()}).exception, 26);
}

// The path's fold state decides what a long press can reach: a link in a folded block is
// not under the press.
TEST_F(RecordsEngineTest, ALongPressSeesOnlyShownBlocks) {
  // Blocks: [0, 100) shown, [100, 150) the link's, [150, 350) shown.
  vark_test::Writer blocks;
  blocks.u16(0).u8(50).u16(7).u24(9);
  // The heights add up to 350 and put the blocks' tops at 0, 100 and 150. The link at y 120 to 130
  // lies in the second block.
  for (int height : {100, 50, 200}) blocks.u24(uint32_t(height)).u8(1).u16(0);
  PageBuilder b;
  b.elements = {vark_test::Element(16, 'L', {{0, 120, 100, 10}}, "http://example.com/folded")};
  b.fields = {vark_test::M('C', blocks.bytes())};
  ShowPage(b.Build());
  // Builds the int[] the native takes as its path, with the words copied in unchanged.
  auto path = [&](std::vector<int32_t> words) {
    dovra_ref_t array = 0;
    int32_t* data = nullptr;
    EXPECT_EQ(dovra_new_int_array(vm(), int32_t(words.size()), &array, &data), nullptr);
    for (size_t i = 0; i < words.size(); ++i) data[i] = words[i];
    return nvx_test::R(array);
  };
  const int32_t shown = int32_t(VARK_BLOCK_SHOWN);
  // The words start with the height of what is shown and end with one word for each block: the
  // shown flag joined with the block's top, or 0 when folded. Folding the 50 high block makes 350
  // into 300 and moves the third block's top from 150 to 100, so a press at y 125 lands in the
  // third block instead of on the link.
  struct Row {
    const char* name;
    std::vector<int32_t> words;
    int32_t overLink;
  } rows[] = {
      {"every block shown", {350, 0, shown | 0, shown | 100, shown | 150}, 1},
      {"the link's block folded", {300, 0, shown | 0, 0, shown | 100}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CallResult r = Native(-48, {path(row.words), I(5), I(125), Browser()});
    ASSERT_EQ(r.exception, 0) << r.message;
    Keep(r);
    EXPECT_EQ(Native(-3, {Kept()}).value, row.overLink);
  }
}

// The choices a finish submits: in option order, only the first for a single choice.
TEST_F(RecordsEngineTest, FinishSubmitsTheChoicesInOptionOrder) {
  // The length 3 is needed, as a plain literal would end at the NUL. The literal is split because
  // "\03" would be read as one octal escape rather than a NUL and the digit 3.
  const std::string oneAndThree(
      "1\0"
      "3",
      3);
  // Toggles start from the field's initial choice: {1, 3} with 1 toggled leaves {3}. The options
  // are 0 to 3, so 4 is the first index past the end and -1 the first before it.
  struct Row {
    const char* name;
    FieldIndex field;
    std::string initial;
    std::vector<int32_t> toggles;
    std::vector<int32_t> chosen;
  } rows[] = {
      {"multiple 1 and 3", kMultiple, oneAndThree, {}, {1, 3}},
      {"toggled off again", kMultiple, oneAndThree, {1}, {3}},
      {"single: another option replaces", kSingle, "1", {2}, {2}},
      {"single: the chosen one toggled leaves none", kSingle, "1", {1}, {}},
      {"out of range ignored", kMultiple, "0", {4, 99, -1}, {0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The initial choice goes to the select under test and the other one starts empty.
    ShowForm("hello", row.field == kSingle ? row.initial : "", row.field == kMultiple ? row.initial : "");
    KeepWidget(row.field);
    for (int32_t i : row.toggles) ASSERT_EQ(Native(-119, {I(i), Kept()}).exception, 0);
    ASSERT_EQ(Native(-116, {Kept()}).exception, 0);
    EXPECT_EQ(Chosen(row.field), row.chosen);
  }
}

// Numbers of more than one digit, far beyond the value's first 16 bytes.
TEST_F(RecordsEngineTest, FinishWritesNumbersOfMoreThanOneDigit) {
  vark_test::Writer list;
  // 300 options with the values 0 to 299, so the numbers have one, two and three digits.
  list.u24(300);
  for (int32_t i = 0; i < 300; ++i) list.text(std::to_string(i)).text("x");
  std::string initial;
  std::vector<int32_t> expected;
  // Chooses 9, 16, 23 and so on up to 296: 42 options, whose numbers and separating NULs take 153
  // bytes.
  for (int32_t i = 9; i < 300; i += 7) {
    // The separator is built as a string of one NUL because the literal "\0" would add nothing;
    // the first number gets none.
    initial += (initial.empty() ? "" : std::string(1, '\0')) + std::to_string(i);
    expected.push_back(i);
  }
  PageBuilder b;
  b.trailing = list.bytes();
  PageBytes input = vark_test::Element(16, 'I', {{0, 0, 100, 20}}, Offset24(0));
  auto field = [&](uint32_t at) { return vark_test::F(16, 0, 0, 's', 4, "many", initial, at); };
  // The same two passes as in ShowForm: the field is measured with list offset 0, then built again
  // with the real one. With a single field, index 1 is the one just past the last.
  b.fields = {field(0)};
  uint32_t at = uint32_t(b.FieldOffset(1, input.size()) + 4);
  b.fields = {field(at)};
  b.elements = {vark_test::Element(16, 'I', {{0, 0, 100, 20}}, Offset24(uint32_t(b.FieldOffset(0, input.size()))))};
  ShowPage(b.Build());
  // This page has one field only, so its id is put at index 2, where kMultiple looks for it; the
  // other two entries are never used.
  ids_ = {0, 0, b.ids[0]};
  KeepWidget(kMultiple);
  // Nothing is toggled, so the widget has to submit exactly the choices it read from the page.
  ASSERT_EQ(Native(-116, {Kept()}).exception, 0);
  EXPECT_EQ(Chosen(kMultiple), expected);
}

TEST_F(RecordsEngineTest, WidgetTextsWidthsAndFocus) {
  ShowForm("hello", "",
           std::string("1\0"
                       "2",
                       3));
  KeepWidget(kMultiple);
  EXPECT_EQ(Native(-117, {Kept()}).value, 1) << "the first chosen option";
  // Index 4 is the first past the four options; it and -1 check both ends of the range, with the
  // empty String as the answer.
  const std::pair<int32_t, const char*> texts[] = {{0, "Zero"}, {3, "Three"}, {4, ""}, {99, ""}, {-1, ""}};
  for (auto [i, text] : texts) EXPECT_EQ(String(Native(-118, {I(i), Kept()})), text) << i;
  const std::pair<int32_t, int32_t> selected[] = {{0, 0}, {1, 1}, {2, 1}, {99, 0}, {-1, 0}};
  for (auto [i, value] : selected) EXPECT_EQ(Native(-121, {I(i), Kept()}).value, value) << i;

  // Widths in a real font; 0 out of range.
  NvxFont* font = nullptr;
  ASSERT_EQ(NvxFont_createById(&font, 18), NVX_OK);
  NvxObjectWrapper* fontWrapper = nullptr;
  ASSERT_EQ(NvxObjectWrapper_createFont(&fontWrapper, font), NVX_OK);
  // The wrapper holds the font from here on, so `font` can still be measured with until the
  // wrapper is released at the end.
  NvxFontObject_release(font);
  // Gets a VM object for the wrapper on each call and passes it first, as the native takes the
  // font at refs[0] and the widget at refs[1].
  auto width = [&](int32_t i) {
    dovra_ref_t ref = 0;
    EXPECT_EQ(NvxObjectWrapper_toVM(fontWrapper, vm(), &ref), nullptr);
    CallResult r = Native(-120, {R(ref), I(i), Kept()});
    EXPECT_EQ(r.exception, 0) << r.message;
    return r.value;
  };
  int32_t three = 0;
  // Measured directly with the same arguments the native uses, so the expected width follows the
  // font and no number is fixed here.
  ASSERT_EQ(NvxFontObject_measure(font, "Three", 5, -1, nullptr, &three), NVX_OK);
  EXPECT_GT(three, 0);
  EXPECT_EQ(width(3), three);
  EXPECT_EQ(width(99), 0);
  EXPECT_EQ(Native(-120, {Null(), I(0), Kept()}).exception, 28);
  EXPECT_EQ(Native(-120, {Kept(), I(0), Kept()}).exception, 28) << "a widget is no font";
  NvxObjectWrapper_release(fontWrapper);
}

TEST_F(RecordsEngineTest, WidgetFailures) {
  ShowForm("hello");
  // No page; memory running out; a receiver without a widget.
  EXPECT_EQ(Native(-37, {I(ids_[kMultiple]), Null()}).exception, 28);
  // Refuses every allocation while the widget is made. The gate is lifted before the result is
  // checked, and the status for no memory must arrive as exception 29.
  NvxMemory_setGate([](size_t) { return false; });
  CallResult noMemory = Native(-37, {I(ids_[kMultiple]), Browser()});
  NvxMemory_setGate(nullptr);
  EXPECT_EQ(noMemory.exception, 29);
  // -120 is left out because it takes a font before the widget; its null cases are checked with
  // the widths.
  for (int32_t id : {-116, -117, -118, -119, -121}) {
    const nvx_test::NativeRow* row = nvx_test::FindNative(id);
    // The ints come first and the receiver last, so replacing the last argument changes only the
    // receiver.
    std::vector<Arg> args(size_t(row->intCount()), I(0));
    args.push_back(Null());
    EXPECT_EQ(Native(id, args).exception, 28) << id;
    args.back() = Browser();
    EXPECT_EQ(Native(id, args).exception, 28) << id << " on another class";
  }
}

// A widget holds a reference on the page's browser handle while it lives.
TEST_F(RecordsEngineTest, TheWidgetKeepsItsPageAlive) {
  ShowForm("hello");
  // The count read is that of the native wrapper behind the browser object, not of the VM object.
  NvxObjectWrapper* page = NvxNative_getWrapper(vm(), Browser().ref);
  ASSERT_NE(page, nullptr);
  uint32_t before = page->refcount;
  NvxSelectWidgetRecord* widget = nullptr;
  // The record is created directly, without the native, so no VM object owns it and the test must
  // destroy it itself.
  ASSERT_EQ(VarkSelectWidget_create(&widget, Document(), ids_[kMultiple]), NVX_OK);
  EXPECT_EQ(page->refcount, before + 1);
  VarkSelectWidget_destroy(widget);
  EXPECT_EQ(page->refcount, before);
}

// The text-field facts by the field's type letter; over no field they are all false. A
// file field is no text field to the engine: its menu has none of them.
TEST_F(RecordsEngineTest, ContextMenuFactsOfEachKindOfField) {
  // The columns are the expected answers of -8, -9, -11, -12 and -13. The 'a' row is the only
  // multiline one, and its text must come back with the line break in it.
  struct Row {
    char type;
    std::string text;
    int32_t textField, hasText, password, file, multiline;
  } rows[] = {
      {'x', "", 1, 0, 0, 0, 0},
      {'p', "secret", 1, 1, 1, 0, 0},
      {'f', "", 0, 0, 0, 0, 0},
      {'a', "two\nlines", 1, 1, 0, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    PageBuilder b;
    b.fields = {vark_test::F(16, 0, 0, row.type, 0, "field", row.text)};
    b.PointAtFields();
    ShowPage(b.Build(), std::string("field-") + row.type + ".vark");
    KeepMenu(20, 5);
    EXPECT_EQ(Native(-1, {Kept()}).value, 20);
    EXPECT_EQ(Native(-2, {Kept()}).value, 5);
    EXPECT_EQ(Native(-8, {Kept()}).value, row.textField);
    EXPECT_EQ(Native(-5, {Kept()}).value, 0) << "never a plug-in";
    EXPECT_EQ(Native(-9, {Kept()}).value, row.hasText);
    // None of these fields is read-only, so the answer is 0 in every row.
    EXPECT_EQ(Native(-10, {Kept()}).value, 0);
    EXPECT_EQ(Native(-11, {Kept()}).value, row.password);
    EXPECT_EQ(Native(-12, {Kept()}).value, row.file);
    EXPECT_EQ(Native(-13, {Kept()}).value, row.multiline);
    EXPECT_EQ(String(Native(-14, {Kept()})), row.text);
  }
  // The page of the last row is still shown; this point lies outside its field.
  KeepMenu(200, 450);  // nothing there
  for (int32_t id : {-9, -10, -11, -12, -13}) EXPECT_EQ(Native(id, {Kept()}).value, 0) << id;
  EXPECT_EQ(String(Native(-14, {Kept()})), "");
  EXPECT_EQ(String(Native(-7, {Kept()})), "") << "no image";
}

TEST_F(RecordsEngineTest, ContextMenuFailures) {
  ShowForm("hello");
  // Without a page: 28; memory running out: null.
  EXPECT_EQ(Native(-48, {Null(), I(1), I(2), Null()}).exception, 28);
  // Unlike the select widget, which raises 29, a menu that cannot be made gives null and no
  // exception.
  NvxMemory_setGate([](size_t) { return false; });
  CallResult r = Native(-48, {Null(), I(1), I(2), Browser()});
  NvxMemory_setGate(nullptr);
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);
  // A receiver that holds no record.
  for (int32_t id = -1; id >= -15; --id) {
    if (id == -5) continue;  // answers without the record
    // Of these natives only the action takes an int. With 4 it would be a copy, but the missing
    // record must be noticed before anything is done.
    std::vector<Arg> args(size_t(nvx_test::FindNative(id)->intCount()), I(4));
    args.push_back(Browser());
    EXPECT_EQ(Native(id, args).exception, 28) << id;
  }
}

TEST_F(RecordsEngineTest, CutCopyAndPasteEdges) {
  sdk::Pasteboard& board = sdk::Pasteboard::general();
  const std::string longText(1000, 'w');
  // Pasting an empty text leaves "hello" in place, just as a clipboard without text does; an
  // action number that is not known changes nothing and raises nothing.
  struct Row {
    const char* name;
    std::string field;
    int32_t action;
    std::string before;
    bool refuse;
    std::string fieldAfter, boardAfter;
  } rows[] = {
      {"a refused copy", longText, 4, "old", true, longText, "old"},
      {"paste of an empty text", "hello", 6, "", false, "hello", ""},
      {"save image leaves the field and clipboard", "hello", 2, "old", false, "hello", "old"},
      {"an unknown action", "hello", 9, "old", false, "hello", "old"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ShowForm(row.field);
    board.setString(row.before);
    KeepMenu(20, 5);
    if (row.refuse) NvxMemory_setGate([](size_t size) { return size != 1001; });
    EXPECT_EQ(Native(-15, {I(row.action), Kept()}).exception, 0);
    NvxMemory_setGate(nullptr);
    EXPECT_EQ(Current(kText), row.fieldAfter);
    EXPECT_EQ(board.string(), row.boardAfter);
  }

  // Over no field nothing is taken or changed.
  ShowForm("kept");
  board.setString("board");
  KeepMenu(200, 450);
  for (int32_t action : {4, 5, 6}) EXPECT_EQ(Native(-15, {I(action), Kept()}).exception, 0);
  EXPECT_EQ(Current(kText), "kept");
  EXPECT_EQ(board.string(), "board");

  // An instance without a clipboard: a cut would lose the text, so nothing happens.
  KeepMenu(20, 5);
  // The pointer is set aside and put back before the test ends, because teardown works on the
  // clipboard the instance holds.
  _NvxClipboard* clipboard = instance()->clipboard;
  instance()->clipboard = nullptr;
  for (int32_t action : {4, 5, 6}) EXPECT_EQ(Native(-15, {I(action), Kept()}).exception, 0);
  instance()->clipboard = clipboard;
  EXPECT_EQ(Current(kText), "kept");
}

// The saver below is a lambda without captures, as a plain function pointer requires, so it
// records its calls in a global.
std::vector<std::string> gSaved;

TEST_F(RecordsEngineTest, SaveImageHandsTheImageURLToTheImageSaver) {
  gSaved.clear();
  // The services belong to no instance, so the ones found here are installed again at the end;
  // otherwise later tests would call this saver.
  NvxPlatformServices before = NvxPlatformServices_get();
  NvxPlatformServices services = before;
  services.saveImageFromURL = [](void*, const char* url) { gSaved.push_back(url); };
  NvxPlatformServices_install(&services);
  ShowForm("hello");
  KeepMenu(20, kLinkY + 5);
  EXPECT_EQ(Native(-15, {I(2), Kept()}).exception, 0);
  EXPECT_EQ(gSaved, std::vector<std::string>{"http://img.example/x.png"}) << "the image's URL, never the link's";

  // Over no image nothing is saved.
  KeepMenu(20, 5);
  EXPECT_EQ(Native(-15, {I(2), Kept()}).exception, 0);
  // The count is still 1 from the first save, which shows that a press over the text field handed
  // nothing on.
  EXPECT_EQ(gSaved.size(), 1u);

  // Without an image saver the action does nothing.
  services.saveImageFromURL = nullptr;
  NvxPlatformServices_install(&services);
  KeepMenu(20, kLinkY + 5);
  EXPECT_EQ(Native(-15, {I(2), Kept()}).exception, 0);
  EXPECT_EQ(gSaved.size(), 1u);
  NvxPlatformServices_install(&before);
}

// ---- Font facts and the leftovers: no page needed ----

TEST_F(RecordsEngineTest, FontFactsAndLeftovers) {
  EXPECT_EQ(Native(-107, {}).value, 100) << "no calculation running";
  NvxVMInstance_setFontProgress(instance(), 40);
  EXPECT_EQ(Native(-107, {}).value, 40);
  // Puts back the value for no calculation running, which also shows that the native reads the
  // progress anew on each call.
  NvxVMInstance_setFontProgress(instance(), 100);
  EXPECT_EQ(Native(-107, {}).value, 100);
  // The argument has no influence: the native answers with the device's factor alone.
  EXPECT_EQ(Native(-108, {I(7)}).value, 100);
  CallResult r = Native(-122, {S("/some/folder")});
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);
  // Expects 1 for -3 to 0 and for 6 to 16, and 0 for 1 to 5 and from 17 on, so both edges of each
  // range are covered.
  for (int32_t format = -3; format <= 20; ++format) {
    int32_t expected = format <= 16 && (format < 1 || format > 5) ? 1 : 0;
    EXPECT_EQ(Native(-111, {I(format)}).value, expected) << format;
  }
}

}  // namespace
