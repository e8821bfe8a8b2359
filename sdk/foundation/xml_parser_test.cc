/*
 * Runs whole documents through the XML parser and compares what its delegate heard with what each
 * document should give. Most tests go through Parse, which joins a fresh Recorder to a fresh
 * parser, runs it, and hands back the result with the recording; the tests then look at the
 * events, the raw text pieces or the errors. Documents too long to write out are built by small
 * generators. The last test drives a parser directly, because it has to drop the delegate before
 * parsing starts.
 */
#include "sdk/foundation/xml_parser.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records every event as one line.
class Recorder : public sdk::XMLParserDelegate {
 public:
  void parserDidStartElement(sdk::XMLParser&, const std::string& name, const std::optional<std::string>& uri,
                             const std::optional<std::string>& qualified,
                             const std::map<std::string, std::string>& attributes) override {
    std::string line = "start " + name;
    // The map hands attributes over sorted by key, so expected lines list them in that order and
    // not as the document wrote them.
    for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
    if (uri || qualified) line += " (namespaced)";
    events.push_back(line);
  }
  void parserFoundCharacters(sdk::XMLParser&, const std::string& text) override {
    // The pieces are kept as they arrived, beside the joined text in `events`, so that a test can
    // still see how the text was split.
    pieces.push_back(text);
    // Text that follows text is joined to the last event, which keeps the expected lists
    // independent of where the parser splits character data.
    if (!events.empty() && events.back().rfind("text ", 0) == 0)
      events.back() += text;
    else
      events.push_back("text " + text);
  }
  void parserDidEndElement(sdk::XMLParser& parser, const std::string& name, const std::optional<std::string>&,
                           const std::optional<std::string>&) override {
    events.push_back("end " + name);
    // With `abortAt` left empty this never matches, since an element name has at least one
    // character.
    if (name == abortAt) parser.abortParsing();
  }
  void parserParseErrorOccurred(sdk::XMLParser&, const sdk::Error& error) override {
    errors.push_back(error);
    events.push_back("error");
  }

  std::vector<std::string> events;
  std::vector<std::string> pieces;
  std::vector<sdk::Error> errors;
  std::string abortAt;
};

// The recorder is shared out of Parse because the parser, which holds it only weakly, is gone by
// the time a test reads it.
struct Parsed {
  bool ok;
  std::shared_ptr<Recorder> recorder;
};

// Checks two rules on each document it is given: the result agrees with whether an error was kept,
// and a second parse() answers false. The second call reports nothing, so it adds no events to the
// recording.
Parsed Parse(const std::string& document, size_t maximum = sdk::XMLParser::kDefaultMaximumLength,
             const std::string& abortAt = "") {
  auto recorder = std::make_shared<Recorder>();
  recorder->abortAt = abortAt;
  sdk::XMLParser parser(document);
  parser.setDelegate(recorder);
  parser.setMaximumLength(maximum);
  bool ok = parser.parse();
  EXPECT_EQ(ok, !parser.parserError().has_value());
  EXPECT_FALSE(parser.parse()) << "a parser parses once";
  return {ok, recorder};
}

// Builds a document of a few hundred bytes whose text would be huge: l0 is 3 bytes and each
// further level names the one before ten times, so l1 is 30 bytes, l2 is 300, and l9 is 3 * 10^9.
std::string BillionLaughs() {
  std::string document = "<?xml version=\"1.0\"?><!DOCTYPE ad [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; i++) {
    document += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; j++) document += "&l" + std::to_string(i - 1) + ";";
    document += "\">";
  }
  return document + "]><ad>&l9;</ad>";
}

// Gives `depth` elements one inside the other, so 2 makes <a><a></a></a>. The parser counts the
// outermost element as depth 1.
std::string Nested(uint32_t depth) {
  std::string document;
  for (uint32_t i = 0; i < depth; i++) document += "<a>";
  for (uint32_t i = 0; i < depth; i++) document += "</a>";
  return document;
}

// Negative, so that it cannot be mistaken for an error code the parser reports; those are all
// positive.
constexpr int64_t kAnyError = -1;

