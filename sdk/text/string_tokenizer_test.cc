#include "sdk/text/string_tokenizer.h"

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/foundation/locale.h"

namespace sdk {
namespace {

std::vector<std::u16string> Words(CFStringTokenizer* tokenizer, const std::u16string& text) {
  std::vector<std::u16string> words;
  while (tokenizer->advanceToNextToken() != kCFStringTokenizerTokenNone) {
    const TextRange r = tokenizer->currentTokenRange();
    words.push_back(text.substr(r.location, r.length));
  }
  return words;
}

std::vector<std::u16string> Words(const std::u16string& text) {
  std::unique_ptr<CFStringTokenizer> tokenizer = CFStringTokenizer::create(text, kCFStringTokenizerUnitWord, "en");
  EXPECT_TRUE(tokenizer);
  return tokenizer ? Words(tokenizer.get(), text) : std::vector<std::u16string>();
}

// A finished tokenizer's iterator serves the next text of its thread: whatever one text
// left in it (a position, a longer text, an unfinished walk) must not show in the next.
TEST(CFStringTokenizerTest, IteratorsServeTextAfterTextAndSideBySide) {
  const std::u16string longText = u"Daily news, weather and sports from example.com";
  const std::vector<std::u16string> longWords = {u"Daily",  u"news", u"weather",    u"and",
                                                 u"sports", u"from", u"example.com"};
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Words(longText), longWords);
    EXPECT_EQ(Words(u"a b"), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_EQ(Words(u""), std::vector<std::u16string>());
    // Left after one token: the next tokenizer starts at the beginning of its own text.
    auto unfinished = CFStringTokenizer::create(longText, kCFStringTokenizerUnitWord, "en");
    ASSERT_TRUE(unfinished);
    ASSERT_NE(unfinished->advanceToNextToken(), kCFStringTokenizerTokenNone);
  }

  // Two alive at once on one thread, walked in turns, and a line breaker beside them.
  const std::u16string second = u"one two";
  auto a = CFStringTokenizer::create(longText, kCFStringTokenizerUnitWord, "en");
  auto b = CFStringTokenizer::create(second, kCFStringTokenizerUnitWord, "en");
  auto lines = CFStringTokenizer::create(second, kCFStringTokenizerUnitLineBreak, "en");
  ASSERT_TRUE(a && b && lines);
  ASSERT_NE(a->advanceToNextToken(), kCFStringTokenizerTokenNone);
  EXPECT_EQ(Words(b.get(), second), (std::vector<std::u16string>{u"one", u"two"}));
  EXPECT_EQ(Words(lines.get(), second), (std::vector<std::u16string>{u"one ", u"two"}));
  std::vector<std::u16string> rest = Words(a.get(), longText);
  EXPECT_EQ(rest, std::vector<std::u16string>(longWords.begin() + 1, longWords.end()));

