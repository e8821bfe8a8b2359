// The context-menu, select-widget and font-fact natives through the real VM, over a page
// engine table that keeps a small page of its own: form fields by element id, one select
// field and what lies under a long press.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/device/nvx_platform_services.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/natives/nvx_document_events.h"
#include "runtime/natives/nvx_instance.h"
#include "runtime/natives/nvx_native_args_test_host.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "sdk/uikit/pasteboard.h"
#include "vesk/natives/nvx_vark_select_widget.h"

namespace {

using nvx_test::Arg;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::R;

// Points at no object, so nothing may read through it. The replaced entries of the engine table
// ignore their document argument and answer from gPage instead.
_NvxDocumentLite* const kDocument = reinterpret_cast<_NvxDocumentLite*>(0x5000);
// The one element id for which the table hands out a select list. It also opens each submitted
// value the Finish tests compare, as in 70 "1%003".
constexpr int32_t kSelect = 70;

// The type is the letter that getInputType answers. The text is both what getCurrentFormValue
// reads and what setFieldText overwrites.
struct Field {
  uint8_t type;
  std::string text;
};

// The page the table answers from.
struct FakePage {
  // An id that is missing here counts as no field: its input type is 255, and reading or writing
  // its text answers NVX_FAILED.
  std::map<int32_t, Field> fields;
  int selectStatus = NVX_OK;
  // Labels and chosen run in parallel by option index. Chosen may be shorter; the options past its
  // end count as not chosen.
  std::vector<std::string> labels;
  std::vector<int32_t> chosen;
  int32_t focused = -1;
  bool multiple = false;
  int menuStatus = NVX_OK;
  std::string linkURL, imageURL;
  int32_t menuElement = 0, menuKinds = 0;
  // What the natives asked.
  std::vector<std::string> sets;
  // The count stays -1 until the menu facts are asked for, and is also -1 when the native passes
  // no path view at all. That keeps a missing view apart from an empty path, which gives 0.
  int32_t pathCount = -1, x = 0, y = 0;
} gPage;

// An empty string becomes a null pointer, so a menu without a link or image carries null and
// length 0. Other strings are allocated through NvxMemory with their terminator, and ownership
// goes out with the returned pointer.
char* Copy(const std::string& s) {
  if (s.empty()) return nullptr;
  auto* copy = static_cast<char*>(NvxMemory_alloc(s.size() + 1));
  std::memcpy(copy, s.c_str(), s.size() + 1);
  return copy;
}

// Starts from the current table, so entries that are not replaced keep their behaviour. The
// replacements are plain function pointers and cannot capture, which is why all their state sits
// in the global gPage.
NvxPageEngineServices FakeEngine() {
  NvxPageEngineServices t = *NvxPageEngineServices_get();
  t.getContextMenuFacts = [](_NvxDocumentLite*, const NvxNodePathView* path, int32_t x, int32_t y,
                             NvxContextMenuFacts* facts) {
    gPage.pathCount = path ? path->count : -1;
    gPage.x = x;
    gPage.y = y;
    *facts = NvxContextMenuFacts{};
    // The question is recorded and the facts are cleared before this point, so a failing call
    // still leaves its path and position in gPage and hands back empty facts.
    if (gPage.menuStatus != NVX_OK) return gPage.menuStatus;
    facts->linkURL = Copy(gPage.linkURL);
    facts->linkURLLength = int32_t(gPage.linkURL.size());
    facts->imageURL = Copy(gPage.imageURL);
    facts->imageURLLength = int32_t(gPage.imageURL.size());
    facts->element = gPage.menuElement;
    facts->kinds = gPage.menuKinds;
    return int(NVX_OK);
  };
  t.getInputType = [](_NvxDocumentLite*, int32_t element) {
    auto it = gPage.fields.find(element);
    return it == gPage.fields.end() ? uint8_t(255) : it->second.type;
  };
  // Hands out a pointer into the field's own string, not a copy. It holds only until setFieldText
  // changes that field.
  t.getCurrentFormValue = [](_NvxDocumentLite*, int32_t element, const char** text, int32_t* length) {
    auto it = gPage.fields.find(element);
    if (it == gPage.fields.end()) return int(NVX_FAILED);
    *text = it->second.text.data();
    *length = int32_t(it->second.text.size());
    return int(NVX_OK);
  };
  t.setFieldText = [](_NvxDocumentLite*, int32_t element, const char* text, int32_t length) {
    // A negative length means the text ends at its terminator.
    std::string value = length < 0 ? std::string(text) : std::string(text, size_t(length));
    // Logged before the lookup on purpose: the select's id 70 has no entry in fields, so a
    // submitted value is seen here although the call then answers NVX_FAILED.
    gPage.sets.push_back(std::to_string(element) + " \"" + value + "\"");
    auto it = gPage.fields.find(element);
    if (it == gPage.fields.end()) return int(NVX_FAILED);
    it->second.text = value;
    return int(NVX_OK);
  };
  t.getSelectOptions = [](_NvxDocumentLite*, int32_t element, NvxSelectOptionList** out) {
    *out = nullptr;
    // A set failure status wins. With none set, any element other than kSelect still fails, with
    // 1.
    if (gPage.selectStatus != NVX_OK || element != kSelect) return gPage.selectStatus ? gPage.selectStatus : 1;
    size_t n = gPage.labels.size();
    size_t bytes = 0;
    // Room for each label and its terminator: "Red", "" and "Blue" need 4 + 1 + 5 = 10 bytes.
    for (const std::string& l : gPage.labels) bytes += l.size() + 1;
    char* p = nullptr;
    NvxSelectOptionList* list = NvxSelectOptionList_create(uint16_t(n), bytes, &p);
    for (size_t i = 0; i < n; ++i) {
      // The labels are packed one after another into the list's text storage and texts[i] points
      // into it. For "Red", "" and "Blue" they start at offsets 0, 4 and 5, so the byte count
      // above must match this step exactly.
      std::memcpy(p, gPage.labels[i].c_str(), gPage.labels[i].size() + 1);
      list->texts[i] = p;
      list->lengths[i] = uint16_t(gPage.labels[i].size());
      list->selected[i] = i < gPage.chosen.size() ? gPage.chosen[i] : 0;
      p += gPage.labels[i].size() + 1;
    }
    list->focused = gPage.focused;
    list->multiple = gPage.multiple;
    *out = list;
    return int(NVX_OK);
  };
  return t;
}

// Boots the VM with the fake engine table and one browser object over kDocument. Tests fill gPage
// first, then make a widget or menu, then call natives on Kept(), which gives the object kept
// last.
class NativeVarkRecordsTest : public nvx_test::NativeArgsTest {
 protected:
  void SetUp() override {
    NativeArgsTest::SetUp();
    // The page is global, so without this reset one test's fields, statuses and logs would reach
    // the next.
    gPage = FakePage{};
    NvxPageEngineServices table = FakeEngine();
    NvxPageEngineServices_install(&table);
    // Holds every native id the tests call. The first loop adds the context-menu natives -1 to
    // -15, the second the select-widget natives -116 to -121; a test for another native needs its
    // id here too.
    std::vector<int32_t> ids = {-37, -48, -107, -108, -111, -122};
    for (int32_t id = -1; id >= -15; --id) ids.push_back(id);
    for (int32_t id = -116; id >= -121; --id) ids.push_back(id);
    BootForwards(ids);
    ASSERT_EQ(NvxObjectWrapper_create(&browser_, kDocument, nullptr, NVX_CLASS_SLOT_VMNativeVARKBrowser,
                                      NVX_OBJECT_WORDS_VMNativeVARKBrowser),
              NVX_OK);
    // The cut and copy tests need a clipboard. One is made only if the instance has none, and
    // ownClipboard_ remembers it so that TearDown destroys just what was made here.
    if (!instance()->clipboard) {
      ASSERT_EQ(NvxClipboard_create(&instance()->clipboard), NVX_OK);
      ownClipboard_ = true;
    }
  }
  void TearDown() override {
    // Runs before the base TearDown because it still needs the instance. The pointer is cleared so
    // that nothing later finds the destroyed clipboard.
    if (ownClipboard_) {
      NvxClipboard_destroy(instance()->clipboard);
      instance()->clipboard = nullptr;
    }
    NvxObjectWrapper_release(browser_);
    NativeArgsTest::TearDown();
    // The fake table stays installed until the base class has finished, so whatever is torn down
    // there still meets the engine the test ran with.
    NvxPageEngineServices_install(nullptr);
    NvxMemory_setGate(nullptr);
  }

