// The find, selection, caret, visible-area, render and fold natives through the real VM
// over the real document engine, on a laid-out page with three content blocks (the middle
// one folded) and text in the first and the last: what they do to the page, and the
// arguments they check before anything changes.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_memory.h"
#include "runtime/device/nvx_clipboard.h"
#include "runtime/graphics/context/nvx_graphics_context.h"
#include "runtime/graphics/pixels/nvx_pixel_format.h"
#include "runtime/natives/testing/nvx_vm_roots_test_host.h"
#include "sdk/uikit/pasteboard.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/natives/testing/nvx_engine_natives_test_host.h"
#include "vesk/tiles/nvx_tile_layer.h"
#include "vesk/tiles/nvx_tiles_container.h"
#include "vesk/vark/testing/vark_test_writer.h"
#include "vesk/view/vark_page_view.h"

namespace {

using nvx_test::Arg;
using nvx_test::CallResult;
using nvx_test::I;
using nvx_test::Null;
using nvx_test::PageBuilder;
using nvx_test::R;
using nvx_test::S;

constexpr int32_t kShown = INT32_MIN;  // a block word's shown bit

class ViewEngineTest : public nvx_test::EngineNativesTest {
 protected:
  void SetUp() override {
    EngineNativesTest::SetUp();
    BootEngine({-19, -20, -21, -24, -46, -70, -71, -73, -74, -75, -76, -77,  -78, -79,
                -80, -81, -82, -83, -84, -89, -90, -91, -92, -93, -94, -100, -101});
    if (HasFatalFailure()) return;
    // Blocks 0-100 shown, 100-150 folded, 150-350 shown.
    vark_test::Writer blocks;
    blocks.u16(0).u8(50).u16(0).u24(0);
    for (auto [height, flags] : std::vector<std::pair<int, int>>{{100, 1}, {50, 0}, {200, 1}})
      blocks.u24(uint32_t(height)).u8(uint32_t(flags)).u16(0);
    PageBuilder b;
    b.fields = {vark_test::M('C', blocks.bytes()), vark_test::T(16, 4, 4, "alpha beta"),
                vark_test::T(16, 4, 170, "gamma alpha")};
    b.elements = {vark_test::Element(16, 'L', {{0, 0, 10, 10}}, "http://a/")};
    ShowPage(b.Build());
  }
  void TearDown() override {
    roots_.clear(vm());
    EngineNativesTest::TearDown();
  }

  dovra_handle_t* IntArray(const std::vector<int32_t>& values) { return roots_.intArray(vm(), values); }
  dovra_handle_t* RectObject() { return roots_.object(vm(), 4, 0); }
  static Arg A(dovra_handle_t* h) { return h ? R(h->ptr) : Null(); }
  std::vector<int32_t> Elements(dovra_ref_t array) { return nvx_test::VMRoots::elements(vm(), array); }
  std::vector<int32_t> Fields(dovra_ref_t object, int32_t n) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < n; i++) v.push_back(dovra_get_field(vm(), object, i));
    return v;
  }
  VarkPageView* View() { return NvxDocumentLite_getPageView(Document()); }
  // The start or end anchor as the engine holds it, in page coordinates.
  std::pair<int32_t, int32_t> Anchor(bool start) {
    int32_t x = -1, y = -1, height = 0;
    int status = start ? NvxDocumentLite_selectionGetStart(Document(), nullptr, 0, &x, &y, &height)
                       : NvxDocumentLite_selectionGetEnd(Document(), nullptr, 0, &x, &y, &height);
    return status == NVX_OK ? std::make_pair(x, y) : std::make_pair(-1, -1);
  }

  // The fold data of the page as calculated by the engine.
  dovra_handle_t* Folds() {
    dovra_handle_t* folds = IntArray({0, 0, kShown, 0, kShown});
    EXPECT_EQ(Native(-93, {A(folds), Browser()}).exception, 0);
    return folds;
  }

  // findText's answer and the match's top.
  std::pair<int32_t, int32_t> Find(const std::string& text, dovra_handle_t* folds = nullptr) {
    dovra_handle_t* rect = RectObject();
    CallResult r = Native(-71, {A(folds), S(text), A(rect), Browser()});
    EXPECT_EQ(r.exception, 0) << r.message;
    return {r.value, dovra_get_field(vm(), rect->ptr, 1)};
  }

  nvx_test::VMRoots roots_;
};

