// The find, selection, caret, visible-area, render and fold natives through the real VM,
// over a page engine table that records what the natives ask of it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/natives/nvx_document_events.h"
#include "runtime/natives/nvx_native_args_test_host.h"
#include "runtime/natives/nvx_native_ids.h"
#include "runtime/natives/nvx_object_wrapper.h"
#include "runtime/natives/nvx_vm_roots_test_host.h"
#include "sdk/uikit/pasteboard.h"

namespace {

using nvx_test::Arg;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::R;
using nvx_test::S;

// The address is made up and is never dereferenced here: each replacement function below leaves
// its document parameter unnamed. A table entry that still has its default body must not be
// reached with this pointer if it reads the document.
_NvxDocumentLite* const kDocument = reinterpret_cast<_NvxDocumentLite*>(0x5000);

// What the natives asked of the engine, one line per call in order, and its answers.
std::vector<std::string> gCalls;
std::vector<bool> gFindAnswers;  // findText's answers in turn; false when used up
// Shared answer for the find match, the caret position and the invalidated area. SetUp does not
// reset gRect or gPoint, so a test that reads them back has to set them first.
int32_t gRect[4] = {};
int32_t gPoint[2] = {};
// Null means nothing is selected, which selectionHasText and selectionGetText both go by.
const char* gSelectedText = nullptr;
// One invalidated area is waiting when this is true; getInvalidatedArea clears it as it hands the
// area out.
bool gPending = false;
std::vector<int32_t> gAreas;  // four ints each
int32_t gBlockCount = 0;
int gFoldStatus = NVX_OK;

void Log(const std::string& line) { gCalls.push_back(line); }

// Joins n ints with commas, so {7, 8} gives "7,8". With n at zero or below the loop never runs,
// the result is empty and v may be null.
std::string Ints(const int32_t* v, int32_t n) {
  std::string s;
  for (int32_t i = 0; i < n; i++) s += (i ? "," : "") + std::to_string(v[i]);
  return s;
}
// Keeps a missing view ("null") apart from a view with no elements ("[]"), so the expected lines
// show which of the two a native passed.
std::string Path(const NvxNodePathView* p) { return p ? "[" + Ints(p->elements, p->count) + "]" : "null"; }

// Starts from a copy of the current table, so entries not replaced here keep their behaviour. The
// lambdas capture nothing and reach the test's answers and the call log through the globals above.
NvxPageEngineServices RecordingEngine() {
  NvxPageEngineServices t = *NvxPageEngineServices_get();
  t.findText = [](_NvxDocumentLite*, const char* text) {
    Log(std::string("find ") + text);
    // The emptiness check has to come first, since front() on an empty vector is undefined. The
    // answer is then removed, so a second search in the same native call gets the next one.
    bool found = !gFindAnswers.empty() && gFindAnswers.front();
    if (!gFindAnswers.empty()) gFindAnswers.erase(gFindAnswers.begin());
    return found;
  };
  t.findTextReset = [](_NvxDocumentLite*) { Log("reset"); };
  t.getFindMatchRect = [](_NvxDocumentLite*, const NvxNodePathView* p, int32_t rect[4]) {
    Log("rect " + Path(p));
    for (int i = 0; i < 4; i++) rect[i] = gRect[i];
  };
  t.selectionEnable = [](_NvxDocumentLite*, bool on) { Log("enable " + std::to_string(on)); };
  t.selectionSelectWord = [](_NvxDocumentLite*, const NvxNodePathView* p, int32_t x, int32_t y) {
    Log("word " + Path(p) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  t.selectionSetStart = [](_NvxDocumentLite*, const NvxNodePathView* p, int32_t x, int32_t y) {
    Log("start " + Path(p) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  t.selectionSetEnd = [](_NvxDocumentLite*, const NvxNodePathView* p, int32_t x, int32_t y) {
    Log("end " + Path(p) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  t.selectionGetStart = [](_NvxDocumentLite*, const NvxNodePathView* p, int32_t* x, int32_t* y) {
    Log("getStart " + Path(p));
    *x = gPoint[0];
    *y = gPoint[1];
  };
  // Gives the two coordinates in the opposite order to selectionGetStart. With gPoint {11, 22} the
  // start is 11,22 and the end 22,11, so a native that asked for the wrong end would fail its
  // test.
  t.selectionGetEnd = [](_NvxDocumentLite*, const NvxNodePathView* p, int32_t* x, int32_t* y) {
    Log("getEnd " + Path(p));
    *x = gPoint[1];
    *y = gPoint[0];
  };
  t.selectionClear = [](_NvxDocumentLite*) { Log("clear"); };
  // Neither this nor selectionGetText writes to the log, which is why the clipboard test finds
  // just "clear" in it.
  t.selectionHasText = [](_NvxDocumentLite*) { return gSelectedText != nullptr; };
  t.selectionGetText = [](_NvxDocumentLite*, int32_t* length) -> char* {
    *length = 0;
    if (!gSelectedText) return nullptr;
    *length = int32_t(strlen(gSelectedText));
    // The text is copied into NvxMemory with its terminating zero, and no pointer to it is kept
    // here, so releasing it falls to the caller. The length counts bytes without the terminator:
    // "s\xC3\xA9lection" has 9 characters but reports 10.
    char* copy = static_cast<char*>(NvxMemory_alloc(size_t(*length) + 1));
    memcpy(copy, gSelectedText, size_t(*length) + 1);
    return copy;
  };
  t.caretMove = [](_NvxDocumentLite*, int32_t kind, bool extend) {
    Log("caret " + std::to_string(kind) + " " + std::to_string(extend));
  };
  t.caretShow = [](_NvxDocumentLite*, bool on) { Log("show " + std::to_string(on)); };
  t.caretGetPositionRect = [](_NvxDocumentLite*, int32_t rect[4]) {
    for (int i = 0; i < 4; i++) rect[i] = gRect[i];
  };
  t.setVisibleArea = [](_NvxDocumentLite*, uint8_t first, uint8_t tracking, uint8_t zooming, const int32_t* rects,
                        int32_t count, int32_t zoom) {
    // The three flags are written as adjacent digits in parameter order, so "motion 101" means
    // first 1, tracking 0, zooming 1. The count is in rectangles, hence four ints for each.
    Log("motion " + std::to_string(first) + std::to_string(tracking) + std::to_string(zooming) + " [" +
        Ints(rects, 4 * count) + "] zoom " + std::to_string(zoom));
  };
  t.setViewport = [](_NvxDocumentLite*, const NvxNodePathView* p, const int32_t* rects, int32_t count, int32_t zoom) {
    Log("viewport " + Path(p) + " [" + Ints(rects, 4 * count) + "] zoom " + std::to_string(zoom));
  };
  t.getVisibleAreas = [](_NvxDocumentLite*, int32_t* count) -> const int32_t* {
    *count = int32_t(gAreas.size() / 4);
    // The count is in rectangles, so eight ints report 2. The pointer leads straight into gAreas
    // and holds until a test changes that vector.
    return gAreas.empty() ? nullptr : gAreas.data();
  };
  t.getInvalidatedArea = [](_NvxDocumentLite*, const NvxNodePathView* p, int32_t rect[4]) {
    // Logged before the pending check, so even a call that finds nothing waiting leaves a line.
    Log("invalidated " + Path(p));
    if (!gPending) return false;
    gPending = false;
    for (int i = 0; i < 4; i++) rect[i] = gRect[i];
    return true;
  };
  t.renderArea = [](_NvxDocumentLite*, const NvxNodePathView* p, const int32_t values[5]) {
    Log("render " + Path(p) + " " + Ints(values, 5));
  };
  t.clearRenderArea = []() { Log("clearRender"); };
  t.setRenderViewportOnly = [](bool on) { Log("viewportOnly " + std::to_string(on)); };
  t.calculateFoldData = [](_NvxDocumentLite*, int32_t* words, int32_t count) {
    Log("calculate " + std::to_string(count));
    // Fills the first header word and the blocks but leaves words[1] alone. The count excludes the
    // two header words: an array of five gives count 3 and blocks 0, 10, 20 from words[2] on.
    words[0] = 300;
    for (int32_t i = 0; i < count; i++) words[2 + i] = 10 * i;
  };
  t.setCacheFoldData = [](_NvxDocumentLite*, const int32_t* words, int32_t count, bool force) {
    // The logged list is two longer than the count because it includes the header.
    Log("cache [" + Ints(words, count + 2) + "] " + std::to_string(force));
    return gFoldStatus;
  };
  t.getContentBlockCount = [](_NvxDocumentLite*) { return gBlockCount; };
  t.getContentBlock = [](_NvxDocumentLite*, int32_t index, int32_t block[5]) {
    // The int casts give both returns the same type, which a lambda without a declared return type
    // needs.
    if (index < 0 || index >= gBlockCount) return int(NVX_INVALID_ARGUMENT);
    // Each value tells its block and its place in it: block 1 is 100 to 104.
    for (int32_t i = 0; i < 5; i++) block[i] = 100 * index + i;
    return int(NVX_OK);
  };
  return t;
}

// Each test runs natives by id in a real VM whose page engine is the recording table. A test sets
// the globals, calls Native, then compares the result, the out arrays and gCalls. Page() stands
// for an open page and Null() in its place for none. The globals outlive a test, so SetUp clears
// the log and most of the answers.
class NativeVarkViewTest : public nvx_test::NativeArgsTest {
 protected:
  void SetUp() override {
    NativeArgsTest::SetUp();
    gCalls.clear();
    gFindAnswers.clear();
    gSelectedText = nullptr;
    gPending = false;
    gAreas.clear();
    gBlockCount = 0;
    gFoldStatus = NVX_OK;
    // The table goes in before the natives are booted and the browser object is made, so both
    // steps already run with the recording engine in place.
    NvxPageEngineServices table = RecordingEngine();
    NvxPageEngineServices_install(&table);
    // These are the ids the tests below pass to Native. A test for a further native needs its id
    // added here.
    BootForwards({-19, -20, -21, -24, -46, -70, -71, -73, -74, -75, -76, -77,  -78, -79,
                  -80, -81, -82, -83, -84, -89, -90, -91, -92, -93, -94, -100, -101});
    // A fatal assertion inside a helper returns from that helper alone, so SetUp has to check for
    // itself before it builds on a VM that may not have started.
    if (HasFatalFailure()) return;
    // The page's browser object, around a document only the recording table knows.
    KeepBrowser(kDocument);
  }
  void TearDown() override {
    // The roots are cleared through vm(), so this must come before the base class takes its part
    // down. The recording table is uninstalled last, after the base teardown has run.
    roots_.clear(vm());
    NativeArgsTest::TearDown();
    NvxPageEngineServices_install(nullptr);
  }

  Arg Page() { return Kept(); }

  dovra_handle_t* IntArray(const std::vector<int32_t>& values) { return roots_.intArray(vm(), values); }
  // A plain object of `fields` int fields, each -1.
  dovra_handle_t* Object(int32_t fields) { return roots_.object(vm(), fields, -1); }
  // Takes the reference out of the handle at the time of the call. Tests keep the handle and read
  // h->ptr again afterwards to look at what the native wrote.
  static Arg A(dovra_handle_t* h) { return R(h->ptr); }
  std::vector<int32_t> Elements(dovra_ref_t array) { return nvx_test::VMRoots::elements(vm(), array); }
  // Reads fields by index from 0, matching the objects that Object() makes.
  std::vector<int32_t> Fields(dovra_ref_t object, int32_t n) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < n; i++) v.push_back(dovra_get_field(vm(), object, i));
    return v;
  }

  nvx_test::VMRoots roots_;
};

// ---- Find in page ----

TEST_F(NativeVarkViewTest, FindTextStepsStartsOverOnceAndFillsTheRect) {
  const int32_t rect[4] = {5, 6, 7, 8};
  std::copy(rect, rect + 4, gRect);
  // The result is 1 for a match at the first try, 2 for a match after starting over and 0 for
  // none. With answers {false, true} the first search fails, the engine is reset, the second
  // search succeeds and the match's rectangle is fetched. With two failures there is no third
  // search and no rectangle.
  struct Row {
    std::vector<bool> answers;
    int32_t result;
    std::vector<std::string> calls;
  } rows[] = {
      {{true}, 1, {"find ab", "rect [7,8]"}},
      {{false, true}, 2, {"find ab", "reset", "find ab", "rect [7,8]"}},
      {{false, false}, 0, {"find ab", "reset", "find ab"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    gCalls.clear();
    gFindAnswers = row.answers;
    dovra_handle_t* out = Object(4);
    // The first two ints of a fold state do not reach the engine: {1, 2, 7, 8} arrives as the path
    // [7,8].
    dovra_handle_t* path = IntArray({1, 2, 7, 8});
    CallResult r = Native(-71, {A(path), S("ab"), A(out), Page()});
    ASSERT_EQ(r.exception, 0) << r.message;
    EXPECT_EQ(r.value, row.result);
    EXPECT_EQ(gCalls, row.calls);
    // The -1 values must survive a failed search, which shows that the rect object is written only
    // on a match.
    EXPECT_EQ(Fields(out->ptr, 4), row.result ? std::vector<int32_t>(rect, rect + 4) : std::vector<int32_t>(4, -1));
  }
}

TEST_F(NativeVarkViewTest, FindTextChecksTheRectBeforeSearchingAndAnswersZeroWithoutTextOrPage) {
  // Answers are queued so that a search, if one were made, would succeed. The empty log then shows
  // that the natives stopped earlier.
  gFindAnswers = {true, true, true};
  EXPECT_EQ(Native(-71, {Null(), S("ab"), Null(), Page()}).exception, 28);
  // One field short of the four a rectangle needs gives 23, while a null object gives 28.
  EXPECT_EQ(Native(-71, {Null(), S("ab"), A(Object(3)), Page()}).exception, 23);
  EXPECT_TRUE(gCalls.empty()) << "a bad rect moves no match";

  const struct {
    Arg text;
    bool page;
  } quiet[] = {{Null(), true}, {S("ab"), false}};
  for (const auto& row : quiet) {
    dovra_handle_t* out = Object(4);
    CallResult r = Native(-71, {Null(), row.text, A(out), row.page ? Page() : Null()});
    // A missing text or page is not an error: the answer is 0, as for no match, and the engine is
    // not asked.
    EXPECT_EQ(r.exception, 0);
    EXPECT_EQ(r.value, 0);
  }
  EXPECT_TRUE(gCalls.empty());

  // Reset works with or without a page.
  EXPECT_EQ(Native(-70, {Null()}).exception, 0);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(Native(-70, {Page()}).exception, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"reset"}));
}

// ---- Selection and caret ----

TEST_F(NativeVarkViewTest, SelectionPointsGoToTheEngineWithTheFoldState) {
  dovra_handle_t* path = IntArray({0, 0, 4, 5});
  // The int after the path switches selection on or off. With 1 the engine is enabled and then
  // given the start point; with 0 it is just disabled and the point 10,20 is dropped, hence
  // "enable 0" with no start line after it.
  EXPECT_EQ(Native(-73, {A(path), I(1), I(10), I(20), Page()}).exception, 0);
  EXPECT_EQ(Native(-73, {A(path), I(0), I(10), I(20), Page()}).exception, 0);
  EXPECT_EQ(Native(-74, {A(path), I(1), I(2), Page()}).exception, 0);
  // A null fold state reaches the engine as an empty path, logged as [], not as a null view.
  EXPECT_EQ(Native(-77, {Null(), I(3), I(4), Page()}).exception, 0);
  EXPECT_EQ(Native(-78, {A(path), I(-5), I(6), Page()}).exception, 0);
  const std::vector<std::string> expected = {
      "enable 1", "start [4,5] 10,20", "enable 0", "word [4,5] 1,2", "start [] 3,4", "end [4,5] -5,6",
  };
  EXPECT_EQ(gCalls, expected);

  // Without a page nothing happens and nothing is raised.
  gCalls.clear();
  for (int32_t id : {-74, -77, -78}) EXPECT_EQ(Native(id, {A(path), I(1), I(2), Null()}).exception, 0);
  EXPECT_EQ(Native(-73, {A(path), I(1), I(1), I(2), Null()}).exception, 0);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(NativeVarkViewTest, SelectionStartAndEndIntoTheOutArray) {
  gPoint[0] = 11;
  gPoint[1] = 22;
  // One element longer than the point needs, so the last -1 shows that nothing is written past x
  // and y.
  dovra_handle_t* out = IntArray({-1, -1, -1});
  ASSERT_EQ(Native(-75, {Null(), A(out), Page()}).exception, 0);
  EXPECT_EQ(Elements(out->ptr), (std::vector<int32_t>{11, 22, -1}));
  ASSERT_EQ(Native(-76, {Null(), A(out), Page()}).exception, 0);
  EXPECT_EQ(Elements(out->ptr), (std::vector<int32_t>{22, 11, -1}));

  gCalls.clear();
  EXPECT_EQ(Native(-75, {Null(), Null(), Page()}).exception, 28);
  EXPECT_EQ(Native(-76, {Null(), A(IntArray({-1})), Page()}).exception, 23);
  // A String in place of an int array gets the same 28 as null; an array that is too short gets
  // 23.
  EXPECT_EQ(Native(-76, {Null(), S("xy"), Page()}).exception, 28);
  EXPECT_TRUE(gCalls.empty());
  // Without a page the array is left as it is.
  dovra_handle_t* untouched = IntArray({-1, -1});
  EXPECT_EQ(Native(-75, {Null(), A(untouched), Null()}).exception, 0);
  EXPECT_EQ(Elements(untouched->ptr), (std::vector<int32_t>{-1, -1}));
}

TEST_F(NativeVarkViewTest, SelectionTextAndCopyOntoTheInstancesClipboard) {
  // The instance may already have a clipboard. The test creates one only if it has none and, at
  // the end, destroys only what it created.
  bool own = !instance()->clipboard;
  if (own) {
    ASSERT_EQ(NvxClipboard_create(&instance()->clipboard), 0);
  }
  // A marker on the system pasteboard: if it is still there after a copy, the native wrote
  // nothing.
  sdk::Pasteboard::general().setString("before");

  // Nothing selected: no text, the empty String, the clipboard left alone.
  EXPECT_EQ(Native(-82, {Page()}).value, 0);
  EXPECT_EQ(Text(dovra_ref_t(Native(-81, {Page()}).value)), "");
  EXPECT_EQ(Native(-80, {Page()}).exception, 0);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "before");

  // The accented letter takes two bytes in UTF-8, so this also checks that text outside ASCII
  // survives the trip into a String and onto the pasteboard.
  gSelectedText = "s\xC3\xA9lection";
  EXPECT_EQ(Native(-82, {Page()}).value, 1);
  EXPECT_EQ(Text(dovra_ref_t(Native(-81, {Page()}).value)), "s\xC3\xA9lection");
  EXPECT_EQ(Native(-80, {Page()}).exception, 0);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "s\xC3\xA9lection");
  EXPECT_EQ(Native(-79, {Page()}).exception, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"clear"}));

  // Without a page: the defaults.
  sdk::Pasteboard::general().setString("before");
  EXPECT_EQ(Native(-82, {Null()}).value, 0);
  CallResult text = Native(-81, {Null()});
  EXPECT_EQ(text.exception, 0);
  EXPECT_EQ(Text(dovra_ref_t(text.value)), "");
  EXPECT_EQ(Native(-80, {Null()}).exception, 0);
  EXPECT_EQ(Native(-79, {Null()}).exception, 0);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "before");
  // Still the single "clear" from before: clearing without a page does not reach the engine.
  EXPECT_EQ(gCalls.size(), 1u);

  if (own) {
    NvxClipboard_destroy(instance()->clipboard);
    // Set to null after the destroy so that neither the copy below nor the later teardown meets a
    // dangling pointer.
    instance()->clipboard = nullptr;
    // Without a clipboard copying does nothing.
    EXPECT_EQ(Native(-80, {Page()}).exception, 0);
  }
}

TEST_F(NativeVarkViewTest, CaretMovesMapTheProgramsDirections) {
  // Pairs of the program's direction and the engine's kind. 1 to 4 pass unchanged, 5 becomes 2, 6
  // becomes 1 and the other values tried fall back to 2. 0x10001 has 1 in its low 16 bits yet
  // still gives 2, so the whole int is compared.
  const std::pair<int32_t, int32_t> rows[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4},  {5, 2},
                                              {6, 1}, {0, 2}, {7, 2}, {-1, 2}, {0x10001, 2}};
  for (auto [direction, kind] : rows) {
    gCalls.clear();
    // The lowest bit of the direction serves as the extend flag, so both flag values are tried
    // along the way.
    EXPECT_EQ(Native(-83, {I(direction), I(direction & 1), Page()}).exception, 0);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"caret " + std::to_string(kind) + " " + std::to_string(direction & 1)}))
        << direction;
  }
  gCalls.clear();
  EXPECT_EQ(Native(-83, {I(1), I(0), Null()}).exception, 0);
  EXPECT_TRUE(gCalls.empty());

  EXPECT_EQ(Native(-84, {I(1), Page()}).exception, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"show 1"}));
  // Showing the caret without a page raises 28, whereas moving it without one, just above, is
  // silently ignored.
  EXPECT_EQ(Native(-84, {I(1), Null()}).exception, 28);

  // A negative value and one too large for a signed 16-bit int show that the caret rectangle comes
  // back unchanged, unlike the corner of the invalidated area.
  const int32_t rect[4] = {1, -2, 3, 40000};
  std::copy(rect, rect + 4, gRect);
  CallResult r = Native(-46, {Page()});
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(Elements(dovra_ref_t(r.value)), std::vector<int32_t>(rect, rect + 4));
  EXPECT_EQ(Native(-46, {Null()}).exception, 28);
}

