// StringTokenizer: walks a string token by token with the platform's locale-aware string
// tokenizer, remembering the current token's range, whether it is a word, and its text.
// The token breaker of TextBreakIterator (text_break_iterator.h) makes one per string.
//
// Types: 0 words only (every token a word); 1 word boundaries (words and the runs between
// them; a token is a word unless it holds no letters); 2 line-break opportunities (never
// words); any other value walks words and calls none of them words.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sdk/text/string_tokenizer.h"

class StringTokenizer {
 public:
  // Copies the string. Null when the platform tokenizer cannot be made.
  static std::unique_ptr<StringTokenizer> initWithString(const std::u16string& string, int64_t type);

  // Moves to the next token; from the start, to the token that covers index 0 (so with
  // words only, a text that begins with a blank has none). NO when there is no such
  // token, leaving range, word flag and token text as they were.
  bool advance();
  // Moves to the token that contains the index, answering as advance. With
  // sdk::TextRange::kNotFound it goes back to the start (no range, not a word, no text)
  // and answers YES.
  bool advanceToIndex(uint64_t index);

  // The current token's text (made once per move); empty before the first move.
  const std::u16string& token() const;
  const std::u16string& string() const { return string_; }
  int64_t type() const { return type_; }
  // Location sdk::TextRange::kNotFound and length 0 before the first move.
  sdk::TextRange range() const { return range_; }
  bool isWord() const { return word_; }

 private:
  StringTokenizer(std::unique_ptr<sdk::CFStringTokenizer> tokenizer, const std::u16string& string, int64_t type);
  bool advancedWithResult(uint32_t token_type);

  std::unique_ptr<sdk::CFStringTokenizer> tokenizer_;
  bool word_ = false;
  std::u16string string_;
  int64_t type_;
  sdk::TextRange range_;
  mutable std::optional<std::u16string> token_;
};