TEST_F(ViewEngineTest, FindTextStepsThroughTheMatchesAndStartsOverAtTheEnd) {
  using Answer = std::pair<int32_t, int32_t>;
  EXPECT_EQ(Find("ALPHA"), Answer(1, 4));
  EXPECT_EQ(Find("alpha"), Answer(1, 170));
  EXPECT_EQ(Find("alpha"), Answer(2, 4)) << "past the last match: from the top again";
  EXPECT_EQ(Find("alpha"), Answer(1, 170));
  // One match only: found, then found again only after starting over.
  EXPECT_EQ(Find("beta"), Answer(1, 4));
  EXPECT_EQ(Find("beta"), Answer(2, 4));
  // The rectangle is in the view of the fold state: the folded block is not shown.
  dovra_handle_t* folds = Folds();
  EXPECT_EQ(Find("gamma", folds), Answer(1, 170 - 50));

  // No match: 0, and no highlight is left on the page.
  VarkPageView* view = NvxDocumentLite_getPageView(Document());
  EXPECT_EQ(view->overlayCount, 1);
  EXPECT_EQ(Find("delta").first, 0);
  EXPECT_EQ(view->overlayCount, 0);
  void* find = nullptr;
  ASSERT_EQ(VarkPageView_getComponent(view, VARK_VIEW_COMPONENT_FIND_INDEX, &find), NVX_OK);
  EXPECT_EQ(find, nullptr);
  EXPECT_EQ(NvxDocumentLite_getFindMatchIndex(Document()), -1);
}

TEST_F(ViewEngineTest, CaretMovesFollowTheProgramsDirections) {
  // The caret placed inside "alpha", then moved once in a direction (none: not moved).
  auto caretXAfter = [&](const int32_t* direction) {
    EXPECT_EQ(Native(-73, {Null(), I(0), I(0), I(0), Browser()}).exception, 0);
    EXPECT_EQ(Native(-73, {Null(), I(1), I(4 + 8 * 2), I(10), Browser()}).exception, 0);
    if (direction) {
      EXPECT_EQ(Native(-83, {I(*direction), I(0), Browser()}).exception, 0);
    }
    CallResult r = Native(-46, {Browser()});
    EXPECT_EQ(r.exception, 0);
    std::vector<int32_t> rect = Elements(dovra_ref_t(r.value));
    EXPECT_EQ(rect.size(), 4u);
    return rect.empty() ? -1 : rect[0];
  };
  int32_t x0 = caretXAfter(nullptr);
  ASSERT_GT(x0, 4);
  const struct {
    int32_t direction;
    int sign;  // -1 back, +1 forward
  } rows[] = {{1, -1}, {6, -1}, {2, 1}, {5, 1}, {0, 1}, {7, 1}, {99, 1}};
  for (const auto& row : rows) {
    int32_t x = caretXAfter(&row.direction);
    if (row.sign < 0)
      EXPECT_LT(x, x0) << row.direction;
    else
      EXPECT_GT(x, x0) << row.direction;
  }
}

TEST_F(ViewEngineTest, TheSelectedWordGoesOntoTheClipboard) {
  bool own = !instance()->clipboard;
  if (own) {
    ASSERT_EQ(NvxClipboard_create(&instance()->clipboard), 0);
  }
  sdk::Pasteboard::general().setString("before");
  EXPECT_EQ(Native(-82, {Browser()}).value, 0);
  // Selection mode on, then the word at a point inside "beta" of the first text.
  ASSERT_EQ(Native(-73, {Null(), I(1), I(4), I(10), Browser()}).exception, 0);
  ASSERT_EQ(Native(-74, {Null(), I(4 + 8 * 7), I(10), Browser()}).exception, 0);
  EXPECT_EQ(Native(-82, {Browser()}).value, 1);
  EXPECT_EQ(Text(dovra_ref_t(Native(-81, {Browser()}).value)), "beta");
  dovra_handle_t* start = IntArray({-1, -1});
  dovra_handle_t* end = IntArray({-1, -1});
  ASSERT_EQ(Native(-75, {Null(), A(start), Browser()}).exception, 0);
  ASSERT_EQ(Native(-76, {Null(), A(end), Browser()}).exception, 0);
  EXPECT_EQ(Elements(start->ptr)[1], 4) << "the top of the text";
  EXPECT_GT(Elements(end->ptr)[0], Elements(start->ptr)[0]);
  ASSERT_EQ(Native(-80, {Browser()}).exception, 0);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "beta");
  // Cleared: nothing left to copy.
  ASSERT_EQ(Native(-79, {Browser()}).exception, 0);
  EXPECT_EQ(Native(-82, {Browser()}).value, 0);
  EXPECT_EQ(Text(dovra_ref_t(Native(-81, {Browser()}).value)), "");
  if (own) {
    NvxClipboard_destroy(instance()->clipboard);
    instance()->clipboard = nullptr;
  }
}

