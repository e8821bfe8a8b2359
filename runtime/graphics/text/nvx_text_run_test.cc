#include "runtime/graphics/text/nvx_text_run.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/graphics/nvx_char_class.h"

namespace {

class NvxTextRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NvxGlobals_registerModule(&NvxCharClass_globalsModule);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
  }
  void TearDown() override { NvxGlobals_shutdown(); }
};

// Every character is 10 pixels wide; it counts the bytes each call was offered.
struct Ruler {
  int32_t failAt = -1;  // the call that fails, or -1
  int32_t calls = 0;
  int32_t mostOffered = 0;
  bool fitEverything = false;

  static int Measure(void* context, const char* text, int32_t count, int32_t available, int32_t* fitting,
                     int32_t* width) {
    auto* ruler = static_cast<Ruler*>(context);
    ruler->mostOffered = std::max(ruler->mostOffered, count);
    if (ruler->calls++ == ruler->failAt) return NVX_FAILED;
    const char* cursor = text;
    int32_t left = count, fits = 0, used = 0;
    while (left > 0 && (ruler->fitEverything || used + 10 <= available)) {
      if (!NvxUtf8_nextChar(&cursor, &left)) break;
      fits = int32_t(cursor - text);
      used += 10;
    }
    *fitting = fits;
    *width = used;
    return NVX_OK;
  }
};

std::vector<std::string> Lines(NvxTextRun* run) {
  std::vector<std::string> lines;
  while (NvxTextRun_next(run)) lines.emplace_back(run->lineStart, run->lineLength);
  return lines;
}

std::vector<std::string> Wrapped(const std::string& text, uint32_t boxWidth, bool lineEnds, int32_t indent = 0,
                                 Ruler* ruler = nullptr) {
  Ruler local;
  if (!ruler) ruler = &local;
  NvxTextRun run;
  NvxTextRun_initFull(&run, text.data(), int32_t(text.size()), indent, 0, lineEnds, boxWidth, true, ruler,
                      Ruler::Measure);
  return Lines(&run);
}

using Strings = std::vector<std::string>;

