#include "runtime/graphics/text/nvx_text_layout.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/nvx_globals.h"
#include "runtime/core/nvx_object.h"
#include "runtime/core/nvx_status.h"
#include "runtime/core/nvx_utf8.h"
#include "runtime/graphics/canvas/testing/nvx_test_canvas.h"
#include "runtime/graphics/nvx_char_class.h"
#include "runtime/graphics/pixels/nvx_platform_ops.h"
#include "runtime/graphics/text/nvx_font.h"
#include "runtime/graphics/text/nvx_text_run.h"
#include "runtime/graphics/text/testing/nvx_test_font.h"

namespace {

// Differs from the three highlight colours and from the 0 of an unpainted pixel, so one pixel read
// tells text, highlight and bare canvas apart.
constexpr uint32_t kInk = 0xFF000001;  // the text colour the tests draw with
constexpr int32_t kRed = int32_t(0xFFFF0000), kGreen = int32_t(0xFF00FF00), kBlue = int32_t(0xFF0000FF);

class NvxTextLayoutTest : public ::testing::Test {
 protected:
  // Wrapping looks up break classes through NvxCharClass_get, so that module is registered before
  // the globals are initialised.
  void SetUp() override {
    NvxGlobals_registerModule(&NvxCharClass_globalsModule);
    ASSERT_EQ(NvxGlobals_init(), NVX_OK);
    ASSERT_NE(canvas_ = NvxTestCanvas_create(100, 100), nullptr);
    ASSERT_NE(font_ = NvxTestFont_create(10, &calls_), nullptr);
  }
  void TearDown() override {
    NvxFontObject_release(font_);
    NvxCanvas_release(canvas_);
    if (ranges_) NvxObject_destroy(ranges_);
    NvxGlobals_shutdown();
  }

  // Draws up to the NUL with the fixture's font and canvas. A new iterator replaces the one of the
  // previous call, and the last one stays alive until TearDown; without ranges the drawer gets a
  // null iterator even if ranges_ still holds an old one.
  int DrawText(int32_t flags, const char* text, NvxRect box, std::vector<NvxTextHighlight>* ranges = nullptr) {
    void* iterator = nullptr;
    if (ranges) {
      if (ranges_) NvxObject_destroy(ranges_);
      iterator = ranges_ = NvxTestRanges_create(ranges);
    }
    return NvxText_drawInBox(font_, flags, canvas_, nullptr, text, -1, &box, int32_t(kInk), iterator);
  }
  uint32_t Pixel(int32_t x, int32_t y) { return NvxTestCanvas_pixel(canvas_, x, y); }