TEST_F(ViewEngineTest, VisibleAreasComeBackInTheOutArrayResizedInPlace) {
  auto update = [&](std::vector<int32_t> shown, int32_t zoom, Arg out) {
    dovra_handle_t* rects = IntArray(shown);
    return Native(-21, {A(rects), I(int32_t(shown.size() / 4)), I(zoom), Null(), I(0), I(0), I(0), I(0), Null(), I(0),
                        I(0), out, Browser()});
  };
  // At half the page's width the rectangle doubles in page units.
  dovra_handle_t* out = IntArray(std::vector<int32_t>(8, -1));
  CallResult r = update({10, 20, 100, 50}, 160, A(out));
  ASSERT_EQ(r.exception, 0) << r.message;
  EXPECT_EQ(dovra_ref_t(r.value), out->ptr) << "resized in place";
  EXPECT_EQ(Elements(out->ptr), (std::vector<int32_t>{20, 40, 200, 100}));
  // Two rectangles at the page's width into a short array.
  r = update({0, 0, 320, 90, 0, 160, 320, 40}, 320, A(IntArray({-1})));
  ASSERT_EQ(r.exception, 0) << r.message;
  EXPECT_EQ(Elements(dovra_ref_t(r.value)), (std::vector<int32_t>{0, 0, 320, 90, 0, 160, 320, 40}));
  // The same areas, read alone into a new array.
  r = Native(-20, {Null(), Browser()});
  ASSERT_EQ(r.exception, 0) << r.message;
  EXPECT_EQ(Elements(dovra_ref_t(r.value)), (std::vector<int32_t>{0, 0, 320, 90, 0, 160, 320, 40}));
  // Over a fold state that stops after the first block, the blocks past it count as
  // folded: the rectangle ends where the first block ends.
  dovra_handle_t* firstOnly = IntArray({100, 0, kShown});
  dovra_handle_t* rects = IntArray({0, 20, 320, 200});
  r = Native(-21,
             {A(rects), I(1), I(320), A(firstOnly), I(0), I(0), I(0), I(0), Null(), I(0), I(0), Null(), Browser()});
  ASSERT_EQ(r.exception, 0) << r.message;
  EXPECT_EQ(Elements(dovra_ref_t(r.value)), (std::vector<int32_t>{0, 20, 320, 80}));
  // A zoom width of 0 drops them all: null, the out array left alone.
  dovra_handle_t* kept = IntArray({-1});
  r = update({0, 0, 320, 90}, 0, A(kept));
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(Elements(kept->ptr), (std::vector<int32_t>{-1}));
}

TEST_F(ViewEngineTest, FoldDataAndContentBlocks) {
  // Errors first: nothing is written.
  EXPECT_EQ(Native(-93, {Null(), Browser()}).exception, 28);
  dovra_handle_t* one = IntArray({7});
  EXPECT_EQ(Native(-93, {A(one), Browser()}).exception, 23);
  EXPECT_EQ(Native(-94, {A(one), I(0), Browser()}).exception, 23);
  EXPECT_EQ(Native(-94, {Null(), I(0), Browser()}).exception, 28);
  EXPECT_EQ(Elements(one->ptr), (std::vector<int32_t>{7}));
  // Only the header: no blocks, and a header of nothing shown.
  dovra_handle_t* header = IntArray({5, 5});
  ASSERT_EQ(Native(-93, {A(header), Browser()}).exception, 0);
  EXPECT_EQ(Elements(header->ptr), (std::vector<int32_t>{0, 0}));

  // The view offsets: the folded block takes no room.
  dovra_handle_t* folds = Folds();
  EXPECT_EQ(Elements(folds->ptr), (std::vector<int32_t>{300, 0, kShown, 100, kShown + 100}));
  ASSERT_EQ(Native(-94, {A(folds), I(1), Browser()}).exception, 0);
  VarkPageView* view = NvxDocumentLite_getPageView(Document());
  ASSERT_EQ(VarkPageView_getFoldCount(view), 3);
  const uint32_t* kept = VarkPageView_getFoldOffsets(view);
  EXPECT_EQ(kept[-2], 300u);
  EXPECT_EQ(kept[2], uint32_t(kShown) + 100);

  // The blocks: top, height, anchor end, flags, renderer word.
  CallResult r = Native(-91, {Browser()});
  ASSERT_EQ(r.exception, 0);
  std::vector<int32_t> blocks = Elements(dovra_ref_t(r.value));
  ASSERT_EQ(blocks.size(), 15u);
  const int32_t expected[3][3] = {{0, 100, 1}, {100, 50, 0}, {150, 200, 1}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(blocks[size_t(5 * i)], expected[i][0]);
    EXPECT_EQ(blocks[size_t(5 * i + 1)], expected[i][1]);
    EXPECT_EQ(blocks[size_t(5 * i + 3)] & 1, expected[i][2]);
  }
  dovra_handle_t* out = IntArray(std::vector<int32_t>(5, -1));
  ASSERT_EQ(Native(-92, {I(2), A(out), Browser()}).exception, 0);
  EXPECT_EQ(Elements(out->ptr), std::vector<int32_t>(blocks.begin() + 10, blocks.end()));
  EXPECT_EQ(Native(-92, {I(3), A(out), Browser()}).exception, 23);
}

