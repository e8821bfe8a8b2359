/*
 * Checks selection and caret behaviour on small pages laid out from text specs, with a font whose
 * characters are all 10 pixels wide, so an x coordinate maps directly to a character position. A
 * test loads a page, makes a selection over it, places anchors by points and compares the copied
 * text, the anchors, the rectangles or the repaint events. Load refills the page object that the
 * selection already holds, so a test can change the layout under existing anchors.
 */
#include "vesk/page/nvx_text_selection.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_memory.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_vector.h"
#include "vesk/page/testing/vark_text_test_page.h"

namespace {

using namespace vark_test;

class TextSelectionTest : public TextPageTest {
 protected:
  // The selection holds a reference on the page, so it is released before the base class takes
  // down the page, the fonts and the runtime.
  void TearDown() override {
    NvxTextSelection_release(selection_);
    TextPageTest::TearDown();
  }
  void Make() { ASSERT_EQ(NvxTextSelection_create(&selection_, page_), NVX_OK); }
  std::string Text() {
    int32_t length = -1;
    char* text = NvxTextSelection_getText(selection_, &length);
    if (!text) return "<none>";
    std::string s(text, size_t(length));
    EXPECT_EQ(std::strlen(text), size_t(length));
    NvxMemory_free(text);
    return s;
  }
  // The order matters for the repaint test: on a fresh selection the first call also copies the
  // start into the unset end, and the second then moves the end away. A failed ASSERT leaves only
  // this helper, so the calling test carries on.
  void Select(int x1, int y1, int x2, int y2) {
    ASSERT_EQ(NvxTextSelection_setStart(selection_, nullptr, 0, x1, y1), NVX_OK);
    ASSERT_EQ(NvxTextSelection_setEnd(selection_, nullptr, 0, x2, y2), NVX_OK);
  }
  // The caret as (node index, byte offset).
  std::pair<int, int> Caret() {
    for (size_t i = 0; i < offsets_.size(); i++) {
      if (offsets_[i] == selection_->end.node) return {int(i), selection_->end.offset};
    }
    // Index -1 means that the caret's node is not one of the texts of the latest Load, for example
    // when no caret is set.
    return {-1, selection_->end.offset};
  }

  // Null until Make runs. Release accepts null, so a loop can release before its first Make and
  // TearDown needs no check.
  _NvxTextSelection* selection_ = nullptr;
};

TEST_F(TextSelectionTest, SelectedTextIsTheSameInBothDirectionsAndNodesJoinByTheirLayout) {
  struct Case {
    const char* name;
    int secondX;  // "again" follows "Hello world" (ending at 110) on its line
    std::vector<Attr> secondAttrs;
    std::string want;
  };
  // The copied text runs from offset 6 of the first node ("world") to offset 3 of the third
  // ("nex"). The first node ends at x 110: a second node at 115 leaves a gap of 5, below the 10
  // pixels of a space, and one at 120 leaves exactly 10. The 'e' attribute overrides the gap: s
  // separates nodes that touch, n joins nodes 40 pixels apart.
  const Case cases[] = {
      {"a gap below a space's width joins without separator", 115, {}, "worldagain\nnex"},
      {"a gap of a space's width or more gives a space", 120, {}, "world again\nnex"},
      {"separator mode s gives a space", 110, {{'e', "s"}}, "world again\nnex"},
      {"separator mode n gives nothing", 150, {{'e', "n"}}, "worldagain\nnex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load({{0, 0, 110, 16, "Hello world"},
          {c.secondX, 0, 50, 16, "again", 1, c.secondAttrs},
          {0, 20, 90, 16, "next line"}});
    NvxTextSelection_release(selection_);
    Make();
    // 61 lies just past "Hello " (60 pixels): rounds to before 'w'; 31 to after "nex".
    Select(61, 5, 31, 25);
    EXPECT_EQ(Text(), c.want);
    // Now the start anchor lies after the end, and the copied text must still come out in page
    // order.
    Select(31, 25, 61, 5);
    EXPECT_EQ(Text(), c.want);
  }
}

