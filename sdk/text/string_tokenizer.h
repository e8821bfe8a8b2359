// The platform's locale-aware string tokenizer (CFStringTokenizer), over ICU's break
// iterators. It walks UTF-16 text token by token, in one of three units:
//
//   kCFStringTokenizerUnitWord          words only; the pieces between them are skipped
//   kCFStringTokenizerUnitWordBoundary  words and the runs between them, tiling the text
//   kCFStringTokenizerUnitLineBreak     the pieces between line-break opportunities
//
// Each move answers the token's type: kCFStringTokenizerTokenNone when there is no token
// (the end was passed), else kCFStringTokenizerTokenNormal with flags. What counts as a
// word follows ICU's word rules (letters, digits and ideographs; "don't" and
// "example.com" are single words); a piece with no letter, digit or ideograph (white
// space, punctuation, symbols) carries kCFStringTokenizerTokenHasNonLettersMask.
//
// One thread at a time; offsets are UTF-16 units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sdk {

// A range of UTF-16 units; kNotFound as location means no range.
struct TextRange {
  static constexpr uint64_t kNotFound = 0x7FFFFFFF;
  uint64_t location = kNotFound;
  uint64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

enum CFStringTokenizerUnit : uint32_t {
  kCFStringTokenizerUnitWord = 0,
  kCFStringTokenizerUnitLineBreak = 3,
  kCFStringTokenizerUnitWordBoundary = 4,
};

enum CFStringTokenizerTokenType : uint32_t {
  kCFStringTokenizerTokenNone = 0,
  kCFStringTokenizerTokenNormal = 1,
  kCFStringTokenizerTokenHasHasNumbersMask = 1 << 3,
  kCFStringTokenizerTokenHasNonLettersMask = 1 << 4,
  kCFStringTokenizerTokenIsCJWordMask = 1 << 5,
};

class CFStringTokenizer {
 public:
  // A tokenizer over the whole text for the given locale (an ICU or BCP 47 name; empty for
  // the user's first preferred language). Null when ICU cannot make the break iterator.
  static std::unique_ptr<CFStringTokenizer> create(std::u16string text, CFStringTokenizerUnit unit,
                                                   const std::string& locale = "");
  ~CFStringTokenizer();
  CFStringTokenizer(const CFStringTokenizer&) = delete;
  CFStringTokenizer& operator=(const CFStringTokenizer&) = delete;

  // Moves to the next token (the first one on the first call).
  uint32_t advanceToNextToken();
  // Moves to the token that contains the index. None when no token does (past the end,
  // or, for the word unit, a piece between words): there is then no current token, and
  // the next advanceToNextToken moves to the first token after the index.
  uint32_t goToTokenAtIndex(uint64_t index);
  // The current token's range; kNotFound before the first token and after the end.
  TextRange currentTokenRange() const { return range_; }

 private:
  CFStringTokenizer(std::u16string text, CFStringTokenizerUnit unit, void* iterator);

  const std::u16string text_;  // the iterator reads this copy
  const CFStringTokenizerUnit unit_;
  void* iterator_;  // UBreakIterator
  // The thread's iterator store that gave the iterator, with its kind and locale: the
  // iterator goes back there when this tokenizer ends on that thread.
  const void* owner_ = nullptr;
  int kind_ = 0;
  std::string locale_;
  bool started_ = false;
  bool done_ = false;
  TextRange range_;
};

// One piece of a text broken at word boundaries: where it ends and the token type the
// word-boundary unit answers for it.
struct WordPiece {
  uint32_t end;
  uint32_t type;
};

// The word-boundary pieces of a text of ASCII characters only, worked out without a break
// iterator: the pieces and types the tokenizer's word-boundary unit gives, in a locale
// whose word rules are ICU's root rules (checked once per thread and locale; empty: the
// user's first preferred language). False, with `pieces` empty, for a text with any
// character above U+007F or a locale whose word rules differ; break such text with a
// tokenizer. Words are the common case of every index and query, and an iterator costs
// far more than these few rules.
bool BreakAsciiWords(const std::u16string& text, std::vector<WordPiece>* pieces, const std::string& locale = "");

// Lower-cases UTF-16 text with the full Unicode case mapping of the given locale (empty:
// locale-independent). The result may differ in length from the text. Unpaired
// surrogates come out as U+FFFD. Thread-safe.
std::u16string LowercaseString(const std::u16string& text, const std::string& locale = "");
// The same for upper case, and for title case (each word's first letter upper-cased, the
// rest lower-cased, words as the locale's word breaking finds them).
std::u16string UppercaseString(const std::u16string& text, const std::string& locale = "");
std::u16string CapitalizedString(const std::u16string& text, const std::string& locale = "");

}  // namespace sdk
