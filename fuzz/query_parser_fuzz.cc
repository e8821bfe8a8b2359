// Typed queries and page titles/URLs against the suggestion matcher and the URL word
// index: no crash, positions inside the text, a title prepared from UTF-8 (and an ASCII
// title lower-cased beforehand) matching as its UTF-16 form does, the index's answer ascending and its first ids the
// start of the whole answer (with ids close together and far apart), a URL made from moved text reading as one made
// from copied text, and an index emptied by removal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "sdk/base/utf_string_conversions.h"
#include "sdk/foundation/ascii_case.h"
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
  if (std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    const std::string lower = sdk::AsciiLowercase(title);
    MatchText from_lower;
    parser.PrepareLowerASCIIText(lower, &from_lower);
    MatchPositions lower_positions;
    if (parser.MatchesText(&from_lower, nodes, &lower_positions) != matched) std::abort();
    if (matched && lower_positions != positions) std::abort();
  }
  const GURL copied(url), moved{std::string(url)};
  if (moved.is_valid() != copied.is_valid() || moved.possibly_invalid_spec() != copied.possibly_invalid_spec())
    std::abort();
  // Entries close together and at both ends of the id range, so that the lookup both
  // marks ids in a range and walks lists whose ids are too far apart for that.
  UrlWordIndex index;
  const int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  const struct {
    int64_t id;
    const base::string16& text;
    bool with_url;
  } entries[] = {{1, title16, true},     {2, query16, true},     {3, title16, false},
                 {kMin, title16, false}, {kMax, query16, false}, {int64_t{1} << 40, query16, true}};
  for (const auto& e : entries) index.AddEntry(e.id, e.text, e.with_url ? GURL(url) : GURL());
  const std::vector<int64_t> all = index.FindEntries(nodes);
  for (size_t i = 1; i < all.size(); ++i)
    if (all[i - 1] >= all[i]) std::abort();
  for (size_t count = 0; count <= all.size(); ++count)
    if (index.FindEntries(nodes, count) != std::vector<int64_t>(all.begin(), all.begin() + count)) std::abort();
  for (const auto& e : entries) index.RemoveEntry(e.id);
  if (!index.IsEmpty()) std::abort();
  for (QueryNode* n : nodes) delete n;
  return 0;
}