TEST_F(TextSelectionTest, LineBreaksOfANodeFollowItsLineBreakMode) {
  struct Case {
    std::vector<Attr> attrs;
    std::string want;
  };
  // Without the 'i' attribute the break is copied as a newline; n drops it, s turns it into a
  // space, and the unknown mode x falls back to the newline.
  const Case cases[] = {{{}, "ab\ncd"}, {{{'i', "n"}}, "abcd"}, {{{'i', "s"}}, "ab cd"}, {{{'i', "x"}}, "ab\ncd"}};
  for (const Case& c : cases) {
    Load({{0, 0, 20, 32, "ab\ncd", 1, c.attrs}});
    NvxTextSelection_release(selection_);
    Make();
    Select(0, 5, 25, 20);  // from the start of the first line to the end of the second
    EXPECT_EQ(Text(), c.want);
  }
}

TEST_F(TextSelectionTest, ASkippedTextKindIsNeitherHitNorCopied) {
  Load({{0, 0, 30, 16, "one"}, {40, 0, 30, 16, "two", 1, {{'t', "s"}}}, {80, 0, 50, 16, "three"}});
  Make();
  // x 200 lies beyond all the text, so the end anchor lands after "three". The skipped node adds
  // nothing, and the 50 pixels from 30 to 80 between its neighbours are wide enough to give one
  // space.
  Select(0, 5, 200, 5);
  EXPECT_EQ(Text(), "one three");
  // A point over the skipped node lands in the nearest page text instead.
  ASSERT_EQ(NvxTextSelection_setEnd(selection_, nullptr, 0, 55, 5), NVX_OK);
  EXPECT_NE(selection_->end.node, offsets_[1]);
}

TEST_F(TextSelectionTest, WordsEndOnlyAtSpacesAndLineEnds) {
  Load({{0, 0, 150, 16, "a\tb,c d\ne f"}, {200, 0, 40, 16, "next"}});
  Make();
  // The word spans offsets 0 to 5: the tab and the comma do not end it, the space at offset 5
  // does.
  ASSERT_EQ(NvxTextSelection_selectWord(selection_, nullptr, 0, 25, 5), NVX_OK);  // on 'b'
  EXPECT_EQ(Text(), "a\tb,c");
  ASSERT_EQ(NvxTextSelection_selectWord(selection_, nullptr, 0, 15, 20), NVX_OK);  // second line, 'f'
  EXPECT_EQ(Text(), "f");
  // Words never reach across nodes.
  ASSERT_EQ(NvxTextSelection_selectWord(selection_, nullptr, 0, 205, 5), NVX_OK);
  EXPECT_EQ(Text(), "next");
}

TEST_F(TextSelectionTest, AMissLeavesSetAnchorsButClearsAWordSelection) {
  Load({});
  Make();
  EXPECT_EQ(NvxTextSelection_setStart(selection_, nullptr, 0, 5, 5), NVX_NO_SUCH_ITEM);
  Load({{0, 0, 30, 16, "abc"}});
  Select(0, 5, 30, 5);
  ASSERT_TRUE(NvxTextSelection_hasText(selection_));
  NvxTextAnchor before = selection_->start;

  // The selection keeps the same page object, so its anchors now come from a layout that has been
  // replaced; the node offset is compared below as a plain number.
  Load({}, true);  // a page without text: every hit misses
  EXPECT_EQ(NvxTextSelection_setStart(selection_, nullptr, 0, 5, 5), NVX_NO_SUCH_ITEM);
  EXPECT_EQ(selection_->start.node, before.node);
  EXPECT_EQ(NvxTextSelection_selectWord(selection_, nullptr, 0, 5, 5), NVX_NO_SUCH_ITEM);
  EXPECT_EQ(selection_->start.node, 0);
  EXPECT_EQ(selection_->end.node, 0);
  EXPECT_EQ(Text(), "<none>");
}

TEST_F(TextSelectionTest, WithoutFontsSelectionCannotWork) {
  Load({{0, 0, 30, 16, "abc"}}, false);
  Make();
  // Without a font provider the text cannot be measured, which is reported apart from the
  // NVX_NO_SUCH_ITEM of a miss.
  EXPECT_EQ(NvxTextSelection_setStart(selection_, nullptr, 0, 5, 5), NVX_INVALID_ARGUMENT);
}