  // The browser object of the page (made again when the collector took it).
  Arg Browser() {
    dovra_ref_t ref = 0;
    EXPECT_EQ(NvxObjectWrapper_toVM(browser_, vm(), &ref), nullptr);
    return R(ref);
  }

  // A node path int[] of that length.
  Arg Path(int32_t length) {
    dovra_ref_t ref = 0;
    int32_t* data = nullptr;
    EXPECT_EQ(dovra_new_int_array(vm(), length, &ref, &data), nullptr);
    // Distinct values from 100 up. The tests check only how many elements reach the engine: a
    // length of 4 gives a path count of 2.
    for (int32_t i = 0; i < length; i++) data[i] = 100 + i;
    return R(ref);
  }

  // A select widget of the page's select field, kept by the program.
  void MakeWidget() {
    // Options, choices and focus come from gPage, so set them before this call. A failed ASSERT
    // leaves only this helper, not the test that called it.
    CallResult r = Native(-37, {I(kSelect), Browser()});
    ASSERT_EQ(r.exception, 0) << r.message;
    Keep(r);
  }

  // The context-menu object of the page's long press, kept by the program.
  void MakeMenu() {
    // Asks with x 11 and y 22, the numbers that natives -1 and -2 must give back later.
    CallResult r = Native(-48, {Path(4), I(11), I(22), Browser()});
    ASSERT_EQ(r.exception, 0) << r.message;
    Keep(r);
  }