TEST_F(NvxTextRunTest, BreakRuleAndLineEnds) {
  struct Case {
    uint8_t before, after;
    bool breaks;
  };
  const Case cases[] = {
      {0, 0, false},  // two ordinary letters
      {1, 0, true},   {0, 1, true},   {3, 3, true}, {3, 0, true},
      {2, 0, true},   {8, 0, false},  // nothing breaks after an opening parenthesis
      {0, 4, false},                  // nor before a closing one
      {12, 0, false}, {0, 12, false}, {1, 8, true}, {4, 1, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NvxCharClass_canBreak(c.before, c.after), c.breaks) << int(c.before) << " | " << int(c.after);
  for (uint16_t c : {0x000A, 0x000C, 0x0085, 0x2028, 0x2029}) EXPECT_TRUE(NvxText_isLineEnd(c)) << c;
  for (uint16_t c : {0x000D, 0x0020, 0x000B, 0x2027, 0x0000}) EXPECT_FALSE(NvxText_isLineEnd(c)) << c;
}

TEST_F(NvxTextRunTest, LineEndsSplitTheText) {
  struct Case {
    std::string text;
    Strings lines;
  };
  const Case cases[] = {
      {"one\n\ntwo", {"one", "", "two"}},
      {"ab\r\ncd", {"ab", "cd"}},
      {"a\n\nb", {"a", "", "b"}},
      {"\nlead", {"", "lead"}},
      {"tail\n", {"tail", ""}},  // the line end begins one more, empty line
      {"x\r\n\r\ny", {"x", "", "y"}},
      {"p\xE2\x80\xA8q\x0C r", {"p", "q", " r"}},  // U+2028 and form feed; only line ends drop
      {"cr\ralone", {"cr\ralone"}},                // a lone CR is no line end
      {"", {}},
  };
  for (const Case& c : cases) {
    NvxTextRun run;
    NvxTextRun_init(&run, c.text.data(), int32_t(c.text.size()), 0, true);
    EXPECT_EQ(Lines(&run), c.lines) << c.text;
  }
  // Without the line-ends flag the text is one line; -1 reads up to the NUL.
  NvxTextRun run;
  NvxTextRun_init(&run, "a\nb", -1, 0, false);
  EXPECT_EQ(Lines(&run), Strings({"a\nb"}));
}

TEST_F(NvxTextRunTest, WrapsAtSpacesAndBreakOpportunities) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t boxWidth;
    bool lineEnds;
    int32_t indent;
    Strings lines;
  };
  const Case cases[] = {
      {"a space found going back stays on its line", "hello world", 80, false, 0, {"hello ", "world"}},
      {"a space at the fitting point is dropped", "hello world", 50, false, 0, {"hello", "world"}},
      {"a word wider than the box is cut", "abcdefghij", 40, false, 0, {"abcd", "efgh", "ij"}},
      {"an indented first line moves it whole", "abcdefghij", 40, false, 10, {"", "abcd", "efgh", "ij"}},
      {"the indent narrows the first line only", "aa bb cc dd", 60, false, 30, {"aa ", "bb cc ", "dd"}},
      {"ideographs break anywhere",
       "\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B",
       25,
       false,
       0,
       {"\xE4\xB8\x80\xE4\xBA\x8C", "\xE4\xB8\x89\xE5\x9B\x9B"}},
      {"not inside parentheses", "aa (bb) cc", 60, false, 0, {"aa ", "(bb) ", "cc"}},
      {"a line end at the fitting point", "abcd\nef", 40, true, 0, {"abcd", "ef"}},
      {"a line end before the fitting point", "ab\ncdef gh", 60, true, 0, {"ab", "cdef ", "gh"}},
      {"line ends off: a newline is a character", "ab\ncd", 60, false, 0, {"ab\ncd"}},
      {"only one leading space is dropped", "abc  def", 30, false, 0, {"abc", " ", "def"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Wrapped(c.text, c.boxWidth, c.lineEnds, c.indent), c.lines) << c.name;
}

TEST_F(NvxTextRunTest, TheCallbackSeesBoundedCharacterAlignedText) {
  // At most one and a half box widths are offered, so a long paragraph is never
  // measured whole.
  Ruler ruler;
  std::string paragraph;
  for (int i = 0; i < 40; i++) paragraph += "word ";
  Strings lines = Wrapped(paragraph, 40, false, 0, &ruler);
  EXPECT_EQ(ruler.mostOffered, 60);
  EXPECT_EQ(lines.size(), 40u);
  // An allowance that ends inside a character is cut back to the character before it.
  Ruler greedy;
  greedy.fitEverything = true;
  EXPECT_EQ(Wrapped("\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89", 3, false, 0, &greedy),
            Strings({"\xE4\xB8\x80", "\xE4\xBA\x8C", "\xE4\xB8\x89"}));
  EXPECT_EQ(greedy.mostOffered, 3);
}

TEST_F(NvxTextRunTest, MeasuringFailuresEndTheLines) {
  Ruler failing;
  failing.failAt = 1;
  EXPECT_EQ(Wrapped("aaaa bbbb cccc", 50, false, 0, &failing), Strings({"aaaa "}));
  // Nothing fits: the iteration ends rather than looping.
  EXPECT_EQ(Wrapped("wide", 5, false, 0), Strings());
  // The line width is what the callback reported for the line's fitting.
  NvxTextRun run;
  Ruler ruler;
  NvxTextRun_initFull(&run, "hello world", -1, 0, 0, false, 80, true, &ruler, Ruler::Measure);
  ASSERT_TRUE(NvxTextRun_next(&run));
  EXPECT_EQ(run.lineWidth, 80);
  // Without a callback, wrapping is off.
  NvxTextRun_initFull(&run, "hello world", -1, 0, 0, false, 10, true, nullptr, nullptr);
  EXPECT_EQ(Lines(&run), Strings({"hello world"}));
}

TEST_F(NvxTextRunTest, StartingAtALaterLine) {
  NvxTextRun run;
  NvxTextRun_init(&run, "a\nb\nc", -1, 2, true);
  EXPECT_EQ(std::string(run.lineStart, run.lineLength), "b");
  EXPECT_EQ(Lines(&run), Strings({"c"}));
  NvxTextRun_init(&run, "a\nb", -1, 5, true);
  EXPECT_EQ(Lines(&run), Strings());
}

}  // namespace
