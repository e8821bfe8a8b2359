/*
 * Loads small made-up pages, runs queries over them and checks counts, match indexes, rectangles,
 * highlight pieces and status codes. The fixture owns one index per test and records what its
 * highlight listener is told, so a test can follow a query from findText through the current match
 * to the pieces a painter gets. The expected rectangles rest on the test page's metrics: 10 units
 * a character and 16 a line. An index outlives a Load, so the tests pass the new page to findText
 * or relayout before reading matches again.
 */
#include "vesk/page/vark_find_in_page.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/graphics/text/nvx_text_layout.h"
#include "vesk/page/testing/vark_text_test_page.h"

namespace {

using namespace vark_test;

class FindInPageTest : public TextPageTest {
 protected:
  void SetUp() override {
    TextPageTest::SetUp();
    // If this fails, the test body is skipped but TearDown still runs; find_ is then null, which
    // the release accepts.
    ASSERT_EQ(VarkFindInPage_create(&find_), NVX_OK);
    VarkFindInPage_setHighlightListener(find_, OnHighlight, &switches_);
  }
  void TearDown() override {
    // Released before the base fixture is torn down, because the index holds a reference to the
    // page.
    VarkFindInPage_release(find_);
    TextPageTest::TearDown();
  }
  // Static, since the listener is a plain function pointer; the vector reaches it through
  // userData.
  static void OnHighlight(void* userData, bool on) { static_cast<std::vector<bool>*>(userData)->push_back(on); }

  // The result starts at -1, which findText does not give, so an expected 0 also proves that
  // *result was written on a failure. EXPECT is used because gtest's ASSERT macros need a function
  // returning void.
  int32_t Find(const char* query, int32_t direction = VARK_FIND_COUNT, int expectStatus = NVX_OK) {
    int32_t result = -1;
    EXPECT_EQ(VarkFindInPage_findText(find_, page_, query, direction, &result), expectStatus);
    return result;
  }
  VarkFindMatch Match(int32_t i) {
    VarkFindMatch m{};
    EXPECT_EQ(VarkFindInPage_getMatch(find_, i, &m), NVX_OK);
    return m;
  }