TEST_F(TextSelectionTest, CaretStepsByCharacterAndPassesTouchingNodesInOneStep) {
  // "cd" starts exactly where "ab" ends; "é" is two bytes.
  Load({{0, 0, 20, 16, "ab"}, {20, 0, 30, 16, "c\xC3\xA9"}, {0, 40, 10, 16, "z"}});
  Make();
  ASSERT_EQ(NvxTextSelection_setEnd(selection_, nullptr, 0, 11, 5), NVX_OK);
  EXPECT_EQ(Caret(), (std::pair{0, 1}));
  // {0, 2} and {1, 0} are the same place on screen, x 20, so the step from {0, 2} goes straight to
  // {1, 1}. The step over "é" adds two bytes, from 1 to 3. The third node starts on another line,
  // so its offset 0 is a stop of its own.
  const std::vector<std::pair<int, int>> forward = {{0, 2}, {1, 1}, {1, 3}, {2, 0}, {2, 1}};
  for (auto want : forward) {
    ASSERT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_FORWARD, false), NVX_OK);
    EXPECT_EQ(Caret(), want);
  }
  EXPECT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_FORWARD_2, false), NVX_NO_SUCH_ITEM);
  EXPECT_EQ(Caret(), (std::pair{2, 1}));

  // Going back, the shared place is met as {1, 0}, and the next step passes over {0, 2} to {0, 1}.
  const std::vector<std::pair<int, int>> back = {{2, 0}, {1, 3}, {1, 1}, {1, 0}, {0, 1}, {0, 0}};
  for (auto want : back) {
    ASSERT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_BACK_2, false), NVX_OK);
    EXPECT_EQ(Caret(), want);
  }
  EXPECT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_BACK, false), NVX_NO_SUCH_ITEM);
  EXPECT_EQ(NvxTextSelection_moveCaret(selection_, 7, false), NVX_FAILED);
}

TEST_F(TextSelectionTest, CaretMovesByLineWithinANodeAndIntoTheNextOne) {
  Load({{0, 0, 30, 32, "abc\ndef"}, {0, 40, 30, 16, "xyz"}, {30, 40, 30, 16, "uvw"}});
  Make();
  ASSERT_EQ(NvxTextSelection_setEnd(selection_, nullptr, 0, 11, 5), NVX_OK);
  EXPECT_EQ(Caret(), (std::pair{0, 1}));
  // Up from the first line succeeds without moving, unlike down from the last line, which gives
  // NVX_NO_SUCH_ITEM further on.
  EXPECT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_LINE_UP, false), NVX_OK);  // no line above
  EXPECT_EQ(Caret(), (std::pair{0, 1}));
  // The second line starts at byte 4, after "abc" and the newline, so the caret's x of 10 gives
  // offset 5.
  ASSERT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_LINE_DOWN, false), NVX_OK);
  EXPECT_EQ(Caret(), (std::pair{0, 5}));
  EXPECT_EQ(selection_->end.caret.y, 16);
  ASSERT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_LINE_DOWN, false), NVX_OK);
  EXPECT_EQ(Caret(), (std::pair{1, 1}));
  ASSERT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_LINE_UP, false), NVX_OK);
  EXPECT_EQ(Caret(), (std::pair{0, 5}));
  EXPECT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_LINE_DOWN, false), NVX_OK);
  EXPECT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_LINE_DOWN, false), NVX_NO_SUCH_ITEM);

  // x beyond a node's end continues into the next node of that line.
  ASSERT_EQ(NvxTextSelection_setEnd(selection_, nullptr, 0, 30, 20), NVX_OK);  // after "def"
  EXPECT_EQ(Caret(), (std::pair{0, 7}));
  // The caret's x is 30, where "xyz" ends and "uvw" begins. The move settles on the start of the
  // later node, {2, 0}, and not on {1, 3}.
  ASSERT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_LINE_DOWN, false), NVX_OK);
  EXPECT_EQ(Caret(), (std::pair{2, 0}));
}

