/*
 * Feeds layout programs to the parser and checks either the error text with its line number or the
 * statements and expression trees that come back. Parse fills a Parsed, which owns the program;
 * ErrorOf builds on it for programs that fail, ConstantOf for single constants, and Shape flattens
 * a tree to text so that grouping can be compared. Names, strings and child nodes live in the
 * program's storage, so they may be read only while their Parsed is alive. Expected messages are
 * spelled out in full, so a new wording of a message has to be repeated here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "news/render/news_layout_program.h"
#include "news/render/news_layout_program_format.h"

namespace {

// Owns one parse result. Use a fresh one for each parse: a second Parse into it would drop the
// first program without freeing it and add to the old errors. Copying one would free the program
// twice, so it is passed by reference.
struct Parsed {
  NewsLayoutProgram* program = nullptr;
  std::vector<std::string> errors;
  // After a failed parse the program is null, which the free function accepts.
  ~Parsed() { NewsLayoutProgram_free(program); }
};

// The message is copied into a string because the parser formats it in a buffer on its own stack,
// gone once the parse returns.
void Collect(const char* message, void* data) { static_cast<Parsed*>(data)->errors.push_back(message); }

// Parses a copy that ends exactly at the text's end, so that a read past the length shows under
// the address sanitizer.
void Parse(const std::string& text, Parsed& out) {
  // The copy also dies when Parse returns, so tests that read names or strings afterwards prove
  // that the program holds its own copies.
  std::vector<char> exact(text.begin(), text.end());
  out.program = NewsLayoutProgram_parse(exact.data(), exact.size(), Collect, &out);
}

// The one error a text fails with, or "" when it parses.
std::string ErrorOf(const std::string& text) {
  Parsed parsed;
  Parse(text, parsed);
  // A null program must come with exactly one report, since later errors are suppressed once one
  // was given.
  EXPECT_EQ(parsed.program == nullptr, parsed.errors.size() == 1) << text;
  return parsed.errors.empty() ? "" : parsed.errors[0];
}

// The constant that "x = <expression>" assigns.
NewsLayoutExpression ConstantOf(const std::string& expression, Parsed& parsed) {
  Parse("x = " + expression, parsed);
  EXPECT_TRUE(parsed.program) << expression << ": " << (parsed.errors.empty() ? "" : parsed.errors[0]);
  // Returns a zeroed expression, so that the caller's checks fail instead of reading a missing
  // statement.
  if (!parsed.program || parsed.program->count != 1) return {};
  NewsLayoutExpression e = parsed.program->statements[0].expression;
  EXPECT_EQ(kNewsLayoutConstant, e.kind) << expression;
  return e;
}

// Puts each "if" on its own line, so the nth one stands on line n: Nested(2) is two "if (1)"
// lines, then two "fi" lines.
std::string Nested(int ifs) {
  std::string text;
  for (int i = 0; i < ifs; ++i) text += "if (1)\n";
  for (int i = 0; i < ifs; ++i) text += "fi\n";
  return text;
}

// The line is the one being parsed when the error is found. A missing "fi" is noticed only after
// the last line, hence 2 for a two-line text without a final newline. "a || b" fails at the second
// "|", which stands where a term should begin, and "- -1" fails because a term takes a single
// prefix sign.
TEST(NewsLayoutProgramParseTest, EveryMessageWithItsLine) {
  struct Row {
    std::string text;
    const char* error;
  } rows[] = {
      {"if (1)\nx = 1", "2:Expected fi"},
      {"x = 1\n\n3x = 1", "3:Expected id"},
      {"x = 1 2", "1:Expected EOL"},
      {"x = 1\n# note\r\nx : 1", "3:Expected EOL, '=' or '(' not ':'"},
      {"x = frobnicate(1)", "1:Unknown function frobnicate"},
      {"frob (1)", "1:Unknown function frob"},
      {"if (1 ]\nfi", "1:Expected ')' not ']"},
      {"if (1", "1:Expected ')' not EOL"},
      {"x = (1 + 2", "1:Expected ')' not EOL"},
      {"x = (1 + 2]", "1:Expected ')' not ']'"},
      {Nested(64), "64:Too deep nesting of ifs"},
      {"else", "1:Unexpected else"},
      {"if (1)\nelse\nelse\nfi", "3:Unexpected else"},
      {"x = 1\nfi", "2:Unexpected fi"},
      {"x = max(1 ; 2)", "1:Expected ',' or ')' not ';"},
      {"x = max(1, 2", "1:Expected ',' or ')' not EOL"},
      {"x = 1 +", "1:Unexpected EOL"},
      {"x =", "1:Unexpected EOL"},
      {"x = 'abc", "1:Expected '' not EOL"},
      {"x = \"abc\\\"", "1:Expected '\" not EOL"},
      {"x = #abcde", "1:Expected #rgb,#rrggbb,#argb or #aarrggbb"},
      {"x = #", "1:Expected #rgb,#rrggbb,#argb or #aarrggbb"},
      {"x = 1.", "1:Expected digit"},
      {"x = .", "1:Expected digit"},
      {"x = 018", "1:Expected octal digit"},
      {"x = 0xg", "1:Expected hex digit"},
      {"x = @", "1:Expected id"},
      {"x = a || b", "1:Expected id"},
      {"x = - -1", "1:Expected id"},
      {"x = 1 = 2", "1:Expected EOL"},
      {"\r\n\n\n\n\n\n\n\n\nx = ?", "10:Expected id"},
  };
  for (const Row& row : rows) EXPECT_EQ(row.error, ErrorOf(row.text)) << row.text;
}

TEST(NewsLayoutProgramParseTest, IfsNestUpToTheBound) {
  EXPECT_EQ("", ErrorOf(Nested(63)));
  EXPECT_EQ("64:Too deep nesting of ifs", ErrorOf(Nested(64)));
  // Closed ifs free their place again.
  EXPECT_EQ("", ErrorOf(Nested(63) + Nested(63)));
}

TEST(NewsLayoutProgramParseTest, StatementsKeepTheirKindsAndOrder) {
  Parsed parsed;
  // The comment, the empty line and the line of blanks add nothing, which leaves six statements.
  // The list is flat: "if", "else" and "fi" are entries of their own between the statements they
  // enclose.
  Parse("# a tile\n\n  \t\nfont('serif', 12, 400, 0)\nif (a)\n  size\nelse\n  b = 2\nfi\n", parsed);
  ASSERT_TRUE(parsed.program);
  ASSERT_EQ(6u, parsed.program->count);
  const NewsLayoutStatement* s = parsed.program->statements;
  EXPECT_EQ(kNewsLayoutExpressionStatement, s[0].kind);
  EXPECT_EQ(kNewsLayoutCall, s[0].expression.kind);
  EXPECT_EQ(kNewsLayoutFont, s[0].expression.call.code);
  EXPECT_EQ(4u, s[0].expression.call.count);
  EXPECT_EQ(kNewsLayoutIf, s[1].kind);
  // A function's name without parentheses is a variable.
  EXPECT_EQ(kNewsLayoutExpressionStatement, s[2].kind);
  EXPECT_EQ(kNewsLayoutVariable, s[2].expression.kind);
  EXPECT_STREQ("size", s[2].expression.name);
  EXPECT_EQ(kNewsLayoutElse, s[3].kind);
  EXPECT_EQ(kNewsLayoutAssignment, s[4].kind);
  EXPECT_STREQ("b", s[4].target);
  EXPECT_EQ(kNewsLayoutFi, s[5].kind);
}

TEST(NewsLayoutProgramParseTest, EmptyTextsAndCommentsHaveNoStatements) {
  for (const char* text : {"", "# one\n#two", "\n\n", "   \r\n\t\n"}) {
    Parsed parsed;
    Parse(text, parsed);
    ASSERT_TRUE(parsed.program) << text;
    EXPECT_EQ(0u, parsed.program->count) << text;
  }
  // A null text is allowed with length 0, because the parser then neither searches for a newline
  // nor reads a character.
  NewsLayoutProgram* none = NewsLayoutProgram_parse(nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(none != nullptr);
  NewsLayoutProgram_free(none);
  NewsLayoutProgram_free(nullptr);
}

// Three and four digits are doubled, so "a" becomes 0xAA. With three or six digits the alpha is
// set to 0xFF; with four or eight the leading digits give it, as 8 gives 0x88 in "#8abc".
TEST(NewsLayoutProgramParseTest, Colors) {
  struct Row {
    const char* text;
    uint32_t color;
  } rows[] = {
      {"#abc", 0xFFAABBCC},
      {"#8abc", 0x88AABBCC},
      {"#A1b2C3", 0xFFA1B2C3},
      {"#01a1b2c3", 0x01A1B2C3},
  };
  for (const Row& row : rows) {
    Parsed parsed;
    NewsLayoutExpression e = ConstantOf(row.text, parsed);
    EXPECT_EQ(kNewsLayoutColor, e.constant.value.type) << row.text;
    EXPECT_EQ(row.color, e.constant.value.color) << row.text;
  }
}

// A leading 0 means octal only when a digit from 0 to 7 follows: "010" is 1 * 8 + 0 = 8, while
// "08" and "0" are read as decimal. "px" gives the same unit as no unit at all. 4294967295 is the
// largest whole part that fits the parser's 32-bit counter.
TEST(NewsLayoutProgramParseTest, NumbersAndUnits) {
  struct Row {
    const char* text;
    float value;
    int unit;
  } rows[] = {
      {"0x10", 16, kNewsLayoutUnitPlain},
      {"0x10px", 16, kNewsLayoutUnitPlain},
      {"010pt", 8, kNewsLayoutUnitPt},
      {"010", 8, kNewsLayoutUnitPlain},
      {"08", 8, kNewsLayoutUnitPlain},
      {"0", 0, kNewsLayoutUnitPlain},
      {"1.25", 1.25f, kNewsLayoutUnitPlain},
      {".5", 0.5f, kNewsLayoutUnitPlain},
      {"12pt", 12, kNewsLayoutUnitPt},
      {"2em", 2, kNewsLayoutUnitEm},
      {"3px", 3, kNewsLayoutUnitPlain},
      {"0xfF", 255, kNewsLayoutUnitPlain},
      {"4294967295", 4294967295.0f, kNewsLayoutUnitPlain},
  };
  for (const Row& row : rows) {
    Parsed parsed;
    NewsLayoutExpression e = ConstantOf(row.text, parsed);
    EXPECT_EQ(kNewsLayoutNumber, e.constant.value.type) << row.text;
    // Exact comparison works because 1.25 and 0.5 have exact binary forms, and the largest row
    // rounds to the same float on both sides.
    EXPECT_EQ(row.value, e.constant.value.number) << row.text;
    EXPECT_EQ(row.unit, e.constant.unit) << row.text;
  }
  // A unit needs both its letters on the line, even when the text goes on past the line.
  EXPECT_EQ("1:Expected EOL", ErrorOf("x = 12p\nt = 1"));
  EXPECT_EQ("1:Expected EOL", ErrorOf("x = 12p"));
  // Only a lower-case "0x" starts a hexadecimal number.
  EXPECT_EQ("1:Expected EOL", ErrorOf("x = 0XA"));
}

// A surrogate pair joins into one code point: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, four bytes in UTF-8. With fewer than four hex digits after it, "u" is an ordinary
// escaped character: the backslash goes and the rest stays.
TEST(NewsLayoutProgramParseTest, StringsAndEscapes) {
  struct Row {
    const char* text;
    std::string value;
  } rows[] = {
      {R"('a\nb\rc\td')", "a\nb\rc\td"},
      {R"("it's \"so\"")", "it's \"so\""},
      {R"('\q\\')", "q\\"},
      {R"('\u00e9\u20AC')", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\uD840\uDC00")", "\xF0\xA0\x80\x80"},
      {R"("\uD83Dx")", "uD83Dx"},  // an unpaired high surrogate stays as written
      {R"("\u12G4")", "u12G4"},
      {R"("\u12")", "u12"},
      {R"("")", ""},
  };
  for (const Row& row : rows) {
    Parsed parsed;
    NewsLayoutExpression e = ConstantOf(row.text, parsed);
    ASSERT_EQ(kNewsLayoutString, e.constant.value.type) << row.text;
    EXPECT_EQ(row.value, e.constant.value.string) << row.text;
  }
}

TEST(NewsLayoutProgramParseTest, BooleansAndCalls) {
  Parsed parsed;
  NewsLayoutExpression e = ConstantOf("true", parsed);
  EXPECT_EQ(kNewsLayoutBoolean, e.constant.value.type);
  EXPECT_EQ(1u, e.constant.value.boolean);

  Parsed call;
  // Blanks may stand before "(" and inside empty parentheses; the argument count then stays 0.
  Parse("x = width ( ) + minheight()", call);
  ASSERT_TRUE(call.program);
  const NewsLayoutExpression& sum = call.program->statements[0].expression;
  ASSERT_EQ(kNewsLayoutInfix, sum.kind);
  EXPECT_EQ(kNewsLayoutWidth, sum.infix.left->call.code);
  EXPECT_EQ(0u, sum.infix.left->call.count);
  EXPECT_EQ(kNewsLayoutHeight, sum.infix.right->call.code);
}

// The tree of an expression written back with every infix node in parentheses.
std::string Shape(const NewsLayoutExpression& e) {
  switch (e.kind) {
    case kNewsLayoutConstant: return "k";
    case kNewsLayoutVariable: return e.name;
    case kNewsLayoutCall: return "call";
    case kNewsLayoutPrefix: return std::string(1, e.prefix.sign) + Shape(*e.prefix.term);
    case kNewsLayoutInfix:
      // The sign array has no terminating NUL when both its characters are used, so the length is
      // passed explicitly.
      return "(" + Shape(*e.infix.left) + std::string(e.infix.sign, e.infix.sign[1] ? 2 : 1) + Shape(*e.infix.right) +
             ")";
  }
  return "?";
}

// The right side of a sign takes only signs that bind tighter. In "a + b * c - d" the right side
// of "+" takes "b * c" and stops at "-", which has the same precedence as "+"; the finished sum
// then becomes the left side of "-".
TEST(NewsLayoutProgramParseTest, PrecedenceAndAssociativity) {
  struct Row {
    const char* text;
    const char* shape;
  } rows[] = {
      {"a | b & c == d < e + f * -g", "(a|(b&(c==(d<(e+(f*-g))))))"},
      {"a - b - c", "((a-b)-c)"},
      {"a / b * c", "((a/b)*c)"},
      {"(a + b) * c", "((a+b)*c)"},
      {"a<=b != c>=d", "((a<=b)!=(c>=d))"},
      {"!a & b", "(!a&b)"},
      {"a < b > c", "((a<b)>c)"},
      // A looser sign after tighter ones closes every tighter term at once.
      {"a * b + c", "((a*b)+c)"},
      {"a * b | c * d", "((a*b)|(c*d))"},
      {"a + b * c - d", "((a+(b*c))-d)"},
      {"a & b | c & d | e", "(((a&b)|(c&d))|e)"},
      {"a == b < c + d * e - f >= g != h", "((a==((b<((c+(d*e))-f))>=g))!=h)"},
      {"a * (b | c) / -d", "((a*(b|c))/-d)"},
      {"max(a + b, c) * d < e", "((call*d)<e)"},
  };
  for (const Row& row : rows) {
    Parsed parsed;
    Parse(std::string("x = ") + row.text, parsed);
    ASSERT_TRUE(parsed.program) << row.text;
    EXPECT_EQ(row.shape, Shape(parsed.program->statements[0].expression)) << row.text;
  }
}

// A hostile program cannot make the parser or a run recurse without end.
TEST(NewsLayoutProgramParseTest, ExpressionNestingIsBounded) {
  unsigned bound = kNewsLayoutMaxExpressionDepth;
  std::string deep = "x = " + std::string(bound - 1, '(') + "1" + std::string(bound - 1, ')');
  EXPECT_EQ("", ErrorOf(deep));
  std::string tooDeep = "x = " + std::string(bound + 1, '(') + "1" + std::string(bound + 1, ')');
  EXPECT_EQ("1:Too deep nesting of expressions", ErrorOf(tooDeep));

  std::string calls = "x = ";
  // One call more than the bound, so the parse fails on entering the last one and never gets to
  // the missing parentheses.
  for (unsigned i = 0; i <= bound; ++i) calls += "max(1, ";
  EXPECT_EQ("1:Too deep nesting of expressions", ErrorOf(calls));

  std::string chain = "x = 1";
  // A chain is parsed in a loop, but each sign puts the tree so far one level deeper: n signs give
  // depth n + 1. The parse therefore stops soon after the bound, long before the end of this text.
  for (unsigned i = 0; i < 100000; ++i) chain += "+1";
  EXPECT_EQ("1:Too deep nesting of expressions", ErrorOf(chain));
  std::string shortChain = "x = 1";
  // Adds bound - 2 signs, for a tree of depth bound - 1.
  for (unsigned i = 0; i + 2 < bound; ++i) shortChain += "+1";
  EXPECT_EQ("", ErrorOf(shortChain));
}

// Lengths that end inside a token never read past them.
TEST(NewsLayoutProgramParseTest, StopsAtTheGivenLength) {
  const std::string text = "x = a != b\ny = 'abc' <= 0x1f";
  // Some of these prefixes parse and others fail, so nothing is asserted; the loop matters for
  // reads past the exactly sized copy.
  for (size_t length = 0; length <= text.size(); ++length) {
    Parsed parsed;
    Parse(text.substr(0, length), parsed);
  }
  // A two-character sign cut after its first character is not that sign.
  EXPECT_EQ("1:Expected EOL", ErrorOf("x = a !"));
  // "<" is a sign by itself, so the parser goes on to its right side and finds the line at an end.
  EXPECT_EQ("1:Unexpected EOL", ErrorOf("x = a <"));
}

// Every function name is found, and no name that only shares its first letter, its length or
// a prefix with one.
TEST(NewsLayoutProgramParseTest, EveryFunctionNameAndNoOther) {
  for (const NewsLayoutFunctionName& f : kNewsLayoutFunctionNames) {
    Parsed parsed;
    // Empty parentheses do for every function, since the parser does not check the number of
    // arguments.
    Parse(std::string("x = ") + f.name + "()", parsed);
    ASSERT_TRUE(parsed.program) << f.name;
    const NewsLayoutExpression& e = parsed.program->statements[0].expression;
    ASSERT_EQ(kNewsLayoutCall, e.kind) << f.name;
    EXPECT_EQ(f.code, e.call.code) << f.name;
  }
  // "fond" and "font" start at the same table slot, (102 * 7 + 4) & 63 = 14, so only the
  // comparison of the whole name tells them apart.
  for (const char* name : {"fond", "fon", "fonts", "Font", "minheigh", "maxheights", "m", "t", "tex", "signs", "a",
                           "colo", "alph", "widt", "restor", "measuretex"}) {
    EXPECT_EQ(std::string("1:Unknown function ") + name, ErrorOf(std::string("x = ") + name + "(1)")) << name;
  }
}

// A program much larger than its first block of storage keeps every name, string and node.
TEST(NewsLayoutProgramParseTest, LargeProgramsKeepEveryValue) {
  std::string text;
  const std::string longText(5000, 'w');
  for (int i = 0; i < 3000; ++i) {
    std::string n = std::to_string(i);
    text += "v" + n + " = '" + (i % 500 == 0 ? longText : "s" + n) + "' + (x" + n + " * 2)\n";
  }
  Parsed parsed;
  Parse(text, parsed);
  ASSERT_TRUE(parsed.program);
  ASSERT_EQ(3000u, parsed.program->count);
  for (int i = 0; i < 3000; ++i) {
    std::string n = std::to_string(i);
    const NewsLayoutStatement& s = parsed.program->statements[i];
    ASSERT_STREQ(("v" + n).c_str(), s.target);
    ASSERT_EQ(kNewsLayoutInfix, s.expression.kind);
    EXPECT_EQ(i % 500 == 0 ? longText : "s" + n, s.expression.infix.left->constant.value.string);
    EXPECT_EQ("(x" + n + "*k)", Shape(*s.expression.infix.right));
  }
}

TEST(NewsLayoutProgramParseTest, LongMessagesAreCut) {
  std::string name(5000, 'f');
  std::string error = ErrorOf("x = " + name + "(1)");
  // The message buffer holds 1024 bytes, one of them for the NUL.
  EXPECT_EQ(1023u, error.size());
  EXPECT_EQ("1:Unknown function fff", error.substr(0, 22));
}

}  // namespace