  VarkFindInPage* find_ = nullptr;
  // The states told to the listener, in order.
  std::vector<bool> switches_;
};

TEST_F(FindInPageTest, QueriesRunAcrossLineBreaksAndSpacedNodesButNotAcrossWrittenTogetherText) {
  struct Case {
    const char* name;
    std::vector<TextSpec> texts;
    const char* query;
    int32_t count;
  };
  // Each text is x, y, width, height and content. A node ending at 50 and one starting at 60 leave
  // a gap of 10, one space; a start at 55 leaves 5, so the two join. In "full folds" one letter of
  // the text folds to two, so six letters match a query of seven. Its literal is split because the
  // "e" after \x9F would be read as another hex digit.
  const Case cases[] = {
      {"words on two lines of a node", {{0, 0, 90, 32, "say hello\nworld now"}}, "hello world", 1},
      {"words on two lines of two nodes", {{0, 0, 50, 16, "hello"}, {0, 16, 50, 16, "world"}}, "hello world", 1},
      {"nodes a space apart", {{0, 0, 50, 16, "hello"}, {60, 0, 50, 16, "world"}}, "hello world", 1},
      {"nodes a space apart need the space", {{0, 0, 50, 16, "hello"}, {60, 0, 50, 16, "world"}}, "helloworld", 0},
      {"nodes closer than a space", {{0, 0, 50, 16, "hello"}, {55, 0, 50, 16, "world"}}, "hello world", 0},
      {"nodes closer than a space join", {{0, 0, 50, 16, "hello"}, {55, 0, 50, 16, "world"}}, "helloworld", 1},
      {"touching nodes join", {{0, 0, 50, 16, "hello"}, {50, 0, 50, 16, "world"}}, "helloworld", 1},
      {"written together", {{0, 0, 100, 16, "helloworld"}}, "hello world", 0},
      {"a one-character query is no line break", {{0, 0, 20, 32, "ab\ncd"}}, " ", 0},
      {"but a longer one uses it", {{0, 0, 20, 32, "ab\ncd"}}, "b c", 1},
      {"letter case", {{0, 0, 200, 16, "Hello HELLO hello"}}, "hELLo", 3},
      {"Greek",
       {{0, 0, 200, 16, "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91 x"}},
       "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1",
       1},
      {"Cyrillic",
       {{0, 0, 200, 16, "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2"}},
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
       1},
      {"full folds",
       {{0, 0, 200, 16,
         "Stra\xC3\x9F"
         "e"}},
       "STRASSE",
       1},
      {"a match overlapping an abandoned one", {{0, 0, 40, 16, "aaab"}}, "aab", 1},
      {"skipped text kinds are not searched", {{0, 0, 50, 16, "hello", 1, {{'t', "s"}}}}, "hello", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.texts);
    // Neighbouring cases share a query, and findText keeps its index for a query it already holds.
    // Without the clear, a case could be answered from the page before it.
    VarkFindInPage_clear(find_);
    EXPECT_EQ(Find(c.query), c.count);
  }
}

TEST_F(FindInPageTest, AMatchOverTwoLinesHasBothPiecesInItsRectangleAndHighlights) {
  Load({{0, 0, 90, 32, "xx hello\nworld"}, {0, 40, 50, 16, "hello"}});
  ASSERT_EQ(Find("hello world"), 1);
  VarkFindMatch m = Match(0);
  EXPECT_EQ(m.startNode, offsets_[0]);
  // The text is 2 + 1 + 5 + 1 + 5 = 14 bytes, so the match starts after "xx " at 3 and its
  // exclusive end is the end of the text.
  EXPECT_EQ(m.startOffset, 3);
  EXPECT_EQ(m.endNode, offsets_[0]);
  EXPECT_EQ(m.endOffset, 14);
  // "hello" covers x 30 to 80 on the first line and "world" 0 to 50 on the second; the rectangle
  // around both is 80 wide and 32 high.
  EXPECT_EQ((std::vector<int>{m.rect.x, m.rect.y, m.rect.width, m.rect.height}), (std::vector<int>{0, 0, 80, 32}));

  // The count left no current match. This step makes match 0 current, which the pieces below
  // report in their third value.
  ASSERT_EQ(Find("hello world", VARK_FIND_NEXT), 1);
  VarkFindHighlighter* h = nullptr;
  ASSERT_EQ(VarkFindHighlighter_create(&h, find_), NVX_OK);
  VarkFindHighlighter_reset(h, offsets_[0], false);
  std::vector<std::vector<int>> spans;
  VarkFindSpan s;
  while (VarkFindHighlighter_next(h, &s)) {
    spans.push_back({s.start, s.length, s.current, s.last, s.rect.x, s.rect.y, s.rect.width, s.rect.height});
  }
  // The line break at byte 8 belongs to neither piece: the first ends there and the second starts
  // at 9. Only the second is marked as the last of its match.
  EXPECT_EQ(spans, (std::vector<std::vector<int>>{{3, 5, 1, 0, 30, 0, 50, 16}, {9, 5, 1, 1, 0, 16, 50, 16}}));

  // Relative to the node; nodes that are no match or no text yield nothing.
  VarkFindHighlighter_reset(h, offsets_[0], true);
  ASSERT_TRUE(VarkFindHighlighter_next(h, &s));
  EXPECT_EQ(s.rect.x, 30);
  VarkFindHighlighter_reset(h, offsets_[1], false);
  EXPECT_FALSE(VarkFindHighlighter_next(h, &s));
  VarkFindHighlighter_reset(h, offsets_[0] + 1, false);
  EXPECT_FALSE(VarkFindHighlighter_next(h, &s));

  // The painter hands the spans to the text drawer with the colours for the text colour.
  VarkFindHighlighter_reset(h, offsets_[0], false);
  void* painter = VarkFindHighlightPainter_create(h, 0xFF202020);
  ASSERT_NE(painter, nullptr);
  // The painter is driven through its class table, as the text drawer would do it: slot 2 reads
  // the piece it stands on, slot 3 moves on and tells whether there is another.
  auto current = reinterpret_cast<bool (*)(void*, NvxTextHighlight*)>(NvxObject_class(painter)[2]);
  auto next = reinterpret_cast<bool (*)(void*)>(NvxObject_class(painter)[3]);
  NvxTextHighlight range;
  ASSERT_TRUE(current(painter, &range));
  EXPECT_EQ(range.start, 3);
  EXPECT_EQ(range.length, 5);
  EXPECT_EQ(uint32_t(range.colour), 0xFF00EE66u);
  EXPECT_TRUE(next(painter));
  // The match has two pieces, so the second move runs out, and from then on slot 2 yields nothing
  // either.
  EXPECT_FALSE(next(painter));
  EXPECT_FALSE(current(painter, &range));
  NvxObject_destroy(painter);
  VarkFindHighlighter_release(h);

  EXPECT_EQ(uint32_t(VarkFindHighlight_colour(0xFFC0C0C0, false)), 0xFFFFEE66u);
  // One step of blue takes the text colour over the border from dark to light. The next check has
  // zero alpha and still counts as light text.
  EXPECT_EQ(uint32_t(VarkFindHighlight_colour(0xFFC0C0C1, false)), 0xFF001199u);
  EXPECT_EQ(uint32_t(VarkFindHighlight_colour(0x00FFFFFF, true)), 0xFF007F7Fu);
}

TEST_F(FindInPageTest, StepsRunThroughTheMatchesAndPastTheEnds) {
  Load({{0, 0, 200, 16, "cat cat cat"}});
  EXPECT_EQ(Find("cat"), 3);
  EXPECT_EQ(VarkFindInPage_getMatchIndex(find_), -1);
  // Pairs of expected result and match index. The fourth step runs past the third match and leaves
  // none current; the fifth starts over at the first.
  const std::vector<std::pair<int32_t, int32_t>> forward = {{1, 0}, {1, 1}, {1, 2}, {0, -1}, {1, 0}};
  for (auto [result, index] : forward) {
    EXPECT_EQ(Find("cat", VARK_FIND_NEXT), result);
    EXPECT_EQ(VarkFindInPage_getMatchIndex(find_), index);
  }
  // Backwards from the first match runs out; from no match it starts after the last.
  EXPECT_EQ(Find(nullptr, VARK_FIND_PREVIOUS), 0);
  EXPECT_EQ(VarkFindInPage_getMatchIndex(find_), -1);
  // 7 is no named direction and steps back.
  EXPECT_EQ(Find(nullptr, 7), 1);
  EXPECT_EQ(VarkFindInPage_getMatchIndex(find_), 2);

  // The same query in another letter case keeps the index and steps on.
  EXPECT_EQ(Find("CAT", VARK_FIND_PREVIOUS), 1);
  EXPECT_EQ(VarkFindInPage_getMatchIndex(find_), 1);
  VarkRect r;
  ASSERT_EQ(VarkFindInPage_getMatchRect(find_, nullptr, 0, &r), NVX_OK);
  // The middle "cat" starts at character 4, so x is 40 and three characters make 30. The null fold
  // array leaves y as it is on the page.
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{40, 0, 30, 16}));

  // A reset keeps the matches without a current one; a clear drops them.
  VarkFindInPage_reset(find_);
  EXPECT_EQ(VarkFindInPage_getMatchCount(find_), 3);
  EXPECT_EQ(VarkFindInPage_getMatchIndex(find_), -1);
  ASSERT_EQ(VarkFindInPage_getMatchRect(find_, nullptr, 0, &r), NVX_OK);
  EXPECT_EQ(r.width, 0);
  VarkFindInPage_clear(find_);
  EXPECT_EQ(VarkFindInPage_getMatchCount(find_), 0);
  EXPECT_EQ(Find(nullptr, VARK_FIND_NEXT), 0);
}

