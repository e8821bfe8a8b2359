/*
 * Runs small tile programs against a surface that records its calls, and checks the log, the
 * measured height or a number the program computed. Most checks go through Tile, which parses the
 * text once and can then be measured or drawn repeatedly. Two helpers make values visible from
 * outside: Filled reads a number back as the x of a fill, and Truth watches whether an if block
 * reached save(). Expected numbers depend on the recorder's fixed rule for text heights and on the
 * default sizes passed to draw.
 */
#include <math.h>

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "news/render/news_layout_program.h"
#include "news/render/testing/recording_surface.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One parsed program and the recording surface it runs on.
class Tile {
 public:
  explicit Tile(const std::string& text, float dpi = 72) : surface_(dpi) {
    // The body runs after all members are set up, so error_ can already take a message. A failed
    // parse only records a test failure: the program stays null, and measuring or drawing it then
    // does nothing.
    program_ = NewsLayoutProgram_parse(text.data(), text.size(), Report, &error_);
    EXPECT_TRUE(program_) << text << "\n" << error_;
  }
  ~Tile() { NewsLayoutProgram_free(program_); }

  // A maxHeight of 0 means no limit. The log is not cleared here, unlike in draw.
  unsigned measure(float width = 300, float maxHeight = 0) {
    return NewsLayoutProgram_measure(program_, width, maxHeight, &surfaceRef_);
  }
  std::vector<std::string> draw(float width = 300, float height = 200, float maxHeight = 400) {
    // Clearing first makes the returned log hold this draw alone, so one tile can be drawn many
    // times.
    surface_.clear();
    NewsLayoutProgram_draw(program_, width, height, maxHeight, &surfaceRef_);
    return surface_.log();
  }
  RecordingSurface& surface() { return surface_; }

 private:
  // Matches the parser's callback: data is the error_ string given to the parse call, and a later
  // message replaces an earlier one.
  static void Report(const char* message, void* data) { *static_cast<std::string*>(data) = message; }

  RecordingSurface surface_;
  // The run functions take the address of a surface pointer, so the pointer needs a home that
  // lives as long as the tile.
  Surface* surfaceRef_ = &surface_;
  NewsLayoutProgram* program_ = nullptr;
  std::string error_;
};

// The x of the one fill a program draws: a way to read a value a program computes.
double Filled(const std::string& program, float dpi = 72) {
  Tile tile(program, dpi);
  tile.draw();
  const auto& calls = tile.surface().calls();
  // Skips calls such as setFont that a program makes before its fill.
  for (const auto& call : calls) {
    if (call.op == RecordingSurface::Op::kFillRect) return call.numbers[0];
  }
  ADD_FAILURE() << "nothing filled: " << program;
  // Reached only after the failure is recorded; the odd number keeps a caller's comparison from
  // passing by chance.
  return -12345;
}

double ValueOf(const std::string& expression) { return Filled("fill(" + expression + ", 0, 0, 0)"); }

bool Truth(const std::string& condition, const std::string& before = "") {
  // save() serves as a probe: an empty log means the block was skipped. This works only while
  // neither the condition nor the text before it touches the surface.
  Tile tile(before + "if (" + condition + ")\nsave()\nfi\n");
  return !tile.draw().empty();
}

// Covers rounding up, the limit and the results that count as no height. An infinite height gives
// 0 even with a limit of 500, while 900.5 is cut to 500 by the same limit and becomes 901 without
// one. 50000 * 100000 is 5e9, too large for the result, and stops at 2^31 with or without a higher
// limit.
TEST(NewsLayoutProgramRunTest, MeasureIsTheCeilingOfTheSizedHeight) {
  struct Row {
    const char* program;
    float maxHeight;
    unsigned height;
  } rows[] = {
      {"size(width(), 120.2)", 0, 121},
      {"size(1, 120)", 0, 120},
      {"size(1, 0.01)", 0, 1},
      {"h = 40\nsize(1, h + height())", 0, 40},  // height() is 0 while measuring
      {"fill(0, 0, 10, 10)", 0, 0},              // never calls size()
      {"size(1, 0/0)", 0, 0},
      {"size(1, -5)", 0, 0},
      {"size(1, 1/0)", 500, 0},
      {"size(1, -1/0)", 0, 0},
      {"size(1, 'tall')", 0, 0},
      {"size(1, 900.5)", 500, 500},
      {"size(1, 900.5)", 0, 901},
      {"size(1, 50000 * 100000)", 0, 2147483648u},
      {"size(1, 50000 * 100000)", 6000000000.0f, 2147483648u},
      {"size(1, maxheight() + 1)", 300, 300},
  };
  for (const Row& row : rows) {
    Tile tile(row.program);
    EXPECT_EQ(row.height, tile.measure(300, row.maxHeight)) << row.program;
  }
}