  NvxTestCanvas* canvas_ = nullptr;
  NvxTestFont* font_ = nullptr;
  void* ranges_ = nullptr;
  std::vector<NvxTestDrawCall> calls_;
};

TEST_F(NvxTextLayoutTest, FlagResolutionSplitsTheFlagsBetweenFontAndDrawer) {
  // `taken` is what the font is set to handle itself, `fontShare` and `generic` the expected
  // split. With taken 0x7FC, flags 0x0A8 go wholly to the font as 0x10A8 and leave 0 for the
  // drawer.
  struct Row {
    int32_t taken, flags, fontShare, generic;
    bool highlighted;
  } rows[] = {
      {0, 0x080, 0x1000, 0x080, false},
      {0x7FC, 0x0A8, 0x10A8, 0, false},
      // Marks keep wrapping with the drawer; 0x1000 then withholds the first group taken.
      {0x7FC, 0x10A8, 0x1000, 0x0A8, false},
      {0x7FC, 0x2088, 0x1008, 0x080, false},
      {0x7FC, 0x1480, 0x1400, 0x080, true},
      {0x7FC, 0x1688, 0x1600, 0x088, false},  // alignment is withheld, highlighting kept
      {0, 0x208, 0x1200, 0x008, true},
      {0x200, 0x208, 0x1200, 0x008, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << "taken " << row.taken << " flags " << row.flags);
    font_->taken = row.taken;
    // Starting at -1 makes an output that is never written show up as a mismatch.
    int32_t generic = -1, fontShare = -1;
    NvxTextLineDraw draw = NvxText_resolveFlags(font_, row.flags, &generic, &fontShare);
    EXPECT_EQ(fontShare, row.fontShare);
    EXPECT_EQ(generic, row.generic);
    EXPECT_EQ(draw == NvxText_drawHighlighted, row.highlighted);
    if (!row.highlighted) {
      EXPECT_EQ(draw, reinterpret_cast<NvxTextLineDraw>(nvx_test_font::DrawLayout));
    }
  }
}

TEST_F(NvxTextLayoutTest, LinesAreWrappedAlignedAndPlaced) {
  // One expected font call. An empty line makes no call and so has no entry, but it still takes up
  // height: in "one\n\ntwo" the second entry is "two" at y 20.
  struct Line {
    const char* text;
    int32_t x, y, height;
  };
  // Positions follow from the 10 pixel cells: "ab" centred in 100 starts at (100 - 20) / 2 = 40
  // and right-aligned at 80; two lines in a height of 50 start at 15 when centred and at 30 at the
  // bottom. Three lines spread over 50 start at 0, 16 and 33, the thirds rounded down. In a box 15
  // high, a line starting at 10 is still drawn and one starting at 20 is not.
  struct Row {
    const char* name;
    int32_t flags;
    const char* text;
    NvxRect box;
    std::vector<Line> lines;
  } rows[] = {
      {"wrap after the space", 0x080, "hello world", {0, 0, 80, -1}, {{"hello ", 0, 0, 10}, {"world", 0, 10, 10}}},
      {"wrap at a space that ends the fit",
       0x080,
       "hello world",
       {0, 0, 50, -1},
       {{"hello", 0, 0, 10}, {"world", 0, 10, 10}}},
      {"long word cut",
       0x080,
       "abcdefghij",
       {0, 0, 40, -1},
       {{"abcd", 0, 0, 10}, {"efgh", 0, 10, 10}, {"ij", 0, 20, 10}}},
      {"box offset", 0x080, "abcde fg", {5, 7, 40, -1}, {{"abcd", 5, 7, 10}, {"e fg", 5, 17, 10}}},
      {"line ends", 0x100, "one\n\ntwo", {0, 0, 100, -1}, {{"one", 0, 0, 10}, {"two", 0, 20, 10}}},
      {"line ends ignored", 0x080, "ab\ncd", {0, 0, 100, -1}, {{"ab\ncd", 0, 0, 10}}},
      {"centre", 0x188, "ab\ncd e", {0, 0, 100, -1}, {{"ab", 40, 0, 10}, {"cd e", 30, 10, 10}}},
      {"right", 0x190, "ab\ncd e", {0, 0, 100, -1}, {{"ab", 80, 0, 10}, {"cd e", 60, 10, 10}}},
      {"centred line wider than its box", 0x108, "abcdefghijkl", {0, 0, 100, -1}, {{"abcdefghijkl", 0, 0, 10}}},
      {"empty centred line", 0x108, "a\n\nb", {0, 0, 100, -1}, {{"a", 45, 0, 10}, {"b", 45, 20, 10}}},
      {"empty right-aligned line", 0x110, "a\n\nb", {0, 0, 100, -1}, {{"a", 90, 0, 10}, {"b", 90, 20, 10}}},
      {"vertical centre", 0x120, "a\nb", {0, 0, 100, 50}, {{"a", 0, 15, 10}, {"b", 0, 25, 10}}},
      {"bottom", 0x140, "a\nb", {0, 0, 100, 50}, {{"a", 0, 30, 10}, {"b", 0, 40, 10}}},
      {"block taller than its box stays at the top",
       0x120,
       "a\nb\nc",
       {0, 0, 100, 25},
       {{"a", 0, 0, 10}, {"b", 0, 10, 10}, {"c", 0, 20, 10}}},
      {"spread", 0x104, "a\nb\nc", {0, 0, 100, 60}, {{"a", 0, 0, 20}, {"b", 0, 20, 20}, {"c", 0, 40, 20}}},
      {"spread in uneven steps",
       0x104,
       "a\nb\nc",
       {0, 0, 100, 50},
       {{"a", 0, 0, 16}, {"b", 0, 16, 17}, {"c", 0, 33, 16}}},
      {"lines below the box are not drawn", 0x100, "a\nb\nc", {0, 0, 100, 15}, {{"a", 0, 0, 10}, {"b", 0, 10, 10}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls_.clear();
    ASSERT_EQ(DrawText(row.flags, row.text, row.box), NVX_OK);
    // Must stop the test on a mismatch, because the loop below indexes the expected lines by call
    // number.
    ASSERT_EQ(calls_.size(), row.lines.size());
    for (size_t i = 0; i < calls_.size(); i++) {
      EXPECT_FALSE(calls_[i].layout);
      EXPECT_EQ(calls_[i].text, row.lines[i].text);
      EXPECT_EQ(calls_[i].box.x, row.lines[i].x) << i;
      EXPECT_EQ(calls_[i].box.y, row.lines[i].y) << i;
      // Alignment moves only x: "ab" centred at 40 is still handed a width of 100.
      EXPECT_EQ(calls_[i].box.width, row.box.width) << i;
      EXPECT_EQ(calls_[i].box.height, row.lines[i].height) << i;
    }
  }
}

// The literal is in two pieces because \xBF directly followed by "ab" would be read as one longer
// hex escape.
TEST_F(NvxTextLayoutTest, StrayContinuationBytesWrapInsideTheText) {
  // Looking back for a break from the fitting point must stop at the line's start even
  // when no character begins there (the sanitizers watch the reads).
  const std::string text =
      "\x80\x80\x80\x80\xBF\xBF"
      "ab\x80";
  ASSERT_EQ(DrawText(0x080, text.c_str(), {0, 0, 30, -1}), NVX_OK);
  std::string joined;
  for (const NvxTestDrawCall& call : calls_) {
    // Each stray byte counts as a character of its own, so a 30 pixel line holds at most 3 bytes.
    EXPECT_LE(call.text.size(), 3u);
    joined += call.text;
  }
  // With no space or line end in the text nothing may be dropped at a wrap, so the lines must add
  // up to every byte.
  EXPECT_EQ(joined, text);
}

TEST_F(NvxTextLayoutTest, FontsWithTheirOwnLayoutGetWhatTheyTake) {
  font_->ownLayout = true;
  font_->taken = 0x7FC;
  // The font takes wrapping and both centrings, so the drawer passes the text on whole although it
  // is wider than the box.
  ASSERT_EQ(DrawText(0x0A8, "ab cd", {0, 0, 30, -1}), NVX_OK);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_TRUE(calls_[0].layout);
  EXPECT_EQ(calls_[0].text, "ab cd");
  EXPECT_EQ(calls_[0].flags, 0x10A8);

  // With 0x1000 the font keeps no group here: the drawer wraps and centres, and hands
  // each line to the font's layout.
  calls_.clear();
  ASSERT_EQ(DrawText(0x10A8, "ab cd", {0, 0, 30, -1}), NVX_OK);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].text, "ab ");
  EXPECT_EQ(calls_[0].flags, 0x1000);
  EXPECT_EQ(calls_[1].text, "cd");
  // "cd" is 20 wide in a box of 30, hence (30 - 20) / 2 = 5. The box has no bottom, so vertical
  // centring leaves the second line at y 10.
  EXPECT_EQ(calls_[1].box.x, 5);
  EXPECT_EQ(calls_[1].box.y, 10);
}

TEST_F(NvxTextLayoutTest, OnlyLinesInsideTheClipAreDrawn) {
  NvxRect clip{0, 35, 100, 20};
  ASSERT_EQ(NvxCanvas_clip(canvas_, &clip, 1, 0, NVX_CLIP_SET), NVX_OK);
  ASSERT_EQ(DrawText(0x100, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9", {0, 0, 100, -1}), NVX_OK);
  ASSERT_EQ(calls_.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(calls_[i].text, std::to_string(3 + i));
    EXPECT_EQ(calls_[i].box.y, int32_t(30 + 10 * i));
  }
  calls_.clear();
  ASSERT_EQ(DrawText(0x100, "0\n1", {0, 60, 100, 20}), NVX_OK);  // the box lies below the clip
  EXPECT_TRUE(calls_.empty());
}

// A glyph is an 8 by 8 block of ink, one pixel inside its 10 by 10 cell. The margin matters to the
// highlight tests too: what lies behind the text can be read there.
TEST_F(NvxTextLayoutTest, RenderedSampleCoversTheExpectedCells) {
  ASSERT_EQ(DrawText(0x088, "ab cd", {0, 0, 40, -1}), NVX_OK);
  // "ab " is 30 wide, centred at 5; "cd" is 20 wide, centred at 10 on the second line.
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {6, 1, 8, 8}, kInk), 64);    // a
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {16, 1, 8, 8}, kInk), 64);   // b
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {25, 0, 10, 10}, kInk), 0);  // the space
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {11, 11, 8, 8}, kInk), 64);  // c
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {21, 11, 8, 8}, kInk), 64);  // d
  // The total equals the four glyphs counted above, so no ink landed anywhere else.
  EXPECT_EQ(NvxTestCanvas_count(canvas_, {0, 0, 100, 100}, kInk), 4 * 64);
}

