// The find, selection, caret, visible-area and fold natives through the real VM over the
// real document engine, on a laid-out page with three content blocks (the middle one
// folded) and text in the first and the last.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/device/nvx_clipboard.h"
#include "runtime/natives/nvx_vm_roots_test_host.h"
#include "sdk/uikit/pasteboard.h"
#include "vesk/engine/nvx_document_lite.h"
#include "vesk/natives/nvx_engine_natives_test_host.h"
#include "vesk/vark/vark_test_writer.h"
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
    BootEngine({-20, -21, -46, -71, -73, -74, -75, -76, -79, -80, -81, -82, -83, -91, -92, -93, -94});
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

}  // namespace