// ---- Visible area and rendering ----

// setVisibleArea's arguments around a fold state and two kinds of rectangle lists.
struct Visible {
  std::vector<int32_t> shown = {1, 2, 3, 4, 5, 6, 7, 8};
  int32_t count = 2, zoom = 640;
  // How these reach the "motion" digits: visibleFirst is the first digit, first or tracking being
  // nonzero sets the middle one, and zooming is the last. The defaults therefore give 101, first =
  // 3 gives 111, and tracking alone gives 010.
  int32_t first = 0, visibleFirst = 1, tracking = 0, zooming = 1;
  std::vector<int32_t> targets = {9, 10, 11, 12};
  int32_t targetCount = 1, targetZoom = 480;
};

TEST_F(NativeVarkViewTest, SetVisibleAreaGivesTheMotionThenTheShownRectangles) {
  struct Row {
    Visible v;
    std::vector<std::string> calls;
  };
  Visible tracked;
  tracked.first = 3;  // any nonzero value counts as tracking
  Visible tracking;
  tracking.tracking = 1;
  tracking.visibleFirst = 0;
  tracking.zooming = 0;
  // Eight ints hold two rectangles, so a count of 5 becomes 2; four ints hold one, so 9 becomes 1.
  Visible clipped;  // counts past the arrays are cut to what they hold
  clipped.count = 5;
  clipped.targetCount = 9;
  // Negative counts act as zero: both lists arrive empty, but both calls are still made with their
  // zooms.
  Visible negative;
  negative.count = -1;
  negative.targetCount = -3;
  Visible noTargets;
  noTargets.targets = {};
  const Row rows[] = {
      {Visible(), {"motion 101 [9,10,11,12] zoom 480", "viewport [5] [1,2,3,4,5,6,7,8] zoom 640"}},
      {tracked, {"motion 111 [9,10,11,12] zoom 480", "viewport [5] [1,2,3,4,5,6,7,8] zoom 640"}},
      {tracking, {"motion 010 [9,10,11,12] zoom 480", "viewport [5] [1,2,3,4,5,6,7,8] zoom 640"}},
      {clipped, {"motion 101 [9,10,11,12] zoom 480", "viewport [5] [1,2,3,4,5,6,7,8] zoom 640"}},
      {negative, {"motion 101 [] zoom 480", "viewport [5] [] zoom 640"}},
      {noTargets, {"motion 101 [] zoom 480", "viewport [5] [1,2,3,4,5,6,7,8] zoom 640"}},
  };
  for (const Row& row : rows) {
    gCalls.clear();
    const Visible& v = row.v;
    dovra_handle_t* shown = IntArray(v.shown);
    dovra_handle_t* folds = IntArray({0, 0, 5});
    // An empty target list is passed as a null array, while targetCount stays 1. The native must
    // take the null as no rectangles whatever the count says.
    dovra_handle_t* targets = v.targets.empty() ? nullptr : IntArray(v.targets);
    CallResult r =
        Native(-19, {A(shown), I(v.count), I(v.zoom), A(folds), I(v.first), I(v.visibleFirst), I(v.tracking),
                     I(v.zooming), targets ? A(targets) : Null(), I(v.targetCount), I(v.targetZoom), Page()});
    ASSERT_EQ(r.exception, 0) << r.message;
    // Comparing the whole log also fixes the order: the motion is given before the viewport.
    EXPECT_EQ(gCalls, row.calls);
  }
  EXPECT_EQ(Native(-19, {Null(), I(0), I(0), Null(), I(0), I(0), I(0), I(0), Null(), I(0), I(0), Null()}).exception,
            28);
}

