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

bool StringTokenizer::advance() { return advancedWithResult(tokenizer_->advanceToNextToken()); }

bool StringTokenizer::advancedWithResult(uint32_t token_type) {
  if (token_type == sdk::kCFStringTokenizerTokenNone) return false;
  switch (type_) {
    case 0: word_ = true; break;
    case 1: word_ = !(token_type & sdk::kCFStringTokenizerTokenHasNonLettersMask); break;
    default: word_ = false; break;
  }
  range_ = tokenizer_->currentTokenRange();
  return true;
}

std::u16string StringTokenizer::token() const {
  if (range_.location == sdk::TextRange::kNotFound) return std::u16string();
  return string_.substr(static_cast<size_t>(range_.location), static_cast<size_t>(range_.length));
}
