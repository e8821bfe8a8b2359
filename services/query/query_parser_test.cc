#include "services/query/query_parser.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"
#include "services/query/suggestion_query.h"
#include "services/text/text_break_iterator.h"

namespace {

// Words that are strings of their own, as the matchers take them.
std::vector<QueryWordView> Views(const std::vector<QueryWord>& words) {
  std::vector<QueryWordView> views;
  for (const QueryWord& w : words) views.push_back(QueryWordView{w.word, w.position});
  return views;
}

// Owns parsed nodes for a test.
struct Nodes {
  explicit Nodes(const std::u16string& query) { QueryParser().ParseNodes(query, &list); }
  ~Nodes() {
    for (QueryNode* n : list) delete n;
  }
  std::u16string ToQuery() const {
    std::u16string out;
    for (size_t i = 0; i < list.size(); ++i) {
      if (i) out += u" ";
      list[i]->AppendToQuery(&out);
    }
    return out;
  }
  std::vector<QueryNode*> list;
};

TEST(QueryParserTest, PrefixRule) {
  struct Case {
    std::u16string word;
    bool allows;
  };
  const Case cases[] = {
      {u"", false},        {u"ab", false},
      {u"abc", true},      {u"\uac00a", true},  // a precomposed Hangul syllable first: two units suffice
      {u"\ud7a3", false},                       // one unit is never enough
      {u"\ud7a4a", false},                      // just past the syllables
      {u"\u3131a", false},                      // compatibility jamo count as ordinary characters
  };
  for (const Case& c : cases) EXPECT_EQ(QueryWordAllowsPrefix(c.word), c.allows) << base::UTF16ToUTF8(c.word);
}

TEST(QueryParserTest, MatchesTextAndReportsPositions) {
  struct Case {
    std::u16string query;
    std::u16string text;
    bool matches;
    MatchPositions positions;
  };
  const Case cases[] = {
      {u"ab", u"abc", false, {}},  // too short for a prefix, and not equal
      {u"abc", u"abcdef", true, {{0, 3}}},
      {u"abc", u"x abcd abc", true, {{2, 5}, {7, 10}}},
      {u"ne", u"new", false, {}},
      {u"new", u"New", true, {{0, 3}}},
      {u"\"new york\"", u"in new york city", true, {{3, 11}}},
      {u"\"new york\"", u"new yorker", false, {}},  // phrase words compare exactly
      {u"\"new york\"", u"york new", false, {}},
      {u"dai new", u"Daily News", true, {{0, 3}, {6, 9}}},
      {u"daily news", u"Daily News", true, {{0, 5}, {6, 10}}},
      {u"news daily", u"Daily News", true, {{0, 5}, {6, 10}}},
      {u"news sports", u"Daily News", false, {}},
      {u"\uac00\ub098", u"\uac00\ub098\ub2e4 x", true, {{0, 2}}},  // Hangul prefix of two units
      // Lower-casing U+0130 takes two units: the text matches, without positions.
      {u"istanbul", u"\u0130stanbul", false, {}},
      {u"city", u"\u0130stanbul City", true, {}},
  };
  for (const Case& c : cases) {
    Nodes nodes(c.query);
    MatchPositions positions = {{99, 99}};
    const bool matched = QueryParser().MatchesText(c.text, nodes.list, &positions);
    EXPECT_EQ(matched, c.matches) << base::UTF16ToUTF8(c.query) << " / " << base::UTF16ToUTF8(c.text);
    if (matched) {
      EXPECT_EQ(positions, c.positions) << base::UTF16ToUTF8(c.query) << " / " << base::UTF16ToUTF8(c.text);
    } else {
      EXPECT_EQ(positions, MatchPositions({{99, 99}}));  // untouched on failure
    }
  }
}

// MatchesText looks for each query word in the text before breaking the text into words.
// Whatever it answers must be what matching every node against the broken words answers,
// over texts and queries made from a small alphabet so that near misses are common:
// prefixes, words inside other words, repeats, phrases, capitals and punctuation.
TEST(QueryParserTest, MatchingAgreesWithMatchingTheBrokenWordsNodeByNode) {
  const std::u16string pieces[] = {u"new", u"news", u"New",           u"york",         u"ne", u"wsnew", u"a",    u"abc",
                                   u"ABC", u"x1",   u"www",           u"example",      u".",  u"/",     u"http", u"://",
                                   u"\"",  u"-",    u"\u00c9t\u00e9", u"\u00e9t\u00e9"};
  const size_t n = sizeof(pieces) / sizeof(pieces[0]);
  uint32_t x = 12345;
  auto next = [&x] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
  auto make = [&](int words, bool spaced) {
    std::u16string out;
    for (int i = 0; i < words; ++i) {
      if (i && (spaced || next() % 2)) out += u" ";
      out += pieces[next() % n];
    }
    return out;
  };
  QueryParser parser;
  int matches = 0;
  for (int round = 0; round < 3000; ++round) {
    Nodes nodes(make(1 + next() % 3, true));
    const std::u16string text = make(1 + next() % 8, false);
    std::vector<QueryWord> words;
    parser.ExtractTextWords(String16ToLower(text.data(), text.size()), &words);
    bool expected = !nodes.list.empty() && !words.empty();
    MatchPositions ignored;
    for (const QueryNode* node : nodes.list) expected = expected && node->MatchInWords(Views(words), &ignored);
    MatchPositions positions;
    EXPECT_EQ(parser.MatchesText(text, nodes.list, &positions), expected)
        << base::UTF16ToUTF8(nodes.ToQuery()) << " / " << base::UTF16ToUTF8(text);
    matches += expected;
  }
  EXPECT_GT(matches, 100);  // the cases reach both answers
}

TEST(QueryParserTest, MergesOverlappingAndTouchingPositions) {
  MatchPositions a = {{0, 3}, {3, 5}, {7, 9}};
  MergeMatchPositions(&a);
  EXPECT_EQ(a, MatchPositions({{0, 5}, {7, 9}}));
  MatchPositions b = {{4, 8}, {2, 5}};
  MergeMatchPositions(&b);
  EXPECT_EQ(b, MatchPositions({{2, 8}}));
  MatchPositions c = {{5, 6}, {0, 10}, {2, 3}};
  MergeMatchPositions(&c);
  EXPECT_EQ(c, MatchPositions({{0, 10}}));
}

TEST(QueryParserTest, ParsesWordsPhrasesAndQuotes) {
  struct Case {
    std::u16string query;
    std::u16string as_query;  // the nodes' text form
    size_t nodes;
  };
  const Case cases[] = {
      {u"", u"", 0},
      {u"!? , .", u"", 0},                               // punctuation only
      {u"Foo ba", u"foo* ba", 2},                        // lower-cased; short words get no prefix mark
      {u"\"new york\" city", u"\"new york\" city*", 2},  // quoted words are literal
      {u"\"new york", u"\"new york\"", 1},               // an open phrase keeps its words
      {u"a \" b", u"a \"b\"", 2},
      {u"\"", u"", 0},  // an empty phrase is dropped
      {u"x \"\" y", u"x y", 2},
      {u"\u00abnew york\u00ab", u"\"new york\"", 1},  // any quote opens and any closes
      {u"\u201cone\u201d \u201etwo\u00bb", u"\"one\" \"two\"", 2},
      {u"\u2018one\u2019", u"one*", 1},  // single quotes are not phrase marks here
  };
  for (const Case& c : cases) {
    Nodes nodes(c.query);
    EXPECT_EQ(nodes.list.size(), c.nodes) << base::UTF16ToUTF8(c.query);
    EXPECT_EQ(nodes.ToQuery(), c.as_query) << base::UTF16ToUTF8(c.query);
  }
  Nodes none(u"");
  MatchPositions positions;
  EXPECT_FALSE(QueryParser().MatchesText(u"anything", none.list, &positions));
}

TEST(QueryParserTest, SplitsWordsAsWrittenAndExtractsOffsets) {
  std::vector<std::u16string> words;
  QueryParser().SplitQueryWords(u"Foo \"Bar baz\" qux", &words);
  EXPECT_EQ(words, (std::vector<std::u16string>{u"Foo", u"Bar", u"baz", u"qux"}));

  std::vector<QueryWord> text_words;
  QueryParser().ExtractTextWords(u"  hello, w\u00f6rld", &text_words);
  ASSERT_EQ(text_words.size(), 2u);
  EXPECT_EQ(text_words[0].word, u"hello");
  EXPECT_EQ(text_words[0].position, 2u);
  EXPECT_EQ(text_words[1].word, u"w\u00f6rld");
  EXPECT_EQ(text_words[1].position, 9u);

  // Text that cannot be broken (an unpaired surrogate) gives nothing.
  words.clear();
  QueryParser().SplitQueryWords(u"a\xD800", &words);
  EXPECT_TRUE(words.empty());
}

TEST(SuggestionQueryTest, TrimsTextAndCollectsTerms) {
  struct Case {
    std::string input;
    std::string text;
    std::vector<std::string> terms;
  };
  const Case cases[] = {
      {"  Foo Bar  ", "Foo Bar", {"foo", "bar"}},
      {"say \"Hello, World\" now", "say \"Hello, World\" now", {"say", "hello, world", "now"}},
      {"\u00aba b\u00bb c", "\u00aba b\u00bb c", {"a b", "c"}},
      {"x \"y z", "x \"y z", {"x"}},  // an open phrase gives no term
      {"\"\"", "\"\"", {""}},         // two quotes: one empty term
      {"\u2018Hi\u2019 \u201cTo\u201d", "\u2018Hi\u2019 \u201cTo\u201d", {"hi", "to"}},
      {"\u201eno\u201c", "\u201eno\u201c", {"no"}},  // U+201E opens nothing; U+201C opens
      {"\u00aba\u2019 b", "\u00aba\u2019 b", {}},    // the wrong closing quote closes nothing
      {"\u3000\tTab\u00a0", "Tab", {"tab"}},
  };
  for (const Case& c : cases) {
    SuggestionQuery q(c.input);
    EXPECT_EQ(q.text, c.text) << c.input;
    EXPECT_EQ(q.terms, c.terms) << c.input;
  }
}

// Texts prepared from UTF-8 and matched over word ranges give what the plain way gives:
// the text converted to UTF-16, lower-cased, split into word strings by the break
// iterator and matched node by node. Mixed case, accents, scripts without spaces, letters
// whose lower case is longer, surrogate pairs, malformed UTF-8, digits and punctuation.
TEST(QueryParserTest, PreparedUTF8TextMatchesAsThePlainWay) {
  const char* const texts[] = {
      "",
      "Daily NEWS today",
      "http://www.Site12.example/news/2024?q=Daily#Top",
      "don't stop-me now_please",
      "\xC3\x89"
      "dition sp\xC3\xA9"
      "ciale",  // Édition spéciale
      "STRA\xC3\x9F"
      "E stra\xC3\x9F"
      "e",                         // STRAßE straße
      "\xC4\xB0stanbul ISTANBUL",  // İstanbul: its lower case is one unit longer
      "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xBF\xCE\xB4\xCF\x8C\xCF\x82",  // ΟΔΟΣ οδός
      "\xD0\x9D\xD0\xBE\xD0\xB2\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8 news",      // Новости news
      "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\xA9\xE6\xB0\x97",       // 東京の天気
      "\xEA\xB0\x80\xEB\x82\x98\xEB\x8B\xA4 \xEB\x89\xB4\xEC\x8A\xA4",      // 가나다 뉴스
      "emoji \xF0\x9F\x98\x80 news\xF0\x9F\x98\x80"
      "daily",
      "bad \xFF\xFE utf8 \xC3",
      "123 456 7a8",
      "...,,,!!!",
      "  news  ",
  };
  const char* const queries[] = {"news",
                                 "new",
                                 "daily news",
                                 "\"daily news\"",
                                 "dition",
                                 "\xC3\xA9",
                                 "stra",
                                 "istanbul",
                                 "i\xCC\x87stanbul",
                                 "\xCE\xBF\xCE\xB4",
                                 "\xEB\x89\xB4",
                                 "\xE6\x9D\xB1",
                                 "don",
                                 "123",
                                 "site12 top",
                                 "utf8",
                                 "\xF0\x9F\x98\x80",
                                 "me now",
                                 "stop me"};
  QueryParser parser;
  int matches = 0;
  // Serves every ASCII text in turn, as a caller's kept text does: what one text left in it
  // must not show in the next.
  MatchText from_lower;
  for (const char* text : texts) {
    const std::u16string utf16 = base::UTF8ToUTF16(text);
    const std::u16string lower = String16ToLower(utf16.data(), utf16.size());
    std::vector<QueryWord> words;
    TextBreakIterator iter(lower, BREAK_WORD);
    if (iter.Init()) {
      while (iter.Advance())
        if (iter.IsWord() && !iter.Token().empty()) words.push_back(QueryWord{iter.Token(), iter.prev()});
    }
    MatchText prepared;
    parser.PrepareUTF8Text(text, &prepared);
    EXPECT_EQ(prepared.lower, lower) << text;
    EXPECT_EQ(prepared.same_length, lower.size() == utf16.size()) << text;
    // ASCII text lower-cased by the caller is prepared alike.
    const std::string_view bytes = text;
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
      parser.PrepareLowerASCIIText(base::UTF16ToUTF8(lower), &from_lower);
      EXPECT_EQ(from_lower.lower, lower) << text;
      EXPECT_TRUE(from_lower.same_length) << text;
    }
    for (const char* query : queries) {
      Nodes nodes(base::UTF8ToUTF16(query));
      MatchPositions expected_positions;
      bool expected = !nodes.list.empty() && !words.empty();
      for (const QueryNode* node : nodes.list)
        expected = expected && node->MatchInWords(Views(words), &expected_positions);
      MergeMatchPositions(&expected_positions);
      if (lower.size() != utf16.size()) expected_positions.clear();

      MatchPositions positions = {{99, 100}};
      const bool matched = parser.MatchesText(&prepared, nodes.list, &positions);
      EXPECT_EQ(matched, expected) << text << " / " << query;
      if (matched && expected) {
        EXPECT_EQ(positions, expected_positions) << text << " / " << query;
      }
      matches += expected;
      EXPECT_EQ(parser.MatchesText(&prepared, nodes.list, nullptr), expected) << text << " / " << query;
      if (ascii) {
        positions.clear();
        EXPECT_EQ(parser.MatchesText(&from_lower, nodes.list, &positions), expected) << text << " / " << query;
        if (expected) {
          EXPECT_EQ(positions, expected_positions) << text << " / " << query;
        }
      }
    }
    // Once broken, the text's word ranges are the iterator's words.
    ASSERT_EQ(prepared.words.size(), prepared.broken ? words.size() : 0u) << text;
    for (size_t i = 0; i < prepared.words.size(); ++i) {
      EXPECT_EQ(prepared.words[i].begin, words[i].position) << text;
      EXPECT_EQ(lower.substr(prepared.words[i].begin, prepared.words[i].end - prepared.words[i].begin), words[i].word)
          << text;
    }
  }
  EXPECT_GT(matches, 15);  // the cases reach both answers
}

}  // namespace