// The rows on strings, colours and booleans show that comparisons see only numbers: any other type
// is NaN, so == and < are false and != is true. The size rows rely on draw's defaults of 300, 200
// and 400.
TEST(NewsLayoutProgramRunTest, Truth) {
  struct Row {
    const char* condition;
    bool truth;
  } rows[] = {
      {"never_assigned", false},
      {"0/0", true},
      {"0", false},
      {"-0", false},
      {"0.5", true},
      {"''", false},
      {"'0'", true},
      {"#0000", false},
      {"#0001", true},
      {"true", true},
      {"false", false},
      {"!false", true},
      {"!'x'", false},
      {"'a' == 'a'", false},
      {"'a' != 'a'", true},
      {"'a' < 1", false},
      {"'a' >= 1", false},
      {"true == 1", false},
      {"#fff == #fff", false},
      {"0/0 != 0/0", true},
      {"1 <= 1", true},
      {"2 > 1", true},
      {"1 | 0", true},
      {"0 | ''", false},
      {"1 & #0000", false},
      {"-'x'", true},
      {"+'x'", true},
      {"width() == 300", true},
      {"height() == 200", true},
      {"minheight() == 200", true},
      {"maxheight() == 400", true},
      {"width(1)", false},
  };
  for (const Row& row : rows) EXPECT_EQ(row.truth, Truth(row.condition)) << row.condition;
  // A NaN stays true after being stored in a variable, and the next line shows that a second
  // assignment replaces the first.
  EXPECT_TRUE(Truth("n", "n = 0/0\n"));
  EXPECT_FALSE(Truth("n", "n = 1\nn = 0\n"));
}

// Neither sign short-circuits, so both fills appear although the left side alone already decides
// each result. fill takes right and bottom edges, so (1, 2, 3, 4) is logged with size {2, 2}.
TEST(NewsLayoutProgramRunTest, BothSidesOfAndAndOrAlwaysRun) {
  Tile tile("x = 0 & fill(1, 2, 3, 4)\ny = 1 | fill(5, 6, 7, 8)\n");
  EXPECT_THAT(tile.draw(), ElementsAre("fillRect {{1, 2}, {2, 2}}", "fillRect {{5, 6}, {2, 2}}"));
}

