/*
 * Checks the text breaker by walking short strings and comparing the resulting pieces with literal
 * lists, then checks lower-casing against a table of inputs and outputs. Most breaker tests go
 * through one helper, which builds an iterator, initialises it, advances it to the end and records
 * each piece's range, word flag and token; another keeps just the word tokens. The tests for
 * empty, malformed and unknown-type input drive the iterator by hand, because they look at its
 * state around a failed Init or Advance.
 */
#include "services/text/text_break_iterator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk/base/utf_string_conversions.h"

namespace {

// One step of the iterator as a value, with the piece at text[prev, pos). The defaulted comparison
// lets whole vectors be matched in one expectation.
struct Piece {
  size_t prev;
  size_t pos;
  bool word;
  std::u16string token;
  bool operator==(const Piece&) const = default;
};

// GoogleTest uses this to print pieces when a comparison fails, for example ["0,3 word "foo"]
// without the first quote.
std::ostream& operator<<(std::ostream& out, const Piece& p) {
  return out << "[" << p.prev << "," << p.pos << (p.word ? " word " : " ") << '"' << base::UTF16ToUTF8(p.token)
             << "\"]";
}

// Walks the whole text and returns its pieces. A failed Init is recorded but does not stop the
// walk, so this is for text that the mode accepts.
std::vector<Piece> Pieces(const std::u16string& text, TextBreakType type) {
  TextBreakIterator iter(text, type);
  EXPECT_TRUE(iter.Init());
  std::vector<Piece> pieces;
  while (iter.Advance()) {
    pieces.push_back({iter.prev(), iter.pos(), iter.IsWord(), iter.Token()});
    // Ties the two ways of reading a piece together: the token must equal the text between prev()
    // and pos().
    EXPECT_EQ(text.substr(iter.prev(), iter.pos() - iter.prev()), iter.Token());
  }
  EXPECT_EQ(iter.pos(), TextBreakIterator::npos);
  return pieces;
}

// The words of a text, in word mode.
std::vector<std::u16string> Words(const std::u16string& text) {
  std::vector<std::u16string> words;
  for (const Piece& p : Pieces(text, BREAK_WORD))
    if (p.word) words.push_back(p.token);
  return words;
}

// Each piece starts where the one before it ended, so quotes and spaces show up as non-word pieces
// instead of being skipped.
TEST(TextBreakIteratorTest, WordModeTilesTheTextIntoWordsAndTheRunsBetween) {
  EXPECT_EQ(Pieces(u"foo bar", BREAK_WORD),
            (std::vector<Piece>{{0, 3, true, u"foo"}, {3, 4, false, u" "}, {4, 7, true, u"bar"}}));
  EXPECT_EQ(Pieces(u"\"new york\"", BREAK_WORD), (std::vector<Piece>{{0, 1, false, u"\""},
                                                                     {1, 4, true, u"new"},
                                                                     {4, 5, false, u" "},
                                                                     {5, 9, true, u"york"},
                                                                     {9, 10, false, u"\""}}));
}

// ASCII text is broken without the tokenizer; it must tile, mark words and give tokens
// exactly as the tokenizer does, which still breaks the same text once a character beyond
// ASCII follows it (after a line feed, where every text breaks).
TEST(TextBreakIteratorTest, AsciiTextBreaksAsTheTokenizerBreaksIt) {
  const std::u16string texts[] = {
      u"Daily news: example.com/a_b?q=1,000 & 3.14",
      u"don't 'quote' a.b. .c __ _ x_1 1_y me@host",
      u"  two  spaces\t\ttabs\r\nline\x0B",
      u"",
  };
  for (const std::u16string& text : texts) {
    // The added line feed and letter form the last two pieces, and dropping them leaves the
    // tokenizer's answer for the text alone. For the empty text exactly two pieces come back and
    // none remain, hence the check for at least two before the resize.
    std::vector<Piece> expected = Pieces(text + u"\n\u00E9", BREAK_WORD);
    ASSERT_GE(expected.size(), 2u);
    expected.resize(expected.size() - 2);
    EXPECT_EQ(Pieces(text, BREAK_WORD), expected) << base::UTF16ToUTF8(text);
  }
}

TEST(TextBreakIteratorTest, EmptyTextHasNoPieces) {
  std::u16string empty;
  TextBreakIterator iter(empty, BREAK_WORD);
  ASSERT_TRUE(iter.Init());
  EXPECT_FALSE(iter.Advance());
  EXPECT_EQ(iter.pos(), TextBreakIterator::npos);
  // The failed step still moves the old pos(), 0, into prev() before pos() becomes npos.
  EXPECT_EQ(iter.prev(), 0u);
}

TEST(TextBreakIteratorTest, WordsOfOtherScriptsAndShapes) {
  struct Case {
    std::u16string text;
    std::vector<std::u16string> words;
  };
  // Apostrophes and full stops between letters, and underscores, do not split a word, while the
  // comma and exclamation mark stay out of it.
  const Case cases[] = {
      {u"Daily News, 2014!", {u"Daily", u"News", u"2014"}},
      {u"don't stop", {u"don't", u"stop"}},
      {u"www.example.com/a_b", {u"www.example.com", u"a_b"}},
      {u"\ud55c\uad6d\uc5b4 \ub274\uc2a4", {u"\ud55c\uad6d\uc5b4", u"\ub274\uc2a4"}},  // Hangul
      {u"\u0627\u0644\u0623\u062e\u0628\u0627\u0631 \u0627\u0644\u064a\u0648\u0645",
       {u"\u0627\u0644\u0623\u062e\u0628\u0627\u0631", u"\u0627\u0644\u064a\u0648\u0645"}},  // Arabic
      // Japanese has no spaces: ICU's dictionary splits the words.
      {u"\u6771\u4eac\u90fd\u306e\u5929\u6c17", {u"\u6771\u4eac", u"\u90fd", u"\u306e", u"\u5929\u6c17"}},
      {u"\U0001F600 x", {u"x"}},  // an emoji is not a word
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.text), c.words) << base::UTF16ToUTF8(c.text);
}