TEST_F(NvxTextLayoutTest, HighlightsArePaintedBehindTheirCharacters) {
  std::vector<NvxTextHighlight> ranges = {{1, 2, kRed}};
  // Highlights are painted with the canvas's fill colour; an odd value set beforehand shows that
  // the caller's colour is put back.
  NvxCanvas_setValue(canvas_, NVX_CANVAS_VALUE_FILL_COLOUR, 1234);
  ASSERT_EQ(DrawText(0x200, "abcdef", {0, 0, 100, -1}, &ranges), NVX_OK);
  EXPECT_EQ(NvxCanvas_getValue(canvas_, NVX_CANVAS_VALUE_FILL_COLOUR), 1234);
  // Bytes 1 and 2 cover x 10 to 29 and y 0 to 9. The two corners lie in glyph margins, so the
  // highlight shows there.
  EXPECT_EQ(Pixel(10, 0), uint32_t(kRed));
  EXPECT_EQ(Pixel(29, 9), uint32_t(kRed));
  EXPECT_EQ(Pixel(15, 5), kInk);  // b drawn over its highlight
  EXPECT_EQ(Pixel(9, 5), 0u);
  EXPECT_EQ(Pixel(30, 5), 0u);
  EXPECT_EQ(Pixel(15, 10), 0u);  // one line high
}