TEST(XMLParserTest, ReportsEventsInDocumentOrder) {
  struct Case {
    const char* name;
    std::string document;
    bool ok;
    std::vector<std::string> events;
  } cases[] = {
      {"elements, attributes and text",
       "<ad type=\"image\" x='1'><url>u</url><w/></ad>",
       true,
       {"start ad type=image x=1", "start url", "text u", "end url", "start w", "end w", "end ad"}},
      {"namespaces are not processed", "<a:ad xmlns:a=\"urn:x\"/>", true, {"start a:ad xmlns:a=urn:x", "end a:ad"}},
      {"an internal entity expands",
       "<!DOCTYPE ad [<!ENTITY e \"ee\">]><ad>&e;</ad>",
       true,
       {"start ad", "text ee", "end ad"}},
      {"a parse error ends the events", "<ad><b></ad><c/>", false, {"start ad", "start b", "error"}},
      {"an empty document is an error", "", false, {"error"}},
      {"the delegate aborts", "<ad><b/><c/></ad>", false, {"start ad", "start b", "end b", "error"}},
      {"nesting at the depth limit", Nested(sdk::XMLParser::kMaximumDepth), true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The abort is switched on by the case's name, so this string and the name in the table must
    // stay the same.
    Parsed parsed = Parse(c.document, sdk::XMLParser::kDefaultMaximumLength,
                          std::string(c.name) == "the delegate aborts" ? "b" : "");
    EXPECT_EQ(parsed.ok, c.ok);
    // An empty list means the events are not compared. The nesting case uses it, as it would
    // otherwise have to list 256 starts and 256 ends.
    if (!c.events.empty()) {
      EXPECT_EQ(parsed.recorder->events, c.events);
    }
    // A failed parse reports exactly one error, since the parser drops whatever fails after the
    // first.
    EXPECT_EQ(parsed.recorder->errors.size(), c.ok ? 0u : 1u);
  }
}

// Mixes plain text, a predefined entity, a line break, a CDATA section and a character reference
// (&#x34; is the digit 4), so the text arrives in more than one piece.
TEST(XMLParserTest, CharactersInPiecesJoinInOrder) {
  Parsed parsed = Parse("<t>one &amp; two\n<![CDATA[<three>]]>&#x34;</t>");
  ASSERT_TRUE(parsed.ok);
  EXPECT_GT(parsed.recorder->pieces.size(), 1u);
  std::string joined;
  for (const std::string& piece : parsed.recorder->pieces) joined += piece;
  EXPECT_EQ(joined, "one & two\n<three>4");
}

TEST(XMLParserTest, ParseErrorsSayWhatAndWhere) {
  Parsed parsed = Parse("<ad>\n<b></ad>");
  ASSERT_EQ(parsed.recorder->errors.size(), 1u);
  const sdk::Error& error = parsed.recorder->errors[0];
  EXPECT_EQ(error.domain(), sdk::kXMLParserErrorDomain);
  // The column counts from 0: in the second line, <b></ad>, column 5 is the first letter of the
  // closing tag's name.
  EXPECT_EQ(error.localizedDescription(), "mismatched tag at line 2, column 5");
}

TEST(XMLParserTest, RefusesWhatOutsideDocumentsMustNotMakeItDo) {
  // A file an external entity names: its text must never reach the delegate.
  std::string secret =
      (std::filesystem::temp_directory_path() / ("zarvo-xml-secret-" + std::to_string(getpid()))).string();
  // The file really exists and can be read, so a parser that did load it would show its text. The
  // process id in the name keeps test processes that run at once apart.
  FILE* file = std::fopen(secret.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("SECRET", file);
  std::fclose(file);

  // Two cases sit just past their limits: the long document has 4 + 100 + 5 = 109 bytes against a
  // maximum of 100, and the nested one opens one element more than the depth limit.
  struct Case {
    const char* name;
    std::string document;
    size_t maximum;
    int64_t code;  // 0: parses, with no secret read; kAnyError: expat's own error
  } cases[] = {
      {"an external entity", "<!DOCTYPE ad [<!ENTITY x SYSTEM \"file://" + secret + "\">]><ad>[&x;]</ad>",
       sdk::XMLParser::kDefaultMaximumLength, 0},
      {"an external DTD", "<!DOCTYPE ad SYSTEM \"file://" + secret + "\"><ad>[]</ad>",
       sdk::XMLParser::kDefaultMaximumLength, 0},
      {"a parameter entity", "<!DOCTYPE ad [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]><ad>[]</ad>",
       sdk::XMLParser::kDefaultMaximumLength, 0},
      {"nested entities (billion laughs)", BillionLaughs(), sdk::XMLParser::kDefaultMaximumLength, kAnyError},
      {"a document above the limit", "<ad>" + std::string(100, 'x') + "</ad>", 100, sdk::kXMLParserDocumentTooLarge},
      {"elements nested too deep", Nested(sdk::XMLParser::kMaximumDepth + 1), sdk::XMLParser::kDefaultMaximumLength,
       sdk::kXMLParserNestedTooDeep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed parsed = Parse(c.document, c.maximum);
    std::string text;
    for (const std::string& piece : parsed.recorder->pieces) text += piece;
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    EXPECT_LT(text.size(), size_t(256 * 1024)) << "expansion stops early, far below the 3 GB the entities name";
    if (c.code == 0) {
      EXPECT_TRUE(parsed.ok);
      // The brackets stand on both sides of the skipped reference, so this shows that the text
      // around it still arrives and that nothing takes its place.
      EXPECT_EQ(text, "[]");
    } else {
      ASSERT_EQ(parsed.recorder->errors.size(), 1u);
      if (c.code != kAnyError) {
        EXPECT_EQ(parsed.recorder->errors[0].code(), c.code);
      }
    }
  }
  std::remove(secret.c_str());
}

TEST(XMLParserTest, ADelegateGoneHearsNothing) {
  auto recorder = std::make_shared<Recorder>();
  sdk::XMLParser parser("<ad/>");
  parser.setDelegate(recorder);
  // Drops the only strong reference. The parse must still succeed, because a missing delegate only
  // means that events go unreported.
  recorder.reset();
  EXPECT_TRUE(parser.parse());
  EXPECT_EQ(parser.delegate(), nullptr);
}

}  // namespace