TEST_F(TextSelectionTest, ACaretMoveCollapsesTheSelectionUnlessItExtends) {
  Load({{0, 0, 50, 16, "hello"}});
  Make();
  NvxTextSelection_setMode(selection_, true);
  Select(0, 5, 21, 5);
  ASSERT_EQ(Text(), "he");
  ASSERT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_FORWARD, true), NVX_OK);
  EXPECT_EQ(Text(), "hel");
  // Without extend and with the mode on, the start follows the caret to offset 4, which leaves the
  // selection empty.
  ASSERT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_FORWARD, false), NVX_OK);
  EXPECT_FALSE(NvxTextSelection_hasText(selection_));

  // With the mode off the caret moves alone and the start stays.
  NvxTextSelection_setMode(selection_, false);
  EXPECT_EQ(selection_->start.node, 0);
  Select(0, 5, 21, 5);
  ASSERT_EQ(NvxTextSelection_moveCaret(selection_, NVX_CARET_FORWARD, false), NVX_OK);
  EXPECT_EQ(Text(), "hel");

  // The caret stands at offset 3, x 30, and the start becomes a copy of it. The drawn caret is
  // widened by one pixel to each side, hence x 29 and width 3.
  NvxTextSelection_clear(selection_);
  EXPECT_FALSE(NvxTextSelection_hasText(selection_));
  EXPECT_EQ(selection_->start.offset, 3);
  VarkRect caret;
  ASSERT_EQ(NvxTextSelection_getCaretRect(selection_, &caret), NVX_OK);
  EXPECT_EQ(caret.x, 29);
  EXPECT_EQ(caret.width, 3);
  EXPECT_EQ(caret.height, 16);
}

struct Repaint {
  int32_t event;
  VarkRect rect;
  uint8_t mode;  // the selection mode a painter would read during the repaint
};

TEST_F(TextSelectionTest, ChangesRepaintTheBandOfTheOldAndNewAnchors) {
  Load({{0, 0, 50, 16, "hello"}, {0, 40, 50, 16, "world"}});
  Make();
  struct Seen {
    _NvxTextSelection* selection;
    std::vector<Repaint> repaints;
  } seen{selection_, {}};
  // The lambda captures nothing, so it converts to the plain function pointer the page takes, and
  // its state travels through userData. The rectangle is copied and the mode is read during the
  // call, because clear restores the mode afterwards.
  auto record = [](void* userData, int32_t event, void* data) {
    auto* s = static_cast<Seen*>(userData);
    VarkRect r{0, 0, 0, 0};
    if (event == VARK_PAGE_AREA_CHANGED && data) r = *static_cast<VarkRect*>(data);
    s->repaints.push_back({event, r, s->selection->selectionMode});
  };
  ASSERT_EQ(VarkPage_addListener(page_, record, &seen), NVX_OK);
  NvxTextSelection_setMode(selection_, true);
  EXPECT_TRUE(seen.repaints.empty());  // nothing selected yet
  // Setting the start and setting the end repaint once each. The second band covers the full page
  // width of 320, from the top of the start caret at 0 to the bottom of the end caret at 40 + 16 =
  // 56.
  Select(11, 5, 21, 45);
  ASSERT_EQ(seen.repaints.size(), 2u);
  EXPECT_EQ((std::vector<int>{seen.repaints[1].rect.x, seen.repaints[1].rect.y, seen.repaints[1].rect.width,
                              seen.repaints[1].rect.height}),
            (std::vector<int>{0, 0, 320, 56}));
  seen.repaints.clear();
  NvxTextSelection_clear(selection_);
  ASSERT_EQ(seen.repaints.size(), 1u);
  EXPECT_EQ(seen.repaints[0].mode, 0);
  EXPECT_EQ(selection_->selectionMode, 1);
  seen.repaints.clear();
  NvxTextSelection_setMode(selection_, false);
  ASSERT_EQ(seen.repaints.size(), 1u);
  EXPECT_EQ(seen.repaints[0].event, VARK_PAGE_AREA_CHANGED);
  // The listener points at a local of this test, so it must be gone before the test returns.
  VarkPage_removeListener(page_, record, &seen);
}