// A disposed page has let its view, matches and selection go: it answers as a page with
// nothing on it.
TEST_F(ViewEngineTest, ADisposedPageAnswersAsAnEmptyOne) {
  dovra_handle_t* folds = Folds();
  const std::vector<int32_t> calculated = Elements(folds->ptr);
  NvxDocumentLite_dispose(Document());

  EXPECT_EQ(Find("alpha", folds).first, 0);
  EXPECT_EQ(Native(-73, {A(folds), I(1), I(20), I(10), Browser()}).exception, 0);
  EXPECT_EQ(Native(-74, {A(folds), I(20), I(10), Browser()}).exception, 0);
  EXPECT_EQ(Native(-82, {Browser()}).value, 0);
  EXPECT_EQ(Text(dovra_ref_t(Native(-81, {Browser()}).value)), "");
  dovra_handle_t* point = IntArray({-1, -1});
  EXPECT_EQ(Native(-75, {A(folds), A(point), Browser()}).exception, 0);
  EXPECT_EQ(Elements(point->ptr), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(Native(-83, {I(2), I(1), Browser()}).exception, 0);
  EXPECT_EQ(Elements(dovra_ref_t(Native(-46, {Browser()}).value)), std::vector<int32_t>(4, 0));

  dovra_handle_t* rects = IntArray({0, 0, 320, 90});
  CallResult r = Native(
      -21, {A(rects), I(1), I(320), A(folds), I(1), I(1), I(1), I(0), A(rects), I(1), I(320), Null(), Browser()});
  EXPECT_EQ(r.exception, 0) << r.message;
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(Native(-93, {A(folds), Browser()}).exception, 0);
  EXPECT_EQ(Elements(folds->ptr), calculated);
  EXPECT_EQ(Native(-94, {A(folds), I(1), Browser()}).exception, 0);
  EXPECT_EQ(Native(-91, {Browser()}).value, 0);
  EXPECT_EQ(Native(-92, {I(0), A(IntArray({0, 0, 0, 0, 0})), Browser()}).exception, 23);
}

// A rect object that cannot take the match is refused before the search moves; without
// a text or a page nothing is searched and 0 answered.
TEST_F(ViewEngineTest, FindTextChecksTheRectBeforeSearchingAndAnswersZeroWithoutTextOrPage) {
  EXPECT_EQ(Native(-71, {Null(), S("alpha"), Null(), Browser()}).exception, 28);
  EXPECT_EQ(Native(-71, {Null(), S("alpha"), A(roots_.object(vm(), 3, -1)), Browser()}).exception, 23);
  EXPECT_EQ(NvxDocumentLite_getFindMatchIndex(Document()), -1) << "a bad rect moves no match";

  const struct {
    Arg text;
    bool page;
  } quiet[] = {{Null(), true}, {S("alpha"), false}};
  for (const auto& row : quiet) {
    dovra_handle_t* out = roots_.object(vm(), 4, -1);
    CallResult r = Native(-71, {Null(), row.text, A(out), row.page ? Browser() : Null()});
    EXPECT_EQ(r.exception, 0);
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(Fields(out->ptr, 4), std::vector<int32_t>(4, -1));
  }
  EXPECT_EQ(NvxDocumentLite_getFindMatchIndex(Document()), -1);

  // Reset works with or without a page; with one it drops the matches.
  EXPECT_EQ(Native(-70, {Null()}).exception, 0);
  EXPECT_EQ(Find("alpha").first, 1);
  EXPECT_EQ(NvxDocumentLite_getFindMatchIndex(Document()), 0);
  EXPECT_EQ(Native(-70, {Browser()}).exception, 0);
  EXPECT_EQ(NvxDocumentLite_getFindMatchIndex(Document()), -1);
}

// The anchors land where the points lie in the view of the fold state: with the middle
// block folded, view y 120 is page y 170 (the last text).
TEST_F(ViewEngineTest, SelectionPointsGoToTheEngineWithTheFoldState) {
  dovra_handle_t* folds = Folds();
  ASSERT_EQ(Native(-73, {A(folds), I(1), I(4 + 8 * 2), I(120), Browser()}).exception, 0);
  EXPECT_EQ(Anchor(true).second, 170) << "enabling places the start";
  ASSERT_EQ(Native(-78, {A(folds), I(4 + 8 * 9), I(120), Browser()}).exception, 0);
  EXPECT_EQ(Anchor(false).second, 170);
  EXPECT_EQ(Text(dovra_ref_t(Native(-81, {Browser()}).value)), "mma alp");
  // Without a fold state view and page coordinates agree.
  ASSERT_EQ(Native(-77, {Null(), I(4), I(4), Browser()}).exception, 0);
  EXPECT_EQ(Anchor(true).second, 4);
  ASSERT_EQ(Native(-74, {A(folds), I(4 + 8 * 7), I(10), Browser()}).exception, 0);
  EXPECT_EQ(Text(dovra_ref_t(Native(-81, {Browser()}).value)), "beta");
  // Selection mode off: nothing selected any more.
  ASSERT_EQ(Native(-73, {A(folds), I(0), I(10), I(20), Browser()}).exception, 0);
  EXPECT_EQ(Native(-82, {Browser()}).value, 0);

  // Without a page nothing happens and nothing is raised.
  ASSERT_EQ(Native(-73, {A(folds), I(1), I(4), I(4), Browser()}).exception, 0);
  ASSERT_EQ(Native(-74, {A(folds), I(4 + 8 * 7), I(10), Browser()}).exception, 0);
  for (int32_t id : {-74, -77, -78}) EXPECT_EQ(Native(id, {A(folds), I(1), I(2), Null()}).exception, 0) << id;
  EXPECT_EQ(Native(-73, {A(folds), I(1), I(1), I(2), Null()}).exception, 0);
  EXPECT_EQ(Text(dovra_ref_t(Native(-81, {Browser()}).value)), "beta");
}

TEST_F(ViewEngineTest, SelectionStartAndEndCheckTheirOutArray) {
  ASSERT_EQ(Native(-73, {Null(), I(1), I(4), I(10), Browser()}).exception, 0);
  ASSERT_EQ(Native(-74, {Null(), I(4 + 8 * 7), I(10), Browser()}).exception, 0);
  dovra_handle_t* out = IntArray({-1, -1, -1});
  ASSERT_EQ(Native(-75, {Null(), A(out), Browser()}).exception, 0);
  EXPECT_EQ(Elements(out->ptr), (std::vector<int32_t>{Anchor(true).first, Anchor(true).second, -1}));
  ASSERT_EQ(Native(-76, {Null(), A(out), Browser()}).exception, 0);
  EXPECT_EQ(Elements(out->ptr), (std::vector<int32_t>{Anchor(false).first, Anchor(false).second, -1}));

  EXPECT_EQ(Native(-75, {Null(), Null(), Browser()}).exception, 28);
  EXPECT_EQ(Native(-76, {Null(), A(IntArray({-1})), Browser()}).exception, 23);
  EXPECT_EQ(Native(-76, {Null(), S("xy"), Browser()}).exception, 28);
  // Without a page the array is left as it is.
  dovra_handle_t* untouched = IntArray({-1, -1});
  EXPECT_EQ(Native(-75, {Null(), A(untouched), Null()}).exception, 0);
  EXPECT_EQ(Elements(untouched->ptr), (std::vector<int32_t>{-1, -1}));
}

// Without a page the selection natives answer their defaults and leave the clipboard
// alone; without a clipboard copying does nothing.
TEST_F(ViewEngineTest, SelectionWithoutAPageOrAClipboard) {
  bool own = !instance()->clipboard;
  if (own) {
    ASSERT_EQ(NvxClipboard_create(&instance()->clipboard), 0);
  }
  ASSERT_EQ(Native(-73, {Null(), I(1), I(4), I(10), Browser()}).exception, 0);
  ASSERT_EQ(Native(-74, {Null(), I(4 + 8 * 7), I(10), Browser()}).exception, 0);
  sdk::Pasteboard::general().setString("before");
  EXPECT_EQ(Native(-82, {Null()}).value, 0);
  CallResult text = Native(-81, {Null()});
  EXPECT_EQ(text.exception, 0);
  EXPECT_EQ(Text(dovra_ref_t(text.value)), "");
  EXPECT_EQ(Native(-80, {Null()}).exception, 0);
  EXPECT_EQ(Native(-79, {Null()}).exception, 0);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "before");
  EXPECT_EQ(Native(-82, {Browser()}).value, 1) << "the page's selection is left alone";

  NvxClipboard_destroy(instance()->clipboard);
  instance()->clipboard = nullptr;
  EXPECT_EQ(Native(-80, {Browser()}).exception, 0);
  EXPECT_EQ(sdk::Pasteboard::general().string(), "before");
  if (!own) {
    ASSERT_EQ(NvxClipboard_create(&instance()->clipboard), 0);
  }
}

