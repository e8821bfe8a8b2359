/*
 * Drives StringTokenizer through a table of walks. Each walk is a text, a type and a list of
 * moves, and after every move the answer, range, word flag and token text are compared with the
 * step's expectations. Steps in a walk share one tokenizer, so each depends on the moves before
 * it.
 */
#include "services/text/string_tokenizer.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr uint64_t kNotFound = sdk::TextRange::kNotFound;

// One move and what the tokenizer holds after it.
struct Step {
  enum Op { kAdvance, kAdvanceTo } op;
  uint64_t index;  // for kAdvanceTo
  bool result;
  uint64_t location;
  uint64_t length;
  bool word;
  // Empty, not null, when there is no token, as it is compared as text.
  const char16_t* token;
};

// The name describes the rule being shown and is printed with each failure.
struct Walk {
  const char* name;
  const char16_t* text;
  int64_t type;
  std::vector<Step> steps;
};

// Describes an advance(); the index is not used and is set to 0. When the expected result is
// false, the other values repeat those of the step before, because a failed move changes nothing.
Step Advance(bool result, uint64_t location, uint64_t length, bool word, const char16_t* token) {
  return {Step::kAdvance, 0, result, location, length, word, token};
}

Step AdvanceTo(uint64_t index, bool result, uint64_t location, uint64_t length, bool word, const char16_t* token) {
  return {Step::kAdvanceTo, index, result, location, length, word, token};
}

// Offsets count UTF-16 units. "Hi, you" by word boundaries gives "Hi" at 0, "," at 2, " " at 3 and
// "you" at 4 with length 3. With words only, "hello, world" goes from 0 straight to 7, and index
// 5, on the comma, finds no token and leaves "world" current.
TEST(StringTokenizerTest, Walks) {
  const Walk walks[] = {
      {"word boundaries: letters are words, the rest is not; the end keeps the last token",
       u"Hi, you",
       1,
       {Advance(true, 0, 2, true, u"Hi"), Advance(true, 2, 1, false, u","), Advance(true, 3, 1, false, u" "),
        Advance(true, 4, 3, true, u"you"), Advance(false, 4, 3, true, u"you"), Advance(false, 4, 3, true, u"you")}},
      {"line breaks are never words",
       u"one two",
       2,
       {Advance(true, 0, 4, false, u"one "), Advance(true, 4, 3, false, u"two"), Advance(false, 4, 3, false, u"two")}},
      {"an index inside a token takes the whole token; not-found resets to the start",
       u"hello world",
       1,
       {AdvanceTo(8, true, 6, 5, true, u"world"), AdvanceTo(kNotFound, true, kNotFound, 0, false, u""),
        Advance(true, 0, 5, true, u"hello")}},
      {"the walk goes on from the token an index found",
       u"ab cd ef",
       1,
       {AdvanceTo(4, true, 3, 2, true, u"cd"), Advance(true, 5, 1, false, u" "), Advance(true, 6, 2, true, u"ef"),
        AdvanceTo(0, true, 0, 2, true, u"ab")}},
      {"an index past the end answers no and keeps the token",
       u"ab cd",
       1,
       {Advance(true, 0, 2, true, u"ab"), AdvanceTo(5, false, 0, 2, true, u"ab"),
        AdvanceTo(99, false, 0, 2, true, u"ab")}},
      {"the empty text has no token",
       u"",
       1,
       {Advance(false, kNotFound, 0, false, u""), Advance(false, kNotFound, 0, false, u"")}},
      {"words only: no token covers a leading blank, so the first advance answers no",
       u" hello",
       0,
       {Advance(false, kNotFound, 0, false, u""), AdvanceTo(3, true, 1, 5, true, u"hello")}},
      {"words only: punctuation is skipped, and an index on it finds nothing",
       u"hello, world",
       0,
       {Advance(true, 0, 5, true, u"hello"), Advance(true, 7, 5, true, u"world"),
        AdvanceTo(5, false, 7, 5, true, u"world")}},
      {"another type walks words and calls none a word",
       u"ab cd",
       7,
       {Advance(true, 0, 2, false, u"ab"), Advance(true, 3, 2, false, u"cd")}},
  };
  for (const Walk& walk : walks) {
    std::unique_ptr<StringTokenizer> tokenizer = StringTokenizer::initWithString(walk.text, walk.type);
    // Stops the test here, since the lines below use the pointer.
    ASSERT_TRUE(tokenizer) << walk.name;
    EXPECT_EQ(tokenizer->string(), walk.text);
    EXPECT_EQ(tokenizer->type(), walk.type);
    // Before any move the range is a default one and the text is empty.
    EXPECT_EQ(tokenizer->range(), sdk::TextRange()) << walk.name;
    EXPECT_EQ(tokenizer->token(), u"") << walk.name;
    for (size_t i = 0; i < walk.steps.size(); ++i) {
      const Step& step = walk.steps[i];
      const bool result = step.op == Step::kAdvance ? tokenizer->advance() : tokenizer->advanceToIndex(step.index);
      EXPECT_EQ(result, step.result) << walk.name << ", step " << i;
      EXPECT_EQ(tokenizer->range().location, step.location) << walk.name << ", step " << i;
      EXPECT_EQ(tokenizer->range().length, step.length) << walk.name << ", step " << i;
      EXPECT_EQ(tokenizer->isWord(), step.word) << walk.name << ", step " << i;
      EXPECT_EQ(tokenizer->token(), step.token) << walk.name << ", step " << i;
      // The text is made on the first request and cached, so the second request checks the cached
      // copy.
      EXPECT_EQ(tokenizer->token(), step.token) << walk.name << ", step " << i << " (asked again)";
    }
  }
}

}  // namespace