TEST_F(TextSelectionTest, RectanglesCoverEachSelectedLinePiece) {
  Load({{0, 0, 40, 32, "abcd\nefgh"}, {50, 16, 30, 16, "xyz"}});
  Make();
  Select(11, 5, 61, 20);  // from after 'a' to after 'x'
  _NvxVector* rects = nullptr;
  // With the mode off the call still succeeds and hands over an empty vector, which the later call
  // with reuse fills.
  ASSERT_EQ(NvxTextSelection_getRects(selection_, nullptr, 0, &rects, false), NVX_OK);
  EXPECT_EQ(NvxVector_count(rects), 0);  // the mode is off
  NvxTextSelection_setMode(selection_, true);
  Select(11, 5, 61, 20);
  ASSERT_EQ(NvxTextSelection_getRects(selection_, nullptr, 0, &rects, true), NVX_OK);
  std::vector<std::vector<int>> got;
  for (uint16_t i = 0; i < NvxVector_count(rects); i++) {
    auto* r = static_cast<VarkRect*>(NvxVector_at(rects, i));
    got.push_back({r->x, r->y, r->width, r->height});
  }
  // The start at x 10 leaves "bcd" on the first line, 30 pixels; the second line is covered whole;
  // in the next node one character, 10 pixels, is selected.
  EXPECT_EQ(got, (std::vector<std::vector<int>>{{10, 0, 30, 16}, {0, 16, 40, 16}, {50, 16, 10, 16}}));
  NvxVector_destroy(rects);
  _NvxVector* none = nullptr;
  EXPECT_EQ(NvxTextSelection_getRects(selection_, nullptr, 0, &none, true), NVX_FAILED);
}

TEST_F(TextSelectionTest, ViewPointsPassThroughTheFoldState) {
  // Block 0 (page 0-100) folded, block 1 (page 100-200) shown at view y 0.
  Writer blocks;
  blocks.u16(0).u8(0).u16(0).u24(0);
  blocks.u24(100).u8(0).u16(0).u24(100).u8(1).u16(0);
  Load({{0, 110, 50, 16, "hello"}}, true, M('C', blocks.bytes()));
  Make();
  const uint32_t offsets[] = {100, 0, 0, VARK_BLOCK_SHOWN | 0};
  // View y 15 is page y 115, as block 1 starts at page y 100 and is shown at view y 0. This hits
  // the node at 110. On the way back the caret's page y 110 becomes view y 10.
  ASSERT_EQ(NvxTextSelection_setStart(selection_, offsets, 2, 21, 15), NVX_OK);
  EXPECT_EQ(selection_->start.offset, 2);
  EXPECT_EQ(selection_->start.caret.y, 110);
  int32_t x = 0, y = 0, height = 0;
  ASSERT_EQ(NvxTextSelection_getStart(selection_, offsets, 2, &x, &y, &height), NVX_OK);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 10);
  EXPECT_EQ(height, 16);
}

TEST_F(TextSelectionTest, ReanchoringKeepsTheSelectionOnANewLayout) {
  Load({{0, 0, 50, 16, "hello"}, {0, 20, 50, 16, "world"}});
  Make();
  Select(11, 5, 31, 25);
  ASSERT_EQ(Text(), "ello\nwor");
  VarkPage* next = nullptr;
  ASSERT_EQ(VarkPage_create(&next), NVX_OK);
  // The fixture's page becomes the new one, so Load fills that while the old page stays alive in
  // next, with its layout untouched.
  std::swap(next, page_);
  Load({{0, 0, 50, 16, "hello"}, {0, 20, 50, 16, "world"}});
  // The old carets have their middles at (10, 8) and (30, 28). The new layout has the same text
  // there, so both offsets come out as before.
  ASSERT_EQ(NvxTextSelection_reanchor(selection_, page_), NVX_OK);
  EXPECT_EQ(selection_->page, page_);
  EXPECT_EQ(Text(), "ello\nwor");
  VarkPage_release(next);
}

}  // namespace
