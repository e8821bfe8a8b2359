#include "sdk/text/string_tokenizer.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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
