// Typed queries and page titles/URLs against the suggestion matcher and the URL word
// index: no crash, positions inside the text, and an index emptied by removal.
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
  if (parser.MatchesText(title16, nodes, &positions)) {
    for (const MatchPosition& p : positions)
      if (p.first >= p.second || p.second > title16.size()) std::abort();
  }
  UrlWordIndex index;
  index.AddEntry(1, title16, GURL(url));
  index.AddEntry(2, query16, GURL(url));
  index.FindEntries(nodes);
  index.RemoveEntry(1);
  index.RemoveEntry(2);
  if (!index.IsEmpty()) std::abort();
  for (QueryNode* n : nodes) delete n;
  return 0;
}