TEST_F(NativeVarkViewTest, VisibleAreasGoIntoTheOutArrayResizedInPlaceOrANewOne) {
  // This native takes the same leading arguments as -19, then the out array and the page.
  auto update = [&](Arg out, Arg page) {
    return Native(-21, {Null(), I(0), I(320), Null(), I(0), I(0), I(0), I(0), Null(), I(0), I(0), out, page});
  };
  gAreas = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<int32_t> areas = gAreas;

  // Room enough: the same array, its length now 8.
  dovra_handle_t* roomy = IntArray(std::vector<int32_t>(12, -1));
  CallResult r = update(A(roomy), Page());
  ASSERT_EQ(r.exception, 0) << r.message;
  // The returned reference must be the caller's own array, which shrinks from 12 elements to the 8
  // that were filled.
  EXPECT_EQ(dovra_ref_t(r.value), roomy->ptr);
  EXPECT_EQ(Elements(roomy->ptr), areas);
  // Too short: grown (maybe into a new array) and filled.
  r = update(A(IntArray({-1})), Page());
  ASSERT_EQ(r.exception, 0) << r.message;
  EXPECT_EQ(Elements(dovra_ref_t(r.value)), areas);
  // None given: a new array.
  r = Native(-20, {Null(), Page()});
  ASSERT_EQ(r.exception, 0) << r.message;
  EXPECT_EQ(Elements(dovra_ref_t(r.value)), areas);
  // An exact fit is also reused: the same array comes back.
  dovra_handle_t* same = IntArray(std::vector<int32_t>(8, -1));
  r = Native(-20, {A(same), Page()});
  EXPECT_EQ(dovra_ref_t(r.value), same->ptr);
  EXPECT_EQ(Elements(same->ptr), areas);

  // No areas: null, and the out array left alone.
  gAreas.clear();
  dovra_handle_t* kept = IntArray({-1, -1});
  r = update(A(kept), Page());
  EXPECT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(Elements(kept->ptr), (std::vector<int32_t>{-1, -1}));

  // A wrong out array is refused before the view changes.
  gCalls.clear();
  // Had the check come later, the log would hold the motion and viewport lines.
  EXPECT_EQ(update(S("no"), Page()).exception, 28);
  EXPECT_EQ(Native(-20, {S("no"), Page()}).exception, 28);
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ(update(Null(), Null()).exception, 28);
  EXPECT_EQ(Native(-20, {Null(), Null()}).exception, 28);
}

