// Typed queries and page titles/URLs against the suggestion matcher and the URL word
// index: no crash, positions inside the text, a title prepared from UTF-8 matching as its
// UTF-16 form does, the first ids of the index being the start of its whole answer, a URL
// made from moved text reading as one made from copied text, and an index emptied by
// removal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/url/gurl.h"
#include "services/query/query_parser.h"
#include "services/query/suggestion_query.h"
#include "services/query/url_word_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // query \n title \n url
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t a = input.find('\n');
  const size_t b = a == std::string::npos ? a : input.find('\n', a + 1);
  const std::string query = input.substr(0, a);
  const std::string title = a == std::string::npos ? "" : input.substr(a + 1, b - a - 1);
  const std::string url = b == std::string::npos ? "" : input.substr(b + 1);

  SuggestionQuery suggestion(query);
  const base::string16 query16 = base::UTF8ToUTF16(query);
  const base::string16 title16 = base::UTF8ToUTF16(title);
  std::vector<QueryNode*> nodes;
  QueryParser parser;
  parser.ParseNodes(query16, &nodes);
  MatchPositions positions;
  const bool matched = parser.MatchesText(title16, nodes, &positions);
  if (matched) {
    for (const MatchPosition& p : positions)
      if (p.first >= p.second || p.second > title16.size()) std::abort();
  }
  MatchText prepared;
  parser.PrepareUTF8Text(title, &prepared);
  MatchPositions prepared_positions;
  if (parser.MatchesText(&prepared, nodes, &prepared_positions) != matched) std::abort();
  if (matched && prepared_positions != positions) std::abort();
  if (parser.MatchesText(&prepared, nodes, nullptr) != matched) std::abort();
  const GURL copied(url), moved{std::string(url)};
  if (moved.is_valid() != copied.is_valid() || moved.possibly_invalid_spec() != copied.possibly_invalid_spec())
    std::abort();
  UrlWordIndex index;
  index.AddEntry(1, title16, GURL(url));
  index.AddEntry(2, query16, GURL(url));
  const std::vector<int64_t> all = index.FindEntries(nodes);
  if (index.FindEntries(nodes, 1) != std::vector<int64_t>(all.begin(), all.begin() + (all.empty() ? 0 : 1)))
    std::abort();
  index.RemoveEntry(1);
  index.RemoveEntry(2);
  if (!index.IsEmpty()) std::abort();
  for (QueryNode* n : nodes) delete n;
  return 0;
}
