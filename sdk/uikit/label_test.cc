// Label layout: lines, truncation, alignment, shrinking and scripts without spaces, over
// the pinned fonts; and the pixels of the drawn text.
#include "sdk/uikit/label.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/text/font.h"
#include "sdk/uikit/testing/pixels.h"

namespace sdk {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Keeps only the texts, so a case can compare its wrapping without naming positions or widths.
std::vector<std::string> Lines(const LabelLayout& layout) {
  std::vector<std::string> lines;
  for (const LabelLine& line : layout.lines) lines.push_back(line.text);
  return lines;
}

// One row of the table below. A height of 0 sets no limit: "aaa bbb ccc" with 0 lines and height 0
// is expected to show all three of its lines.
struct LayoutCase {
  const char* what;
  std::string text;
  int64_t lines;
  CGFloat width, height;
  std::vector<std::string> expected;
};

TEST(LabelTest, LinesWrapAndTheLastOneIsCutWithAnEllipsis) {
  // The expected cuts depend on this font's own glyph widths, so another font or size needs new
  // texts in the table.
  auto font = Font::fontWithName("DejaVuSans", 10);
  // At 10 points DejaVu Sans draws "word " about 33 points wide.
  const LayoutCase cases[] = {
      {"fits on one line", "one two", 1, 200, 0, {"one two"}},
      {"cut at the end", "the quick brown fox jumps", 1, 60, 0, {"the quick…"}},
      {"wrapped, every line shown", "aaa bbb ccc", 0, 25, 0, {"aaa ", "bbb ", "ccc"}},
      // "bbb…" is wider than 25: the cut comes inside the word.
      {"two lines, the rest cut", "aaa bbb ccc ddd", 2, 25, 0, {"aaa ", "bb…"}},
      {"as many lines as the height holds", "aaa bbb ccc ddd", 0, 25, 26, {"aaa ", "bb…"}},
      {"a word longer than the line breaks inside", "abcdefghijklmn", 0, 30, 0, {"abcd", "efghij", "klmn"}},
      {"hard line breaks", "ab\ncd", 0, 200, 0, {"ab", "cd"}},
      {"Chinese breaks between characters", "这是一个很长的句子", 0, 35, 0, {"这是一", "个很长", "的句子"}},
  };
  // A fresh label for each case, so that no line count or text carries over from the one before.
  for (const LayoutCase& c : cases) {
    Label label;
    label.setFont(font);
    label.setNumberOfLines(c.lines);
    label.setText(c.text);
    LabelLayout layout = label.layoutInRect(CGRectMake(0, 0, c.width, c.height));
    // The space at a break stays with the line it ends ("aaa "), so the expected texts of a
    // wrapped text join up to the original.
    EXPECT_THAT(Lines(layout), ElementsAreArray(c.expected)) << c.what;
    // The texts alone would not show a line that sticks out of the rectangle. The 0.01 allows for
    // rounding in the summed widths.
    for (const LabelLine& line : layout.lines) EXPECT_LE(line.width, c.width + 0.01) << c.what << ": " << line.text;
  }
}

TEST(LabelTest, JoinedScriptsAreCutAtTheirLogicalEndWithinTheWidth) {
  Label label;
  label.setFont(Font::fontWithName("DejaVuSans", 10));
  const std::string text = "مرحبا بالعالم مرحبا";
  label.setText(text);
  // The label keeps its default of one line, and all three widths are too narrow for the whole
  // text, so each pass ends in a cut.
  for (CGFloat width : {30.0, 50.0, 70.0}) {
    LabelLayout layout = label.layoutInRect(CGRectMake(0, 0, width, 0));
    ASSERT_EQ(layout.lines.size(), 1u);
    const std::string& line = layout.lines[0].text;
    // "…" takes three bytes in UTF-8. A shorter line would make size() - 3 wrap around, so the
    // test stops here first.
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line.substr(line.size() - 3), "…");
    // With the ellipsis taken off, the rest must equal the first bytes of the text: the cut drops
    // characters from the logical end, whichever side of the line they are drawn on.
    EXPECT_EQ(text.compare(0, line.size() - 3, line, 0, line.size() - 3), 0) << line;
    // Shaped letters change width when cut: the line as shaped must still fit.
    EXPECT_LE(layout.lines[0].width, width) << line;
  }
}

TEST(LabelTest, AlignmentPlacesEachLineInTheWidth) {
  Label label;
  label.setFont(Font::fontWithName("DejaVuSans", 10));
  label.setText("abc");
  // The rectangle starts at 10 and not at 0, so that a layout which forgets the rectangle's origin
  // fails. Its right edge is at 110, where the right-aligned line must end.
  CGRect rect = CGRectMake(10, 0, 100, 20);
  CGFloat width = label.layoutInRect(rect).lines[0].width;
  struct Row {
    TextAlignment alignment;
    CGFloat x;
  } rows[] = {
      {TextAlignment::Left, 10}, {TextAlignment::Center, 10 + (100 - width) / 2}, {TextAlignment::Right, 110 - width}};
  for (const Row& row : rows) {
    label.setTextAlignment(row.alignment);
    EXPECT_DOUBLE_EQ(label.layoutInRect(rect).lines[0].x, row.x) << int(row.alignment);
  }
}

