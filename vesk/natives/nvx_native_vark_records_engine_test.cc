// The context-menu and select-widget natives through the real VM over the real document
// engine: a page of form fields, a link and an image, shown as a saved page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/natives/nvx_instance.h"
#include "sdk/foundation/run_loop.h"
#include "sdk/uikit/pasteboard.h"
#include "vesk/engine/nvx_document_forms.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/natives/nvx_engine_natives_test_host.h"
#include "vesk/page/vark_block_map.h"
#include "vesk/vark/vark_test_writer.h"

namespace {

using nvx_test::Arg;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::PageBuilder;
using PageBytes = vark_test::Bytes;

std::string Offset24(uint32_t offset) {
  PageBytes b = vark_test::Writer().u24(offset).bytes();
  return std::string(b.begin(), b.end());
}

// The page's fields, one 'I' element each at y = 30 x index, in this order.
enum FieldIndex { kText, kPassword, kMultiple, kSingle, kFieldCount };
// A link over an image, away from the fields.
constexpr int32_t kLinkY = 300;

class RecordsEngineTest : public nvx_test::EngineNativesTest {
 protected:
  void SetUp() override {
    EngineNativesTest::SetUp();
    BootEngine({-37, -48, -1, -2, -3, -4, -6, -7, -8, -9, -11, -13, -14, -15, -116, -117, -118, -119, -121});
    if (!instance()->clipboard) {
      ASSERT_EQ(NvxClipboard_create(&instance()->clipboard), NVX_OK);
      ownClipboard_ = true;
    }
  }
  void TearDown() override {
    NvxMemory_setGate(nullptr);
    if (ownClipboard_) {
      NvxClipboard_destroy(instance()->clipboard);
      instance()->clipboard = nullptr;
    }
    EngineNativesTest::TearDown();
  }

  // The text field holds `text`; the single select starts with `singleDefault` chosen
  // (option values joined by NUL). Both selects offer the options 0-3 whose values are
  // their numbers.
  void ShowForm(const std::string& text, const std::string& singleDefault = "") {
    PageBuilder b;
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
    for (int i = 0; i < kFieldCount; ++i)
      elementsSize += vark_test::Element(16, 'I', {{0, 30 * i, 100, 20}}, Offset24(0)).size();
    // The fields' sizes do not depend on the list's offset, so it is found with a probe.
    auto fields = [&](uint32_t list) {
      return std::vector<PageBytes>{vark_test::F(16, 0, 0, 'x', 0, "q", text),
                                    vark_test::F(16, 0, 30, 'p', 0, "pw", "secret"),
                                    vark_test::F(16, 0, 60, 's', 4, "many", "", list),
                                    vark_test::F(16, 0, 90, 's', 0, "one", singleDefault, list)};
    };
    b.fields = fields(0);
    uint32_t list = uint32_t(b.FieldOffset(kFieldCount, elementsSize) + 4);
    b.fields = fields(list);
    for (int i = 0; i < kFieldCount; ++i)
      b.elements.push_back(vark_test::Element(16, 'I', {{0, 30 * i, 100, 20}},
                                              Offset24(uint32_t(b.FieldOffset(size_t(i), elementsSize)))));
    b.elements.push_back(link);
    b.elements.push_back(image);
    ShowPage(b.Build());
    ids_ = b.ids;
  }

  std::string String(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    return Text(dovra_ref_t(r.value));
  }

  // The value the engine holds for the field now.
  std::string Current(FieldIndex field) {
    const char* text = nullptr;
    int32_t length = 0;
    EXPECT_EQ(NvxDocumentLite_getCurrentFormValue(Document(), ids_[field], &text, &length), NVX_OK);
    return text ? std::string(text, size_t(length)) : "<null>";
  }

  // The options the engine has chosen for a select.
  std::vector<int32_t> Chosen(FieldIndex field) {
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
    CallResult r = Native(-48, {Null(), I(x), I(y), Browser()});
    ASSERT_EQ(r.exception, 0) << r.message;
    ASSERT_NE(r.value, 0);
    Keep(r);
  }

