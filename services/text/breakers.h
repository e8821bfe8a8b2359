// The breakers behind TextBreakIterator, one per kind of breaking.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "sdk/text/string_tokenizer.h"
#include "services/text/text_break_iterator.h"

class StringTokenizer;

// Words or line-break pieces, from the platform tokenizer.
class TokenBreaker : public BreakIterator {
 public:
  // `type` is the tokenizer type: 1 word boundaries, 2 line breaks. Null when the
  // tokenizer cannot be made.
  static std::unique_ptr<TokenBreaker> initWithString(const base::string16& string, int type);
  ~TokenBreaker() override;

  bool advance() override;
  bool isWord() const override;
  base::string16 token() const override;
  size_t location() const override;

 private:
  explicit TokenBreaker(std::unique_ptr<StringTokenizer> tokenizer);
  std::unique_ptr<StringTokenizer> tokenizer_;
};

// Word-boundary pieces worked out ahead (sdk::BreakAsciiWords); a piece is a word unless
// it holds no letters, as with the tokenizer.
class PieceBreaker : public BreakIterator {
 public:
  PieceBreaker(const base::string16& string, std::vector<sdk::WordPiece> pieces)
      : string_(string), pieces_(std::move(pieces)) {}
  bool advance() override;
  bool isWord() const override;
  base::string16 token() const override;
  size_t location() const override { return next_ == 0 ? 0 : pieces_[next_ - 1].end; }

 private:
  const base::string16& string_;  // the iterator's string, which outlives it
  const std::vector<sdk::WordPiece> pieces_;
  size_t next_ = 0;  // the piece after the one just passed
};

// Unicode characters; never words.
class CharacterBreaker : public BreakIterator {
 public:
  explicit CharacterBreaker(const base::string16& string) : string_(string) {}

  bool advance() override;
  bool isWord() const override { return false; }
  base::string16 token() const override;
  size_t location() const override { return static_cast<size_t>(current_); }

 private:
  const base::string16 string_;
  long previous_ = -1;
  long current_ = 0;
};

// Lines, each with its terminator (LF, CR, CR LF, NEL, LS or PS); never words.
class NewlineBreaker : public BreakIterator {
 public:
  explicit NewlineBreaker(const base::string16& string) : string_(string) {}

  bool advance() override;
  bool isWord() const override { return false; }
  base::string16 token() const override;
  size_t location() const override { return static_cast<size_t>(range_.location + range_.length); }

 private:
  const base::string16 string_;
  sdk::TextRange range_;
};