TEST_F(NativeVarkViewTest, InvalidatedAreaWithItsCornerAsUnsigned16Bits) {
  // The first two values are cut to their low 16 bits: -1 becomes 65535 and 70000 becomes 70000 -
  // 65536 = 4464. The last two pass through as they are.
  const int32_t rect[4] = {-1, 70000, 30, 40};
  std::copy(rect, rect + 4, gRect);
  gPending = true;
  dovra_handle_t* folds = IntArray({0, 0, 9});
  // A short out array is refused before the pending area is taken.
  EXPECT_EQ(Native(-24, {A(folds), A(IntArray({0, 0, 0})), Page()}).exception, 23);
  EXPECT_EQ(Native(-24, {A(folds), Null(), Page()}).exception, 28);
  EXPECT_TRUE(gCalls.empty());
  // Taking the area clears the flag, so a refusal after that point would lose it for the next
  // call.
  EXPECT_TRUE(gPending);

  dovra_handle_t* out = IntArray({-1, -1, -1, -1, -1});
  CallResult r = Native(-24, {A(folds), A(out), Page()});
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(Elements(out->ptr), (std::vector<int32_t>{0xFFFF, 70000 & 0xFFFF, 30, 40, -1}));
  EXPECT_EQ(gCalls, (std::vector<std::string>{"invalidated [9]"}));
  // Nothing pending: false, nothing written.
  dovra_handle_t* untouched = IntArray({-1, -1, -1, -1});
  r = Native(-24, {A(folds), A(untouched), Page()});
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(Elements(untouched->ptr), std::vector<int32_t>(4, -1));
  EXPECT_EQ(Native(-24, {A(folds), A(untouched), Null()}).exception, 28);
}