TEST_F(NvxTextLayoutTest, RightAnchoredTextSitsAgainstTheRightEdge) {
  struct Row {
    const char* name;
    int32_t flags;
    int32_t boxWidth;
    std::vector<NvxTextHighlight> ranges;
    NvxRect textBox;
    // Ranges count from the right edge in anchored text: one character before the range and two in
    // it give 100 - 10 - 20 = 70. The highlight then ends at x 89.
    int32_t redLeft;  // -1: no highlight
  } rows[] = {
      {"anchored", 0x400, 100, {}, {40, 0, 100, 10}, -1},
      {"own width", 0x400, -1, {}, {0, 0, 60, 10}, -1},
      {"anchored with a highlight", 0x600, 100, {{1, 2, kRed}}, {40, 0, 60, 10}, 70},
  };
  // Not const, because DrawText takes a mutable pointer to the ranges. Rows without a highlight
  // still pass an iterator, over an empty list.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    calls_.clear();
    ASSERT_EQ(DrawText(row.flags, "abcdef", {0, 0, row.boxWidth, 10}, &row.ranges), NVX_OK);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].box.x, row.textBox.x);
    EXPECT_EQ(calls_[0].box.width, row.textBox.width);
    if (row.redLeft >= 0) {
      EXPECT_EQ(Pixel(row.redLeft, 0), uint32_t(kRed));
      EXPECT_EQ(Pixel(row.redLeft + 19, 9), uint32_t(kRed));
      EXPECT_NE(Pixel(row.redLeft - 1, 0), uint32_t(kRed));
      EXPECT_NE(Pixel(row.redLeft + 20, 0), uint32_t(kRed));
    }
  }
}