// The literal is written in two parts because a "c" directly after \xD800 would be read as one
// more hexadecimal digit.
TEST(TextBreakIteratorTest, UnpairedSurrogateFailsWordModeAndStopsCharacterMode) {
  // clang-format off
  const std::u16string text = u"ab\xD800" "c";
  // clang-format on
  TextBreakIterator words(text, BREAK_WORD);
  EXPECT_FALSE(words.Init());
  // After a failed Init the iterator can still be called: it yields no piece and an empty token.
  EXPECT_FALSE(words.Advance());
  EXPECT_EQ(words.Token(), u"");

  TextBreakIterator chars(text, BREAK_CHARACTER);
  ASSERT_TRUE(chars.Init());
  EXPECT_TRUE(chars.Advance());
  EXPECT_TRUE(chars.Advance());
  EXPECT_EQ(chars.Token(), u"b");
  // Character mode accepts the text at Init and stops on reaching the surrogate, so the "c" after
  // it is never returned.
  EXPECT_FALSE(chars.Advance());
}

TEST(TextBreakIteratorTest, CharacterModeKeepsSurrogatePairsTogether) {
  // The emoji fills units 1 and 2, so its piece is [1, 3).
  EXPECT_EQ(Pieces(u"a\U0001F600", BREAK_CHARACTER),
            (std::vector<Piece>{{0, 1, false, u"a"}, {1, 3, false, u"\U0001F600"}}));
}

TEST(TextBreakIteratorTest, NewlineModeYieldsLinesWithTheirTerminators) {
  EXPECT_EQ(Pieces(u"one\ntwo\r\nthree", BREAK_NEWLINE),
            (std::vector<Piece>{{0, 4, false, u"one\n"}, {4, 9, false, u"two\r\n"}, {9, 14, false, u"three"}}));
  // A lone carriage return and U+2028 also end lines, and a final terminator leaves no empty piece
  // after it.
  EXPECT_EQ(Pieces(u"a\rb\u2028c\n", BREAK_NEWLINE),
            (std::vector<Piece>{{0, 2, false, u"a\r"}, {2, 4, false, u"b\u2028"}, {4, 6, false, u"c\n"}}));
  EXPECT_EQ(Pieces(u"\n\n", BREAK_NEWLINE), (std::vector<Piece>{{0, 1, false, u"\n"}, {1, 2, false, u"\n"}}));
  EXPECT_TRUE(Pieces(u"", BREAK_NEWLINE).empty());
}

TEST(TextBreakIteratorTest, SpaceModeEndsPiecesAfterTheirSpaces) {
  EXPECT_EQ(Pieces(u"go to it", BREAK_SPACE),
            (std::vector<Piece>{{0, 3, false, u"go "}, {3, 6, false, u"to "}, {6, 8, false, u"it"}}));
}

TEST(TextBreakIteratorTest, UnknownTypeFailsInit) {
  const std::u16string text = u"x";
  // The enum has a fixed underlying type, so casting 7, which names no enumerator, is well
  // defined.
  TextBreakIterator iter(text, static_cast<TextBreakType>(7));
  EXPECT_FALSE(iter.Init());
}

TEST(String16ToLowerTest, LowerCasesWithoutLocale) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  const Case cases[] = {
      {u"", u""},
      {u"Hello WORLD", u"hello world"},
      {u"@AZ[`az{ 09~\x7F", u"@az[`az{ 09~\x7F"},  // the characters around the letters
      {u"\u00c9COLE \u0391\u0392\u0393", u"\u00e9cole \u03b1\u03b2\u03b3"},
      {u"I\u0130", u"ii\u0307"},  // no Turkish rules: dotted capital I takes two units
      {u"\u1E9E", u"\u00df"},     // capital sharp s
      {u"\ud55c\uad6d", u"\ud55c\uad6d"},
      // clang-format off
      {u"a\xD800" "B", u"a\uFFFD" "b"},  // an unpaired surrogate is replaced
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(String16ToLower(c.in.data(), c.in.size()), c.out) << base::UTF16ToUTF8(c.in);
  }
}

}  // namespace