TEST_F(NativeVarkViewTest, ForceRenderAndRenderViewportOnly) {
  dovra_handle_t* folds = IntArray({0, 0, 3, 4});
  EXPECT_EQ(Native(-100, {Page(), I(1), I(2), I(3), I(4), I(5), A(folds)}).exception, 0);
  // Without a page the same native clears the render area and raises nothing; its values and fold
  // state are not used.
  EXPECT_EQ(Native(-100, {Null(), I(1), I(2), I(3), I(4), I(5), A(folds)}).exception, 0);
  // This setting takes no page, so it applies to the engine as a whole.
  EXPECT_EQ(Native(-101, {I(1)}).exception, 0);
  EXPECT_EQ(Native(-101, {I(0)}).exception, 0);
  const std::vector<std::string> expected = {"render [3,4] 1,2,3,4,5", "clearRender", "viewportOnly 1",
                                             "viewportOnly 0"};
  EXPECT_EQ(gCalls, expected);
}

// ---- Fold data and content blocks ----

TEST_F(NativeVarkViewTest, FoldDataChecksItsArrayAndPassesTheBlocksAfterTheHeader) {
  for (int32_t id : {-93, -94}) {
    SCOPED_TRACE(id);
    // Hides the one difference in arguments: -94 has a force flag between the array and the page,
    // passed here as 1.
    auto call = [&](Arg data, Arg page) {
      return id == -93 ? Native(id, {data, page}) : Native(id, {data, I(1), page});
    };
    gCalls.clear();
    EXPECT_EQ(call(Null(), Page()).exception, 28);
    // One int is too short for the two header words, so the array is refused before the engine is
    // called.
    CallResult shortArray = call(A(IntArray({7})), Page());
    EXPECT_EQ(shortArray.exception, 23);
    EXPECT_EQ(shortArray.message, "");
    EXPECT_EQ(call(A(IntArray({0, 0})), Null()).exception, 28);
    EXPECT_TRUE(gCalls.empty());
    // Only the header: an empty list of blocks.
    EXPECT_EQ(call(A(IntArray({0, 0})), Page()).exception, 0);
  }
  // The log is cleared at the start of each pass, so this is what the -94 pass left: its three
  // refused calls added nothing and the header-only call passed a count of 0.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"cache [0,0] 1"}));

  // Five words less the header leave three blocks. The engine's 300 lands in the first word and
  // the second keeps its 0.
  dovra_handle_t* data = IntArray({0, 0, -1, -1, -1});
  ASSERT_EQ(Native(-93, {A(data), Page()}).exception, 0);
  EXPECT_EQ(Elements(data->ptr), (std::vector<int32_t>{300, 0, 0, 10, 20}));
  gCalls.clear();
  ASSERT_EQ(Native(-94, {A(data), I(0), Page()}).exception, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"cache [300,0,0,10,20] 0"}));
  // An engine status other than NVX_OK must surface as an exception; out of memory becomes 29.
  gFoldStatus = NVX_NO_MEMORY;
  EXPECT_EQ(Native(-94, {A(data), I(0), Page()}).exception, 29);
}