  // Made on one thread, finished on another, while both go on making their own.
  std::unique_ptr<CFStringTokenizer> moved = CFStringTokenizer::create(second, kCFStringTokenizerUnitWord, "en");
  std::thread other([&] {
    EXPECT_EQ(Words(second), (std::vector<std::u16string>{u"one", u"two"}));
    moved.reset();
    EXPECT_EQ(Words(longText), longWords);
  });
  other.join();
  EXPECT_EQ(Words(longText), longWords);
}

TEST(CFStringTokenizerTest, GoToTokenAtIndexThenWalksOn) {
  const std::u16string text = u"ab, cd ef";
  struct Case {
    CFStringTokenizerUnit unit;
    uint64_t index;
    TextRange found;  // kNotFound: no token holds the index
    std::vector<std::u16string> after;
  };
  const Case cases[] = {
      {kCFStringTokenizerUnitWord, 0, {0, 2}, {u"cd", u"ef"}},
      {kCFStringTokenizerUnitWord, 5, {4, 2}, {u"ef"}},
      {kCFStringTokenizerUnitWord, 2, {}, {u"cd", u"ef"}},  // the comma: between words
      {kCFStringTokenizerUnitWord, 3, {}, {u"cd", u"ef"}},
      {kCFStringTokenizerUnitWord, 9, {}, {}},
      {kCFStringTokenizerUnitWordBoundary, 2, {2, 1}, {u" ", u"cd", u" ", u"ef"}},
      {kCFStringTokenizerUnitWordBoundary, 8, {7, 2}, {}},
      {kCFStringTokenizerUnitLineBreak, 1, {0, 4}, {u"cd ", u"ef"}},
  };
  for (const Case& c : cases) {
    auto tokenizer = CFStringTokenizer::create(text, c.unit, "en");
    ASSERT_TRUE(tokenizer);
    // From anywhere: a walk part done, then the jump.
    tokenizer->advanceToNextToken();
    tokenizer->advanceToNextToken();
    const uint32_t type = tokenizer->goToTokenAtIndex(c.index);
    EXPECT_EQ(type == kCFStringTokenizerTokenNone, c.found.location == TextRange::kNotFound) << c.index;
    EXPECT_EQ(tokenizer->currentTokenRange(), c.found) << c.unit << " at " << c.index;
    EXPECT_EQ(Words(tokenizer.get(), text), c.after) << c.unit << " at " << c.index;
  }
}

// The word-boundary pieces a tokenizer gives a text in a locale.
std::vector<WordPiece> TokenizerPieces(const std::u16string& text, const std::string& locale) {
  std::vector<WordPiece> pieces;
  auto tokenizer = CFStringTokenizer::create(text, kCFStringTokenizerUnitWordBoundary, locale);
  EXPECT_TRUE(tokenizer);
  if (!tokenizer) return pieces;
  for (uint32_t type; (type = tokenizer->advanceToNextToken()) != kCFStringTokenizerTokenNone;) {
    const TextRange r = tokenizer->currentTokenRange();
    pieces.push_back(WordPiece{static_cast<uint32_t>(r.location + r.length), type});
  }
  return pieces;
}

std::string Show(const std::u16string& text, const std::vector<WordPiece>& pieces) {
  std::string out;
  for (char16_t c : text) out += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : "<" + std::to_string(c) + ">";
  out += " ->";
  for (const WordPiece& p : pieces) out += " " + std::to_string(p.end) + "/" + std::to_string(p.type);
  return out;
}

void ExpectSameAsTokenizer(const std::u16string& text, const std::string& locale) {
  std::vector<WordPiece> fast;
  ASSERT_TRUE(BreakAsciiWords(text, &fast, locale)) << Show(text, {});
  const std::vector<WordPiece> slow = TokenizerPieces(text, locale);
  ASSERT_EQ(Show(text, fast), Show(text, slow)) << locale;
}

// Texts whose breaks and types hinge on the rules' details: joiners between letters and
// between numbers, underscores, "@", line ends, runs of spaces, the colon.
const char16_t* const kWordRuleTexts[] = {
    u"don't stop",
    u"example.com/a_b?c=1",
    u"3.14, 1,000; 2;3",
    u"a.1 1.a a'1 1'a",
    u"a:b 1:2",
    u"x__y __ _ _1 1_ a_1 1_a",
    u"me@host.example",
    u"a\r\nb\r\rc\n\nd\x0B\x0C"
    u"e",
    u"a  b\t\tc - d",
    u"'quoted' \"double\" .lead trail. 1. .1",
    u"a.b.c 1.2.3 a..b 1,,2",
    u"",
    u" ",
    u"_",
    u"\x7F\x01",
};

// Without a break iterator, ASCII text gets the same pieces and types as the tokenizer:
// the texts above, every text of up to three characters over one of each kind, and random
// texts over all of ASCII.
TEST(BreakAsciiWordsTest, SameAsTheTokenizer) {
  for (const char16_t* text : kWordRuleTexts) ExpectSameAsTokenizer(text, "en");
  static constexpr char16_t kKinds[] = u"a1_.',;: \t-\r\n\x0B\"@Z\x00\x7F";
  const std::u16string kinds(kKinds, std::size(kKinds) - 1);
  for (char16_t a : kinds) {
    ExpectSameAsTokenizer(std::u16string(1, a), "en");
    for (char16_t b : kinds) {
      ExpectSameAsTokenizer(std::u16string{a, b}, "en");
      for (char16_t c : kinds) ExpectSameAsTokenizer(std::u16string{a, b, c}, "en");
    }
  }
  std::mt19937 rng(51);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text(rng() % 40, u' ');
    // Half the texts mostly letters, digits and joiners, where the rules have most to say.
    for (char16_t& c : text) c = round % 2 ? kinds[rng() % kinds.size()] : char16_t(rng() % 0x80);
    ExpectSameAsTokenizer(text, "en");
  }
}