TEST_F(ViewEngineTest, CaretShowAndRectNeedAPage) {
  EXPECT_EQ(Native(-83, {I(1), I(0), Null()}).exception, 0);
  EXPECT_EQ(Native(-84, {I(1), Browser()}).exception, 0);
  EXPECT_EQ(Native(-84, {I(1), Null()}).exception, 28);
  ASSERT_EQ(Native(-73, {Null(), I(1), I(4 + 8 * 2), I(10), Browser()}).exception, 0);
  VarkRect caret{};
  ASSERT_EQ(NvxDocumentLite_caretGetPositionRect(Document(), &caret), NVX_OK);
  CallResult r = Native(-46, {Browser()});
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(Elements(dovra_ref_t(r.value)), (std::vector<int32_t>{caret.x, caret.y, caret.width, caret.height}));
  EXPECT_EQ(Native(-46, {Null()}).exception, 28);
}

// setVisibleArea's arguments around a fold state and two kinds of rectangle lists.
struct Visible {
  std::vector<int32_t> shown = {10, 20, 100, 50, 0, 0, 320, 90};
  int32_t count = 2, zoom = 320;
  int32_t first = 0, visibleFirst = 1, tracking = 0, zooming = 1;
  std::vector<int32_t> targets = {0, 10, 160, 40};
  int32_t targetCount = 1, targetZoom = 160;
};