// The comparisons are exact because arithmetic is in float: 0.1 + 0.2 has to match the float sum,
// and 16777216 + 1 stays 16777216 since a float has no value for 2^24 + 1.
TEST(NewsLayoutProgramRunTest, ArithmeticAndUnits) {
  struct Row {
    const char* expression;
    double value;
  } rows[] = {
      {"(1+2)*3", 9},
      {"7 - 2 - 1", 4},
      {"1 / 4", 0.25},
      {"-3 + +2", -1},
      {"2em", 28},
      {"0.5em + 1px", 8},
      {"0.1 + 0.2", double(0.1f + 0.2f)},
      {"16777216 + 1", 16777216},
  };
  for (const Row& row : rows) {
    // The font call comes first so that em has a size: 2em is 2 * 14 = 28, and 0.5em + 1px is 7 +
    // 1 = 8.
    EXPECT_EQ(row.value, Filled("font('serif', 14, 400, 0)\nfill(" + std::string(row.expression) + ", 0, 0, 0)"))
        << row.expression;
  }
  // At 144 dpi a point is two units, so 9pt is 18.
  EXPECT_EQ(18, Filled("fill(9pt, 0, 0, 0)", 144));
  EXPECT_TRUE(isnan(ValueOf("'a' + 1")));
  EXPECT_TRUE(isnan(ValueOf("#fff * 1")));
  EXPECT_TRUE(isnan(ValueOf("-true")));
  // Before any font an em is nothing.
  EXPECT_EQ(0, ValueOf("3em"));
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. For max and min a NaN matters
// only in first place. The last row tells -0 from 0, which compare equal, by dividing by it.
TEST(NewsLayoutProgramRunTest, RoundingAndComparingFunctions) {
  struct Row {
    const char* expression;
    double value;  // NAN for NaN
  } rows[] = {
      {"ceil(1.2)", 2},
      {"floor(-1.2)", -2},
      {"round(2.5)", 3},
      {"round(-2.5)", -3},
      {"round(2.4)", 2},
      {"ceil('a')", NAN},
      {"max(1, 2)", 2},
      {"max(3, 2)", 3},
      {"max(1, 0/0)", 1},
      {"max(0/0, 1)", NAN},
      {"max('a', 1)", NAN},
      {"max(1, 'a')", 1},
      {"min(1, 2)", 1},
      {"min(3, 2)", 2},
      {"min(1, 0/0)", 1},
      {"min('a', 1)", NAN},
      {"clamp(5, 0, 3)", 3},
      {"clamp(-1, 0, 3)", 0},
      {"clamp(2, 0, 3)", 2},
      {"clamp(#fff, 0, 3)", NAN},
      {"sign(-4)", -1},
      {"sign(0.1)", 1},
      {"sign(0)", 0},
      {"sign('x')", NAN},
      {"1 / sign(-0)", -INFINITY},
  };
  for (const Row& row : rows) {
    double value = ValueOf(row.expression);
    // NaN is unequal even to itself, so those rows cannot go through EXPECT_EQ.
    if (isnan(row.value)) {
      EXPECT_TRUE(isnan(value)) << row.expression << " = " << value;
    } else {
      EXPECT_EQ(row.value, value) << row.expression;
    }
  }
}

TEST(NewsLayoutProgramRunTest, WrongArgumentCountsAreUndefinedAndDoNothing) {
  Tile tile(
      "a = max(1)\nif (a == 0)\nsave()\nfi\n"  // undefined is not the number 0
      "fill(1, 2, 3)\ncolor(1, 2)\nsave(1)\nline(1, 2, 3, 4)\ntext('a', 1)\nimage('a', 1, 2, 3, 4)\n"
      "font('a', 1, 2)\nsize(1)\nb = measuretext('a')\nif (!b)\nrestore()\nfi\n");
  // The lone pop comes from the last block: measuretext with one argument is undefined, so !b is
  // true. The first block leaves no push, because undefined == 0 is false.
  EXPECT_THAT(tile.draw(), ElementsAre("pop"));
  // size(1) has the wrong count and stores nothing, so there is no height to report.
  EXPECT_EQ(0u, tile.measure());
}

// Components are clamped, scaled by 255 and truncated: 0.5 gives 127, or 7f. In the second row 2
// becomes ff, while -1 and 'x' become 00. A colour written as a string is not a colour and sets 0,
// as does the number 3 given to alpha; a bad factor clears only the alpha byte.
TEST(NewsLayoutProgramRunTest, Colors) {
  struct Row {
    const char* call;
    const char* logged;
  } rows[] = {
      {"color(1, .5, 0, 1)", "setColor ffff7f00"},
      {"color(2, -1, 'x', 0.5)", "setColor 7fff0000"},
      {"color(#80102030)", "setColor 80102030"},
      {"color('#80102030')", "setColor 00000000"},
      {"color(alpha(#fff, 0.5))", "setColor 7fffffff"},
      {"color(alpha(#fff, 2))", "setColor ffffffff"},
      {"color(alpha(#fff, -1))", "setColor 00ffffff"},
      {"color(alpha(#80123456, 0.5))", "setColor 40123456"},
      {"color(alpha(#fff, 'x'))", "setColor 00ffffff"},
      {"color(alpha(3, 1))", "setColor 00000000"},
      {"color(alpha(1, 0, 0.5, 1, 0.5))", "setColor 7fff007f"},
  };
  for (const Row& row : rows) {
    Tile tile(row.call);
    EXPECT_THAT(tile.draw(), ElementsAre(row.logged)) << row.call;
  }
}

// Programs give right and bottom edges while the log shows sizes: fill(10, 20, 110, 70) becomes
// origin {10, 20} and size {100, 50}. The calls to text cover its four forms, alignment names in
// mixed case, and a number and a colour drawn as text.
TEST(NewsLayoutProgramRunTest, DrawingCallsReachTheSurfaceAsOriginAndSize) {
  Tile tile(
      "font('Open Sans, sans-serif', 12, 700.9, 1)\n"
      "font('x', 12, -3, 0)\n"
      "save()\nlineheight(16)\nrestore()\n"
      "fill(10, 20, 110, 70)\n"
      "line(1, 2, 3, 4, 0.5)\n"
      "a = text('six', 'Center', 10, 20, 110, 50)\n"
      "b = text('five', 'RIGHT', 10, 20, 110)\n"
      "c = text('fitted', 10, 20, 110, 50)\n"
      "d = text(42, 10, 20, 110)\n"
      "e = text(#102030, 5, 0, 5)\n"
      "fill(a, b, c, d)\n");
  // Weight 700.9 is truncated to 700 and -3 becomes 0. The last fill has a, b, c and d all equal
  // to 12, so its size is {0, 0}.
  EXPECT_THAT(tile.draw(), ElementsAre("setFont 'Open Sans, sans-serif' 12 700 0", "setFont 'x' 12 0 0", "push",
                                       "setLineheight 16", "pop", "fillRect {{10, 20}, {100, 50}}",
                                       "drawLine {1, 2} {3, 4} 0.5", "drawTextFit 'six' 2 {{10, 20}, {100, 30}}",
                                       "drawText 'five' 1 {10, 20} 100", "drawTextFit 'fitted' 0 {{10, 20}, {100, 30}}",
                                       "drawText '42' 0 {10, 20} 100", "drawText '#ff102030' 0 {5, 0} 0",
                                       // The heights the fixed rule gives: one 12-point line each.
                                       "fillRect {{12, 12}, {0, 0}}"));
}

TEST(NewsLayoutProgramRunTest, MeasuringText) {
  Tile tile(
      "font('serif', 10, 400, 0)\n"
      "a = measuretext('abcdefghij', 20)\n"            // 4 characters a line: 3 lines
      "b = measuretext('abcdefghij', 'center', 20)\n"  // the same, centred
      "c = measuretext('abcdefghij', 20, 25)\n"        // fitted: 2 whole lines
      "d = measuretext('abcdefghij', 'left', 20, 15)\n"
      "fill(a, b, c, d)\n");
  // The final fill carries all four measured heights. It logs c - a and d - b as its size: 20 - 30
  // = -10 and 10 - 30 = -20, so d is the single 10-unit line that fits in 15.
  std::vector<std::string> log = tile.draw();
  EXPECT_THAT(log, ElementsAre("setFont 'serif' 10 400 0", "measureText 'abcdefghij' 0 20",
                               "measureText 'abcdefghij' 2 20", "measureTextFit 'abcdefghij' 0 {20, 25}",
                               "measureTextFit 'abcdefghij' 0 {20, 15}", "fillRect {{30, 30}, {-10, -20}}"));
}

// The height follows the picture's proportions: 200 wide with a 100 by 50 image gives 200 * 50 /
// 100 = 100. A size that is zero, negative or not a number returns 0 without reaching the surface.
TEST(NewsLayoutProgramRunTest, Images) {
  struct Row {
    const char* call;
    double height;
    bool drawn;
  } rows[] = {
      {"image('a.png', 0, 10, 200, 100, 50)", 100, true},  {"image('a.png', 0, 10, 100, 100, 50)", 50, true},
      {"image('a.png', 0, 10, 200, 0, 50)", 0, false},     {"image('a.png', 0, 10, 200, 100, -1)", 0, false},
      {"image('a.png', 0, 10, 200, 100, '50')", 0, false}, {"image('a.png', 0, 10, 200, 'x', 50)", 0, false},
      {"image('', 0, 10, 200, 100, 50)", 100, true},
  };
  for (const Row& row : rows) {
    Tile tile("h = " + std::string(row.call) + "\nfill(h, 0, 0, 0)\n");
    std::vector<std::string> log = tile.draw();
    // One entry is the fill that reports h; a drawn image adds a second one before it.
    EXPECT_EQ(row.drawn ? 2u : 1u, log.size()) << row.call;
    const auto& last = tile.surface().calls().back();
    EXPECT_EQ(row.height, last.numbers[0]) << row.call;
  }
  Tile tile("image('data:x', 1, 2, 51, 100, 50)");
  // The fourth argument is a right edge, so 51 with x = 1 gives a width of 50.
  EXPECT_THAT(tile.draw(), ElementsAre("drawImage 'data:x' {1, 2} 50 {100, 50}"));
}

// Each fill carries its own number, so the list of x values is the path taken. Fills 8 and 9 sit
// in an if nested in a false block: its else and fi must be passed over so that the outer else,
// with fill 10, is the one found.
TEST(NewsLayoutProgramRunTest, IfElseBlocksAndNesting) {
  Tile tile(
      "if (1)\n  fill(1,0,0,0)\n  if (0)\n    fill(2,0,0,0)\n  else\n    fill(3,0,0,0)\n    if (1)\n"
      "      fill(4,0,0,0)\n    fi\n  fi\nelse\n  fill(5,0,0,0)\n  if (1)\n    fill(6,0,0,0)\n  else\n"
      "    fill(7,0,0,0)\n  fi\nfi\n"
      "if (0)\n  if (1)\n    fill(8,0,0,0)\n  else\n    fill(9,0,0,0)\n  fi\nelse\n  fill(10,0,0,0)\nfi\n"
      "if (0)\n  fill(11,0,0,0)\nfi\nfill(12,0,0,0)\n");
  std::vector<double> xs;
  tile.draw();
  // Reading numbers[0] of every call works because this program makes no calls other than fill.
  for (const auto& call : tile.surface().calls()) xs.push_back(call.numbers[0]);
  EXPECT_THAT(xs, ElementsAre(1, 3, 4, 10, 12));
}

// With sum there are 201 names, which take the table from 8 slots to 512, so a name lost or
// misplaced in any move would change the total.
TEST(NewsLayoutProgramRunTest, VariablesSurviveTheTableGrowing) {
  std::string program;
  for (int i = 0; i < 200; ++i) program += "v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  program += "v7 = 1000\nsum = 0\n";
  for (int i = 0; i < 200; ++i) program += "sum = sum + v" + std::to_string(i) + "\n";
  program += "fill(sum, v199, v0, v7)\n";
  Tile tile(program);
  // 0 to 199 add up to 19900, and replacing v7 by 1000 gives 19900 - 7 + 1000 = 20893. The size is
  // v0 - sum = -20893 and v7 - v199 = 801, so single variables are checked too.
  EXPECT_THAT(tile.draw(), ElementsAre("fillRect {{20893, 199}, {-20893, 801}}"));
}

TEST(NewsLayoutProgramRunTest, ValuesAsTextAndAlignment) {
  char buffer[kNewsLayoutTextBufferSize];
  NewsLayoutValue v;
  v.type = kNewsLayoutUndefined;
  v.number = 0;
  EXPECT_STREQ("", NewsLayoutProgram_valueToString(&v, buffer));
  v.type = kNewsLayoutNumber;
  v.number = 0.25f;
  EXPECT_STREQ("0.25", NewsLayoutProgram_valueToString(&v, buffer));
  v.number = -3e38f;
  EXPECT_STREQ("-3e+38", NewsLayoutProgram_valueToString(&v, buffer));
  v.type = kNewsLayoutColor;
  v.color = 0x0A0B0C0D;
  EXPECT_STREQ("#0a0b0c0d", NewsLayoutProgram_valueToString(&v, buffer));
  v.type = kNewsLayoutBoolean;
  v.boolean = 1;
  EXPECT_STREQ("true", NewsLayoutProgram_valueToString(&v, buffer));
  v.boolean = 0;
  EXPECT_STREQ("false", NewsLayoutProgram_valueToString(&v, buffer));
  // 9 stands for a type the conversion has no case for.
  v.type = 9;
  EXPECT_STREQ("[error]", NewsLayoutProgram_valueToString(&v, buffer));

  struct Row {
    const char* text;
    int alignment;
  } rows[] = {{"left", 0}, {"Normal", 0}, {"right", 1}, {"OPPOSITE", 1}, {"center", 2}, {"centre", 0}, {"", 0}};
  for (const Row& row : rows) {
    v.type = kNewsLayoutString;
    v.string = row.text;
    EXPECT_EQ(row.alignment, NewsLayoutProgram_alignment(&v)) << row.text;
  }
  // The number 2 does not select alignment 2; only strings are looked at.
  v.type = kNewsLayoutNumber;
  v.number = 2;
  EXPECT_EQ(0, NewsLayoutProgram_alignment(&v));
}

// Without a surface the font size and the text height both come out as 0, so 10 + 1em + text(...)
// is 10. This holds for a pointer to a null surface and for a null reference alike.
TEST(NewsLayoutProgramRunTest, NoSurfaceDrawsNothingAndMeasures) {
  const std::string text = "font('a', 10, 400, 0)\nsize(1, 10 + 1em + text('x', 0, 0, 100))";
  NewsLayoutProgram* program = NewsLayoutProgram_parse(text.data(), text.size(), nullptr, nullptr);
  ASSERT_TRUE(program);
  Surface* none = nullptr;
  EXPECT_EQ(10u, NewsLayoutProgram_measure(program, 100, 0, &none));
  EXPECT_EQ(10u, NewsLayoutProgram_measure(program, 100, 0, nullptr));
  NewsLayoutProgram_free(program);
  // A null program returns 0 before anything else is touched.
  EXPECT_EQ(0u, NewsLayoutProgram_measure(nullptr, 100, 0, nullptr));
}

// The engine measures a tile on the main thread while the render queue draws another: the two
// runs share nothing (their text buffers and variables are their own).
TEST(NewsLayoutProgramRunTest, TwoProgramsRunOnTwoThreadsAtOnce) {
  const std::string text =
      "font('serif', 12, 400, 0)\nn = 0\nt = text(n * 3 + 0.5, 0, 0, 100)\nc = alpha(#ff8040, 0.5)\n"
      "text(c, 0, t, 100)\nsize(width(), t * 4 + 0.5)\n";
  // Two separate tiles are needed, since running a program writes argument values into the program
  // itself.
  Tile measured(text);
  Tile drawn(text);
  unsigned height = 0;
  std::thread measuring([&] {
    for (int i = 0; i < 2000; ++i) height = measured.measure();
  });
  std::vector<std::string> log;
  for (int i = 0; i < 2000; ++i) log = drawn.draw();
  // height is written by the other thread, so it may be read only after the join.
  measuring.join();
  // One line of text at size 12 makes t = 12, and 12 * 4 + 0.5 = 48.5 rounds up to 49.
  EXPECT_EQ(49u, height);
  // Both texts are built in a run's own buffer, so a buffer shared between the runs could mix them
  // up. The alpha in #7fff8040 is 255 * 0.5 = 127.5, truncated to 7f.
  EXPECT_THAT(log, ElementsAre("setFont 'serif' 12 400 0", "drawText '0.5' 0 {0, 0} 100",
                               "drawText '#7fff8040' 0 {0, 12} 100"));
  EXPECT_THAT(drawn.surface().calls(), ::testing::Not(IsEmpty()));
}

}  // namespace