  std::vector<int32_t> ids_;
  bool ownClipboard_ = false;
};

TEST_F(RecordsEngineTest, FinishGivesTheSelectTheChosenOptions) {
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
    ShowForm("hello", row.singleDefault);
    KeepWidget(row.field);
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
  EXPECT_EQ(Native(-117, {Kept()}).value, 2);
  EXPECT_EQ(String(Native(-118, {I(1), Kept()})), "One");
  EXPECT_EQ(String(Native(-118, {I(99), Kept()})), "");
  EXPECT_EQ(Native(-121, {I(99), Kept()}).value, 0);
  // Not a select: the engine's failure.
  EXPECT_EQ(Native(-37, {I(ids_[kText]), Browser()}).exception, 26);
}

// Counts the engines freed, through the table the browser's handle frees them with.
int gDestroyed = 0;
void (*gRealDestroy)(_NvxDocumentLite*) = nullptr;

TEST_F(RecordsEngineTest, AWidgetOutlivesItsBrowserObject) {
  ShowForm("hello");
  NvxPageEngineServices counting = *NvxPageEngineServices_get();
  gRealDestroy = counting.destroy;
  gDestroyed = 0;
  counting.destroy = [](_NvxDocumentLite* d) {
    gDestroyed++;
    gRealDestroy(d);
  };
  NvxPageEngineServices_install(&counting);
  KeepWidget(kMultiple);
  NvxDocumentLite* document = Document();
  int32_t element = ids_[kMultiple];
  ASSERT_EQ(Call(110, {}, {0}).exception, 0);  // the program lets the page go
  // The page's queued events hold it until they run.
  sdk::RunLoop::main().runUntilIdle();
  NvxNative_collectGarbage(vm(), 99);
  EXPECT_EQ(gDestroyed, 0) << "the widget holds the page";
  EXPECT_EQ(String(Native(-118, {I(3), Kept()})), "Three");
  ASSERT_EQ(Native(-119, {I(2), Kept()}).exception, 0);
  ASSERT_EQ(Native(-116, {Kept()}).exception, 0);
  NvxSelectOptions* options = nullptr;
  ASSERT_EQ(NvxDocumentLite_getSelectOptions(document, element, &options), NVX_OK);
  ASSERT_NE(options, nullptr);
  EXPECT_TRUE(options->chosen[2]);
  NvxMemory_free(options);
  // Dropping the widget as well frees the engine.
  ASSERT_EQ(Call(102).exception, 0);
  NvxNative_collectGarbage(vm(), 99);
  EXPECT_EQ(gDestroyed, 1);
}

TEST_F(RecordsEngineTest, LongPressFacts) {
  ShowForm("hello");
  KeepMenu(20, kLinkY + 5);
  EXPECT_EQ(Native(-1, {Kept()}).value, 20);
  EXPECT_EQ(Native(-2, {Kept()}).value, kLinkY + 5);
  EXPECT_EQ(Native(-3, {Kept()}).value, 1);
  EXPECT_EQ(Native(-6, {Kept()}).value, 1);
  EXPECT_EQ(Native(-8, {Kept()}).value, 0);
  EXPECT_EQ(String(Native(-4, {Kept()})), "http://example.com/next");
  EXPECT_EQ(String(Native(-7, {Kept()})), "http://img.example/x.png");

  KeepMenu(20, 5);
  EXPECT_EQ(Native(-3, {Kept()}).value, 0);
  EXPECT_EQ(Native(-8, {Kept()}).value, 1);
  EXPECT_EQ(Native(-9, {Kept()}).value, 1);
  EXPECT_EQ(Native(-11, {Kept()}).value, 0);
  EXPECT_EQ(String(Native(-14, {Kept()})), "hello");
  EXPECT_EQ(String(Native(-4, {Kept()})), "");

  KeepMenu(20, 35);
  EXPECT_EQ(Native(-11, {Kept()}).value, 1) << "the password field";
  EXPECT_EQ(Native(-13, {Kept()}).value, 0);

  KeepMenu(200, 450);  // nothing there
  for (int32_t id : {-3, -6, -8, -9}) EXPECT_EQ(Native(id, {Kept()}).value, 0) << id;
}

TEST_F(RecordsEngineTest, CutCopyAndPasteOverTheClipboard) {
  sdk::Pasteboard& board = sdk::Pasteboard::general();
  const std::string longText(1000, 'w');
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
    if (row.boardHasText)
      board.setString(row.before);
    else
      board.setData({1}, "public.png");
    KeepMenu(20, 5);
    if (row.refuse) NvxMemory_setGate([](size_t size) { return size != 1001; });
    EXPECT_EQ(Native(-15, {I(row.action), Kept()}).exception, 0);
    NvxMemory_setGate(nullptr);
    EXPECT_EQ(Current(kText), row.fieldAfter);
    EXPECT_EQ(board.string(), row.boardAfter);
  }
}

TEST_F(RecordsEngineTest, ADisposedPageAnswersAsAnEmptyOne) {
  ShowForm("hello");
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
  EXPECT_EQ(Native(-3, {Kept()}).value, 0);
  EXPECT_EQ(Native(-37, {I(ids_[kMultiple]), Browser()}).exception, 26);
}

// The path's fold state decides what a long press can reach: a link in a folded block is
// not under the press.
TEST_F(RecordsEngineTest, ALongPressSeesOnlyShownBlocks) {
  // Blocks: [0, 100) shown, [100, 150) the link's, [150, 350) shown.
  vark_test::Writer blocks;
  blocks.u16(0).u8(50).u16(7).u24(9);
  for (int height : {100, 50, 200}) blocks.u24(uint32_t(height)).u8(1).u16(0);
  PageBuilder b;
  b.elements = {vark_test::Element(16, 'L', {{0, 120, 100, 10}}, "http://example.com/folded")};
  b.fields = {vark_test::M('C', blocks.bytes())};
  ShowPage(b.Build());
  auto path = [&](std::vector<int32_t> words) {
    dovra_ref_t array = 0;
    int32_t* data = nullptr;
    EXPECT_EQ(dovra_new_int_array(vm(), int32_t(words.size()), &array, &data), nullptr);
    for (size_t i = 0; i < words.size(); ++i) data[i] = words[i];
    return nvx_test::R(array);
  };
  const int32_t shown = int32_t(VARK_BLOCK_SHOWN);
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

}  // namespace