TEST_F(FindInPageTest, HighlightingFollowsTheResult) {
  std::string text;
  // 256 matches at 20 units each fill the 5120 of the node. The low byte of 256 is zero, so a
  // highlight state taken from that byte alone would be off.
  for (int i = 0; i < 256; i++) text += "a ";
  Load({{0, 0, 5120, 16, text}});
  EXPECT_EQ(Find("A"), 256);
  EXPECT_EQ(switches_, (std::vector<bool>{true}));
  EXPECT_EQ(Find("a", VARK_FIND_NEXT), 1);
  EXPECT_EQ(switches_, (std::vector<bool>{true}));  // only changes are told
  EXPECT_EQ(Find("zz"), 0);
  VarkFindInPage_reset(find_);
  // The failed query switched highlighting off; the reset finds it off already and tells nothing
  // more.
  EXPECT_EQ(switches_, (std::vector<bool>{true, false}));
  EXPECT_EQ(Find("", VARK_FIND_COUNT, NVX_FAILED), 0);
  EXPECT_EQ(VarkFindInPage_getMatchCount(find_), 0);
}

TEST_F(FindInPageTest, ARelayoutKeepsTheCurrentMatchWithinTheNewCount) {
  Load({{0, 0, 200, 16, "dog dog dog"}});
  EXPECT_EQ(Find("dog"), 3);
  Find("dog", VARK_FIND_NEXT);
  ASSERT_EQ(VarkFindInPage_getMatchIndex(find_), 0);
  Load({{0, 0, 200, 16, "dog dog"}});
  ASSERT_EQ(VarkFindInPage_relayout(find_, page_), NVX_OK);
  EXPECT_EQ(VarkFindInPage_getMatchCount(find_), 2);
  EXPECT_EQ(VarkFindInPage_getMatchIndex(find_), 0);

  Find("dog", VARK_FIND_NEXT);
  ASSERT_EQ(VarkFindInPage_getMatchIndex(find_), 1);
  Load({{0, 0, 200, 16, "dog cat"}});
  ASSERT_EQ(VarkFindInPage_relayout(find_, page_), NVX_OK);
  EXPECT_EQ(VarkFindInPage_getMatchCount(find_), 1);
  // Index 1 lies outside the new count of 1, so the last match, index 0, becomes current.
  EXPECT_EQ(VarkFindInPage_getMatchIndex(find_), 0);
}