TEST(LabelTest, ASingleLineShrinksDownToTheMinimumScaleBeforeItIsCut) {
  Label label;
  label.setFont(Font::fontWithName("DejaVuSans", 20));
  label.setText("shrinking text");
  // Measured before shrinking is switched on and with width to spare, so this is the width at full
  // scale that the fractions below refer to.
  CGFloat natural = label.layoutInRect(CGRectMake(0, 0, 1000, 0)).lines[0].width;
  label.setAdjustsFontSizeToFitWidth(true);
  label.setMinimumScaleFactor(0.5);
  LabelLayout fits = label.layoutInRect(CGRectMake(0, 0, natural * 0.75, 0));
  EXPECT_NEAR(fits.fontScale, 0.75, 1e-9);
  EXPECT_FALSE(fits.truncated);
  EXPECT_THAT(Lines(fits), ElementsAre("shrinking text"));
  // Filling 0.3 of the natural width would take a scale of 0.3. The shrink stops at 0.5, where the
  // text is still too wide, and so the ellipsis has to come in as well.
  LabelLayout cut = label.layoutInRect(CGRectMake(0, 0, natural * 0.3, 0));
  EXPECT_EQ(cut.fontScale, 0.5);
  EXPECT_TRUE(cut.truncated);
  ASSERT_EQ(cut.lines.size(), 1u);
  EXPECT_NE(cut.lines[0].text.find("…"), std::string::npos);
}

TEST(LabelTest, RunsKeepTheirFontsAndKerningWidensTheLine) {
  Label label;
  label.setFont(Font::fontWithName("DejaVuSans", 10));
  // The null font takes the label's 10 points, which makes this the plain width that the later
  // ones are compared with.
  label.setAttributedText({{"ab", nullptr, nullptr, 0, 0}});
  CGFloat plain = label.layoutInRect(CGRectMake(0, 0, 500, 0)).lines[0].width;
  label.setAttributedText({{"ab", nullptr, nullptr, 1.5, 0}});
  // Two characters with 1.5 points after each add 3 points: the kerning after the last character
  // counts in the width too.
  EXPECT_NEAR(label.layoutInRect(CGRectMake(0, 0, 500, 0)).lines[0].width, plain + 3, 1e-9) << "1.5 after each";
  label.setAttributedText(
      {{"ab", nullptr, nullptr, 0, 0}, {"ab", Font::fontWithName("DejaVuSans", 20), nullptr, 0, 0}});
  // The first run is `plain` wide and the second, at 20 points, twice that: three times `plain`
  // together.
  EXPECT_NEAR(label.layoutInRect(CGRectMake(0, 0, 500, 0)).lines[0].width, 3 * plain, 1e-6)
      << "twice the size, twice as wide";
  EXPECT_NEAR(label.sizeThatFits(CGSizeZero).height, std::ceil(Font::fontWithName("DejaVuSans", 20)->lineHeight()),
              1e-9)
      << "the tallest font sets the line height";
}

TEST(LabelTest, SuperscriptRaisesItsRun) {
  auto font = Font::fontWithName("DejaVuSans", 30);
  // Returns the first row from the top with ink in column 10, or -1 when there is none. The full
  // block has a flat top edge, so that row moves exactly as far as the baseline does.
  auto inkTop = [&](int superscript) {
    auto label = std::make_shared<Label>(CGRectMake(0, 0, 60, 60));
    label->setFont(font);
    label->setAttributedText({{"\u2588", nullptr, nullptr, 0, superscript}});
    auto image = sdk_test::renderImage(label.get());
    for (int y = 0; y < 60; y++)
      if (sdk_test::pixelAt(image.get(), 10, y) >> 24 > 128) return y;
    return -1;
  };
  int normal = inkTop(0), raised = inkTop(1), lowered = inkTop(-1);
  ASSERT_GE(normal, 0);
  // Rows count downwards, so a raised run has the smaller row: 30 / 3 = 10 rows up, at one pixel
  // per point.
  EXPECT_EQ(normal - raised, 10) << "a third of 30 points up";
  EXPECT_EQ(lowered - normal, 10);
}

TEST(LabelTest, KerningOpensAGapThatTheDrawingShows) {
  auto label = std::make_shared<Label>(CGRectMake(0, 0, 100, 40));
  label->setFont(Font::fontWithName("DejaVuSans", 20));
  // The kerning of the first run's block reaches into the second run.
  label->setAttributedText({{"\u2588", nullptr, nullptr, 10, 0}, {"\u2588", nullptr, nullptr, 0, 0}});
  auto image = sdk_test::renderImage(label.get());
  // The lines sit in the middle of the bounds, so row 20 of 40 runs through both blocks.
  int y = 20;
  std::vector<int> edges;  // where ink starts or stops along the row
  bool ink = false;
  for (int x = 0; x < 100; x++) {
    bool here = sdk_test::pixelAt(image.get(), x, y) >> 24 > 128;
    // Noted just where ink changes to blank or back, so two separate blocks give start, stop,
    // start, stop. The gap is then edges[2] - edges[1].
    if (here != ink) edges.push_back(x);
    ink = here;
  }
  ASSERT_EQ(edges.size(), 4u) << "two blocks apart";
  EXPECT_NEAR(edges[2] - edges[1], 10, 1);
}