TEST_F(NvxTextLayoutTest, HighlightsFollowTheirTextAcrossWrappedLines) {
  // "abcd " and "efgh": a range across the break continues on the second line; one that
  // ends with the first line does not stop those after it.
  std::vector<NvxTextHighlight> across = {{0, 1, kBlue}, {3, 4, kRed}, {7, 1, kGreen}};
  // The second line begins at byte 5. The red range, bytes 3 to 6, therefore covers x 30 to 49 on
  // the first line and 0 to 19 on the second, and the green byte 7 follows at x 20 to 29.
  ASSERT_EQ(DrawText(0x280, "abcd efgh", {0, 0, 50, -1}, &across), NVX_OK);
  EXPECT_EQ(Pixel(0, 0), uint32_t(kBlue));
  EXPECT_EQ(Pixel(30, 0), uint32_t(kRed));
  EXPECT_EQ(Pixel(49, 9), uint32_t(kRed));
  EXPECT_EQ(Pixel(0, 10), uint32_t(kRed));
  EXPECT_EQ(Pixel(19, 19), uint32_t(kRed));
  EXPECT_EQ(Pixel(20, 10), uint32_t(kGreen));
  EXPECT_EQ(Pixel(29, 19), uint32_t(kGreen));
  EXPECT_EQ(Pixel(30, 10), 0u);

  // A fresh canvas keeps the colours painted above out of the next checks; TearDown releases the
  // new one.
  NvxCanvas_release(canvas_);
  ASSERT_NE(canvas_ = NvxTestCanvas_create(100, 100), nullptr);
  // The blue range ends exactly where the first line does. Byte 5 stays bare at x 0 of the second
  // line, and the green bytes 6 and 7 cover x 10 to 29.
  std::vector<NvxTextHighlight> lineEnd = {{0, 5, kBlue}, {6, 2, kGreen}};
  ASSERT_EQ(DrawText(0x280, "abcd efgh", {0, 0, 50, -1}, &lineEnd), NVX_OK);
  EXPECT_EQ(Pixel(49, 0), uint32_t(kBlue));
  EXPECT_EQ(Pixel(0, 10), 0u);
  EXPECT_EQ(Pixel(10, 10), uint32_t(kGreen));
  EXPECT_EQ(Pixel(29, 19), uint32_t(kGreen));
}

TEST_F(NvxTextLayoutTest, HighlightingWithoutRangesDrawsPlainText) {
  ASSERT_EQ(DrawText(0x200, "ab", {0, 0, 100, -1}), NVX_OK);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].text, "ab");
  calls_.clear();
  // Dropping the highlighting must leave the other flags working: the text still wraps, and "cd"
  // is still centred at 5.
  ASSERT_EQ(DrawText(0x288, "ab cd", {0, 0, 30, -1}), NVX_OK);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[1].box.x, 5);
}

TEST_F(NvxTextLayoutTest, FailuresStopTheDrawing) {
  // An arbitrary status that must come back unchanged. The failing call is recorded, but the
  // second line is never tried.
  font_->drawStatus = 7;
  EXPECT_EQ(DrawText(0x100, "a\nb", {0, 0, 100, -1}), 7);
  EXPECT_EQ(calls_.size(), 1u);
  font_->drawStatus = NVX_OK;
  font_->lineHeight = 0;
  EXPECT_EQ(DrawText(0x100, "a\nb", {0, 0, 100, -1}), NVX_FAILED);
  NvxRect box{0, 0, 100, 10}, out;
  // An empty line measures 0, which is reported as a failure status. The next call succeeds
  // although the line height is still 0, since aligning needs only the width: 100 - 20 = 80.
  EXPECT_EQ(NvxText_alignLine(font_, 0x008, "", 0, &box, &out), NVX_FAILED);
  EXPECT_EQ(NvxText_alignLine(font_, 0x010, "ab", 2, &box, &out), NVX_OK);
  EXPECT_EQ(out.x, 80);
}