TEST_F(FindInPageTest, AMissingFontLeavesNoMatches) {
  // The first node matches before the second asks for font 9, which the page lacks; the count of 0
  // shows that matches found up to then are dropped too.
  Load({{0, 0, 50, 16, "hello"}, {0, 20, 50, 16, "hello", 9}});
  EXPECT_EQ(Find("hello", VARK_FIND_COUNT, NVX_INVALID_ARGUMENT), 0);
  EXPECT_EQ(VarkFindInPage_getMatchCount(find_), 0);
  Load({{0, 0, 50, 16, "hello"}}, false);
  EXPECT_EQ(Find("hello", VARK_FIND_COUNT, NVX_INVALID_ARGUMENT), 0);

  // A relayout that cannot build drops the old page's matches with the current one.
  Load({{0, 0, 50, 16, "hello"}});
  EXPECT_EQ(Find("hello", VARK_FIND_NEXT), 1);
  Load({{0, 0, 50, 16, "hello"}}, false);
  EXPECT_EQ(VarkFindInPage_relayout(find_, page_), NVX_INVALID_ARGUMENT);
  EXPECT_EQ(VarkFindInPage_getMatchCount(find_), 0);
  EXPECT_EQ(VarkFindInPage_getMatchIndex(find_), -1);
}

}  // namespace