// The motion comes first (its bytes and the running zoom's rectangles), then the shown
// rectangles become the page's visible areas; counts past the arrays are cut to what they
// hold and negative ones take none.
TEST_F(ViewEngineTest, SetVisibleAreaGivesTheMotionThenTheShownRectangles) {
  struct Row {
    const char* name;
    Visible v;
    std::vector<uint8_t> motion;  // visibleFirst, tracking, zooming
    std::vector<int32_t> targetBox;
    int32_t targetZoom;
    std::vector<int32_t> areas;
  };
  Visible tracked;
  tracked.first = 3;  // any nonzero value counts as tracking
  Visible tracking;
  tracking.tracking = 1;
  tracking.visibleFirst = 0;
  tracking.zooming = 0;
  Visible clipped;
  clipped.count = 5;
  clipped.targetCount = 9;
  Visible negative;
  negative.count = -1;
  negative.targetCount = -3;
  Visible noTargets;
  noTargets.targets = {};
  // The running zoom's box: the targets' bounds, none (and no zoom width) without targets.
  const std::vector<int32_t> both = {10, 20, 100, 50, 0, 0, 320, 90}, box = {0, 10, 160, 40};
  const Row rows[] = {
      {"plain", Visible(), {1, 0, 1}, box, 160, both},
      {"tracked", tracked, {1, 1, 1}, box, 160, both},
      {"tracking", tracking, {0, 1, 0}, box, 160, both},
      {"clipped", clipped, {1, 0, 1}, box, 160, both},
      {"negative", negative, {1, 0, 1}, {0, 0, 0, 0}, 0, {}},
      {"no targets", noTargets, {1, 0, 1}, {0, 0, 0, 0}, 0, both},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Visible& v = row.v;
    dovra_handle_t* shown = IntArray(v.shown);
    dovra_handle_t* folds = IntArray({0, 0, kShown, kShown, kShown});
    dovra_handle_t* targets = v.targets.empty() ? nullptr : IntArray(v.targets);
    CallResult r = Native(-19, {A(shown), I(v.count), I(v.zoom), A(folds), I(v.first), I(v.visibleFirst), I(v.tracking),
                                I(v.zooming), A(targets), I(v.targetCount), I(v.targetZoom), Browser()});
    ASSERT_EQ(r.exception, 0) << r.message;
    const VarkPageViewBase& base = View()->base;
    EXPECT_EQ((std::vector<uint8_t>{base.visibleFirst, base.tracking, base.zooming}), row.motion);
    const VarkRect& b = View()->targetBox;
    EXPECT_EQ((std::vector<int32_t>{b.x, b.y, b.width, b.height}), row.targetBox);
    EXPECT_EQ(View()->targetZoomWidth, row.targetZoom);
    int32_t count = 0;
    const VarkRect* areas = NvxDocumentLite_getVisibleAreas(Document(), &count);
    std::vector<int32_t> ints;
    for (int32_t i = 0; areas && i < count; i++)
      ints.insert(ints.end(), {areas[i].x, areas[i].y, areas[i].width, areas[i].height});
    EXPECT_EQ(ints, row.areas);
  }
  EXPECT_EQ(Native(-19, {Null(), I(0), I(0), Null(), I(0), I(0), I(0), I(0), Null(), I(0), I(0), Null()}).exception,
            28);
}

