// SuggestionQuery: the query every native suggestion provider receives: the typed text
// with white space trimmed at both ends, and its lower-cased terms in query order (each
// word outside quotes, and the whole content of each closed pair of quotes as one term).
//
// Quote pairs: U+0022/U+0022, U+00AB/U+00BB, U+2018/U+2019, U+201C/U+201D; a phrase ends
// only at its own closing character, and one left open gives no term. (The query parser
// treats quotes its own way; both are as the providers expect.)
#pragma once

#include <string>
#include <vector>

struct SuggestionQuery {
  explicit SuggestionQuery(const std::string& utf8);

  std::string text;                // UTF-8
  std::vector<std::string> terms;  // UTF-8, lower-cased
};