TEST_F(NativeVarkViewTest, ContentBlocks) {
  gBlockCount = 2;
  CallResult r = Native(-91, {Page()});
  ASSERT_EQ(r.exception, 0);
  // The blocks are laid end to end, five ints each, so two blocks make ten.
  EXPECT_EQ(Elements(dovra_ref_t(r.value)), (std::vector<int32_t>{0, 1, 2, 3, 4, 100, 101, 102, 103, 104}));

  // A block needs five elements; the sixth must keep its -1.
  dovra_handle_t* out = IntArray(std::vector<int32_t>(6, -1));
  ASSERT_EQ(Native(-92, {I(1), A(out), Page()}).exception, 0);
  EXPECT_EQ(Elements(out->ptr), (std::vector<int32_t>{100, 101, 102, 103, 104, -1}));
  // The indexes just outside the range 0 to 1 on either side, and the lowest int. They give 23
  // with an empty message, and the out array is valid, so the index alone is at fault.
  for (int32_t index : {-1, 2, INT32_MIN}) {
    CallResult e = Native(-92, {I(index), A(out), Page()});
    EXPECT_EQ(e.exception, 23) << index;
    EXPECT_EQ(e.message, "");
  }
  // The index is valid here, so the refusal comes from the array being one element short.
  EXPECT_EQ(Native(-92, {I(0), A(IntArray({0, 0, 0, 0})), Page()}).exception, 23);
  EXPECT_EQ(Native(-92, {I(0), Null(), Page()}).exception, 28);
  EXPECT_EQ(Native(-92, {I(0), A(out), Null()}).exception, 28);
  EXPECT_EQ(Native(-91, {Null()}).exception, 28);

  // No blocks: null, never an empty array.
  gBlockCount = 0;
  r = Native(-91, {Page()});
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);

  // The impression natives answer null.
  CallResult objects = Native(-89, {Page()});
  EXPECT_EQ(objects.exception, 0);
  EXPECT_EQ(objects.value, 0);
  // An out array is supplied here, and the answer is still null rather than that array.
  CallResult blocks = Native(-90, {I(3), A(out), Page()});
  EXPECT_EQ(blocks.exception, 0);
  EXPECT_EQ(blocks.value, 0);
}

}  // namespace
