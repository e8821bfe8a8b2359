/*
 * Wraps the platform tokenizer and keeps the current token's range, word flag and text beside it.
 * Both kinds of move end in advancedWithResult, which updates all three together or, when no token
 * was found, none of them. The range doubles as the record of whether a walk has begun.
 */
#include "services/text/string_tokenizer.h"

std::unique_ptr<StringTokenizer> StringTokenizer::initWithString(const std::u16string& string, int64_t type) {
  sdk::CFStringTokenizerUnit unit = sdk::kCFStringTokenizerUnitWord;
  if (type == 1) unit = sdk::kCFStringTokenizerUnitWordBoundary;
  if (type == 2) unit = sdk::kCFStringTokenizerUnitLineBreak;
  std::unique_ptr<sdk::CFStringTokenizer> tokenizer = sdk::CFStringTokenizer::create(string, unit);
  if (!tokenizer) return nullptr;
  return std::unique_ptr<StringTokenizer>(new StringTokenizer(std::move(tokenizer), string, type));
}

StringTokenizer::StringTokenizer(std::unique_ptr<sdk::CFStringTokenizer> tokenizer, const std::u16string& string,
                                 int64_t type)
    : tokenizer_(std::move(tokenizer)), string_(string), type_(type) {}

bool StringTokenizer::advance() {
  // A failed first move leaves the range unset, so the next call tries index 0 again. For " hello"
  // with words only, advance alone therefore never gets past the blank; advanceToIndex(3) does.
  if (range_.location == sdk::TextRange::kNotFound) return advancedWithResult(tokenizer_->goToTokenAtIndex(0));
  return advancedWithResult(tokenizer_->advanceToNextToken());
}

bool StringTokenizer::advanceToIndex(uint64_t index) {
  if (index == sdk::TextRange::kNotFound) {
    // The platform tokenizer is not moved here: the unset range is what sends the next advance to
    // index 0.
    range_ = sdk::TextRange();
    word_ = false;
    token_.reset();
    return true;
  }
  return advancedWithResult(tokenizer_->goToTokenAtIndex(index));
}

bool StringTokenizer::advancedWithResult(uint32_t token_type) {
  if (token_type == sdk::kCFStringTokenizerTokenNone) return false;
  switch (type_) {
    case 0: word_ = true; break;
    case 1: word_ = !(token_type & sdk::kCFStringTokenizerTokenHasNonLettersMask); break;
    default: word_ = false; break;
  }
  range_ = tokenizer_->currentTokenRange();
  // Drops the cached text, so a reference obtained from token() must not be used after a
  // successful move.
  token_.reset();
  return true;
}

const std::u16string& StringTokenizer::token() const {
  if (!token_) {
    token_.emplace();
    if (range_.location != sdk::TextRange::kNotFound)
      token_ = string_.substr(static_cast<size_t>(range_.location), static_cast<size_t>(range_.length));
  }
  return *token_;
}