// A wrong out array is refused before the view changes; without a page both raise 28.
TEST_F(ViewEngineTest, VisibleAreasRefuseAWrongOutArrayFirst) {
  auto update = [&](Arg out, Arg page) {
    dovra_handle_t* rects = IntArray({0, 0, 320, 90});
    return Native(-21, {A(rects), I(1), I(320), Null(), I(0), I(0), I(0), I(0), Null(), I(0), I(0), out, page});
  };
  int32_t before = 0;
  NvxDocumentLite_getVisibleAreas(Document(), &before);
  EXPECT_EQ(update(S("no"), Browser()).exception, 28);
  int32_t after = 0;
  NvxDocumentLite_getVisibleAreas(Document(), &after);
  EXPECT_EQ(after, before) << "nothing shown changed";
  EXPECT_EQ(Native(-20, {S("no"), Browser()}).exception, 28);
  EXPECT_EQ(update(Null(), Null()).exception, 28);
  EXPECT_EQ(Native(-20, {Null(), Null()}).exception, 28);
}

TEST_F(ViewEngineTest, InvalidatedAreaWithItsCornerAsUnsigned16Bits) {
  Document()->invalidated = VarkRect{-1, 70000, 30, 40};
  // A short out array is refused before the pending area is taken.
  EXPECT_EQ(Native(-24, {Null(), A(IntArray({0, 0, 0})), Browser()}).exception, 23);
  EXPECT_EQ(Native(-24, {Null(), Null(), Browser()}).exception, 28);
  EXPECT_EQ(Document()->invalidated.height, 40) << "still pending";

  dovra_handle_t* out = IntArray({-1, -1, -1, -1, -1});
  CallResult r = Native(-24, {Null(), A(out), Browser()});
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 1);
  EXPECT_EQ(Elements(out->ptr), (std::vector<int32_t>{0xFFFF, 70000 & 0xFFFF, 30, 40, -1}));
  // Nothing pending: false, nothing written.
  dovra_handle_t* untouched = IntArray({-1, -1, -1, -1});
  r = Native(-24, {Null(), A(untouched), Browser()});
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(Elements(untouched->ptr), std::vector<int32_t>(4, -1));
  EXPECT_EQ(Native(-24, {Null(), A(untouched), Null()}).exception, 28);
  // Over a fold state the area is in the view: the folded block takes no room.
  Document()->invalidated = VarkRect{0, 170, 30, 10};
  ASSERT_EQ(Native(-24, {A(Folds()), A(out), Browser()}).value, 1);
  EXPECT_EQ(Elements(out->ptr)[1], 120);
}

TEST_F(ViewEngineTest, FoldDataNeedsAPageAndReportsAFoldStateItCannotKeep) {
  dovra_handle_t* folds = Folds();
  EXPECT_EQ(Native(-93, {A(folds), Null()}).exception, 28);
  EXPECT_EQ(Native(-94, {A(folds), I(1), Null()}).exception, 28);
  // Memory running out while the view copies the fold state: 29, the kept state as it was.
  NvxMemory_setGate([](size_t) { return false; });
  CallResult r = Native(-94, {A(folds), I(1), Browser()});
  NvxMemory_setGate(nullptr);
  EXPECT_EQ(r.exception, 29);
  EXPECT_EQ(VarkPageView_getFoldOffsets(View()), nullptr);
}