int32_t TenPerByte(NvxGraphicsContext*, NvxFont*, const char*, int32_t length, int32_t) { return 10 * length; }
// Wide characters count 15 pixels per byte.
int32_t Widths(NvxGraphicsContext*, NvxFont*, const char* text, int32_t length, int32_t) {
  int32_t w = 0;
  // A byte with its top bit set belongs to a multi-byte character, so the two bytes of \xC3\xA9
  // measure 30.
  for (int32_t i = 0; i < length; i++) w += (uint8_t(text[i]) & 0x80) ? 15 : 10;
  return w;
}

// The limit is inclusive: 60 pixels take all six letters, 59 only five. With wide characters the
// result must fall on a character boundary: in 55 pixels "a" and one 30 pixel character give 3
// bytes and 40, as the next would reach 70.
TEST(NvxTextFitTest, LongestFittingPrefix) {
  NvxPlatformOps ops;
  NvxGraphicsPlatform_setDefaults(&ops);
  struct Row {
    const char* text;
    int32_t limit, bytes, width;
    bool wide;
  } rows[] = {
      {"abcdef", 100, 6, 60, false},
      {"abcdef", 60, 6, 60, false},
      {"abcdef", 35, 3, 30, false},
      {"abcdef", 30, 3, 30, false},
      {"abcdef", 59, 5, 50, false},
      {"abcdef", 9, 0, 0, false},
      {"", 10, 0, 0, false},
      {"a\xC3\xA9\xC3\xA9", 55, 3, 40, true},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 65, 4, 60, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.text << " in " << row.limit);
    ops.stringWidth = row.wide ? Widths : TenPerByte;
    int32_t width = -1;
    EXPECT_EQ(
        NvxText_fitWidthWithOps(&ops, nullptr, nullptr, row.text, int32_t(std::strlen(row.text)), row.limit, &width),
        row.bytes);
    EXPECT_EQ(width, row.width);
  }
}

bool Yes() { return true; }

TEST(NvxTextRtlTest, ScriptsCountOnlyWhenThePlatformShowsThem) {
  NvxPlatformOps ops;
  NvxGraphicsPlatform_setDefaults(&ops);
  const char* alef = "\xD7\x90";      // U+05D0
  const char* arabic = "\xD8\xA7";    // U+0627
  const char* form = "\xEF\xBB\xB5";  // U+FEF5
  // Shares its lead byte \xD6 with the start of the Hebrew block, so the lead byte alone cannot
  // decide.
  const char* armenian = "\xD6\x85";  // U+0585, beside the Hebrew block
  const char* emoji = "\xF0\x9F\x98\x80";
  EXPECT_TRUE(NvxText_isRtlCodePoint(alef));
  EXPECT_TRUE(NvxText_isRtlCodePoint(arabic));
  EXPECT_TRUE(NvxText_isRtlCodePoint(form));
  EXPECT_FALSE(NvxText_isRtlCodePoint(armenian));
  EXPECT_FALSE(NvxText_isRtlCodePoint(emoji));
  EXPECT_FALSE(NvxText_isRtlCodePoint("a"));
  // The default table reports neither script as supported, so both characters are refused until
  // the callbacks are replaced.
  EXPECT_FALSE(NvxText_isRtlChar(&ops, alef));
  EXPECT_FALSE(NvxText_isRtlChar(&ops, arabic));
  ops.supportsHebrew = Yes;
  EXPECT_TRUE(NvxText_isRtlChar(&ops, alef));
  // Hebrew support must not switch Arabic on; each script has its own callback. The presentation
  // form below counts as Arabic.
  EXPECT_FALSE(NvxText_isRtlChar(&ops, arabic));
  ops.supportsArabic = Yes;
  EXPECT_TRUE(NvxText_isRtlChar(&ops, form));
}

}  // namespace
