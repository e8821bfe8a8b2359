/*
 * Parses small templates, renders them into memory buffers and compares the text, or the list of
 * parse errors, with expected results. Lookup answers root names, Member and Element answer for
 * the objects and arrays it hands out, and Call answers functions; the renderer reaches them
 * through the values they fill. Expand and Render carry the tables of cases, while RenderWith
 * supplies one raw value under a single name. Later tests move escaped characters across long
 * texts and run the script escape through node. The Data passed to a render is the only state that
 * callbacks change.
 */
#include "news/render/news_template.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/byte_sink.h"

namespace {

// The data the test templates are rendered with.
//   title, quoted: strings with HTML and script specials; owned: an owned string;
//   n = 42, zero = 0, yes = true, no = false, empty = "";
//   obj: an object with name = "inner" and list; ownedObj: an owned object;
//   list: an array answering an integer i with "item<i>" and a string s with "key:<s>";
//   emptyList: an array with no elements.
// Calls: upper(s) an owned upper-case copy, count(...) the number of arguments, join(...)
// the arguments' text joined by "+", make() an owned object with name = "made", tick()
// counts its calls and answers true.
struct Data {
  // Raised by Call through the data pointer, so a template that uses tick() needs a real Data;
  // Expand puts in a local one when its caller gives none.
  int ticks = 0;
};

// Only the addresses of these three matter: they are the payloads by which Member and Element tell
// one object or array from another. Their contents are never read or written, and being static
// they must not be handed out as owned.
char gObject;
char gList;
char gEmptyList;

// An owned string has to come from strdup because the renderer releases it with free(). Text that
// is not owned is only borrowed and must outlive its use by the renderer, which string literals
// do.
void SetString(NewsTemplateValue* out, const char* text, bool owned = false) {
  out->type = NewsTemplateValue_string;
  out->string = owned ? strdup(text) : text;
  out->stringOwned = owned;
}

// Declared early because SetObject, defined before it, stores it as the accessor of every object.
void Member(NewsTemplateValue* out, void* data, void* object, const char* name);

// Answers for gList alone. Any other array, gEmptyList among them, leaves the value undefined, as
// does an index that is neither an integer nor a string.
void Element(NewsTemplateValue* out, void*, void* array, NewsTemplateValue index) {
  if (array != &gList) return;
  if (index.type == NewsTemplateValue_integer) {
    // The text is a temporary that dies at the end of this statement, so it has to be passed as
    // owned and copied.
    SetString(out, ("item" + std::to_string(index.integer)).c_str(), true);
  } else if (index.type == NewsTemplateValue_string) {
    SetString(out, (std::string("key:") + index.string).c_str(), true);
  }
}

// With owned set, the object pointer must come from malloc, since the renderer passes it to
// free(). Member is installed as the accessor, so a member chain continues there and not in
// Lookup.
void SetObject(NewsTemplateValue* out, void* object, bool owned) {
  out->type = NewsTemplateValue_object;
  out->object = object;
  out->lookup = Member;
  out->objectOwned = owned;
}

// An array uses the same payload pointer as an object, but its accessor goes into the index
// member, which shares storage with lookup; type decides which of the two is valid.
void SetArray(NewsTemplateValue* out, void* array) {
  out->type = NewsTemplateValue_array;
  out->object = array;
  out->index = Element;
  out->objectOwned = false;
}

// Every object other than gObject calls itself "made", which covers both ownedObj and make(). The
// answers are literals or static arrays, so they stay valid after an owned object has been freed.
void Member(NewsTemplateValue* out, void*, void* object, const char* name) {
  if (strcmp(name, "name") == 0)
    SetString(out, object == &gObject ? "inner" : "made");
  else if (strcmp(name, "list") == 0)
    SetArray(out, &gList);
}

// Root names arrive with a null object; a non-null one is passed on to Member. A name matched by
// no branch leaves the value undefined, which is how the cases with "missing" work.
void Lookup(NewsTemplateValue* out, void* data, void* object, const char* name) {
  if (object) return Member(out, data, object, name);
  std::string n = name;
  if (n == "title")
    SetString(out, "A <b>'x'</b> & \"co\"");
  else if (n == "quoted")
    SetString(out, "a\"b'c\\d\te\nf\rg\x01");
  else if (n == "owned")
    SetString(out, "mine", true);
  else if (n == "empty")
    SetString(out, "");
  else if (n == "n" || n == "zero") {
    out->type = NewsTemplateValue_integer;
    out->integer = n == "n" ? 42 : 0;
  } else if (n == "yes" || n == "no") {
    out->type = NewsTemplateValue_boolean;
    out->boolean = n == "yes";
  } else if (n == "obj") {
    SetObject(out, &gObject, false);
  } else if (n == "ownedObj") {
    // Each lookup allocates a new block, so every evaluation has its own pointer to free. The
    // bytes are never read; the block exists to be released.
    SetObject(out, malloc(16), true);
  } else if (n == "list") {
    SetArray(out, &gList);
  } else if (n == "emptyList") {
    SetArray(out, &gEmptyList);
  }
}

// Gives each type a mark of its own for join: an undefined argument shows as U and so differs from
// an empty string, while objects and arrays both show as O.
std::string TextOf(const NewsTemplateValue& v) {
  switch (v.type) {
    case NewsTemplateValue_string: return v.string;
    case NewsTemplateValue_integer: return std::to_string(v.integer);
    case NewsTemplateValue_boolean: return v.boolean ? "T" : "F";
    case NewsTemplateValue_undefined: return "U";
    default: return "O";
  }
}

// An unknown function, or upper with anything but one string, leaves the result undefined. The
// arguments remain the renderer's, so results are built from copies of their text.
void Call(NewsTemplateValue* out, void* data, const char* name, unsigned count, NewsTemplateValue* args) {
  std::string n = name;
  if (n == "upper" && count == 1 && args[0].type == NewsTemplateValue_string) {
    std::string text = args[0].string;
    for (char& c : text) c = char(toupper(c));
    SetString(out, text.c_str(), true);
  } else if (n == "count") {
    out->type = NewsTemplateValue_integer;
    out->integer = int32_t(count);
  } else if (n == "join") {
    std::string text;
    for (unsigned i = 0; i < count; ++i) text += (i ? "+" : "") + TextOf(args[i]);
    SetString(out, text.c_str(), true);
  } else if (n == "make") {
    // As with ownedObj, the block only has to be something free() accepts; Member recognises it by
    // its not being gObject.
    SetObject(out, malloc(8), true);
  } else if (n == "tick") {
    ++static_cast<Data*>(data)->ticks;
    out->type = NewsTemplateValue_boolean;
    out->boolean = true;
  }
}

void CollectError(void* errors, const char* message) {
  // Checked here so that the length limit covers every message gathered by a test, not just the
  // one made to exceed it.
  EXPECT_LE(strlen(message), 511u);
  static_cast<std::vector<std::string>*>(errors)->push_back(message);
}

// The bytes taken from the buffer are freed here separately from the sink. The string is built
// from the reported length, not by searching for a terminator.
std::string Render(const NewsTemplate* t, Data* data) {
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  NewsTemplate_render(t, buffer, Lookup, Call, data);
  size_t length = 0;
  char* bytes = static_cast<char*>(ByteSink_getBuffer(buffer, &length, nullptr));
  std::string out(bytes, length);
  free(bytes);
  ByteSink_free(buffer);
  return out;
}

// Parses and renders; "<parse failed>" when the template does not parse.
std::string Expand(const std::string& text, Data* data = nullptr) {
  Data local;
  std::vector<std::string> errors;
  NewsTemplate* t = NewsTemplate_parse(text.c_str(), CollectError, &errors);
  // The first message becomes part of the result, so a failed comparison shows why the template
  // was refused.
  if (!t) return "<parse failed: " + (errors.empty() ? std::string() : errors[0]) + ">";
  EXPECT_TRUE(errors.empty());
  std::string out = Render(t, data ? data : &local);
  // A template keeps no state between renders.
  EXPECT_EQ(Render(t, data ? data : &local), out);
  NewsTemplate_free(t);
  return out;
}

struct RenderCase {
  const char* text;
  const char* expected;
};

// Some results follow from how arguments are split: count(a,) is 2 because the empty place after
// the comma counts as an undefined argument, while count( ) is 0. Members and elements of
// undefined, integer or string values are undefined again, so a long chain through a missing name
// writes nothing. The integer 2147483647 is the largest an int32_t holds.
TEST(NewsTemplateTest, RendersOutputTagsLiteralsAndValues) {
  const RenderCase cases[] = {
      {"", ""},
      {"plain text { and } and {x}", "plain text { and } and {x}"},
      {"{{: title}}", "A &lt;b&gt;'x'&lt;/b&gt; &amp; \"co\""},
      {"{{> title}}", "A <b>'x'</b> & \"co\""},
      {"{{:title}}|{{  >  title  }}", "A &lt;b&gt;'x'&lt;/b&gt; &amp; \"co\"|A <b>'x'</b> & \"co\""},
      {"{{\\ quoted}}", "a\\\"b\\'c\\\\d\\te\\nf\\rg\x01"},
      {"{{: owned}}/{{> owned}}", "mine/mine"},
      {"[{{: n}}][{{: zero}}][{{: 12}}][{{: 2147483647}}]", "[42][0][12][2147483647]"},
      {"{{: yes}}{{> no}}{{\\ yes}}", "truefalsetrue"},
      {"{{: \"a\\\\b\"}}|{{: \"q\\\"\"}}|{{: \"\\x\"}}", "a\\b|q\"|x"},
      {"{{: \"<&>\"}}{{> \"<&>\"}}", "&lt;&amp;&gt;<&>"},
      // Objects and arrays write nothing; owned ones are still released.
      {"[{{: obj}}{{> ownedObj}}{{\\ list}}{{: make()}}]", "[]"},
      {"[{{: missing}}{{: missing.x[1].y}}{{: n.x}}{{: obj[1]}}{{: title[0]}}]", "[]"},
      {"{{: obj.name}} {{: obj.list[1]}} {{: list[\"k\"]}} {{: list[n]}} {{: list[obj.name]}}",
       "inner item1 key:k item42 key:inner"},
      {"{{: list[ 7 ]}}", "item7"},
      {"{{: upper(title)}}", "A &lt;B&gt;'X'&lt;/B&gt; &amp; \"CO\""},
      {"{{: count()}} {{: count( )}} {{: count(a,)}} {{: count(,)}} {{: count(1, 2 ,3)}}", "0 0 2 2 3"},
      {"{{: join(n, \"s\", yes, missing, obj, upper(\"x\"), list[3])}}", "42+s+T+U+O+X+item3"},
      {"{{: join(,n)}}", "U+42"},
      {"{{: make().name}} {{: upper(\"a\").name}}", "made "},
      {"{{: join(join(join(1)))}}", "1"},
  };
  for (const RenderCase& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

// Truth depends on the type as well as the text: the string "0" is true because it is not empty,
// while the integer 0 is false. Several cases pack independent conditions into one template, so
// "568" means that the fifth, sixth and eighth held and the seventh and ninth did not.
TEST(NewsTemplateTest, ConditionsChooseTheirBranch) {
  const RenderCase cases[] = {
      {"{{if yes}}Y{{else}}N{{/if}}", "Y"},
      {"{{if no}}Y{{else}}N{{/if}}", "N"},
      {"{{if !no}}Y{{/if}}{{if ! yes}}Z{{/if}}{{if  !  no }}W{{/if}}", "YW"},
      // Truth: non-empty strings, non-zero integers, true, every object and array.
      {"{{if title}}1{{/if}}{{if empty}}2{{/if}}{{if n}}3{{/if}}{{if zero}}4{{/if}}", "13"},
      {"{{if obj}}5{{/if}}{{if emptyList}}6{{/if}}{{if missing}}7{{/if}}{{if \"0\"}}8{{/if}}{{if 0}}9{{/if}}", "568"},
      {"{{if ownedObj}}owned{{/if}}", "owned"},
      // An empty branch closes only itself: X depends on the outer condition alone.
      {"{{if yes}}{{if no}}{{/if}}X{{/if}}", "X"},
      {"{{if no}}{{if yes}}{{/if}}X{{/if}}", ""},
      {"{{if no}}{{if yes}}{{else}}{{/if}}X{{/if}}", ""},
      // A second else inverts the first: its text goes with the first branch.
      {"{{if yes}}A{{else}}B{{else}}C{{/if}}", "AC"},
      {"{{if no}}A{{else}}B{{else}}C{{/if}}", "B"},
      {"{{if yes}}1{{if no}}2{{else}}3{{/if}}4{{else}}5{{/if}}6", "1346"},
      {"{{if no}}1{{if yes}}2{{else}}3{{/if}}4{{else}}5{{if yes}}6{{/if}}{{/if}}7", "567"},
      {"a\n{{if yes}}\nb\n{{/if}}\nc", "a\n\nb\n\nc"},
  };
  for (const RenderCase& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

// The else is a copy of its if: a call in the condition runs again when the else is reached.
TEST(NewsTemplateTest, TheConditionIsEvaluatedAgainAtTheElse) {
  for (const char* text : {"{{if tick()}}A{{else}}B{{/if}}", "{{if !tick()}}A{{else}}B{{/if}}"}) {
    Data data;
    NewsTemplate* t = NewsTemplate_parse(text, nullptr, nullptr);
    ASSERT_TRUE(t);
    // Index 5 is the first character after the opening braces, "if" and a space, so it is '!' just
    // in the negated template. tick() answers true both times, which selects A without the
    // negation and B with it.
    EXPECT_EQ(Render(t, &data), text[5] == '!' ? "B" : "A");
    // One call comes from the if and one from the else, whichever branch is written.
    EXPECT_EQ(data.ticks, 2);
    NewsTemplate_free(t);
  }
}

TEST(NewsTemplateTest, ScriptEscapesAreUtf16AndNeverReadPastTheValue) {
  const RenderCase cases[] = {
      {"{{\\ \"\xc3\xa9\"}}", "\\u00e9"},                 // U+00E9
      {"{{\\ \"\xf0\x9f\x98\x80\"}}", "\\ud83d\\ude00"},  // U+1F600
      {"{{\\ \"\xef\xbf\xbf\"}}", "\\uffff"},             // U+FFFF
      {"{{\\ \"a\xe2\x80\xa8z\"}}", "a\\u2028z"},         // line separator
      {"{{\\ \"\xc3\"}}", "\\ufffd"},                     // cut short by the end
      {"{{\\ \"\xf0\x9f\x98\"}}", "\\ufffd"},
      {"{{\\ \"\xc3(\"}}", "\\ufffd("},  // cut short by a byte
      {"{{\\ \"\xe2\x80\\\"x\"}}", "\\ufffd\\\"x"},
      {"{{\\ \"\x80z\xbf\"}}", "\\ufffdz\\ufffd"},  // stray continuation bytes
      {"{{\\ \"\xc0\xa2\"}}", "\\u0022"},           // an overlong quote stays escaped
      {"{{\\ \"\xf4\x90\x80\x80\"}}", "\\ufffd"},   // beyond U+10FFFF
  };
  for (const RenderCase& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

// The ampersand of an entity already in the text is escaped again, giving "&amp;amp;". Both quote
// characters change in mode 1 only.
TEST(NewsTemplateTest, HTMLEscapingInBothModes) {
  const char* text = "<a href=\"x\" title='y'>&amp;</a>";
  const std::pair<int, const char*> modes[] = {
      {0, "&lt;a href=\"x\" title='y'&gt;&amp;amp;&lt;/a&gt;"},
      {1, "&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;"},
  };
  for (auto [mode, expected] : modes) {
    ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
    NewsTemplate_writeHTMLEscaped(buffer, text, strlen(text), mode);
    size_t length = 0;
    char* out = static_cast<char*>(ByteSink_getBuffer(buffer, &length, nullptr));
    EXPECT_EQ(std::string(out, length), expected) << mode;
    free(out);
    ByteSink_free(buffer);
  }
}

// The messages are compared as a whole list, so their number and order matter too.
struct ErrorCase {
  std::string text;
  std::vector<std::string> messages;
};

TEST(NewsTemplateTest, EveryParseErrorIsReportedWithItsLine) {
  const std::string kExpr = "1: Expected expression";
  const ErrorCase cases[] = {
      {"{{/if}}", {"1: Unexpected /if"}},
      {"a\n{{if yes}}{{/if}}{{/if}}", {"2: Unexpected /if"}},
      {"{{else}}", {"1: Unexpected else"}},
      {"a\nb{{if yes}}\n", {"3: Expected else or /if"}},
      {"\n\n{{x}}", {"3: Expected ':', '>', '\\', 'if', 'else' or '/if' not: x"}},
      {"{{{a}}", {"1: Expected ':', '>', '\\', 'if', 'else' or '/if' not: {"}},
      {"{{ifx}}", {"1: Expected ':', '>', '\\', 'if', 'else' or '/if' not: i"}},
      {"{{: a", {"1: Expected }}"}},
      {"{{if yes}}{{else  ", {"1: Expected }}"}},
      {"{{: a b}} tail", {"1: Unexpected characters at end: 'b}} tail'"}},
      {"{{: a}x", {"1: Expected identifier 'a}x'", kExpr}},
      {"{{: \"s\".x}}", {"1: Unexpected characters at end: '.x}}'"}},
      {"{{: obj . name}}", {"1: Unexpected characters at end: '. name}}'"}},
      {"{{if yes}}{{elsewhere}}{{/if}}", {"1: Unexpected characters at end: 'where}}{{/if}}'"}},
      {"{{if yes}}{{/if x}}", {"1: Unexpected characters at end: 'x}}'"}},
      {"{{: 12x}}", {"1: Expected `}}`, got 'x'", kExpr}},
      {"{{: -5}}", {"1: Expected identifier '-5'", kExpr}},
      {"{{: f(1x)}}", {"1: Expected ',' or ')', got 'x'", kExpr}},
      {"{{: a[1x]}}", {"1: Expected ']' got 'x'", kExpr}},
      {"{{: a[b c]}}", {"1: Expected ']', got 'c'", kExpr}},
      {"{{: f(.a)}}", {"1: Need expression before '.' and '['", kExpr}},
      {"{{: f(a, [0])}}", {"1: Need expression before '.' and '['", kExpr}},
      {"{{: }}", {kExpr}},
      {"{{:", {kExpr}},
      {"{{: f(a", {kExpr}},
      {"{{: \"abc}}", {kExpr}},
      {"{{: \"abc\\", {kExpr}},
      {"{{: .a}}", {"1: Expected identifier ''", kExpr}},
      {"{{: (a)}}", {"1: Expected identifier ''", kExpr}},
      {"{{: a[]}}", {"1: Expected identifier ''", kExpr}},
      {"{{: a.}}", {"1: Expected identifier ''", kExpr}},
      {"{{: a.b(c)}}", {"1: Expected identifier 'b(c)'", kExpr}},
      {"{{: a[f(x)]}}", {"1: Expected identifier 'f(x)'", kExpr}},
      {"{{: f(2a)}}", {"1: Expected ',' or ')', got 'a'", kExpr}},
      // A call's result cannot be indexed, in a tag or inside arguments.
      {"{{: f()[0]}}", {"1: Unexpected '[' after a call", kExpr}},
      {"{{: f(g()[x, y)}}", {"1: Unexpected '[' after a call", kExpr}},
      // Newlines inside tags are not counted.
      {"{{: \"a\nb\"}}\n{{/if}}", {"2: Unexpected /if"}},
  };
  for (const ErrorCase& c : cases) {
    std::vector<std::string> errors;
    NewsTemplate* t = NewsTemplate_parse(c.text.c_str(), CollectError, &errors);
    EXPECT_FALSE(t) << c.text;
    // Normally frees NULL, which is allowed; it matters when a template parses against
    // expectation.
    NewsTemplate_free(t);
    EXPECT_EQ(errors, c.messages) << c.text;
    // Without a callback the same template fails quietly.
    EXPECT_FALSE(NewsTemplate_parse(c.text.c_str(), nullptr, nullptr)) << c.text;
  }
}

TEST(NewsTemplateTest, MessagesAreCutAt511Bytes) {
  // The quoted remainder alone is longer than 2000 bytes, so the whole message cannot fit in 511.
  std::string text = "{{: a " + std::string(2000, 'x') + "}}";
  std::vector<std::string> errors;
  EXPECT_FALSE(NewsTemplate_parse(text.c_str(), CollectError, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].size(), 511u);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test: the cut takes the end of the message and leaves the line number.
  EXPECT_EQ(errors[0].rfind("1: Unexpected characters at end: 'xxx", 0), 0u);
}

// Deep nesting fails the parse instead of exhausting the stack; oversized text is refused.
TEST(NewsTemplateTest, NestingAndSizeAreBounded) {
  // Wraps the integer 1 in the given number of calls: a depth of 2 gives join(join(1)). Each join
  // returns its single argument's text, so any accepted depth renders as "1".
  auto calls = [](int depth) {
    return "{{: " +
           [&] {
             std::string s;
             for (int i = 0; i < depth; ++i) s += "join(";
             return s;
           }() +
           "1" + std::string(size_t(depth), ')') + "}}";
  };
  // The limit is inclusive: 32 nested calls parse and 33 do not.
  EXPECT_EQ(Expand(calls(kNewsTemplateMaxNesting)), "1");
  std::vector<std::string> errors;
  EXPECT_FALSE(NewsTemplate_parse(calls(kNewsTemplateMaxNesting + 1).c_str(), CollectError, &errors));
  EXPECT_EQ(errors, (std::vector<std::string>{"1: Expression nested deeper than 32", "1: Expected expression"}));

  // About 500,000 bytes, well under the length limit, so it is the nesting that gets this text
  // refused.
  std::string indexes = "{{: ";
  for (int i = 0; i < 100000; ++i) indexes += "list[";
  EXPECT_FALSE(NewsTemplate_parse(indexes.c_str(), nullptr, nullptr));
  // Long member chains and long runs of ifs are no recursion at all.
  std::string chain = "{{: obj";
  // Every index closes before the next opens, so the depth stays at one. The first list[1] gives a
  // string, which has no members; the rest of the chain is therefore undefined and writes nothing.
  // Two chains of 390,000 bytes still fit within the length limit.
  for (int i = 0; i < 30000; ++i) chain += ".list[1].name";
  EXPECT_EQ(Expand(chain + "}}{{if yes}}{{else}}" + chain + "}}{{/if}}"), "");

  std::string big(kNewsTemplateMaxLength + 1, 'a');
  errors.clear();
  EXPECT_FALSE(NewsTemplate_parse(big.c_str(), CollectError, &errors));
  EXPECT_EQ(errors, (std::vector<std::string>{"1: Template longer than 1048576 bytes"}));
  // One byte less makes the text exactly the largest length allowed, which must parse.
  big.pop_back();
  EXPECT_EQ(Expand(big).size(), big.size());
}

// Renders the template with the single name v answering the value.
std::string RenderWith(const char* text, const NewsTemplateValue& value) {
  NewsTemplate* t = NewsTemplate_parse(text, nullptr, nullptr);
  EXPECT_TRUE(t) << text;
  if (!t) return "";
  ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
  // The value is handed to the callback as the data pointer, and the callback only reads it. There
  // is no function callback, so the templates given to this helper must not contain calls.
  NewsTemplate_render(
      t, buffer,
      [](NewsTemplateValue* out, void* data, void* object, const char* name) {
        // Copies the whole value on each lookup, flags included. A value passed in must therefore
        // not be owned: a template that names v three times would have the same pointer freed
        // three times.
        if (!object && strcmp(name, "v") == 0) *out = *static_cast<const NewsTemplateValue*>(data);
      },
      nullptr, const_cast<NewsTemplateValue*>(&value));
  size_t length = 0;
  char* bytes = static_cast<char*>(ByteSink_getBuffer(buffer, &length, nullptr));
  std::string out(bytes, length);
  free(bytes);
  ByteSink_free(buffer);
  NewsTemplate_free(t);
  return out;
}

// Covers changes in the number of digits, zeros inside a number and both ends of the range. The
// minimum, -2147483648, has a magnitude that does not fit in an int32_t, so it cannot be written
// by simply negating it.
TEST(NewsTemplateTest, IntegersInEveryOutputKind) {
  for (int32_t n : {0, 7, -7, 9, 10, -10, 99, 100, -101, 1000, 65536, 123456789, -1000000000, 1000000001,
                    std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
    // Clearing the value first leaves the owned flags false, so the renderer frees nothing.
    NewsTemplateValue value = {};
    value.type = NewsTemplateValue_integer;
    value.integer = n;
    std::string text = std::to_string(n);
    EXPECT_EQ(RenderWith("{{: v}}|{{> v}}|{{\\ v}}", value), text + "|" + text + "|" + text);
  }
}

// Each character the escapings replace, at every place of texts around sixteen and thirty-two
// bytes long (where the scan goes from one piece of the text to the next), alone and beside
// another one.
TEST(NewsTemplateTest, EscapesAnywhereInLongerTexts) {
  struct Token {
    std::string text, html, attribute, script;
  } tokens[] = {
      {"&", "&amp;", "&amp;", "&"},
      {"<", "&lt;", "&lt;", "<"},
      {">", "&gt;", "&gt;", ">"},
      {"\"", "\"", "&quot;", "\\\""},
      {"'", "'", "&#39;", "\\'"},
      {"\\", "\\", "\\", "\\\\"},
      {"\t", "\t", "\t", "\\t"},
      {"\n", "\n", "\n", "\\n"},
      {"\xc3\xa9", "\xc3\xa9", "\xc3\xa9", "\\u00e9"},
      {"\xe2\x82\xac", "\xe2\x82\xac", "\xe2\x82\xac", "\\u20ac"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\\ud83d\\ude00"},
      {"\x80", "\x80", "\x80", "\\ufffd"},
      {"\xe2\x82", "\xe2\x82", "\xe2\x82", "\\ufffd"},  // cut short by the next byte
  };
  auto escapeHTML = [](const std::string& text, int mode) {
    ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
    NewsTemplate_writeHTMLEscaped(buffer, text.data(), text.size(), mode);
    size_t length = 0;
    char* bytes = static_cast<char*>(ByteSink_getBuffer(buffer, &length, nullptr));
    std::string out(bytes, length);
    free(bytes);
    ByteSink_free(buffer);
    return out;
  };
  // The length counts the filler letters alone; the tokens come on top. With at equal to length
  // nothing follows the token, so the shortened sequence is then cut off by the end of the text.
  for (size_t length : {15, 16, 17, 31, 32, 33, 40}) {
    for (size_t at = 0; at <= length; ++at) {
      for (const Token& token : tokens) {
        // A null second means that the token stands alone. Otherwise it is followed by an
        // ampersand or by a two-byte character, whose lead byte must end a shortened sequence
        // without being swallowed by it.
        for (const Token* second : std::initializer_list<const Token*>{nullptr, &tokens[0], &tokens[8]}) {
          std::string before(at, 'a'), after(length - at, 'b');
          std::string text = before + token.text + (second ? second->text : "") + after;
          std::string html = before + token.html + (second ? second->html : "") + after;
          std::string attribute = before + token.attribute + (second ? second->attribute : "") + after;
          std::string script = before + token.script + (second ? second->script : "") + after;
          EXPECT_EQ(escapeHTML(text, 0), html) << length << " " << at;
          EXPECT_EQ(escapeHTML(text, 1), attribute) << length << " " << at;
          NewsTemplateValue value = {};
          value.type = NewsTemplateValue_string;
          // Borrowed from text, which lives until the end of this pass of the loop and so outlasts
          // the render.
          value.string = text.c_str();
          EXPECT_EQ(RenderWith("{{\\ v}}", value), script) << length << " " << at;
        }
      }
    }
  }
  // A text of nothing but escaped characters, and one whose last byte starts a sequence.
  std::string all;
  // Gives 36 bytes without any run of plain text between them; the escaped form has 12 times 13,
  // or 156 bytes.
  for (int i = 0; i < 12; ++i) all += "<&>";
  std::string allEscaped;
  for (int i = 0; i < 12; ++i) allEscaped += "&lt;&amp;&gt;";
  EXPECT_EQ(escapeHTML(all, 0), allEscaped);
  NewsTemplateValue value = {};
  value.type = NewsTemplateValue_string;
  // The last three bytes begin a four-byte sequence, so they must yield one replacement and no
  // read beyond the terminator.
  std::string cut = std::string(20, 'a') + "\xf0\x9f\x98";
  value.string = cut.c_str();
  EXPECT_EQ(RenderWith("{{\\ v}}", value), std::string(20, 'a') + "\\ufffd");
}

// Random valid UTF-8 through the script escape, read back by a script engine (node).
TEST(NewsTemplateTest, ScriptEscapedTextEvaluatesBackToTheSameString) {
  // The fixed seed produces the same strings on every run, so a failure can be repeated.
  std::mt19937 random(1380);
  std::vector<std::string> strings;
  for (int i = 0; i < 200; ++i) {
    std::string s;
    int length = 1 + int(random() % 40);
    for (int k = 0; k < length; ++k) {
      uint32_t kind = random() % 4;
      // Kind selects the length of the encoding, from one to four bytes, giving each about a
      // quarter of the characters. The smallest code point is 1 because a zero byte would end the
      // C string passed to the renderer.
      uint32_t cp = kind == 0   ? 1 + random() % 0x7F
                    : kind == 1 ? 0x80 + random() % (0x800 - 0x80)
                    : kind == 2 ? 0x800 + random() % (0x10000 - 0x800)
                                : 0x10000 + random() % (0x110000 - 0x10000);
      // Surrogates have no valid UTF-8 form. The replacement also takes three bytes, so the choice
      // of kind still holds.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
      if (cp < 0x80) {
        s += char(cp);
      } else if (cp < 0x800) {
        // U+00E9 shifted right by six is 3, giving c3; its low six bits are 0x29, giving a9.
        s += char(0xC0 | cp >> 6);
        s += char(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        s += char(0xE0 | cp >> 12);
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
      } else {
        // U+1F600 splits into 0, 0x1f, 0x18 and 0, giving f0 9f 98 80.
        s += char(0xF0 | cp >> 18);
        s += char(0x80 | ((cp >> 12) & 0x3F));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
      }
    }
    strings.push_back(s);
  }
  // Carries one string to the callback through the data pointer; the text is borrowed from the
  // strings vector.
  struct Source {
    const char* text;
  };
  // Each string is written twice, once between double quotes and once between apostrophes, so that
  // both quote escapes are put to use. Every render therefore adds two elements to the script's
  // array.
  NewsTemplate* t = NewsTemplate_parse("\"{{\\ s}}\",\n'{{\\ s}}',\n", nullptr, nullptr);
  ASSERT_TRUE(t);
  std::string script = "const out = [\n";
  for (const std::string& s : strings) {
    Source source = {s.c_str()};
    ByteSink* buffer = ByteSink_newBuffer(nullptr, 0, 0);
    NewsTemplate_render(
        t, buffer,
        [](NewsTemplateValue* out, void* data, void* object, const char* name) {
          if (!object && strcmp(name, "s") == 0) SetString(out, static_cast<Source*>(data)->text);
        },
        nullptr, &source);
    size_t length = 0;
    char* bytes = static_cast<char*>(ByteSink_getBuffer(buffer, &length, nullptr));
    script.append(bytes, length);
    free(bytes);
    ByteSink_free(buffer);
  }
  NewsTemplate_free(t);
  // The strings come back as hex, one to a line, because they may themselves contain newlines and
  // control characters.
  script += "];\nfor (const s of out) process.stdout.write(Buffer.from(s, 'utf8').toString('hex') + '\\n');\n";

  // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
  // array.
  char pattern[] = "/tmp/news_template_test.XXXXXX";
  std::string folder = mkdtemp(pattern);
  // The stream is a temporary, destroyed at the end of the statement; the file is thus flushed and
  // closed before node opens it.
  std::ofstream(folder + "/escaped.js", std::ios::binary) << script;
  FILE* pipe = popen(("node '" + folder + "/escaped.js'").c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string output;
  char block[4096];
  for (size_t n; (n = fread(block, 1, sizeof block, pipe)) > 0;) output.append(block, n);
  // Waits for node to finish, so the folder is removed only afterwards. A script that fails to
  // parse or run gives a non-zero status here.
  EXPECT_EQ(pclose(pipe), 0);
  std::filesystem::remove_all(folder);

  std::string expected;
  static const char kHex[] = "0123456789abcdef";
  for (const std::string& s : strings) {
    std::string hex;
    for (unsigned char c : s) {
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    // Added twice to match the two literals the template writes for each string.
    expected += hex + "\n" + hex + "\n";
  }
  EXPECT_EQ(output, expected);
}

}  // namespace
