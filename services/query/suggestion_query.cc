/*
 * Builds the query terms in one pass over the word breaks of the trimmed text. The loop is in one
 * of two states, told apart by the closing quote it awaits: outside quotes it stores words, inside
 * it stores nothing until that quote arrives.
 */
#include "services/query/suggestion_query.h"

#include "sdk/base/string_util.h"
#include "sdk/base/utf_string_conversions.h"
#include "services/text/text_break_iterator.h"

namespace {

// The closing character of an opening quote, or 0.
base::char16 ClosingQuoteFor(base::char16 c) {
  switch (c) {
    case 0x22: return 0x22;
    case 0xAB: return 0xBB;
    case 0x2018: return 0x2019;
    case 0x201C: return 0x201D;
    default: return 0;
  }
}

std::string LowerUTF8(const base::string16& s) { return base::UTF16ToUTF8(String16ToLower(s.data(), s.size())); }

}  // namespace

SuggestionQuery::SuggestionQuery(const std::string& utf8) {
  base::string16 trimmed;
  base::TrimWhitespace(base::UTF8ToUTF16(utf8), base::TRIM_ALL, &trimmed);
  text = base::UTF16ToUTF8(trimmed);

  TextBreakIterator iter(trimmed, BREAK_WORD);
  // When the iterator cannot start, text is already set and terms stays empty.
  if (!iter.Init()) return;
  base::char16 closing = 0;
  size_t start = 0;
  while (iter.Advance()) {
    const base::string16 token = iter.Token();
    if (closing == 0) {
      if (iter.IsWord()) {
        terms.push_back(LowerUTF8(token));
      } else if (token.size() == 1 && ClosingQuoteFor(token[0])) {
        closing = ClosingQuoteFor(token[0]);
        start = iter.pos();
      }
    } else if (!iter.IsWord() && token.size() == 1 && token[0] == closing) {
      // For “New York”, start is 1 and prev() is 9: the eight units between the quotes are stored.
      terms.push_back(LowerUTF8(trimmed.substr(start, iter.prev() - start)));
      closing = 0;
    }
  }
}