// Text beyond ASCII and locales with rules of their own go to the tokenizer.
TEST(BreakAsciiWordsTest, RefusesOtherTextAndLocalesWithOtherRules) {
  std::vector<WordPiece> pieces = {{1, 1}};
  EXPECT_FALSE(BreakAsciiWords(u"caf\u00E9 au lait", &pieces, "en"));
  EXPECT_TRUE(pieces.empty());
  EXPECT_FALSE(BreakAsciiWords(u"a\U0001F600", &pieces, "en"));
  // Wherever a locale's tokenizer breaks these texts otherwise than the root rules do (the
  // colon joins letters in Swedish; the full stop parts them in POSIX), the locale is
  // refused; wherever it is accepted, its pieces are the tokenizer's.
  for (const char* locale : {"", "en", "de", "sv", "fi", "en_US_POSIX", "ja"}) {
    bool differs = false;
    for (const char16_t* text : kWordRuleTexts) {
      std::vector<WordPiece> a = TokenizerPieces(text, locale), b = TokenizerPieces(text, "root");
      differs = differs || Show(text, a) != Show(text, b);
    }
    if (!BreakAsciiWords(u"a", &pieces, locale)) continue;
    EXPECT_FALSE(differs) << locale;
    for (const char16_t* text : kWordRuleTexts) ExpectSameAsTokenizer(text, locale);
  }
  EXPECT_FALSE(BreakAsciiWords(u"a", &pieces, "sv"));
  EXPECT_FALSE(BreakAsciiWords(u"a", &pieces, "en_US_POSIX"));
}

// Without a locale the user's first preferred language decides, as it stands at each
// break: a change of the language list between two breaks of a thread, made on that
// thread or another, shows in the second.
TEST(BreakAsciiWordsTest, FollowsChangesOfThePreferredLanguages) {
  std::vector<WordPiece> pieces;
  Locale::setPreferredLanguages({"en"});
  EXPECT_TRUE(BreakAsciiWords(u"a:b", &pieces));
  Locale::setPreferredLanguages({"sv", "en"});
  EXPECT_FALSE(BreakAsciiWords(u"a:b", &pieces));
  EXPECT_TRUE(pieces.empty());
  std::thread([] { Locale::setPreferredLanguages({"en", "sv"}); }).join();
  ASSERT_TRUE(BreakAsciiWords(u"a:b", &pieces));
  EXPECT_EQ(pieces.size(), 3u);  // the colon parts the letters under the root rules
  std::vector<bool> answers;
  std::thread([&answers] {
    std::vector<WordPiece> own;
    answers.push_back(BreakAsciiWords(u"a:b", &own));
    std::thread([] { Locale::setPreferredLanguages({"sv"}); }).join();
    answers.push_back(BreakAsciiWords(u"a:b", &own));
    Locale::reset();
    answers.push_back(BreakAsciiWords(u"a:b", &own));
  }).join();
  EXPECT_EQ(answers, std::vector<bool>({true, false, true}));
  EXPECT_TRUE(BreakAsciiWords(u"a:b", &pieces));
  // An explicit locale is not the user's.
  Locale::setPreferredLanguages({"sv"});
  EXPECT_TRUE(BreakAsciiWords(u"a:b", &pieces, "en"));
  EXPECT_FALSE(BreakAsciiWords(u"a:b", &pieces));
  Locale::reset();
}

// Case mapping follows the locale's rules and may change the length.
TEST(CaseMappingTest, UpperLowerAndTitleCaseByLocale) {
  struct Case {
    std::u16string text;
    std::string locale;
    std::u16string lower, upper, title;
  };
  const Case cases[] = {
      {u"single column VIEW", "", u"single column view", u"SINGLE COLUMN VIEW", u"Single Column View"},
      {u"stra\u00DFe", "", u"stra\u00DFe", u"STRASSE", u"Stra\u00DFe"},
      {u"istanbul I", "tr", u"istanbul \u0131", u"\u0130STANBUL I", u"\u0130stanbul I"},
      {u"", "", u"", u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LowercaseString(c.text, c.locale), c.lower);
    EXPECT_EQ(UppercaseString(c.text, c.locale), c.upper);
    EXPECT_EQ(CapitalizedString(c.text, c.locale), c.title);
  }
}

}  // namespace
}  // namespace sdk