  std::string String(const CallResult& r) {
    EXPECT_EQ(r.exception, 0) << r.message;
    return Text(dovra_ref_t(r.value));
  }

  // The test's own reference on the page wrapper, held from SetUp to TearDown so that Browser()
  // can always turn it into a VM reference.
  NvxObjectWrapper* browser_ = nullptr;
  bool ownClipboard_ = false;
};

// ---- Select widget ----

TEST_F(NativeVarkRecordsTest, FinishSubmitsTheChoicesInOptionOrder) {
  // The value is the chosen option indexes in rising order, joined by the three characters %00. So
  // "1%003" reads as 1, separator, 3. A single select submits at most one index, even when the
  // page marks two.
  struct Row {
    const char* name;
    bool multiple;
    std::vector<int32_t> chosen;
    std::vector<int32_t> toggles;
    std::string value;
  } rows[] = {
      {"multiple 1 and 3", true, {0, 1, 0, 1}, {}, "1%003"},
      {"single 1 and 3: the first", false, {0, 1, 0, 1}, {}, "1"},
      {"nothing chosen", true, {0, 0, 0, 0}, {}, ""},
      {"toggled in reverse order", true, {0, 0, 0, 0}, {3, 1}, "1%003"},
      {"toggled off again", true, {0, 1, 0, 1}, {1}, "3"},
      {"single: another option replaces", false, {0, 1, 0, 0}, {2}, "2"},
      {"single: the chosen one toggled leaves none", false, {0, 1, 0, 0}, {1}, ""},
      {"out of range ignored", true, {1, 0, 0, 0}, {4, 99, -1}, "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gPage.labels = {"a", "b", "c", "d"};
    gPage.chosen = row.chosen;
    gPage.multiple = row.multiple;
    // Cleared for each row because the check below expects exactly one write, also when nothing is
    // chosen: that row still submits 70 "".
    gPage.sets.clear();
    MakeWidget();
    // Native -119 toggles one option and -116 submits. Indexes 4, 99 and -1 lie outside the four
    // options and must neither raise nor change the choice.
    for (int32_t i : row.toggles) ASSERT_EQ(Native(-119, {I(i), Kept()}).exception, 0);
    ASSERT_EQ(Native(-116, {Kept()}).exception, 0);
    EXPECT_EQ(gPage.sets, std::vector<std::string>{std::to_string(kSelect) + " \"" + row.value + "\""});
  }
}

// Chooses options 9, 16, 23 and so on up to 296, which mixes one, two and three digits. The 42
// numbers and 41 separators make a value of 235 characters, so a buffer that grows wrongly or
// miscounts digits shows up.
TEST_F(NativeVarkRecordsTest, FinishWritesNumbersOfMoreThanOneDigit) {
  gPage.labels = std::vector<std::string>(300, "x");
  gPage.chosen = std::vector<int32_t>(300, 0);
  gPage.multiple = true;
  std::string expected;
  for (int32_t i = 9; i < 300; i += 7) {  // far beyond the value's first 16 bytes
    gPage.chosen[size_t(i)] = 1;
    expected += (expected.empty() ? "" : "%00") + std::to_string(i);
  }
  MakeWidget();
  ASSERT_EQ(Native(-116, {Kept()}).exception, 0);
  EXPECT_EQ(gPage.sets, std::vector<std::string>{std::to_string(kSelect) + " \"" + expected + "\""});
}

TEST_F(NativeVarkRecordsTest, WidgetTextsChoicesAndFocus) {
  gPage.labels = {"Red", "", "Blue"};
  gPage.chosen = {0, 1, 0};
  gPage.focused = 2;
  MakeWidget();
  EXPECT_EQ(Native(-117, {Kept()}).value, 2);
  // Index 3 is the first one past the end, where an off-by-one would show. Out-of-range indexes
  // and the empty label at 1 both answer an empty text, without an exception.
  const std::pair<int32_t, const char*> texts[] = {{0, "Red"}, {1, ""}, {2, "Blue"}, {3, ""}, {99, ""}, {-1, ""}};
  for (auto [i, text] : texts) EXPECT_EQ(String(Native(-118, {I(i), Kept()})), text) << i;
  const std::pair<int32_t, int32_t> selected[] = {{0, 0}, {1, 1}, {2, 0}, {99, 0}, {-1, 0}};
  for (auto [i, value] : selected) EXPECT_EQ(Native(-121, {I(i), Kept()}).value, value) << i;

  // Widths in a real font; 0 without a label.
  NvxFont* font = nullptr;
  // The wrapper holds the font after the test drops its own reference, so the measuring below is
  // valid only until fontWrapper is released at the end.
  ASSERT_EQ(NvxFont_createById(&font, 18), NVX_OK);
  NvxObjectWrapper* fontWrapper = nullptr;
  ASSERT_EQ(NvxObjectWrapper_createFont(&fontWrapper, font), NVX_OK);
  NvxFontObject_release(font);
  auto width = [&](int32_t i) {
    dovra_ref_t ref = 0;
    EXPECT_EQ(NvxObjectWrapper_toVM(fontWrapper, vm(), &ref), nullptr);
    CallResult r = Native(-120, {R(ref), I(i), Kept()});
    EXPECT_EQ(r.exception, 0) << r.message;
    return r.value;
  };
  int32_t blue = 0;
  ASSERT_EQ(NvxFontObject_measure(font, "Blue", 4, -1, nullptr, &blue), NVX_OK);
  // Without this check a measure of 0 would match the 0 that the native answers for a missing
  // label, and the comparison would prove nothing.
  EXPECT_GT(blue, 0);
  EXPECT_EQ(width(2), blue);
  EXPECT_EQ(width(1), 0);
  EXPECT_EQ(width(99), 0);
  EXPECT_EQ(Native(-120, {Null(), I(0), Kept()}).exception, 28);
  EXPECT_EQ(Native(-120, {Kept(), I(0), Kept()}).exception, 28) << "a widget is no font";
  NvxObjectWrapper_release(fontWrapper);
}

TEST_F(NativeVarkRecordsTest, WidgetFailures) {
  // No page, no select there, a receiver without a widget.
  EXPECT_EQ(Native(-37, {I(kSelect), Null()}).exception, 28);
  gPage.selectStatus = NVX_FAILED;
  // The engine's status decides the exception: NVX_FAILED raises 26 and NVX_NO_MEMORY raises 29,
  // while the missing page above raises 28.
  EXPECT_EQ(Native(-37, {I(kSelect), Browser()}).exception, 26);
  gPage.selectStatus = NVX_NO_MEMORY;
  EXPECT_EQ(Native(-37, {I(kSelect), Browser()}).exception, 29);
  for (int32_t id : {-116, -117, -118, -119, -121}) {
    const nvx_test::NativeRow* row = nvx_test::FindNative(id);
    // The receiver goes last, after as many zero integers as the native's row declares, so one
    // loop serves natives with and without an index.
    std::vector<Arg> args(size_t(row->intCount()), I(0));
    args.push_back(Null());
    EXPECT_EQ(Native(id, args).exception, 28) << id;
    args.back() = Browser();
    EXPECT_EQ(Native(id, args).exception, 28) << id << " on another class";
  }
}

TEST_F(NativeVarkRecordsTest, TheWidgetKeepsItsPageAlive) {
  // Static because the getWrapper lambda must stay a plain function pointer and so cannot capture
  // browser_.
  static NvxObjectWrapper* sPage;
  sPage = browser_;
  NvxObjectWrapper* page = browser_;
  NvxPageEngineServices table = FakeEngine();
  table.getWrapper = [](_NvxDocumentLite*) { return sPage; };
  NvxPageEngineServices_install(&table);
  gPage.labels = {"a"};
  uint32_t before = page->refcount;
  NvxSelectWidgetRecord* widget = nullptr;
  // Calls the record functions directly instead of the natives, so the reference is dropped
  // exactly at destroy and not whenever the collector runs. Create must add one reference to the
  // page and destroy must give it back.
  ASSERT_EQ(VarkSelectWidget_create(&widget, kDocument, kSelect), NVX_OK);
  EXPECT_EQ(page->refcount, before + 1);
  VarkSelectWidget_destroy(widget);
  EXPECT_EQ(page->refcount, before);
}

// ---- Context menu ----

TEST_F(NativeVarkRecordsTest, ContextMenuFacts) {
  gPage.linkURL = "http://a.test/link";
  gPage.menuKinds = NVX_CONTEXT_MENU_LINK;
  MakeMenu();
  EXPECT_EQ(gPage.pathCount, 2) << "the path from index 2 on";
  EXPECT_EQ(Native(-1, {Kept()}).value, 11);
  EXPECT_EQ(Native(-2, {Kept()}).value, 22);
  EXPECT_EQ(Native(-3, {Kept()}).value, 1);
  EXPECT_EQ(Native(-6, {Kept()}).value, 0);
  EXPECT_EQ(Native(-8, {Kept()}).value, 0);
  EXPECT_EQ(Native(-5, {Kept()}).value, 0);
  EXPECT_EQ(String(Native(-4, {Kept()})), "http://a.test/link");
  EXPECT_EQ(String(Native(-7, {Kept()})), "") << "no image";
  // Over no field, every field fact is false and the text empty.
  for (int32_t id : {-9, -10, -11, -12, -13}) EXPECT_EQ(Native(id, {Kept()}).value, 0) << id;
  EXPECT_EQ(String(Native(-14, {Kept()})), "");

  gPage.imageURL = "http://a.test/i.png";
  gPage.menuKinds = NVX_CONTEXT_MENU_LINK | NVX_CONTEXT_MENU_IMAGE;
  // Called directly because MakeMenu passes a path of four elements, and this case needs one of
  // just two.
  CallResult r = Native(-48, {Path(2), I(1), I(2), Browser()});
  ASSERT_EQ(r.exception, 0);
  Keep(r);
  EXPECT_EQ(gPage.pathCount, 0) << "a path of two elements is empty";
  EXPECT_EQ(Native(-6, {Kept()}).value, 1);
  EXPECT_EQ(String(Native(-7, {Kept()})), "http://a.test/i.png");

  // The fields: their type letters and whether they hold text.
  struct Row {
    // The letter alone decides the kind: 'p' is a password field, 'f' a file field and 'a' a
    // multiline one, while 'x' is none of these. Native -10 answers 0 for all four.
    uint8_t type;
    std::string text;
    int32_t hasText, password, file, multiline;
  } rows[] = {
      {'x', "", 0, 0, 0, 0},
      {'p', "secret", 1, 1, 0, 0},
      {'f', "", 0, 0, 1, 0},
      {'a', "two\nlines", 1, 0, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    gPage.fields[5] = {row.type, row.text};
    gPage.menuElement = 5;
    gPage.menuKinds = NVX_CONTEXT_MENU_TEXT_FIELD;
    MakeMenu();
    EXPECT_EQ(Native(-8, {Kept()}).value, 1);
    EXPECT_EQ(Native(-9, {Kept()}).value, row.hasText);
    EXPECT_EQ(Native(-10, {Kept()}).value, 0);
    EXPECT_EQ(Native(-11, {Kept()}).value, row.password);
    EXPECT_EQ(Native(-12, {Kept()}).value, row.file);
    EXPECT_EQ(Native(-13, {Kept()}).value, row.multiline);
    EXPECT_EQ(String(Native(-14, {Kept()})), row.text);
  }
}

TEST_F(NativeVarkRecordsTest, ContextMenuFailures) {
  // Without a page: 28 after the attempt; the engine's failure: null.
  EXPECT_EQ(Native(-48, {Path(4), I(1), I(2), Null()}).exception, 28);
  gPage.menuStatus = NVX_NO_MEMORY;
  // Unlike the select widget, a menu that the engine cannot describe raises nothing, even for lack
  // of memory. The program gets a null object.
  CallResult r = Native(-48, {Path(4), I(1), I(2), Browser()});
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);
  // A null path is an empty one.
  gPage.menuStatus = NVX_OK;
  r = Native(-48, {Null(), I(1), I(2), Browser()});
  EXPECT_EQ(r.exception, 0);
  EXPECT_NE(r.value, 0);
  // 0 and not -1: the native still passes a path view, with a count of zero.
  EXPECT_EQ(gPage.pathCount, 0);
  // A receiver that holds no record.
  for (int32_t id = -1; id >= -15; --id) {
    // Every integer argument is 4, which for native -15 is the copy action. The receiver check
    // must come first and raise 28.
    std::vector<Arg> args(size_t(nvx_test::FindNative(id)->intCount()), I(4));
    args.push_back(Browser());
    if (id == -5) continue;  // answers without the record
    EXPECT_EQ(Native(id, args).exception, 28) << id;
  }
}

TEST_F(NativeVarkRecordsTest, CutCopyAndPaste) {
  sdk::Pasteboard& board = sdk::Pasteboard::general();
  const std::string longText(1000, 'w');
  // Action 4 copies, 5 cuts and 6 pastes. Cut may empty the field only once the clipboard has the
  // text, so the refused cut keeps all 1000 characters. Pasting an empty or missing text leaves
  // the field alone instead of clearing it.
  struct Row {
    const char* name;
    std::string field;
    int32_t action;
    bool hasClipboardText;
    std::string clipboard;  // before
    bool refuse;            // the clipboard cannot take the text
    std::string fieldAfter, clipboardAfter;
  } rows[] = {
      {"copy", "hello", 4, true, "old", false, "hello", "hello"},
      {"cut", "hello", 5, true, "old", false, "", "hello"},
      {"cut refused", longText, 5, true, "old", true, longText, "old"},
      {"copy refused", longText, 4, true, "old", true, longText, "old"},
      {"paste", "hello", 6, true, "pasted", false, "pasted", "pasted"},
      {"paste of nothing", "hello", 6, false, "", false, "hello", ""},
      {"paste of an empty text", "hello", 6, true, "", false, "hello", ""},
      {"save image leaves the field and clipboard", "hello", 2, true, "old", false, "hello", "old"},
      {"unknown action", "hello", 9, true, "old", false, "hello", "old"},
  };
  gPage.menuElement = 5;
  gPage.menuKinds = NVX_CONTEXT_MENU_TEXT_FIELD;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gPage.fields[5] = {'x', row.field};
    // Image data leaves the board without any text, which is a different case from a board holding
    // an empty string.
    if (row.hasClipboardText)
      board.setString(row.clipboard);
    else
      board.setData({1, 2}, "public.png");
    MakeMenu();
    // Refuses only allocations of 1001 bytes, the long text plus its terminator, so everything
    // else still works. It is set after MakeMenu so that the menu itself is built normally.
    if (row.refuse) NvxMemory_setGate([](size_t size) { return size != 1001; });
    EXPECT_EQ(Native(-15, {I(row.action), Kept()}).exception, 0);
    NvxMemory_setGate(nullptr);
    EXPECT_EQ(gPage.fields[5].text, row.fieldAfter);
    EXPECT_EQ(board.string(), row.clipboardAfter);
  }

  // Over no field nothing is taken or changed.
  gPage.menuElement = 0;
  // The menu kind still says text field, but element 0 names none. A paste that ignored this would
  // show up as "board" in field 5.
  gPage.fields[5] = {'x', "kept"};
  board.setString("board");
  MakeMenu();
  for (int32_t action : {4, 5, 6}) EXPECT_EQ(Native(-15, {I(action), Kept()}).exception, 0);
  EXPECT_EQ(gPage.fields[5].text, "kept");
  EXPECT_EQ(board.string(), "board");

  // An instance without a clipboard: a cut would lose the text, so nothing happens.
  gPage.menuElement = 5;
  MakeMenu();
  // Put back after the loop, since TearDown destroys the clipboard through the instance and would
  // otherwise miss it.
  _NvxClipboard* clipboard = instance()->clipboard;
  instance()->clipboard = nullptr;
  for (int32_t action : {4, 5, 6}) EXPECT_EQ(Native(-15, {I(action), Kept()}).exception, 0);
  instance()->clipboard = clipboard;
  EXPECT_EQ(gPage.fields[5].text, "kept");
}

TEST_F(NativeVarkRecordsTest, SaveImageHandsTheImageURLToTheImageSaver) {
  // Static so that the captureless saver can reach it, and cleared because it outlives a single
  // run of the test.
  static std::vector<std::string> saved;
  saved.clear();
  NvxPlatformServices before = NvxPlatformServices_get();
  NvxPlatformServices services = before;
  services.saveImageFromURL = [](void*, const char* url) { saved.push_back(url); };
  NvxPlatformServices_install(&services);

  gPage.linkURL = "http://a.test/link";
  gPage.imageURL = "http://a.test/i.png";
  gPage.menuKinds = NVX_CONTEXT_MENU_LINK | NVX_CONTEXT_MENU_IMAGE;
  MakeMenu();
  EXPECT_EQ(Native(-15, {I(2), Kept()}).exception, 0);
  EXPECT_EQ(saved, std::vector<std::string>{"http://a.test/i.png"}) << "the image's URL, never the link's";

  // Over no image nothing is saved.
  gPage.imageURL.clear();
  gPage.menuKinds = NVX_CONTEXT_MENU_LINK;
  MakeMenu();
  EXPECT_EQ(Native(-15, {I(2), Kept()}).exception, 0);
  // Still the one entry from the first save, so neither this call nor the one without a saver
  // added a URL.
  EXPECT_EQ(saved.size(), 1u);

  // Without an image saver the action does nothing.
  services.saveImageFromURL = nullptr;
  NvxPlatformServices_install(&services);
  gPage.imageURL = "http://a.test/i.png";
  gPage.menuKinds = NVX_CONTEXT_MENU_IMAGE;
  MakeMenu();
  EXPECT_EQ(Native(-15, {I(2), Kept()}).exception, 0);
  EXPECT_EQ(saved.size(), 1u);
  // The services are shared beyond this test, so the ones found at the start go back in.
  NvxPlatformServices_install(&before);
}

// ---- Font facts and the leftovers ----

TEST_F(NativeVarkRecordsTest, FontFactsAndLeftovers) {
  // Progress reads 100 when nothing is being calculated, the same value as after a finished
  // calculation.
  EXPECT_EQ(Native(-107, {}).value, 100) << "no calculation running";
  NvxVMInstance_setFontProgress(instance(), 40);
  EXPECT_EQ(Native(-107, {}).value, 40);
  NvxVMInstance_setFontProgress(instance(), 100);
  EXPECT_EQ(Native(-107, {}).value, 100);
  EXPECT_EQ(Native(-108, {I(7)}).value, 100);
  CallResult r = Native(-122, {nvx_test::S("/some/folder")});
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);
  for (int32_t format = -3; format <= 20; ++format) {
    // Formats 1 to 5 and those above 16 answer 0, the rest 1. So -3, 0, 6 and 16 give 1, while 3
    // and 17 give 0; the loop runs past both ends to pin the limits.
    int32_t expected = format <= 16 && (format < 1 || format > 5) ? 1 : 0;
    EXPECT_EQ(Native(-111, {I(format)}).value, expected) << format;
  }
}

}  // namespace