TEST(LabelTest, SizeThatFitsIsTheLinesRoundedUp) {
  Label label;
  auto font = Font::fontWithName("DejaVuSans", 10);
  label.setFont(font);
  label.setNumberOfLines(0);
  label.setText("aaa bbb ccc");
  CGSize size = label.sizeThatFits(CGSizeMake(25, 0));
  // The sum of the three lines is rounded up once, not each line by itself.
  EXPECT_EQ(size.height, std::ceil(3 * font->lineHeight()));
  EXPECT_LE(size.width, 25);
  // Without a lower bound a width of 0 would pass the check above.
  EXPECT_GT(size.width, 15);
}

TEST(LabelTest, TextIsDrawnInItsColourWithItsShadowAndRunsKeepTheirColours) {
  auto label = std::make_shared<Label>(CGRectMake(0, 0, 60, 60));
  label->setFont(Font::fontWithName("DejaVuSans-Bold", 24));
  label->setAttributedText({{"\u2588", nullptr, Color::redColor(), 0, 0}, {"\u2588", nullptr, nullptr, 0, 0}});
  // Set after the runs on purpose: the second run has no colour of its own and must still take the
  // label's blue, while the first stays red.
  label->setTextColor(Color::blueColor());
  label->setShadowColor(Color::greenColor());
  label->setShadowOffset(CGSizeMake(0, 3));
  auto image = sdk_test::renderImage(label.get());
  LabelLayout layout = label->layoutInRect(label->bounds());
  ASSERT_EQ(layout.lines.size(), 1u);
  // Both blocks are equally wide, so a quarter and three quarters along the line are the middles
  // of the first and the second.
  int firstX = int(layout.lines[0].x + layout.lines[0].width / 4);
  int secondX = int(layout.lines[0].x + 3 * layout.lines[0].width / 4);
  // The column through the first block: red from its top to its bottom, the shadow
  // showing below it and nothing above it.
  int top = -1, bottom = -1;
  for (int y = 0; y < 60; y++) {
    // Pixels read as alpha, red, green, blue from the top byte down, so this is opaque red. The
    // first match gives the top row, the last one the bottom.
    if (sdk_test::pixelAt(image.get(), firstX, y) != 0xFFFF0000u) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  // Together with the next check this keeps the rows sampled below, top - 2 and bottom + 2, inside
  // the picture.
  ASSERT_GT(top, 2);
  ASSERT_LT(bottom, 55);
  EXPECT_GT(bottom - top, 20);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), secondX, (top + bottom) / 2), 0xFF0000FFu);
  // The shadow lies 3 points lower, so it shows in the three rows below the red. Two rows down is
  // the middle of that band.
  EXPECT_EQ(sdk_test::pixelAt(image.get(), firstX, bottom + 2), 0xFF00FF00u);
  EXPECT_EQ(sdk_test::pixelAt(image.get(), firstX, top - 2), 0u);
}

// A label far wider than a picture may be (a line of thousands of characters) draws the
// part its clipping superview shows, at the places its whole line gives the glyphs.
TEST(LabelTest, ALineWiderThanAnyBitmapDrawsThePartThatShows) {
  auto font = Font::fontWithName("DejaVuSans-Bold", 20);
  std::string text;
  // 400 groups of four characters make one line of 1600. The spaces leave gaps that show whether
  // the glyphs keep their places.
  for (int i = 0; i < 400; i++) text += "\u2588\u2588\u2588 ";
  auto label = std::make_shared<Label>();
  label->setFont(font);
  label->setText(text);
  label->sizeToFit();
  ASSERT_GT(label->bounds().size.width * 2, 20000) << "wider than a bitmap of the label may be";
  // Seen through a window of 300 points, far along the line.
  auto clip = std::make_shared<View>(CGRectMake(0, 0, 300, 40));
  clip->setClipsToBounds(true);
  clip->addSubview(label);
  // A whole number of points, so the shifted glyphs keep the same alignment to the pixels.
  const CGFloat shift = std::floor(label->bounds().size.width / 2);
  label->setFrame(CGRectMake(-shift, 0, label->bounds().size.width, 40));
  auto image = sdk_test::renderImage(clip.get(), 2);
  // Blocks of three glyphs and a space: most columns through the line are black.
  int inked = 0, checked = 0;
  for (int x = 4; x < 596; x += 3) {
    // The picture has 2 pixels per point, so row 40 is the middle of the 40 points of height.
    bool ink = sdk_test::pixelAt(image.get(), x, 40) == 0xFF000000u;
    inked += ink;
    checked++;
  }
  EXPECT_GT(inked, checked / 2) << "the blocks in the window are drawn";
  // An upper bound as well, since a window filled solid black would satisfy the first check.
  EXPECT_LT(inked, checked) << "so are the gaps between them";
}

}  // namespace
}  // namespace sdk