TEST_F(ViewEngineTest, ContentBlockArgumentsAndTheImpressionNatives) {
  dovra_handle_t* out = IntArray(std::vector<int32_t>(6, -1));
  for (int32_t index : {-1, 3, INT32_MIN}) {
    CallResult e = Native(-92, {I(index), A(out), Browser()});
    EXPECT_EQ(e.exception, 23) << index;
    EXPECT_EQ(e.message, "");
  }
  EXPECT_EQ(Native(-92, {I(0), A(IntArray({0, 0, 0, 0})), Browser()}).exception, 23);
  EXPECT_EQ(Native(-92, {I(0), Null(), Browser()}).exception, 28);
  EXPECT_EQ(Native(-92, {I(0), A(out), Null()}).exception, 28);
  EXPECT_EQ(Native(-91, {Null()}).exception, 28);
  EXPECT_EQ(Elements(out->ptr), std::vector<int32_t>(6, -1));
  // The impression natives answer null.
  CallResult objects = Native(-89, {Browser()});
  EXPECT_EQ(objects.exception, 0);
  EXPECT_EQ(objects.value, 0);
  CallResult blocks = Native(-90, {I(3), A(out), Browser()});
  EXPECT_EQ(blocks.exception, 0);
  EXPECT_EQ(blocks.value, 0);
}

// A page without content blocks: null, never an empty array. Every page the engine shows
// has a block (the empty page too); a disposed engine has none left.
TEST_F(ViewEngineTest, APageWithoutBlocksHasNone) {
  ASSERT_EQ(NvxDocumentLite_openURL(Document(), 0, "zarvo://empty", nullptr, nullptr), NVX_OK);
  EXPECT_NE(Native(-91, {Browser()}).value, 0);
  NvxDocumentLite_dispose(Document());
  CallResult r = Native(-91, {Browser()});
  ASSERT_EQ(r.exception, 0);
  EXPECT_EQ(r.value, 0);
}

// Rendering requests reach the runtime's tile renderer (a real tiles container whose worker
// is stopped, so that the test reads its state without racing it).
class RenderEngineTest : public nvx_test::EngineNativesTest {
 protected:
  void SetUp() override {
    EngineNativesTest::SetUp();
    BootEngine({-67, -100, -101});
    if (HasFatalFailure()) return;
    NvxGraphicsContext_init(nullptr, &gc_, NVX_CONTEXT_BITMAP, NVX_PIXEL_BGRA_PRE);
    gc_.release = [](NvxGraphicsContext* c) { c->refCount--; };
    ASSERT_EQ(NvxTilesContainer_create(
                  &tiles_, &gc_, nullptr, [](void*, NvxGraphicsContext*, int32_t, int32_t) {}, nullptr),
              NVX_OK);
    NvxTilesContainer_stopThread(tiles_);
    tiles_->monitor->quit = 0;
    NvxGlobals_get()->tiles = tiles_;
    // The page views as the renderer's layers, as the drawing-context host installs them.
    VarkPageView_installLayerOps();
    PageBuilder b;
    b.fields = {vark_test::T(16, 4, 4, "alpha beta")};
    ShowPage(b.Build());
  }
  void TearDown() override {
    roots_.clear(vm());
    EngineNativesTest::TearDown();
    NvxGlobals_get()->tiles = nullptr;
    NvxTilesContainer_destroy(tiles_);
    NvxTileLayerOps_install(nullptr);
  }

  NvxGraphicsContext gc_{};
  _NvxTilesContainer* tiles_ = nullptr;
  nvx_test::VMRoots roots_;
};

TEST_F(RenderEngineTest, ForceRenderAndRenderViewportOnly) {
  VarkPageView* view = NvxDocumentLite_getPageView(Document());
  dovra_handle_t* folds = roots_.intArray(vm(), {0, 0, 1});
  ASSERT_EQ(Native(-100, {Browser(), I(1), I(2), I(3), I(4), I(320), R(folds->ptr)}).exception, 0);
  EXPECT_EQ(tiles_->monitor->activeLayer, view);
  EXPECT_EQ(tiles_->monitor->activeViewport.zoomWidth, 320);
  // Without a page the renderer's one-off job is dropped.
  ASSERT_EQ(Native(-100, {Null(), I(1), I(2), I(3), I(4), I(5), R(folds->ptr)}).exception, 0);
  EXPECT_EQ(tiles_->monitor->activeLayer, nullptr);
  ASSERT_EQ(Native(-101, {I(1)}).exception, 0);
  EXPECT_EQ(tiles_->monitor->viewportOnly, 1);
  ASSERT_EQ(Native(-101, {I(0)}).exception, 0);
  EXPECT_EQ(tiles_->monitor->viewportOnly, 0);
  // The page becomes the renderer's layer.
  ASSERT_EQ(Native(-67, {Browser()}).exception, 0);
  ASSERT_EQ(tiles_->monitor->layerCount, 1u);
  EXPECT_EQ(tiles_->monitor->layers[0].layer, view);
}

}  // namespace
